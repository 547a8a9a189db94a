#pragma once
// A namespace to a file and back. The export pages through the key scan and
// reads each value, writing entries as they come, so neither a large namespace
// nor a server's cap on one export answer limits it; the import writes the
// file's entries back in batches.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/cache/rules.hpp"

namespace kestova::bridge {
class Backend;
class CancelSignal;
}  // namespace kestova::bridge

namespace kestova::cache {

struct ExportOutcome {
  bool ok = false;
  std::string error;  // refused: the server's words, else "export failed"
  std::size_t count = 0;
  bool truncated = false;  // the server stopped a scan short
  std::string warning;     // keys that went away between the scan and the read
};

inline constexpr std::int64_t kExportPage = 500;
inline constexpr std::size_t kImportBatch = 500;

// Writes `[{"key", "value", "ttl_ms"}, …]` indented by 2 through `write`.
ExportOutcome exportNamespace(bridge::Backend& backend, const std::string& ns, const std::string& pattern,
                              const std::function<void(std::string_view)>& write,
                              const bridge::CancelSignal* cancel = nullptr);

struct ImportOutcome {
  std::int64_t imported = 0;
  std::int64_t failed = 0;
  nlohmann::ordered_json errors = nlohmann::ordered_json::array();  // [{item, error}], item: index in the file
  std::optional<std::string> error;  // a batch refused as a whole: its words (the rest was not sent)
  bool counted = false;              // some reply carried imported or failed
};

ImportOutcome importEntries(bridge::Backend& backend, const std::string& ns, const std::vector<Entry>& entries,
                            const bridge::CancelSignal* cancel = nullptr);

// The same from an import file read a piece at a time (checked with
// walkImportFile first): one batch in memory, never the file. `sent` hears
// how many entries have gone so far after each batch.
ImportOutcome importFile(bridge::Backend& backend, const std::string& ns, ByteSource& source,
                         const bridge::CancelSignal* cancel = nullptr, std::function<void(std::size_t)> sent = {});

}  // namespace kestova::cache
