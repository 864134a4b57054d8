// Frame cost of the console's Flags tab with 200 cases, one of them open with
// its pair report, and every section below it drawn (the lookup with its
// activity, the bans, the grants, the thresholds and the automation watch),
// with the "Hide confidential" switch on: the whole console frame drawn as
// the loop draws it on a 1280 × 720 window. Two figures: our own code with
// the renderer's rasterising switched off, and the total with it.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include "bench/console_scene.h"
#include "bench/frames.h"
#include "internal/desk/console/accounts/flags.h"
#include "internal/desk/console/accounts/install.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/install.h"
#include "internal/desk/kit/state.h"

namespace {

using namespace qm;
using nlohmann::json;

constexpr std::int64_t kAt = 1765000000000;

json caseOf(int i) {
  static const char* kinds[] = {"device", "address", "automation", "interaction", "one_sided_attack",
                                "linked_interaction"};
  json accounts = json::array();
  for (int a = 0; a < 2 + i % 4; ++a)
    accounts.push_back({{"id", 5000 + i * 10 + a},
                        {"username", fmt::format("player_{}_{}", i, a)},
                        {"held", i % 6 == 0},
                        {"banned", a == 3},
                        {"last_seen", kAt - a * 3600000}});
  return {{"id", 1000 - i},
          {"level", i % 6 == 0 ? "red" : "yellow"},
          {"kind", kinds[i % 6]},
          {"state", i % 7 == 0 ? "actioned" : "open"},
          {"created", kAt - i * 60000},
          {"detail", "Three accounts on one address, each on its own device."},
          {"note", i % 7 == 0 ? "Looked at it twice." : ""},
          {"decided_by", "sigrid"},
          {"accounts", accounts},
          {"tags", json::array({"hw:9c41e07b2d5a63f8", "ip:5b2e8d41c7a09f36"})}};
}

json pair(int i) {
  return {{"a_name", fmt::format("player_{}", i)}, {"b_name", fmt::format("player_{}", i + 1)}, {"mail", 12}, {"chat", 40},
          {"trade", 3}, {"attacks_a_to_b", i}, {"attacks_b_to_a", 0}, {"last", kAt}};
}

void run(benchmark::State& state, bool raster) {
  desk::Game g;
  auto scene = bench::consoleScene(state, g, desk::installConsoleAccounts);
  if (!scene) return;
  desk::adminScene& s = *scene;
  s.hide = true;
  s.tab = desk::tabFlags;
  desk::flagsTab& f = *s.flags;
  // Every list read already: no request starts while timed.
  const auto later = desk::flagsTab::clock::now() + std::chrono::hours(1);
  f.at = f.bansAt = f.grantsAt = f.settingsAt = f.botAt = later;
  f.loaded = true;
  for (int i = 0; i < 200; ++i) f.cases.push_back(caseOf(i));
  f.red = 34;
  f.yellow = 166;
  f.sel = 1000;  // the first, a red device case with its decision controls
  f.togetherID = 1000;
  f.together = json{{"pairs", json::array({pair(0), pair(1), pair(2), pair(3)})}};
  json events = json::array();
  for (int i = 0; i < 20; ++i) events.push_back({{"at", kAt - i * 3600000}, {"kind", "login"}, {"source", "desk"}});
  f.activity = json{{"accounts", json::array({{{"username", "wanderer"}, {"id", 1008}, {"events", events}},
                                              {{"username", "nomad"}, {"id", 1009}, {"events", events}}})},
                    {"together", json::array({pair(4)})}};
  desk::kit.setValue("fl.ip", "203.0.113.7");
  f.look = json{{"rows", json::array({{{"username", "wanderer"}, {"account", 1008}, {"count", 14}, {"first", kAt},
                                       {"last", kAt}}})},
                {"ban", json::object()}};
  for (int i = 0; i < 20; ++i)
    f.bans.push_back({{"kind", i % 2 ? "hw" : "ip"}, {"tag", fmt::format("{:016x}", i)}, {"short", fmt::format("{:08x}", i)},
                      {"by_name", "sigrid"}, {"at", kAt}, {"until", 0}, {"reason", "Made 40 accounts in a night."}});
  for (int i = 0; i < 20; ++i)
    f.grants.push_back({{"tag", fmt::format("aid:{:016x}", i)}, {"extra", 2}, {"reason", "A family computer."},
                        {"by", "mira"}, {"at", kAt}});
  f.bot = json{{"settings", {{"mode", "monitor"}}},
               {"accounts", json::array({{{"id", 1011}, {"name", "learner"}, {"strikes", 2}, {"why", "Ignored a check."}}})},
               {"counted", 1432}};
  for (const desk::botField& b : desk::botFields) desk::kit.setValue(b.id, "10");
  for (const desk::thresholdField& t : desk::thresholdFields) desk::kit.setValue(t.id, "10");
  bench::timeFrames(
      state, raster, [&](desk::Game& game, engine::Image& screen) { s.draw(game, screen); }, g, {640, 400});
  if (s.pending != 0) state.SkipWithError("a read started while timed");
}

void BM_FlagsOwn(benchmark::State& state) { run(state, false); }
void BM_FlagsTotal(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_FlagsOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlagsTotal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
