// Frame cost of the account mailbox: a long open mail with a reward of
// every kind and its 50 inline winners (each with a reward of several
// parts), and the final-leaderboards pop-up over a page of twelve rows with
// prizes, drawn headless each iteration. Two figures each: our own code with
// the renderer's rasterising switched off, and the total with it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/frames.h"
#include "bench/headless.h"
#include "engine/engine.h"
#include "internal/desk/worlds/leaderboard.h"
#include "internal/desk/worlds/mailbox.h"

namespace {

using namespace qm;

auth::MailReward prizeOf(int rank) {
  auth::MailReward r;
  r.QMC = 5000 - rank * 90;
  r.Items = {{"speedup_1h", 1 + rank % 4}, {"second_builder", 1}, {"golden_banner", rank % 3}};
  if (rank % 2 == 0) r.WorldMonths = 1;
  if (rank % 5 == 0) r.AccountMonths = 3;
  return r;
}

auth::Winners boardPage(int rows) {
  auth::Winners w;
  w.World = "cup";
  w.Name = "The Long Winter Cup";
  w.Boards = {{"top", "Top empires", 50, 50}, {"kings", "Kings crowned", 3, 3}};
  w.Board = "top";
  w.Title = "Top empires";
  w.TopX = 50;
  w.Total = rows;
  for (int i = 1; i <= rows; ++i)
    w.Rows.push_back({i, "player number " + std::to_string(i), std::to_string(100000 - i * 731), "prize", prizeOf(i),
                      {{"speedup_1h", "Speed-up, 1 hour"}, {"second_builder", "Second builder"}}});
  w.Mine["top"] = {7, "94,883"};
  return w;
}

void runMail(benchmark::State& state, bool raster) {
  if (!bench::headlessEngine(state)) return;
  desk::Game g;  // no session token: no requests
  g.w = 1280;
  g.h = 720;
  desk::mailboxScene s;
  auth::Mail m;
  m.ID = "m1";
  m.Title = "The Long Winter Cup is over: the winners of every board and what they won";
  for (int i = 0; i < 4; ++i)
    m.Text += std::string(i ? "\n\n" : "") +
              "The cup ran for a whole season, and every board was close to the end. The winners below receive "
              "their prizes by mail, as this mail brings yours.";
  m.Reward = prizeOf(4);
  m.Reward.AccountMonths = 12;
  m.Claimable = true;
  m.Read = true;
  m.Link = auth::MailLink{"winners", "cup", "top", ""};
  s.list = {m};
  s.open = "m1";
  s.loadedAt = g.mail.clock() + std::chrono::hours(1);  // no automatic reload
  s.mw = std::make_shared<desk::mailWinners>();
  s.mw->world = "cup";
  s.mw->scope = "top";
  auto page = boardPage(50);
  s.mw->boards = page.Boards;
  s.mw->data["top"] = page;
  bench::timeFrames(state, raster, [&s](desk::Game& g, engine::Image& screen) { s.draw(g, screen); }, g, {600, 300});
}

void runBoard(benchmark::State& state, bool raster) {
  if (!bench::headlessEngine(state)) return;
  desk::Game g;
  g.w = 1280;
  g.h = 720;
  desk::leaderboardPop p;
  p.world = "cup";
  p.data = boardPage(12);
  p.data->Total = 50;
  bench::timeFrames(state, raster, [&p](desk::Game& g, engine::Image& screen) { desk::drawLeaderboardPop(g, screen, p); }, g, {600, 300});
}

void BM_MailOwnCode(benchmark::State& state) { runMail(state, false); }
void BM_MailWithRenderer(benchmark::State& state) { runMail(state, true); }
void BM_LeaderboardsOwnCode(benchmark::State& state) { runBoard(state, false); }
void BM_LeaderboardsWithRenderer(benchmark::State& state) { runBoard(state, true); }

BENCHMARK(BM_MailOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MailWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeaderboardsOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeaderboardsWithRenderer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
