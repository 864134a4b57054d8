// The log keeper's cost per line: scrubbing and storing 100,000 lines of a
// realistic mix (most without secrets, some with tokens and passwords).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/desk/shell/log.h"

namespace {

std::vector<std::string> sampleLines() {
  return {
      "2026/12/15 09:24:53 screen: playScene (1600x900)",
      "2026/12/15 09:24:53 slow frame: 312 ms between two frames on playScene",
      "2026/12/15 09:24:54 GET /api/worlds 200 in 84 ms",
      "2026/12/15 09:24:54 Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMiJ9.c2ln",
      R"(2026/12/15 09:24:55 sign-in answer {"token":"tk-8f7e6d5c4b3a","user":"ada","expires":1765790000})",
      "2026/12/15 09:24:55 memory: heap 84 MB in use, 120 MB from the system, 14 threads, 210 MB resident",
      "2026/12/15 09:24:56 dial wss://w1.example/ws?ticket=T-9f8e7d6c5b4a",
      "2026/12/15 09:24:56 send:build order queued for town 4411 at (120, 88)",
  };
}

void BM_ScrubAndStore100k(benchmark::State& state) {
  auto lines = sampleLines();
  constexpr int n = 100000;
  for (auto _ : state) {
    qm::desk::logKeeper k("/nonexistent-bench-dir", nullptr);
    auto now = qm::desk::logClock::now();
    for (int i = 0; i < n; ++i) k.Write(lines[i % lines.size()], now);
    benchmark::DoNotOptimize(k.held());
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["ns_per_line"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScrubAndStore100k)->Unit(benchmark::kMillisecond);

void BM_ScrubLine(benchmark::State& state) {
  auto lines = sampleLines();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(qm::desk::scrubLine(lines[i++ % lines.size()]));
}
BENCHMARK(BM_ScrubLine);

}  // namespace

BENCHMARK_MAIN();
