/*
 * Builds the Premium page: what the player holds, the plan and its renewal, points, QMC balance,
 * items on sale and worlds. A fetch reads four answers together and stores them in the scene; pure
 * functions above the scene turn them into rows, tiles and texts, and draw lays these out on each
 * frame. Buttons are handled while they are drawn, so a click can open an overlay, start a request
 * or swap the scene halfway through draw, which then returns. The overlays (purchase box, world
 * box, store) share one idle test that switches the page's own controls off. The panel's height is
 * summed before drawing, so those sums and the drawing steps must change together.
 */
#include "internal/desk/store/premium.h"
#include "internal/desk/store/readers.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/auth/client.h"
#include "core/game/request.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/item_icon.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/texts.h"
#include "internal/desk/store/premium_store.h"
#include "internal/desk/store/premium_world.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using inv::c;

// A moment of zero or less means no date, so the sentence gets an empty string instead of a day in
// 1970.
std::string orEmptyDate(int64_t ms) { return ms > 0 ? dateText(ms) : std::string(); }

// The local time of a millisecond moment.
std::tm localOf(int64_t ms) {
  // Whole seconds: the millisecond part is dropped, so 1999 ms becomes second 1.
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm out{};
  // The reentrant form writes into our own tm; the plain localtime shares one static buffer
  // between callers.
  localtime_r(&t, &out);
  return out;
}

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string dateClock(int64_t ms) {
  const std::tm t = localOf(ms);
  return fmt::format("{} {:02}:{:02}", dateText(ms), t.tm_hour, t.tm_min);
}

// What one fetch run brought; each part on its own.
struct fetchAnswer {
  loginResult<auth::Account> me;
  std::expected<game::WorldList, game::Failure> worlds;
  loginResult<auth::PremiumSummary> sum;
  loginResult<auth::Shop> shop;
};

// A world without a record and a record without this item both give 0, so callers just test for
// more than 0.
int64_t worldMembership(const auth::Account& me, const std::string& id) {
  auto w = me.Premium.Worlds.find(id);
  if (w == me.Premium.Worlds.end()) return 0;
  auto k = w->second.find("world_membership");
  return k == w->second.end() ? 0 : k->second;
}

int64_t globalValue(const auth::Account& me, const char* key) {
  auto it = me.Premium.Global.find(key);
  return it == me.Premium.Global.end() ? 0 : it->second;
}

// True needs both the key and a true value; a world listed with false counts as absent.
bool inMap(const std::map<std::string, bool>& m, std::string_view id) {
  auto it = m.find(std::string(id));
  return it != m.end() && it->second;
}

}  // namespace

std::string dateText(int64_t ms) {
  const std::tm t = localOf(ms);
  // tm_year counts from 1900 and tm_mon from 0: year 124, month 0, day 5 reads "Jan 5, 2024". The
  // modulo keeps the index inside the twelve names.
  return fmt::format("{} {}, {}", kMonths[t.tm_mon % 12], t.tm_mday, t.tm_year + 1900);
}

// The server's own message goes out unchanged and without the prefix; the prefix leads only the
// friendly text used when there is no such message.
std::string apiMessage(const auth::Error& err, std::string_view prefix) {
  if (const auth::APIError* a = err.api(); a && !a->Message.empty()) return a->Message;
  return std::string(prefix) + friendly(err);
}

// ---- tables ----

std::vector<memberWorld> membershipWorlds(const auth::Account& me, const std::vector<game::World>& worlds) {
  // Two passes: listed worlds that are joined or have a premium record, then premium records the
  // list did not name. With w1 "Ada" joined and records for w1 and w9, the rows are "Ada" and
  // "w9", the second showing its id as its name. An empty world list therefore still leaves the
  // worlds with records.
  std::vector<memberWorld> out;
  std::set<std::string> seen;
  for (const auto& w : worlds) {
    if (!w.Joined && !me.Premium.Worlds.contains(w.ID)) continue;
    seen.insert(w.ID);
    out.push_back({w.Name.empty() ? w.ID : w.Name, worldMembership(me, w.ID) > 0, w.ID});
  }
  for (const auto& [id, _] : me.Premium.Worlds)
    if (!seen.contains(id)) out.push_back({id, worldMembership(me, id) > 0, id});
  // Plain byte order, so capitals come before small letters; equal names keep the order in which
  // they were added.
  std::stable_sort(out.begin(), out.end(), [](const memberWorld& a, const memberWorld& b) { return a.name < b.name; });
  return out;
}

