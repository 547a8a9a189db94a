/*
 * Turns named byte strings into an archive of 512-byte blocks and reads such an archive back. On
 * the way out TarWriter is either closed or inside a member: begin sends a header that already
 * states the size, content may arrive in pieces, end checks the count and fills the last block,
 * and finish is accepted only between members. On the way in listTar steps from header to header
 * by the sizes they state and returns offsets into the caller's bytes, which readTar then copies
 * and decodes. Both directions use the same fixed header offsets and report broken rules as
 * TarError.
 */
#include "core/backup/tar.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/base/utf8.hpp"

namespace kestova::backup {

namespace {

constexpr std::size_t kBlock = 512;
// Equals 8^11 - 1 = 8589934591, one byte short of 8 GiB: the most a 12-byte field holds beside its
// NUL.
constexpr std::uint64_t kMaxSize = 077777777777ull;  // 11 octal digits

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A text that fills its width exactly gets no NUL; a shorter one ends in the zeros tarHeader put
// in the block beforehand.
void putText(char* header, std::size_t at, std::size_t width, std::string_view text) {
  if (text.size() > width)
    throw TarError(quoted(text) + " does not fit a " + std::to_string(width) + "-byte tar field");
  std::memcpy(header + at, text.data(), text.size());
}

// Zero-padded octal in `width - 1` digits and a NUL.
void putOctal(char* header, std::size_t at, std::size_t width, std::uint64_t value) {
  char* p = header + at + width - 1;
  *p = '\0';
  // Digits are laid down from the right, so 0644 in width 8 becomes "0000644" and a NUL. Digits
  // beyond the width are dropped without an error, so callers bound the value first.
  for (std::size_t i = 0; i + 1 < width; ++i) {
    *--p = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
}

std::string_view field(std::string_view block, std::size_t at, std::size_t width) {
  std::string_view f = block.substr(at, width);
  const auto nul = f.find('\0');
  return nul == std::string_view::npos ? f : f.substr(0, nul);
}

// An octal number field, spaces around allowed; nullopt when it is not one.
std::optional<std::uint64_t> octal(std::string_view f) {
  while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
  while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
  // A blank field counts as no number, not as 0.
  if (f.empty() || f.size() > 21) return std::nullopt;  // 21 octal digits hold 63 bits
  std::uint64_t v = 0;
  for (char c : f) {
    if (c < '0' || c > '7') return std::nullopt;
    v = v * 8 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

bool allZero(std::string_view block) {
  return std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; });
}

bool checksumMatches(std::string_view block) {
  const auto stored = octal(field(block, 148, 8));
  if (!stored) return false;
  // Older writers summed signed bytes; both sums are accepted.
  std::uint64_t unsignedSum = 0;
  std::int64_t signedSum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const bool inField = i >= 148 && i < 156;
    // The sum is taken with its own field read as eight spaces, just as tarHeader fills it before
    // summing.
    const char c = inField ? ' ' : block[i];
    unsignedSum += static_cast<unsigned char>(c);
    signedSum += static_cast<signed char>(c);
  }
  return *stored == unsignedSum || static_cast<std::int64_t>(*stored) == signedSum;
}

std::string decode(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return utf8::sanitize(bytes);
}

}  // namespace

TarName splitTarName(std::string_view name) {
  if (name.empty()) throw TarError("a tar entry needs a name");
  if (name.size() <= 100) return {"", std::string(name)};
  // The prefix field holds 155 bytes; the cut is always at a "/", so it never
  // falls inside a character.
  const std::size_t limit = std::min<std::size_t>(155, name.size() - 1);
  // Searching back from the limit keeps the prefix within 155 bytes and makes it as long as
  // possible. A 120-byte name with slashes at 10 and 30 is cut at 30: 30 bytes of prefix, 89 of
  // name, and the slash itself is not stored.
  const auto slash = name.rfind('/', limit);
  if (slash == std::string_view::npos || slash == 0 || name.size() - slash - 1 > 100 || slash + 1 == name.size())
    throw TarError(quoted(name) + " is too long for a tar entry");
  return {std::string(name.substr(0, slash)), std::string(name.substr(slash + 1))};
}

bool fitsTarName(std::string_view name) {
  try {
    splitTarName(name);
    return true;
  } catch (const TarError&) {
    return false;
  }
}

std::string tarHeader(std::string_view name, std::uint64_t size, std::int64_t mtime) {
  if (size > kMaxSize) throw TarError(quoted(name) + " is larger than a tar entry can hold (8 GiB)");
  const TarName split = splitTarName(name);
  std::string block(kBlock, '\0');
  char* h = block.data();
  putText(h, 0, 100, split.name);
  putOctal(h, 100, 8, 0644);
  putOctal(h, 108, 8, 0);
  putOctal(h, 116, 8, 0);
  putOctal(h, 124, 12, size);
  // Times before 1970 become 0, and the mask keeps the value within the field's 11 digits.
  putOctal(h, 136, 12, static_cast<std::uint64_t>(std::max<std::int64_t>(0, mtime)) & kMaxSize);
  h[156] = '0';
  // Six bytes take in the literal's NUL, which ends the magic; the version after it has none.
  std::memcpy(h + 257, "ustar", 6);
  std::memcpy(h + 263, "00", 2);
  putText(h, 345, 155, split.prefix);
  std::memset(h + 148, ' ', 8);
  std::uint64_t sum = 0;
  for (char c : block) sum += static_cast<unsigned char>(c);
  // The largest possible sum, 512 * 255 = 130560, is 377000 in octal, so six digits are enough.
  putOctal(h, 148, 7, sum);  // six digits and a NUL
  h[155] = ' ';
  return block;
}

TarWriter::TarWriter(ByteSink sink, std::int64_t mtime) : sink_(std::move(sink)), mtime_(mtime) {}

void TarWriter::put(std::string_view bytes) {
  if (bytes.empty()) return;
  sink_(bytes);
  written_ += bytes.size();
}

void TarWriter::begin(std::string_view name, std::uint64_t size) {
  if (open_) throw TarError("a tar member was begun before the previous one ended");
  // Built before any state changes, so a refused name or size leaves the writer closed and the
  // sink untouched.
  const std::string header = tarHeader(name, size, mtime_);
  put(header);
  expected_ = size;
  got_ = 0;
  open_ = true;
}

void TarWriter::content(std::string_view bytes) {
  // got_ never exceeds expected_, so the subtraction cannot wrap.
  if (!open_ || bytes.size() > expected_ - got_) throw TarError("a tar member got more bytes than its header announced");
  put(bytes);
  got_ += bytes.size();
}

void TarWriter::end() {
  if (!open_ || got_ != expected_) throw TarError("a tar member got fewer bytes than its header announced");
  open_ = false;
  static const char zeros[kBlock] = {};
  // 700 bytes leave 188 in the last block and need 324 zeros; 1024 bytes need none, which the
  // outer remainder turns from 512 into 0.
  const std::size_t fill = static_cast<std::size_t>((kBlock - got_ % kBlock) % kBlock);
  put(std::string_view(zeros, fill));
}

void TarWriter::finish() {
  if (open_) throw TarError("the archive was finished inside a member");
  static const char zeros[2 * kBlock] = {};
  put(std::string_view(zeros, sizeof zeros));
}

std::string writeTar(const std::vector<TarMember>& members, std::int64_t mtime) {
  std::string out;
  TarWriter w([&](std::string_view b) { out.append(b); }, mtime);
  for (const auto& m : members) w.add(m.name, m.text);
  w.finish();
  return out;
}

std::vector<TarEntry> listTar(std::string_view bytes) {
  std::vector<TarEntry> out;
  std::uint64_t at = 0;
  const std::uint64_t total = bytes.size();
  bool ended = false;
  while (total - at >= kBlock) {
    const std::string_view block = bytes.substr(static_cast<std::size_t>(at), kBlock);
    // One zero block is enough to end the walk; what follows it is not read.
    if (allZero(block)) {
      ended = true;
      break;
    }
    if (field(block, 257, 6).substr(0, 5) != "ustar") throw TarError("this is not a tar archive");
    if (!checksumMatches(block))
      throw TarError("the archive is damaged: the header at byte " + std::to_string(at) + " fails its checksum");
    const auto size = octal(field(block, 124, 12));
    const std::uint64_t contentAt = at + kBlock;
    // Compared against what remains, so no sum below can overflow.
    if (!size || *size > total - contentAt) throw TarError("the archive is cut short");
    const std::string_view prefix = field(block, 345, 155);
    const std::string_view name = field(block, 0, 100);
    const char type = block[156];
    // Other member types, such as directories and links, are not listed, but their content is
    // still stepped over below.
    if (type == '0' || type == '\0') {
      std::string full = prefix.empty() ? std::string(name) : std::string(prefix) + "/" + std::string(name);
      out.push_back({utf8::sanitize(full), contentAt, *size});
    }
    const std::uint64_t padded = *size + (kBlock - *size % kBlock) % kBlock;
    if (padded > total - contentAt) {
      at = total;  // the fill of the last member is missing: no end marker either
      break;
    }
    at = contentAt + padded;
  }
  // Bytes that run out before a zero block count as a cut archive, even when each member so far
  // was whole.
  if (!ended) throw TarError("the archive is cut short");
  return out;
}

std::vector<TarMember> readTar(std::string_view bytes) {
  std::vector<TarMember> out;
  for (const auto& e : listTar(bytes))
    out.push_back({e.name, decode(bytes.substr(static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.size)))});
  return out;
}

bool isTarArchive(std::string_view bytes) {
  // Looks only at the first block's magic, without the checksum, so listTar may still refuse what
  // passes here.
  return bytes.size() >= kBlock && field(bytes.substr(0, kBlock), 257, 6).substr(0, 5) == "ustar";
}

}  // namespace kestova::backup
