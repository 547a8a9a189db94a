#pragma once
// CSV and JSON of a rows result, written piece by piece into a sink so a big
// result goes to its file without ever being one string.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestova::results {

enum class ExportFormat { Csv, Json };

struct ExportSelection {
  ExportFormat format = ExportFormat::Csv;
  std::vector<std::size_t> columns;               // payload column indices, in displayed order
  std::optional<std::vector<std::size_t>> rows;   // payload row indices in output order; nullopt: payload order
};

using ByteSink = std::function<void(std::string_view)>;

// Writes the export of the QueryResult in `resultText` (JSON text; its `rows`
// payload is read). The text must have 64 bytes of spare capacity behind it
// or it is copied once. Throws a CommandError for a result without a rows
// payload or an index out of range.
void writeExport(const std::string& resultText, const ExportSelection& selection, const ByteSink& sink);

// JSON keys for the displayed column names: a repeated name takes the next
// free "{name} (k)" that no displayed column already uses.
std::vector<std::string> jsonKeys(const std::vector<std::string>& names);

}  // namespace kestova::results
