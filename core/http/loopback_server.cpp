#include "core/http/loopback_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/base/signal_stack.hpp"

namespace kestova::http {

using Clock = std::chrono::steady_clock;

std::string Request::query_value(std::string_view name) const {
  for (const auto& [k, v] : query)
    if (k == name) return v;
  return {};
}

std::string Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < k.size() && same; ++i) {
      char a = k[i], b = name[i];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
      same = a == b;
    }
    if (same) return v;
  }
  return {};
}

Plan Plan::answer(Response r) {
  Plan p;
  p.kind = Kind::Answer;
  p.response = std::move(r);
  return p;
}

Plan Plan::buffered(std::size_t maxBody, Response tooLarge, Finish finish) {
  Plan p;
  p.kind = Kind::Buffered;
  p.maxBody = maxBody;
  p.response = std::move(tooLarge);
  p.finish = std::move(finish);
  return p;
}

Plan Plan::streamed(std::uint64_t maxBody, Response tooLarge, Chunk chunk, Finish finish) {
  Plan p;
  p.kind = Kind::Streamed;
  p.maxBody = maxBody;
  p.response = std::move(tooLarge);
  p.chunk = std::move(chunk);
  p.finish = std::move(finish);
  return p;
}

bool loopback_host_allowed(std::string_view host, int port) {
  const std::string p = ":" + std::to_string(port);
  return host == "127.0.0.1" + p || host == "localhost" + p;
}

std::string media_type(std::string_view contentType) {
  std::string out;
  for (char c : contentType) {
    if (c == ';') break;
    if (c == ' ' || c == '\t') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

namespace {

// Threads running finished requests' handlers, first come first served. A
// thread starts only when a job finds every running one busy (up to `max`),
// so a server that answers one request at a time keeps one worker, and a
// start pays for no thread it does not use.
class Workers {
public:
  explicit Workers(unsigned max) : max_(max == 0 ? 1 : max) {}
  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(job));
      if (idle_ < queue_.size() && threads_.size() < max_) {
        ++idle_;  // counted idle until it takes its first job
        threads_.emplace_back([this] { loop(); });
      }
    }
    cv_.notify_one();
  }
  // Waits up to `limit` for queued and running jobs; true when all are done.
  bool drain(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return idle_cv_.wait_for(lock, limit, [&] { return queue_.empty() && running_ == 0; });
  }
  // Ends the threads: joined when they are idle, else left to finish alone.
  void shut(bool join) {
    {
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) {
      if (join) t.join();
      else t.detach();
    }
    threads_.clear();
  }

private:
  void loop() {
    signal_stack::ensure_for_this_thread();
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto job = std::move(queue_.front());
      queue_.pop_front();
      --idle_;
      ++running_;
      lock.unlock();
      try {
        job();
      } catch (...) {
      }
      lock.lock();
      --running_;
      ++idle_;
      if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_, idle_cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  const std::size_t max_;
  std::size_t idle_ = 0;  // threads started and not running a job
  unsigned running_ = 0;
  bool closing_ = false;
};

Response plain(int status, std::string text) {
  Response r;
  r.status = status;
  r.contentType = "text/plain; charset=utf-8";
  r.body = std::move(text);
  return r;
}

// One request from its head to its answer.
struct Exchange {
  Request request;
  Plan plan;
  std::uint64_t received = 0;
  bool tooLarge = false;
  bool stopped = false;  // the route's chunk handler said no more
  bool dispatched = false;
  std::optional<Response> result;  // set by the worker, read after resume
};

// What the deadline sweeper knows of one connection.
struct Tracked {
  int fd = -1;
  Clock::time_point waitingSince;
  bool inRequest = false;
};

}  // namespace

struct LoopbackServer::Impl {
  Options options;
  Route route;
  int listenFd = -1;
  int port = 0;
  MHD_Daemon* daemon = nullptr;
  std::unique_ptr<Workers> workers;
  std::thread sweeper;
  std::mutex stopMu;
  std::condition_variable stopCv;
  bool stopping = false;
  bool stopped = false;
  // Set while stopping: requests completing now are answered at once, so no
  // connection is left waiting on a worker when the daemon ends.
  std::mutex dispatchMu;  // orders `closing` against handing a request to a worker
  bool closing = false;

  std::mutex trackedMu;
  std::map<MHD_Connection*, Tracked> tracked;

  ~Impl() {
    if (listenFd >= 0) ::close(listenFd);
  }

  void set_waiting(MHD_Connection* c, bool inRequest) {
    std::lock_guard lock(trackedMu);
    auto it = tracked.find(c);
    if (it == tracked.end()) return;
    it->second.inRequest = inRequest;
    it->second.waitingSince = Clock::now();
  }

