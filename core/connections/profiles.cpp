/*
 * Keeps the saved server profiles as one JSON array under a single store key. Loading and saving
 * both pass each entry through normalise_profile, which rebuilds it from known fields, so unknown
 * fields drop out and defaults are filled in. A connect runs through remember_connect, which finds
 * or creates the profile for the address, and then put_in_front, which reloads the list, reorders
 * it and saves. Position in the array matters: the latest connect comes first, and the size cap
 * cuts from the end.
 */
#include "core/connections/profiles.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/base/json_parse.hpp"
#include "core/store/store.hpp"

namespace kestova::connections {
namespace {

// nlohmann stores numbers as unsigned, signed or float, and is_number_integer is also true for
// unsigned ones, hence the order of the tests. A stored 8428.0 equals 8428. The want >= 0 guard
// stops -1 from matching 18446744073709551615 after the cast.
bool same_port(const Json& port, std::int64_t want) {
  if (port.is_number_unsigned()) return want >= 0 && port.get<std::uint64_t>() == static_cast<std::uint64_t>(want);
  if (port.is_number_integer()) return port.get<std::int64_t>() == want;
  if (port.is_number_float()) return port.get<double>() == static_cast<double>(want);
  return false;
}

Json connection_json(const ServerConfig& c) {
  Json conn = Json::object();
  conn["host"] = c.host;
  conn["port"] = c.port;
  if (c.tls) conn["tls"] = true;
  return conn;
}

}  // namespace

std::optional<Json> normalise_profile(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  const auto id = v.find("id");
  if (id == v.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
  const auto label = v.find("label");
  if (label == v.end() || !label->is_string()) return std::nullopt;
  const auto conn = v.find("connection");
  if (conn == v.end() || !conn->is_object()) return std::nullopt;
  const auto host = conn->find("host");
  if (host == conn->end() || !host->is_string() || host->get_ref<const std::string&>().empty()) return std::nullopt;
  const auto port = conn->find("port");
  if (port == conn->end() || !port->is_number()) return std::nullopt;
  // nlohmann writes a non-finite float as null, so such a port would come back from the store as
  // something other than a number.
  if (port->is_number_float() && !std::isfinite(port->get<double>())) return std::nullopt;

  Json out = Json::object();
  out["id"] = *id;
  out["label"] = *label;
  Json c = Json::object();
  c["host"] = *host;
  c["port"] = *port;
  if (conn->value("tls", false) == true) c["tls"] = true;
  out["connection"] = std::move(c);
  const auto tls = v.find("tls");
  // Checking stays on unless the value is the literal false: a missing field, null, 0 or the
  // string "false" all give true. The contains test must come first, because operator[] on a const
  // object needs the key to exist.
  const bool verify = !(tls != v.end() && tls->is_object() && tls->contains("verify") && (*tls)["verify"] == false);
  out["tls"] = {{"verify", verify}};
  const auto env = v.find("environment");
  out["environment"] = env != v.end() && env->is_string() && is_environment(env->get_ref<const std::string&>())
                           ? env->get<std::string>()
                           : infer_environment(host->get_ref<const std::string&>());
  const auto last = v.find("lastUsername");
  if (last != v.end() && last->is_string() && !last->get_ref<const std::string&>().empty()) {
    out["lastUsername"] = *last;
  }
  const auto ro = v.find("readOnly");
  if (ro != v.end() && *ro == true) out["readOnly"] = true;
  return out;
}

std::vector<Json> load_profiles(const store::Store& store) {
  std::vector<Json> out;
  const auto text = store.get(kProfilesKey);
  if (!text) return out;
  Json list;
  json::parse(*text, list);  // unreadable counts as absent
  if (!list.is_array()) return out;
  for (const auto& entry : list) {
    // The cap counts accepted entries, so three bad entries ahead of 50 good ones still give 50.
    if (out.size() == kMaxProfiles) break;
    if (auto p = normalise_profile(entry)) out.push_back(std::move(*p));
  }
  return out;
}

bool save_profiles(store::Store& store, const std::vector<Json>& profiles) {
  Json list = Json::array();
  for (const auto& entry : profiles) {
    if (list.size() == kMaxProfiles) break;
    if (auto p = normalise_profile(entry)) list.push_back(std::move(*p));
  }
  return store.set(kProfilesKey, list.dump()).saved;
}

Json create_profile(const ServerConfig& config, std::string_view environment, bool readOnly,
                    std::string_view lastUsername) {
  Json p = Json::object();
  p["id"] = new_id("p");
  p["label"] = config.host + ":" + std::to_string(config.port);
  p["connection"] = connection_json(config);
  p["tls"] = {{"verify", true}};
  p["environment"] = is_environment(environment) ? std::string(environment) : infer_environment(config.host);
  if (!lastUsername.empty()) p["lastUsername"] = lastUsername;
  if (readOnly) p["readOnly"] = true;
  return p;
}

const Json* find_profile(const std::vector<Json>& profiles, std::string_view host, std::int64_t port) {
  for (const auto& p : profiles) {
    const auto& c = p["connection"];
    if (c["host"].get_ref<const std::string&>() == host && same_port(c["port"], port)) return &p;
  }
  return nullptr;
}

void put_in_front(store::Store& store, const Json& profile) {
  auto valid = normalise_profile(profile);
  if (!valid) return;
  std::vector<Json> list = load_profiles(store);
  const auto& id = (*valid)["id"];
  std::vector<Json> next;
  // Copied, not moved, because id refers into *valid and is still compared in the loop below.
  next.push_back(*valid);
  for (auto& p : list) {
    if (p["id"] != id) next.push_back(std::move(p));
  }
  // With 50 stored profiles and a new id the list reaches 51, and the last one falls off.
  if (next.size() > kMaxProfiles) next.resize(kMaxProfiles);
  save_profiles(store, next);
}

void remember_connect(store::Store& store, const ServerConfig& config, std::string_view environment,
                      std::optional<bool> readOnly, std::string_view username) {
  const auto list = load_profiles(store);
  const Json* found = find_profile(list, config.host, config.port);
  Json p;
  if (found) {
    p = *found;
    p["label"] = config.host + ":" + std::to_string(config.port);
    p["connection"] = connection_json(config);
    if (is_environment(environment)) p["environment"] = std::string(environment);
    // Three cases: unset leaves the stored flag alone, true sets it, and false removes the field,
    // since absence is how false is stored.
    if (readOnly) {
      if (*readOnly) {
        p["readOnly"] = true;
      } else {
        p.erase("readOnly");
      }
    }
    if (!username.empty()) p["lastUsername"] = username;
  } else {
    p = create_profile(config, environment, readOnly.value_or(false), username);
  }
  put_in_front(store, p);
}

}  // namespace kestova::connections
