// The Secret Service (gnome-keyring, KWallet, ...) through libsecret.
#include "core/store/vault.hpp"

#if defined(STUDIO_HAVE_LIBSECRET)

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/base/log.hpp"

namespace kestova::store {
namespace {

// Worker threads may still use the pointer after the call that started them has timed out, so the
// schema is a static that is never freed. With SECRET_SCHEMA_NONE libsecret matches the schema
// name as well as the key, so changing either name here would leave items saved earlier
// unfindable.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "io.kestova.studio.Credential",
      SECRET_SCHEMA_NONE,
      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Without a session bus address and without the standard per-user socket,
// GLib would try to autolaunch a bus (which can hang headless): answer at once.
bool session_bus_present() {
  // A non-empty address is enough; no connection is tried here, so a dead bus shows up later as an
  // error or a timeout.
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (addr && *addr) return true;
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (!run || !*run) return false;
  // With XDG_RUNTIME_DIR=/run/user/1000 this checks /run/user/1000/bus; a plain file or directory
  // of that name does not count.
  struct stat st {};
  const std::string sock = std::string(run) + "/bus";
  return ::stat(sock.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The result of one libsecret call, shared with the thread that runs it so a
// call that never returns (a prompt nobody answers, a bus that never replies)
// cannot hold up the caller.
struct Job {
  // Guards the fields below. The worker fills them in one go and sets done last, so a waiter that
  // sees done also sees the whole result.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  VaultStatus status = VaultStatus::unavailable;
  std::string secret;
  std::string error;
};

// A call waits 8 s for an answer, then 1 s more after cancelling, so run_bounded gives up after
// about 9 s.
constexpr auto kDeadline = std::chrono::seconds(8);
constexpr auto kGrace = std::chrono::seconds(1);

// Runs fn on a detached thread and waits for it with a deadline. fn must own what it uses by
// value, because after a timeout it can go on running when the caller's stack frame is gone.
template <class Fn>
VaultLoad run_bounded(Fn fn) {
  auto job = std::make_shared<Job>();
  GCancellable* cancel = g_cancellable_new();
  g_object_ref(cancel);  // one reference for the worker
  std::thread([job, cancel, fn]() mutable {
    // Results go into locals first, so the job's mutex is not held during the blocking call and
    // the caller's timed wait can end on time.
    VaultStatus st = VaultStatus::unavailable;
    std::string secret, error;
    fn(cancel, st, secret, error);
    g_object_unref(cancel);
    std::lock_guard lock(job->mu);
    job->status = st;
    job->secret = std::move(secret);
    job->error = std::move(error);
    job->done = true;
    job->cv.notify_all();
  }).detach();

  std::unique_lock lock(job->mu);
  // The predicate covers spurious wakeups and a worker that finished before the wait began.
  if (!job->cv.wait_for(lock, kDeadline, [&] { return job->done; })) {
    // Cancelling asks libsecret to return early; the short second wait lets an answer or a
    // cancellation error still arrive.
    g_cancellable_cancel(cancel);
    job->cv.wait_for(lock, kGrace, [&] { return job->done; });
  }
  // Drops only the caller's reference; a late worker still holds its own, and its copy of job.
  g_object_unref(cancel);
  if (!job->done) {
    log::log_line("vault: the Secret Service did not answer in time");
    return {VaultStatus::unavailable, {}};
  }
  // A missing secret is an ordinary answer and is not logged.
  if (job->status == VaultStatus::unavailable && !job->error.empty()) {
    log::log_line("vault: " + job->error);
  }
  VaultLoad out{job->status, {}};
  if (job->status == VaultStatus::ok) out.secret = std::move(job->secret);
  return out;
}

class SecretServiceVault : public Vault {
public:
  VaultStatus save(std::string_view key, std::string_view secret) override {
    if (!session_bus_present()) return VaultStatus::unavailable;
    std::lock_guard lock(mu_);
    std::string k(key), s(secret);
    // Copies of key and secret are captured, not the views or this, since the worker may outlive
    // both.
    return run_bounded([k, s](GCancellable* c, VaultStatus& st, std::string&, std::string& err) {
             GError* e = nullptr;
             const std::string label = "Kestova Studio session (" + k + ")";
             // libsecret replaces an item with the same attributes, so a second save under one key
             // leaves a single item.
             const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                            s.c_str(), c, &e, "key", k.c_str(), nullptr);
             st = ok ? VaultStatus::ok : VaultStatus::unavailable;
             if (e) {
               err = e->message ? e->message : "store failed";
               g_error_free(e);
             }
           })
        .status;
  }

  VaultLoad load(std::string_view key) override {
    if (!session_bus_present()) return {VaultStatus::unavailable, {}};
    std::lock_guard lock(mu_);
    std::string k(key);
    return run_bounded([k](GCancellable* c, VaultStatus& st, std::string& secret, std::string& err) {
      GError* e = nullptr;
      gchar* pw = secret_password_lookup_sync(schema(), c, &e, "key", k.c_str(), nullptr);
      // A null password alone is ambiguous: with an error set the lookup failed, without one
      // nothing is stored under the key.
      if (e) {
        err = e->message ? e->message : "lookup failed";
        g_error_free(e);
        st = VaultStatus::unavailable;
      } else if (pw) {
        secret = pw;
        st = VaultStatus::ok;
      } else {
        st = VaultStatus::missing;
      }
      if (pw) secret_password_free(pw);  // wipes the copy
    });
  }

  VaultStatus erase(std::string_view key) override {
    if (!session_bus_present()) return VaultStatus::unavailable;
    std::lock_guard lock(mu_);
    std::string k(key);
    return run_bounded([k](GCancellable* c, VaultStatus& st, std::string&, std::string& err) {
             GError* e = nullptr;
             secret_password_clear_sync(schema(), c, &e, "key", k.c_str(), nullptr);
             // The return value of the clear only tells whether an item was removed, so it is
             // ignored and e alone decides failure.
             st = VaultStatus::ok;
             if (e) {
               err = e->message ? e->message : "clear failed";
               g_error_free(e);
               st = VaultStatus::unavailable;
             }
           })
        .status;
  }

private:
  std::mutex mu_;  // one Secret Service conversation at a time
};

}  // namespace

std::shared_ptr<Vault> make_system_vault() { return std::make_shared<SecretServiceVault>(); }

}  // namespace kestova::store

#else  // built without libsecret (and Windows until its Credential Manager vault exists)

namespace kestova::store {
std::shared_ptr<Vault> make_system_vault() { return std::make_shared<UnavailableVault>(); }
}  // namespace kestova::store

#endif
