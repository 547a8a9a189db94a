/*
 * Reads SQL tables, documents, vectors, graphs and cache keys from a backend and writes them as
 * one file or as a tar archive. writeBackup is the entry point: it checks the format, then sends a
 * single table's CSV or JSON straight to the destination. Other requests go through Collector,
 * which appends content to a Spool and records each piece as an Entry with its offset and size.
 * Once everything is read, the counts, notes and warnings are known, so the manifest or the
 * leading SQL comments can be written first and the content copied after them. BackupProgress is
 * updated along the way, and a cancel signal is checked between steps.
 */
#include "core/backup/writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <set>

#include <nlohmann/json.hpp>

#include "core/bridge/backend.hpp"
#include "core/base/text.hpp"

namespace kestova::backup {

using Json = nlohmann::ordered_json;

namespace {

// Members wait here until the manifest, which heads the archive, is known:
// an unnamed file on the destination's disk, gone when closed (or when the
// process dies), written and read in large pieces.
class Spool {
public:
  explicit Spool(const std::filesystem::path& dir) {
    // Not every file system supports O_TMPFILE. The fallback creates a named file and unlinks it
    // at once; the open descriptor keeps the data reachable until it is closed.
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      std::string pattern = (dir / ".kestova-spool-XXXXXX").string();
      fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
      if (fd_ < 0) throw DumpError("cannot make a work file in " + dir.string() + ": " + std::strerror(errno));
      ::unlink(pattern.c_str());
    }
    buffer_.reserve(kBuffer);
  }
  ~Spool() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Keeps bytes in call order: whatever does not fit beside the buffered bytes forces them out
  // first, and a piece of a full buffer or more is then written directly. size_ also counts bytes
  // still in the buffer, so it is always the offset at which the next piece will start.
  void write(std::string_view bytes) {
    size_ += bytes.size();
    if (buffer_.size() + bytes.size() > kBuffer) flush();
    if (bytes.size() >= kBuffer) {
      writeAll(bytes);
    } else {
      buffer_.append(bytes);
    }
  }
  std::uint64_t size() const { return size_; }

