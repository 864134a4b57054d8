// The cost of one credential derivation, which every password sign-in,
// registration and password change pays on the player's machine (twice for
// a change). Run by hand: build/bench/bench_credential
#include <benchmark/benchmark.h>

#include "core/auth/credential.h"

namespace {

using qm::auth::Params;

void derive(benchmark::State& state, Params p) {
  const std::string salt = "0123456789abcdef";
  for (auto _ : state) {
    auto c = qm::auth::Derive("correct horse battery staple", salt, p);
    if (!c) {
      state.SkipWithError(c.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(c->data());
  }
  state.counters["MiB"] = p.M / 1024.0;
}

// The smallest parameters the client accepts.
BENCHMARK_CAPTURE(derive, min_19MiB_t2_p1, qm::auth::Min)->Unit(benchmark::kMillisecond)->UseRealTime();
// A mid-range set, about what a server would ask of desktops today.
BENCHMARK_CAPTURE(derive, mid_256MiB_t4_p4, Params{262144, 4, 4})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
