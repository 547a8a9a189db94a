#include "core/bridge/json_text.hpp"

#include <simdjson.h>

#include <charconv>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestova::bridge {
namespace {

// One pass over the text with nothing but a bit per open level: a tree-building
// checker needs several times the answer's size in tapes and indexes, which for
// a large result outweighed the answer itself and stayed with the thread.
class Scanner {
public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  json::ParseStatus run() {
    skip_space();
    if (!value()) return tooDeep_ ? json::ParseStatus::TooDeep : json::ParseStatus::NotJson;
    skip_space();
    if (p_ != end_) return json::ParseStatus::NotJson;
    return json::ParseStatus::Ok;
  }

private:
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // Four hex digits after "\u"; -1 when they are not.
  int code_unit() {
    if (end_ - p_ < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex(p_[i]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    p_ += 4;
    return v;
  }

  bool string() {
    ++p_;  // the opening quote
    for (;;) {
      // The plain run: most of a string is neither a quote, a backslash nor a control character.
      while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++p_;
      }
      if (p_ == end_) return false;
      const char c = *p_++;
      if (c == '"') return true;
      if (c != '\\') return false;  // a raw control character
      if (p_ == end_) return false;
      const char e = *p_++;
      switch (e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          break;
        case 'u': {
          const int u = code_unit();
          if (u < 0) return false;
          if (u >= 0xDC00 && u <= 0xDFFF) return false;  // a low half alone
          if (u >= 0xD800 && u <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            const int low = code_unit();
            if (low < 0xDC00 || low > 0xDFFF) return false;
          }
          break;
        }
        default:
          return false;
      }
    }
  }

  bool number() {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_ || !is_digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    bool exponent = false;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      exponent = true;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    // Only an exponent or a very long number can leave a double's range; the
    // full reader decides those it doubts, as it would for a tree.
    if (!exponent && p_ - start <= 300) return true;
    double ignored = 0;
    const auto [_, err] = std::from_chars(start, p_, ignored);
    if (err == std::errc()) return true;
    json::Json parsed;
    return json::parse(std::string_view(start, static_cast<std::size_t>(p_ - start)), parsed) == json::ParseStatus::Ok;
  }

  bool value() {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
      case '[': return container();
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  // Objects and arrays without recursion: the depth limit is the only bound on nesting.
  bool container() {
    std::vector<bool> open;  // true: an object
    for (;;) {
      // At the start of a value inside `open`, or the root's first container.
      if (*p_ == '{' || *p_ == '[') {
        const bool object = *p_ == '{';
        if (open.size() >= static_cast<std::size_t>(json::kMaxDepth)) {
          tooDeep_ = true;
          return false;
        }
        open.push_back(object);
        ++p_;
        skip_space();
        if (p_ == end_) return false;
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          open.pop_back();
        } else {
          if (object && !member_name()) return false;
          continue;  // the first value of the new container
        }
      } else if (!value()) {
        return false;
      }
      // After a value: a comma and the next one, or the closing bracket(s).
      for (;;) {
        if (open.empty()) return true;
        skip_space();
        if (p_ == end_) return false;
        const bool object = open.back();
        if (*p_ == ',') {
          ++p_;
          skip_space();
          if (object && !member_name()) return false;
          if (p_ == end_) return false;
          break;  // the next value
        }
        if (*p_ != (object ? '}' : ']')) return false;
        ++p_;
        open.pop_back();
      }
    }
  }

  // `"name"` and its colon, leaving the scanner at the member's value.
  bool member_name() {
    if (p_ == end_ || *p_ != '"' || !string()) return false;
    skip_space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skip_space();
    return p_ != end_;
  }

  const char* p_;
  const char* end_;
  bool tooDeep_ = false;
};

}  // namespace

json::ParseStatus check_json_text(std::string_view text) {
  if (!simdjson::validate_utf8(text.data(), text.size())) return json::ParseStatus::NotJson;
  return Scanner(text).run();
}

}  // namespace kestova::bridge
