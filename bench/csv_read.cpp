// csv_read: the CSV reader over one file, for bench/csv_bench.sh.
//   csv_read generate FILE MB     writes a generated CSV of about MB megabytes
//   csv_read stream FILE          one pass with a counting visitor (what an importer does)
//   csv_read table FILE           the whole CsvTable (header, record views, bad rows)
// Prints "mode MB/s records peak_rss_kb scan_MB/s" for one read of the file (MB/s of CPU
// time; the first from before the file is opened, the last from when it is in memory).
#include <sys/resource.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "core/files/file_registry.hpp"
#include "core/transfer/csv.hpp"

using namespace kestova;

namespace {

struct Counter final : transfer::CsvVisitor {
  std::size_t records = 0, bad = 0, bytes = 0;
  void header(std::span<const std::string_view>) override {}
  void record(std::size_t, std::span<const std::string_view> fields) override {
    ++records;
    for (auto f : fields) bytes += f.size();
  }
  void badRow(std::size_t, std::string) override { ++bad; }
};

int generate(const char* path, long mb) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937 rng(42);
  const std::size_t target = static_cast<std::size_t>(mb) << 20;
  out << "id,name,email,amount,created,note\r\n";
  std::size_t written = 0;
  std::string line;
  for (std::size_t i = 1; written < target; ++i) {
    line.clear();
    line += std::to_string(i) + ",user" + std::to_string(rng() % 100000) + ",u" + std::to_string(i) +
            "@example.org," + std::to_string(rng() % 100000) + "." + std::to_string(rng() % 100) +
            ",2026-12-" + std::to_string(10 + rng() % 18) + "T10:00:00Z,";
    switch (rng() % 4) {
      case 0: line += "\"quoted, with a comma\""; break;
      case 1: line += "\"said \"\"hi\"\"\""; break;
      case 2: line += "\"two\nlines\""; break;
      default: line += "plain note text"; break;
    }
    line += "\r\n";
    out << line;
    written += line.size();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: csv_read generate FILE MB | stream FILE | table FILE\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "generate") return generate(argv[2], argc > 3 ? std::atol(argv[3]) : 100);
  // CPU time from before the file is opened and mapped: the machine is shared,
  // and waiting for a core is not the reader's cost.
  const auto start = std::clock();
  files::FileRegistry registry;
  auto input = registry.openInput(files::FileRef{argv[2], std::nullopt});
  const auto text = input->bytes();
  const auto loaded = std::clock();
  std::size_t records = 0;
  if (mode == "stream") {
    Counter c;
    if (auto failure = transfer::readCsv(text, c)) {
      std::fprintf(stderr, "%s\n", failure->c_str());
      return 1;
    }
    records = c.records;
  } else {
    auto parsed = transfer::parseCsv(text);
    if (auto* failure = std::get_if<std::string>(&parsed)) {
      std::fprintf(stderr, "%s\n", failure->c_str());
      return 1;
    }
    records = std::get<transfer::CsvTable>(parsed).size();
  }
  const auto end = std::clock();
  const double s = static_cast<double>(end - start) / CLOCKS_PER_SEC;
  const double scan = static_cast<double>(end - loaded) / CLOCKS_PER_SEC;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const double mb = static_cast<double>(text.size()) / (1 << 20);
  std::printf("%s %.1f %zu %ld %.1f\n", mode.c_str(), mb / s, records, ru.ru_maxrss, mb / scan);
  return 0;
}