  // Flushes first, since the range may still be partly in memory. pread takes its own offset and
  // leaves the file position alone, so later writes would still append. A short read just moves
  // the range forward, but reading nothing while bytes are still due is an error, so a caller gets
  // exactly `size` bytes or an exception.
  void copy(std::uint64_t offset, std::uint64_t size, const std::function<void(std::string_view)>& out) {
    flush();
    std::string chunk(kBuffer, '\0');
    while (size > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, kBuffer));
      const ssize_t n = ::pread(fd_, chunk.data(), want, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw DumpError(std::string("cannot read the backup's work file: ") + std::strerror(errno));
      out(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
      offset += static_cast<std::uint64_t>(n);
      size -= static_cast<std::uint64_t>(n);
    }
  }

private:
  static constexpr std::size_t kBuffer = 1u << 20;
  void flush() {
    if (buffer_.empty()) return;
    writeAll(buffer_);
    buffer_.clear();
  }
  // write may accept fewer bytes than asked, so the rest is offered again until none is left; an
  // interrupted call is simply repeated.
  void writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw DumpError(std::string("cannot write the backup's work file: ") + std::strerror(errno));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  int fd_ = -1;
  std::string buffer_;
  std::uint64_t size_ = 0;
};

// A range of the spool plus what the manifest says about it. Ranges follow one another without
// overlap, because an entry is filled before the next one begins.
struct Entry {
  ArchiveEntry info;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  bool endsInLineFeed = false;
};

const char* dataUnit(std::string_view model) {
  if (model == "sql") return "rows";
  if (model == "document") return "documents";
  if (model == "vector") return "vectors";
  if (model == "graph") return "nodes and edges";
  return "keys";
}

const char* objectNoun(std::string_view model) {
  if (model == "sql") return "table";
  if (model == "document" || model == "vector") return "collection";
  if (model == "graph") return "graph";
  return "namespace";
}

std::string lowerLabel(std::string_view model) {
  if (model == "document") return "documents";
  return model == "sql" ? "sql" : std::string(model);
}

// A null signal means the work cannot be cancelled.
void checkCancel(const bridge::CancelSignal* cancel) {
  if (cancel && cancel->cancelled()) throw DumpError("cancelled");
}

// The part of an answer that holds the fields (an engine answer keeps them
// under its kind).
const Json& body(const Json& r) {
  // The first of these keys that holds an object wins: {"ok":true,"data":{"items":[]}} gives the
  // inner object, and an answer without any of them is used as it is. The result refers into `r`,
  // so the caller must keep the answer alive while using it.
  for (const char* kind : {"json", "data", "result"}) {
    auto it = r.find(kind);
    if (it != r.end() && it->is_object()) return *it;
  }
  return r;
}

// The simpler refusal test of the exports: `ok` not true.
void requireExportOk(const Json& r, const std::string& name) {
  // A missing or non-boolean `ok` counts as a refusal, so an unexpected answer cannot pass as an
  // empty export.
  auto ok = r.find("ok");
  if (ok != r.end() && ok->is_boolean() && ok->get<bool>()) return;
  std::string message = "the server refused";
  if (auto e = r.find("error"); e != r.end() && e->is_string()) message = e->get<std::string>();
  throw DumpError(name + ": " + message);
}

bool truthy(const Json& b, const char* key) {
  auto it = b.find(key);
  return it != b.end() && it->is_boolean() && it->get<bool>();
}

std::uint64_t countOf(const Json& b, const char* key) {
  auto it = b.find(key);
  return it != b.end() && it->is_array() ? it->size() : 0;
}

// Bytes that are not valid UTF-8 become replacement characters; the library's default would throw
// and lose the whole object for one bad text.
std::string compact(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Every physical line of `text` as a comment line, so a line break in a name
// or a message can never end the comment and start SQL.
std::string commentLines(std::string_view text) {
  // "a\r\nb" gives "-- a" and "-- b": a carriage return with its line feed is one break, and
  // either of them alone is a break too. Empty text still gives one comment line.
  std::string out;
  std::size_t from = 0;
  for (;;) {
    std::size_t end = from;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    out += "-- ";
    out.append(text.substr(from, end - from));
    out += '\n';
    if (end >= text.size()) break;
    from = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return out;
}

// Gathers entries, warnings and notes over one or more calls of model(). It borrows its backend,
// request, progress and spool, which must all outlive it.
class Collector {
public:
  Collector(bridge::Backend& backend, const BackupRequest& request, BackupProgress& progress,
            const bridge::CancelSignal* cancel, Spool& spool)
      : backend_(backend), request_(request), progress_(progress), cancel_(cancel), spool_(spool) {}

  std::vector<Entry> entries;
  std::vector<std::string> warnings;
  std::vector<std::string> notes;

  std::vector<std::string> listModelObjects(const std::string& model) {
    return backup::listModelObjects(backend_, model, warnings, cancel_);
  }

  // Adds the entries of one model; on failure nothing of the model remains.
  void model(const std::string& model) {
    // Bytes already spooled for a failed model stay in the file, but no entry points at them, so
    // they are never copied out. Later entries start after them, because offsets come from the
    // spool's size. Warnings and notes gathered before the failure are kept.
    const std::size_t before = entries.size();
    try {
      if (model == "sql") sql();
      else other(model);
    } catch (...) {
      entries.resize(before);
      throw;
    }
  }

  // One SQL table as typed JSON rows, straight into `out`.
  std::uint64_t tableJson(const std::string& table, const ByteSink& out) {
    progress_.phase("Reading table " + table);
    const TableDump t = readTableStructure(backend_, table, cancel_);
    out("[");
    // Counts rows across pages, so the comma is left out before the very first row and not at the
    // start of each page.
    std::uint64_t n = 0;
    NullTally tally;
    readTableRows(
        backend_, t, request_.pageSize,
        [&](const std::vector<Row>& page) {
          std::string piece;
          for (const Row& row : page) {
            piece += n++ ? ",\n  {" : "\n  {";
            for (std::size_t i = 0; i < t.columns.size(); ++i) {
              piece += i ? ",\n    " : "\n    ";
              piece += compact(Json(t.columns[i].name));
              piece += ": ";
              // A row shorter than the column list is filled up with empty cells, so each object
              // has all the columns.
              piece += typedJson(i < row.size() ? row[i] : Cell(), t.columns[i].type);
            }
            piece += t.columns.empty() ? "}" : "\n  }";
          }
          // Sent once per page, which limits memory to one page of rows however large the table
          // is.
          out(piece);
          tally.count(page);
          progress_.addRows(page.size());
        },
        warnings, cancel_);
    // The tally covers the whole table only after the last page, so this check has to follow the
    // reading.
    checkNullText(backend_, t, tally, warnings, cancel_);
    // A table without rows gives "[" and "]\n", which is still a valid JSON array.
    out(n ? "\n]\n" : "]\n");
    return n;
  }

private:
  // The member path takes the number of entries so far as its index, which makes shortened names
  // unique. The returned reference holds only until the next call, as a growing vector may move
  // its elements.
  Entry& begin(const std::string& model, const std::string& name, const std::string& role) {
    Entry e;
    e.info = {model, name, memberPath(model, role, name, entries.size()), 0, role};
    e.offset = spool_.size();
    entries.push_back(std::move(e));
    return entries.back();
  }
  // Must be called for the entry begun last, since its range is simply the newest bytes of the
  // spool. The last byte is remembered so that the end of the file can be completed without
  // reading the spool again.
  void put(Entry& e, std::string_view bytes) {
    if (bytes.empty()) return;
    spool_.write(bytes);
    e.size += bytes.size();
    e.endsInLineFeed = bytes.back() == '\n';
  }
  void script(const std::string& name, const std::string& role, const std::vector<std::string>& statements) {
    // No statements, no entry: a dump without views and triggers has no such member in the
    // archive.
    if (statements.empty()) return;
    Entry& e = begin("sql", name, role);
    for (const auto& s : statements) {
      put(e, s);
      put(e, "\n");
    }
    e.info.count = statements.size();
  }

  void sql() {
    std::vector<std::string> names;
    if (request_.scope.name) {
      names.push_back(*request_.scope.name);
    } else {
      for (auto& t : listModelObjects("sql"))
        if (!request_.scope.schema || schemaOf(t) == *request_.scope.schema) names.push_back(std::move(t));
    }
    std::vector<TableDump> tables;
    // All structures are read before any rows, because assembleDump needs the full set of tables
    // to settle their order and the statements around them.
    for (std::size_t i = 0; i < names.size(); ++i) {
      checkCancel(cancel_);
      progress_.phase("Reading table " + names[i]);
      tables.push_back(readTableStructure(backend_, names[i], cancel_));
    }
    std::vector<SchemaObject> objects;
    const auto& o = request_.options;
    if (o.structure()) {
      progress_.phase("Reading schema objects");
      objects = filterSchemaObjects(listSchemaObjects(backend_, warnings, cancel_), names, request_.scope);
    }
    const SqlDump dump = assembleDump(tables, objects, o);
    for (const auto& n : dump.notes) notes.push_back(n);
    // Entries are later written in the order they are made here, so the schema precedes the rows,
    // and views and triggers come after the last table.
    script("(schema)", "schema", dump.pre);
    std::uint64_t done = 0;
    for (const auto& tableName : dump.tableOrder) {
      // The result is used without a test for end(), so assembleDump may put into tableOrder only
      // names of tables it was given.
      const auto it = std::find_if(tables.begin(), tables.end(), [&](const TableDump& t) { return t.name == tableName; });
      const TableDump& t = *it;
      progress_.phase("Reading table " + t.name);
      progress_.objects(done++, dump.tableOrder.size());
      Entry& e = begin("sql", t.name, "data");
      // The sink finds its entry by index, which stays right even if the vector moves its
      // elements.
      const std::size_t index = entries.size() - 1;
      InsertWriter inserts(t, o, [&](std::string_view s) { put(entries[index], s); });
      NullTally tally;
      const auto stats = readTableRows(
          backend_, t, request_.pageSize,
          [&](const std::vector<Row>& page) {
            inserts.rows(page);
            tally.count(page);
            progress_.addRows(page.size());
          },
          warnings, cancel_);
      // Must run before another entry begins, so that anything it still sends through the sink
      // lands in this table's range.
      inserts.finish();
      entries[index].info.count = stats.rows;
      (void)e;
      checkNullText(backend_, t, tally, warnings, cancel_);
    }
    progress_.objects(done, dump.tableOrder.size());
    script("(views and triggers)", "post", dump.post);
  }

  void other(const std::string& model) {
    std::vector<std::string> names;
    // A named object is taken as given, without listing the model; if the server does not have it,
    // the export call is what reports that.
    if (request_.scope.name && request_.scope.model == model) names.push_back(*request_.scope.name);
    else names = listModelObjects(model);
    std::uint64_t done = 0;
    for (const auto& name : names) {
      checkCancel(cancel_);
      progress_.phase("Reading " + lowerLabel(model) + " " + name);
      progress_.objects(done++, names.size());
      Entry& e = begin(model, name, "data");
      if (model == "document") {
        const Json r = backend_.call("documentExport", {{"collection", name}}, cancel_);
        requireExportOk(r, name);
        const Json& b = body(r);
        // The export is stored as received; writeBackup relies on it being one JSON document per
        // line when a JSON array is asked for.
        if (auto c = b.find("content"); c != b.end() && c->is_string()) put(e, c->get_ref<const std::string&>());
        // A count may arrive as a signed number; a negative one becomes 0, because the cast alone
        // would turn it into a huge value.
        if (auto c = b.find("count"); c != b.end() && c->is_number_unsigned()) e.info.count = c->get<std::uint64_t>();
        else if (c != b.end() && c->is_number_integer()) e.info.count = static_cast<std::uint64_t>(std::max<std::int64_t>(0, c->get<std::int64_t>()));
        // A shortened export is still kept, with a warning, as a partial copy is more use than
        // none.
        if (truthy(b, "truncated"))
          warnings.push_back(name + ": the server cut the export short; not every document is in the backup.");
      } else if (model == "vector") {
        const Json r = backend_.call("vectorExport", {{"collection", name}}, cancel_);
        requireExportOk(r, name);
        const Json& b = body(r);
        Json out = {{"collection", name}};
        if (auto d = b.find("dimension"); d != b.end() && !d->is_null()) out["dimension"] = *d;
        if (auto m = b.find("metric"); m != b.end() && !m->is_null()) out["metric"] = *m;
        // The test with contains() is needed: `b` is const, and [] on a const object with a
        // missing key is undefined. An absent list becomes an empty array, which keeps the shape
        // of the file the same.
        out["items"] = b.contains("items") ? b["items"] : Json::array();
        e.info.count = countOf(b, "items");
        put(e, compact(out));
        if (truthy(b, "truncated"))
          warnings.push_back(name + ": the server cut the export short; not every vector is in the backup.");
      } else if (model == "graph") {
        const Json r = backend_.call("graphExport", {{"graph", name}}, cancel_);
        requireExportOk(r, name);
        const Json& b = body(r);
        Json out = {{"graph", name},
                    {"nodes", b.contains("nodes") ? b["nodes"] : Json::array()},
                    {"edges", b.contains("edges") ? b["edges"] : Json::array()}};
        // Nodes and edges share one count: three nodes and two edges are reported as 5.
        e.info.count = countOf(b, "nodes") + countOf(b, "edges");
        put(e, compact(out));
        if (truthy(b, "truncated"))
          warnings.push_back(name + ": the server cut the export short; not every node and edge is in the backup.");
      } else {
        Json args = Json::object();
        // The default namespace is requested by leaving the argument out.
        if (name != "default") args["namespace"] = name;
        const Json r = backend_.call("cacheExport", args, cancel_);
        requireExportOk(r, name);
        const Json& b = body(r);
        Json out = {{"namespace", name}, {"entries", b.contains("entries") ? b["entries"] : Json::array()}};
        e.info.count = countOf(b, "entries");
        put(e, compact(out));
        if (truthy(b, "truncated"))
          warnings.push_back(name + ": the server cut the export short; not every key is in the backup.");
      }
    }
    progress_.objects(done, names.size());
  }

  bridge::Backend& backend_;
  const BackupRequest& request_;
  BackupProgress& progress_;
  const bridge::CancelSignal* cancel_;
  Spool& spool_;
};

// The characters that JavaScript's encodeURIComponent leaves as they are. "/" and "%" are not
// among them, so an encoded name is a single path part and each "%" in it starts an escape.
bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
}

}  // namespace

std::vector<std::string> listModelObjects(bridge::Backend& backend_, const std::string& model,
                                       std::vector<std::string>& warnings, const bridge::CancelSignal* cancel_) {
  if (model == "sql") return listSqlTables(backend_, cancel_);
  // No server call is made: without a name in the scope, the cache backup covers this one
  // namespace.
  if (model == "cache") return {"default"};
  const std::string op = model == "document" ? "documentList" : model == "vector" ? "vectorList" : "graphList";
  const char* field = model == "graph" ? "graphs" : "collections";
  std::vector<std::string> names;
  std::optional<std::string> cursor;
  // `seen` holds cursors and stops a server that leads back to an earlier page; `listed` holds
  // names and drops repeats while `names` keeps the server's order.
  std::set<std::string> seen, listed;
  for (int page = 0;; ++page) {
    // With 500 names asked for per page, the limit is reached after about 500000 names. The names
    // found so far are still used.
    if (page == 1000) {
      warnings.push_back(modelLabel(model) + ": the server listed more than 1000 pages of names; the rest are not in "
                                             "the backup.");
      break;
    }
    checkCancel(cancel_);
    Json args = {{"limit", 500}};
    if (cursor) args["cursor"] = *cursor;
    const Json r = backend_.call(op, args, cancel_);
    if (auto refused = serverRefusal(r)) throw DumpError(*refused);
    const Json& b = body(r);
    if (auto it = b.find(field); it != b.end() && it->is_array())
      for (const auto& n : *it) {
        // A name that is not a text is kept as its JSON form, so the number 42 becomes "42".
        std::string name = n.is_string() ? n.get<std::string>() : compact(n);
        if (listed.insert(name).second) names.push_back(std::move(name));  // once, even if pages overlap
      }
    auto next = b.find("nextCursor");
    // A missing, non-text or empty cursor marks the last page.
    if (next == b.end() || !next->is_string() || next->get<std::string>().empty()) break;
    if (!seen.insert(next->get<std::string>()).second) {
      warnings.push_back(modelLabel(model) + ": the server repeated a page of its list; listing stopped there.");
      break;
    }
    cursor = next->get<std::string>();
  }
  return names;
}


// The order here is also the order in which a backup of everything reads the models and lists them
// in the archive. scopeFrom accepts just these names and "all".
const std::vector<std::string>& backupModels() {
  static const std::vector<std::string> kModels = {"sql", "document", "vector", "graph", "cache"};
  return kModels;
}

std::string modelLabel(std::string_view model) {
  if (model == "sql") return "SQL";
  if (model == "document") return "Documents";
  if (model == "vector") return "Vector";
  if (model == "graph") return "Graph";
  if (model == "cache") return "Cache";
  return std::string(model);
}

// writeBackup refuses whatever is not returned here, so a new format needs a line here and a
// branch there. Without a name, SQL alone can be one script; the other models need an archive to
// hold several objects.
std::vector<std::string> backupFormats(const BackupScope& s) {
  if (s.model == "all") return {"tar"};
  if (!s.name) return s.model == "sql" ? std::vector<std::string>{"sql", "tar"} : std::vector<std::string>{"tar"};
  if (s.model == "sql") return {"sql", "json", "csv"};
  if (s.model == "document") return {"jsonl", "json"};
  return {"json"};
}

std::string formatLabel(std::string_view f) {
  if (f == "sql") return "SQL script (.sql)";
  if (f == "json") return "JSON (.json)";
  if (f == "csv") return "CSV (.csv)";
  if (f == "jsonl") return "JSON Lines (.jsonl)";
  return "Archive, one file per object (.tar)";
}

std::string formatMime(std::string_view f) {
  if (f == "sql") return "application/sql";
  if (f == "json") return "application/json";
  if (f == "csv") return "text/csv";
  if (f == "jsonl") return "application/x-ndjson";
  return "application/x-tar";
}

std::string describeScope(const BackupScope& s) {
  if (s.model == "all") return "every model on this server";
  if (s.name) return std::string(objectNoun(s.model)) + " " + *s.name;
  if (s.model == "sql" && s.schema) return "schema " + *s.schema;
  if (s.model == "sql") return "every table";
  return std::string("every ") + objectNoun(s.model);
}

std::string isoTime(std::int64_t ms) {
  // Rounds down for times before 1970 as well, where plain division would round towards zero. For
  // -1 ms the second is (-1 - 999) / 1000 = -1 and the fraction below is 999, giving
  // 1969-12-31T23:59:59.999Z.
  const std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(((ms % 1000) + 1000) % 1000));
  return buf;
}

