// Splitter throughput on a large generated script: the restore path splits
// whole dump files, so this is the size that matters.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core/sql/splitter.hpp"

namespace {

// About 50 MB of dump-like SQL: inserts with quoted texts (some with doubled
// quotes and multi-byte characters), comments, quoted identifiers and function
// bodies in dollar quotes.
const std::string& script() {
  static const std::string s = [] {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> kind(0, 9);
    std::string out;
    out.reserve(52u << 20);
    std::size_t row = 0;
    while (out.size() < (50u << 20)) {
      switch (kind(rng)) {
        case 0:
          out += "-- batch " + std::to_string(row) + "; next rows follow\n";
          break;
        case 1:
          out += "/* block comment with ; and 'quotes' */\n";
          break;
        case 2:
          out += "CREATE FUNCTION f" + std::to_string(row) +
                 "() RETURNS int AS $body$ BEGIN RETURN 1; END; $body$ LANGUAGE plpgsql;\n";
          break;
        case 3:
          out += "UPDATE \"Odd Table\" SET \"a;b\" = 'it''s ok; really' WHERE id = " + std::to_string(row) + ";\n";
          break;
        default:
          out += "INSERT INTO users (id, name, note, city) VALUES (" + std::to_string(row) +
                 ", 'User " + std::to_string(row) + "', 'Grüße aus Köln — café ☕ 😀', 'São Paulo');\n";
      }
      ++row;
    }
    return out;
  }();
  return s;
}

void BM_SplitStatements(benchmark::State& state) {
  const std::string& sql = script();
  std::size_t count = 0;
  for (auto _ : state) {
    const auto statements = kestova::sql::splitStatements(sql);
    count = statements.size();
    benchmark::DoNotOptimize(statements.data());
  }
  state.counters["statements"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sql.size()));
}
BENCHMARK(BM_SplitStatements)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The walk alone, counting statements without building the list.
void BM_ForEachSegment(benchmark::State& state) {
  const std::string& sql = script();
  for (auto _ : state) {
    std::size_t n = 0;
    kestova::sql::forEachSegment(sql, [&](const kestova::sql::Segment& s) { n += s.stmt.has_value(); });
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sql.size()));
}
BENCHMARK(BM_ForEachSegment)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
