#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/connections/rules.hpp"

namespace kestova::store { class Store; }

namespace kestova::connections {

inline constexpr std::string_view kProfilesKey = "kestova.studio.serverProfiles";
inline constexpr std::size_t kMaxProfiles = 50;

// A saved server profile in its stored JSON form, normalised:
// {id, label, connection {host, port, tls?}, tls {verify}, environment, lastUsername?, readOnly?}.
// nullopt when the value is not a valid profile.
std::optional<Json> normalise_profile(const Json& value);

// The stored list, invalid entries dropped one by one, at most the first 50.
std::vector<Json> load_profiles(const store::Store& store);
// Validates, keeps 50, writes. False when the store did not keep it.
bool save_profiles(store::Store& store, const std::vector<Json>& profiles);
// A new profile for an address with a fresh id and label "{host}:{port}".
Json create_profile(const ServerConfig& config, std::string_view environment, bool readOnly,
                    std::string_view lastUsername);
// The first profile with the same host and port (TLS not compared).
const Json* find_profile(const std::vector<Json>& profiles, std::string_view host, std::int64_t port);
// Puts a valid profile first (dropping an older one with its id) and saves;
// an invalid profile changes nothing.
void put_in_front(store::Store& store, const Json& profile);

// The profile update after a successful connect to a server: keeps the id and
// other fields of the profile for the address, else makes a new one.
void remember_connect(store::Store& store, const ServerConfig& config, std::string_view environment,
                      std::optional<bool> readOnly, std::string_view username);

}  // namespace kestova::connections