std::string backupFileName(const BackupScope& s, std::string_view format, std::int64_t ms) {
  std::string base = s.model == "all" ? "kestova" : s.name ? *s.name : s.schema ? *s.schema : text::lower_ascii(modelLabel(s.model));
  if (s.model == "document" && !s.name && !s.schema) base = "documents";
  std::string clean;
  // A run of unwanted bytes becomes one underscore: "my table/é" turns into "my_table_", although
  // the slash and the é are three bytes.
  bool run = false;
  for (char c : base) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '.' || c == '-';
    if (keep) {
      clean += c;
      run = false;
    } else if (!run) {
      clean += '_';
      run = true;
    }
  }
  const std::string iso = isoTime(ms);  // YYYY-MM-DDTHH:MM:SS
  // Leaves out the colons and the fraction: 2026-07-01T12:00:00.000Z becomes 20260701-120000, so a
  // table "orders" is saved as orders-20260701-120000.sql.
  const std::string stamp = iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) + "-" + iso.substr(11, 2) +
                            iso.substr(14, 2) + iso.substr(17, 2);
  return clean + "-" + stamp + "." + std::string(format);
}

std::string encodeName(std::string_view name) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned here, or the shift of one above 127 could give a negative index
  // into kHex. "é" is the bytes C3 A9 and becomes %C3%A9.
  for (unsigned char c : name) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string memberPath(std::string_view model, std::string_view role, std::string_view name, std::size_t index) {
  if (model == "sql" && role == "schema") return "sql/schema.sql";
  if (model == "sql" && role == "post") return "sql/post.sql";
  const std::string dir = model == "sql" ? "sql/data" : std::string(model);
  const std::string ext = model == "sql" ? ".sql" : model == "document" ? ".jsonl" : ".json";
  const std::string enc = encodeName(name);
  const std::string full = dir + "/" + enc + ext;
  if (fitsTarName(full)) return full;
  // Too long for a header: a shortened name made unique by the entry's
  // number; the manifest keeps the object's real name. The cut never falls
  // inside an escape, nor between the bytes of one encoded character.
  const std::string tag = "~" + std::to_string(index) + ext;
  // The folder can move to the header's prefix, which leaves 100 bytes for the rest. For SQL entry
  // 7 the tag "~7.sql" takes 6 and leaves 94. With 90 a's before an "é", whose escapes start at 90
  // and 93, the last start within 94 is 93. That is the second half of the é, so the cut moves
  // back to 90.
  const std::size_t room = 100 - tag.size();
  std::vector<std::size_t> starts;  // token starts
  for (std::size_t i = 0; i < enc.size(); i += enc[i] == '%' ? 3 : 1) starts.push_back(i);
  starts.push_back(enc.size());
  std::size_t k = 0;
  while (k + 1 < starts.size() && starts[k + 1] <= room) ++k;
  // In UTF-8 the bytes after the first of a character run from 80 to BF, so the first hex digit of
  // the escape, 8 to B, is enough to know them.
  auto continuation = [&](std::size_t at) {
    if (at >= enc.size() || enc[at] != '%') return false;
    const char h = enc[at + 1];
    return h == '8' || h == '9' || h == 'A' || h == 'B';
  };
  while (k > 0 && continuation(starts[k])) --k;
  return dir + "/" + enc.substr(0, starts[k]) + tag;
}

