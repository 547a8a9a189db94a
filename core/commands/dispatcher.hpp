#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestova::commands {

using Json = nlohmann::ordered_json;

// Command bodies are small (a form's values, a draft); large data comes as a
// file. Past this, a body is refused before it is read into memory.
inline constexpr std::size_t kMaxBodyBytes = 16u << 20;
// The answer for such a body: {"ok":false,"error":{"name":"CommandError",…}}.
std::string body_too_large_answer();

// A handler runs on a worker thread, may block (bridge calls, files) and
// reports failure by throwing; the dispatcher turns every throw into ok:false.
using Handler = std::function<Json(const Json& args)>;

// A handler whose result is already JSON text (a server's answer passed
// through without building a tree). The text must be valid JSON.
using TextHandler = std::function<std::string(const Json& args)>;

class Dispatcher {
public:
  // Registration happens once at start, before any dispatch.
  void add(std::string name, Handler handler);
  void add_text(std::string name, TextHandler handler);
  bool has(std::string_view name) const;

  // A command whose handler answers from memory at once (no I/O, no lock held
  // across I/O, work bounded by its small arguments) may run where its request
  // was read instead of on a worker: the transports skip the two thread
  // hand-offs, which are most of a small call's round trip. Set at start.
  void mark_immediate(std::string name) { immediate_.insert(std::move(name)); }
  bool immediate(std::string_view name) const { return immediate_.find(name) != immediate_.end(); }

  // Keeps the answer text of a text command called with `keep: true` and
  // answers its reference, which goes out as "resultRef" beside "result"
  // (an empty reference: not kept). With `head: n` as well, a kept reply of
  // many rows goes out as its first n rows (`answer`); the rest stay behind
  // the reference. Set once at start.
  struct Kept {
    std::string ref;
    std::shared_ptr<const std::string> text;
    std::string answer;  // empty: the kept text goes out whole
  };
  using Keeper = std::function<Kept(std::string text, std::optional<std::size_t> head)>;
  void set_keeper(Keeper keeper) { keeper_ = std::move(keeper); }
  std::vector<std::string> names() const;

  // The wire answer: {"ok":true,"result":…} or {"ok":false,"error":{name,message,…}}.
  // Never throws, whatever the handler does.
  Json dispatch(std::string_view name, const Json& args) const noexcept;

  // Same from the request body's text; nullopt when the body is not JSON
  // (the transport answers HTTP 400). An empty body counts as {}.
  std::optional<std::string> dispatch_text(std::string_view name, std::string_view body) const noexcept;

private:
  std::map<std::string, Handler, std::less<>> handlers_;
  std::map<std::string, TextHandler, std::less<>> text_handlers_;
  Keeper keeper_;
  std::set<std::string, std::less<>> immediate_;
};

// Bodies up to this size may run an immediate command where they were read;
// larger ones go to a worker like any other command.
inline constexpr std::size_t kImmediateBodyBytes = 64u << 10;

// Runs `job` on a worker thread (idle workers are reused, new ones started
// when all are busy, so a slow bridge call never holds up other commands).
void run_async(std::function<void()> job);

}  // namespace kestova::commands
