// A generated dump run by PostgreSQL: initdb and pg_ctl in a temporary folder
// on a private loopback port (as an unprivileged user when the test runs as
// root), then `psql -v ON_ERROR_STOP=1` into an empty database. The rows read
// back from PostgreSQL must equal the source's, foreign-key cycle included.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/backup/tests/test_util.hpp"
#include "core/backup/writer.hpp"
#include "core/mock/mock_bridge.hpp"
#include "tools/devbridge/sql_engine.hpp"

namespace kestova::backup {
namespace {


using Json = nlohmann::ordered_json;
using testing::req;
using testing::run;
using testing::TempDir;
using testing::writeFile;

// Picks the last folder in sorted order that has both initdb and pg_ctl, or nothing, in which case
// the test is skipped.
std::optional<std::filesystem::path> postgresBin() {
  std::error_code ec;
  std::vector<std::filesystem::path> found;
  // With the error code passed in, a missing folder gives an empty loop instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
    if (std::filesystem::exists(e.path() / "bin" / "initdb") && std::filesystem::exists(e.path() / "bin" / "pg_ctl"))
      found.push_back(e.path() / "bin");
  if (found.empty()) return std::nullopt;
  std::sort(found.begin(), found.end());
  return found.back();
}

int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The address starts zeroed, so the port is 0 and the kernel chooses a free one at bind;
  // getsockname then reads it back. The socket is closed before returning so that the server can
  // bind the port.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// The server: started in the constructor, stopped (fast) in the destructor.
class Postgres {
public:
  // The steps depend on their order: the folder must change hands before initdb writes into it,
  // and the data folder must exist before pg_ctl starts a server on it. A failed step throws, with
  // the tool's output where a tool was run.
  Postgres(const std::filesystem::path& bin, const std::filesystem::path& dir) : bin_(bin), data_(dir / "data") {
    port_ = freePort();
    if (::geteuid() == 0) {
      // The server refuses to run as root: the folder goes to an unprivileged user.
      const passwd* pw = ::getpwnam("nobody");
      if (pw == nullptr) throw std::runtime_error("no user 'nobody' to run the server as");
      if (::chown(dir.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("cannot hand over the folder");
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
      // Stays empty when the test does not run as root, and as() then runs its command directly.
      prefix_ = {"runuser", "-u", "nobody", "--"};
    }
    // Trust lets psql connect without a password. UTF8 is needed for the Japanese and emoji rows,
    // and a fixed locale keeps the machine's settings out of the result.
    auto r = as({(bin_ / "initdb").string(), "-D", data_.string(), "-U", "postgres", "-A", "trust", "-E", "UTF8",
                 "--no-locale", "--no-sync", "--no-instructions"});
    if (r.status != 0) throw std::runtime_error("initdb failed: " + r.out);
    // -w waits up to 60 seconds until the server is ready, so psql can connect right after the
    // constructor. -k puts the Unix socket in the test's folder, which this user can write to, and
    // durability is turned off because the data is thrown away.
    r = as({(bin_ / "pg_ctl").string(), "-D", data_.string(), "-w", "-t", "60", "-l", (dir / "log").string(), "-o",
            "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " + dir.string() +
                " -c fsync=off -c synchronous_commit=off -c full_page_writes=off",
            "start"});
    if (r.status != 0) throw std::runtime_error("pg_ctl start failed: " + r.out + testing::readFile(dir / "log"));
    started_ = true;
  }
  ~Postgres() {
    if (started_) as({(bin_ / "pg_ctl").string(), "-D", data_.string(), "-m", "immediate", "-w", "stop"});
  }
  testing::RunResult psql(const std::string& db, std::vector<std::string> extra) const {
    // -X keeps a personal psqlrc out. Without ON_ERROR_STOP, psql would carry on after a failed
    // statement in a script and still exit with 0, and the load check would prove nothing.
    std::vector<std::string> argv = {"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p",
                                     std::to_string(port_), "-U", "postgres", "-d", db};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return run(argv);
  }

private:
  testing::RunResult as(std::vector<std::string> argv) const {
    std::vector<std::string> full = prefix_;
    full.insert(full.end(), argv.begin(), argv.end());
    // Runs from / because the unprivileged user may have no access to the directory the test was
    // started in.
    return run(full, "/");
  }
  std::filesystem::path bin_, data_;
  std::vector<std::string> prefix_;
  int port_ = 0;
  bool started_ = false;
};

// The source: a SQLite database behind the dev bridge's engine, in types both
// servers share. teams and people refer to each other (a cycle), people to
// itself (mentor).
const char* kSource = R"sql(
CREATE TABLE teams (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  lead_id INTEGER REFERENCES people (id)
);
CREATE TABLE people (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  team_id INTEGER NOT NULL REFERENCES teams (id),
  mentor_id INTEGER REFERENCES people (id),
  note TEXT,
  score NUMERIC(10,2),
  active BOOLEAN,
  "Odd ""Name""" TEXT DEFAULT 'x'
);
CREATE INDEX people_by_team ON people (team_id, name);
CREATE TABLE readings (
  id INTEGER PRIMARY KEY,
  person_id INTEGER REFERENCES people (id),
  value DOUBLE PRECISION,
  label TEXT
);
)sql";

void fillSource(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // ASSERT_EQ returns from the function it stands in, so the lambda, like fillSource itself, must
  // return void.
  auto exec = [&](const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  };
  exec(kSource);
  exec("BEGIN");
  // The leads are NULL at first and set by the UPDATE once people has rows, which closes the cycle
  // between the two tables.
  exec("INSERT INTO teams VALUES (1, 'Core', NULL), (2, 'Édition ''spéciale''', NULL), (3, 'NULL', NULL)");
  // Holds values that a dump could easily change: the text NULL beside a real null, a quote, a
  // line break, a backslash, an empty string and a number written as 1e5. Row 4 is its own mentor.
  exec(R"(INSERT INTO people VALUES
    (1, 'Ada', 1, NULL, NULL, 12.50, 'true', 'a'),
    (2, 'Bob', 2, 1, 'NULL', -3, 'false', NULL),
    (3, 'it''s', 1, 2, 'line
break', 0.1, NULL, 'back\slash'),
    (4, '日本語 🙂', 3, 4, '', 1e5, 'true', ''))");
  exec("UPDATE teams SET lead_id = 1 WHERE id = 1; UPDATE teams SET lead_id = 2 WHERE id = 2");
  // With 3000 rows the table needs several pages of 1000 and many INSERTs of 250. Multiples of 11
  // get the text NULL and multiples of 13 a real null; 11 is tested first, so row 143 gets the
  // text.
  exec(R"(WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 3000)
          INSERT INTO readings SELECT n, 1 + n % 4, CASE WHEN n % 7 = 0 THEN NULL ELSE n * 0.25 END,
          CASE WHEN n % 11 = 0 THEN 'NULL' WHEN n % 13 = 0 THEN NULL ELSE 'r' || n END FROM seq)");
  exec("COMMIT");
  sqlite3_close(db);
}

// A value from either side, made comparable: numbers as numbers, booleans
// as true/false, text as text.
Json normal(const Json& v) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // A source cell holds a boolean as text while PostgreSQL's JSON has a real one, so both are
    // turned into the latter.
    if (s == "true" || s == "false") return s == "true";
    return v;
  }
  if (v.is_number()) return v.get<double>();
  return v;
}

TEST(Postgres, RunsAGeneratedDumpAndHoldsTheSameRows) {
  const auto bin = postgresBin();
  if (!bin) GTEST_SKIP() << "PostgreSQL's server programs are not installed (Debian package postgresql)";
  TempDir dir;
  fillSource(dir / "source.db");
  auto engine = std::make_shared<devbridge::SqlEngine>((dir / "source.db").string());
  ASSERT_FALSE(engine->seeded());
  devbridge::SqlBackend source(engine, std::make_shared<mock::MockBridge>());

  std::string dump;
  BackupProgress progress;
  BackupRequest request = req({"sql", std::nullopt, std::nullopt}, "sql");
  request.options.rowsPerInsert = 250;
  request.pageSize = 1000;
  request.timeMs = 1782907200000;
  writeBackup(source, request, {[&](std::string_view b) { dump.append(b); }, dir.path()}, progress);
  writeFile(dir / "dump.sql", dump);
  // The server's user reads the script through psql's stdin-free -f, as root's file.
  std::filesystem::permissions(dir / "dump.sql", std::filesystem::perms::all);

  // Declared after dir and so destroyed before it, which stops the server while its folder still
  // exists.
  std::unique_ptr<Postgres> pg;
  const auto pgDir = dir / "pg";
  std::filesystem::create_directories(pgDir);
  // The server's user must reach its folder inside ours.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::others_exec | std::filesystem::perms::group_exec,
                               std::filesystem::perm_options::add);
  try {
    pg = std::make_unique<Postgres>(*bin, pgDir);
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  // A new database, so the dump has to create everything it refers to.
  ASSERT_EQ(pg->psql("postgres", {"-c", "CREATE DATABASE restored"}).status, 0);
  const auto load = pg->psql("restored", {"-f", (dir / "dump.sql").string()});
  ASSERT_EQ(load.status, 0) << load.out << "\n--- dump ---\n" << dump.substr(0, 4000);

  for (const char* table : {"teams", "people", "readings"}) {
    SCOPED_TRACE(table);
    // -A and -t leave only the value, which can then be parsed as JSON. json_agg gives NULL for an
    // empty table, hence the coalesce, and its ORDER BY id matches the order of the source query.
    const auto got = pg->psql("restored", {"-At", "-c",
                                           std::string("SELECT coalesce(json_agg(to_jsonb(t) ORDER BY id), '[]') FROM ") +
                                               table + " t"});
    ASSERT_EQ(got.status, 0) << got.out;
    const Json pgRows = Json::parse(got.out);
    const auto src = runQuery(source, std::string("SELECT * FROM ") + table + " ORDER BY id", nullptr);
    // Checked before the loop, which uses the same row index on both sides.
    ASSERT_EQ(pgRows.size(), src.rows.size());
    for (std::size_t r = 0; r < src.rows.size(); ++r)
      for (std::size_t c = 0; c < src.columns.size(); ++c) {
        const auto& cell = src.rows[r][c];
        const Json theirs = normal(pgRows[r][src.columns[c]]);
        Json ours = cell ? Json(*cell) : Json(nullptr);
        // Source cells are text, so PostgreSQL's type decides how they are read: 12.50 is compared
        // as a number because the other side is one, while text that merely looks like a number
        // stays text.
        if (theirs.is_number() && cell) ours = std::stod(*cell);
        else ours = normal(ours);
        if (theirs.is_number() && ours.is_number())
          EXPECT_NEAR(theirs.get<double>(), ours.get<double>(), 1e-9) << table << " row " << r << " " << src.columns[c];
        else
          EXPECT_EQ(theirs, ours) << table << " row " << r << " " << src.columns[c];
      }
  }
  // The cycle and the self-reference are real constraints again.
  const auto fks = pg->psql("restored", {"-At", "-c",
                                         "SELECT count(*) FROM pg_constraint WHERE contype = 'f'"});
  // One each for lead_id, team_id, mentor_id and person_id.
  EXPECT_EQ(fks.out, "4\n");
  // There is no person 999, so the update must fail if the constraint is enforced and not merely
  // listed.
  const auto violation = pg->psql("restored", {"-c", "UPDATE people SET mentor_id = 999 WHERE id = 1"});
  EXPECT_NE(violation.status, 0);
}

}  // namespace
}  // namespace kestova::backup
