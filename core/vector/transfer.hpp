#pragma once
// A vector collection to a file and back. The export writes the collection's
// shape (dimension, metric, quantization) beside its items, so an import can
// make the collection again as it was; the import reads the file item by item
// and sends it in batches, so neither side holds a whole large file as a tree.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/byte_source.hpp"

namespace kestova::bridge {
class Backend;
class CancelSignal;
}  // namespace kestova::bridge

namespace kestova::vector {

// Read by the progress poll while the job runs.
struct TransferProgress {
  std::atomic<int> phase{0};  // 0 reading the server / checking the file, 1 writing / sending
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  nlohmann::ordered_json snapshot() const;
};

struct ExportOutcome {
  bool ok = false;
  std::string error;  // refused: the server's words, else "export failed"
  std::size_t count = 0;
  bool truncated = false;  // the server said it cut the export short
  std::optional<std::string> dimension;  // as text, when the server named it
  std::optional<std::string> metric;
  std::optional<std::string> quantization;
};

// Writes {"collection", "dimension", "metric", "quantization", "count",
// "truncated", "items": [...]} indented by 2 (an item per line) through `write`.
// Nothing is written when the server refuses.
ExportOutcome exportCollection(bridge::Backend& backend, const std::string& collection,
                               const std::function<void(std::string_view)>& write, TransferProgress& progress,
                               const bridge::CancelSignal* cancel = nullptr);

// What an import file holds, read without building its items.
struct ImportFileInfo {
  std::string error;  // non-empty: the file is refused, nothing is sent
  std::size_t count = 0;
  // The shape saved with an export, when the file carries one.
  nlohmann::ordered_json dimension;  // null when absent
  std::optional<std::string> metric;
  std::optional<std::string> quantization;
  bool truncated = false;  // the file says its export was cut short
};

inline constexpr std::string_view kNotJson = "import file is not valid JSON";
inline constexpr std::string_view kShapeError =
    R"(import file must be {"items": [...]} (the export shape) or a bare JSON array)";

// One pass over the file, an item at a time. `validate`: also checks that
// every item is JSON; the first that is not is named by its index and line.
ImportFileInfo inspectImportFile(ByteSource& source, bool validate, const bridge::CancelSignal* cancel = nullptr);

// The shape sent with the first batch to make the collection: nullopt sends none.
struct CollectionShape {
  nlohmann::ordered_json dimension;  // a number, or null when not a number
  std::string metric;
  std::optional<std::string> quantization;
};

struct ImportOutcome {
  std::int64_t imported = 0;
  std::int64_t failed = 0;
  nlohmann::ordered_json errors = nlohmann::ordered_json::array();  // [{item, error}], item index in the file or id
  std::optional<std::string> error;  // a batch refused as a whole: its words (the rest was not sent)
  bool counted = false;              // some reply carried imported or failed
  bool created = false;
  std::string collection;            // as the server named it, else the target
};

inline constexpr std::size_t kImportBatch = 1000;
inline constexpr std::size_t kImportBatchBytes = 16u << 20;

// Sends the file's items (already inspected: `info`) to `collection`, reading
// the file again from its start; one batch is held at a time.
ImportOutcome importItems(bridge::Backend& backend, const std::string& collection, ByteSource& source,
                          const ImportFileInfo& info, const std::optional<CollectionShape>& create,
                          TransferProgress& progress, const bridge::CancelSignal* cancel = nullptr);

}  // namespace kestova::vector
