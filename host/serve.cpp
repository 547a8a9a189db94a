/*
 * Answers HTTP on the loopback address until SIGINT or SIGTERM arrives: commands under /ipc/,
 * uploads and downloads under /files, and the built-in documents. For each request the callback in
 * run_serve checks the Host header, then the launch token where one is needed, and returns a plan
 * that says how the body is taken and who answers. The callback compares Host with a port that
 * bind() fills in, so bind() must come before start(). The signal handler shares only stop_pipe
 * with the waiting thread, which then ends transfers before it stops the server.
 */
#include "host/serve.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ostream>

#include "core/http/loopback_server.hpp"

#include "core/base/log.hpp"
#include "core/base/random.hpp"
#include "core/bridge/transport.hpp"
#include "core/commands/dispatcher.hpp"
#include "core/files/file_registry.hpp"
#include "host/documents.hpp"
#include "host/files_http.hpp"

namespace kestova::host {

std::string random_token() { return random::hex(32); }

bool host_header_allowed(const std::string& host, int port) { return http::loopback_host_allowed(host, port); }

bool bearer_matches(const std::string& authorization, const std::string& token) {
  const std::string expected = "Bearer " + token;
  // With an empty token the expected text would be a bare "Bearer ", which anyone can send, so an
  // empty token matches nothing. Equal sizes also keep the index below inside both strings.
  if (authorization.size() != expected.size() || token.empty()) return false;
  unsigned char diff = 0;
  // Differences are collected with OR instead of returning at the first one, so the loop runs its
  // full length wherever the mismatch is. One differing bit anywhere leaves diff nonzero.
  for (std::size_t i = 0; i < expected.size(); ++i)
    diff |= static_cast<unsigned char>(authorization[i] ^ expected[i]);
  return diff == 0;
}

namespace {

http::Response json_error(int status, const std::string& name, const std::string& message) {
  http::Response r;
  r.status = status;
  r.contentType = "application/json";
  // Both texts go in unescaped, so they must hold no quote, backslash or control character. The
  // callers here pass plain literals.
  r.body = R"({"ok":false,"error":{"name":")" + name + R"(","message":")" + message + R"("}})";
  return r;
}

// Whether Accept-Encoding names brotli ("gzip, deflate, br"); browsers never
// send it with a zero weight, so weights are not read.
bool accepts_brotli(const std::string& acceptEncoding) {
  std::size_t at = 0;
  // The two letters count only as a whole list item. In "gzip, br;q=1" the match at index 6 has a
  // space before it and a semicolon after it, so it is taken; inside a longer word the search
  // moves on past them.
  while ((at = acceptEncoding.find("br", at)) != std::string::npos) {
    const std::size_t after = at + 2;
    const bool startOk = at == 0 || acceptEncoding[at - 1] == ' ' || acceptEncoding[at - 1] == ',';
    const bool endOk = after == acceptEncoding.size() || acceptEncoding[after] == ',' ||
                       acceptEncoding[after] == ' ' || acceptEncoding[after] == ';';
    if (startOk && endOk) return true;
    at = after;
  }
  return false;
}

http::Response document(const std::string& path, const std::string& acceptEncoding, const ServeOptions& options) {
  http::Response res;
  // Scripts and styles are stored brotli-compressed: a browser that takes
  // brotli gets the stored bytes as they are, with no work per request.
  std::string matched;
  if (accepts_brotli(acceptEncoding)) {
    const EmbeddedDocument* raw = find_document(path, kEmbeddedDocuments, kEmbeddedDocumentCount, &matched);
    // HTML takes the path below, because serve_document puts the stored theme and the policy for
    // the inline script on it, which the stored bytes lack. The type is read from the matched
    // path: "/about" has no extension, while the "/about.html" it finds does.
    if (raw != nullptr && content_type_for(matched).rfind("text/html", 0) != 0) {
      res.contentType = content_type_for(matched);
      res.body.assign(reinterpret_cast<const char*>(raw->data), raw->size);
      // Vary keeps a cache from giving these brotli bytes to a client that did not ask for them.
      res.headers = {{"Content-Encoding", "br"},
                     {"Vary", "Accept-Encoding"},
                     {"Cache-Control", "public, max-age=31536000, immutable"},
                     {"X-Content-Type-Options", "nosniff"},
                     {"Referrer-Policy", "no-referrer"}};
      return res;
    }
  }
  // The theme is read again for each request that gets here. An unset reader counts as no theme,
  // since calling an empty std::function would throw.
  auto doc = serve_document(path, options.stored_theme ? options.stored_theme() : std::nullopt);
  if (!doc) {
    res.status = 404;
    res.contentType = "text/plain";
    res.body = "not found";
    return res;
  }
  // A document with a policy may also carry the theme, which can change between requests, so the
  // browser must ask again before reusing it. The others may be kept for a year.
  if (!doc->csp.empty()) {
    res.headers.emplace_back("Content-Security-Policy", doc->csp);
    res.headers.emplace_back("Cache-Control", "no-cache");
  } else {
    res.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
  }
  res.headers.emplace_back("Vary", "Accept-Encoding");
  res.headers.emplace_back("X-Content-Type-Options", "nosniff");
  res.headers.emplace_back("Referrer-Policy", "no-referrer");
  res.contentType = doc->content_type;
  res.body = std::move(doc->body);
  return res;
}

// A slash or percent sign fails here, so "/ipc/a/b" never reaches the dispatcher.
bool is_command_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
          c == '-'))
      return false;
  return true;
}

