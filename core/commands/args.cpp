/*
 * Reads typed members out of one command's JSON arguments. The readers start from find, which
 * treats null as absent, and most of them throw an ArgumentError naming the member when its type
 * is wrong. Args holds a reference to the caller's JSON, so that JSON must outlive the view and
 * the references and pointers it hands out. backendOf builds on this to turn an optional
 * connection name into a backend.
 */
#include "core/commands/args.hpp"

#include "core/commands/services.hpp"

#include <nlohmann/json.hpp>

namespace kestova::commands {

ArgumentError::ArgumentError(const std::string& name, const std::string& expected)
    : CommandError("'" + name + "' must be " + expected) {}

ArgumentError::ArgumentError() : CommandError("the arguments must be an object") {}

Args Args::object(const Json& args) {
  if (!args.is_object()) throw ArgumentError();
  return Args(args);
}

const Json* Args::find(const char* name) const {
  // A view over a non-object has no members: required readers throw, optional ones report nothing
  // given.
  if (!args_.is_object()) return nullptr;
  const auto it = args_.find(name);
  return it == args_.end() || it->is_null() ? nullptr : &*it;
}

const std::string& Args::require_string(const char* name) const {
  const Json* v = find(name);
  if (!v || !v->is_string()) throw ArgumentError(name, "a text");
  // Refers to the string inside the caller's JSON, without a copy, so it is valid only while that
  // JSON is unchanged.
  return v->get_ref<const std::string&>();
}

const std::string& Args::require_nonempty_string(const char* name) const {
  const Json* v = find(name);
  if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) throw ArgumentError(name, "a non-empty text");
  return v->get_ref<const std::string&>();
}

std::optional<std::string> Args::optional_string(const char* name) const {
  const Json* v = find(name);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw ArgumentError(name, "a text");
  return v->get<std::string>();
}

std::optional<std::int64_t> Args::optional_int(const char* name, std::int64_t min, std::int64_t max,
                                               Range range) const {
  const Json* v = find(name);
  if (!v) return std::nullopt;
  // Built only when a refusal needs it. A range of 1 to 10 reads "a whole number from 1 to 10",
  // while open ranges get plainer words instead of the int64_t limits.
  const auto expected = [&] {
    if (min == 0 && max == std::numeric_limits<std::int64_t>::max()) return std::string("a non-negative whole number");
    if (min == std::numeric_limits<std::int64_t>::min() && max == std::numeric_limits<std::int64_t>::max())
      return std::string("a whole number");
    return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  };
  // The parser stores non-negative numbers as unsigned, and one beyond the int64_t range would
  // turn negative if read as signed. Comparing as uint64_t first lets 2^63 be clamped or refused
  // as too large.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(u);
    if (range == Range::clamp) return max;
    throw ArgumentError(name, expected());
  }
  // A number written with a fraction, even 5.0, is stored as floating point and refused here.
  if (!v->is_number_integer()) throw ArgumentError(name, expected());
  const auto i = v->get<std::int64_t>();
  if (i >= min && i <= max) return i;
  // With a range of 0 to 100, -5 becomes 0.
  if (range == Range::clamp) return i < min ? min : max;
  throw ArgumentError(name, expected());
}

std::optional<bool> Args::optional_bool(const char* name) const {
  const Json* v = find(name);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

const Json* Args::optional_object(const char* name) const {
  const Json* v = find(name);
  if (v && !v->is_object()) throw ArgumentError(name, "an object");
  return v;
}

std::vector<std::string> Args::string_list(const char* name) const {
  const Json* v = find(name);
  // An absent list is refused too, but an empty one is accepted.
  if (!v || !v->is_array()) throw ArgumentError(name, "a list of texts");
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const Json& item : *v) {
    if (!item.is_string()) throw ArgumentError(name, "a list of texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<std::vector<std::size_t>> Args::optional_index_list(const char* name) const {
  const Json* v = find(name);
  if (!v) return std::nullopt;
  if (!v->is_array()) throw ArgumentError(name, "a list of non-negative whole numbers");
  std::vector<std::size_t> out;
  out.reserve(v->size());
  for (const Json& item : *v) {
    // Past the signed range reads negative here: no table has such a position.
    if (!item.is_number_integer() || item.get<std::int64_t>() < 0)
      throw ArgumentError(name, "a list of non-negative whole numbers");
    out.push_back(item.get<std::size_t>());
  }
  return out;
}

std::vector<std::size_t> Args::index_list(const char* name) const {
  // Only absence is turned into an error here; an empty list is a valid answer and stays one.
  auto out = optional_index_list(name);
  if (!out) throw ArgumentError(name, "a list of non-negative whole numbers");
  return std::move(*out);
}

std::shared_ptr<bridge::Backend> backendOf(Services& services, const Args& in) {
  const auto connection = in.optional_string("connection");
  std::shared_ptr<bridge::Backend> backend = services.backendFor ? services.backendFor(connection) : nullptr;
  // The message depends on whether the caller named a connection, and it is the same whether the
  // lookup found nothing or no lookup is set.
  if (!backend) throw CommandError(connection ? "no such connection" : "not connected");
  return backend;
}

}  // namespace kestova::commands
