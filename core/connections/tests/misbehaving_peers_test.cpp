// Connect and test against real peers that are not well-behaved bridges: one
// that never answers, pages that are no bridge, a closed port, a refused
// login. Each must end with its own plain message, once wrapped, and a hang
// must end by the caller's cancel or the answer limit.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/bridge/bridge_client.hpp"
#include "core/bridge/bridge_error.hpp"
#include "core/bridge/tests/test_server.hpp"
#include "core/bridge/transport.hpp"
#include "core/connections/connection_set.hpp"
#include "core/store/tests/scratch_store.hpp"
#include "core/store/vault.hpp"

using namespace kestova::connections;
using kestova::bridge::BridgeError;
using kestova::bridge::CancelSignal;
using kestova::bridge::testing::TestServer;

namespace {

// A TCP port that accepts connections (the kernel completes the handshake
// from the backlog) and never says a word.
class SilentListener {
public:
  // Port 0 in the zeroed address lets the kernel pick a free port, so no fixed number can clash
  // with another program. getsockname then overwrites the address with the port really bound,
  // which the tests read through port().
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    // getsockname takes this as the room available and writes back the size used, so it has to be
    // set before the call.
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }

private:
  int fd_ = -1;
  int port_ = 0;
};

// A port nothing listens on: bound once for a free number, then closed.
int closed_port() {
  // The same port-0 bind as in SilentListener but with no listen call, so the number is known
  // while nothing ever accepts on it.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  // The local address still holds the number after the socket is closed.
  return ntohs(a.sin_port);
}

// Answers unavailable to every call and keeps nothing, so the tests run without any system
// password store.
class NoVault : public kestova::store::Vault {
public:
  kestova::store::VaultStatus save(std::string_view, std::string_view) override {
    return kestova::store::VaultStatus::unavailable;
  }
  kestova::store::VaultLoad load(std::string_view) override { return {kestova::store::VaultStatus::unavailable, {}}; }
  kestova::store::VaultStatus erase(std::string_view) override { return kestova::store::VaultStatus::unavailable; }
};

// Wires a ConnectionSet to real BridgeClient objects over the loopback network, with a scratch
// store and an empty backend pointer from the second factory. Each call gives a fresh set, so no
// state passes from one case to the next.
std::unique_ptr<ConnectionSet> real_set() {
  auto set = std::make_unique<ConnectionSet>(
      kestova::store::scratch_store(), std::make_shared<NoVault>(),
      [](const ServerConfig& c) {
        // Host and port are copied here; the third field of the config, false throughout these
        // tests, is not passed on.
        kestova::bridge::BridgeConfig b;
        b.host = c.host;
        b.port = static_cast<int>(c.port);
        return std::make_shared<kestova::bridge::BridgeClient>(b);
      },
      [] { return std::shared_ptr<kestova::bridge::Backend>(); },
      // As in the studio: logouts are not awaited (one to a silent peer would never end).
      [](std::function<void()> job) { std::thread(std::move(job)).detach(); });
  // The expected texts below quote this number as "within 400 ms", so the two must change
  // together.
  set->set_answer_limit(std::chrono::milliseconds(400));
  return set;
}

// Turns a connect into comparable text: the message of a BridgeError, or "(connected)" when
// nothing was thrown. Any other exception type escapes and fails the calling test.
std::string connect_error(ConnectionSet& set, int port, const std::string& password = "pw") {
  try {
    set.connect({{"127.0.0.1", port, false}, "admin", password, false, false});
  } catch (const BridgeError& e) {
    return e.what();
  }
  return "(connected)";
}

// Must match, character for character, the address the messages quote, so it has no trailing
// slash.
std::string base(int port) { return "http://127.0.0.1:" + std::to_string(port); }

}  // namespace

