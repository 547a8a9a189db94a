#pragma once
// The archive format: POSIX ustar, written member by member into a byte sink
// so a member's content never has to be one string, and read back with every
// header checked.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestova::backup {

using ByteSink = std::function<void(std::string_view)>;

struct TarMember {
  std::string name;
  std::string text;
};

// Where a member name goes in a header: `name` (≤ 100 bytes) and `prefix`
// (≤ 155 bytes, the directory part when the whole name is longer than 100).
struct TarName {
  std::string prefix;
  std::string name;
};

// Splits a member name for the header; throws TarError
// "\"{name}\" is too long for a tar entry" when it cannot be held.
TarName splitTarName(std::string_view name);

// True when `name` fits a ustar header as it is (with a split when needed).
bool fitsTarName(std::string_view name);

class TarError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Writes members in order: header, content, zero fill to the next 512-byte
// boundary; finish() adds the two zero blocks of the end marker.
class TarWriter {
public:
  TarWriter(ByteSink sink, std::int64_t mtime);

  // Starts a member whose content will be exactly `size` bytes.
  void begin(std::string_view name, std::uint64_t size);
  // Part of the current member's content; throws TarError past the announced size.
  void content(std::string_view bytes);
  // Ends the current member; throws TarError when fewer bytes came than announced.
  void end();
  void add(std::string_view name, std::string_view text) {
    begin(name, text.size());
    content(text);
    end();
  }
  void finish();
  std::uint64_t written() const { return written_; }

private:
  void put(std::string_view bytes);
  ByteSink sink_;
  std::int64_t mtime_;
  std::uint64_t written_ = 0;
  std::uint64_t expected_ = 0;
  std::uint64_t got_ = 0;
  bool open_ = false;
};

// One 512-byte header block.
std::string tarHeader(std::string_view name, std::uint64_t size, std::int64_t mtime);

// The whole archive of `members` (for small archives and tests).
std::string writeTar(const std::vector<TarMember>& members, std::int64_t mtime);

// A member as found in an archive: its name and where its content lies.
struct TarEntry {
  std::string name;
  std::uint64_t offset = 0;  // of the content
  std::uint64_t size = 0;
};

// The regular-file members of an archive held in memory (or mapped), without
// copying their content. Throws TarError with the reader's messages:
// "this is not a tar archive", "the archive is cut short", "the archive is
// damaged: the header at byte {n} fails its checksum".
std::vector<TarEntry> listTar(std::string_view bytes);

// Members with their content decoded as UTF-8 (ill-formed sequences become
// U+FFFD, a leading byte-order mark is dropped).
std::vector<TarMember> readTar(std::string_view bytes);

bool isTarArchive(std::string_view bytes);

}  // namespace kestova::backup
