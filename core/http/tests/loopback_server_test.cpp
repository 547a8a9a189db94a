/*
 * Drives LoopbackServer instances on free ports over real loopback connections, and checks the
 * header helpers directly. A route lambda turns each path into a Plan, whose callbacks then run on
 * the event thread or a worker and leave counters, flags or thread ids for the test thread to
 * check once answers are in. Whole requests go through httplib, while raw sockets play the clients
 * that stall or stay open. Servers are bound and then started before clients connect to them.
 */
#include "core/http/loopback_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "core/http/tests/stall_clients.hpp"

using namespace kestova;
using namespace std::chrono_literals;
using http::Plan;
using http::Request;
using http::Response;

namespace {

Response text(int status, std::string body) {
  Response r;
  r.status = status;
  r.contentType = "text/plain";
  r.body = std::move(body);
  return r;
}

// Routes of the kinds the two servers use: answered at once, buffered with a
// small cap, streamed in pieces, and a streamed answer.
struct Fixture {
  // Atomic because `chunk` adds on the event thread while `finish` reads on a worker. It is not
  // reset between requests, so a second 1000-byte upload to the same Fixture would be answered
  // with "2000".
  std::atomic<std::size_t> streamedBytes{0};
  std::atomic<int> finishes{0};
  // Declared last so that it is destroyed first: its callbacks reach the counters through `this`.
  http::LoopbackServer server;

  explicit Fixture(http::Options o = {})
      : server(o, [this](const Request& req) -> Plan {
          if (req.path == "/now") return Plan::answer(text(204, ""));
          if (req.path == "/echo")
            return Plan::buffered(16, text(413, "too large"), [](Request& r) { return text(200, r.body); });
          if (req.path == "/upload")
            return Plan::streamed(
                1000, text(413, "too large"),
                [this](std::string_view piece) {
                  streamedBytes += piece.size();
                  return true;
                },
                [this](Request&) {
                  ++finishes;
                  return text(201, std::to_string(streamedBytes.load()));
                });
          if (req.path == "/download")
            return Plan::buffered(0, text(413, ""), [](Request&) {
              Response r;
              r.contentType = "application/octet-stream";
              // Held by shared_ptr because the count must outlive this handler and be shared by
              // all copies of the std::function that `stream` is stored in.
              auto left = std::make_shared<std::size_t>(300'000);
              r.stream = [left](char* out, std::size_t max) -> long {
                // With `max` at 65536, for example, four calls fill whole pieces (262144 bytes),
                // the fifth gives the remaining 37856, and the sixth returns 0, which ends the
                // body.
                const std::size_t n = std::min(max, *left);
                std::fill(out, out + n, 'x');
                *left -= n;
                return static_cast<long>(n);
              };
              return r;
            });
          if (req.path == "/slow-handler")
            return Plan::buffered(0, text(413, ""), [](Request&) {
              std::this_thread::sleep_for(300ms);
              return text(200, "done");
            });
          return Plan::answer(text(404, "no"));
        }) {
    // The port is chosen here, so `port()` is of use to a test only after this call.
    server.bind();
    server.start();
  }
};

}  // namespace

TEST(LoopbackServer, RoutesBodiesAndLimits) {
  Fixture f;
  httplib::Client c("127.0.0.1", f.server.port());
  // The bodies sit on the edges of the caps: 16 bytes fill the one of /echo and pass, 17 do not,
  // and 1000 bytes exactly fill the one of /upload.
  struct Case {
    const char* path;
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {"/now", "", 204, ""},
      {"/echo", "0123456789abcdef", 200, "0123456789abcdef"},
      {"/echo", "0123456789abcdefg", 413, "too large"},  // declared length past the cap
      {"/upload", std::string(1000, 'u'), 201, "1000"},
      {"/missing", "", 404, "no"},
  };
  for (const auto& cs : cases) {
    auto r = c.Post(cs.path, cs.body, "text/plain");
    ASSERT_TRUE(r) << cs.path;
    EXPECT_EQ(r->status, cs.status) << cs.path;
    EXPECT_EQ(r->body, cs.answer) << cs.path;
  }
  // Only the /upload case has a `finish` that counts, and it must run once for the whole body,
  // however many pieces arrived.
  EXPECT_EQ(f.finishes.load(), 1);

  // A chunked body that grows past the cap unannounced is refused as well.
  auto chunked = c.Post(
      "/echo",
      [](std::size_t offset, httplib::DataSink& sink) {
        // Offsets 0, 16, 32 and 48 each send 16 bytes, 64 in all. The first piece just fits the
        // cap; the second takes the body to 32 and past it.
        if (offset < 64) sink.write("0123456789abcdef", 16);
        else sink.done();
        return true;
      },
      "text/plain");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->status, 413);