// An answer without a source is sent from its body; one with a source is streamed and its body is
// not used.
http::Response to_response(FilesAnswer answer) {
  http::Response res;
  res.status = answer.status;
  res.contentType = answer.contentType;
  res.headers = std::move(answer.headers);
  if (!answer.source) {
    res.headers.emplace_back("Cache-Control", "no-store");
    res.body = std::move(answer.body);
    return res;
  }
  auto src = std::move(answer.source);
  // The read position lives on the heap because the lambda cannot change its own captures and
  // copies of it must share one position. If the first read gives 4096 bytes, the next starts at
  // 4096.
  auto offset = std::make_shared<std::uint64_t>(0);
  res.streamSize = src->size();
  res.stream = [src, offset](char* out, std::size_t max) -> long {
    try {
      const std::size_t got = src->read(*offset, out, max);
      *offset += got;
      return static_cast<long>(got);
    } catch (...) {
      // A failed read is reported as -1, so no exception leaves the stream callback.
      return -1;
    }
  };
  return res;
}

bool is_download_id(std::string_view id) {
  if (id.size() != 64) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// POST /files and GET /files/{id}; everything about files is in files_http.
http::Plan file_route(const http::Request& req, files::FileRegistry& registry) {
  if (req.path == "/files") {
    if (req.method != "POST") return http::Plan::answer(json_error(405, "Error", "method not allowed"));
    // Both callbacks run after this function has returned, so they share ownership of the receiver
    // and the flag. The flag holds the result of the latest piece and starts true, so an upload
    // without a single piece still reaches finish as whole.
    auto receiver = std::make_shared<UploadReceiver>(registry, req.query_value("name"));
    auto whole = std::make_shared<bool>(true);
    return http::Plan::streamed(
        registry.uploadCap(), to_response(UploadReceiver::too_large(registry)),
        [receiver, whole](std::string_view piece) { return *whole = receiver->piece(piece); },
        [receiver, whole](http::Request&) { return to_response(receiver->finish(*whole)); });
  }
  // The caller lets in only "/files" and paths that begin with "/files/", so the cut is always in
  // range. A bare "/files/" leaves an empty id, which is_download_id refuses.
  const std::string id = req.path.substr(std::string_view("/files/").size());
  if (req.method != "GET" || !is_download_id(id))
    return http::Plan::answer(json_error(404, "FileError", "this download is unknown or was already fetched"));
  return http::Plan::answer(to_response(take_download(registry, id)));
}

// Global because a signal handler gets no context: the handler writes to end 1 and run_serve reads
// from end 0.
int stop_pipe[2] = {-1, -1};

void note_stop_signal(int) {
  // The handler may interrupt code that is about to read errno after a failed call, and write can
  // change it.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(stop_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

int run_serve(const ServeOptions& options, const commands::Dispatcher& dispatcher, std::ostream& out) {
  // A stop signal may land on any thread (libraries start some before main),
  // so it is caught everywhere and only wakes the loop below through a pipe.
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "kestova-studio: cannot create the stop pipe\n");
    return 1;
  }
  // The pipe is open before the handlers are installed, so a signal that lands during start-up
  // leaves its byte there for the read at the end.
  struct sigaction on_stop {};
  on_stop.sa_handler = note_stop_signal;
  sigemptyset(&on_stop.sa_mask);
  sigaction(SIGINT, &on_stop, nullptr);
  sigaction(SIGTERM, &on_stop, nullptr);

  const std::string token = options.token.empty() ? random_token() : options.token;
  // Captured by reference and still 0 here. With options.port at 0 the real number is known only
  // after bind().
  int port = 0;
  http::Options serverOptions;
  serverOptions.port = options.port;
  serverOptions.workers = 32;
  http::LoopbackServer server(serverOptions, [&](const http::Request& req) -> http::Plan {
    // Checked ahead of every route, so the documents, which need no token, are also refused under
    // a foreign host name.
    if (!host_header_allowed(req.header("Host"), port))
      return http::Plan::answer(json_error(403, "Forbidden", "this server answers only on its loopback address"));
    if (req.path.rfind("/ipc/", 0) == 0) {
      if (!bearer_matches(req.header("Authorization"), token))
        return http::Plan::answer(json_error(401, "Unauthorized", "missing or wrong launch token"));
      // Drops the five characters of "/ipc/". The token was checked first, so a caller without it
      // gets 401 whatever the method or name.
      const std::string command = req.path.substr(5);
      if (req.method != "POST" || !is_command_name(command))
        return http::Plan::answer(json_error(404, "CommandError", "no such route"));
      http::Response tooLarge;
      tooLarge.status = 413;
      tooLarge.contentType = "application/json";
      tooLarge.body = commands::body_too_large_answer();
      // The handler runs later, when the body has been read, so it holds its own copy of the
      // command name. The dispatcher is held by reference and must outlive the server.
      auto plan = http::Plan::buffered(commands::kMaxBodyBytes, std::move(tooLarge),
                                       [&dispatcher, command](http::Request& r) {
                                         auto answer = dispatcher.dispatch_text(command, r.body);
                                         if (!answer)
                                           return json_error(400, "CommandError", "the request body is not JSON");
                                         http::Response res;
                                         res.contentType = "application/json";
                                         res.headers.emplace_back("Cache-Control", "no-store");
                                         res.body = std::move(*answer);
                                         return res;
                                       });
      // A declared small body: the limit is known before a byte of it is read.
      if (dispatcher.immediate(command) && req.contentLength && *req.contentLength <= commands::kImmediateBodyBytes)
        plan.immediate();
      return plan;
    }
    // Without a registry these paths are treated like any other document request.
    if (options.files && (req.path == "/files" || req.path.rfind("/files/", 0) == 0)) {
      // Uploads need the token; a download link carries no header, and its id is the secret.
      if (req.path == "/files" && !bearer_matches(req.header("Authorization"), token))
        return http::Plan::answer(json_error(401, "Unauthorized", "missing or wrong launch token"));
      return file_route(req, *options.files);
    }
    if (req.method != "GET" && req.method != "HEAD") return http::Plan::answer(json_error(405, "Error", "method not allowed"));
    // The limit of 0 means a GET or HEAD that brings a body gets the 413.
    return http::Plan::buffered(0, json_error(413, "Error", "a document request has no body"),
                                [&options](http::Request& r) {
                                  return document(r.path, r.header("Accept-Encoding"), options);
                                });
  });

  try {
    port = server.bind();
  } catch (const std::exception&) {
    // A port is named only when one was asked for; with 0 there is no number to report.
    const std::string where = options.port > 0 ? "127.0.0.1:" + std::to_string(options.port) : "127.0.0.1";
    log::log_line("fatal: cannot listen on " + where);
    std::fprintf(stderr, "kestova-studio: cannot listen on %s\n", where.c_str());
    return 1;
  }
  try {
    server.start();
  } catch (const std::exception& e) {
    log::log_line(std::string("fatal: ") + e.what());
    std::fprintf(stderr, "kestova-studio: %s\n", e.what());
    return 1;
  }

  // The socket already listens, so clients may connect as soon as the line is out.
  out << "Kestova Studio serving at http://127.0.0.1:" << port << "/?token=" << token << std::endl;

  char byte = 0;
  // A signal handled on this thread makes read fail with EINTR, but the handler has written its
  // byte by then, so the next read returns at once.
  while (::read(stop_pipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  // Handlers waiting on a silent server would hold the stop below.
  bridge::abort_all_transfers();
  server.stop();
  return 0;
}

}  // namespace kestova::host