BackupScope scopeFrom(const Json& j) {
  if (!j.is_object()) throw DumpError("the scope must be an object {model, name?, schema?}");
  BackupScope s;
  // An absent key and null mean the same, while any other type than text is an error instead of
  // being ignored.
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw DumpError(std::string("the scope's ") + key + " must be a text");
    return it->get<std::string>();
  };
  s.model = text("model").value_or("all");
  const auto& models = backupModels();
  if (s.model != "all" && std::find(models.begin(), models.end(), s.model) == models.end())
    throw DumpError("the scope's model must be \"all\", \"sql\", \"document\", \"vector\", \"graph\" or \"cache\"");
  s.name = text("name");
  s.schema = text("schema");
  // An empty text counts as not given, so {"model":"sql","name":""} asks for every table.
  if (s.name && s.name->empty()) s.name.reset();
  if (s.schema && s.schema->empty()) s.schema.reset();
  // Drops fields that have no meaning for the model, so later code can take a set name or schema
  // as one that applies.
  if (s.model == "all") s.name.reset(), s.schema.reset();
  if (s.model != "sql") s.schema.reset();
  return s;
}

std::string manifestText(const ArchiveManifest& m) {
  Json entries = Json::array();
  for (const auto& e : m.entries)
    entries.push_back({{"model", e.model}, {"name", e.name}, {"path", e.path}, {"count", e.count}, {"role", e.role}});
  // readManifest insists on exactly this format and version, so the two functions must change
  // together. The ordered JSON type keeps the keys in the order given here.
  Json j = {{"format", "kestova-studio-archive"}, {"version", 1},           {"createdAt", m.createdAt},
            {"server", m.server},                 {"entries", std::move(entries)}, {"notes", m.notes}};
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

ArchiveManifest readManifest(std::string_view text) {
  // With exceptions turned off, bad input gives a discarded value, which allows a message that
  // names the file.
  const Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) throw DumpError("the archive's manifest.json is not valid JSON");
  if (!j.is_object() || !j.contains("format") || j["format"] != "kestova-studio-archive")
    throw DumpError("this archive was not written by Kestova Studio");
  // The version must be the number 1; the text "1" compares unequal and is refused. The message
  // shows a text version without its quotes.
  if (!j.contains("version") || j["version"] != 1)
    throw DumpError("this archive is version " +
                    (j.contains("version") ? (j["version"].is_string() ? j["version"].get<std::string>() : compact(j["version"]))
                                           : std::string("(none)")) +
                    "; this Studio reads version 1");
  if (!j.contains("entries") || !j["entries"].is_array()) throw DumpError("the archive's manifest lists no entries");
  ArchiveManifest m;
  auto str = [](const Json& o, const char* k) {
    auto it = o.find(k);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  m.createdAt = str(j, "createdAt");
  m.server = str(j, "server");
  for (const auto& e : j["entries"]) {
    // Beyond the entry list itself, reading is lenient: an item that is not an object is passed
    // over, a missing text becomes empty, and a count that is negative or not a number becomes 0.
    if (!e.is_object()) continue;
    ArchiveEntry a{str(e, "model"), str(e, "name"), str(e, "path"), 0, str(e, "role")};
    if (auto c = e.find("count"); c != e.end() && c->is_number_unsigned()) a.count = c->get<std::uint64_t>();
    m.entries.push_back(std::move(a));
  }
  if (j.contains("notes") && j["notes"].is_array())
    for (const auto& n : j["notes"])
      if (n.is_string()) m.notes.push_back(n.get<std::string>());
  return m;
}

void BackupProgress::phase(std::string text) {
  // The text needs the lock because a snapshot may be taken from another thread while it changes;
  // the counters are atomic and do without.
  std::lock_guard lock(mu_);
  phase_ = std::move(text);
}

void BackupProgress::objects(std::uint64_t done, std::uint64_t total) {
  done_ = done;
  total_ = total;
}

Json BackupProgress::snapshot() const {
  std::string phase;
  {
    // Held just long enough to copy the text, so building the JSON does not delay the thread doing
    // the backup.
    std::lock_guard lock(mu_);
    phase = phase_;
  }
  return Json{{"phase", phase},
              {"objectsDone", done_.load()},
              {"objectsTotal", total_.load()},
              {"rows", rows_.load()},
              {"bytes", bytes_.load()}};
}

Json outcomeJson(const BackupOutcome& o) {
  Json lines = Json::array();
  for (const auto& l : o.lines) lines.push_back({{"label", l.label}, {"count", l.count}, {"unit", l.unit}});
  return Json{{"name", o.name},       {"mime", o.mime},     {"lines", std::move(lines)},
              {"warnings", o.warnings}, {"notes", o.notes}, {"bytes", o.bytes}};
}

BackupOutcome writeBackup(bridge::Backend& backend, const BackupRequest& request, const BackupDestination& destination,
                          BackupProgress& progress, const bridge::CancelSignal* cancel) {
  const BackupScope& scope = request.scope;
  const auto offered = backupFormats(scope);
  // Checked before any server call or output, so a wrong format leaves the destination untouched.
  if (std::find(offered.begin(), offered.end(), request.format) == offered.end())
    throw DumpError("a backup of " + describeScope(scope) + " cannot be written as " + request.format);
  BackupOutcome outcome;
  outcome.name = backupFileName(scope, request.format, request.timeMs);
  outcome.mime = formatMime(request.format);
  // Everything sent to the destination passes through here. Cancelling therefore takes effect
  // before the next piece, and bytes are counted after the destination has taken them.
  auto out = [&](std::string_view bytes) {
    checkCancel(cancel);
    destination.write(bytes);
    outcome.bytes += bytes.size();
    progress.addBytes(bytes.size());
  };

  if (scope.model == "sql" && scope.name && request.format == "csv") {
    progress.phase("Reading table " + *scope.name);
    const Json r = backend.call("sqlExport", {{"table", *scope.name}, {"format", "csv"}}, cancel);
    auto ok = r.find("ok");
    if (ok == r.end() || !ok->is_boolean() || !ok->get<bool>()) {
      auto e = r.find("error");
      throw DumpError(e != r.end() && e->is_string() ? e->get<std::string>() : "the server refused the export");
    }
    const Json& b = body(r);
    std::string content = b.contains("content") && b["content"].is_string() ? b["content"].get<std::string>() : "";
    // The file ends with a line feed, except that an empty export stays empty.
    if (!content.empty() && content.back() != '\n') content += '\n';
    if (auto w = b.find("warnings"); w != b.end() && w->is_array())
      for (const auto& x : *w)
        if (x.is_string()) outcome.warnings.push_back(x.get<std::string>());
    std::uint64_t rows = 0;
    if (auto n = b.find("rows"); n != b.end() && n->is_number_unsigned()) rows = n->get<std::uint64_t>();
    out(content);
    outcome.lines.push_back({"SQL · " + *scope.name, rows, "rows"});
    return outcome;
  }

  // Made after the CSV branch, which needs no work file. It must be declared before the collector,
  // which refers to it.
  Spool spool(destination.spoolDir);
  Collector c(backend, request, progress, cancel, spool);

  if (scope.model == "sql" && scope.name && request.format == "json") {
    // Rows go to the destination as they are read, without the spool, so an error halfway comes
    // after part of the array has been written.
    const auto n = c.tableJson(*scope.name, out);
    outcome.warnings = c.warnings;
    outcome.lines.push_back({"SQL · " + *scope.name, n, "rows"});
    return outcome;
  }

  const std::vector<std::string> models = scope.model == "all" ? backupModels() : std::vector<std::string>{scope.model};
  for (const auto& m : models) {
    try {
      c.model(m);
    } catch (const std::exception& e) {
      // A cancelled read also arrives here as an exception. This check throws again, or cancelling
      // would be noted as a skipped model and the backup would go on with the next one.
      checkCancel(cancel);
      if (scope.model != "all") throw;
      c.warnings.push_back(modelLabel(m) + " was skipped: " + e.what());
    }
  }
  for (const auto& e : c.entries)
    outcome.lines.push_back({modelLabel(e.info.model) + " · " + e.info.name, e.info.count,
                             e.info.role == "data" ? dataUnit(e.info.model) : "statements"});
  outcome.warnings = c.warnings;
  outcome.notes = c.notes;
  progress.phase("Writing the file");

  if (request.format == "tar") {
    ArchiveManifest m;
    m.createdAt = isoTime(request.timeMs);
    m.server = backend.baseUrl();
    for (const auto& e : c.entries) m.entries.push_back(e.info);
    m.notes = c.notes;
    // The manifest has no field for warnings, so they follow the notes and travel inside the
    // archive.
    m.notes.insert(m.notes.end(), c.warnings.begin(), c.warnings.end());
    TarWriter tar(out, request.timeMs / 1000);
    tar.add("manifest.json", manifestText(m));
    for (const auto& e : c.entries) {
      // The size goes into the header before any content, which is possible because the spool
      // already knows it. copy() delivers exactly that many bytes, as end() requires.
      tar.begin(e.info.path, e.size);
      spool.copy(e.offset, e.size, [&](std::string_view b) { tar.content(b); });
      tar.end();
    }
    tar.finish();
    return outcome;
  }

  if (request.format == "sql") {
    // The scope, address, notes and warnings may contain names from the server, so they all go
    // through commentLines.
    std::string head = commentLines("Kestova Studio backup of " + describeScope(scope));
    head += commentLines("Written " + isoTime(request.timeMs) + " from " + backend.baseUrl());
    for (const auto& n : c.notes) head += commentLines(n);
    for (const auto& w : c.warnings) head += commentLines(w);
    out(head);
    for (const auto& e : c.entries) {
      // An entry without bytes gets no heading in the script, though it still appears among the
      // outcome's lines.
      if (e.size == 0) continue;
      out("\n");
      if (e.info.role == "data") out(commentLines("Rows of " + e.info.name));
      spool.copy(e.offset, e.size, out);
    }
    return outcome;
  }

  // One object as its own file.
  if (c.entries.empty()) throw DumpError("nothing to back up in " + describeScope(scope));
  // Here the scope names one object of a model other than SQL, so the collector made exactly one
  // entry.
  const Entry& e = c.entries.front();
  if (e.info.model == "document" && request.format == "json") {
    // Needs the whole export in memory, as the pieces coming from the spool can end in the middle
    // of a line.
    std::string text;
    spool.copy(e.offset, e.size, [&](std::string_view b) { text.append(b); });
    Json docs = Json::array();
    std::size_t from = 0;
    // Allowing `from` to equal the size means that text ending in a line feed gives one last empty
    // line, which is skipped. Text without it ends the loop, since `from` becomes size + 1.
    while (from <= text.size()) {
      std::size_t end = text.find('\n', from);
      if (end == std::string::npos) end = text.size();
      std::string_view line = text::trim(std::string_view(text).substr(from, end - from));
      if (!line.empty()) {
        Json doc = Json::parse(line, nullptr, false);
        if (doc.is_discarded()) throw DumpError(e.info.name + ": the server's export holds a line that is not JSON");
        docs.push_back(std::move(doc));
      }
      from = end + 1;
    }
    out(docs.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    return outcome;
  }
  spool.copy(e.offset, e.size, out);
  // Vector, graph and cache content is compact JSON without a final line feed, so one is added
  // here. Inside an archive the same content is stored without it.
  if (e.size > 0 && !e.endsInLineFeed) out("\n");
  return outcome;
}

}  // namespace kestova::backup
