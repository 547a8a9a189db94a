#pragma once
// The one HTTP server of this project: `kestova-studio --serve` and the dev
// bridge both sit on it. It listens on 127.0.0.1 only and is event-driven:
// a connection waiting for its client (slow headers, an idle keep-alive, a
// slow upload) holds no thread, so such clients never keep others waiting.
// Handlers run on a pool of worker threads once a request is complete.
//
// Routing is the caller's: `route` sees a request's head as soon as it is in
// and decides what becomes of the body (refused, buffered up to a limit, or
// handed over piece by piece), so every limit is per route.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestova::http {

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string path;    // as sent (not percent-decoded), without the query string
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::uint64_t> contentLength;  // absent for chunked bodies
  std::string body;                            // filled for buffered routes
  std::vector<std::pair<std::string, std::string>> query;  // "?a=b" arguments, percent-decoded

  // The first query argument of that name; empty when absent.
  std::string query_value(std::string_view name) const;

  // The first header of that name (any letter case); empty when absent.
  std::string header(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the body is produced in pieces instead: called with room for up
  // to `max` bytes, returns how many it wrote, 0 at the end, or -1 to abort.
  // Runs on the server's event thread, so it must not block for long.
  std::function<long(char* out, std::size_t max)> stream;
  std::optional<std::uint64_t> streamSize;  // known total of a streamed body
};

// What becomes of a request once its head is in.
struct Plan {
  using Finish = std::function<Response(Request&)>;
  using Chunk = std::function<bool(std::string_view piece)>;

  // Answered at once; a body is not read.
  static Plan answer(Response r);
  // The body is collected up to `maxBody` bytes (past it: `tooLarge` is the
  // answer and nothing more is kept), then `finish` runs on a worker thread.
  static Plan buffered(std::size_t maxBody, Response tooLarge, Finish finish);
  // Every piece of the body goes to `chunk` as it arrives (on the event
  // thread: keep it quick, e.g. a file write); false stops the request and
  // `finish` is still called, so it can clean up and answer. `finish` runs on
  // a worker thread. A declared length past `maxBody` is answered with
  // `tooLarge` at once, before `chunk` or `finish` is called (so make files in
  // `chunk`, not in the route); a body that grows past it unannounced gets
  // `tooLarge` too, after `finish` has run.
  static Plan streamed(std::uint64_t maxBody, Response tooLarge, Chunk chunk, Finish finish);

  // Buffered only: `finish` runs on the event thread as soon as the body is
  // in, with no hand-off to a worker and back. Only for handlers that answer
  // from memory at once; one that waits holds up every other connection.
  Plan& immediate() {
    here = true;
    return *this;
  }

  enum class Kind { Answer, Buffered, Streamed } kind = Kind::Answer;
  bool here = false;
  Response response;  // Answer: the answer; otherwise the one for a body past the limit
  std::uint64_t maxBody = 0;
  Chunk chunk;
  Finish finish;
};

struct Options {
  int port = 0;               // 0: a free port
  unsigned workers = 16;      // threads running `finish`
  // A connection must bring a request's head within this many seconds of
  // connecting or of its previous answer, or it is closed: this ends slow
  // header senders and idle keep-alive connections alike.
  unsigned headDeadlineSeconds = 5;
  // A client that sends nothing for this long in the middle of a body is dropped.
  unsigned idleSeconds = 30;
  unsigned maxConnections = 2048;
  // Bodies of at least this size give their memory back to the system after
  // the request (the allocator otherwise keeps it for the next one).
  std::size_t trimAfterBytes = 1u << 20;
};

class LoopbackServer {
public:
  using Route = std::function<Plan(const Request&)>;

  LoopbackServer(Options options, Route route);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds 127.0.0.1 and listens (so clients may connect from here on);
  // returns the port. Throws std::runtime_error when it cannot.
  int bind();
  // Starts serving in the background; throws when the server cannot start.
  void start();
  // Stops accepting, ends every connection and waits for running handlers.
  // Safe from any thread, more than once, and before start().
  void stop();
  int port() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The DNS-rebinding guard both servers apply: a request's Host header must
// name the loopback address (or "localhost") with the port served.
bool loopback_host_allowed(std::string_view host, int port);

// The media type of a Content-Type value: lower case, parameters and white
// space dropped ("Application/JSON; charset=utf-8" → "application/json").
std::string media_type(std::string_view contentType);

}  // namespace kestova::http
