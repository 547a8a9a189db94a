#pragma once
// Reads one JSON text from a ByteSource a value at a time: the caller walks
// the outer object or array by its punctuation and takes each value inside
// as text of its own, so a reader holds one value and one read piece however
// big the file. A value is cut out by its strings and brackets only; whether
// it is good JSON is for its reader to check (json::parse, or accept).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/byte_source.hpp"

namespace kestova::json {

class StreamReader {
public:
  static constexpr std::size_t kDefaultPiece = 1 << 20;
  explicit StreamReader(ByteSource& source, std::size_t piece = kDefaultPiece);

  // From the start of the source again; a byte-order mark there is passed over.
  void restart();
  // Passes white space; the next byte, or -1 at the end of the source.
  int peek();
  // Moves past the byte peek() answered.
  void take();
  // The next value's text into `out` (replacing it); nullptr passes over it
  // without keeping it. False when the source ends inside the value or no
  // value starts here (a comma, a closing bracket).
  bool readValue(std::string* out);
  // The elements of an array one at a time: enterArray() moves past its
  // opening bracket (false when none is next); nextElement() then answers each
  // element's text into `out` as Item, End past the closing bracket, or Bad
  // when what follows is no element (a missing or doubled comma, the end).
  enum class Element { Item, End, Bad };
  bool enterArray();
  Element nextElement(std::string* out);

  // The deepest nesting of brackets in the last value read, and the line it starts on.
  int lastDepth() const { return lastDepth_; }
  std::uint64_t lastLine() const { return lastLine_; }

  std::uint64_t offset() const { return offset_; }  // bytes passed so far
  std::uint64_t line() const { return line_; }      // of the next byte, from 1

private:
  bool fill();
  ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t at_ = 0, end_ = 0;
  bool ended_ = false;
  std::uint64_t offset_ = 0;
  std::uint64_t line_ = 1;
  int lastDepth_ = 0;
  std::uint64_t lastLine_ = 0;
  bool firstElement_ = false;
};

}  // namespace kestova::json
