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
  if (r.revision) out["revision"] = r.revision;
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

  // store.patchDraft {key, revision, length, changes: [{from, to, insert}]} →
  // {applied, saved?, message?, revision?}: the change of a long text (a query
  // tab's draft) instead of the whole text. Offsets are UTF-16 code units into
  // the text of `revision` (which is `length` units long), in order and not
  // overlapping. Not applied when the stored text is not that one any more:
  // the caller then writes the whole text with store.set.
  dispatcher.add("store.patchDraft", [store](const Json& args) {
    const commands::Args in = commands::Args::object(args);
    const std::string& key = in.require_nonempty_string("key");
    const auto revision = in.optional_int("revision", 1);
    const auto length = in.optional_int("length", 0);
    if (!revision) throw commands::ArgumentError("revision", "a revision of the key");
    if (!length) throw commands::ArgumentError("length", "the text's length");
    const Json* changes = in.find("changes");
    if (!changes || !changes->is_array()) throw commands::ArgumentError("changes", "a list of changes");
    std::vector<TextEdit> edits;
    edits.reserve(changes->size());
    for (const Json& c : *changes) {
      const commands::Args ch = commands::Args::object(c);
      const auto from = ch.optional_int("from", 0);
      const auto to = ch.optional_int("to", 0);
      if (!from || !to) throw commands::ArgumentError("changes", "changes with from and to offsets");
      edits.push_back(TextEdit{static_cast<std::size_t>(*from), static_cast<std::size_t>(*to), ch.require_string("insert")});
    }
    const PatchResult r = store->patch(key, static_cast<std::uint64_t>(*revision), static_cast<std::size_t>(*length), edits);
    Json out = Json::object();
    out["applied"] = r.applied;
    if (r.applied) out.update(write_answer(r.write));
    return out;
  });

  dispatcher.add("store.keys", [store](const Json& args) {
    // Listing every key is not what this is for.
    const std::string& prefix = commands::Args(args).require_nonempty_string("prefix");
    return Json(store->keys(prefix));
  });

  dispatcher.add("store.remove", [store](const Json& args) { return write_answer(store->remove(commands::Args(args).require_nonempty_string("key"))); });
}

}  // namespace kestova::store
