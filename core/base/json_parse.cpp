/*
 * Parses JSON text into a tree while refusing input nested beyond kMaxDepth. The library's SAX
 * reader sends its events to a builder that counts open containers and forwards them to the
 * library's tree builder. parse turns the result into a status, which problem_text turns into a
 * message.
 */
#include "core/base/json_parse.hpp"

#include <nlohmann/json.hpp>

namespace kestova::json {
namespace {

// The library's own tree builder with a depth count in front: returning false
// from a SAX event stops the reader at once, before the deep part is built.
class DepthLimitedBuilder {
public:
  using Inner = nlohmann::detail::json_sax_dom_parser<Json>;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // With false, the inner builder records a syntax error instead of throwing it, so errored() has
  // to be checked after the run.
  explicit DepthLimitedBuilder(Json& out) : inner_(out, false) {}

  bool null() { return inner_.null(); }
  bool boolean(bool v) { return inner_.boolean(v); }
  bool number_integer(number_integer_t v) { return inner_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return inner_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return inner_.number_float(v, s); }
  bool string(string_t& v) { return inner_.string(v); }
  bool binary(binary_t& v) { return inner_.binary(v); }
  bool key(string_t& v) { return inner_.key(v); }
  bool start_object(std::size_t n) { return deeper() && inner_.start_object(n); }
  bool end_object() {
    // Leaving a container gives its level back, so siblings don't add up: [[],[]] counts 1, 2, 1,
    // 2, 1, 0 and peaks at 2.
    --depth_;
    return inner_.end_object();
  }
  bool start_array(std::size_t n) { return deeper() && inner_.start_array(n); }
  bool end_array() {
    --depth_;
    return inner_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t at, const std::string& token, const Exception& e) {
    return inner_.parse_error(at, token, e);
  }

  bool too_deep() const { return tooDeep_; }
  bool errored() const { return inner_.is_errored(); }

private:
  bool deeper() {
    if (++depth_ <= kMaxDepth) return true;
    tooDeep_ = true;
    return false;
  }

  Inner inner_;
  int depth_ = 0;
  bool tooDeep_ = false;
};

}  // namespace

ParseStatus parse(std::string_view text, Json& out) {
  out = nullptr;
  DepthLimitedBuilder builder(out);
  bool ok = false;
  try {
    // The final true makes the reader demand the end of input, so "{} x" fails although "{}" alone
    // parses.
    ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception&) {
    ok = false;
  }
  if (ok && !builder.errored() && !builder.too_deep()) return ParseStatus::Ok;
  // Depth is tested first because stopping early also makes sax_parse return false, which would
  // otherwise be reported as NotJson.
  const ParseStatus status = builder.too_deep() ? ParseStatus::TooDeep : ParseStatus::NotJson;
  // The partial tree is released without recursion by the library.
  out = nullptr;
  return status;
}

std::string problem_text(ParseStatus status, std::string_view what) {
  switch (status) {
    case ParseStatus::Ok: return {};
    case ParseStatus::TooDeep:
      return std::string(what) + " is nested more than " + std::to_string(kMaxDepth) + " levels deep";
    case ParseStatus::NotJson: break;
  }
  return std::string(what) + " is not JSON";
}

}  // namespace kestova::json
