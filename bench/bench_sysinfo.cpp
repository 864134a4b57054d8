// The computer details' costs: noting one frame (every frame, so it must not
// allocate) and gathering the details when the feedback form opens (the
// static names come from the first call; later calls read memory figures).
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/sysinfo/sysinfo.h"
#include "internal/desk/shell/framestats.h"

namespace {

void BM_FrameTick(benchmark::State& state) {
  qm::desk::frameStats f;
  auto t = std::chrono::steady_clock::now();
  for (auto _ : state) {
    t += std::chrono::microseconds(16667);
    f.tick(t);
    benchmark::DoNotOptimize(f.n);
  }
}
BENCHMARK(BM_FrameTick);

void BM_FrameMeanOf180(benchmark::State& state) {
  qm::desk::frameStats f;
  auto t = std::chrono::steady_clock::now();
  for (int i = 0; i < 400; ++i) f.tick(t += std::chrono::microseconds(16667));
  for (auto _ : state) benchmark::DoNotOptimize(f.meanMs() + f.slowestMs());
}
BENCHMARK(BM_FrameMeanOf180);

void BM_CollectAfterTheFirst(benchmark::State& state) {
  (void)qm::sysinfo::Collect();  // the once-per-process names
  for (auto _ : state) benchmark::DoNotOptimize(qm::sysinfo::Collect());
}
BENCHMARK(BM_CollectAfterTheFirst)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
