/*
 * Reads the player's activity packs from the server, draws their window and sends the claims for
 * their rewards. Functions share one packsState per scene: a tick or the opening of the window
 * starts a read, the reply replaces both lists in one go, and the drawing code works from those
 * lists on each frame. A claim does not edit the lists itself; it hands over a callback that reads
 * them again. Cards show the current run of each pack, and claims left from other runs are listed
 * below them. Heights are worked out before anything is drawn, so the height and drawing functions
 * have to agree.
 */
#include "internal/desk/quests/packs.h"

#include <algorithm>
#include <cmath>

#include "core/game/map.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/slider.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/quests/daily.h"
#include "internal/desk/quests/rewards.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/store/readers.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using nlohmann::json;

// Makes the state on first use. Code that copies s.pk into a weak pointer has to call this first,
// or it would hold an empty pointer.
packsState& packsOf(playScene& s) {
  if (!s.pk) s.pk = std::make_shared<packsState>();
  return *s.pk;
}

namespace {

// A claim that names no cycle kind counts as daily, so it still lands in a tab and can be reached.
std::string packKindOf(const json& claim) {
  std::string k = inv::str(claim, "cycle_kind");
  return k.empty() ? std::string("daily") : k;
}

// The deadlines in the packs and claims are measured against the server's clock when the scene has
// a map, so a wrong local clock does not shift the countdowns. Without a map the local clock
// stands in.
int64_t packsServerMs(playScene& s) {
  if (s.m) return s.m->ServerNow();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Null reads as an empty list and succeeds; any other value that is no array fails, and so does a
// single element that is no object. After a failure out may hold the elements before the bad one,
// so the caller must drop it.
bool packObjectsIn(const json& d, const char* k, std::vector<json>& out) {
  const json& v = inv::key(d, k);
  out.clear();
  if (v.is_null()) return true;
  if (!v.is_array()) return false;
  for (const auto& e : v) {
    if (!e.is_object()) return false;
    out.push_back(e);
  }
  return true;
}

}  // namespace

// Does nothing while a read is on its way. Otherwise it reads when packsEvery has passed since the
// last request, or at once when the time is still the zero time point.
void tickPacks(playScene& s) {
  packsState& k = packsOf(s);
  if (k.busy) return;
  if (k.at == playClock::time_point{} || packsNow() - k.at >= packsEvery) loadPacks(s);
}

// Does not look at busy, so the window's opening and a claim's reload ask at once, whatever the
// tick's timing. The time is set on sending, which makes the next tick count from the request and
// not from the reply.
void loadPacks(playScene& s) {
  packsState& k = packsOf(s);
  k.at = packsNow();
  k.busy = true;
  // The reply may come after the state is gone. The callback then returns before it touches sp, a
  // raw pointer that does nothing to keep the scene alive.
  std::weak_ptr<packsState> held = s.pk;
  playScene* sp = &s;
  s.command("packs", json::object(), [held, sp](const game::Result& r) {
    auto k = held.lock();
    if (!k) return;
    k->busy = false;
    // A failed read moves the time back, so the next try comes due after packsEvery less
    // packsFailBack instead of the full wait.
    if (!applyPacks(*sp, r)) k->at = packsNow() - packsFailBack;
  });
}

// Both lists are parsed into locals before the state changes, so a bad reply returns false and
// leaves the former lists on show. An empty reply body counts as an empty object: it succeeds and
// turns the packs off.
bool applyPacks(playScene& s, const game::Result& r) {
  if (!r.OK) return false;
  const json d = jsontext::Parse(r.Data.empty() ? std::string("{}") : r.Data);
  if (!d.is_object()) return false;
  std::vector<json> packs, claims;
  if (!packObjectsIn(d, "packs", packs) || !packObjectsIn(d, "claims", claims)) return false;
  packsState& k = packsOf(s);
  // Replacing the lists ends the life of the pointers packClaimFor gave out and of references to
  // their elements.
  k.packs = std::move(packs);
  k.claims = std::move(claims);
  k.loaded = true;
  // Claims alone keep the feature on, so a reward earned in a pack that is no longer listed can
  // still be reached.
  k.on = !k.packs.empty() || !k.claims.empty();
  return true;
}

// Clearing the tab makes the next draw choose one again. Lists from an earlier read stay visible
// until the new reply; only before the first good read does the window show its waiting line.
void openPacks(playScene& s) {
  packsOf(s).tab.clear();
  loadPacks(s);
  auto p = std::make_shared<playPop>();
  p->key = "packs";
  p->title = lang::Of("Activity rewards");
  playScene* sp = &s;
  p->draw = [sp](pane& pn) { drawPacks(*sp, pn); };
  s.pop = std::move(p);
}

// The item is an action's id, or "pack" for the chest. The claiming flag is set and cleared
// through the first callback, which disables the Claim buttons meanwhile; the second reads the
// lists again.
void claimPack(playScene& s, const std::string& pack, int64_t run, const std::string& item, bool confirm) {
  packsOf(s);
  std::weak_ptr<packsState> held = s.pk;
  playScene* sp = &s;
  rewardClaim c{"pack_claim", json{{"text", pack}, {"run", run}, {"item", item}},
                [held](bool b) {
                  if (auto k = held.lock()) k->claiming = b;
                },
                [sp] { loadPacks(*sp); }, false};
  sendRewardClaim(s, c, confirm);
}

// Pack, run and item must all match, so a claim from an earlier run is not taken for the current
// one. The result points into the claims list and must not be kept past the next read; null means
// there is nothing to claim.
const json* packClaimFor(playScene& s, const std::string& pack, int64_t run, const std::string& item) {
  for (const auto& c : packsOf(s).claims)
    if (inv::str(c, "pack") == pack && inv::num(c, "cycle") == run && inv::str(c, "item") == item) return &c;
  return nullptr;
}

// The first value says whether the tab has a pack or a claim, the second whether it has a claim.
// Beware of the key "cycle": in a pack it holds the kind, such as "daily", but in a claim it holds
// the run's number, and the kind is in cycle_kind.
std::pair<bool, bool> packTabHas(playScene& s, std::string_view key) {
  bool any = false, claims = false;
  for (const auto& p : packsOf(s).packs) any = any || inv::str(p, "cycle") == key;
  for (const auto& c : packsOf(s).claims)
    if (packKindOf(c) == key) any = claims = true;
  return {any, claims};
}

// A tab with something to claim wins over an earlier tab that merely has packs. Between equals the
// order of packTabs decides, and "daily" is left when every tab is empty.
std::string packDefaultTab(playScene& s) {
  for (const auto& t : packTabs)
    if (packTabHas(s, t.key).second) return t.key;
  for (const auto& t : packTabs)
    if (packTabHas(s, t.key).first) return t.key;
  return "daily";
}

// From one day up it gives days and hours and drops the minutes: 90000 seconds left read "1d 1h".
// Below that it is a clock: 3661 seconds give "01:01:01". A time already past is held at
// "00:00:00".
std::string packClockAt(int64_t ms, int64_t nowMs) {
  const int64_t d = std::max<int64_t>(0, (ms - nowMs) / 1000);
  char buf[48];
  if (d >= 86400)
    std::snprintf(buf, sizeof buf, "%lldd %lldh", static_cast<long long>(d / 86400),
                  static_cast<long long>(d % 86400 / 3600));
  else
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(d / 3600),
                  static_cast<long long>(d % 3600 / 60), static_cast<long long>(d % 60));
  return buf;
}

