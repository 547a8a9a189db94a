#include "core/bridge/transport.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <mutex>

namespace kestova::bridge {
namespace {

// Idle handles kept per transport; more may run at once, the rest are closed.
constexpr std::size_t kIdleHandles = 8;
// How long the transfer loop waits for socket activity before looking at the
// caller's signal again.
constexpr int kPollMillis = 50;

std::atomic<bool> g_aborted{false};

// libcurl is opened on the first request instead of being linked: with the
// TLS libraries it brings it maps about 4 MB at start, which a window that
// never reaches a server (the offline mock, a login screen left open) would
// carry for nothing. The header still gives the types and constants; this
// file calls libcurl only through this table, and nothing links libcurl, so a
// direct call would not build.
#define STUDIO_CURL_FUNCTIONS(X)                                                                                 \
  X(global_init) X(easy_init) X(easy_cleanup) X(easy_reset) X(easy_setopt) X(easy_getinfo) X(easy_strerror)     \
  X(multi_init) X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) X(multi_perform) X(multi_poll)        \
  X(multi_info_read) X(multi_strerror) X(share_init) X(share_cleanup) X(share_setopt) X(slist_append)             \
  X(slist_free_all)

struct Curl {
#define STUDIO_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  STUDIO_CURL_FUNCTIONS(STUDIO_CURL_MEMBER)
#undef STUDIO_CURL_MEMBER
};

// libcurl's soname, the same since 2006; the one the build's headers belong to.
constexpr const char* kCurlLibrary = "libcurl.so.4";

struct LoadedCurl {
  Curl api;
  std::string error;  // empty when loaded
};

LoadedCurl open_curl() {
  LoadedCurl out;
  void* handle = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    out.error = std::string("cannot load the HTTP library: ") + (why ? why : kCurlLibrary);
    return out;
  }
#define STUDIO_CURL_RESOLVE(name)                                                                 \
  out.api.name = reinterpret_cast<decltype(out.api.name)>(::dlsym(handle, "curl_" #name));        \
  if (!out.api.name) {                                                                             \
    out.error = std::string("the HTTP library ") + kCurlLibrary + " lacks curl_" #name;            \
    return out;                                                                                    \
  }
  STUDIO_CURL_FUNCTIONS(STUDIO_CURL_RESOLVE)
#undef STUDIO_CURL_RESOLVE
  // Kept open for the life of the process: handles may outlive any one user.
  if (out.api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) out.error = "the HTTP library did not start";
  return out;
}

// The loaded table, or null with `error` saying why it could not be loaded.
const Curl* curl_api(std::string& error) {
  static const LoadedCurl loaded = open_curl();
  if (!loaded.error.empty()) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.api;
}

struct Slot {
  const Curl& curl;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::array<char, CURL_ERROR_SIZE> errors{};

  explicit Slot(const Curl& api) : curl(api), multi(api.multi_init()), easy(api.easy_init()) {}
  ~Slot() {
    if (easy) curl.easy_cleanup(easy);
    if (multi) curl.multi_cleanup(multi);
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
};

struct Sink {
  const Curl& curl;
  std::string* body;
  std::optional<std::size_t> cap;
  CURL* easy;
  bool truncated = false;
  bool sized = false;
};

// Sized once from the declared length: grown by doubling instead, a large
// answer briefly needs its old and new buffers together, up to 3x its size.
void reserve_declared(Sink& sink) {
  sink.sized = true;
  curl_off_t declared = -1;
  if (sink.curl.easy_getinfo(sink.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) != CURLE_OK || declared <= 0) return;
  auto want = static_cast<std::size_t>(declared);
  if (sink.cap && *sink.cap < want) want = *sink.cap;
  // A length the peer claims is only trusted up to a bound: past it the body grows as it comes.
  constexpr std::size_t kMaxReserve = std::size_t{256} << 20;
  if (want > kMaxReserve) return;
  try {
    sink.body->reserve(want + HttpResult::kBodyRoom);
  } catch (const std::bad_alloc&) {
    // Grown as it comes instead; a real shortage fails the append below.
  }
}

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (!sink->sized) reserve_declared(*sink);
  if (sink->cap) {
    const size_t room = *sink->cap > sink->body->size() ? *sink->cap - sink->body->size() : 0;
    if (n > room) {
      sink->body->append(data, room);
      sink->truncated = true;
      return 0;  // enough: ends the transfer with a write error we expect
    }
  }
  sink->body->append(data, n);
  return n;
}

}  // namespace

void abort_all_transfers() noexcept { g_aborted.store(true); }
bool transfers_aborted() noexcept { return g_aborted.load(); }

struct HttpTransport::Impl {
  std::once_flag started;
  const Curl* curl = nullptr;
  std::string loadError;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;
  mutable std::mutex poolMu;
  mutable std::vector<std::unique_ptr<Slot>> idle;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->shareLocks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Impl*>(user)->shareLocks[data].unlock(); }