  // Closes connections that have waited too long for a request's head. The
  // socket is shut down, not closed: the event loop then sees the end and
  // releases it in its own time.
  void sweep_loop() {
    std::unique_lock stopLock(stopMu);
    while (!stopping) {
      stopCv.wait_for(stopLock, std::chrono::milliseconds(250));
      if (stopping) break;
      const auto limit = std::chrono::seconds(options.headDeadlineSeconds);
      const auto now = Clock::now();
      std::lock_guard lock(trackedMu);
      for (auto& [conn, t] : tracked) {
        if (t.inRequest || now - t.waitingSince < limit || t.fd < 0) continue;
        ::shutdown(t.fd, SHUT_RDWR);
        t.fd = -1;  // once is enough
      }
    }
  }

  static void on_connection(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<Impl*>(cls);
    std::lock_guard lock(self->trackedMu);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
      self->tracked[c] = Tracked{info ? info->connect_fd : -1, Clock::now(), false};
    } else {
      // Reported before the socket is closed, so the sweeper never touches a reused descriptor.
      self->tracked.erase(c);
    }
  }

  static void on_completed(void* cls, MHD_Connection* c, void** state, MHD_RequestTerminationCode) {
    auto* self = static_cast<Impl*>(cls);
    auto* ex = static_cast<Exchange*>(*state);
    *state = nullptr;
    const bool large = ex != nullptr && ex->received >= self->options.trimAfterBytes;
    delete ex;
    self->set_waiting(c, false);
    // A large body leaves the allocator holding freed memory; hand it back.
    if (large) ::malloc_trim(0);
  }

  static size_t keep_url(void*, MHD_Connection*, char* s) { return std::strlen(s); }

  static MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
    static_cast<Request*>(cls)->headers.emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
  }

  static MHD_Result collect_query(void* cls, MHD_ValueKind, const char* key, const char* value) {
    static_cast<Request*>(cls)->query.emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
  }

  static MHD_Result queue(MHD_Connection* c, Response&& r) {
    MHD_Response* resp = nullptr;
    if (r.stream) {
      auto* fn = new std::function<long(char*, std::size_t)>(std::move(r.stream));
      resp = MHD_create_response_from_callback(
          r.streamSize ? *r.streamSize : MHD_SIZE_UNKNOWN, 64 * 1024,
          [](void* cls, uint64_t, char* buf, size_t max) -> ssize_t {
            long n = -1;
            try {
              n = (*static_cast<std::function<long(char*, std::size_t)>*>(cls))(buf, max);
            } catch (...) {
              n = -1;
            }
            if (n < 0) return MHD_CONTENT_READER_END_WITH_ERROR;
            if (n == 0) return MHD_CONTENT_READER_END_OF_STREAM;
            return static_cast<ssize_t>(n);
          },
          fn, [](void* cls) { delete static_cast<std::function<long(char*, std::size_t)>*>(cls); });
      if (resp == nullptr) delete fn;
    } else {
      // The body moves into the answer as it is: no copy of a large one.
      auto* body = new std::string(std::move(r.body));
      resp = MHD_create_response_from_buffer_with_free_callback_cls(
          body->size(), body->data(), [](void* cls) { delete static_cast<std::string*>(cls); }, body);
      if (resp == nullptr) delete body;
    }
    if (resp == nullptr) return MHD_NO;
    if (!r.contentType.empty()) MHD_add_response_header(resp, "Content-Type", r.contentType.c_str());
    for (const auto& [k, v] : r.headers) MHD_add_response_header(resp, k.c_str(), v.c_str());
    const MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(r.status), resp);
    MHD_destroy_response(resp);
    return ok;
  }

  static MHD_Result on_request(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                               const char* upload, size_t* uploadSize, void** state) {
    auto* self = static_cast<Impl*>(cls);
    auto* ex = static_cast<Exchange*>(*state);
    if (ex == nullptr) {
      // The head is in: the route decides what becomes of the body.
      self->set_waiting(c, true);
      ex = new Exchange();
      *state = ex;
      ex->request.method = method ? method : "";
      ex->request.path = url ? url : "";
      MHD_get_connection_values(c, MHD_HEADER_KIND, &Impl::collect_header, &ex->request);
      MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, &Impl::collect_query, &ex->request);
      if (const char* cl = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(cl, &end, 10);
        if (end != cl && *end == '\0') ex->request.contentLength = n;
      }
      try {
        ex->plan = self->route(ex->request);
      } catch (const std::exception&) {
        return queue(c, plain(500, "internal error"));
      }
      if (ex->plan.kind == Plan::Kind::Answer) return queue(c, std::move(ex->plan.response));
      // A declared length past the limit is refused before a byte of it is read.
      if (ex->request.contentLength && *ex->request.contentLength > ex->plan.maxBody)
        return queue(c, std::move(ex->plan.response));
      if (ex->plan.kind == Plan::Kind::Buffered && ex->request.contentLength)
        ex->request.body.reserve(static_cast<std::size_t>(*ex->request.contentLength));
      return MHD_YES;
    }

    if (*uploadSize > 0) {
      const std::size_t n = *uploadSize;
      *uploadSize = 0;
      ex->received += n;
      if (ex->tooLarge || ex->stopped) return MHD_YES;
      if (ex->received > ex->plan.maxBody) {
        // Nothing more is kept; the rest is read and dropped so the answer can be sent.
        ex->tooLarge = true;
        std::string().swap(ex->request.body);
        return MHD_YES;
      }
      if (ex->plan.kind == Plan::Kind::Buffered) {
        ex->request.body.append(upload, n);
      } else {
        try {
          ex->stopped = !ex->plan.chunk(std::string_view(upload, n));
        } catch (...) {
          ex->stopped = true;
        }
      }
      return MHD_YES;
    }

    if (ex->result) {
      Response r = std::move(*ex->result);
      ex->result.reset();
      return queue(c, std::move(r));
    }
    if (ex->dispatched) return MHD_YES;
    if (ex->tooLarge && ex->plan.kind == Plan::Kind::Buffered) return queue(c, std::move(ex->plan.response));

    if (ex->plan.here && ex->plan.kind == Plan::Kind::Buffered) {
      Response r;
      try {
        r = ex->plan.finish(ex->request);
      } catch (const std::exception&) {
        r = plain(500, "internal error");
      }
      std::string().swap(ex->request.body);
      return queue(c, std::move(r));
    }

    std::lock_guard dispatchLock(self->dispatchMu);
    if (self->closing) return queue(c, plain(503, "the server is stopping"));
    // The request is complete: its handler runs on a worker while the
    // connection waits, suspended, without holding the event loop.
    ex->dispatched = true;
    MHD_suspend_connection(c);
    self->workers->post([ex, c] {
      Response r;
      try {
        r = ex->plan.finish(ex->request);
      } catch (const std::exception&) {
        r = plain(500, "internal error");
      }
      if (ex->tooLarge) r = std::move(ex->plan.response);
      std::string().swap(ex->request.body);
      ex->result = std::move(r);
      MHD_resume_connection(c);
    });
    return MHD_YES;
  }
};