std::string packClock(playScene& s, int64_t ms) { return packClockAt(ms, packsServerMs(s)); }

// Joins the reward's lines with commas. The result is empty when there are no lines, and the card
// then leaves out its reward text.
std::string packReward(const json& reward) {
  std::string out;
  for (const auto& l : dailyRowLines(reward, 8)) out += (out.empty() ? "" : ", ") + l;
  return out;
}

void drawPacksBadge(playScene& s, Image& dst, rect r) {
  drawRailBadge(dst, r, static_cast<int64_t>(packsOf(s).claims.size()));
}

namespace {

void packStroke(Image& dst, double x0, double y0, double x1, double y1, double w, RGBA c) {
  vecStrokeLine(dst, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1),
                static_cast<float>(w), c, true);
}

}  // namespace

void drawPacksIcon(Image& dst, RGBA c, rect r) {
  const double x = r.x + 6, y = r.y + 3, W = r.w - 12, H = r.h - 6;
  // Three bars at 45, 67 and 89 percent of the height leave the top free for the star, which
  // reaches down to 36 percent.
  for (double f : {0.45, 0.67, 0.89}) packStroke(dst, x + 0.1 * W, y + f * H, x + 0.9 * W, y + f * H, 1.8, c);
  const double sz = 0.2 * H, cx = x + W / 2, cy = y + sz;
  // The points are in drawing order, each stroke crossing the star to a point that is not its
  // neighbour. The first point is repeated at the end to close the figure, so six entries make
  // five strokes.
  const double pts[][2] = {{0, -sz}, {0.6 * sz, 0.8 * sz}, {-sz, -0.25 * sz}, {sz, -0.25 * sz}, {-0.6 * sz, 0.8 * sz},
                           {0, -sz}};
  for (int i = 0; i + 1 < 6; ++i)
    packStroke(dst, cx + pts[i][0], cy + pts[i][1], cx + pts[i + 1][0], cy + pts[i + 1][1], 2, colGold);
}

