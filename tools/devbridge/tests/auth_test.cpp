/*
 * Checks the bridge's login rules: which pair gets in, when repeated failures lock a user out, how
 * long a token lives, and the helpers that make and compare secrets. Each test builds its own Auth
 * and passes the moment of every call as an argument, counted from a default time point, so limits
 * of 30 and 60 seconds are tested exactly and without sleeping. Tokens returned by login are fed
 * back into check and logout to follow a session to its end.
 */
#include "tools/devbridge/auth.hpp"

#include <set>

#include <gtest/gtest.h>

namespace kestova::devbridge {
namespace {

using std::chrono::seconds;

AuthConfig account() {
  AuthConfig c;
  c.username = "admin";
  c.password = "s3cret-pass";
  c.tokenTtl = seconds(30);
  return c;
}

TEST(DevBridgeAuth, OnlyTheConfiguredPairLogsIn) {
  struct Case {
    const char* user;
    const char* password;
    LoginResult expected;
  } cases[] = {
      {"admin", "s3cret-pass", LoginResult::Accepted},
      {"admin", "s3cret-pas", LoginResult::Refused},    // a prefix of the password
      {"admin", "s3cret-pass ", LoginResult::Refused},  // the password and more
      {"admin", "", LoginResult::Refused},
      {"Admin", "s3cret-pass", LoginResult::Refused},   // user names are exact
      {"app", "s3cret-pass", LoginResult::Refused},     // a user the backend knows, but not configured
      {"", "", LoginResult::Refused},
  };
  for (const auto& c : cases) {
    Auth auth(account());  // fresh each time, so no lock-out carries over
    auto outcome = auth.login(c.user, c.password, Clock::time_point{});
    EXPECT_EQ(outcome.result, c.expected) << c.user << " / " << c.password;
    // A token comes back exactly when the login is accepted; every refusal must leave it empty.
    EXPECT_EQ(outcome.token.empty(), c.expected != LoginResult::Accepted);
  }
}

TEST(DevBridgeAuth, FiveFailuresWithinAMinuteLockTheUserOut) {
  Auth auth(account());
  const Clock::time_point t0{};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(auth.login("admin", "wrong", t0 + seconds(i)).result, LoginResult::Refused) << i;
  // The sixth try is refused as limited, the right password too, and another user is not affected.
  EXPECT_EQ(auth.login("admin", "s3cret-pass", t0 + seconds(10)).result, LoginResult::Limited);
  // Limited tries must not count as failures themselves: either of these two, added to the four
  // failures left at 60 s, would make five and block the last login below.
  EXPECT_EQ(auth.login("admin", "wrong", t0 + seconds(10)).result, LoginResult::Limited);
  EXPECT_EQ(auth.login("other", "x", t0 + seconds(10)).result, LoginResult::Refused);
  // One minute after the first failure only four remain in the window.
  EXPECT_EQ(auth.login("admin", "s3cret-pass", t0 + seconds(60)).result, LoginResult::Accepted);
}

TEST(DevBridgeAuth, FailuresSpreadOverMoreThanAMinuteDoNotLock) {
  Auth auth(account());
  const Clock::time_point t0{};
  // At 15 s apart, with a failure dropping out once it is 60 s old, the try at 150 s has only
  // those at 105, 120 and 135 s behind it.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(auth.login("admin", "wrong", t0 + seconds(15 * i)).result, LoginResult::Refused) << i;
  EXPECT_EQ(auth.login("admin", "s3cret-pass", t0 + seconds(15 * 10)).result, LoginResult::Accepted);
}

TEST(DevBridgeAuth, TokensExpireAndLogoutRevokes) {
  Auth auth(account());
  const Clock::time_point t0{};
  auto login = auth.login("admin", "s3cret-pass", t0, [] { return Auth::Profile{{"admin"}, {"admin"}}; });
  ASSERT_EQ(login.result, LoginResult::Accepted);

  auto valid = auth.check(login.token, t0 + seconds(29));
  // ASSERT rather than EXPECT, because the next lines dereference the session.
  ASSERT_EQ(valid.state, TokenState::Valid);
  EXPECT_EQ(valid.session->username, "admin");
  EXPECT_EQ(valid.session->roles, std::vector<std::string>{"admin"});
  EXPECT_EQ(auth.live_sessions(t0 + seconds(29)), 1u);

  // The lifetime's end is exclusive: with a 30 s lifetime the token is valid at 29 s and expired
  // at exactly 30 s.
  EXPECT_EQ(auth.check(login.token, t0 + seconds(30)).state, TokenState::Expired);
  EXPECT_EQ(auth.live_sessions(t0 + seconds(30)), 0u);
  EXPECT_EQ(auth.check("", t0).state, TokenState::Missing);
  EXPECT_EQ(auth.check(std::string(64, 'a'), t0).state, TokenState::Unknown);
  EXPECT_EQ(auth.check(login.token.substr(0, 63), t0).state, TokenState::Unknown);

  auto second = auth.login("admin", "s3cret-pass", t0 + seconds(1));
  EXPECT_TRUE(auth.logout(second.token));
  // A revoked token reads as Unknown, not Expired, and a second logout finds nothing to remove.
  EXPECT_EQ(auth.check(second.token, t0 + seconds(2)).state, TokenState::Unknown);
  EXPECT_FALSE(auth.logout(second.token));
}

TEST(DevBridgeAuth, RandomTokensAndPasswordsHaveTheirShape) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string t = random_token();
    ASSERT_EQ(t.size(), 64u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    // Tokens and passwords can share one set, since their lengths of 64 and 16 keep them from
    // colliding with each other.
    EXPECT_TRUE(seen.insert(t).second);
    std::string p = random_password();
    ASSERT_EQ(p.size(), 16u);
    EXPECT_EQ(p.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << p;
    EXPECT_TRUE(seen.insert(p).second);
  }
}

TEST(DevBridgeAuth, ConstantTimeEqualityIsStillEquality) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {{"", "", true},          {"abc", "abc", true},   {"abc", "abd", false},
               {"abc", "abcd", false},  {"", "a", false},       {std::string("a\0b", 3), "a", false}};
  // The last case gives its length explicitly so the string keeps its embedded NUL; a comparison
  // that stopped there would wrongly find it equal to "a".
  for (const auto& c : cases) EXPECT_EQ(equal_constant_time(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace kestova::devbridge
