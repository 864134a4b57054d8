// Frame cost of the console's Users tab on a 1280 × 720 window: a page of 50
// accounts beside a full profile (tags, ban, test accounts, every fact row,
// time in three worlds, addresses, awards, sessions and notices), with the
// "Hide confidential" switch on. The whole console frame is drawn as the
// loop draws it; two figures: our own code with the renderer's rasterising
// switched off, and the total with it.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include "bench/console_scene.h"
#include "bench/frames.h"
#include "internal/desk/console/accounts/install.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/install.h"
#include "internal/desk/kit/state.h"

namespace {

using namespace qm;
using nlohmann::json;

// Builds row i of the list by remainders, so that flags mix in fixed proportions and each run
// draws the same rows. Row 0 meets every remainder test at once: moderator, banned, support,
// premium 2, test, online, and its email unverified. Row 3 is the one super administrator.
json listRow(int i) {
  // An explicit object, so that a row without a role carries {} and not null.
  json roles = json::object();
  if (i % 17 == 0) roles["w1"] = "server_moderator";
  return {{"id", 5000 + i},
          {"username", fmt::format("player{:03}", i)},
          {"email", fmt::format("player{:03}@example.test", i)},
          {"banned", i % 7 == 0},
          {"super_admin", i == 3},
          {"support_access", i % 13 == 0},
          {"roles", roles},
          {"premium_level", i % 11 == 0 ? 2 : 0},
          {"test", i % 19 == 0},
          {"email_verified", i % 5 != 0},
          {"online", i % 4 == 0},
          {"last_login", 1765000000000 + i * 60000}};
}

// The counts and optional parts here decide how many rows the profile draws, so changing them
// shifts the figures and breaks comparison with earlier runs.
json fullProfile() {
  json sessions = json::array(), addresses = json::array(), notices = json::array(), worlds = json::array();
  // Session 3 has an empty label, so the unnamed case is in the frame too.
  for (int i = 0; i < 6; ++i)
    sessions.push_back({{"id", fmt::format("s{}", i)},
                        {"label", i == 3 ? "" : fmt::format("device-{} (linux)", i)},
                        {"created", 1765000000000 + i * 3600000},
                        {"expires", 1766000000000 + i * 3600000}});
  // The product i * 86400000 is an int: at i = 4 it is 345,600,000, but from i = 25 it would
  // overflow before being widened.
  for (int i = 0; i < 5; ++i)
    addresses.push_back({{"ip", fmt::format("203.0.113.{}", 10 + i)}, {"last", 1765900000000 - i * 86400000}});
  for (int i = 0; i < 4; ++i)
    notices.push_back({{"kind", i % 2 ? "towns_reclaimed" : "inactivity_warning"},
                       {"time", 1765300000000 + i * 86400000},
                       {"world", "w1"},
                       {"grace_days", i},
                       {"towns", i}});
  for (const char* w : {"w1", "w2", "w3"})
    worlds.push_back({{"name", w}, {"world", w}, {"d7", 1.2}, {"d30", 0.7}, {"life", 0.4}, {"total_hours", 120.5}});
  // Braces decide the JSON type: the extra pair around active_now and awards makes an array of one
  // object, while roles becomes an object keyed by world.
  return {{"id", 1001},
          {"username", "ada"},
          {"premium_level", 3},
          {"banned", true},
          {"ban", {{"at", 1765000000000}, {"by", 1013}, {"reason", "spam in the world chat"}}},
          {"two_factor", true},
          {"two_factor_forced", true},
          {"online", true},
          {"super_admin", false},
          {"support_access", true},
          {"roles", {{"w1", "server_moderator"}}},
          {"email_verified", true},
          {"email", "ada@example.test"},
          {"google_email", "ada@gmail.example"},
          {"trusted_devices", 3},
          {"test_accounts", 2},
          {"test_permission", true},
          {"created", 1760000000000},
          {"last_login", 1765900000000},
          {"last_seen", 1765950000000},
          {"presence",
           {{"active_now", {{{"name", "w1"}, {"world", "w1"}}}},
            {"avg", {{"d7", 1.2}, {"d30", 0.8}, {"life", 0.5}}},
            {"tracked_since_ms", 1764000000000},
            {"worlds", worlds}}},
          {"worlds", {"w1", "w2", "w3"}},
          {"known_devices", 4},
          {"recovery_codes_left", 8},
          {"addresses", addresses},
          {"awards", {{{"title", "Builder of the season"}, {"world", "w1"}, {"details", {{"place", 2}, {"board", "castles"}}}}}},
          {"sessions", sessions},
          {"notices", notices},
          {"two_factor_setup_pending", true}};
}

// The scene keeps to hand-set data, is probed once, and only then timed.
void run(benchmark::State& state, bool raster) {
  // Declared before the scene, which is built over it and so must be destroyed first.
  desk::Game g;
  auto scene = bench::consoleScene(state, g, desk::installConsoleAccounts);
  // consoleScene has already marked the benchmark as skipped, with the reason.
  if (!scene) return;
  desk::adminScene& s = *scene;
  s.hide = true;
  s.tab = desk::tabUsers;
  // The same id as the "by" of the profile's ban.
  s.selfID = 1013;
  s.worldName = {{"w1", "Aldermoor"}, {"w2", "Brightfen"}, {"w3", "Cindervale"}};
  auto& u = *s.users;
  for (int i = 0; i < 50; ++i) u.rows.push_back(listRow(i));
  // More than the 50 rows loaded, so the list is one page of several.
  u.total = 120;
  u.loaded = true;
  // Matches the id in fullProfile; the rows run from 5000 to 5049, so none of them is the selected
  // account.
  u.sel = 1001;
  u.prof = fullProfile();
  u.refs = {{"count", 7}};
  u.msg = "Done: ada must turn two-factor login on.";
  s.roomW = g.w;
  // The profile must be on the page beside the list, or the figure means nothing.
  {
    engine::Image probe = engine::Image::create(1280, 720);
    // Recording is on for this one frame only, so the timed frames don't pay for the notes.
    desk::kit.recording = true;
    s.draw(g, probe);
    desk::endFrame();
    desk::kit.recording = false;
    // Must be read before the notes are cleared; the clearing comes before the early return, so
    // neither outcome leaves notes in the shared kit.
    const bool shown = desk::kit.noted.count("u.premium") && desk::kit.noted.count("u.search");
    desk::kit.noted.clear();
    if (!shown) {
      state.SkipWithError("the list and the profile are not both drawn");
      return;
    }
  }
  bench::timeFrames(
      state, raster, [&](desk::Game& game, engine::Image& screen) { s.draw(game, screen); }, g, {640, 400});
  // Tested after the loop, since a request begun in any frame would mean the figures hold more
  // than drawing; the error then replaces them.
  if (s.pending != 0) state.SkipWithError("a frame started a request");
}

// The library may call this several times to settle the iteration count; each call builds and
// probes a new scene.
void BM_UsersHiddenOwn(benchmark::State& state) { run(state, false); }
void BM_UsersHiddenTotal(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_UsersHiddenOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UsersHiddenTotal)->Unit(benchmark::kMillisecond);

}  // namespace

// Outside the unnamed namespace, because it defines main.
BENCHMARK_MAIN();