// ---- the window ----

namespace {

constexpr RGBA kRowFill{36, 27, 15, 255}, kRowEdge{106, 82, 36, 255}, kTrackBg{20, 14, 8, 255};

// Narrow rows are taller because their reward tiles go under the progress bar. The limit of 560
// must stay the same as the one in drawPackCard, which picks the layout.
double packRowHeight(double paneW) { return paneW < 560 ? 104 : 74; }

// Anything but an array gives no actions. The card's height and its drawing both count through
// here, so they get the same number of rows.
std::vector<json> packActionsOf(const json& pack) {
  std::vector<json> out;
  const json& a = inv::key(pack, "actions");
  if (!a.is_array()) return out;
  for (const auto& x : a) out.push_back(jm(x));
  return out;
}

void packCheck(Image& dst, double x0, double y0, double x1, double y1, double x2, double y2, double w, RGBA c) {
  packStroke(dst, x0, y0, x1, y1, w, c);
  packStroke(dst, x1, y1, x2, y2, w, c);
}

}  // namespace

// Must follow the steps in drawPackCard: the rows start 100 below the card's top, plus 18 for a
// text and 20 for the notice to a player who is not eligible. Three actions at a width of 600 give
// 104 + 3 * 80 = 344, or 362 with a text.
double packCardHeight(const json& pack, double paneW) {
  const double n = static_cast<double>(packActionsOf(pack).size());
  double h = 104 + n * (packRowHeight(paneW) + 6);
  if (!inv::str(pack, "text").empty()) h += 18;
  if (!inv::yes(pack, "eligible")) h += 20;
  return h;
}

