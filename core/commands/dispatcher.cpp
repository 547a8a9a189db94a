/*
 * Runs commands by name and turns their results and failures into JSON answers. dispatch takes
 * parsed arguments and returns a tree; dispatch_text takes a request body and returns text,
 * passing a text handler's output on unparsed and leaving other names to dispatch. Both look among
 * the text handlers first, so a name registered in both maps runs as text. When `keep` is true and
 * a keeper is set, the keeper takes the text and supplies what is shown. Separately, run_async
 * hands jobs to a process-wide pool of detached threads.
 */
#include "core/commands/dispatcher.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/commands/args.hpp"
#include "core/base/json_parse.hpp"
#include "core/base/signal_stack.hpp"

namespace kestova::commands {
namespace {

Json error_answer(const std::string& name, const std::string& message,
                  const std::optional<std::string>& code = std::nullopt,
                  const std::optional<std::string>& correlation = std::nullopt, bool aborted = false) {
  Json err = Json::object();
  err["name"] = name;
  err["message"] = message;
  if (code) err["code"] = *code;
  if (correlation) err["correlationId"] = *correlation;
  if (aborted) err["aborted"] = true;
  Json out = Json::object();
  out["ok"] = false;
  out["error"] = std::move(err);
  return out;
}

// Args is built directly, not through Args::object, so arguments that are no object, or a `keep`
// that is no boolean, read as false instead of throwing.
bool wants_keep(const Json& args) { return Args(args).optional_bool("keep").value_or(false); }

std::optional<std::size_t> head_of(const Json& args) {
  // The lower bound of 0 refuses a negative count, which the cast to size_t would otherwise turn
  // into a huge one.
  const auto n = Args(args).optional_int("head", 0);
  if (!n) return std::nullopt;
  return static_cast<std::size_t>(*n);
}

}  // namespace

// Adding a name again replaces its earlier handler.
void Dispatcher::add(std::string name, Handler handler) { handlers_[std::move(name)] = std::move(handler); }

void Dispatcher::add_text(std::string name, TextHandler handler) {
  text_handlers_[std::move(name)] = std::move(handler);
}

bool Dispatcher::has(std::string_view name) const {
  return handlers_.find(name) != handlers_.end() || text_handlers_.find(name) != text_handlers_.end();
}

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : handlers_) out.push_back(name);
  for (const auto& [name, _] : text_handlers_) out.push_back(name);
  return out;
}

namespace {

// Runs `fn`, turning every throw into the error answer.
template <class Fn>
Json guarded(std::string_view command, Fn&& fn) noexcept {
  // The order of the handlers matters. ArgumentError comes first because only its message gets the
  // command's name in front, and Json::exception must precede std::exception, its base, to be
  // reported as the caller's mistake.
  try {
    return fn();
  } catch (const ArgumentError& e) {
    return error_answer(e.name(), std::string(command) + ": " + e.what(), e.code());
  } catch (const StudioError& e) {
    return error_answer(e.name(), e.what(), e.code(), e.correlationId, e.aborted);
  } catch (const Json::exception& e) {
    // A member of the wrong type in the arguments: the caller's mistake.
    return error_answer("CommandError", std::string("invalid arguments: ") + e.what());
  } catch (const std::exception& e) {
    return error_answer("Error", e.what());
  } catch (...) {
    return error_answer("Error", "unknown failure");
  }
}

}  // namespace

Json Dispatcher::dispatch(std::string_view name, const Json& args) const noexcept {
  return guarded(name, [&]() -> Json {
    Json out = Json::object();
    if (auto t = text_handlers_.find(name); t != text_handlers_.end()) {
      // Setting this before the handler runs does no harm: if the handler throws, `out` is
      // discarded and guarded returns an error answer.
      out["ok"] = true;
      std::string text = t->second(args);
      Kept kept;
      if (wants_keep(args) && keeper_) kept = keeper_(std::move(text), head_of(args));
      // Once the keeper has run, `text` has been moved from, so the keeper's answer or its kept
      // text is used; the local text serves only when nothing was kept.
      const std::string& shown = !kept.answer.empty() ? kept.answer : kept.text ? *kept.text : text;
      const std::string& ref = kept.ref;
      Json result;
      if (const auto status = json::parse(shown, result); status != json::ParseStatus::Ok)
        throw StudioError("Error", json::problem_text(status, "the answer"));
      out["result"] = std::move(result);
      if (!ref.empty()) out["resultRef"] = ref;
      return out;
    }
    auto it = handlers_.find(name);
    if (it == handlers_.end()) return error_answer("CommandError", "unknown command: " + std::string(name));
    Json result = it->second(args);
    out["ok"] = true;
    out["result"] = std::move(result);
    return out;
  });
}

