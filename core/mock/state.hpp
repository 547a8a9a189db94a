#pragma once
// State of the offline mock. Every map keeps insertion order (ordered_json
// objects or OrderedMap below): listing walks keys in first-insertion order and
// replacing a value keeps its place.
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestova::mock {

using Json = nlohmann::ordered_json;

// The one personal first name the canned data uses wherever it names a person.
inline constexpr std::string_view kSampleName = "Mira";

// A map from text keys that walks its entries in first-insertion order;
// replacing a value keeps its place, erasing forgets it. Lookups are hashed so
// large imports stay linear.
template <class V>
class OrderedMap {
public:
  using Entry = std::pair<const std::string, V>;
  using iterator = typename std::list<Entry>::iterator;
  using const_iterator = typename std::list<Entry>::const_iterator;

  OrderedMap() = default;
  OrderedMap(const OrderedMap& other) : entries_(other.entries_) { reindex(); }
  OrderedMap(OrderedMap&&) noexcept = default;
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other) {
      entries_ = other.entries_;
      reindex();
    }
    return *this;
  }
  OrderedMap& operator=(OrderedMap&&) noexcept = default;

  V* find(const std::string& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  const V* find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  bool contains(const std::string& key) const { return index_.count(key) != 0; }

  // Inserts at the end, or replaces in place when the key exists.
  V& put(const std::string& key, V value) {
    if (V* existing = find(key)) {
      *existing = std::move(value);
      return *existing;
    }
    entries_.emplace_back(key, std::move(value));
    index_.emplace(key, std::prev(entries_.end()));
    return entries_.back().second;
  }
  // The value under `key`, default-made at the end when absent.
  V& operator[](const std::string& key) {
    if (V* existing = find(key)) return *existing;
    return put(key, V{});
  }
  bool erase(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    entries_.erase(it->second);
    index_.erase(it);
    return true;
  }
  void clear() {
    entries_.clear();
    index_.clear();
  }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

private:
  void reindex() {
    index_.clear();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) index_.emplace(it->first, it);
  }

  std::list<Entry> entries_;
  std::unordered_map<std::string, iterator> index_;
};

// An engine switch: whether the build has the engine and whether it is on.
struct ModuleSwitch {
  bool registered = false;
  bool enabled = false;
};

struct VectorItem {
  Json vector = Json::array();  // list of numbers
  Json metadata;                // any JSON value, null when none
};

struct VectorCollection {
  Json dimension;                           // a number, or null when not fixed
  Json metric;                              // a text, or null
  std::optional<std::string> quantization;  // absent when made by an upsert or import
  OrderedMap<VectorItem> items;
};

struct GraphNode {
  Json labels = Json::array();  // list of texts
  Json properties;              // object or null
};

struct GraphEdge {
  std::string from;
  std::string to;
  std::string label;
  Json properties = Json::object();
};

struct Graph {
  OrderedMap<GraphNode> nodes;
  OrderedMap<GraphEdge> edges;  // end nodes need not exist
};

struct CacheEntry {
  std::string value;
  std::optional<std::int64_t> expiresAtMs;  // on MockState::clockMs; none: no expiry
};

struct MockState {
  // --- data (documents, cache, vectors, graphs, SQL) ---
  // collection -> (document id -> document object)
  OrderedMap<OrderedMap<Json>> collections;
  // collection -> index name -> {index_name, field, unique}
  OrderedMap<OrderedMap<Json>> documentIndexes;
  // namespace ("default" when none is named) -> key -> entry. Expired entries
  // are dropped when they are next touched.
  OrderedMap<OrderedMap<CacheEntry>> cache;
  // Milliseconds on a clock that only moves forward: cache expiries are read
  // against it. Tests set their own.
  std::function<std::int64_t()> clockMs;
  // Engine kind -> switch. The data operations answer whatever the switch says.
  OrderedMap<ModuleSwitch> moduleState;
  // SQL texts already run with a result-cache time (drives "hit"/"miss").
  std::unordered_set<std::string> sqlCacheSeen;
  OrderedMap<VectorCollection> vectors;
  OrderedMap<Graph> graphs;


  // --- identity, cluster and maintenance ---
  // [{username, roles, disabled, database_grants: {database: [role]}}] in order.
  // Passwords are never kept.
  Json users = Json::array();
  std::string backupRoot;
  Json backups = Json::array();
  // database -> [{version, name, checksum, appliedAt, reversible, down?}], applied order.
  Json migrations = Json::object();
  struct Raft {
    std::int64_t term = 0;
    std::int64_t lastIndex = 0;
    std::int64_t commitIndex = 0;
    std::vector<std::string> voters;
    std::optional<std::vector<std::string>> votersOld;  // set while a joint configuration is pending
  } raft;
  std::optional<std::int64_t> raftJointIndex;  // log index of the pending joint entry
  // What login hands out: random per mock, so no token is valid beyond its own mock.
  std::string sessionToken;
};

// Fills a fresh state with the seeds.
void seed_data(MockState& state);
void seed_admin(MockState& state);

}  // namespace kestova::mock
