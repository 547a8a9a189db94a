#include "core/transfer/csv.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kestova::transfer {
namespace {

constexpr char kQuote = '"';

const std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  t[static_cast<unsigned char>(',')] = true;
  t[static_cast<unsigned char>('"')] = true;
  t[static_cast<unsigned char>('\r')] = true;
  t[static_cast<unsigned char>('\n')] = true;
  return t;
}();

// The record-level rules above the scanner: header, field counts, failures.
class Rules {
public:
  explicit Rules(CsvVisitor& visitor) : visitor_(visitor) {}

  void kept(std::size_t row, std::span<const std::string_view> fields) {
    if (failure_) return;
    if (!headerSeen_) {
      headerSeen_ = true;
      if (row != 1) {
        failure_ = "the CSV header row is malformed";
        if (firstError_ && firstError_->row == 1) *failure_ += ": " + firstError_->error;
        return;
      }
      std::vector<std::string_view> names;
      names.reserve(fields.size());
      for (auto f : fields) {
        names.push_back(trimSpace(f));
        if (names.back().empty()) {
          failure_ = "the CSV header row contains an empty column name";
          return;
        }
      }
      width_ = names.size();
      visitor_.header(names);
      return;
    }
    if (fields.size() != width_) {
      visitor_.badRow(row, "expected " + std::to_string(width_) + " field(s) like the header, got " +
                               std::to_string(fields.size()));
      return;
    }
    visitor_.record(row, fields);
  }

  void rowError(std::size_t row, const char* message) {
    if (!firstError_) firstError_ = CsvBadRow{row, message};
    if (headerSeen_ && !failure_) visitor_.badRow(row, message);
  }

  std::optional<std::string> finish(std::optional<std::size_t> unterminatedAt) {
    if (unterminatedAt)
      return "unterminated quoted field \xE2\x80\x94 the quote opens in row " + std::to_string(*unterminatedAt) +
             " and never closes";
    if (!headerSeen_) {
      if (firstError_)
        return "no usable CSV rows (row " + std::to_string(firstError_->row) + ": " + firstError_->error + ")";
      return std::string("the CSV file is empty");
    }
    return failure_;
  }

private:
  CsvVisitor& visitor_;
  bool headerSeen_ = false;
  std::size_t width_ = 0;
  std::optional<CsvBadRow> firstError_;
  std::optional<std::string> failure_;
};

// Finds the separators, quotes and line breaks: two bit masks per 64-byte
// block (every special byte, and the quotes alone), kept while the fields of
// that block are read, so short fields and quoted runs cost a bit scan instead
// of a load or a library call each. Never reads past the text.
class Scanner {
public:
  Scanner(const char* p, std::size_t n) : p_(p), n_(n) {}

  // The first special byte at or after `pos`, else n.
  std::size_t special(std::size_t pos) { return next<false>(pos); }
  // The first quote at or after `pos`, else n.
  std::size_t quote(std::size_t pos) { return next<true>(pos); }

private:
  template <bool QuotesOnly>
  std::size_t next(std::size_t pos) {
#if defined(__SSE2__)
    for (;;) {
      const std::size_t block = pos & ~std::size_t(63);
      if (block + 64 > n_) break;
      if (block != block_) load(block);
      const std::uint64_t m = (QuotesOnly ? quotes_ : bits_) & (~std::uint64_t(0) << (pos & 63));
      if (m != 0) return block + static_cast<std::size_t>(__builtin_ctzll(m));
      pos = block + 64;
    }
#endif
    if constexpr (QuotesOnly) {
      const void* hit = pos < n_ ? std::memchr(p_ + pos, kQuote, n_ - pos) : nullptr;
      return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - p_) : n_;
    } else {
      while (pos < n_ && !kSpecial[static_cast<unsigned char>(p_[pos])]) ++pos;
      return pos;
    }
  }