  auto download = c.Get("/download");
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->body, std::string(300'000, 'x'));
}

TEST(LoopbackServer, HeadersAndMediaTypes) {
  EXPECT_TRUE(http::loopback_host_allowed("127.0.0.1:8080", 8080));
  EXPECT_TRUE(http::loopback_host_allowed("localhost:8080", 8080));
  // In turn: another port, a foreign name, no port, an empty header, and text after a port that
  // would otherwise match.
  for (const char* host : {"127.0.0.1:8081", "evil.example:8080", "127.0.0.1", "", "127.0.0.1:8080.evil"})
    EXPECT_FALSE(http::loopback_host_allowed(host, 8080)) << host;
  EXPECT_EQ(http::media_type("Application/JSON; charset=utf-8"), "application/json");
  EXPECT_EQ(http::media_type(" text/plain ;charset=UTF-8"), "text/plain");
  EXPECT_EQ(http::media_type(""), "");
  Request r;
  r.headers = {{"content-type", "a"}, {"X-Two", "b"}};
  EXPECT_EQ(r.header("Content-Type"), "a");
  EXPECT_EQ(r.header("x-two"), "b");
  EXPECT_EQ(r.header("missing"), "");
}

// Slow and idle clients, more than there are workers, never keep a fresh
// request waiting; a head that never completes is cut off at its deadline.
TEST(LoopbackServer, SlowAndIdleClientsDoNotStarveOthers) {
  http::Options o;
  o.workers = 4;
  o.headDeadlineSeconds = 2;
  Fixture f(o);
  const int port = f.server.port();
  const std::string host = "127.0.0.1:" + std::to_string(port);
  http::testing::StalledCrowd crowd(port, 100, 100, host,
                                    "GET /now HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  // Handlers busy on every worker as well.
  std::vector<std::thread> busy;
  for (unsigned i = 0; i < o.workers; ++i)
    busy.emplace_back([port] { httplib::Client(("127.0.0.1"), port).Get("/slow-handler"); });
  // The extra header lines must not buy more time: the head deadline counts from connecting or
  // from the previous answer, not from the last byte.
  crowd.trickle();

  for (int round = 0; round < 3; ++round) {
    const int fd = http::testing::connect_loopback(port);
    ASSERT_GE(fd, 0);
    // Asking for a close lets `read_some` return at end of stream, rather than wait out its 3000
    // ms if the answer has no Content-Length.
    http::testing::send_all(fd, "GET /now HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    const std::string answer = http::testing::read_some(fd, 3000ms);
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 204", 0), 0u) << "round " << round << ": " << answer;
  }
  for (auto& t : busy) t.join();

  // Past the deadline both the slow heads and the idle keep-alives are closed.
  int closed = 0;
  for (int fd : crowd.fds())
    if (http::testing::closed_by_peer(fd, 4000ms)) ++closed;
  // 100 slow plus 100 idle. A connection that failed to open is stored as -1, which poll ignores
  // until it times out, so it would lower this count too.
  EXPECT_EQ(closed, 200);
}

TEST(LoopbackServer, StopsWithConnectionsOpenAndBeforeStart) {
  {
    http::LoopbackServer unused({}, [](const Request&) { return Plan::answer(text(200, "")); });
    EXPECT_GT(unused.bind(), 0);
  }  // bound, never started
  Fixture f;
  const int fd = http::testing::connect_loopback(f.server.port());
  // The blank line that ends a head is left out, so the server is still waiting for this client
  // when it is stopped.
  http::testing::send_all(fd, "GET /now HTTP/1.1\r\nHost: x\r\n");
  f.server.stop();
  f.server.stop();
  ::close(fd);
}

// Workers start as they are needed, yet as many handlers as there are
// workers run at once; an immediate route answers on the event thread.
TEST(LoopbackServer, WorkersOnDemandAndImmediateRoutes) {
  std::mutex mu;
  std::condition_variable cv;
  int inside = 0;
  // Set again by each call of the route, and read by the test only after the answer to /here has
  // arrived.
  std::thread::id eventThread;
  auto id_text = [] {
    std::ostringstream s;
    s << std::this_thread::get_id();
    return s.str();
  };
  http::Options o;
  o.workers = 4;
  http::LoopbackServer server(o, [&](const Request& req) -> Plan {
    eventThread = std::this_thread::get_id();
    if (req.path == "/together")
      return Plan::buffered(0, text(413, ""), [&](Request&) {
        std::unique_lock lock(mu);
        // Not lowered again, so a handler that wakes late still sees 4. The wait releases `mu`,
        // which lets the other handlers in to count themselves.
        ++inside;
        cv.notify_all();
        // Every one waits for all four: a pool that did not grow never gets there.
        const bool all = cv.wait_for(lock, 20s, [&] { return inside >= 4; });
        return text(all ? 200 : 504, "");
      });
    auto where = Plan::buffered(64, text(413, ""), [&](Request&) { return text(200, id_text()); });
    // /here and /worker share one handler and differ only in this flag, so the thread id in the
    // body shows where `finish` ran.
    if (req.path == "/here") where.immediate();
    return where;
  });
  server.bind();
  server.start();
  std::vector<std::thread> clients;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i)
    clients.emplace_back([&] {
      // Each thread has its own client and so its own connection; requests sent one after another
      // would never have four handlers inside together.
      auto r = httplib::Client("127.0.0.1", server.port()).Get("/together");
      if (r && r->status == 200) ++ok;
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(ok.load(), 4);

  httplib::Client c("127.0.0.1", server.port());
  auto here = c.Post("/here", "{}", "application/json");
  ASSERT_TRUE(here);
  std::ostringstream event;
  event << eventThread;
  EXPECT_EQ(here->body, event.str());
  auto worker = c.Post("/worker", "{}", "application/json");
  ASSERT_TRUE(worker);
  EXPECT_EQ(worker->status, 200);
  EXPECT_NE(worker->body, event.str());
}
