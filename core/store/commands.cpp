#include "core/store/commands.hpp"

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/commands/services.hpp"
#include "core/store/store.hpp"

namespace kestova::store {
namespace {

using Json = nlohmann::ordered_json;

std::string key_arg(const Json& args) {
  if (!args.is_object() || !args.contains("key") || !args["key"].is_string() ||
      args["key"].get_ref<const std::string&>().empty()) {
    throw CommandError("key must be a non-empty text");
  }
  return args["key"].get<std::string>();
}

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
    if (!args.is_object() || !args.contains("keys") || !args["keys"].is_array()) {
      throw CommandError("keys must be a list of texts");
    }
    Json out = Json::object();
    for (const auto& k : args["keys"]) {
      if (!k.is_string()) throw CommandError("keys must be a list of texts");
      const auto& key = k.get_ref<const std::string&>();
      auto value = store->get(key);
      out[key] = value ? Json(*value) : Json(nullptr);
    }
    return out;
  });

  dispatcher.add("store.set", [store](const Json& args) {
    const std::string key = key_arg(args);
    if (!args.contains("value") || !args["value"].is_string()) throw CommandError("value must be a text");
    return write_answer(store->set(key, args["value"].get_ref<const std::string&>()));
  });

  dispatcher.add("store.keys", [store](const Json& args) {
    if (!args.is_object() || !args.contains("prefix") || !args["prefix"].is_string()) {
      throw CommandError("prefix must be a text");
    }
    const auto& prefix = args["prefix"].get_ref<const std::string&>();
    // Listing every key is not what this is for.
    if (prefix.empty()) throw CommandError("prefix must be a non-empty text");
    return Json(store->keys(prefix));
  });

  dispatcher.add("store.remove", [store](const Json& args) { return write_answer(store->remove(key_arg(args))); });
}

}  // namespace kestova::store