  // Loads libcurl on the first request and sets up what the handles share.
  void start() {
    curl = curl_api(loadError);
    if (!curl) return;
    // DNS answers and TLS sessions are shared between the handles; connections
    // stay with their handle (sharing live connections across threads is unsafe).
    share = curl->share_init();
    if (share) {
      curl->share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
      curl->share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
      curl->share_setopt(share, CURLSHOPT_USERDATA, this);
      curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
  }

  std::unique_ptr<Slot> take() const {
    {
      std::lock_guard lock(poolMu);
      if (!idle.empty()) {
        auto slot = std::move(idle.back());
        idle.pop_back();
        return slot;
      }
    }
    return std::make_unique<Slot>(*curl);
  }

  void give_back(std::unique_ptr<Slot> slot) const {
    std::lock_guard lock(poolMu);
    if (idle.size() < kIdleHandles) idle.push_back(std::move(slot));
  }
};

HttpTransport::HttpTransport() : impl_(std::make_unique<Impl>()) {}

HttpTransport::~HttpTransport() {
  impl_->idle.clear();
  if (impl_->share) impl_->curl->share_cleanup(impl_->share);
}

HttpResult HttpTransport::perform(const HttpRequest& request, const CancelSignal* cancel) const {
  HttpResult result;
  auto is_cancelled = [&] { return g_aborted.load() || (cancel != nullptr && cancel->cancelled()); };
  if (is_cancelled()) {
    result.cancelled = true;
    return result;
  }

  std::call_once(impl_->started, [this] { impl_->start(); });
  if (!impl_->curl) {
    result.failed = true;
    result.unusable = true;
    result.error = impl_->loadError;
    return result;
  }
  const Curl& curl = *impl_->curl;

  std::unique_ptr<Slot> slot = impl_->take();
  if (!slot->multi || !slot->easy) {
    result.failed = true;
    result.error = "out of memory";
    return result;
  }
  CURL* easy = slot->easy;
  curl.easy_reset(easy);  // keeps the live connection, drops every option
  slot->errors[0] = '\0';

  curl_slist* headers = nullptr;
  for (const std::string& h : request.headers) {
    curl_slist* next = curl.slist_append(headers, h.c_str());
    if (next) headers = next;
  }
  Sink sink{curl, &result.body, request.maxBytes, easy};

  curl.easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  // A cancel during a slow name lookup must not wait for the resolver thread.
  curl.easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, slot->errors.data());
  curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_data);
  curl.easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  if (impl_->share) curl.easy_setopt(easy, CURLOPT_SHARE, impl_->share);
  if (headers) curl.easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  if (request.method == "POST") {
    // libcurl reads the body in place: it must outlive the transfer.
    static const std::string kNoBody;
    const std::string& body = request.body ? *request.body : kNoBody;
    curl.easy_setopt(easy, CURLOPT_POST, 1L);
    curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl.easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  } else {
    curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }

  CURLcode code = CURLE_OK;
  CURLMcode mcode = curl.multi_add_handle(slot->multi, easy);
  if (mcode == CURLM_OK) {
    for (;;) {
      int running = 0;
      mcode = curl.multi_perform(slot->multi, &running);
      if (mcode != CURLM_OK || running == 0) break;
      if (is_cancelled()) {
        result.cancelled = true;
        break;
      }
      mcode = curl.multi_poll(slot->multi, nullptr, 0, kPollMillis, nullptr);
      if (mcode != CURLM_OK) break;
    }
    // Drained even after a cancel, so no stale message meets the next transfer.
    int left = 0;
    while (CURLMsg* msg = curl.multi_info_read(slot->multi, &left))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) code = msg->data.result;
    curl.multi_remove_handle(slot->multi, easy);
  }

  if (!result.cancelled && is_cancelled() && (mcode != CURLM_OK || code != CURLE_OK)) result.cancelled = true;
  if (!result.cancelled) {
    curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
    char* type = nullptr;
    if (curl.easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) result.contentType = type;
    result.truncated = sink.truncated;
    if (mcode != CURLM_OK) {
      result.failed = true;
      result.error = curl.multi_strerror(mcode);
    } else if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sink.truncated)) {
      result.failed = true;
      result.error = slot->errors[0] != '\0' ? std::string(slot->errors.data()) : curl.easy_strerror(code);
    }
  }
  // Nothing runs on an idle handle, and it is reset before its next use, so
  // the options pointing at this call's locals are harmless from here on.
  curl.slist_free_all(headers);
  impl_->give_back(std::move(slot));
  return result;
}

}  // namespace kestova::bridge
