#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/store/text_patch.hpp"

struct sqlite3;

namespace kestova::store {

// The outcome of one write. A failed write is not an error of the caller's
// command: the value simply was not kept, and `message` says why.
struct WriteResult {
  bool saved = true;
  std::string message;
  // The value this write left under its key (0: the write changed nothing).
  // Counted per process: a patch names the revision it was made against.
  std::uint64_t revision = 0;
};

// The outcome of a patch. Not `applied` when the stored value is no longer
// the text the edits were made against (or the edits do not fit it): then
// nothing changed and the caller sends the whole value instead.
struct PatchResult {
  bool applied = false;
  WriteResult write;
};

// The workbench's persistent key → text store: SQLite `studio.db` in the
// data directory (WAL, every write one transaction, so a crash leaves either
// the old or the new value). Without a data directory it lives in memory for
// the run, and every write answers not saved, so the user hears that nothing
// outlasts the run. Reads never fail outwards (unreadable → absent). The first
// failed write of a process is logged once. Thread-safe.
class Store {
public:
  static constexpr std::string_view kFileName = "studio.db";

  // nullopt: in memory only.
  explicit Store(const std::optional<std::filesystem::path>& dataDir);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  std::optional<std::string> get(std::string_view key) const;
  WriteResult set(std::string_view key, std::string_view value);
  WriteResult remove(std::string_view key);
  // Applies `edits` to the value of `key` in one transaction, only when the
  // value is still the one written as `baseRevision` by this process and is
  // `baseLength` UTF-16 code units long. A long text typed into changes by a
  // few characters at a time; only the change crosses the channel.
  PatchResult patch(std::string_view key, std::uint64_t baseRevision, std::size_t baseLength,
                    const std::vector<TextEdit>& edits);
  // Every stored key that starts with `prefix`, in key order.
  std::vector<std::string> keys(std::string_view prefix) const;

  // True when writes reach a file (false in memory or when the file could not be opened).
  bool persistent() const;

private:
  WriteResult fail(const std::string& what);
  WriteResult kept_locked();
  bool open_locked();

  mutable std::mutex mu_;
  sqlite3* db_ = nullptr;
  std::optional<std::filesystem::path> file_;
  std::string open_error_;
  bool failure_logged_ = false;
  // Revision of every key written in this run. A key absent here (written by
  // an earlier run, or removed) takes no patch until it is written whole.
  std::unordered_map<std::string, std::uint64_t> revisions_;
  std::uint64_t last_revision_ = 0;
};

}  // namespace kestova::store