#if defined(__SSE2__)
  void load(std::size_t block) {
    const __m128i comma = _mm_set1_epi8(','), quote = _mm_set1_epi8('"'), cr = _mm_set1_epi8('\r'),
                  lf = _mm_set1_epi8('\n');
    std::uint64_t bits = 0, quotes = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + block + 16 * k));
      const __m128i q = _mm_cmpeq_epi8(v, quote);
      const __m128i hit =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma), q), _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
      bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * k);
      quotes |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(q))) << (16 * k);
    }
    bits_ = bits;
    quotes_ = quotes;
    block_ = block;
  }
  std::size_t block_ = ~std::size_t(0);
  std::uint64_t bits_ = 0;
  std::uint64_t quotes_ = 0;
#endif
  const char* p_;
  std::size_t n_;
};

constexpr const char* kAfterClosingQuote =
    "unexpected character after a closing quote (a separator or line break must follow)";
constexpr const char* kQuoteInUnquoted =
    "unexpected '\"' inside an unquoted field (quote the whole field and double embedded quotes)";

}  // namespace

std::optional<std::string> readCsv(std::string_view text, CsvVisitor& visitor) {
  Rules rules(visitor);
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t pos = 0;
  if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) pos = 3;

  Scanner scan(p, n);
  std::size_t row = 1;
  std::vector<std::string_view> fields;
  std::deque<std::string> scratch;  // undone quotes of the current record
  bool content = false;

  auto lineBreakLength = [&](std::size_t at) -> std::size_t {
    return (p[at] == '\r' && at + 1 < n && p[at + 1] == '\n') ? 2 : 1;
  };
  // Inlined so the loop's state stays in registers; the row-error path is rare.
#if defined(__GNUC__)
#define KESTOVA_CSV_HOT __attribute__((always_inline))
#define KESTOVA_CSV_COLD __attribute__((noinline, cold))
#else
#define KESTOVA_CSV_HOT
#define KESTOVA_CSV_COLD
#endif
  auto endRecord = [&]() KESTOVA_CSV_HOT {
    if (content) rules.kept(row, fields);
    ++row;
    fields.clear();
    if (!scratch.empty()) scratch.clear();
    content = false;
  };
  // Drops the record and skips the rest of its physical line with its break.
  auto rowError = [&](const char* message) KESTOVA_CSV_COLD {
    rules.rowError(row, message);
    while (pos < n && p[pos] != '\n' && p[pos] != '\r') ++pos;
    if (pos < n) pos += lineBreakLength(pos);
    ++row;
    fields.clear();
    if (!scratch.empty()) scratch.clear();
    content = false;
  };

  for (;;) {
    // At the start of a field. Fields are pending here only after a comma.
    if (pos == n) {
      if (!fields.empty()) {
        fields.emplace_back();
        endRecord();
      }
      break;
    }
    if (p[pos] == kQuote) {
      content = true;
      const std::size_t openRow = row;
      const std::size_t start = ++pos;
      std::string* owned = nullptr;
      std::size_t close = 0;
      for (;;) {
        const std::size_t q = scan.quote(pos);
        if (q == n) return rules.finish(openRow);
        if (q + 1 < n && p[q + 1] == kQuote) {
          if (!owned) owned = &scratch.emplace_back(p + start, q + 1 - start);
          else owned->append(p + pos, q + 1 - pos);
          pos = q + 2;
          continue;
        }
        if (owned) owned->append(p + pos, q - pos);
        close = q;
        pos = q + 1;
        break;
      }
      fields.push_back(owned ? std::string_view(*owned) : std::string_view(p + start, close - start));
      if (pos == n) {
        endRecord();
        break;
      }
      const char c = p[pos];
      if (c == ',') {
        ++pos;
      } else if (c == '\n' || c == '\r') {
        pos += lineBreakLength(pos);
        endRecord();
      } else {
        rowError(kAfterClosingQuote);
      }
      continue;
    }
    const std::size_t start = pos;
    pos = scan.special(pos);
    if (pos > start) content = true;
    if (pos == n) {
      fields.emplace_back(p + start, pos - start);
      endRecord();
      break;
    }
    const char c = p[pos];
    if (c == kQuote) {
      rowError(kQuoteInUnquoted);
      continue;
    }
    fields.emplace_back(p + start, pos - start);
    if (c == ',') {
      content = true;
      ++pos;
    } else {
      pos += lineBreakLength(pos);
      endRecord();
    }
  }
  return rules.finish(std::nullopt);
}