void drawPacks(playScene& s, pane& p) {
  packsState& k = packsOf(s);
  if (!k.loaded) {
    p.dim(lang::Of("Reading the activity rewards..."));
    return;
  }
  if (!k.on) {
    p.dim(lang::Of("No activity rewards are on for you right now."));
    return;
  }
  // Chosen here rather than on opening, since the lists may not have been read by then. The choice
  // then holds until the window is opened again.
  if (k.tab.empty()) k.tab = packDefaultTab(s);
  const rect r = p.r;
  // The 28 are two margins of 8 and two gaps of 6, so the division fits exactly three tabs.
  const double tw = (r.w - 28) / 3;
  for (std::size_t i = 0; i < std::size(packTabs); ++i) {
    const rect t{r.x + 8 + i * (tw + 6), r.y + 4, tw, 36};
    if (kit.recording) kit.note(packTabs[i].title, t);
    const bool sel = k.tab == packTabs[i].key;
    // The tab's own call comes first in the condition so that it also runs for the selected tab. A
    // switch resets the scroll, or the new tab would open at the old one's position.
    if (pageTab(p.dst, t, lang::Of(packTabs[i].title), sel) && !sel) {
      kit.consumed = true;
      k.tab = packTabs[i].key;
      kit.resetScroll("packs.body");
    }
    if (packTabHas(s, packTabs[i].key).second) redDot(p.dst, t);
  }
  pane in = beginPane(p.dst, "packs.body", {r.x, r.y + 44, r.w, r.h - 44});
  in.dim(lang::Of("Do the actions before the time runs out. What is not finished is lost when the time is up; a reward you earn can still be claimed during the next day, week or month."));
  bool any = false;
  const std::vector<json> packs = k.packs;  // a claim's reload may replace the list while it draws
  for (const auto& pk : packs)
    if (inv::str(pk, "cycle") == k.tab) {
      drawPackCard(s, in, pk);
      any = true;
    }
  if (!any) {
    in.gap(6);
    in.dim(lang::Of("Nothing is on in this tab for you right now."));
  }
  // Stands outside the check for packs, so unclaimed rewards show even in a tab where nothing is
  // on.
  drawPackOld(s, in);
  in.end();
}

void drawPackCard(playScene& s, pane& p, const json& pack) {
  const double W = p.w;
  const bool narrow = W < 560;
  const double rowH = packRowHeight(W);
  const std::vector<json> acts = packActionsOf(pack);
  p.nl();
  // The space is taken before the visibility test. A card out of view is not drawn but still
  // counts for the layout, which keeps the cards after it in place.
  const rect c = p.place(W, packCardHeight(pack, W));
  p.nl();
  if (!paneShowAll && !p.vis(c)) return;
  const std::string id = inv::str(pack, "id");
  const int64_t run = inv::num(pack, "cycle_id");
  drawTintPlate(p.dst, c, RGBA{58, 44, 20, 255});
  drawText(p.dst, fit(inv::str(pack, "name"), 17, c.w - 160), c.x + 12, c.y + 8, 17, colGold);
  const std::string refresh = lang::OfF("Refreshes in %s", packClock(s, inv::num(pack, "ends_ms")));
  drawText(p.dst, refresh, c.x + c.w - 12 - textWidth(refresh, 13), c.y + 11, 13, RGBA{168, 232, 200, 255});
  double Y = c.y + 34;
  if (const std::string t = inv::str(pack, "text"); !t.empty()) {
    drawText(p.dst, fit(t, 12, c.w - 24), c.x + 12, Y, 12, colDim);
    Y += 18;
  }
  if (!inv::yes(pack, "eligible")) {
    drawText(p.dst, fit(lang::Of("You no longer meet what this pack asks for: only what you already earned is kept."), 12,
                        c.w - 24),
             c.x + 12, Y, 12, colBad);
    Y += 20;
  }
  // The track with a knob per action.
  const double tx = c.x + 16, ty = Y + 22, tw = c.w - 92;
  // Only the number of finished actions matters for the track, not which ones. With the third of
  // four done, the bar fills a quarter and the first knob is lit.
  std::size_t done = 0;
  for (const auto& a : acts) done += inv::yes(a, "done");
  fillRect(p.dst, tx, ty, tw, 12, kTrackBg);
  if (!acts.empty()) fillRect(p.dst, tx, ty, tw * static_cast<double>(done) / acts.size(), 12, RGBA{214, 168, 58, 255});
  strokeRect(p.dst, tx, ty, tw, 12, 1, colLine);
  for (std::size_t i = 1; i <= acts.size(); ++i) {
    // Knob i sits 7 short of the end of its share: on a track 400 wide with four actions they
    // stand at 93, 193, 293 and 393. Y + 28 is the middle of the track, which is 12 high and
    // starts at Y + 22.
    const double kx = tx + i * tw / acts.size() - 7, ky = Y + 28;
    const bool lit = i <= done;
    vecDrawFilledCircle(p.dst, static_cast<float>(kx), static_cast<float>(ky), 9.4f, RGBA{138, 111, 46, 255}, true);
    vecDrawFilledCircle(p.dst, static_cast<float>(kx), static_cast<float>(ky), 8.f,
                        lit ? RGBA{246, 200, 58, 255} : RGBA{42, 32, 18, 255}, true);
    if (lit) packCheck(p.dst, kx - 4, Y + 28, kx - 1, Y + 31, kx + 4, Y + 24, 2, RGBA{42, 32, 18, 255});
  }
  // The chest.
  const int state = packClaimFor(s, id, run, "pack") ? 1 : inv::yes(pack, "claimed") ? 2 : 0;
  const rect chest{c.x + c.w - 64, Y + 2, 48, 44};
  drawChest(p.dst, state, chest);
  const std::string reward = packReward(jm(inv::key(pack, "reward")));
  if (!reward.empty() && kit.recording) kit.note(lang::Of("Chest: ") + reward, chest);
  // Unlike the claim buttons, the chest does not wait for a claim on its
  // way: the server refuses one that was made already.
  if (state == 1 && p.hit(chest)) {
    slot(soundHook, 1);
    claimPack(s, id, run, "pack", false);
  }
  if (!reward.empty())
    drawText(p.dst, fit(lang::Of("All actions done: ") + reward, 12, c.w - 100), c.x + 14, Y + 48, 12,
             state == 1 ? colGold : colDim);
  double ry = Y + 66;
  for (const auto& a : acts) {
    drawPackRow(s, p, id, run, a, narrow, {c.x + 8, ry, c.w - 16, rowH});
    ry += rowH + 6;
  }
}

