#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Request and Roots hold JSON values, so the full header is needed here; only
// the tree area includes this file.
#include <nlohmann/json.hpp>

// The object explorer's knowledge: which request lists the children of a
// node of each kind, and how the answers become child nodes. Values in,
// values out; the command in commands.cpp does the sending.
//
// A node is a JSON object {id, kind, label, name?, parent?, detail?, schema?,
// columns?, primaryKey?}. Children's ids begin with the parent's id and "/"
// (sections) or ":" (objects named by the server).
namespace kestova::tree {

using Json = nlohmann::ordered_json;

// One request a node's children need: a catalogue operation by name, or a
// POST to a path (`op` empty). An optional request may fail without failing
// the node (materialized-view names, linked-data lists, collection rules).
struct Request {
  std::string op;
  std::string path;
  Json args;
  bool optional = false;
};

// What a request brought: the answer, or nullopt when sending it threw.
using Answer = std::optional<Json>;

// The root of a model ("sql", "document", "vector", "graph", "cache") and the
// nodes expanded with it at first load, in tree order. `database` (may be
// empty) labels the root.
struct Roots {
  Json root;
  std::vector<Json> defaults;
};
Roots rootsFor(std::string_view model, std::string_view database);

// The requests that list `node`'s children (none for sections whose children
// are fixed). Throws CommandError for a leaf or unknown kind.
std::vector<Request> childrenRequest(const Json& node);

// The children from the answers to childrenRequest(node), in the same order:
// {"children": [...]} or {"error": message}. Table nodes carry their columns
// and key, so a table's schema needs no second request.
Json parseChildren(const Json& node, const std::vector<Answer>& answers);

// Kinds that never expand.
bool isLeafKind(std::string_view kind);

// Model "document", "vector" or "graph": the list operation of its names.
std::string listOperation(std::string_view model);
// The names in one page of that list (the payload itself when a list, else its
// `collections`, or `graphs` for graphs; texts only) and the next cursor
// (nullopt at the end). Throws CommandError with the server's refusal.
struct NamePage {
  std::vector<std::string> names;
  std::optional<std::string> nextCursor;
};
NamePage readNamePage(std::string_view model, const Json& answer);

// A refused answer (`ok` false or `status` "error"): its message; else nullopt.
std::optional<std::string> refusal(const Json& answer);

}  // namespace kestova::tree
