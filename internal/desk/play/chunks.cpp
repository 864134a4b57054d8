// Chunk planning: which 32 x 32 chunks of the map to ask the server for,
// from the frame update, with at most one request on its way, and what a
// refused request changes. The chunks themselves live in game::Map.
#include <algorithm>

#include "core/game/map.h"
#include "core/game/orders.h"
#include "core/game/player.h"
#include "internal/desk/shell/problem.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using namespace std::chrono_literals;

namespace {

// A plan stops at this many chunks; those left out are not marked as asked, so the next pass can
// take them.
constexpr std::size_t maxWanted = 54;
constexpr std::size_t maxHeld = 100;
constexpr auto askAgainAfter = 3s;
constexpr auto forgetAskedAfter = 60s;
constexpr auto versionCheckEvery = 30s;
constexpr int64_t arrivalGraceMs = 1500;
constexpr auto resyncEvery = 5s;

struct chunkSpan {
  int32_t cx0, cy0, cx1, cy1;
};

// The world has no cells below 0 (the server refuses such chunks), so a
// view over the world's lower or left edge asks only for what lies inside.
chunkSpan spanOf(const std::array<int32_t, 4>& view) {
  // The shift divides by 32 rounding down, also below zero: a view from -10 to 95 spans chunks -1
  // to 2 and is cut to 0 to 2.
  return {std::max(view[0] >> 5, 0), std::max(view[1] >> 5, 0), view[2] >> 5, view[3] >> 5};
}

// The span widened by one chunk on every side, kept to chunks whose cells
// fit in 32-bit coordinates and are not negative.
chunkSpan ringOf(const chunkSpan& s) {
  return {std::max(s.cx0 - 1, 0), std::max(s.cy0 - 1, 0), std::min(s.cx1 + 1, game::ChunkMax),
          std::min(s.cy1 + 1, game::ChunkMax)};
}

}  // namespace

// Decides what to request without touching the map itself, which it reaches through held and
// touch. An entry of two numbers asks for a chunk outright; a third number is the version held,
// for the server to compare. need is set for the first sort alone, so version checks by themselves
// do not call for a request.
chunkPlan planChunks(const std::function<std::optional<uint64_t>(int32_t, int32_t)>& held,
                     const std::function<void(int32_t, int32_t)>& touch, askedTimes& asked,
                     playClock::time_point now, bool force, bool checkVersions, std::array<int32_t, 4> view) {
  chunkPlan plan;
  const chunkSpan v = spanOf(view);
  const chunkSpan r = ringOf(v);
  auto visit = [&](int32_t cx, int32_t cy) {
    if (plan.want.size() >= maxWanted) return;
    const std::optional<uint64_t> ver = held(cx, cy);
    if (!ver || force) {
      auto it = asked.find({cx, cy});
      // A chunk asked for less than 3 s ago is taken to be on its way; a forced pass asks
      // regardless.
      if (!force && it != asked.end() && now - it->second < askAgainAfter) return;
      asked[{cx, cy}] = now;
      plan.want.push_back({cx, cy});
      plan.need = true;
    } else if (checkVersions) {
      plan.want.push_back({cx, cy, int64_t(*ver)});
    }
    // Marks the chunk as in use, which LeastUsed relies on when chunks have to go.
    if (ver) touch(cx, cy);
  };
  // The view comes before the ring around it, so when the limit of 54 is reached it is the border
  // chunks that wait.
  for (int64_t cy = v.cy0; cy <= v.cy1; ++cy)
    for (int64_t cx = v.cx0; cx <= v.cx1; ++cx) visit(int32_t(cx), int32_t(cy));
  for (int64_t cy = r.cy0; cy <= r.cy1; ++cy)
    for (int64_t cx = r.cx0; cx <= r.cx1; ++cx) {
      if (cx >= v.cx0 && cx <= v.cx1 && cy >= v.cy0 && cy <= v.cy1) continue;
      visit(int32_t(cx), int32_t(cy));
    }
  // Keeps the table from growing as the view moves. Entries this old no longer hold back a
  // request, so losing them changes nothing.
  std::erase_if(asked, [&](const auto& e) { return now - e.second > forgetAskedAfter; });
  return plan;
}

