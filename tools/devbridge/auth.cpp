/*
 * Checks sign-ins against one configured account and keeps the resulting sessions in memory.
 * login() counts recent failures per user name, and on success hands out a random token while
 * storing only its SHA-256 digest as the session's key. check() and logout() hash the token they
 * are given and look that digest up. Sessions and failures share one mutex, and the caller passes
 * in the time, so expiry and limits follow that clock.
 */
#include "tools/devbridge/auth.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace kestova::devbridge {
namespace {

// Returns the 32 raw digest bytes, not hex text.
std::string sha256(std::string_view text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return std::string(reinterpret_cast<const char*>(md), len);
}

// Expired sessions are kept this long so a late request still learns that its
// token expired instead of being told it never existed.
constexpr std::chrono::hours kExpiredMemory{24};

}  // namespace

// getrandom may deliver fewer bytes than asked or be interrupted, so the loop goes on until the
// string is full. Other errors throw, so a partly filled string is not returned.
std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    ssize_t n = ::getrandom(out.data() + filled, count - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the system's random generator failed");
    }
    filled += static_cast<std::size_t>(n);
  }
  return out;
}

// 32 bytes become 64 hex digits, high half first: 0xA7 gives "a7".
std::string random_token() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string bytes = random_bytes(32);
  std::string out;
  out.reserve(64);
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string random_password(std::size_t length) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  static_assert(sizeof(kAlphabet) - 1 == 64, "64 symbols keep the draw uniform");
  std::string bytes = random_bytes(length);
  std::string out;
  out.reserve(length);
  // The low six bits choose the symbol, so each one stands for four of the 256 byte values. Byte
  // 200 gives index 8, the letter I.
  for (unsigned char b : bytes) out.push_back(kAlphabet[b & 63]);
  return out;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  // Digests have one length, so neither the length nor the first difference shows in the time.
  const std::string da = sha256(a), db = sha256(b);
  return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
}

Auth::Auth(AuthConfig config) : config_(std::move(config)) {}

// Call with mu_ held. Forgets failures older than the window before counting, and drops the user's
// entry when none are left.
int Auth::recent_failures(const std::string& username, Clock::time_point now) {
  auto it = failures_.find(username);
  if (it == failures_.end()) return 0;
  auto& times = it->second;
  std::erase_if(times, [&](Clock::time_point t) { return now - t >= config_.failureWindow; });
  if (times.empty()) {
    failures_.erase(it);
    return 0;
  }
  return static_cast<int>(times.size());
}

// Call with mu_ held. Does its work at most once in ten seconds. Failure times are appended as
// they come, so looking at the last one is enough to drop a whole entry.
void Auth::prune(Clock::time_point now) {
  if (now - lastPrune_ < std::chrono::seconds(10)) return;
  lastPrune_ = now;
  std::erase_if(sessions_, [&](const auto& kv) { return now - kv.second.session.expiresAt > kExpiredMemory; });
  std::erase_if(failures_, [&](const auto& kv) {
    return kv.second.empty() || now - kv.second.back() >= config_.failureWindow;
  });
}

LoginOutcome Auth::login(std::string_view username, std::string_view password, Clock::time_point now,
                         const ProfileSource& profile) {
  // Both comparisons always run, so a wrong user name costs the same time as a wrong password.
  const bool userOk = equal_constant_time(username, config_.username);
  const bool passwordOk = equal_constant_time(password, config_.password);

  std::lock_guard lock(mu_);
  prune(now);
  const std::string user(username);
  // Comes before the password result, so a limited user is turned away even with the right
  // password. Such attempts are not recorded and do not prolong the limit.
  if (recent_failures(user, now) >= config_.maxFailures) return {LoginResult::Limited, {}};
  if (!(userOk && passwordOk)) {
    failures_[user].push_back(now);
    return {LoginResult::Refused, {}};
  }
  failures_.erase(user);
  std::string token = random_token();
  // Runs while mu_ is held, so a slow source delays other calls that need the lock.
  Profile p = profile ? profile() : Profile{};
  Session s{config_.username, std::move(p.roles), std::move(p.permissions), now + config_.tokenTtl};
  sessions_[sha256(token)] = Stored{std::move(s)};
  return {LoginResult::Accepted, std::move(token)};
}

TokenCheck Auth::check(std::string_view token, Clock::time_point now) {
  if (token.empty()) return {TokenState::Missing, std::nullopt};
  const std::string key = sha256(token);
  std::lock_guard lock(mu_);
  auto it = sessions_.find(key);
  if (it == sessions_.end()) return {TokenState::Unknown, std::nullopt};
  // A session is already expired at the exact moment of expiresAt. Its entry stays until prune()
  // drops it; after that the token is Unknown.
  if (now >= it->second.session.expiresAt) return {TokenState::Expired, std::nullopt};
  return {TokenState::Valid, it->second.session};
}

// Also returns true for an expired session that is still remembered.
bool Auth::logout(std::string_view token) {
  if (token.empty()) return false;
  const std::string key = sha256(token);
  std::lock_guard lock(mu_);
  return sessions_.erase(key) > 0;
}

// Counts by time, since expired sessions stay in the map for a while.
std::size_t Auth::live_sessions(Clock::time_point now) {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const auto& kv : sessions_)
    if (now < kv.second.session.expiresAt) ++n;
  return n;
}

}  // namespace kestova::devbridge
