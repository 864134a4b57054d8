// What an unchanging screen costs: the sign-in screen in the application's
// own frame loop (Layout, Update and Draw at 60 a second, presented to the
// headless window), with no input and nothing on it changing. The figure is
// the processor time of the whole process per second of wall time (1.0 is
// one core kept busy), taken over three seconds after one of settling.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bench/desk_game.h"
#include "internal/desk/app/run.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/start/login.h"

namespace {

using namespace qm;
using namespace std::chrono_literals;

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

void BM_IdleSignInScreen(benchmark::State& state) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  g.w = g.nw = 1280;
  g.h = g.nh = 720;
  // A state folder of its own, and a login server that refuses at once.
  char dir[] = "/tmp/qm-bench-idle-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  g.cfg.StateDir = dir;
  g.sess.LoginURL = "http://127.0.0.1:9";
  desk::cursorPos = desk::scaledCursor;
  double cores = 0;
  for (auto _ : state) {
    g.quit = false;
    g.setScene(desk::newLoginScene(g));
    double cpu0 = 0, cpu1 = 0;
    std::chrono::steady_clock::time_point t0, t1;
    std::jthread clock([&g, &cpu0, &cpu1, &t0, &t1](std::stop_token st) {
      auto nap = [&](auto d) {
        const auto until = std::chrono::steady_clock::now() + d;
        while (!st.stop_requested() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
      };
      nap(1s);
      g.post([&] { cpu0 = cpuSeconds(), t0 = std::chrono::steady_clock::now(); });
      nap(3s);
      g.post([&] {
        cpu1 = cpuSeconds(), t1 = std::chrono::steady_clock::now();
        g.quit = true;
      });
    });
    auto r = desk::runGame(g);
    clock.join();
    if (!r) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    const double wall = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(wall);
    cores = wall > 0 ? (cpu1 - cpu0) / wall : 0;
  }
  state.counters["cores"] = cores;
  g.current.reset();
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_IdleSignInScreen)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
