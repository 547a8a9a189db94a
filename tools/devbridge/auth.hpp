#pragma once
// Sessions of the dev bridge: one configured account, random bearer tokens
// with an expiry, and a per-user lock-out after repeated failed logins.
// Takes the time as an argument so the rules are tested without waiting.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestova::devbridge {

using Clock = std::chrono::steady_clock;

// `count` random bytes from the kernel's generator; throws when it fails.
std::string random_bytes(std::size_t count);
// 256 random bits as 64 lower-case hex digits.
std::string random_token();
// `length` characters of [A-Za-z0-9_-], uniformly drawn.
std::string random_password(std::size_t length = 16);
// Equality whose time does not depend on where the texts differ or on their lengths.
bool equal_constant_time(std::string_view a, std::string_view b);

struct AuthConfig {
  std::string username;
  std::string password;
  std::chrono::seconds tokenTtl{3600};
  int maxFailures = 5;                      // failed logins allowed per window
  std::chrono::seconds failureWindow{60};
};

struct Session {
  std::string username;
  std::vector<std::string> roles;
  std::vector<std::string> permissions;
  Clock::time_point expiresAt;
};

enum class LoginResult { Accepted, Refused, Limited };

struct LoginOutcome {
  LoginResult result = LoginResult::Refused;
  std::string token;  // only when accepted
};

enum class TokenState { Valid, Missing, Unknown, Expired };

struct TokenCheck {
  TokenState state = TokenState::Missing;
  std::optional<Session> session;  // only when valid
};

class Auth {
public:
  explicit Auth(AuthConfig config);

  const AuthConfig& config() const { return config_; }

  // Roles and permissions of the account, asked for only when a login is accepted.
  struct Profile {
    std::vector<std::string> roles;
    std::vector<std::string> permissions;
  };
  using ProfileSource = std::function<Profile()>;

  // Checks the pair against the configured account. While a user name is
  // locked out every attempt is refused as limited, the right password too.
  LoginOutcome login(std::string_view username, std::string_view password, Clock::time_point now,
                     const ProfileSource& profile = {});

  // `token` is the bearer value (empty: none was sent).
  TokenCheck check(std::string_view token, Clock::time_point now);

  // Revokes the token; false when it was not a live session.
  bool logout(std::string_view token);

  // Sessions not yet expired.
  std::size_t live_sessions(Clock::time_point now);

private:
  struct Stored {
    Session session;
  };

  void prune(Clock::time_point now);
  int recent_failures(const std::string& username, Clock::time_point now);

  AuthConfig config_;
  std::string passwordDigest_;
  std::mutex mu_;
  // Keyed by the token's digest, so a lookup never compares secrets byte by byte.
  std::map<std::string, Stored> sessions_;
  std::map<std::string, std::vector<Clock::time_point>> failures_;
  Clock::time_point lastPrune_{};
};

}  // namespace kestova::devbridge