std::string body_too_large_answer() {
  return error_answer("CommandError", "the request body is larger than " + std::to_string(kMaxBodyBytes >> 20) +
                                          " MiB; large data goes through a file")
      .dump();
}

std::optional<std::string> Dispatcher::dispatch_text(std::string_view name, std::string_view body) const noexcept {
  try {
    if (body.size() > kMaxBodyBytes) return body_too_large_answer();
    Json args = Json::object();
    // A body that is empty or holds only JSON whitespace counts as an empty object, so commands
    // without arguments need no body.
    bool blank = true;
    for (char c : body) {
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
        blank = false;
        break;
      }
    }
    if (!blank) {
      const auto status = json::parse(body, args);
      // No value means the body was not JSON at all, which the caller can tell apart from a
      // command that ran and failed.
      if (status == json::ParseStatus::NotJson) return std::nullopt;
      // Valid JSON, but deeper than any command takes: refused before a handler walks it.
      if (status == json::ParseStatus::TooDeep)
        return error_answer("CommandError", json::problem_text(status, "the request body"))
            .dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    if (auto t = text_handlers_.find(name); t != text_handlers_.end()) {
      // The answer text goes out as it came: no tree is built for it.
      std::string text;
      // Null signals success, since error answers are objects; the handler's text leaves through
      // the captured variable.
      Json failure = guarded(name, [&]() -> Json {
        text = t->second(args);
        return nullptr;
      });
      if (!failure.is_null()) return failure.dump(-1, ' ', false, Json::error_handler_t::replace);
      if (wants_keep(args) && keeper_) {
        const Kept kept = keeper_(std::move(text), head_of(args));
        const std::string& ref = kept.ref;
        // The keeper must fill `answer` or `text`, because the local text has been moved into it.
        const std::string& shown = !kept.answer.empty() ? kept.answer : *kept.text;
        std::string out;
        // The envelope takes 36 characters with a reference, so 40 spare bytes let the answer be
        // built in one allocation.
        out.reserve(shown.size() + ref.size() + 40);
        out += R"({"ok":true,"result":)";
        out += shown;
        if (!ref.empty()) {
          out += R"(,"resultRef":")";
          out += ref;
          out += '"';
        }
        out += '}';
        return out;
      }
      // Wrapped in place: a large answer arrives with room for its envelope,
      // so it is never copied whole here.
      text.insert(0, R"({"ok":true,"result":)");
      text += '}';
      return text;
    }
    // Replace invalid UTF-8 rather than fail the answer.
    return dispatch(name, args).dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (...) {
    // Catches what is thrown outside guarded, for instance by the keeper. The answer is a fixed
    // text so that no JSON has to be built after a failure.
    return std::string(R"({"ok":false,"error":{"name":"Error","message":"unknown failure"}})");
  }
}

namespace {

// Starts threads on demand and sets no upper limit. Jobs are taken in the order posted but may
// overlap, so they must not rely on an earlier one having finished.
class Pool {
public:
  void post(std::function<void()> job) {
    std::unique_lock lock(mu_);
    queue_.push_back(std::move(job));
    // A notified worker still counts as idle until it wakes, so the queue length is compared, not
    // just whether somebody is idle. With one idle worker, a first post notifies it; a second
    // before it wakes makes the queue 2 and starts a thread.
    if (queue_.size() > static_cast<std::size_t>(idle_)) {
      std::thread([this] { loop(); }).detach();
    } else {
      cv_.notify_one();
    }
  }

private:
  void loop() {
    // Handlers walk what the page sent: if one ever overflows, the crash is still logged.
    signal_stack::ensure_for_this_thread();
    // The lock guards the queue and the idle count, and is given up while waiting and while a job
    // runs.
    std::unique_lock lock(mu_);
    for (;;) {
      while (queue_.empty()) {
        ++idle_;
        // The condition is checked again at the timeout, so a job that arrives at the last moment
        // is still taken.
        const bool got = cv_.wait_for(lock, std::chrono::seconds(30), [&] { return !queue_.empty(); });
        --idle_;
        if (!got) return;  // idle too long: let the thread go
      }
      auto job = std::move(queue_.front());
      queue_.pop_front();
      // Running the job unlocked lets other workers proceed and lets the job itself post more work
      // without deadlock.
      lock.unlock();
      // An exception leaving a detached thread would end the process, so it is dropped here.
      try {
        job();
      } catch (...) {
      }
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  int idle_ = 0;
};

}  // namespace

// Returns without waiting for the job. Nothing a job throws reaches the caller, so a job must
// report its own failures.
void run_async(std::function<void()> job) {
  static Pool* pool = new Pool();  // never destroyed: detached workers may outlive main
  pool->post(std::move(job));
}

}  // namespace kestova::commands
