// Frame cost of the console's daily reward editor and Emoji tab on a
// 1280 × 720 window. The editor: a world's chain of 366 days (every day with
// premium and regular rewards of resources, items, QMC and membership) open
// in its window under the report of all its days. The Emoji tab: a list of
// 300 emoji, every fifth an uploaded animated picture of four frames (their
// pictures in the chat's store before the timing), the rest built-in, some
// switched off, with the page scrolled to the list's middle. Each frame
// twice: our own code with the renderer's rasterising switched off, and the
// total with it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <fmt/core.h>

#include "bench/console_scene.h"
#include "bench/frames.h"
#include "internal/desk/console/events/install.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/items/daily.h"
#include "internal/desk/console/items/emoji.h"
#include "internal/desk/console/items/install.h"
#include "internal/desk/console/quests/install.h"
#include "internal/desk/console/worlds/install.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/emoji_net.h"
#include "internal/desk/kit/state.h"

namespace {

using namespace qm;
using nlohmann::json;

constexpr int kEmoji = 300;

// A 16 × 16 GIF of four frames of 100 ms, each frame's first pixel in
// another colour.
std::string fourFrames() {
  std::string g = "GIF89a";
  g += {16, 0, 16, 0, char(0x81), 0, 0};
  for (unsigned char c : {200, 40, 40, 40, 200, 40, 40, 40, 200, 220, 220, 60}) g += char(c);
  g += {0x21, char(0xFF), 11};
  g += "NETSCAPE2.0";
  g += {3, 1, 0, 0, 0};
  for (int f = 0; f < 4; ++f) {
    g += {0x21, char(0xF9), 4, 4, 10, 0, 0, 0};
    g += {0x2C, 0, 0, 0, 0, 16, 0, 16, 0, 0, 2};
    // Codes of 3 bits: clear (4), colour f, end (5).
    const int bits = 4 | (f << 3) | (5 << 6);
    g += {2, char(bits & 255), char(bits >> 8), 0};
  }
  g += ';';
  return g;
}

json list() {
  static const char* faces[] = {"\xF0\x9F\x91\x8D", "\xF0\x9F\x98\x84", "\xE2\x9D\xA4\xEF\xB8\x8F",
                                "\xF0\x9F\x98\x82", "\xF0\x9F\x8E\x89"};
  json l = json::array();
  for (int i = 0; i < kEmoji; ++i) {
    const bool custom = i % 5 == 0;
    l.push_back({{"name", fmt::format("emoji_{:03}", i)},
                 {"emoji", custom ? "" : faces[i % 5]},
                 {"code", ""},
                 {"custom", custom},
                 {"override", false},
                 {"premium", i % 7 == 0},
                 {"disabled", i % 9 == 0},
                 {"animated", custom},
                 {"size", custom ? 2100 : 0},
                 {"dw", i % 11 == 0 ? 48 : 0},
                 {"dh", i % 11 == 0 ? 48 : 0},
                 {"large", i % 13 == 0},
                 {"ver", "1"}});
  }
  return {{"emoji", l}, {"limits", {{"max_bytes", 262144}, {"max_dim", 256}, {"max_count", 100}}}};
}

// Until every uploaded emoji's picture is in the store; false after 20 s.
bool picturesIn(const json& doc) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    bool all = true;
    for (const json& e : doc["emoji"])
      if (e["custom"].get<bool>() && !desk::customPic(e["name"].get<std::string>())) all = false;
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void run(benchmark::State& state, bool raster) {
  desk::Game g;
  auto scene = bench::consoleScene(state, g, [] { desk::installConsoleItems(); });
  if (!scene) return;
  desk::adminScene& s = *scene;
  s.tab = desk::tabEmoji;
  const std::string gif = fourFrames();
  desk::emojiGet = [gif](const std::string&, size_t, std::stop_token) -> std::optional<std::string> { return gif; };
  desk::setEmojiWorld("https://login.bench.example");
  const json doc = list();
  s.emoji->set(doc);
  if (!picturesIn(doc)) {
    state.SkipWithError("the uploaded pictures did not arrive");
  } else {
    bool scrolled = false;
    bench::timeFrames(
        state, raster,
        [&](desk::Game& game, engine::Image& screen) {
          s.draw(game, screen);
          if (!scrolled) {
            // The pane's height is known after the first frame.
            desk::scrollState& sc = desk::kit.scroll("em");
            sc.y = 38.0 * kEmoji / 2;
            scrolled = true;
          }
        },
        g, {640, 400});
    if (s.pending != 0) state.SkipWithError("the tab started a request while timed");
    if (desk::kit.scroll("em").y < 38.0 * kEmoji / 4) state.SkipWithError("the page did not scroll to the list");
  }
  desk::stopEmojiFetches();
  desk::emojiGet = nullptr;
  desk::setEmojiWorld("");
  desk::setEmojiLarge({});
}

// A day of the long chain: each kind of reward on one row or the other.
json chainDay(int i) {
  json premium = {{"gold", 100 + i}, {"items", json::array({{{"id", "speedup_1h"}, {"n", 1 + i % 3}}})}};
  json regular = {{"food", 50 + i}};
  if (i % 7 == 0) premium["qmc"] = 25;
  if (i % 30 == 29) premium["membership_months"] = 1;
  if (i % 5 == 0) regular["wood"] = 40;
  return {{"premium", premium}, {"regular", regular}};
}

void runChain(benchmark::State& state, bool raster) {
  desk::Game g;
  auto scene = bench::consoleScene(state, g, [] {
    desk::installConsoleWorlds();
    desk::installConsoleEvents();
    desk::installConsoleQuests();
    desk::installConsoleItems();
  });
  if (!scene) return;
  desk::adminScene& s = *scene;
  s.tab = desk::tabWorlds;
  desk::worldsTab& t = *s.worlds;
  const json w = {{"id", "w1"}, {"name", "Aldermoor"}, {"online", true}};
  t.list.push_back(w);
  t.loaded = true;
  t.sel = "w1";
  t.detail = json{{"world", w}, {"staff", json::array()}, {"flagged", json::array()}};
  json days = json::array();
  for (int i = 0; i < desk::dlMostDays; ++i) days.push_back(chainDay(i));
  const json reply = {{"custom", true},
                      {"on_chain", {{"year", 1200}}},
                      {"setup",
                       {{"on", true},
                        {"return_chain", ""},
                        {"away_days", 30},
                        {"chains", json::array({{{"id", "year"}, {"name", "A whole year"}, {"end", "restart"},
                                                 {"needs", json::array()}, {"needs_any", false}, {"days", days}}})}}}};
  desk::dailyEditor& ed = *t.dl;
  ed.reset("w1", false);
  ed.apply(reply);
  s.gpop = desk::adminPop{"w.daily", "Daily rewards", [](desk::adminScene& sc, desk::pane& q) {
                            desk::worldsLater.drawDaily(sc, q, sc.worlds->world());
                          }};
  ed.openChain(0);
  ed.report = true;
  bench::timeFrames(
      state, raster, [&](desk::Game& game, engine::Image& screen) { s.draw(game, screen); }, g, {640, 400});
  if (!ed.chainOpen || !ed.report || ed.chains.empty() || ed.chains[0].Days.size() != 366)
    state.SkipWithError("the chain's window and its report were not open");
  if (s.pending != 0) state.SkipWithError("the editor started a request while timed");
}

void BM_DailyChainReportOwn(benchmark::State& state) { runChain(state, false); }
void BM_DailyChainReportTotal(benchmark::State& state) { runChain(state, true); }
void BM_EmojiTabOwn(benchmark::State& state) { run(state, false); }
void BM_EmojiTabTotal(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_DailyChainReportOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DailyChainReportTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmojiTabOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmojiTabTotal)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