LoopbackServer::LoopbackServer(Options options, Route route) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->route = std::move(route);
}

LoopbackServer::~LoopbackServer() { stop(); }

int LoopbackServer::bind() {
  if (impl_->listenFd >= 0) return impl_->port;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw std::runtime_error("cannot make a socket");
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(impl_->options.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A full backlog: clients that connect per request never wait for a SYN retry.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(impl_->options.port));
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  impl_->listenFd = fd;
  impl_->port = ntohs(addr.sin_port);
  return impl_->port;
}

void LoopbackServer::start() {
  bind();
  std::lock_guard lock(impl_->stopMu);
  if (impl_->stopping || impl_->daemon != nullptr) return;
  impl_->workers = std::make_unique<Workers>(impl_->options.workers);
  const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
  impl_->daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &Impl::on_request, impl_.get(),                           //
      MHD_OPTION_LISTEN_SOCKET, impl_->listenFd,                                            //
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(impl_->options.idleSeconds),      //
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(impl_->options.maxConnections),     //
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(64 * 1024),                    //
      MHD_OPTION_NOTIFY_COMPLETED, &Impl::on_completed, impl_.get(),                         //
      MHD_OPTION_NOTIFY_CONNECTION, &Impl::on_connection, impl_.get(),                       //
      MHD_OPTION_UNESCAPE_CALLBACK, &Impl::keep_url, nullptr,                                //
      MHD_OPTION_END);
  if (impl_->daemon == nullptr) {
    impl_->workers->shut(true);
    impl_->workers.reset();
    throw std::runtime_error("cannot start serving on 127.0.0.1:" + std::to_string(impl_->port));
  }
  impl_->sweeper = std::thread([impl = impl_.get()] { impl->sweep_loop(); });
}

void LoopbackServer::stop() {
  {
    std::lock_guard lock(impl_->stopMu);
    if (impl_->stopped) return;
    impl_->stopping = true;
    impl_->stopped = true;
  }
  impl_->stopCv.notify_all();
  if (impl_->sweeper.joinable()) impl_->sweeper.join();
  if (impl_->daemon == nullptr) return;
  {
    std::lock_guard lock(impl_->dispatchMu);
    impl_->closing = true;
  }
  // From here the listening socket is ours again: no new connections.
  const MHD_socket listening = MHD_quiesce_daemon(impl_->daemon);
  if (listening != MHD_INVALID_SOCKET) ::close(listening);
  impl_->listenFd = -1;
  // Handlers under way resume their connections when done. One that hangs
  // (a server that never answers) must not hold up the end of the process:
  // then the daemon is left to the exit.
  if (impl_->workers->drain(std::chrono::seconds(3))) {
    MHD_stop_daemon(impl_->daemon);
    impl_->workers->shut(true);
  } else {
    impl_->workers->shut(false);
    impl_->workers.release();
  }
  impl_->daemon = nullptr;
}

int LoopbackServer::port() const { return impl_->port; }

}  // namespace kestova::http