namespace {

// Large pages for a big index: filling it then costs a fault per 2 MB instead
// of per 4 KB (most of the table's build time on a 100 MB file otherwise).
// Only whole large pages inside the reservation are advised.
void adviseLargePages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLarge = std::uintptr_t(2) << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kLarge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

class TableBuilder final : public CsvVisitor {
public:
  TableBuilder(CsvTable& table, std::string_view text) : table_(table), text_(text) { table_.text = text; }

  void header(std::span<const std::string_view> names) override {
    table_.header.assign(names.begin(), names.end());
    // Address space for a field per 8 bytes of text (at most 1 GB of it):
    // growth without copies, and only the pages the records fill become memory.
    const std::size_t guess = std::min<std::size_t>(text_.size() / 8, std::size_t(1) << 27);
    table_.refs.reserve(guess + names.size());
    table_.rows.reserve(guess / names.size() + 1);
    adviseLargePages(table_.refs.data(), table_.refs.capacity() * sizeof(std::uint64_t));
    adviseLargePages(table_.rows.data(), table_.rows.capacity() * sizeof(std::size_t));
  }
  void record(std::size_t row, std::span<const std::string_view> fields) override {
    table_.rows.push_back(row);
    for (auto f : fields) {
      const bool inText = f.data() >= text_.data() && f.data() + f.size() <= text_.data() + text_.size();
      if (inText && f.size() < CsvTable::kStored) {
        const auto offset = static_cast<std::uint64_t>(f.data() - text_.data());
        table_.refs.push_back(offset << CsvTable::kLengthBits | f.size());
      } else if (f.empty()) {
        table_.refs.push_back(0);
      } else {
        // Unquoted into scratch space, or too long for a ref: keep a copy.
        table_.refs.push_back(std::uint64_t(table_.undone.size()) << CsvTable::kLengthBits | CsvTable::kStored);
        table_.undone.emplace_back(f);
      }
    }
  }
  void badRow(std::size_t row, std::string error) override { table_.badRows.push_back({row, std::move(error)}); }

private:
  CsvTable& table_;
  std::string_view text_;
};

bool isSpaceAt(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return len = 1, true;
  if (c == 0xC2 && i + 1 < s.size() && b(i + 1) == 0xA0) return len = 2, true;  // U+00A0
  if (i + 2 >= s.size()) return false;
  const unsigned c1 = b(i + 1), c2 = b(i + 2);
  const bool space = (c == 0xE1 && c1 == 0x9A && c2 == 0x80) ||                          // U+1680
                     (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 ||  // U+2000-200A, 2028, 2029
                                                  c2 == 0xAF)) ||                          // U+202F
                     (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) ||                          // U+205F
                     (c == 0xE3 && c1 == 0x80 && c2 == 0x80) ||                          // U+3000
                     (c == 0xEF && c1 == 0xBB && c2 == 0xBF);                            // U+FEFF
  if (space) len = 3;
  return space;
}

// Length of the space character that ends at `end` (exclusive), 0 if none.
std::size_t spaceEndingAt(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    std::size_t got = 0;
    if (isSpaceAt(s, end - len, got) && got == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  std::size_t begin = 0, end = s.size(), len = 0;
  while (begin < end && isSpaceAt(s.substr(0, end), begin, len)) begin += len;
  while (end > begin) {
    const std::size_t l = spaceEndingAt(s.substr(0, end), end);
    if (l == 0 || end - l < begin) break;
    end -= l;
  }
  return s.substr(begin, end - begin);
}

std::variant<CsvTable, std::string> parseCsv(std::string_view text) {
  CsvTable table;
  TableBuilder builder(table, text);
  if (auto failure = readCsv(text, builder)) return *failure;
  return table;
}

}  // namespace kestova::transfer
