#include "core/sysinfo/sysinfo.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qm::sysinfo {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

Specs fullSpecs() {
  Specs s;
  s.SessionS = 754;
  s.OS = "Windows 11 (build 22631), 64-bit";
  s.CPU = "Example CPU 9000";
  s.Cores = 8;
  s.CPUPct = 12.5;
  s.RAMTotalMB = 16300;
  s.RAMFreeMB = 8200;
  s.GameMB = 410;
  s.PeakMB = 520;
  s.HeapMB = 96;
  s.GPU = "Example Graphics 770, driver 31.0.101";
  s.Graphics = "opengl";
  s.GPUImagesMB = 88;
  s.Display = "1280x720 window, interface 1x";
  s.FPS = 59.6;
  s.FrameMs = 16.74;
  s.SlowMs = 33.4;
  s.PingMs = 42;
  return s;
}

TEST(Lines, EveryFigureGivesItsLineInOrder) {
  EXPECT_EQ(Lines(fullSpecs()), (std::vector<std::string>{
                                    "System: Windows 11 (build 22631), 64-bit",
                                    "Processor: Example CPU 9000, 8 cores, the game uses 12% of it",
                                    "Memory: 16300 MB in the computer, 8200 MB free; the game holds 410 MB (most 520 MB, heap 96 MB)",
                                    "Graphics: Example Graphics 770, driver 31.0.101 (opengl), 88 MB of pictures",
                                    "Screen: 1280x720 window, interface 1x",
                                    "Speed: 60 frames a second, 16.7 ms a frame on average, the slowest 33 ms",
                                    "To the server: 42 ms",
                                    "The game has run for: 12 min",
                                }));
  EXPECT_TRUE(Lines(Specs{}).empty());
}

TEST(Lines, MissingFiguresShortenOrDropTheirLine) {
  struct Case {
    const char* name;
    Specs s;
    std::vector<std::string> want;
  };
  Specs noName;
  noName.Cores = 8;
  noName.CPUPct = 3.2;
  Specs gpuOnly;
  gpuOnly.GPU = "Example Graphics 770";
  Specs apiOnly;
  apiOnly.Graphics = "software";
  apiOnly.GPUImagesMB = 3;
  Specs speedNoFrames;
  speedNoFrames.FPS = 60;
  Specs shortRun;
  shortRun.SessionS = 59;
  shortRun.PingMs = 0;
  const Case cases[] = {
      {"processor without a name", noName, {"Processor: , 8 cores, the game uses 3% of it"}},
      {"adapter without interface", gpuOnly, {"Graphics: Example Graphics 770"}},
      {"interface without adapter", apiOnly, {"Graphics:  (software), 3 MB of pictures"}},
      {"speed without held frames", speedNoFrames, {"Speed: 60 frames a second, 0.0 ms a frame on average, the slowest 0 ms"}},
      {"under a minute, no round trip", shortRun, {"The game has run for: 0 min"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.s), c.want) << c.name;
}

TEST(SpecsJSON, ZeroAndEmptyMembersAreLeftOut) {
  json full = fullSpecs();
  EXPECT_EQ(full.size(), 18u);
  EXPECT_EQ(full["session_s"], 754);
  EXPECT_EQ(full["game_peak_mb"], 520);
  EXPECT_EQ(full["cpu_pct"], 12.5);
  EXPECT_EQ(full["ping_ms"], 42);
  EXPECT_EQ(full.get<Specs>(), fullSpecs());

  Specs some;
  some.OS = "Linux";
  some.RAMTotalMB = 100;
  EXPECT_EQ(json(some), (json{{"os", "Linux"}, {"ram_total_mb", 100}}));
  EXPECT_EQ(json(Specs{}), json::object());

  // A mistyped member is not taken.
  Specs back = json{{"cores", "eight"}, {"os", 3}, {"fps", 30}, {"ping_ms", 1.5}}.get<Specs>();
  EXPECT_EQ(back.Cores, 0);
  EXPECT_EQ(back.OS, "");
  EXPECT_EQ(back.FPS, 30);
  EXPECT_EQ(back.PingMs, 0);
}

TEST(Collect, FillsTheSystemFiguresAndLeavesTheGamesOnesEmpty) {
  // The process-wide sampler is never started in this program, so no share.
  Specs s = Collect();
  EXPECT_NE(s.OS.find("64-bit"), std::string::npos);
  EXPECT_GE(s.Cores, 1);
  EXPECT_GT(s.RAMTotalMB, 0);
  EXPECT_GE(s.RAMTotalMB, s.RAMFreeMB);
  EXPECT_GT(s.GameMB, 0);
  EXPECT_GE(s.PeakMB, s.GameMB);
  EXPECT_EQ(s.CPUPct, 0);
  EXPECT_FALSE(json(s).contains("cpu_pct"));
  EXPECT_TRUE(s.Graphics.empty());
  EXPECT_TRUE(s.Display.empty());
  EXPECT_EQ(s.FPS, 0);
  EXPECT_EQ(s.PingMs, 0);
  EXPECT_EQ(Collect().OS, s.OS);
}

cpuReading at(double wallS, double cpuS, bool ok = true) {
  cpuReading r;
  r.ok = ok;
  r.at = std::chrono::steady_clock::time_point{} + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(1000 + wallS));
  r.cpu = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(cpuS));
  return r;
}

