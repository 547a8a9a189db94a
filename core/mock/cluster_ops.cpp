// The mock's two-node cluster: a consensus log that only moves when a
// membership change appends an entry and overview calls commit it, fixed
// modulo sharding, and the canned operations views.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/base/text.hpp"
#include "core/mock/admin_internal.hpp"
#include "core/mock/text_rules.hpp"

namespace kestova::mock::admin {

namespace {

// Answers the mock's cluster and operations requests, with handlers that add_cluster_ops puts in
// the operation table. Two of them share state: members appends an entry, remembers its index as
// the joint one and keeps the former voters; later overview calls move the commit index towards
// it, one step per call, and clear the joint state once it is reached. Until then members refuses
// another change. Shard ownership is computed from the shard number alone, so voter changes do not
// move shards. The storage, replication, in-doubt and limits answers are built from constants and
// leave the state untouched.
constexpr int kShards = 4;

struct Node {
  const char* id;
  const char* address;
  bool local;
};
constexpr Node kNodes[] = {{"mock-a", "127.0.0.1:7001", true}, {"mock-b", "127.0.0.1:7002", false}};
// Peers the cluster has an address for.
constexpr const char* kKnownPeers[] = {"mock-a", "mock-b", "mock-c"};

// Even shards (0 and 2) go to mock-a, odd ones (1 and 3) to mock-b. The ids must match those in
// kNodes, because overview compares the two as text to fill ownedShards.
const char* shard_owner(std::uint64_t shard) { return shard % 2 == 0 ? "mock-a" : "mock-b"; }

bool contains(const std::vector<std::string>& list, std::string_view id) {
  for (const auto& v : list) {
    if (v == id) return true;
  }
  return false;
}

// mock-c passes here though kNodes does not list it, so it can be proposed as a voter while owning
// no shards.
bool known_peer(std::string_view id) {
  for (const char* p : kKnownPeers) {
    if (id == p) return true;
  }
  return false;
}

Json text_list(const std::vector<std::string>& list) {
  Json out = Json::array();
  for (const auto& v : list) out.push_back(v);
  return out;
}

Json ok_object() {
  Json out = Json::object();
  out["ok"] = true;
  return out;
}

Json overview(MockState& s, const Json& args) {
  // The answer shows the log as it was before this call's commit step.
  const auto commit = s.raft.commitIndex;
  // Both voter sets are copied because the commit step below may reset votersOld, and the answer
  // still has to show the joint state as it was.
  const auto voters = s.raft.voters;
  const auto voters_old = s.raft.votersOld;
  Json learners = Json::array();
  for (const char* p : kKnownPeers) {
    // A peer that a pending change removes still counts as a voter through the old set. Going from
    // {mock-a, mock-b} to {mock-a, mock-c}, mock-b becomes a learner only after the joint state is
    // cleared.
    if (!contains(voters, p) && !(voters_old && contains(*voters_old, p))) learners.push_back(p);
  }

  // With commit and last index both 5, a membership change makes the last index 6. The next
  // overview reports 5 and joint true while moving the state to 6; the one after reports 6 and
  // joint false.
  if (s.raft.commitIndex < s.raft.lastIndex) ++s.raft.commitIndex;
  if (s.raftJointIndex && s.raft.commitIndex >= *s.raftJointIndex) {
    s.raftJointIndex.reset();
    s.raft.votersOld.reset();
  }

  Json lookup = nullptr;
  if (arg(args, "key")) {
    std::string text = shown_arg(args, "key");
    // The modulo keeps the shard in 0 to 3, the same range the ownedShards loop walks, so a lookup
    // names an owner that lists that shard.
    std::uint64_t shard = fnv1a64(text) % kShards;
    lookup = {{"key", text}, {"shard", shard}, {"owner", shard_owner(shard)}};
  }

  Json nodes = Json::array();
  for (const auto& n : kNodes) {
    Json owned = Json::array();
    for (int sh = 0; sh < kShards; ++sh) {
      // The string_view makes this a comparison of text; two plain char pointers would be compared
      // by address.
      if (std::string_view(shard_owner(static_cast<std::uint64_t>(sh))) == n.id) owned.push_back(sh);
    }
    nodes.push_back({{"id", n.id}, {"address", n.address}, {"local", n.local}, {"ownedShards", std::move(owned)}});
  }

  Json sharding = Json::object();
  sharding["enabled"] = true;
  sharding["shards"] = kShards;
  sharding["placement"] = "modulo";
  sharding["localId"] = "mock-a";
  sharding["nodes"] = std::move(nodes);
  sharding["lookup"] = std::move(lookup);

  Json raft = Json::object();
  raft["role"] = "leader";
  raft["term"] = s.raft.term;
  raft["leader"] = "mock-a";
  raft["commitIndex"] = commit;
  raft["appliedIndex"] = commit;
  raft["sendFailures"] = 0;
  raft["applyErrors"] = 0;
  raft["snapshotIndex"] = 0;
  raft["snapshotInstalls"] = 0;
  raft["isVoter"] = contains(voters, "mock-a");
  raft["voters"] = text_list(voters);
  raft["votersOld"] = voters_old ? text_list(*voters_old) : Json(nullptr);
  raft["joint"] = voters_old.has_value();
  raft["learners"] = std::move(learners);

  Json out = ok_object();
  out["node"] = {{"nodeId", "mock-a"}, {"regionId", "local"}};
  out["sharding"] = std::move(sharding);
  out["raft"] = std::move(raft);
  out["region"] = {{"local", "local"}, {"fabricActive", false}, {"regions", Json::array()}};
  return out;
}

// All checks come before the first write, so a refused proposal leaves the log and the voters as
// they were.
Json members(MockState& s, const Json& args) {
  const Json* voters = arg(args, "voters");
  static const char* kBadEntry = "every entry in `voters` must be a non-empty node id (mock)";
  if (!voters || !voters->is_array()) return fail(kBadEntry);
  std::vector<std::string> proposed;
  for (const auto& v : *voters) {
    if (!v.is_string()) return fail(kBadEntry);
    // Blanks around an id are dropped before the peer check, so " mock-a " counts as mock-a and an
    // entry of blanks alone is refused.
    std::string id(text::trim(v.get_ref<const std::string&>()));
    if (id.empty()) return fail(kBadEntry);
    proposed.push_back(std::move(id));
  }
  // An empty list passes the loop above without an iteration, so it needs its own check.
  if (proposed.empty()) {
    return fail("`voters` cannot be empty — a group with no voters can never elect a leader (mock)");
  }
  Json unreachable = Json::array();
  for (const auto& id : proposed) {
    if (!known_peer(id)) unreachable.push_back(id);
  }
  if (!unreachable.empty()) {
    Json out = fail(
        "refusing a membership change naming nodes this cluster has no address for: they are absent from "
        "[[raft.peers]] (mock)");
    out["unreachable"] = std::move(unreachable);
    return out;
  }
  // Starting a second change now would overwrite votersOld and the joint index, losing the set the
  // first change began from.
  if (s.raftJointIndex) {
    return fail(
        "a membership change is already in flight (the configuration is joint); wait for it to commit before "
        "starting another (mock)");
  }
  // The order matters: the index is raised before it is recorded as the joint entry, and the
  // current voters are saved before the proposal replaces them.
  s.raft.lastIndex += 1;
  s.raftJointIndex = s.raft.lastIndex;
  s.raft.votersOld = s.raft.voters;
  s.raft.voters = proposed;

  Json out = ok_object();
  out["proposed"] = text_list(proposed);
  out["jointEntryIndex"] = s.raft.lastIndex;
  out["note"] = "the joint configuration was appended; the final configuration is applied automatically once it commits (mock)";
  return out;
}

Json storage(MockState&, const Json&) {
  Json out = ok_object();
  out["storagePresent"] = true;
  out["engine"] = {{"engine", "append-log-v2"}, {"formatVersion", 2}, {"createdWith", "0.1.0-rc.1"}, {"marked", true}};
  out["encryption"] = {{"encrypted", true}, {"keyCheckPresent", true}, {"envelopeWrapped", true}, {"keyVersion", 2}};
  out["note"] = "Mock data — segment/compaction stats are CLI-only pending a storage stats API.";
  return out;
}

Json replication(MockState&, const Json& args) {
  const Json* given = arg(args, "limit");
  Json limit = given && given->is_number_integer() ? *given : Json(100);
  // An unsigned limit is cut to 2 before the conversion, since a value above the signed range
  // would otherwise turn negative. A negative limit stays negative and yields no events.
  std::int64_t keep = limit.is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(limit.get<std::uint64_t>(), 2))
                                                 : limit.get<std::int64_t>();

