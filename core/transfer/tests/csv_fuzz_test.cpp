// Random bytes through the reader, built with AddressSanitizer and UBSan: it
// must never crash or read past the buffer, and what it answers must hold
// together (views inside the text or the table's own storage, rows in order).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "core/transfer/csv.hpp"
#include "core/transfer/tests/csv_oracle.hpp"

using kestova::transfer::CsvTable;

namespace {

void check(const std::string& input) {
  // An exact-size heap copy: one byte past it is a sanitizer report.
  const std::size_t n = input.size();
  std::unique_ptr<char[]> buf(new char[n ? n : 1]);
  std::copy(input.begin(), input.end(), buf.get());
  const std::string_view text(buf.get(), n);
  auto parsed = kestova::transfer::parseCsv(text);
  if (auto* failure = std::get_if<std::string>(&parsed)) {
    ASSERT_FALSE(failure->empty());
    return;
  }
  const auto& t = std::get<CsvTable>(parsed);
  ASSERT_FALSE(t.header.empty());
  ASSERT_EQ(t.refs.size(), t.rows.size() * t.width());
  for (std::size_t i = 1; i < t.rows.size(); ++i) ASSERT_LT(t.rows[i - 1], t.rows[i]);
  if (!t.rows.empty()) {
    ASSERT_GT(t.rows[0], 1u);
  }
  for (std::size_t i = 1; i < t.badRows.size(); ++i) ASSERT_LT(t.badRows[i - 1].row, t.badRows[i].row);
  for (std::size_t r = 0; r < t.size(); ++r) {
    for (std::size_t c = 0; c < t.width(); ++c) {
      const auto f = t.field(r, c);
      if (f.empty()) continue;
      bool inside = f.data() >= text.data() && f.data() + f.size() <= text.data() + n;
      for (const auto& u : t.undone) inside = inside || (f.data() >= u.data() && f.data() + f.size() <= u.data() + u.size());
      ASSERT_TRUE(inside);
      volatile char sink = f[f.size() - 1];  // touch the last byte under the sanitizer
      (void)sink;
    }
  }
}

}  // namespace

TEST(CsvFuzz, RandomBytesNeverCrashOrOverread) {
  std::mt19937_64 rng(0xC5F00D);
  // Mostly the characters that steer the reader, sometimes any byte.
  const std::string steer = "\",\r\n a\xEF\xBB\xBF";
  for (int round = 0; round < 60000; ++round) {
    const std::size_t len = round % 1000 == 0 ? 4096 : rng() % 48;
    std::string s;
    s.reserve(len);
    for (std::size_t i = 0; i < len; ++i)
      s += (rng() % 8 == 0) ? static_cast<char>(rng() & 0xFF) : steer[rng() % steer.size()];
    if (round % 7 == 0) s = "h,i\n" + s;  // give most inputs a header so the rows are exercised
    check(s);
    if (HasFatalFailure()) {
      ADD_FAILURE() << "input of " << s.size() << " bytes, round " << round;
      return;
    }
  }
}

TEST(CsvFuzz, EdgesOfTheBuffer) {
  for (const char* s : {"", "\"", "\"\"", "\"\"\"", "a,\"", "a\r", "\r", "\xEF\xBB", "\xEF\xBB\xBF", "a,b\n\"x\"\"",
                        "h\n\"\"x", "h\n,"})
    check(s);
}

namespace {

// Everything a visitor sees, as one text, so two readers can be compared.
struct Log final : kestova::transfer::CsvVisitor {
  std::ostringstream out;
  void put(std::string_view f) { out << f.size() << ':' << f << ';'; }
  void header(std::span<const std::string_view> names) override {
    out << "H";
    for (auto f : names) put(f);
    out << '\n';
  }
  void record(std::size_t row, std::span<const std::string_view> fields) override {
    out << "R" << row << ' ';
    for (auto f : fields) put(f);
    out << '\n';
  }
  void badRow(std::size_t row, std::string error) override { out << "B" << row << ' ' << error << '\n'; }
};

std::string events(bool reference, std::string_view text) {
  Log log;
  const auto failure =
      reference ? kestova::transfer::oracle::readCsv(text, log) : kestova::transfer::readCsv(text, log);
  log.out << "F" << (failure ? *failure : std::string("-"));
  return log.out.str();
}

}  // namespace

// Long enough inputs that the block scanner's 64-byte masks and its scalar
// tail both run, with fields crossing block edges: every event and failure
// must be the byte-at-a-time reader's.
TEST(CsvFuzz, BlockScannerAgreesWithByteAtATimeReader) {
  std::mt19937_64 rng(0xB10C5);
  const std::string steer = "\",\r\n a\xEF\xBB\xBF";
  const std::string words[] = {"plain", "\"q,\"", "\"a\"\"b\"", "\"x\ny\"", ",", "\r\n", "\n", "\r", "\"\"", "x\"y"};
  for (int round = 0; round < 20000; ++round) {
    const std::size_t len = rng() % 400;
    std::string s = round % 3 == 0 ? "h,i\n" : "";
    while (s.size() < len) {
      if (rng() % 3 == 0) s += words[rng() % std::size(words)];
      else if (rng() % 8 == 0) s += static_cast<char>(rng() & 0xFF);
      else if (rng() % 2 == 0) s += std::string(rng() % 70, 'a');
      else s += steer[rng() % steer.size()];
    }
    const std::unique_ptr<char[]> buf(new char[s.size() ? s.size() : 1]);
    std::copy(s.begin(), s.end(), buf.get());
    const std::string_view text(buf.get(), s.size());
    ASSERT_EQ(events(false, text), events(true, text)) << "round " << round << ": " << s;
  }
}