void playScene::requestChunks(const std::shared_ptr<game::Conn>& c, rect mapR) {
  const auto now = playClock::now();
  if (now < chunkWaitUntil) return;
  const std::array<int32_t, 4> view = viewRect(0, mapR, cell);
  const bool force = arrivalResyncDue();
  // Noted at once, as arrivalResyncDue measures its pause of 5 s from here.
  if (force) lastResync = now;
  const auto since = now - lastChunkCheck;
  const uint64_t tick = ++chunkTick;
  if (!askedChunks) askedChunks.emplace();
  const bool check = since > versionCheckEvery;

  game::Map& mp = *m;
  chunkPlan plan = planChunks([&mp](int32_t x, int32_t y) { return mp.HeldChunk(x, y); },
                              [&mp, tick](int32_t x, int32_t y) { mp.TouchChunk(x, y, tick); }, *askedChunks, now,
                              force, check, view);

  const chunkSpan v = spanOf(view);
  const chunkSpan ring = ringOf(v);
  auto cell32 = [](int64_t c, int64_t add) {
    return int32_t(std::clamp<int64_t>(c * game::ChunkSize + add, INT32_MIN, INT32_MAX));
  };
  // The view plus one chunk on each side, in cells: chunks 2 to 4 give 32 to 191. It is set before
  // the early returns, so it follows the view even when nothing is sent.
  lastView = {cell32(int64_t(v.cx0) - 1, 0), cell32(int64_t(v.cy0) - 1, 0), cell32(int64_t(v.cx1) + 1, 31),
              cell32(int64_t(v.cy1) + 1, 31)};
  haveView = true;

  if (!plan.need && !check) return;
  if (check) lastChunkCheck = now;
  if (plan.want.empty()) return;

  const auto fresh = std::count_if(plan.want.begin(), plan.want.end(), [](const chunkWant& w) { return w.size() == 2; });
  std::vector<std::array<int64_t, 2>> drop;
  // With 90 chunks held and 14 entries of two numbers, 4 are over the limit of 100. Forced chunks
  // count as fresh though they may be held already.
  const int64_t excess = int64_t(mp.HeldChunks()) + int64_t(fresh) - int64_t(maxHeld);
  if (excess > 0) {
    // The view and its ring are never dropped, so fewer may go.
    auto keep = [ring](int32_t x, int32_t y) { return x >= ring.cx0 && x <= ring.cx1 && y >= ring.cy0 && y <= ring.cy1; };
    std::vector<game::ChunkXY> gone = mp.LeastUsed(std::size_t(excess), keep);
    mp.DropChunks(gone);
    for (auto& k : gone) drop.push_back({k.CX, k.CY});
  }

  sending = true;
  lastViewAt = now;
  const int64_t id = msgID + chunkIDBase + 1;
  ++msgID;
  const bool started = spawn([this, c, id, want = std::move(plan.want), drop = std::move(drop)](std::stop_token st) {
    // A failed send needs nothing more: the link notices a broken socket,
    // and the next pass asks again.
    (void)c->RequestChunks(game::Ctx::withTimeout(game::SendTimeout, st), id, want, drop);
    postUI([this] { sending = false; });
  });
  // With no task started, nothing would post the reset, and sending would stay set.
  if (!started) sending = false;
}

void playScene::chunkRefused(std::string_view code) {
  const std::string k(code);
  logOnce("chunk:" + k, "map chunk request refused: %s", k);
  const auto now = playClock::now();
  if (k == "chunk_budget" || k == "rate_limited") {
    chunkWaitUntil = now + 1s;
    // Without this the refused chunks would count as just asked and be held back for 3 s, longer
    // than the wait of 1 s.
    if (askedChunks) askedChunks->clear();
  } else if (k == "bad_chunks" || k == "too_many_chunks") {
    // Emptying the map makes the following passes ask for the chunks in full instead of by
    // version.
    m->ClearChunks();
    haveView = false;
  } else if (k == "bad_op" || k == "unknown_op" || k == "login_unavailable" || k == "chunks_unavailable") {
    chunkWaitUntil = now + 10s;
    m->ClearChunks();
    haveView = false;
    setStatus(lang::Text("chunks.the_server_is_being_updated_and"), true);
  }
}

// Notes the arrival time of moving units and reports true when one is still noted 1.5 s after it:
// an arrival at 10000 falls due at 11500. A unit that has left the map keeps its entry, so it
// falls due too. requestChunks then asks for the whole view again.
bool playScene::arrivalResyncDue() {
  if (!m) return false;
  const std::shared_ptr<game::Player> p = player();
  const bool staff = superAdmin && m->ServerNow() < adminArriveUntil;
  if (!p && !staff) return false;
  const int64_t own = p ? p->ID : 0;
  m->Each([&](const game::Entity& e) {
    if (e.Class != "unit" || (!staff && e.Owner != own)) return;
    if (e.Move && e.Move->ArrivesAt > 0) {
      int64_t at = e.Move->ArrivesAt;
      // For staff the earlier of the two times counts, so a unit can fall due before its planned
      // arrival.
      if (staff && arriveNowSince > 0 && arriveNowSince < at) at = arriveNowSince;
      sawMoving[e.ID] = at;
    } else {
      sawMoving.erase(e.ID);
    }
  });
  if (sawMoving.empty()) return false;
  const int64_t now = m->ServerNow();
  const bool late = std::any_of(sawMoving.begin(), sawMoving.end(),
                                [now](const auto& e) { return now - e.second >= arrivalGraceMs; });
  if (!late) return false;
  // Returns before the late entries are erased, so they are still there to trigger the resync once
  // the 5 s are over.
  if (playClock::now() - lastResync < resyncEvery) return false;
  std::erase_if(sawMoving, [now](const auto& e) { return now - e.second >= arrivalGraceMs; });
  return true;
}

}  // namespace qm::desk