  auto event = [](const char* id, const char* module, const char* ns, const char* key, const char* op,
                  std::int64_t at) {
    return Json{{"eventId", id}, {"regionId", "usa"}, {"database", "app"}, {"module", module},
                {"namespace", ns}, {"key", key},        {"op", op},          {"createdAtMs", at},
                {"hasPayload", true}};
  };
  Json all = Json::array({event("e-2", "sql", "", "", "exec", 1722400000000LL),
                          event("e-1", "cache", "demo", "session:42", "set", 1722399000000LL)});
  Json events = Json::array();
  // Both bounds are needed, because the default of 100 is a signed number and reaches this loop
  // uncut. A limit of 1 returns e-2 alone.
  for (std::int64_t i = 0; i < keep && i < static_cast<std::int64_t>(all.size()); ++i) {
    events.push_back(all[static_cast<std::size_t>(i)]);
  }

  Json out = ok_object();
  out["present"] = true;
  out["events"] = std::move(events);
  out["total"] = 2;
  out["truncated"] = false;
  // The limit goes back as asked for, not as applied: 50 is echoed as 50 beside two events.
  out["limit"] = std::move(limit);
  return out;
}

Json in_doubt(MockState&, const Json&) {
  Json out = ok_object();
  out["present"] = false;
  out["transactions"] = Json::array();
  out["total"] = 0;
  return out;
}

Json limits(MockState&, const Json&) {
  Json out = ok_object();
  out["limits"] = {{"maxRequestBytes", 1048576}, {"maxSqlRows", 10000},        {"maxDocumentLimit", 1000},
                   {"maxVectorTopK", 100},       {"maxGraphNeighbors", 1000}, {"slowQueryMs", 500}};
  return out;
}

}  // namespace

void add_cluster_ops(OpTable& t) {
  t["opsOverview"] = overview;
  t["clusterMembers"] = members;
  t["opsStorage"] = storage;
  t["opsReplication"] = replication;
  t["opsInDoubt"] = in_doubt;
  t["opsLimits"] = limits;
}

}  // namespace kestova::mock::admin