void drawPackRow(playScene& s, pane& p, const std::string& pack, int64_t run, const json& a, bool narrow, rect r) {
  fillRect(p.dst, r.x, r.y, r.w, r.h, kRowFill);
  strokeRect(p.dst, r.x, r.y, r.w, r.h, 1, kRowEdge);
  const bool done = inv::yes(a, "done");
  const rect well{r.x + 8, r.y + (r.h - 50) / 2, 50, 50};
  fillRect(p.dst, well.x, well.y, 50, 50, RGBA{26, 20, 32, 255});
  strokeRect(p.dst, well.x, well.y, 50, 50, 2, RGBA{138, 111, 46, 255});
  drawActionIcon(p.dst, inv::str(a, "kind"), done, {well.x + 6, well.y + 6, 38, 38});
  // Laid out first because the name and the bar take their widths from the button's left edge. The
  // space is kept free even when there is neither a button nor a tick.
  const rect box{r.x + r.w - 96, r.y + (r.h - 34) / 2, 88, 34};
  const json* claim = packClaimFor(s, pack, run, inv::str(a, "id"));
  if (claim) {
    // The claim's reload may replace the list that the pointer leads into, so after this line the
    // pointer is only tested for null and not read through.
    if (dailyButton(p, lang::Of("Claim"), !packsOf(s).claiming, box)) claimPack(s, pack, run, inv::str(a, "id"), false);
  } else if (done) {
    packCheck(p.dst, box.x + 34, box.y + 17, box.x + 41, box.y + 25, box.x + 56, box.y + 8, 3.4, colGood);
  }
  const std::vector<rewardTile> tiles = rewardTiles(jm(inv::key(a, "reward")));
  // In a wide row up to two tiles stand between bar and button, and the bar gives up 4 + 2 * 44 =
  // 92 for them. In a narrow row they go below, so the bar keeps its full width.
  const double area = narrow || tiles.empty() ? 0 : 4 + 44.0 * std::min<std::size_t>(tiles.size(), 2);
  const double tx = r.x + 68;
  drawText(p.dst, fit(inv::str(a, "name"), 14, box.x - tx - 8), tx, r.y + 8, 14, done ? colGood : colText);
  const int64_t have = inv::num(a, "have"), goal = inv::num(a, "count");
  const double bw = box.x - tx - 8 - area, by = r.y + 32;
  fillRect(p.dst, tx, by, bw, 20, kTrackBg);
  // The share is capped at full and the goal raised to at least 1, which avoids a division by
  // zero. Having 7 of 5 fills the bar and reads "5/5".
  fillRect(p.dst, tx, by, bw * std::min(1.0, static_cast<double>(have) / std::max<int64_t>(1, goal)), 20,
           RGBA{74, 122, 58, 255});
  strokeRect(p.dst, tx, by, bw, 20, 1, colLine);
  const std::string prog = inv::c(std::min(goal, have)) + "/" + inv::c(goal);
  drawText(p.dst, prog, tx + (bw - textWidth(prog, 13)) / 2, by + 2, 13, colText);
  const bool dim = done && !claim;
  // Narrow tiles start 58 below the row's top, which leaves room for their height of 42 within the
  // row's 104. Wide ones are centred on the row's height.
  const double tileX = narrow ? tx : tx + bw + 4, tileY = narrow ? by + 26 : r.y + (r.h - 42) / 2;
  for (std::size_t i = 0; i < tiles.size() && i < 2; ++i) drawRewardTile(s, p.dst, tiles[i], tileX + 44.0 * i, tileY, false, dim);
  // Tiles past the second become a number: five rewards show two tiles and "+3".
  if (tiles.size() > 2)
    drawText(p.dst, "+" + std::to_string(tiles.size() - 2), tileX + 88, tileY + 14, 13, colDim);
}

