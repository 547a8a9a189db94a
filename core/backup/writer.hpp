#pragma once
// The backup writer: reads a server through the ordinary bridge operations
// and writes one file — an archive (ustar with a manifest), one SQL script, or
// one object as JSON, JSON Lines or CSV. Table rows are read page by page and
// written out as they come; memory stays bounded whatever the backup's size.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/backup/dump.hpp"
#include "core/backup/tar.hpp"

namespace kestova::backup {

// The models in their fixed order.
const std::vector<std::string>& backupModels();
std::string modelLabel(std::string_view model);

std::vector<std::string> backupFormats(const BackupScope& scope);
std::string formatMime(std::string_view format);
// The format as the format list shows it.
std::string formatLabel(std::string_view format);
std::string describeScope(const BackupScope& scope);
std::string backupFileName(const BackupScope& scope, std::string_view format, std::int64_t timeMs);
// "2026-07-01T12:00:00.000Z"
std::string isoTime(std::int64_t timeMs);
// An object name as a member path component: percent-encoded, upper-case hex.
std::string encodeName(std::string_view name);
// The member path of an entry; `index` makes a shortened name unique when the
// full path cannot be held by a tar header.
std::string memberPath(std::string_view model, std::string_view role, std::string_view name, std::size_t index);

// The objects of a model as the server lists them (names paged through with
// the list operations; SQL: the tables without materialized views).
std::vector<std::string> listModelObjects(bridge::Backend& backend, const std::string& model,
                                          std::vector<std::string>& warnings, const bridge::CancelSignal* cancel);

// Reads {model, name?, schema?}; throws DumpError on a bad scope.
BackupScope scopeFrom(const nlohmann::ordered_json& scope);

struct SummaryLine {
  std::string label;
  std::uint64_t count = 0;
  std::string unit;
};

struct ArchiveEntry {
  std::string model;
  std::string name;
  std::string path;
  std::uint64_t count = 0;
  std::string role;  // schema, data, post
};

struct ArchiveManifest {
  std::string createdAt;
  std::string server;
  std::vector<ArchiveEntry> entries;
  std::vector<std::string> notes;
};

std::string manifestText(const ArchiveManifest& manifest);
// Throws DumpError with the manifest messages.
ArchiveManifest readManifest(std::string_view text);

// What a running backup has done, read by the job table from another thread.
class BackupProgress {
public:
  void phase(std::string text);
  void objects(std::uint64_t done, std::uint64_t total);
  void addRows(std::uint64_t n) { rows_ += n; }
  void addBytes(std::uint64_t n) { bytes_ += n; }
  nlohmann::ordered_json snapshot() const;

private:
  mutable std::mutex mu_;
  std::string phase_;
  std::atomic<std::uint64_t> done_{0}, total_{0}, rows_{0}, bytes_{0};
};

struct BackupRequest {
  BackupScope scope;
  std::string format = "tar";
  DumpOptions options;
  std::int64_t timeMs = 0;
  std::int64_t pageSize = 5000;  // rows per SELECT
};

// Where the file goes: its bytes in order, and a folder on the same disk for
// the spool that holds members until the manifest (which comes first) is known.
struct BackupDestination {
  ByteSink write;
  std::filesystem::path spoolDir;
};

struct BackupOutcome {
  std::string name;
  std::string mime;
  std::vector<SummaryLine> lines;
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  std::uint64_t bytes = 0;
};

nlohmann::ordered_json outcomeJson(const BackupOutcome& outcome);

// Throws DumpError (the message for the user) or bridge errors; a cancel
// through `cancel` ends it with DumpError("cancelled").
BackupOutcome writeBackup(bridge::Backend& backend, const BackupRequest& request, const BackupDestination& destination,
                          BackupProgress& progress, const bridge::CancelSignal* cancel = nullptr);

}  // namespace kestova::backup
