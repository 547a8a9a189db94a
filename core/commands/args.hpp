#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"

namespace kestova::commands {

using Json = nlohmann::ordered_json;

// A command's argument the caller got wrong. The dispatcher puts the command's
// name in front, so every such answer reads "<command>: 'name' must be …".
class ArgumentError : public CommandError {
public:
  // `expected` completes "'<name>' must be …", e.g. "a text".
  ArgumentError(const std::string& name, const std::string& expected);
  // The arguments as a whole are not an object.
  ArgumentError();
};

// Reads one command's arguments. Absent and null read alike (the view leaves
// optional members out or sends null); a member of the wrong type is refused,
// never taken as its default.
class Args {
public:
  // A view that refuses anything but a JSON object.
  static Args object(const Json& args);
  // A view that reads a non-object as holding no members, for commands that
  // take only optional arguments.
  explicit Args(const Json& args) : args_(args) {}

  const Json& json() const { return args_; }

  // The member, or nullptr when absent or null.
  const Json* find(const char* name) const;

  const std::string& require_string(const char* name) const;
  const std::string& require_nonempty_string(const char* name) const;
  std::optional<std::string> optional_string(const char* name) const;

  enum class Range { refuse, clamp };
  // A whole number in [min, max]; out of range is refused, or with
  // Range::clamp brought to the nearest end.
  std::optional<std::int64_t> optional_int(const char* name, std::int64_t min = std::numeric_limits<std::int64_t>::min(),
                                           std::int64_t max = std::numeric_limits<std::int64_t>::max(),
                                           Range range = Range::refuse) const;

  // A switch: true or false; anything else reads as not given, as a form's
  // unset check box does.
  std::optional<bool> optional_bool(const char* name) const;

  // An object member (args to pass on, a target), or nullptr when absent/null.
  const Json* optional_object(const char* name) const;

  std::vector<std::string> string_list(const char* name) const;
  // Row or column positions: a list of non-negative whole numbers.
  std::vector<std::size_t> index_list(const char* name) const;
  std::optional<std::vector<std::size_t>> optional_index_list(const char* name) const;

private:
  const Json& args_;
};

}  // namespace kestova::commands