// Lists the tab's claims that no card offers. They are copied first, so a reload started by a
// Claim button cannot change the list the loop walks.
void drawPackOld(playScene& s, pane& p) {
  packsState& k = packsOf(s);
  std::map<std::string, int64_t> runs;
  for (const auto& pk : k.packs) runs[inv::str(pk, "id")] = inv::num(pk, "cycle_id");
  std::vector<json> listed;
  for (const auto& c : k.claims) {
    if (packKindOf(c) != k.tab) continue;
    auto it = runs.find(inv::str(c, "pack"));
    // A claim from the run now on show is already on its card and would appear twice. With a pack
    // in run 58, its claim from run 57 is listed and one from 58 is not; a pack no longer listed
    // has all its claims here.
    if (it != runs.end() && it->second == inv::num(c, "cycle")) continue;
    listed.push_back(c);
  }
  if (listed.empty()) return;
  p.h3(lang::Of("Earned before and not claimed"));
  const int64_t now = packsServerMs(s);
  for (const auto& c : listed) {
    p.nl();
    const rect r = p.place(p.w, 64);
    p.nl();
    if (!paneShowAll && !p.vis(r)) continue;
    fillRect(p.dst, r.x, r.y, r.w, r.h, kRowFill);
    strokeRect(p.dst, r.x, r.y, r.w, r.h, 1, kRowEdge);
    const rect box{r.x + r.w - 96, r.y + 15, 88, 34};
    std::string title = inv::str(c, "item") == "pack" ? lang::Of("All actions done") : inv::str(c, "name");
    if (const std::string pn = inv::str(c, "pack_name"); !pn.empty()) title = pn + ": " + title;
    // Cut to size before the tiles are placed, since their position is measured from the cut
    // title.
    title = fit(title, 14, box.x - r.x - 20);
    drawText(p.dst, title, r.x + 12, r.y + 8, 14, colText);
    const int64_t left = (inv::num(c, "expires_ms") - now) / 1000;
    // The line changes colour below 21600 seconds, which is six hours.
    drawText(p.dst, lang::OfF("Lost in %s", fmtDur(left)), r.x + 12, r.y + 34, 13, left < 21600 ? colBad : colDim);
    const std::vector<rewardTile> tiles = rewardTiles(jm(inv::key(c, "reward")));
    // The tiles stand right of the title, which a long name carries past
    // their usual place; those that then no longer fit before the button
    // are left out, as for a narrow row.
    const double tilesX = std::max(r.x + 150, r.x + 12 + textWidth(title, 14) + 12);
    for (std::size_t i = 0; i < tiles.size() && i < 2; ++i) {
      const double tx = tilesX + 44.0 * i;
      // A tile is 40 wide with a gap of 4. In a pane 400 wide the button starts at 304: after a
      // short title the tiles span 150 to 190 and 194 to 234 and both fit, while a title filling
      // its 284 would push the first to 308, so none is drawn.
      if (tx + 40 > box.x - 4) break;
      drawRewardTile(s, p.dst, tiles[i], tx, r.y + 11, false, false);
    }
    if (dailyButton(p, lang::Of("Claim"), !k.claiming, box))
      claimPack(s, inv::str(c, "pack"), inv::num(c, "cycle"), inv::str(c, "item"), false);
  }
}

