#include "core/connections/kept_session.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/base/json_parse.hpp"
#include "core/base/log.hpp"
#include "core/store/store.hpp"
#include "core/store/vault.hpp"

namespace kestova::connections {
namespace {

using store::VaultStatus;

// {config {host, port, tls?}} with a text host and a numeric port; nullopt otherwise.
std::optional<ServerConfig> config_of(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  const auto c = v.find("config");
  if (c == v.end() || !c->is_object()) return std::nullopt;
  const auto host = c->find("host");
  const auto port = c->find("port");
  if (host == c->end() || !host->is_string() || port == c->end() || !port->is_number()) return std::nullopt;
  ServerConfig out;
  out.host = host->get<std::string>();
  if (port->is_number_integer()) {
    out.port = port->is_number_unsigned() ? static_cast<std::int64_t>(port->get<std::uint64_t>()) : port->get<std::int64_t>();
  } else {
    const double d = port->get<double>();
    if (!std::isfinite(d) || std::floor(d) != d) return std::nullopt;
    out.port = static_cast<std::int64_t>(d);
  }
  out.tls = c->value("tls", false) == true;
  return out;
}

std::string stored_text(const ServerConfig& c) {
  Json conf = Json::object();
  conf["host"] = c.host;
  conf["port"] = c.port;
  if (c.tls) conf["tls"] = true;
  return Json{{"config", conf}}.dump();
}

}  // namespace

KeptSessions::KeptSessions(std::shared_ptr<store::Store> store, std::shared_ptr<store::Vault> vault)
    : store_(std::move(store)), vault_(std::move(vault)) {}

std::optional<ServerConfig> KeptSessions::stored_config() {
  const auto text = store_->get(kKeptSessionKey);
  if (!text) return std::nullopt;
  Json v;
  json::parse(*text, v);  // unreadable counts as absent
  return config_of(v);
}

std::optional<KeptSession> KeptSessions::read() {
  const auto text = store_->get(kKeptSessionKey);
  if (!text) return std::nullopt;
  Json v;
  json::parse(*text, v);  // unreadable counts as absent
  const auto config = config_of(v);
  if (!config) return std::nullopt;

  // An older form kept the token beside the config: move it out of the clear.
  if (v.contains("token")) {
    std::string clear = v["token"].is_string() ? v["token"].get<std::string>() : std::string();
    if (!clear.empty() && vault_->save(kKeptSessionKey, clear) == VaultStatus::ok) {
      store_->set(kKeptSessionKey, stored_text(*config));
    } else {
      // No vault to move it to: the token must not stay on disk. It serves this
      // one restore, and the session is not kept beyond it.
      store_->remove(kKeptSessionKey);
      if (!clear.empty()) log::log_line("kept session: no credential vault, the stored session was not kept");
    }
    if (clear.empty()) return std::nullopt;
    return KeptSession{*config, std::move(clear)};
  }

  auto loaded = vault_->load(kKeptSessionKey);
  if (loaded.status != VaultStatus::ok || loaded.secret.empty()) return std::nullopt;
  return KeptSession{*config, std::move(loaded.secret)};
}

KeepResult KeptSessions::keep(const ServerConfig& config, std::string_view token) {
  if (token.empty() || vault_->save(kKeptSessionKey, token) != VaultStatus::ok) {
    // Whatever was kept before belongs to another login; leave nothing stale.
    // (Its token, if any, is unreachable in a vault that does not answer.)
    store_->remove(kKeptSessionKey);
    return KeepResult::unavailable;
  }
  if (!store_->set(kKeptSessionKey, stored_text(config)).saved) {
    vault_->erase(kKeptSessionKey);
    return KeepResult::unavailable;
  }
  return KeepResult::kept;
}

void KeptSessions::erase() {
  store_->remove(kKeptSessionKey);
  vault_->erase(kKeptSessionKey);
}

void KeptSessions::erase_if_belongs(const ServerConfig& config) {
  const auto stored = stored_config();
  if (stored && stored->host == config.host && stored->port == config.port) erase();
}

bool KeptSessions::vault_available() {
  return vault_->load(kKeptSessionKey).status != VaultStatus::unavailable;
}

}  // namespace kestova::connections
