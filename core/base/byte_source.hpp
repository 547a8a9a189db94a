#pragma once
// Where a big input's bytes come from: read in pieces, from the start again
// when a reader needs a second pass. A reader holds a piece, never the file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kestova {

class ByteSource {
public:
  virtual ~ByteSource() = default;
  virtual std::size_t read(char* out, std::size_t size) = 0;  // 0 at the end
  virtual void rewind() = 0;
  virtual std::uint64_t size() const = 0;
};

// Text already in memory (tests, small inputs).
class TextSource : public ByteSource {
public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::size_t read(char* out, std::size_t size) override;
  void rewind() override { at_ = 0; }
  std::uint64_t size() const override { return text_.size(); }

private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// A regular file read through its own descriptor, opened at construction:
// the descriptor keeps an uploaded file readable even if its entry in the
// file table is evicted meanwhile. Throws a FileError when it cannot open.
class FileSource : public ByteSource {
public:
  explicit FileSource(const std::filesystem::path& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  std::size_t read(char* out, std::size_t size) override;
  void rewind() override;
  std::uint64_t size() const override { return size_; }

private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace kestova