// State 0 is dull and shut, 1 is bright with a pulsing ring, 2 is bright with its lid raised and a
// tick on the front.
void drawChest(Image& dst, int state, rect r) {
  const RGBA body = state == 0 ? RGBA{74, 58, 42, 255} : RGBA{122, 76, 28, 255};
  const RGBA lid = state == 0 ? RGBA{90, 70, 48, 255} : RGBA{146, 92, 34, 255};
  const RGBA edge{42, 26, 10, 255};
  if (state == 1) {
    // A pulse from 0 to 1 gives an opacity of 120 to 255. The clamp keeps the cast to eight bits
    // from wrapping should the value go beyond that.
    RGBA ring{246, 200, 58, static_cast<uint8_t>(std::clamp(120 + 135 * pulse(1.6), 0.0, 255.0))};
    strokeRect(dst, r.x - 3, r.y - 3, r.w + 6, r.h + 6, 3, ring);
  }
  const rect b{r.x + 3, r.y + 0.45 * r.h, r.w - 6, 0.55 * r.h - 2};
  rect l{r.x + 1, r.y + 2, r.w - 2, 0.42 * r.h + 2};
  // In a chest 44 high the shut lid ends at about 22.5 and overlaps the body, which starts at
  // 19.8. Raised, it ends at about 17.5, and the gap makes the chest look open.
  if (state == 2) l.y = r.y - 3;
  fillRect(dst, b.x, b.y, b.w, b.h, body);
  vecStrokeRect(dst, static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.w), static_cast<float>(b.h),
                1.5f, edge, true);
  fillRect(dst, l.x, l.y, l.w, l.h, lid);
  vecStrokeRect(dst, static_cast<float>(l.x), static_cast<float>(l.y), static_cast<float>(l.w), static_cast<float>(l.h),
                1.5f, edge, true);
  const double cx = r.x + r.w / 2;
  fillRect(dst, cx - 4, b.y - 2, 8, 10, RGBA{246, 200, 58, 255});
  strokeRect(dst, cx - 4, b.y - 2, 8, 10, 1, edge);
  if (state == 2) {
    const double y = r.y + 0.72 * r.h;
    packCheck(dst, cx - 8, y, cx - 2, y + 6, cx + 9, y - 6, 3, colGood);
  }
}

