#pragma once
// A collection to a JSON Lines file and a file back into a collection. The
// import reads the file once to find its first bad line before anything is
// sent, then sends it in batches, so the studio holds one batch at a time
// whatever the file's size.
#include <atomic>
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

namespace kestova::documents {

inline constexpr std::size_t kImportBatchDocuments = 1000;
inline constexpr std::size_t kImportBatchBytes = 4 * 1024 * 1024;

struct TransferProgress {
  std::atomic<std::uint64_t> bytesDone{0};
  std::atomic<std::uint64_t> bytesTotal{0};
  std::atomic<std::int64_t> documents{0};
  std::atomic<int> phase{0};  // 0 checking, 1 sending
  nlohmann::ordered_json snapshot() const;
};

struct ImportOutcome {
  std::optional<std::string> fileError;  // the file's problem: nothing was sent
  std::int64_t inserted = 0;
  std::int64_t failed = 0;
  nlohmann::ordered_json errors = nlohmann::ordered_json::array();  // [{item, error}], item: position in the file
  std::optional<std::string> error;  // a batch refused as a whole (the rest was not sent)
};

ImportOutcome importDocuments(bridge::Backend& backend, const std::string& collection, ByteSource& source,
                              TransferProgress& progress, const bridge::CancelSignal* cancel);

struct ExportOutcome {
  bool ok = false;
  std::string error;
  std::int64_t count = 0;
};
ExportOutcome exportDocuments(bridge::Backend& backend, const std::string& collection,
                              const std::function<void(std::string_view)>& write, TransferProgress& progress,
                              const bridge::CancelSignal* cancel);

}  // namespace kestova::documents
