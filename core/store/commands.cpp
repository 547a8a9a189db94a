#include "core/store/commands.hpp"

#include <nlohmann/json.hpp>

#include "core/commands/args.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/store/store.hpp"

namespace kestova::store {
namespace {

using Json = nlohmann::ordered_json;

Json write_answer(const WriteResult& r) {
  Json out = Json::object();
  out["saved"] = r.saved;
  if (!r.saved) out["message"] = r.message;
  return out;
}

}  // namespace

void register_commands(commands::Dispatcher& dispatcher, commands::Services& services) {
  if (!services.store) services.store = std::make_shared<Store>(services.dataDir);
  std::shared_ptr<Store> store = services.store;

  dispatcher.add("store.snapshot", [store](const Json& args) {
    Json out = Json::object();
    for (const std::string& key : commands::Args(args).string_list("keys")) {
      auto value = store->get(key);
      out[key] = value ? Json(*value) : Json(nullptr);
    }
    return out;
  });

  dispatcher.add("store.set", [store](const Json& args) {
    const commands::Args in(args);
    const std::string& key = in.require_nonempty_string("key");
    return write_answer(store->set(key, in.require_string("value")));
  });

  dispatcher.add("store.keys", [store](const Json& args) {
    // Listing every key is not what this is for.
    const std::string& prefix = commands::Args(args).require_nonempty_string("prefix");
    return Json(store->keys(prefix));
  });

  dispatcher.add("store.remove", [store](const Json& args) { return write_answer(store->remove(commands::Args(args).require_nonempty_string("key"))); });
}

}  // namespace kestova::store
