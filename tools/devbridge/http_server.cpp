/*
 * Puts BridgeServer behind the loopback HTTP server: each request is judged by its headers, read
 * up to a size limit, handed to handle() and its answer converted back. bind() has to come before
 * serve(), which then blocks until another thread calls stop(). The two meet at stopRequested,
 * guarded by mu, so a stop that comes first is not lost.
 */
#include "tools/devbridge/http_server.hpp"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/http/loopback_server.hpp"
#include "tools/devbridge/server.hpp"

namespace kestova::devbridge {
namespace {

http::Response to_http(HttpResponse out) {
  http::Response res;
  res.status = out.status;
  res.contentType = std::move(out.contentType);
  res.headers = std::move(out.headers);
  res.body = std::move(out.body);
  return res;
}

}  // namespace

struct HttpServer::Impl {
  std::shared_ptr<BridgeServer> bridge;
  std::unique_ptr<http::LoopbackServer> server;
  int port = 0;
  std::mutex mu;
  std::condition_variable cv;
  bool stopRequested = false;
};

HttpServer::HttpServer(std::shared_ptr<BridgeServer> bridge) : impl_(std::make_unique<Impl>()) {
  impl_->bridge = std::move(bridge);
}

HttpServer::~HttpServer() {
  if (impl_->server) impl_->server->stop();
}

int HttpServer::bind(int port) {
  http::Options options;
  options.port = port;
  // Handlers are quick (the mock answers in memory); waiting clients hold no thread.
  options.workers = 8;
  auto bridge = impl_->bridge;
  // The handler keeps a pointer to Impl because impl->port is filled in only after bind() below,
  // once a free port is known.
  Impl* impl = impl_.get();
  impl_->server = std::make_unique<http::LoopbackServer>(options, [bridge, impl](const http::Request& req) {
    // A page elsewhere that rebinds its own name to 127.0.0.1 still sends its name.
    if (!http::loopback_host_allowed(req.header("Host"), impl->port))
      return http::Plan::answer(
          to_http(bridge->refusal(403, "this server answers only on its loopback address", "request.forbidden")));
    const std::size_t limit = bridge->has_session(req.header("Authorization")) ? kMaxSessionBody : kMaxAnonymousBody;
    // The 413 answer is built up front for every request that gets here, also those within the
    // limit, so each one uses up a correlation id.
    return http::Plan::buffered(
        limit, to_http(bridge->refusal(413, "the request body is too large", "request.invalid")),
        [bridge](http::Request& r) {
          return to_http(bridge->handle(HttpRequest{r.method, r.path, std::move(r.body), r.header("X-Correlation-Id"),
                                                    r.header("Authorization"), r.header("Content-Type")}));
        });
  });
  impl_->port = impl_->server->bind();
  return impl_->port;
}

bool HttpServer::serve() {
  std::unique_lock lock(impl_->mu);
  if (impl_->stopRequested) return true;
  if (!impl_->server) return false;
  try {
    impl_->server->start();
  } catch (const std::exception&) {
    return false;
  }
  impl_->cv.wait(lock, [&] { return impl_->stopRequested; });
  // Released before the server is stopped: callers of stop() need mu only for the flag and should
  // not wait for the shutdown.
  lock.unlock();
  impl_->server->stop();
  return true;
}

void HttpServer::stop() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopRequested = true;
  }
  impl_->cv.notify_all();
}

}  // namespace kestova::devbridge
