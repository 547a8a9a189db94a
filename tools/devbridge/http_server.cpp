#include "tools/devbridge/http_server.hpp"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <httplib.h>

#include "tools/devbridge/server.hpp"

namespace kestova::devbridge {

struct HttpServer::Impl {
  std::shared_ptr<BridgeServer> bridge;
  httplib::Server server;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> serving{false};
};

HttpServer::HttpServer(std::shared_ptr<BridgeServer> bridge) : impl_(std::make_unique<Impl>()) {
  impl_->bridge = std::move(bridge);
  auto& server = impl_->server;
  // A kept-alive connection holds a worker while idle; the studio, a browser
  // and test tools together keep more than the library's default of eight.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(10000);
  // Also how long stop() may wait for an idle kept-alive connection to end.
  server.set_keep_alive_timeout(2);
  server.set_payload_max_length(64u << 20);
  // No route patterns are registered (the library matches them with std::regex),
  // so every request ends in the library's "no route" answer, 404, with its
  // body already read; the error handler then answers it in full. Any other
  // status here is the library's own refusal (unknown method, unreadable body).
  httplib::Server::HandlerWithResponse answer = [bridge = impl_->bridge](const httplib::Request& req,
                                                                         httplib::Response& res) {
    HttpResponse out;
    if (res.status == 404) {
      out = bridge->handle(HttpRequest{req.method, req.path, req.body, req.get_header_value("X-Correlation-Id"),
                                       req.get_header_value("Authorization")});
    } else {
      out = bridge->refusal(res.status, "the request could not be read", "request.invalid");
    }
    res.status = out.status;
    for (auto& [name, value] : out.headers) res.set_header(name, value);
    res.set_content(std::move(out.body), out.contentType);
    return httplib::Server::HandlerResponse::Handled;
  };
  server.set_error_handler(std::move(answer));
}

HttpServer::~HttpServer() = default;

int HttpServer::bind(int port) {
  auto& server = impl_->server;
  if (port == 0) {
    int bound = server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) throw std::runtime_error("cannot bind a free port on 127.0.0.1");
    return bound;
  }
  if (!server.bind_to_port("127.0.0.1", port))
    throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port));
  return port;
}

bool HttpServer::serve() {
  impl_->serving = true;
  bool ok = true;
  if (!impl_->stopRequested) ok = impl_->server.listen_after_bind();
  impl_->serving = false;
  return ok;
}

void HttpServer::stop() {
  // The library ignores a stop that comes before its loop runs, so wait for
  // the loop to start (or for serve() to be over) before asking it to end.
  impl_->stopRequested = true;
  while (impl_->serving) {
    if (impl_->server.is_running()) {
      impl_->server.stop();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace kestova::devbridge
