/*
 * Holds a key to text map in one SQLite table, kv, behind a single mutex that the constructor and
 * each public method take. Writes first call open_locked, so a store that could not be opened is
 * tried again on the next write, while reads simply answer absent. Statements that write go
 * through exec_bound, and their outcome becomes an answer through fail or kept_locked. set and
 * patch number the text they leave in revisions_, remove drops the number, and patch accepts edits
 * only against the number it finds there.
 */
#include "core/store/store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <system_error>

#include "core/base/log.hpp"
#include "core/base/paths.hpp"
#include "core/base/utf8.hpp"

namespace kestova::store {
namespace {

// Runs one statement with bound text parameters; false on any failure.
bool exec_bound(sqlite3* db, const char* sql, std::initializer_list<std::string_view> params) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return false;
  int i = 1;
  for (auto p : params) {
    // Parameters are numbered from 1. The length is passed because a string_view need not end in a
    // zero byte, and SQLITE_TRANSIENT makes SQLite copy the bytes.
    sqlite3_bind_text64(stmt, i++, p.data(), p.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  const int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  // After a failed step, finalizing reports the same error again, so callers can still read the
  // reason with sqlite3_errmsg.
  return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

}  // namespace

Store::Store(const std::optional<std::filesystem::path>& dataDir) {
  if (dataDir) file_ = *dataDir / kFileName;
  std::lock_guard lock(mu_);
  // The result is not looked at: a failed open leaves its reason in open_error_, which the next
  // write answers if opening fails again.
  open_locked();
}

Store::~Store() {
  if (db_) sqlite3_close_v2(db_);
}

// Call with mu_ held. db_ is set only after the setup has run, so a non-null db_ means the kv
// table exists.
bool Store::open_locked() {
  if (db_) return true;
  std::string target = ":memory:";
  if (file_) {
    paths::ensure_private_dir(file_->parent_path());
    // SQLite makes the -wal and -shm files with the store's own mode, so a
    // store made 0600 here keeps all three private whatever the umask.
    const int fd = ::open(file_->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The descriptor served only to create the file with its mode. A failure is not reported here,
    // as the outcome of sqlite3_open_v2 on the same path decides.
    if (fd >= 0) ::close(fd);
    // The mode given to open counts only for a new file, so files left by an earlier run are
    // tightened separately.
    for (const char* suffix : {"", "-wal", "-shm"}) paths::tighten_file(file_->string() + suffix);
    target = file_->string();
  }
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(target.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. The message belongs to it, so it
    // is copied before the handle is closed.
    open_error_ = db ? sqlite3_errmsg(db) : "cannot open the store";
    if (db) sqlite3_close_v2(db);
    return false;
  }
  // Another instance of the program may hold the write lock for a moment.
  sqlite3_busy_timeout(db, 3000);
  // WAL with NORMAL sync survives a killed process intact; a transaction is
  // either wholly in the file or not at all.
  const char* setup =
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=NORMAL;"
      "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID;";
  char* err = nullptr;
  // SQLite reads the file lazily: one that is not a database can pass the open above and fail only
  // here.
  if (sqlite3_exec(db, setup, nullptr, nullptr, &err) != SQLITE_OK) {
    open_error_ = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    sqlite3_close_v2(db);
    return false;
  }
  db_ = db;
  open_error_.clear();
  return true;
}

bool Store::persistent() const {
  std::lock_guard lock(mu_);
  return db_ != nullptr && file_.has_value();
}

std::optional<std::string> Store::get(std::string_view key) const {
  std::lock_guard lock(mu_);
  if (!db_) return std::nullopt;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT value FROM kv WHERE key = ?1", -1, &stmt, nullptr) != SQLITE_OK) {
    return std::nullopt;
  }
  sqlite3_bind_text64(stmt, 1, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  std::optional<std::string> out;
  // A value stored with another type than text reads as absent.
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_TEXT) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // Asked after the text, so it counts that form's bytes. Building the string from this length
    // keeps zero bytes inside a value, and the copy must be made before the finalize.
    const int bytes = sqlite3_column_bytes(stmt, 0);
    out = std::string(text ? text : "", static_cast<std::size_t>(bytes));
  }
  sqlite3_finalize(stmt);
  return out;
}

WriteResult Store::fail(const std::string& what) {
  // Called with the lock held.
  if (!failure_logged_) {
    failure_logged_ = true;
    log::log_line("store: a write failed, values are not being kept: " + what);
  }
  WriteResult out;
  out.saved = false;
  out.message = "The value could not be saved: " + what;
  return out;
}

// Called after a write has succeeded in SQLite, to decide whether it counts as saved. In memory it
// answers a failure although the value is held for the run.
WriteResult Store::kept_locked() {
  if (file_) return {};
  return fail("Studio has no data folder (neither XDG_DATA_HOME nor HOME is set), so nothing is kept after it closes.");
}

WriteResult Store::set(std::string_view key, std::string_view value) {
  std::lock_guard lock(mu_);
  if (!open_locked()) return fail(open_error_);
  // IMMEDIATE takes the write lock at the start, so any wait for another process happens here and
  // not halfway through.
  if (!exec_bound(db_, "BEGIN IMMEDIATE", {})) return fail(sqlite3_errmsg(db_));
  if (!exec_bound(db_,
                  "INSERT INTO kv (key, value) VALUES (?1, ?2) "
                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                  {key, value}) ||
      !exec_bound(db_, "COMMIT", {})) {
    // Copied first, because the ROLLBACK replaces the connection's last error.
    std::string why = sqlite3_errmsg(db_);
    exec_bound(db_, "ROLLBACK", {});
    return fail(why);
  }
  WriteResult out = kept_locked();
  // Numbered only after the COMMIT. The counter is shared by all keys and raised before use, so
  // the first write gets 1 and 0 stays free for "changed nothing". A store in memory gets numbers
  // too and can be patched.
  out.revision = revisions_[std::string(key)] = ++last_revision_;
  return out;
}

WriteResult Store::remove(std::string_view key) {
  std::lock_guard lock(mu_);
  if (!open_locked()) return fail(open_error_);
  // Forgotten before the DELETE, so even if that fails the key takes no patch until set writes it
  // whole.
  revisions_.erase(std::string(key));
  if (!exec_bound(db_, "DELETE FROM kv WHERE key = ?1", {key})) return fail(sqlite3_errmsg(db_));
  return kept_locked();
}

PatchResult Store::patch(std::string_view key, std::uint64_t baseRevision, std::size_t baseLength,
                         const std::vector<TextEdit>& edits) {
  std::lock_guard lock(mu_);
  PatchResult out;
  const auto known = revisions_.find(std::string(key));
  // If a key was written as 5 and then as 6, a patch against 5 ends here without touching the
  // database.
  if (known == revisions_.end() || known->second != baseRevision || baseRevision == 0) return out;
  if (!open_locked()) {
    out.write = fail(open_error_);
    return out;
  }
  if (!exec_bound(db_, "BEGIN IMMEDIATE", {})) {
    out.write = fail(sqlite3_errmsg(db_));
    return out;
  }
  // Read and write in one transaction: the row cannot change in between.
  std::optional<std::string> current;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT value FROM kv WHERE key = ?1", -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_text64(stmt, 1, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_TEXT) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      current = std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    }
  }
  // Finalized before the transaction ends, so no read is still open on it. When the prepare
  // failed, stmt is null and this does nothing.
  sqlite3_finalize(stmt);
  std::optional<std::string> next;
  // The length is checked on the row just read, since another process may have written it, which
  // revisions_ cannot see. It counts UTF-16 units: "日本😀" is 10 bytes but 4 units.
  if (current && utf8::utf16_length(*current) == baseLength) next = applyTextEdits(*current, edits);
  if (!next) {
    // Nothing was written, but the transaction must still end to release the write lock.
    exec_bound(db_, "ROLLBACK", {});
    return out;
  }
  if (!exec_bound(db_, "UPDATE kv SET value = ?2 WHERE key = ?1", {key, *next}) || !exec_bound(db_, "COMMIT", {})) {
    std::string why = sqlite3_errmsg(db_);
    exec_bound(db_, "ROLLBACK", {});
    out.write = fail(why);
    return out;
  }
  out.applied = true;
  out.write = kept_locked();
  // Set after kept_locked, whose result replaces the whole of out.write. The iterator is still
  // valid because nothing has changed the map since the lookup under this lock.
  out.write.revision = known->second = ++last_revision_;
  return out;
}

std::vector<std::string> Store::keys(std::string_view prefix) const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  if (!db_) return out;
  // A range on the primary key rather than LIKE, which would read "%" and "_"
  // in the prefix as patterns.
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT key FROM kv WHERE key >= ?1 ORDER BY key", -1, &stmt, nullptr) != SQLITE_OK) {
    return out;
  }
  sqlite3_bind_text64(stmt, 1, prefix.data(), prefix.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    const std::string_view key(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    // Keys come in byte order, so those sharing a prefix lie together and the first other key ends
    // the search. For "a%_" the loop takes "a%_b" and "a%_bc" and stops at "aXbc".
    if (!key.starts_with(prefix)) break;
    out.emplace_back(key);
  }
  sqlite3_finalize(stmt);
  return out;
}

}  // namespace kestova::store