// Runs each peer through both entry points: test() reports failure as JSON, while connect()
// throws. The wording is compared whole, so a second layer of wrapping would show up.
TEST(MisbehavingPeers, EachEndsWithItsOwnMessageFromTestAndConnect) {
  TestServer emptyPage;
  emptyPage.answer(404, "", "text/plain");
  TestServer htmlPage;
  htmlPage.answer(404, "<!doctype html><title>Not Found</title><h1>Not Found</h1>", "text/html");
  TestServer otherJson;
  // Status 200 with valid JSON, so neither the status nor the parse can give this peer away; the
  // content has to.
  otherJson.answer(200, R"({"service":"something else"})");
  TestServer refusing;
  // Health answers like a bridge and every other path gives 401, so the client gets past
  // recognition and fails at the login itself.
  refusing.answer([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/api/v1/health") {
      res.set_content(R"({"ok":true,"status":"ok"})", "application/json");
    } else {
      res.status = 401;
      res.set_content(R"({"ok":false,"error":"invalid username or password","code":"auth.required"})", "application/json");
    }
  });
  SilentListener silent;
  const int closed = closed_port();

  // The two messages are kept apart because the silent peer is worded differently by test() and
  // connect(); the other rows expect the same text from both.
  struct Case {
    const char* name;
    int port;
    const char* outcome;
    std::string testMessage;
    std::string connectMessage;
  };
  // Ends in an open bracket on purpose: the silent case appends its reason and the closing
  // bracket, and the closed port uses it as a prefix.
  const std::string unreachable = "Could not reach the Studio bridge. Is the server running with [bridge] enabled? (";
  const std::vector<Case> cases = {
      {"empty 404", emptyPage.port(), "unsupported", not_a_bridge_text(base(emptyPage.port())),
       not_a_bridge_text(base(emptyPage.port()))},
      {"HTML 404", htmlPage.port(), "unsupported", not_a_bridge_text(base(htmlPage.port())),
       not_a_bridge_text(base(htmlPage.port()))},
      {"another service's JSON", otherJson.port(), "unsupported", not_a_bridge_text(base(otherJson.port())),
       not_a_bridge_text(base(otherJson.port()))},
      {"wrong password", refusing.port(), "authentication_failed", "invalid username or password",
       "invalid username or password"},
      {"never answers", silent.port(), "server_unavailable", unreachable + "no answer within 400 ms)",
       "cannot reach the Studio bridge at " + base(silent.port()) +
           " \u2014 is the server running with [bridge] enabled? (no answer within 400 ms)"},
  };
  for (const auto& c : cases) {
    auto set = real_set();
    // The port goes in twice, as the number in the config and as the raw JSON value.
    const Json out = set->test({"127.0.0.1", c.port, false}, Json(c.port), "admin", "pw");
    EXPECT_EQ(out["outcome"], c.outcome) << c.name;
    EXPECT_EQ(out["message"], c.testMessage) << c.name;
    EXPECT_EQ(connect_error(*set, c.port), c.connectMessage) << c.name;
    // Neither the test nor the failed connect may leave an entry behind.
    EXPECT_TRUE(set->summary()["connections"].empty()) << c.name;
  }

  // A closed port: the transport's own words, inside one message only.
  auto set = real_set();
  const Json out = set->test({"127.0.0.1", closed, false}, Json(closed), "admin", "pw");
  EXPECT_EQ(out["outcome"], "server_unavailable");
  const std::string message = out["message"];
  // rfind with position 0 can match only at the start, so a result of 0 means the message begins
  // with this text.
  EXPECT_EQ(message.rfind(unreachable, 0), 0u) << message;
  EXPECT_EQ(message.find("cannot reach"), std::string::npos) << "wrapped twice: " << message;
  // The reason after the address comes from the transport, so only the part up to the address is
  // checked.
  EXPECT_NE(connect_error(*set, closed).find("cannot reach the Studio bridge at " + base(closed)), std::string::npos);
}

TEST(MisbehavingPeers, CancelEndsAConnectThatHangs) {
  SilentListener silent;
  auto set = real_set();
  // Replaces the 400 ms limit from real_set with one far beyond the test's own waits, so only the
  // cancel can end the connect in time.
  set->set_answer_limit(std::chrono::minutes(5));
  CancelSignal cancel;
  // The async policy matters: a deferred task would not start, and wait_for would report deferred
  // instead of timeout.
  auto pending = std::async(std::launch::async, [&] {
    try {
      set->connect({{"127.0.0.1", silent.port(), false}, "admin", "pw", false, false}, &cancel);
    } catch (const BridgeError& e) {
      return std::make_pair(e.aborted, std::string(e.what()));
    }
    return std::make_pair(false, std::string("(connected)"));
  });
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "it should hang until cancelled";
  cancel.cancel();
  // Readiness is asserted first because get() would otherwise block until the connect ends.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto [aborted, message] = pending.get();
  EXPECT_TRUE(aborted) << message;
  // An aborted connect must also clear the connecting state, not just throw.
  EXPECT_FALSE(set->summary()["connecting"].get<bool>());
  EXPECT_TRUE(set->summary()["connections"].empty());
}

// The port is passed as JSON so that a fraction and a word can be tried besides 0 and 65536, the
// numbers just outside each end of the range.
TEST(MisbehavingPeers, PortOutsideTheRangeIsAnAddressProblemNotANetworkOne) {
  for (const Json& port : {Json(0), Json(65536), Json(80.5), Json("http")}) {
    EXPECT_EQ(validate_bridge_address("127.0.0.1", port), "The port must be a whole number between 1 and 65535.")
        << port.dump();
  }
}

// Aborting at shutdown is for the whole process, so it runs in a child.
TEST(MisbehavingPeersDeathTest, ShutdownAbortsEveryTransferInFlight) {
  // This style runs the test binary afresh for the child instead of continuing from a plain fork,
  // which suits a body that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if the hanging health call ends within three seconds and reports
  // itself as aborted; a timeout or another kind of error gives 1.
  EXPECT_EXIT(
      {
        SilentListener silent;
        kestova::bridge::BridgeConfig b;
        b.host = "127.0.0.1";
        b.port = silent.port();
        kestova::bridge::BridgeClient client(b);
        auto pending = std::async(std::launch::async, [&] {
          try {
            client.health();
          } catch (const BridgeError& e) {
            return e.aborted;
          }
          return false;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kestova::bridge::abort_all_transfers();
        const bool ended = pending.wait_for(std::chrono::seconds(3)) == std::future_status::ready && pending.get();
        std::exit(ended ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
