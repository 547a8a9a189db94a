#pragma once
// For tests: text that arrives a few bytes per read, as a slow disk or pipe
// gives a file, so a streaming reader meets every piece boundary.
#include <algorithm>
#include <cstddef>
#include <string>

#include "core/base/byte_source.hpp"

namespace kestova::testing {

class TrickleSource : public ByteSource {
public:
  TrickleSource(std::string text, std::size_t step) : text_(std::move(text)), step_(step) {}
  std::size_t read(char* out, std::size_t size) override {
    const std::size_t n = std::min({size, step_, text_.size() - at_});
    std::copy_n(text_.data() + at_, n, out);
    at_ += n;
    reads_ += 1;
    return n;
  }
  void rewind() override { at_ = 0; }
  std::uint64_t size() const override { return text_.size(); }
  std::size_t reads() const { return reads_; }

private:
  std::string text_;
  std::size_t step_;
  std::size_t at_ = 0;
  std::size_t reads_ = 0;
};

}  // namespace kestova::testing
