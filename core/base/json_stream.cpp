/*
 * Bytes come from the source into one buffer that fill() refills once at_ has reached end_, so a
 * loop must use up the unread bytes before asking for more. peek() and take() walk the
 * punctuation, readValue() copies out one value by following its brackets and strings, and
 * enterArray() with nextElement() build on these for arrays. line_ and offset_ advance together
 * with at_, so code that moves one must move the others.
 */
#include "core/base/json_stream.hpp"

#include <algorithm>

namespace kestova::json {

namespace {
bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
}  // namespace

StreamReader::StreamReader(ByteSource& source, std::size_t piece) : source_(source), buffer_(std::max<std::size_t>(piece, 1)) {
  restart();
}

void StreamReader::restart() {
  source_.rewind();
  at_ = end_ = 0;
  ended_ = false;
  offset_ = 0;
  line_ = 1;
  lastDepth_ = 0;
  // A byte-order mark is no part of the JSON; it may arrive split over reads.
  static constexpr unsigned char kMark[] = {0xEF, 0xBB, 0xBF};
  std::size_t matched = 0;
  while (matched < 3 && fill() && static_cast<unsigned char>(buffer_[at_]) == kMark[matched]) {
    ++at_;
    ++offset_;
    ++matched;
  }
  // With matched at 0 nothing was passed, so the buffer still stands. At 1 or 2 the passed bytes
  // may already be overwritten in a small buffer, and only a rewind brings them back.
  if (matched != 0 && matched != 3) {
    // Not a mark after all: start again and let the bytes count as text.
    source_.rewind();
    at_ = end_ = 0;
    ended_ = false;
    offset_ = 0;
  }
}

bool StreamReader::fill() {
  if (at_ < end_) return true;
  if (ended_) return false;
  at_ = 0;
  end_ = source_.read(buffer_.data(), buffer_.size());
  if (end_ == 0) ended_ = true;
  return end_ != 0;
}

int StreamReader::peek() {
  while (fill()) {
    const char c = buffer_[at_];
    if (!isSpace(c)) return static_cast<unsigned char>(c);
    if (c == '\n') ++line_;
    ++at_;
    ++offset_;
  }
  return -1;
}

void StreamReader::take() {
  if (!fill()) return;
  if (buffer_[at_] == '\n') ++line_;
  ++at_;
  ++offset_;
}

bool StreamReader::readValue(std::string* out) {
  if (out != nullptr) out->clear();
  lastDepth_ = 0;
  const int first = peek();
  lastLine_ = line_;
  if (first < 0 || first == ',' || first == ':' || first == '}' || first == ']') return false;
  // A number or word ends before the next punctuation or space; a string at
  // its closing quote; an object or array at the bracket that closes it.
  const bool word = first != '{' && first != '[' && first != '"';
  int depth = 0;
  // Kept outside the loop so that a backslash ending one piece still escapes the first byte of the
  // next.
  bool inString = false, escaped = false;
  for (;;) {
    // A bare word such as 42 may end with the source; a string, object or array cut off here is
    // unfinished.
    if (!fill()) return word;
    const char* data = buffer_.data();
    std::size_t i = at_;
    bool done = false;
    if (word) {
      while (i < end_) {
        const char c = data[i];
        if (c == ',' || c == '}' || c == ']' || c == ':' || isSpace(c)) {
          done = true;
          break;
        }
        ++i;
      }
    } else {
      for (; i < end_; ++i) {
        const char c = data[i];
        if (inString) {
          if (escaped) {
            escaped = false;
          } else if (c == '\\') {
            escaped = true;
          } else if (c == '"') {
            inString = false;
            if (depth == 0) {
              ++i;
              done = true;
              break;
            }
          }
        } else if (c == '"') {
          inString = true;
        } else if (c == '{' || c == '[') {
          lastDepth_ = std::max(lastDepth_, ++depth);
        } else if (c == '}' || c == ']') {
          if (--depth == 0) {
            ++i;
            done = true;
            break;
          }
        }
      }
    }
    // Saved before the next fill() overwrites the buffer. i stands past a closing quote or
    // bracket, but on the byte that ends a word, which is left for the caller.
    if (out != nullptr) out->append(data + at_, i - at_);
    line_ += static_cast<std::uint64_t>(std::count(data + at_, data + i, '\n'));
    offset_ += i - at_;
    at_ = i;
    if (done) return true;
  }
}

bool StreamReader::enterArray() {
  if (peek() != '[') return false;
  take();
  firstElement_ = true;
  return true;
}

StreamReader::Element StreamReader::nextElement(std::string* out) {
  const int c = peek();
  const bool first = firstElement_;
  firstElement_ = false;
  if (c == ']') {
    take();
    return Element::End;
  }
  // The first element needs no comma, later ones do. In "[,1]" and "[1,]" readValue() meets the
  // comma or the bracket and refuses, so both come out Bad.
  if (!first) {
    if (c != ',') return Element::Bad;
    take();
  }
  return readValue(out) ? Element::Item : Element::Bad;
}

}  // namespace kestova::json
