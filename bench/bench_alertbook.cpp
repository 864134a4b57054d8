// Frame cost of the console's alert book with 100 rows under a full alert
// bar (five alerts, three rows shown), one alert selected, on a 1280 × 720
// window: the whole console frame drawn as the loop draws it, with the
// "Hide confidential" switch off and on. The mask itself is timed apart on
// the texts of one frame. Two figures each: our own code with the
// renderer's rasterising switched off, and the total with it.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include "bench/console_scene.h"
#include "bench/frames.h"
#include "internal/desk/console/frame/alertbook.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/install.h"
#include "internal/desk/kit/mask.h"

namespace {

using namespace qm;
using nlohmann::json;

std::vector<json> barAlerts() {
  return {
      {{"kind", "zone_failed"}, {"world_name", "Aldermoor"}, {"attempts", 12}, {"since", 1709630000000}, {"world", "w1"}},
      {{"kind", "ban_waiting"}, {"world_name", "Brightfen"}, {"detail", "3 bans wait"}, {"count", 3}},
      {{"kind", "capacity"}, {"machine", "m3"}, {"detail", "disk at 96%"}},
      {{"kind", "ledger"}, {"detail", "a refund larger than the purchase"}, {"account", 1001}, {"ledger_id", "lg-9"}},
      {{"kind", "staff_inactive"}, {"username", "mira"}, {"titles", {"moderator"}}, {"days", 9}, {"since", 1709000000000}},
  };
}

json bookRow(int i) {
  return {{"id", fmt::format("al-{}", 1000 - i)},
          {"status", i % 3 ? "open" : "resolved"},
          {"source", i % 2 ? "event" : "live"},
          {"title", "Sign-ins from a new address"},
          {"detail", fmt::format("ada@example.test signed in from 203.0.113.{} with a new device, the {} time today.",
                                 i % 250, i)},
          {"username", "ada"},
          {"world_name", "Aldermoor"},
          {"at", 1709630000000 - i * 60000},
          {"count", i % 4 + 1},
          {"comments", json::array({{{"at", 1709630000000}, {"by_name", "mira"}, {"text", "Looked at it."}}})}};
}

void run(benchmark::State& state, bool raster, bool hide) {
  desk::Game g;
  auto scene = bench::consoleScene(state, g);
  if (!scene) return;
  desk::adminScene& s = *scene;
  s.hide = hide;
  s.tab = desk::tabAlerts;
  s.alerts = barAlerts();
  auto& book = *s.alertbk;
  for (int i = 0; i < 100; ++i) book.rows.push_back(bookRow(i));
  book.loaded = true;
  book.open = 67;
  book.resolve = 33;
  book.next = "al-901";
  book.sel = "al-999";
  book.filter = book.key("open", "");  // the list in force: no read starts
  bench::timeFrames(
      state, raster, [&](desk::Game& game, engine::Image& screen) { s.draw(game, screen); }, g, {640, 400});
  if (!book.filter.empty() && book.filter != book.key("open", "")) state.SkipWithError("the book read again");
}

// The mask over the texts that one frame of the book shows.
void maskTexts(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int i = 0; i < 100; ++i) {
    json r = bookRow(i);
    for (const char* k : {"id", "title", "detail", "username", "world_name"}) texts.push_back(r[k].get<std::string>());
  }
  desk::hideOn = true;
  for (auto _ : state)
    for (const auto& t : texts) benchmark::DoNotOptimize(desk::mask(t));
  desk::hideOn = false;
}

void BM_AlertBookOwn(benchmark::State& state) { run(state, false, false); }
void BM_AlertBookTotal(benchmark::State& state) { run(state, true, false); }
void BM_AlertBookHiddenOwn(benchmark::State& state) { run(state, false, true); }
void BM_AlertBookHiddenTotal(benchmark::State& state) { run(state, true, true); }
void BM_AlertBookMask(benchmark::State& state) { maskTexts(state); }

BENCHMARK(BM_AlertBookOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlertBookTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlertBookHiddenOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlertBookHiddenTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlertBookMask)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
