#include "core/tree/commands.hpp"

#include <future>
#include <set>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/bridge/backend.hpp"
#include "core/commands/args.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/sql/quote.hpp"
#include "core/tree/children.hpp"

// The object explorer on the channel. The view sends a node; the core decides
// what to ask the server, asks (the requests of one node in parallel) and
// answers the child nodes. Numbering and dropping stale answers is the view's.
namespace kestova::tree {
namespace {

using commands::Args;
using commands::ArgumentError;

using commands::backendOf;

Json send(bridge::Backend& backend, const Request& r) {
  return r.op.empty() ? backend.operation(r.path, r.args) : backend.call(r.op, r.args);
}

}  // namespace

void register_commands(commands::Dispatcher& d, commands::Services& services) {
  // {model, database?} → {root, defaults}: the root node and the nodes the
  // first load expands with it.
  d.add("tree.roots", [](const Json& a) {
    const Args in = Args::object(a);
    const Roots r = rootsFor(in.require_string("model"), in.optional_string("database").value_or(""));
    Json defaults = Json::array();
    for (const auto& n : r.defaults) defaults.push_back(n);
    return Json{{"root", r.root}, {"defaults", std::move(defaults)}};
  });

  // {connection?, node} → {children} | {error}.
  d.add("tree.children", [&services](const Json& a) {
    const Args in = Args::object(a);
    const Json* node = in.optional_object("node");
    if (node == nullptr || !node->is_object() || !node->contains("kind") || !(*node)["kind"].is_string() ||
        !node->contains("id") || !(*node)["id"].is_string())
      throw ArgumentError("node", "an object with a text id and kind");
    const std::vector<Request> requests = childrenRequest(*node);
    std::vector<Answer> answers(requests.size());
    if (!requests.empty()) {
      const auto backend = backendOf(services, in);
      std::vector<std::future<Json>> pending;
      for (const auto& r : requests)
        pending.push_back(std::async(std::launch::async, [backend, r] { return send(*backend, r); }));
      // Every future is waited for before a failure is raised, so no request
      // outlives the command that sent it.
      std::exception_ptr firstFailure;
      for (std::size_t i = 0; i < pending.size(); ++i) {
        try {
          answers[i] = pending[i].get();
        } catch (...) {
          if (!requests[i].optional && !firstFailure) firstFailure = std::current_exception();
        }
      }
      if (firstFailure) std::rethrow_exception(firstFailure);
    }
    return parseChildren(*node, answers);
  });

  // {connection?, model: "document" | "vector" | "graph"} → {names}: every
  // page of the list, following nextCursor until the server gives none or
  // gives one it gave before.
  d.add("tree.objectNames", [&services](const Json& a) {
    const Args in = Args::object(a);
    const std::string model = in.require_string("model");
    const std::string op = listOperation(model);
    const auto backend = backendOf(services, in);
    Json names = Json::array();
    std::set<std::string> seen;
    std::optional<std::string> cursor;
    while (true) {
      Json args = Json::object();
      if (cursor) args["cursor"] = *cursor;
      const NamePage page = readNamePage(model, backend->call(op, args));
      for (const auto& n : page.names) names.push_back(n);
      if (!page.nextCursor || !seen.insert(*page.nextCursor).second) break;
      cursor = page.nextCursor;
    }
    return Json{{"names", std::move(names)}};
  });

  // {name} → the name as the explorer writes it into SQL.
  d.add("tree.quoteName", [](const Json& a) { return Json(sql::quoteQualifiedName(Args::object(a).require_string("name"))); });
}

}  // namespace kestova::tree
