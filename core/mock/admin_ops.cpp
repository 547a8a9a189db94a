// Identity, capabilities, health, engines, users, sessions, backups, audit and
// migrations of the offline mock. Results use the plain form {ok, fields...}.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/base/random.hpp"
#include "core/base/text.hpp"
#include "core/base/utf8.hpp"
#include "core/mock/admin_internal.hpp"
#include "core/mock/mock_bridge.hpp"
#include "core/mock/text_rules.hpp"

namespace kestova::mock {

namespace admin {

Json fail(std::string message) {
  Json out = Json::object();
  out["ok"] = false;
  out["error"] = std::move(message);
  return out;
}

// The pointer leads into `args` and is valid only as long as `args` is. JSON null counts as
// absent, so callers need a single check for both.
const Json* arg(const Json& args, std::string_view name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string text_arg(const Json& args, std::string_view name) {
  const Json* v = arg(args, name);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::string shown_arg(const Json& args, std::string_view name) {
  const Json* v = arg(args, name);
  if (!v) return {};
  if (v->is_string()) return v->get<std::string>();
  // Invalid UTF-8 is replaced, where the default handler would throw. The indent of -1 keeps the
  // text on one line, so the number 5 reads as "5".
  return v->dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string now_iso8601() {
  using namespace std::chrono;
  auto now = system_clock::now();
  // Seconds and milliseconds come from one clock reading, so they cannot disagree. 1782907200123
  // splits into 1782907200 seconds and 123 ms.
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  // gmtime_r fills the caller's `tm`, so concurrent calls share no static buffer.
  gmtime_r(&secs, &tm);
  char buf[128];
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 6 print as 2026-07.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

std::uint64_t fnv1a64(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ULL;
  // Reading bytes as unsigned keeps values from 0x80 up from being sign-extended into the high
  // bits of the hash.
  for (unsigned char byte : text) {
    // The XOR comes before the multiplication. Swapping the two steps gives plain FNV-1 and other
    // hashes for the same text.
    hash ^= byte;
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace admin

namespace {

using admin::arg;
using admin::fail;
using admin::shown_arg;
using admin::text_arg;

constexpr const char* kVersion = "0.1.0-dev (mock)";

Json ok_object() {
  Json out = Json::object();
  out["ok"] = true;
  return out;
}

// Pushing the items one by one makes a list of one, such as {"admin"}, an array as well.
Json texts(std::initializer_list<const char*> items) {
  Json out = Json::array();
  for (const char* s : items) out.push_back(s);
  return out;
}

std::string random_token() { return "mock-" + random::hex(32); }

// --- engines -------------------------------------------------------------

Json capabilities(MockState& s, const Json&) {
  // A kind that is not registered is still listed here, as not enabled, while `health` leaves it
  // out. This answer also carries no `ok` field, unlike the other objects built here.
  Json engines = Json::array();
  for (const auto& [kind, m] : s.moduleState) {
    engines.push_back({{"kind", kind}, {"enabled", m.registered && m.enabled}});
  }
  Json out = Json::object();
  out["serverVersion"] = kVersion;
  out["engines"] = std::move(engines);
  out["features"] = texts({"auth.session", "backup.list", "backup.verify", "export.client-side",
                           "import.client-side", "llm.toon", "modules.runtime-switch", "query.cache",
                           "sample-data", "users.admin"});
  out["limits"] = {{"maxSqlRows", 1000}, {"maxDocumentLimit", 1000}, {"maxVectorTopK", 100}};
  return out;
}

Json health(MockState& s, const Json&) {
  // Only the module list comes from the state; the other fields are fixed values.
  Json modules = Json::array();
  for (const auto& [kind, m] : s.moduleState) {
    if (m.registered) modules.push_back({{"kind", kind}, {"enabled", m.enabled}});
  }
  Json out = ok_object();
  out["status"] = "ok";
  out["version"] = kVersion;
  out["protocol"] = "kestova";
  out["regionId"] = "local";
  out["nodeId"] = "mock-node";
  out["authMode"] = "password";
  out["devAuth"] = true;
  out["toonEnabled"] = true;
  out["storageDir"] = "(mock — in-memory)";
  out["modules"] = std::move(modules);
  return out;
}

Json modules_list(MockState& s, const Json&) {
  // The two flags are reported apart, so a reader can tell an engine that is switched off from one
  // that is not registered.
  Json modules = Json::array();
  for (const auto& [kind, m] : s.moduleState) {
    modules.push_back({{"kind", kind}, {"registered", m.registered}, {"enabled", m.enabled}});
  }
  Json out = ok_object();
  out["modules"] = std::move(modules);
  return out;
}

Json modules_set(MockState& s, const Json& args) {
  // shown_arg lets the refusal name even an argument of the wrong type: the number 5 gives
  // "unknown module '5'".
  std::string module = shown_arg(args, "module");
  const Json* enabled = arg(args, "enabled");
  ModuleSwitch* it = s.moduleState.find(module);
  if (!it) return fail("unknown module '" + module + "' (mock)");
  if (!it->registered) return fail("module '" + module + "' is not registered in this build (mock)");
  // A switch that is neither on nor off would leave the engine in no known state.
  if (!enabled || !enabled->is_boolean()) return fail("`enabled` must be true or false (mock)");
  // Written only after all checks have passed. `capabilities`, `health` and the sample data
  // operation read this same switch, so the change shows on their next call.
  it->enabled = enabled->get<bool>();
  Json out = ok_object();
  out["module"] = module;
  out["enabled"] = enabled->get<bool>();
  out["persisted"] = true;
  return out;
}

// --- identity ------------------------------------------------------------

// The offline mock has no accounts: any name and password are taken (the dev
// bridge checks credentials before a login reaches it).
Json login(MockState& s, const Json& args) {
  std::string username = text_arg(args, "username");
  Json out = ok_object();
  // No token is made per login. It is the one held in the state, which `seed_admin` sets.
  out["token"] = s.sessionToken;
  // A username that is missing, null or not a text arrives here as "" and is shown as "mock".
  out["username"] = username.empty() ? "mock" : username;
  out["roles"] = texts({"admin"});
  out["permissions"] = texts({"admin"});
  return out;
}

// Answers JSON null, not an `ok` object, and leaves the session token in the state as it is.
Json logout(MockState&, const Json&) { return nullptr; }

// The name is fixed, so it stays "mock" even after a login under another name.
Json auth_me(MockState&, const Json&) {
  Json out = ok_object();
  out["username"] = "mock";
  out["roles"] = texts({"admin"});
  out["permissions"] = texts({"admin"});
  return out;
}

// --- users, grants, sessions ----------------------------------------------

Json* find_user(MockState& s, std::string_view name) {
  // Names are compared byte for byte, and disabled users are found too. The returned pointer leads
  // into `s.users`, so it must not be kept across an add, which may move the entries.
  for (auto& u : s.users) {
    if (u["username"].get_ref<const std::string&>() == name) return &u;
  }
  return nullptr;
}

// Every user record needs a `roles` member, since a const lookup of a missing key is not allowed.
// Entries in it that are not texts are passed over.
bool holds_role(const Json& user, std::string_view role) {
  for (const auto& r : user["roles"]) {
    if (r.is_string() && r.get_ref<const std::string&>() == role) return true;
  }
  return false;
}

Json users_list(MockState& s, const Json&) {
  Json out = ok_object();
  out["users"] = s.users;
  return out;
}

// All checks run before the record is added, so a refused call changes nothing. The name is
// trimmed first: " app " is refused as a duplicate when "app" exists. The password is checked but
// not stored.
Json user_add(MockState& s, const Json& args) {
  std::string username(text::trim(text_arg(args, "username")));
  // Counted in UTF-16 units, four emoji outside the Basic Multilingual Plane make 8 and pass,
  // while seven ASCII letters fail.
  const Json* password = arg(args, "password");
  std::string role = shown_arg(args, "role");
  if (username.empty()) return fail("username is required (mock)");
  // Length as the view counts it: UTF-16 code units.
  if (!password || !password->is_string() || utf8::utf16_length(password->get_ref<const std::string&>()) < 8) {
    return fail("password must be at least 8 characters (mock)");
  }
  // A missing role reads as "" and is refused here as well, so there is no default role.
  if (role != "admin" && role != "app" && role != "readonly") {
    return fail("unknown role '" + role + "' — expected admin, app, or readonly (mock)");
  }
  if (find_user(s, username)) return fail("user '" + username + "' already exists (mock)");
  s.users.push_back({{"username", username},
                     {"roles", Json::array({role})},
                     {"disabled", false},
                     {"database_grants", Json::object()}});
  Json out = ok_object();
  out["username"] = username;
  out["role"] = role;
  return out;
}

Json user_disable(MockState& s, const Json& args) {
  std::string username = shown_arg(args, "username");
  Json* user = find_user(s, username);
  if (!user) return fail("user '" + username + "' not found (mock)");
  // Only an admin who is still enabled needs the count. Disabling a user twice, or one without the
  // admin role, goes straight through.
  if (holds_role(*user, "admin") && !(*user)["disabled"].get<bool>()) {
    int enabled_admins = 0;
    for (const auto& u : s.users) {
      if (holds_role(u, "admin") && !u["disabled"].get<bool>()) ++enabled_admins;
    }
    // The count includes the user being disabled, so 1 means nobody else is left. With the seeded
    // users, "admin" is refused; once a second admin has been added the count is 2 and the call
    // succeeds.
    if (enabled_admins == 1) {
      return fail("refusing to disable '" + username + "': it is the last enabled admin user (mock)");
    }
  }
  (*user)["disabled"] = true;
  Json out = ok_object();
  out["username"] = username;
  out["disabled"] = true;
  return out;
}

Json users_grant(MockState& s, const Json& args) {
  std::string username = shown_arg(args, "username");
  const Json* database = arg(args, "database");
  const Json* roles = arg(args, "roles");
  Json* user = find_user(s, username);
  if (!user) return fail("no such user `" + username + "`");
  // The order of the checks decides which message is given: a grant on `system` gets this one even
  // when its roles are malformed.
  if (database && database->is_string() && database->get_ref<const std::string&>() == "system") {
    return fail("`system` is the credential store and cannot be granted to a user");
  }
  if (roles && roles->is_array()) {
    // This scan runs before the check that all entries are texts, so ["admin", 5] is refused for
    // the admin role and not for its form.
    for (const auto& r : *roles) {
      if (r.is_string() && r.get_ref<const std::string&>() == "admin") {
        return fail("role `admin` confers admin authority and cannot be granted on a single database: admin is global-only");
      }
    }
  }
  // The grant table maps database names to role names; anything else would corrupt it.
  if (!database || !database->is_string() || database->get_ref<const std::string&>().empty()) {
    return fail("`database` is required (mock)");
  }
  // An empty list passes and is stored as a grant with no roles; the entry itself is not removed.
  bool all_texts = roles && roles->is_array();
  if (all_texts) {
    for (const auto& r : *roles) all_texts = all_texts && r.is_string();
  }
  if (!all_texts) return fail("`roles` must be a list of role names (mock)");
  // The new list takes the place of any earlier one for that database and is not merged: granting
  // ["readonly"] after ["app"] leaves only "readonly".
  const std::string& db = database->get_ref<const std::string&>();
  (*user)["database_grants"][db] = *roles;
  Json out = ok_object();
  out["username"] = username;
  out["database"] = db;
  out["roles"] = *roles;
  return out;
}

Json users_revoke(MockState& s, const Json& args) {
  std::string username = shown_arg(args, "username");
  std::string database = shown_arg(args, "database");
  Json* user = find_user(s, username);
  if (!user) return fail("no such user `" + username + "`");
  Json& grants = (*user)["database_grants"];
  // Erasing by key gives the number of entries removed, 0 or 1. Revoking a grant that is not there
  // still answers ok, with `revoked` false.
  bool existed = grants.erase(database) > 0;
  Json out = ok_object();
  out["username"] = username;
  out["database"] = database;
  out["revoked"] = existed;
  return out;
}

Json rbac_matrix(MockState&, const Json&) {
  // The role lists are derived from this table: `app` gets everything but "admin", which is 10 of
  // the 11, and `readonly` gets the 5 names ending in "_read". A new permission must keep that
  // suffix rule to land in the right role.
  static const char* kPermissions[] = {"cache_read",    "cache_write",    "sql_read",    "sql_write",
                                       "document_read", "document_write", "vector_read", "vector_write",
                                       "graph_read",    "graph_write",    "admin"};
  Json all = Json::array();
  Json app = Json::array();
  Json readonly = Json::array();
  for (std::string_view p : kPermissions) {
    all.push_back(p);
    // "admin" is in the full list but in neither derived one; the admin role names it alone and
    // does not spell out the rest.
    if (p == "admin") continue;
    app.push_back(p);
    if (p.ends_with("_read")) readonly.push_back(p);
  }
  Json out = ok_object();
  out["permissions"] = std::move(all);
  out["roles"] = Json::array({Json{{"name", "admin"}, {"permissions", texts({"admin"})}},
                              Json{{"name", "app"}, {"permissions", std::move(app)}},
                              Json{{"name", "readonly"}, {"permissions", std::move(readonly)}}});
  return out;
}

// One fixed session, whatever logins or revocations came before.
Json sessions_list(MockState&, const Json&) {
  Json session = {{"username", "admin"}, {"roles", texts({"admin"})}, {"createdSecsAgo", 42},
                  {"lastUsedSecsAgo", 3},  {"clientIp", nullptr},      {"current", true}};
  Json out = ok_object();
  out["sessions"] = Json::array({std::move(session)});
  out["ttlSeconds"] = 3600;
  out["maxSessions"] = 1000;
  return out;
}

// The name is not looked up: any text that is not blank is answered with a count of 1, and no
// state changes.
Json sessions_revoke_user(MockState&, const Json& args) {
  std::string username(text::trim(text_arg(args, "username")));
  if (username.empty()) return fail("username is required (mock)");
  Json out = ok_object();
  out["username"] = username;
  out["revoked"] = 1;
  return out;
}

// --- backups and audit ----------------------------------------------------

Json backup_list(MockState& s, const Json&) {
  Json out = ok_object();
  out["root"] = s.backupRoot;
  out["backups"] = s.backups;
  return out;
}

// Refuses every call and leaves the list that `backup_list` reads unchanged.
Json backup_create(MockState&, const Json&) {
  return fail(
      "live backup refused: the server may modify data files during the copy, which would produce a corrupt "
      "backup. Stop the server and run `kestova backup create` from the CLI instead. (mock)");
}

Json backup_verify(MockState&, const Json& args) {
  const Json* from = arg(args, "from");
  Json out = ok_object();
  // `from` is echoed as it came, of whatever type, or as null when absent. The counts are fixed
  // and no backup is looked up in the state.
  out["from"] = from ? *from : Json(nullptr);
  out["files"] = 12;
  out["verified"] = 12;
  out["mismatches"] = Json::array();
  out["missing"] = Json::array();
  out["clean"] = true;
  return out;
}

Json audit_recent(MockState&, const Json& args) {
  const Json* limit = arg(args, "limit");
  Json out = ok_object();
  out["events"] = Json::array();
  out["gap"] = false;
  // A number is echoed unchanged, without range or integer checks; anything else becomes 50.
  out["limit"] = limit && limit->is_number() ? *limit : Json(50);
  out["nextCursor"] = nullptr;
  return out;
}

// --- migrations -----------------------------------------------------------

// A positive integer kept exact: JSON integers only, never through double.
std::optional<std::int64_t> positive_version(const Json* v) {
  if (!v) return std::nullopt;
  // The JSON parser stores integers without a minus sign as unsigned, so parsed versions normally
  // take this branch. 7 is accepted; 0 and 9223372036854775808, one above INT64_MAX, are not. A
  // literal 7.0 is a float and matches neither branch.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u == 0 || u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  // Reached by signed values: negative numbers, and integers put into the JSON by code from a
  // signed type.
  if (v->is_number_integer()) {
    auto i = v->get<std::int64_t>();
    if (i > 0) return i;
  }
  return std::nullopt;
}

bool blank(std::string_view text) { return text::trim(text).empty(); }

Json& applied_list(MockState& s, const std::string& database) {
  // Indexing creates a null member for a database seen for the first time, which the next step
  // turns into an empty array.
  Json& list = s.migrations[database];
  if (!list.is_array()) list = Json::array();
  return list;
}

Json migrations_status(MockState& s, const Json& args) {
  std::string database = shown_arg(args, "database");
  Json applied = Json::array();
  // `find` is used so that asking for the status of an unknown database does not create an entry
  // for it; the answer is then an empty list.
  auto it = s.migrations.find(database);
  if (it != s.migrations.end()) {
    for (const auto& m : *it) {
      Json copy = m;
      // The down script is removed from a copy, so the stored record keeps it. Callers learn from
      // `reversible` whether a rollback is possible.
      copy.erase("down");
      applied.push_back(std::move(copy));
    }
  }
  Json out = ok_object();
  out["applied"] = std::move(applied);
  return out;
}

Json migrations_apply(MockState& s, const Json& args) {
  std::string database = shown_arg(args, "database");
  // The migration comes either nested (as the operation takes it) or flat (as the request body carries it).
  const Json* nested = arg(args, "migration");
  // A `migration` argument that is no object is ignored and the fields are read from `args`
  // itself. `database` is taken from the outer level in both forms.
  const Json& m = nested && nested->is_object() ? *nested : args;
  auto version = positive_version(arg(m, "version"));
  if (!version) return fail("`version` (a positive integer) is required");
  auto it = s.migrations.find(database);
  // Versions must rise. With 1 and 3 applied, 3 is refused as already applied, 2 as older than the
  // latest, and 4 is accepted. Gaps are allowed.
  if (it != s.migrations.end() && !it->empty()) {
    std::int64_t latest = 0;
    for (const auto& a : *it) {
      std::int64_t v = a["version"].get<std::int64_t>();
      if (v == *version) return fail("migration " + std::to_string(*version) + " is already applied");
      // Records are appended in rising order and a rollback keeps that order, so the last version
      // read is the highest.
      latest = v;
    }
    if (*version <= latest) {
      return fail("migration " + std::to_string(*version) + " is older than the latest applied (" +
                  std::to_string(latest) + ")");
    }
  }
  const Json* down = arg(m, "down");
  Json record = Json::object();
  record["version"] = *version;
  record["name"] = text_arg(m, "name");
  record["checksum"] = "mock";
  record["appliedAt"] = admin::now_iso8601();
  // Reversible only when `down` is a text with more than white space in it. A blank or non-text
  // `down` is still stored below, but the rollback goes by this flag.
  record["reversible"] = down && down->is_string() && !blank(down->get_ref<const std::string&>());
  if (down) record["down"] = *down;
  // The record is added only once every check has passed, and the database's list is created here
  // if it is the first.
  applied_list(s, database).push_back(std::move(record));
  Json out = ok_object();
  out["applied"] = *version;
  return out;
}

Json migrations_rollback(MockState& s, const Json& args) {
  std::string database = shown_arg(args, "database");
  auto it = s.migrations.find(database);
  // A database whose migrations have all been rolled back keeps an empty list and is answered like
  // an unknown one.
  if (it == s.migrations.end() || it->empty()) return fail("no such applied migration");
  const Json* given = arg(args, "version");
  std::int64_t target = 0;
  // Without a version, or with null, the latest migration is taken. A version that is given but
  // not a positive integer fails and does not fall back to the latest.
  if (given) {
    auto v = positive_version(given);
    if (!v) return fail("no such applied migration");
    target = *v;
  } else {
    target = it->back()["version"].get<std::int64_t>();
  }
  for (auto m = it->begin(); m != it->end(); ++m) {
    // Any applied version may be named, not just the last one.
    if ((*m)["version"].get<std::int64_t>() != target) continue;
    if (!(*m)["reversible"].get<bool>()) {
      return fail("migration " + std::to_string(target) + " has no down script");
    }
    // Erasing invalidates `m` and the iterators after it, so the function returns from inside the
    // loop.
    it->erase(m);
    Json out = ok_object();
    out["rolledBack"] = target;
    return out;
  }
  return fail("no such applied migration");
}

}  // namespace

// Each part is assigned whole, so seeding again discards added users, grants and applied
// migrations. The seed has exactly one enabled admin, which `user_disable` therefore protects
// until another is added.
void seed_admin(MockState& s) {
  auto user = [](const char* name, const char* role, bool disabled, Json grants) {
    return Json{{"username", name},
                {"roles", Json::array({role})},
                {"disabled", disabled},
                {"database_grants", std::move(grants)}};
  };
  s.users = Json::array({user("admin", "admin", false, Json::object()),
                         user("app", "app", false, Json{{"reports", Json::array({"readonly"})}}),
                         user("reporting", "readonly", true, Json::object())});

  s.backupRoot = "(mock)/backups";
  // Times are milliseconds since 1970 in UTC. The last event falls 60 seconds before the backup's
  // creation time, 2026-07-01 12:00:00, which is also the time in its path.
  Json range = {{"first", "00000000000000000001"},
                {"firstTsMs", 1782885600000LL},
                {"last", "00000000000000020481"},
                {"lastTsMs", 1782907140000LL}};
  s.backups = Json::array({Json{{"path", "(mock)/backups/backup-20260701-120000"},
                                {"createdAtMs", 1782907200000LL},
                                {"product", "kestova"},
                                {"version", "0.1.0-dev"},
                                {"storageEngine", "aof"},
                                {"formatVersion", 1},
                                {"files", 12},
                                {"bytes", 4718592},
                                {"eventRange", std::move(range)}}});

  // An empty object, not null, so that lookups for any database work before the first migration is
  // applied.
  s.migrations = Json::object();
  s.raft = MockState::Raft{3, 42, 42, {"mock-a", "mock-b"}, std::nullopt};
  s.raftJointIndex.reset();
  s.sessionToken = random_token();
}

// Handlers share one form, state and arguments in and JSON out, so even those that use neither
// take both.
void add_admin_ops(OpTable& t) {
  t["capabilities"] = capabilities;
  t["health"] = health;
  t["login"] = login;
  t["logout"] = logout;
  t["authMe"] = auth_me;
  t["adminModulesList"] = modules_list;
  t["adminModulesSet"] = modules_set;
  t["adminUsersList"] = users_list;
  t["adminUserAdd"] = user_add;
  t["adminUserDisable"] = user_disable;
  t["adminUsersGrant"] = users_grant;
  t["adminUsersRevoke"] = users_revoke;
  t["adminRbacMatrix"] = rbac_matrix;
  t["adminSessionsList"] = sessions_list;
  t["adminSessionsRevokeUser"] = sessions_revoke_user;
  t["adminBackupList"] = backup_list;
  t["adminBackupCreate"] = backup_create;
  t["adminBackupVerify"] = backup_verify;
  t["auditRecent"] = audit_recent;
  t["migrationsStatus"] = migrations_status;
  t["migrationsApply"] = migrations_apply;
  t["migrationsRollback"] = migrations_rollback;
  admin::add_cluster_ops(t);
  admin::add_sample_data_op(t);
}

}  // namespace kestova::mock
