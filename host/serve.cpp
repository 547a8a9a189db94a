#include "host/serve.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <random>
#include <thread>

#include <httplib.h>

#include "core/base/log.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/files/file_registry.hpp"
#include "host/documents.hpp"
#include "host/files_http.hpp"

namespace kestova::host {

std::string random_token() {
  unsigned char bytes[32];
  bool ok = false;
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ok = ::read(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    ::close(fd);
  }
  if (!ok) {
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

bool host_header_allowed(const std::string& host, int port) {
  const std::string p = ":" + std::to_string(port);
  return host == "127.0.0.1" + p || host == "localhost" + p;
}

bool bearer_matches(const std::string& authorization, const std::string& token) {
  const std::string expected = "Bearer " + token;
  if (authorization.size() != expected.size() || token.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    diff |= static_cast<unsigned char>(authorization[i] ^ expected[i]);
  return diff == 0;
}

namespace {

void json_error(httplib::Response& res, int status, const std::string& name, const std::string& message) {
  res.status = status;
  std::string body = R"({"ok":false,"error":{"name":")" + name + R"(","message":")" + message + R"("}})";
  res.set_content(body, "application/json");
}

void send(httplib::Response& res, FilesAnswer answer) {
  res.status = answer.status;
  for (auto& [k, v] : answer.headers) res.set_header(k, v);
  if (!answer.source) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(answer.body), answer.contentType);
    return;
  }
  auto src = std::move(answer.source);
  res.set_content_provider(static_cast<std::size_t>(src->size()), answer.contentType,
                           [src](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             char buf[1 << 16];
                             try {
                               const std::size_t got = src->read(offset, buf, std::min(length, sizeof buf));
                               return got > 0 && sink.write(buf, got);
                             } catch (...) {
                               return false;
                             }
                           });
}

// The thin glue: everything about files is in files_http, free of this library.
void register_file_routes(httplib::Server& server, files::FileRegistry& registry) {
  server.Post("/files", [&registry](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& content_reader) {
    long long declared = -1;
    if (req.has_header("Content-Length")) {
      try {
        declared = std::stoll(req.get_header_value("Content-Length"));
      } catch (...) {
        declared = -1;
      }
    }
    send(res, receive_upload(registry, req.get_param_value("name"), declared, [&](const auto& receiver) {
           return content_reader([&](const char* data, std::size_t size) { return receiver(data, size); });
         }));
  });
  server.Get(R"(/files/([0-9a-f]{64}))", [&registry](const httplib::Request& req, httplib::Response& res) {
    send(res, take_download(registry, req.matches[1].str()));
  });
  server.Get(R"(/files/.*)", [](const httplib::Request&, httplib::Response& res) {
    json_error(res, 404, "FileError", "this download is unknown or was already fetched");
  });
}

}  // namespace

int run_serve(const ServeOptions& options, const commands::Dispatcher& dispatcher, std::ostream& out) {
  // Signals go to sigwait below, never to a worker thread.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const std::string token = options.token.empty() ? random_token() : options.token;
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(10000);
  server.set_payload_max_length(
      std::max<std::size_t>(512ull * 1024 * 1024, options.files ? options.files->uploadCap() : 0));

  int port = 0;
  if (options.port > 0) {
    if (!server.bind_to_port("127.0.0.1", options.port)) {
      log::log_line("fatal: cannot listen on 127.0.0.1:" + std::to_string(options.port));
      std::fprintf(stderr, "kestova-studio: cannot listen on 127.0.0.1:%d\n", options.port);
      return 1;
    }
    port = options.port;
  } else {
    port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
      log::log_line("fatal: cannot listen on 127.0.0.1");
      std::fprintf(stderr, "kestova-studio: cannot listen on 127.0.0.1\n");
      return 1;
    }
  }

  server.set_pre_routing_handler([port, token](const httplib::Request& req, httplib::Response& res) {
    if (!host_header_allowed(req.get_header_value("Host"), port)) {
      json_error(res, 403, "Forbidden", "this server answers only on its loopback address");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Uploads need the token too; a download link carries no header, and its id is the secret.
    const bool needs_token = req.path.rfind("/ipc/", 0) == 0 || (req.method == "POST" && req.path == "/files");
    if (needs_token && !bearer_matches(req.get_header_value("Authorization"), token)) {
      json_error(res, 401, "Unauthorized", "missing or wrong launch token");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Post(R"(/ipc/([A-Za-z0-9_.\-]+))", [&dispatcher](const httplib::Request& req, httplib::Response& res) {
    auto answer = dispatcher.dispatch_text(req.matches[1].str(), req.body);
    if (!answer) {
      json_error(res, 400, "CommandError", "the request body is not JSON");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(*answer), "application/json");
  });

  if (options.files) register_file_routes(server, *options.files);

  server.Get(R"(/.*)", [&options](const httplib::Request& req, httplib::Response& res) {
    auto doc = serve_document(req.path, options.stored_theme ? options.stored_theme() : std::nullopt);
    if (!doc) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    if (!doc->csp.empty()) {
      res.set_header("Content-Security-Policy", doc->csp);
      res.set_header("Cache-Control", "no-cache");
    } else {
      res.set_header("Cache-Control", "public, max-age=31536000, immutable");
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_content(std::move(doc->body), doc->content_type);
  });

  // The socket already listens, so clients may connect as soon as the line is out.
  std::thread listener([&server] { server.listen_after_bind(); });

  out << "Kestova Studio serving at http://127.0.0.1:" << port << "/?token=" << token << std::endl;

  int sig = 0;
  sigwait(&stop_signals, &sig);
  server.stop();
  listener.join();
  return 0;
}

}  // namespace kestova::host