// Shop items come first in the shop's order, even with a count of 0; held items the shop does not
// offer follow, sorted by name and without a price. Either pointer may be null: without a shop the
// tiles are the held items, without a summary each count is 0.
std::vector<premiumTile> premiumTiles(const auth::PremiumSummary* sum, const auth::Shop* shop) {
  // Points into the summary's items without copying them, so the summary must stay alive and
  // unchanged during the call. If an ID occurs twice, the later entry wins.
  std::map<std::string, const auth::PremiumItem*> held;
  if (sum)
    for (const auto& it : sum->Items) held[it.ID] = &it;
  std::vector<premiumTile> out;
  std::set<std::string> offered;
  if (shop)
    for (const auto& it : shop->Items) {
      auto h = held.find(it.ID);
      out.push_back({it.ID, it.Name, h == held.end() ? 0 : h->second->N, it.Price, true, it.Allowed, it.Why});
      offered.insert(it.ID);
    }
  std::vector<premiumTile> rest;
  for (const auto& [id, it] : held)
    if (!offered.contains(id) && it->N > 0) rest.push_back({id, it->Name, it->N, 0, false, false, ""});
  std::stable_sort(rest.begin(), rest.end(), [](const premiumTile& a, const premiumTile& b) { return a.name < b.name; });
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// A working level goes first, then a level that is earned but not in force, then the dim text for
// none. The active flag changes the colour alone, not the wording.
std::pair<std::string, RGBA> premiumLevelText(const auth::PremiumSummary& sum, bool active) {
  const RGBA col = active ? colGood : colYellow;
  if (sum.Level > 0) return {lang::T("scene_membership.level_d", sum.Level), col};
  if (sum.EarnedLevel > 0) return {lang::T("scene_membership.level_d_works_while", sum.EarnedLevel), col};
  return {lang::T("scene_membership.no_level_yet"), colDim};
}

// Gives the filled share of the bar, from 0 to 1, and the sentence beside it. A next level of 0 or
// less means the top is reached and the bar is full.
std::pair<double, std::string> premiumProgress(const auth::PremiumSummary& sum) {
  if (sum.NextLevel <= 0) return {1, lang::T("scene_membership.highest_level")};
  // The bar starts at the threshold of the current level, not at 0. With steps 100, 300, 600, next
  // level 3 and 450 points, the start is Steps[1] = 300 and the share is (450 - 300) / (600 - 300)
  // = 0.5. For next level 1, or a step list that is too short, it starts at 0.
  int64_t start = 0;
  if (sum.NextLevel >= 2 && static_cast<std::size_t>(sum.NextLevel - 2) < sum.Steps.size())
    start = sum.Steps[static_cast<std::size_t>(sum.NextLevel - 2)];
  double f = 1;
  // The test also prevents a division by zero; when the target does not lie above the start, the
  // bar stays full.
  if (sum.PointsForNext > 0 && start < sum.PointsForNext)
    f = std::clamp(static_cast<double>(sum.Points - start) / static_cast<double>(sum.PointsForNext - start), 0.0, 1.0);
  // At least 1, so the sentence does not ask for zero points while a next level is still named.
  const int64_t more = std::max<int64_t>(1, sum.PointsToNext);
  return {f, lang::N("scene_membership.s_more_point_s_to_level", more, c(more), sum.NextLevel)};
}

// The order matters: activity is judged first, then permanence, which hides any end date. Without
// a summary the page can know that the membership runs but not until when.
std::pair<std::string, RGBA> membershipValue(const auth::PremiumSummary* sum, bool active) {
  if (!active) return {lang::T("scene_membership.not_active"), colDarkOrange};
  if (!sum) return {lang::T("scene_membership.active"), colGood};
  if (sum->MembershipPermanent) return {lang::T("scene_membership.active_permanent"), colGood};
  if (sum->MembershipUntil > 0)
    return {lang::T("scene_membership.active_until_s", dateText(sum->MembershipUntil)), colGood};
  return {lang::T("scene_membership.active"), colGood};
}

// An automatic renewal offers a change of plan, a cancelled subscription that still runs offers
// the plans, and other active memberships offer renewal.
std::string storeButtonLabel(const auth::PremiumSummary* sum, bool active) {
  if (!active) return lang::T("scene_membership.buy_premium");
  if (sum && sum->MembershipAuto) return lang::T("scene_membership.change_plan");
  if (sum && sum->Subscription && !sum->Subscription->Renewing) return lang::T("scene_membership.see_plans");
  return lang::T("scene_membership.renew_premium");
}

// The flag tells the page whether to show the cancel button. It is true for a renewing
// subscription, with or without a known charge date, and for automatic renewal without a
// subscription record. An empty line means that draw leaves out the whole block.
std::pair<std::string, bool> subscriptionLine(const auth::PremiumSummary* sum) {
  if (!sum || !sum->MembershipActive) return {"", false};
  if (!sum->Subscription) {
    if (sum->MembershipAuto) return {lang::T("scene_membership.renews_automatically"), true};
    return {"", false};
  }
  const auth::Subscription& s = *sum->Subscription;
  if (s.Renewing) {
    if (s.RenewsAt > 0) {
      if (s.Plan.empty()) return {lang::T("scene_membership.renews_next_charge_s", dateText(s.RenewsAt)), true};
      return {lang::T("scene_membership.s_renews_next_charge_s", s.Plan, dateText(s.RenewsAt)), true};
    }
    if (s.Plan.empty()) return {lang::T("scene_membership.renews_automatically"), true};
    return {lang::T("scene_membership.s_renews_automatically", s.Plan), true};
  }
  // Cancelled but still running: the end date comes from the membership, and the flag is false
  // because nothing is left to cancel.
  if (sum->MembershipUntil > 0)
    return {lang::T("scene_membership.cancelled_runs_until_s", dateText(sum->MembershipUntil)), false};
  return {"", false};
}

// At most two lines of 104 pixels, which leaves 4 on each side of a 112 pixel tile.
std::vector<std::string> premiumTileName(std::string_view name) {
  std::vector<std::string> lines = wrap(name, 12, 104);
  const auto paren = name.rfind(" (");
  // Requiring the bracket to start after position 0 keeps a name made of nothing but a bracket
  // from being cut to an empty string.
  const bool tail = !name.empty() && name.back() == ')' && paren != std::string_view::npos && paren > 0;
  if (tail) {
    // The bracketed ending is dropped only when the full name needs three lines or has a line that
    // is too wide; a name that fits keeps it.
    bool wide = lines.size() >= 3;
    for (const auto& l : lines) wide = wide || textWidth(l, 12) > 104;
    if (wide) lines = wrap(name.substr(0, paren), 12, 104);
  }
  // Whatever is still left after the first line is joined into the second, and fit below then
  // holds that line to the width.
  if (lines.size() > 2) {
    std::string second;
    for (std::size_t i = 1; i < lines.size(); ++i) second += (i > 1 ? " " : "") + lines[i];
    lines.resize(1);
    lines.push_back(second);
  }
  for (auto& l : lines) l = fit(l, 12, 104);
  return lines;
}

// ---- the record ----

membershipScene::membershipScene() = default;
membershipScene::~membershipScene() = default;

// Loading is set before the fetch starts, so draw shows the loading line until the answer arrives.
// The true marks the first run, the one allowed to show a load error.
std::unique_ptr<membershipScene> newPremiumScene(Game& g) {
  auto s = std::make_unique<membershipScene>();
  s->loading = true;
  s->fetch(g, true);
  return s;
}

std::vector<memberWorld> membershipScene::rows(const Game& g) const { return membershipWorlds(g.me, worlds); }
std::vector<premiumTile> membershipScene::premiumTiles() const { return desk::premiumTiles(sum.get(), shop.get()); }

// Rebuilds the tiles and returns a copy, so the result stays valid when a later fetch replaces the
// summary or the shop.
std::optional<premiumTile> membershipScene::tileOf(std::string_view id) const {
  for (auto& t : premiumTiles())
    if (t.id == id) return t;
  return std::nullopt;
}

// The summary decides once it is there; until then, or if its read failed, the account's premium
// level stands in.
bool membershipScene::active(const Game& g) const {
  return sum ? sum->MembershipActive : globalValue(g.me, "premium_level") > 0;
}

std::pair<std::string, bool> membershipScene::subscriptionLine() const { return desk::subscriptionLine(sum.get()); }

// A cancelled subscription can be resumed only while its membership still runs. This never
// overlaps with a renewing one, so draw shows either cancel or resume.
bool membershipScene::resumable() const {
  return sum && sum->MembershipActive && sum->Subscription && !sum->Subscription->Renewing;
}

int membershipScene::worldItemCount() const {
  if (!sum) return 0;
  for (const auto& it : sum->Items)
    if (it.ID == "world_membership") return it.N;
  return 0;
}

// Asks for an item in hand and a world that is neither permanent nor paused. draw calls this to
// reserve height and drawWorldRows to place the button, so both agree on the extra 34 pixels.
bool membershipScene::useItemShown(std::string_view world) const {
  if (worldItemCount() <= 0) return false;
  return !sum || (!inMap(sum->WorldPermanent, world) && !inMap(sum->WorldPaused, world));
}

// While this is false the page's buttons are drawn disabled and neither the wheel nor the tiles
// react, so a click meant for an overlay does not also act on the page beneath it.
bool membershipScene::idle() const { return buyFor.empty() && !wp && !st && !kit.modalOn(); }

void membershipScene::fetch(Game& g, bool first) {
  // The work takes copies of the address and token and does not touch the scene or the Game; both
  // change only in the answer function.
  const std::string login = g.sess.LoginURL, token = g.sess.Token;
  membershipScene* self = this;
  whileAlive(
      g, life,
      [login, token](std::stop_token stop) {
        // One deadline for the four reads; each runs whatever the others did.
        const auto until = std::chrono::steady_clock::now() + premiumFetchWait;
        const auth::Ctx actx{until, stop};
        const game::Ctx gctx{until, stop};
        const auth::Client cl{login, clientVersion};
        return fetchAnswer{cl.Me(actx, token), game::WorldsAt(gctx, login, token), cl.Premium(actx, token),
                           cl.Shop(actx, token, "")};
      },
      [self, first](Game& g, fetchAnswer r) {
        // Overlapping runs each apply their answer as it comes.
        self->loading = false;
        // The account read decides: if it fails, the other three answers are dropped as well and
        // the older data stays. A later run fails silently, since the page already has something
        // to show.
        if (!r.me) {
          if (first) self->status = lang::T("scene_membership.could_not_load_s", friendly(r.me.error()));
          return;
        }
        g.me = std::move(*r.me);
        // Each of these parts may fail alone; a failed one leaves its previous value in place.
        if (r.worlds) self->worlds = std::move(r.worlds->Worlds);
        if (r.sum) {
          self->sum = std::make_shared<auth::PremiumSummary>(std::move(*r.sum));
          // The balance is known again: a purchase whose outcome was unknown shows in it.
          self->unsure = false;
        }
        if (r.shop) self->shop = std::make_shared<auth::Shop>(std::move(*r.shop));
      });
}

void membershipScene::cancelSubscription(Game& g) { changeSubscription(g, false); }
void membershipScene::resumeSubscription(Game& g) { changeSubscription(g, true); }

void membershipScene::changeSubscription(Game& g, bool resume) {
  // One change at a time: a second request is dropped while the first is under way, and draw greys
  // out both buttons meanwhile.
  if (subBusy) return;
  subBusy = true;
  const std::string login = g.sess.LoginURL, token = g.sess.Token;
  // When one of these functions is set, it is called in place of the network client.
  auto call = resume ? subResume : subCancel;
  membershipScene* self = this;
  whileAlive(
      g, life,
      [call, resume, login, token](std::stop_token stop) -> std::expected<void, auth::Error> {
        if (call) return call(login, token);
        const auth::Client cl{login, clientVersion};
        const auth::Ctx ctx = auth::Ctx::withTimeout(premiumFetchWait, stop);
        return resume ? cl.ResumeSubscription(ctx, token) : cl.CancelSubscription(ctx, token);
      },
      [self, resume](Game& g, std::expected<void, auth::Error> r) {
        // Cleared before looking at the result, so a failure also frees the buttons for another
        // try.
        self->subBusy = false;
        self->noteBad = !r;
        if (!r) {
          // The prefix is empty because the translated sentence already introduces the message.
          self->note = lang::T(resume ? "scene_membership.could_not_resume_s" : "scene_membership.could_not_cancel_s",
                               apiMessage(r.error(), ""));
          return;
        }
        self->note = lang::T(resume ? "scene_membership.subscription_resumed" : "scene_membership.subscription_cancelled");
        // The answer carries no new record, so it is read again; the note stays, as the fetch does
        // not touch it.
        self->fetch(g, false);
      });
}

// ---- drawing ----

rect membershipScene::button(std::string_view name) const {
  for (const auto& [n, r] : drawn)
    if (n == name) return r;
  return {};
}

// Notes the rect even for a disabled button, so being listed does not mean being clickable. Kind 1
// is green, 2 is red, anything else plain.
bool membershipScene::pressed(Image& dst, std::string name, rect r, std::string_view label, bool enabled, int kind) {
  drawn.emplace_back(std::move(name), r);
  if (kind == 1) return greenButton(dst, r, label, enabled);
  if (kind == 2) return redButton(dst, r, label, enabled);
  return desk::button(dst, r, label, enabled);
}

// Height beyond the fixed base in draw: wrapped lines, the notes and the member rewards. Wrap
// widths and steps must equal those in draw, or the panel ends too early or too late.
double membershipScene::premiumTopExtra(double W) const {
  const bool narrow = W - 430 < 150;
  double h = narrow ? 22 : 0;
  if (!sum) return h;
  auto lines = [](const std::string& s, double size, double w) {
    return static_cast<double>(wrapCached(s, size, w).size());
  };
  const bool act = sum->MembershipActive;
  // The base already holds one line, so only the further ones count: three lines add 36.
  h += 18 * std::max(0.0, lines(premiumLevelText(*sum, act).first, 15, W - 260) - 1);
  h += 16 * std::max(0.0, lines(lang::T("scene_membership.points_sentence"), 12, W - 60) - 1);
  if (!sum->SubscriptionDebug.empty())
    h += 14 * lines(lang::T("scene_membership.admin_note_s", sum->SubscriptionDebug), 11, W - 60);
  auto [line, cancelable] = subscriptionLine();
  if (!line.empty()) {
    const bool beside = cancelable || resumable();
    h += 14 + std::max(40.0, 17 * lines(line, 13, beside ? W - 240 : W - 60) + 14);
    if (narrow) h += 22;
  }
  if (!sum->MemberRewards.MonthlyWords.empty()) h += 20;
  for (const auto& d : sum->MemberRewards.Deals) h += 20 + (d.Text.empty() ? 0 : 18);
  return h;
}

// Returns the y below the last line. Its steps of 20 and 18 are the ones premiumTopExtra adds up.
double membershipScene::drawMemberRewards(Image& dst, rect panel, double y) const {
  if (!sum) return y;
  const double x = panel.x + 30, w = panel.w - 60;
  const auto& mr = sum->MemberRewards;
  if (!mr.MonthlyWords.empty()) {
    drawText(dst, fit(lang::T("scene_membership.member_reward_s", mr.MonthlyWords), 13, w), x, y, 13, colGood);
    y += 20;
  }
  for (const auto& d : mr.Deals) {
    // An open deal shows its closing moment: 48 hours add 172800000 ms to its start. The cast
    // widens before multiplying, because 597 hours in milliseconds already exceed a 32-bit int.
    const std::string line =
        d.Open ? lang::T("scene_membership.open_now_s_s_join_by_s", d.Title, d.Words,
                         dateClock(d.At + static_cast<int64_t>(d.WindowHours) * 3600000))
               : lang::T("scene_membership.coming_for_members_s_s_on_s", d.Title, d.Words, dateClock(d.At));
    drawText(dst, fit(line, 13, w), x, y, 13, colGold);
    y += 20;
    if (!d.Text.empty()) {
      drawText(dst, fit(d.Text, 12, w), x, y, 12, colDim);
      y += 18;
    }
  }
  return y;
}

void membershipScene::draw(Game& g, Image& dst) {
  // The list is rebuilt on each frame, so button answers for what is on screen now.
  drawn.clear();
  const double W = std::min(640.0, g.w - 32.0);
  const double X = std::floor((g.w - W) / 2);
  const double x0 = X + 30, cw = W - 60, vx = X + 230, re = X + W - 30;
  const bool narrow = W - 430 < 150;
  const bool ready = g.me.ID != 0 && !loading;
  const std::vector<memberWorld> wrows = ready ? rows(g) : std::vector<memberWorld>{};
  const std::vector<premiumTile> tiles = ready ? premiumTiles() : std::vector<premiumTile>{};
  // At the full width of 640 the content is 580 wide and holds 5 tiles of 112; a very narrow
  // window still gets one column.
  const int cols = std::max(1, static_cast<int>(cw / 112));
  // drawWorldRows stops at the same 6; the rest are counted in one closing line.
  const int shown = std::min<int>(6, static_cast<int>(wrows.size()));
  const std::string limitLine = lang::Of(kLimitSentence);
  // The extra line is the refund notice under the wrapped limit sentence.
  const double noteBlock = 8 + 16 * (static_cast<double>(wrapCached(limitLine, 12, cw).size()) + 1);
  // Rounds up: 11 tiles in 5 columns need 3 rows.
  const int tileRows = std::max(1, static_cast<int>((tiles.size() + cols - 1) / cols));
  const double itemsH = tiles.empty() ? 28 : 132.0 * tileRows;
  double H = 474 + 32.0 * std::max(1, shown) + noteBlock + itemsH;
  for (int i = 0; i < shown; ++i) H += useItemShown(wrows[static_cast<std::size_t>(i)].id) ? 34 : 0;
  H += premiumTopExtra(W);
  if (!note.empty()) H += 24;
  if (static_cast<int>(wrows.size()) > shown) H += 22;

  const bool isIdle = idle();
  double top;
  if (H > g.h - 16) {
    if (isIdle) scr -= pxScroll("premium", 40);
    // Clamped on each frame, since the height shrinks when a note or row goes. At the largest
    // scroll the panel's bottom lies 8 pixels above the window's edge, matching the 8 at the top.
    scr = std::clamp(scr, 0.0, H - g.h + 16);
    top = 8 - scr;
  } else {
    scr = 0;
    top = std::max(8.0, std::floor((g.h - H) / 2));
  }
  const rect panel{X, top, W, H};
  fillRect(dst, X, top, W, H, colPanel);
  strokeRect(dst, X, top, W, H, 1, colLine);
  centred(dst, lang::T("scene_membership.premium"), panel, top + 24, 30, colGold);
  // Drawn before the ready test, so the player can leave while loading or after a failed first
  // load.
  if (pressed(dst, "back", {x0, top + H - 62, cw, 44}, lang::T("scene_membership.back"), isIdle)) {
    g.setScene(newHomeScene(g));
    return;
  }
  double y = top + 82;
  if (!ready) {
    drawText(dst, status.empty() ? lang::T("scene_membership.loading") : status, x0, y, 15, colDim);
    return;
  }

  // The account membership.
  const bool act = active(g);
  drawText(dst, lang::T("scene_membership.account_membership"), x0, y, 14, colDim);
  auto [value, valueCol] = membershipValue(sum.get(), act);
  if (narrow) drawText(dst, fit(value, 14, cw), x0, y + 22, 14, valueCol);
  else drawText(dst, fit(value, 15, W - 430), vx, y, 15, valueCol);
  if (pressed(dst, "store", {re - 170, y - 8, 170, 32}, storeButtonLabel(sum.get(), act), isIdle)) {
    openStore(g, "premium");
    return;
  }
  double A = y + (narrow ? 52 : 30);
  if (sum && !sum->SubscriptionDebug.empty()) {
    for (const auto& l : wrapCached(lang::T("scene_membership.admin_note_s", sum->SubscriptionDebug), 11, cw)) {
      drawText(dst, l, x0, A, 11, colDarkOrange);
      A += 14;
    }
  }
  auto [line, cancelable] = subscriptionLine();
  if (act && !line.empty()) {
    A += 14;
    const bool resume = !cancelable && resumable();
    const bool beside = cancelable || resume;
    const auto& ls = wrapCached(line, 13, beside ? cw - 180 : cw);
    for (std::size_t i = 0; i < ls.size(); ++i) drawText(dst, ls[i], x0, A + 17.0 * i, 13, colDim);
    const bool on = isIdle && !subBusy;
    if (cancelable) {
      if (pressed(dst, "cancel_sub", {re - 170, A - 8, 170, 32}, lang::T("scene_membership.cancel_subscription"), on,
                  2)) {
        kit.focus.clear();
        Game* gp = &g;
        confirm(lang::T("scene_membership.cancel_confirm_s", orEmptyDate(sum ? sum->MembershipUntil : 0)),
                lang::T("scene_membership.cancel_it"), "danger", [this, gp] { cancelSubscription(*gp); });
      }
    } else if (resume) {
      if (pressed(dst, "resume_sub", {re - 170, A - 8, 170, 32}, lang::T("scene_membership.resume_subscription"), on,
                  1)) {
        kit.focus.clear();
        Game* gp = &g;
        confirm(lang::T("scene_membership.resume_confirm_s", orEmptyDate(sum ? sum->MembershipUntil : 0)),
                lang::T("scene_membership.resume_it"), "good", [this, gp] { resumeSubscription(*gp); });
      }
    }
    // The text or the button, whichever is taller, sets the height; premiumTopExtra repeats this
    // sum.
    A += std::max(40.0, 14 + 17.0 * ls.size()) + (narrow ? 22 : 0);
  }

  // The premium level and points.
  if (sum) {
    drawText(dst, lang::T("scene_membership.premium_level"), x0, A, 14, colDim);
    auto [lt, lc] = premiumLevelText(*sum, act);
    const auto& ll = wrapCached(lt, 15, W - 260);
    for (std::size_t i = 0; i < ll.size(); ++i) drawText(dst, ll[i], vx, A + 18.0 * i, 15, lc);
    const double C = A + 30 + 18.0 * (std::max<std::size_t>(1, ll.size()) - 1);
    drawText(dst, lang::T("scene_membership.points"), x0, C, 14, colDim);
    drawText(dst, c(sum->Points), vx, C, 15, colText);
    auto [frac, more] = premiumProgress(*sum);
    drawText(dst, more, vx, C + 22, 13, colDim);
    if (sum->NextLevel > 0) {
      // Starting 70 to the right of the value column, this width ends the bar exactly at the right
      // edge.
      const double bw = W - 330;
      fillRect(dst, vx + 70, C + 5, bw, 10, colBG);
      fillRect(dst, vx + 70, C + 5, frac * bw, 10, colGood);
      strokeRect(dst, vx + 70, C + 5, bw, 10, 1, colLine);
    }
    double Y = C + 44;
    for (const auto& l : wrapCached(lang::T("scene_membership.points_sentence"), 12, cw)) {
      drawText(dst, l, x0, Y, 12, colDim);
      Y += 16;
    }
    A = drawMemberRewards(dst, panel, Y + 2);
  } else {
    A += 4;
  }

  // The balance.
  drawText(dst, lang::T("scene_membership.your_qmc"), x0, A + 20, 16, colGold);
  fillRect(dst, x0, A + 44, cw, 1, colLine);
  const double C = A + 54;
  drawText(dst, lang::T("scene_membership.qmc"), x0, C + 6, 14, colDim);
  const std::string bal = c(sum ? sum->QMC : globalValue(g.me, "qmc"));
  double bx = vx;
  // A wide balance moves left beside its label so that it does not run under the button. At width
  // 640 this happens above 218 pixels of text.
  if (vx + textWidth(bal, 20) + 12 > re - 150) bx = x0 + textWidth(lang::T("scene_membership.qmc"), 14) + 16;
  drawText(dst, bal, bx, C + 4, 20, colGold);
  if (pressed(dst, "get_more", {re - 150, C - 2, 150, 36}, lang::T("scene_membership.get_more"), isIdle)) {
    openStore(g, "qmc");
    return;
  }
  double D = C + 40;
  if (!note.empty()) {
    // Purchase notes are recognised by their translated opening words, so that prefix must match
    // the start of the bought sentence in each language.
    const RGBA nc = noteBad ? colBad : note.starts_with(lang::T("scene_membership.bought_prefix")) ? colGood : colDim;
    drawText(dst, fit(note, 13, cw), x0, C + 36, 13, nc);
    D += 24;
  }

  // The items.
  drawText(dst, lang::T("scene_membership.your_items"), x0, D + 12, 16, colGold);
  fillRect(dst, x0, D + 36, cw, 1, colLine);
  double E = D + 46;
  const auto& lim = wrapCached(limitLine, 12, cw);
  for (std::size_t i = 0; i < lim.size(); ++i) drawText(dst, lim[i], x0, E + 16.0 * i, 12, colDim);
  drawText(dst, lang::Of(kNoRefunds), x0, E + 16.0 * lim.size(), 12, colBad);
  const double T = E + 16.0 * lim.size() + 24;
  if (tiles.empty()) drawText(dst, lang::T("scene_membership.no_items"), x0, T, 15, colDim);
  else drawTiles(dst, tiles, x0, T, cols);
  // A click may have put another scene in place. Comparing the address reads no member, and the
  // rest of this page is then not drawn.
  if (g.current.get() != this) return;

  // The worlds.
  double F = T + itemsH + 12;
  drawText(dst, lang::T("scene_membership.worlds_you_are_in"), x0, F, 16, colGold);
  fillRect(dst, x0, F + 24, cw, 1, colLine);
  F += 34;
  if (wrows.empty()) {
    drawText(dst, lang::T("scene_membership.no_world_yet"), x0, F, 15, colDim);
    F += 28;
  }
  F = drawWorldRows(g, dst, wrows, F, x0, vx, re, W);
  if (g.current.get() != this) return;
  if (static_cast<int>(wrows.size()) > shown)
    drawText(dst, lang::T("scene_membership.and_d_more", static_cast<int>(wrows.size()) - shown), x0, F, 14, colDim);

  // Overlays come after the page and the dialog last, so each covers what it blocks.
  if (!buyFor.empty()) drawBuy(g, dst);
  if (wp) drawWorldPremium(g, dst);
  if (st) drawStore(g, dst);
  drawModal(dst, g.w, g.h);
}

void membershipScene::drawTiles(Image& dst, const std::vector<premiumTile>& tiles, double x0, double T, int cols) {
  const bool isIdle = idle();
  const auto [mx, my] = pointer();
  for (std::size_t j = 0; j < tiles.size(); ++j) {
    const premiumTile& t = tiles[j];
    // With 5 columns, tile 7 lands in column 2 of row 1: 224 to the right and 132 down.
    const double x = x0 + 112.0 * (static_cast<int>(j) % cols), y = T + 132.0 * (static_cast<int>(j) / cols);
    const rect cell{x, y, 112, 132};
    const bool hover = mx >= x && mx < x + 112 && my >= y && my < y + 132;
    if (t.forSale && hover && isIdle) strokeRect(dst, x + 2, y - 2, 108, 130, 1, colGold);
    drawItemIcon(dst, t.id, t.count == 0, x + 24, y, 64);
    iconTip({x + 24, y, 64, 64}, t.name);
    const std::string n = c(t.count);
    const double nw = textWidth(n, 12) + 8;
    // The badge keeps its right edge on the icon's, at 24 + 64 = 88, and grows to the left with
    // the number.
    fillRect(dst, x + 88 - nw, y + 64 - 18, nw, 18, RGBA{16, 13, 8, 221});
    drawText(dst, n, x + 88 - nw + 4, y + 64 - 17, 12, t.count == 0 ? colDim : colGold);
    const auto name = premiumTileName(t.name);
    for (std::size_t i = 0; i < name.size(); ++i)
      drawText(dst, name[i], x + (112 - textWidth(name[i], 12)) / 2, y + 68 + 15.0 * i, 12, colText);
    if (t.forSale) {
      const std::string price = lang::T("scene_membership.s_qmc", c(t.price));
      drawText(dst, price, x + (112 - textWidth(price, 12)) / 2, y + 100, 12, colGold);
      // Tiles that are not for sale are neither listed nor clickable.
      drawn.emplace_back("tile:" + t.id, cell);
      if (isIdle && clicked(cell)) {
        // The click is spent here, so a box drawn later in the same frame cannot take it too.
        pendingClick.ok = false;
        openBuy(t.id);
        return;
      }
    }
  }
}

// Returns the y below the last row. A row takes 32, plus 34 with its item button, as counted in
// draw. After a click it returns at once, leaving the remaining rows out of that frame.
double membershipScene::drawWorldRows(Game& g, Image& dst, const std::vector<memberWorld>& wrows, double F, double x0,
                                      double vx, double re, double W) {
  const bool isIdle = idle();
  const bool wide = W - 450 >= 110;
  const int items = worldItemCount();
  for (std::size_t i = 0; i < wrows.size() && i < 6; ++i) {
    const memberWorld& w = wrows[i];
    const bool paused = sum && inMap(sum->WorldPaused, w.id);
    std::string status = w.member ? lang::T("scene_membership.world_member") : lang::T("scene_membership.not_a_member");
    RGBA sc = w.member ? colGood : colDim;
    if (paused) {
      status = lang::Of("Memberships paused");
      sc = colGold;
    }
    const rect b{re - 190, F - 6, 190, 28};
    if (wide) {
      drawText(dst, fit(w.name, 15, 190), x0, F, 15, colText);
      drawText(dst, status, vx, F, 14, sc);
    } else {
      // No room for the status text here, so the colour of the name shows the membership.
      drawText(dst, fit(w.name, 15, b.x - x0 - 8), x0, F, 15, w.member ? colGood : colText);
    }
    // A paused world cannot be joined, but an existing member can still manage it.
    if (paused && !w.member) {
      pressed(dst, "world:" + w.id, b, lang::Of("Paused"), false);
    } else if (pressed(dst, "world:" + w.id, b,
                       w.member ? lang::T("scene_membership.manage") : lang::T("scene_membership.join_membership"),
                       isIdle)) {
      openWorldPremium(g, w);
      return F;
    }
    F += 32;
    if (useItemShown(w.id)) {
      const std::string label = fit(lang::Of("Use item") + " (" + c(items) + ")", 14, 174);
      if (pressed(dst, "use:" + w.id, {re - 190, F - 4, 190, 28}, label, isIdle)) {
        Game* gp = &g;
        // The record is read again through this callback, so counts and rows follow the use.
        useWorldItem(g, w.id, w.name, items, [this, gp] { fetch(*gp, false); });
        return F;
      }
      F += 34;
    }
  }
  return F;
}

void membershipScene::update(Game& g) {
  // Escape closes one layer per press: the store handles its own keys, then the world box, the
  // purchase box and last the page. Each test returns before the next, so one press cannot also
  // leave the page.
  const bool esc = keyJust(engine::Key::Escape);
  if (st) {
    storeUpdate(g);
    return;
  }
  if (wp) {
    // The box stays while its request runs, and an open dialog keeps Escape from closing the box
    // behind it.
    if (esc && !wp->busy && !kit.modalOn()) wp.reset();
    return;
  }
  if (!buyFor.empty()) {
    if (kit.modalOn()) return;
    kit.update();
    if (esc) {
      buyFor.clear();
      kit.focus.clear();
    }
    return;
  }
  if (esc && !kit.modalOn()) g.setScene(newHomeScene(g));
}

}  // namespace qm::desk