// Coordinates are fractions of r, from 0 at the left or top to 1 at the right or bottom, so the
// icons scale with it. An unknown kind gets the star at the end, so a new kind still shows
// something.
void drawActionIcon(Image& dst, std::string_view kind, bool done, rect r) {
  const RGBA c = done ? RGBA{138, 208, 122, 255} : RGBA{242, 210, 122, 255};
  auto X = [&](double f) { return r.x + f * r.w; };
  auto Y = [&](double f) { return r.y + f * r.h; };
  auto ln = [&](double x0, double y0, double x1, double y1) { packStroke(dst, X(x0), Y(y0), X(x1), Y(y1), 2.4, c); };
  auto box = [&](double x, double y, double w, double h) {
    ln(x, y, x + w, y);
    ln(x + w, y, x + w, y + h);
    ln(x + w, y + h, x, y + h);
    ln(x, y + h, x, y);
  };
  auto circle = [&](double fx, double fy, double fr) {
    // The radius is taken from the height for both axes, so the circle stays round when r is not
    // square.
    const double cx = X(fx), cy = Y(fy), rad = fr * r.h;
    constexpr int n = 28;
    for (int i = 0; i < n; ++i) {
      const double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1) / n;
      packStroke(dst, cx + rad * std::cos(a0), cy + rad * std::sin(a0), cx + rad * std::cos(a1), cy + rad * std::sin(a1), 2.4,
             c);
    }
  };
  auto house = [&] {
    ln(0.1, 0.5, 0.5, 0.1);
    ln(0.5, 0.1, 0.9, 0.5);
    box(0.2, 0.5, 0.6, 0.4);
  };
  if (kind == "build" || kind == "found_village") {
    house();
  } else if (kind == "upgrade") {
    house();
    ln(0.5, 0.85, 0.5, 0.55);
    ln(0.38, 0.65, 0.5, 0.55);
    ln(0.62, 0.65, 0.5, 0.55);
  } else if (kind == "login") {
    box(0.1, 0.22, 0.8, 0.7);
    ln(0.1, 0.45, 0.9, 0.45);
    ln(0.3, 0.08, 0.3, 0.3);
    ln(0.7, 0.08, 0.7, 0.3);
  } else if (kind == "research") {
    ln(0.38, 0.1, 0.38, 0.4);
    ln(0.62, 0.1, 0.62, 0.4);
    ln(0.38, 0.4, 0.12, 0.88);
    ln(0.62, 0.4, 0.88, 0.88);
    ln(0.12, 0.88, 0.88, 0.88);
  } else if (kind == "use_item") {
    box(0.15, 0.3, 0.7, 0.6);
    ln(0.5, 0.3, 0.5, 0.9);
    ln(0.15, 0.55, 0.85, 0.55);
    ln(0.5, 0.3, 0.35, 0.12);
    ln(0.5, 0.3, 0.65, 0.12);
  } else if (kind == "kill_units" || kind == "kill_ruined") {
    ln(0.1, 0.9, 0.9, 0.1);
    ln(0.9, 0.9, 0.1, 0.1);
  } else if (kind == "take_castle") {
    box(0.2, 0.35, 0.6, 0.6);
    ln(0.2, 0.35, 0.2, 0.12);
    ln(0.5, 0.35, 0.5, 0.12);
    ln(0.8, 0.35, 0.8, 0.12);
  } else if (kind == "market_trade") {
    circle(0.5, 0.5, 0.38);
    ln(0.36, 0.5, 0.64, 0.5);
    ln(0.5, 0.34, 0.5, 0.66);
  } else if (kind == "train_troops") {
    ln(0.2, 0.85, 0.8, 0.15);
    ln(0.45, 0.35, 0.7, 0.6);
    ln(0.1, 0.95, 0.28, 0.77);
  } else if (kind == "train_settler") {
    ln(0.3, 0.1, 0.3, 0.95);
    ln(0.3, 0.12, 0.85, 0.32);
    ln(0.85, 0.32, 0.3, 0.52);
  } else if (kind == "train_workers") {
    circle(0.5, 0.25, 0.18);
    ln(0.5, 0.43, 0.5, 0.75);
    ln(0.2, 0.55, 0.8, 0.55);
    ln(0.5, 0.75, 0.25, 0.95);
    ln(0.5, 0.75, 0.75, 0.95);
  } else {
    // Outer and inner points alternate, and the remainder by 10 joins the last point to the first.
    static const double star[][2] = {{0.5, 0.05}, {0.62, 0.38}, {0.97, 0.38}, {0.69, 0.6}, {0.8, 0.95},
                                     {0.5, 0.74}, {0.2, 0.95},  {0.31, 0.6},  {0.03, 0.38}, {0.38, 0.38}};
    for (int i = 0; i < 10; ++i) ln(star[i][0], star[i][1], star[(i + 1) % 10][0], star[(i + 1) % 10][1]);
  }
}

}  // namespace qm::desk