TEST(CPUMeter, SamplesAreTheShareOfEveryProcessorBetweenGoodReadings) {
  // One processor second in two wall seconds on four processors: 12.5%.
  EXPECT_DOUBLE_EQ(*cpuSample(at(0, 0), at(2, 1), 4), 12.5);
  EXPECT_DOUBLE_EQ(*cpuSample(at(0, 0), at(2, 8), 4), 100);
  EXPECT_FALSE(cpuSample(at(0, 0, false), at(2, 1), 4));
  EXPECT_FALSE(cpuSample(at(0, 0), at(2, 1, false), 4));
  EXPECT_FALSE(cpuSample(at(2, 0), at(2, 1), 4));  // no time passed

  cpuMeter m;
  EXPECT_EQ(m.share(), 0);
  m.take(at(0, 0), 1);
  EXPECT_EQ(m.share(), 0) << "one reading is no sample";
  m.take(at(2, 1), 1);           // 50
  m.take(at(4, 0, false), 1);    // failed: no sample
  m.take(at(6, 3), 1);           // the one before failed: no sample either
  m.take(at(8, 5), 1);           // 100
  EXPECT_EQ(m.samples(), (std::vector<double>{50, 100}));
  EXPECT_DOUBLE_EQ(m.share(), 75);
  for (int i = 0; i < 5; ++i) m.take(at(10 + 2 * i, 5 + 0.5 * (i + 1)), 1);  // 25 each
  EXPECT_EQ(m.samples(), (std::vector<double>{25, 25, 25, 25, 25})) << "at most five, the oldest dropped";
}

TEST(CPUMeter, TheSamplerReadsEachPeriodAndStopsPromptly) {
  cpuMeter m;
  std::atomic<int> reads{0};
  auto fake = [&] {
    int n = reads++;
    return at(2.0 * n, 0.5 * n);  // 25% of one processor
  };
  std::jthread t([&](std::stop_token st) { runSampler(m, st, 5ms, 1, fake); });
  auto until = std::chrono::steady_clock::now() + 5s;
  while (reads < 4 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  auto asked = std::chrono::steady_clock::now();
  t.request_stop();
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  ASSERT_GE(reads.load(), 4);
  EXPECT_DOUBLE_EQ(m.share(), 25);

  // A long period still ends at once when asked.
  cpuMeter slow;
  std::jthread u([&](std::stop_token st) { runSampler(slow, st, 1h, 1, fake); });
  std::this_thread::sleep_for(10ms);
  asked = std::chrono::steady_clock::now();
  u.request_stop();
  u.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
}

}  // namespace
}  // namespace qm::sysinfo
