// The quest log: every current quest grouped by quest line, as cards with
// progress, reward and claim; a card opens the quest's details.
#include <algorithm>
#include <cmath>

#include "core/game/player.h"
#include "internal/desk/kit/item_icon.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/quests/quests.h"
#include "internal/desk/store/memberoffer.h"
#include "internal/desk/store/readers.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using nlohmann::json;

// Registers one style per quest category. toward moves each channel the fraction f of the way to
// 255, so at 0.85 a channel of 122 becomes 235 and at 0.55 it becomes 195. This has to run before
// questNodeKind is asked for a kind, since that looks the names up in nodeStyles().
void addQuestNodeStyles() {
  struct base {
    const char* cat;
    RGBA c;
  };
  static const base bases[] = {{"military", {122, 51, 40, 255}},
                               {"production", {122, 92, 28, 255}},
                               {"housing", {44, 99, 102, 255}},
                               {"land", {59, 107, 54, 255}},
                               {"logistics", {74, 66, 122, 255}}};
  auto toward = [](RGBA c, double f) {
    auto one = [f](uint8_t v) { return static_cast<uint8_t>(v + f * (255 - v)); };
    return RGBA{one(c.r), one(c.g), one(c.b), 255};
  };
  for (const auto& b : bases) addNodeStyle(std::string("quest_") + b.cat, {b.c, toward(b.c, 0.85), toward(b.c, 0.55), ""});
}

// A complete quest is 100 whatever its goals say; without goals it is 0. Otherwise the result is
// the average of the goals, each capped at 1 so that a surplus in one cannot stand in for another:
// 3 of 5 and 10 of 4 give (0.6 + 1) / 2, so 80. A need below 1 counts as 1, which keeps the
// division defined. The 1e-9 makes up for rounding: 29 of 100 comes out a hair under 29 and would
// floor to 28.
int questPercent(const json& quest) {
  if (inv::str(quest, "state") == "complete") return 100;
  const json crits = ja(inv::key(quest, "crits"));
  if (crits.empty()) return 0;
  double sum = 0;
  for (const auto& c : crits)
    sum += std::min(1.0, jn(inv::key(c, "have")) / std::max(1.0, jn(inv::key(c, "need"))));
  // A count the server sent far below 0 makes the sum as low: held, not cast.
  return wholeOf<int>(std::floor(sum / static_cast<double>(crits.size()) * 100 + 1e-9));
}

// A category without a registered style, an empty one included, falls back to "hill", so a new
// category from the server still gets a card.
std::string questNodeKind(const json& quest) {
  const std::string k = "quest_" + inv::str(quest, "category");
  return nodeStyles().count(k) ? k : std::string("hill");
}

// Clears the open quest first, so the log starts with its list and not with the details seen last
// time. Both callbacks hold a plain pointer to the scene that owns the pop-up, so the pop-up must
// not outlive that scene.
void showQuestLog(playScene& s) {
  questsOf(s).open.clear();
  auto p = std::make_shared<playPop>();
  p->key = "quests";
  p->title = lang::T("questlog.quests");
  playScene* sp = &s;
  p->draw = [sp](pane& pn) { drawQuestLog(*sp, pn); };
  p->after = [sp](Image& dst) { drawQuestLogTip(*sp, dst); };
  s.pop = std::move(p);
}

namespace {

// Text of blanks only gives an empty string. Past that check a character that is not blank exists,
// so the second search cannot fail.
std::string logTrimmed(const std::string& t) {
  const auto b = t.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return t.substr(b, t.find_last_not_of(" \t\r\n") - b + 1);
}

void logQuestHead(playScene& s, pane& p, const json& q) {
  if (inv::yes(q, "members_only")) paneCrown(s, p, lang::T("questlog.only_members_quest"));
  if (const std::string t = logTrimmed(inv::str(q, "text")); !t.empty()) p.dim(t);
}

}  // namespace

void drawQuestLog(playScene& s, pane& p) {
  questState& qs = questsOf(s);
  // The tip lasts for one drawing: it is dropped here, set again by rewardIcons while the pointer
  // is over a reward, and read by drawQuestLogTip after the pane is drawn.
  qs.tip.reset();
  const json list = qs.list;  // a claim's reply may replace the list while it draws
  if (list.empty()) {
    p.dim(lang::T("questlog.no_quest"));
    return;
  }
  // With a quest open only its details are drawn. When the list no longer holds that quest, for
  // example after its claim, the id is cleared and the list is drawn in the same pass.
  if (!qs.open.empty()) {
    for (const auto& q : list)
      if (inv::str(q, "id") == qs.open) {
        drawQuestDetail(s, p, q);
        return;
      }
    qs.open.clear();
  }
  p.dim(lang::T("questlog.intro"));
  std::string line;
  for (const auto& q : list) {
    // A heading comes whenever the line name changes from one quest to the next, so the list has
    // to arrive with the quests of a line side by side; otherwise a heading repeats.
    if (const std::string ln = inv::str(q, "line_name"); ln != line) {
      line = ln;
      p.h3(ln);
    }
    const bool complete = inv::str(q, "state") == "complete";
    const std::string name = inv::str(q, "name");
    const boxMark m = p.beginNode(questNodeKind(q), name, complete ? lang::T("questlog.complete_tag") : "");
    logQuestHead(s, p, q);
    const int pct = questPercent(q);
    p.meter(pct / 100.0, std::max(120.0, p.w - 70), colGood);
    p.label(lang::T("questlog.d_percent", int64_t{pct}), colGold);
    p.nl();
    rewardIcons(s, p, q);
    const bool pressed = questClaim(s, p, q);
    p.nl();
    // Box positions count from the top of the pane's content, so the scroll offset comes off to
    // get screen coordinates for the visibility and click tests.
    const double top = p.r.y + m.y0 - p.sc->y;
    const rect card{p.r.x + 14 + m.ind, top, m.w, p.r.y + p.cy - p.sc->y - top};
    p.endBox(m);
    if (!p.vis(card)) continue;
    if (kit.recording) kit.note(lang::T("questlog.open_quest_s", name), card);
    // The claim button lies within the card. Without the pressed test, the click that sends a
    // claim would open the quest's details as well.
    if (!pressed && p.hit(card)) qs.open = inv::str(q, "id");
  }
}

void drawQuestDetail(playScene& s, pane& p, const json& q) {
  if (p.button(lang::T("questlog.back_to_all_quests"))) {
    questsOf(s).open.clear();
    return;
  }
  const bool complete = inv::str(q, "state") == "complete";
  const int pct = questPercent(q);
  const boxMark m = p.beginNode(questNodeKind(q), inv::str(q, "name"),
                                complete ? lang::T("questlog.complete_tag") : lang::T("questlog.d_percent", int64_t{pct}));
  logQuestHead(s, p, q);
  // The words give the counts as the server sent them, while the bar stops at full: 7 of 5 is
  // drawn as a full bar.
  for (const auto& c : ja(inv::key(q, "crits"))) {
    p.text(lang::T("questlog.s_s_of_s", inv::str(c, "text"), inv::c(inv::num(c, "have")), inv::c(inv::num(c, "need"))), 14,
           colText);
    p.meter(std::min(1.0, jn(inv::key(c, "have")) / std::max(1.0, jn(inv::key(c, "need")))), 260, colGood);
    p.nl();
  }
  p.gap(4);
  rewardIcons(s, p, q);
  questClaim(s, p, q);
  p.endBox(m);
}

// Works in two passes: widths are measured and items assigned to lines first, because the pane
// must be given the block's full height before anything is drawn at its place.
void rewardIcons(playScene& s, pane& p, const json& q) {
  if (!questHasReward(q)) return;
  const game::Resources res = questRewardOf(q);
  const bool anyRes = res.Food > 0 || res.Iron > 0 || res.Gold > 0 || res.Wood > 0;
  const bool pics = s.g && s.g->assets;
  // Without the scene's assets the resources take no width and are not drawn; the items still are.
  const double costW = pics && anyRes ? costWidth(s, res, 14) : 0;
  struct item {
    std::string id, count;
    double w;
  };
  std::vector<item> items;
  for (const auto& raw : ja(inv::key(inv::key(q, "reward"), "items"))) {
    const json it = jm(raw);
    const std::string n = inv::c(inv::num(it, "n"));
    // 28 covers the 24 wide icon and a gap of 4 before the count; the last 10 separate it from the
    // next item.
    items.push_back({inv::str(it, "id"), n, 28 + textWidth(n, 14) + 10});
  }
  double total = costW;
  for (const auto& i : items) total += i.w;
  if (total <= 0) return;
  const double avail = p.w - 6;
  int lines = 1;
  double used = costW;
  std::vector<std::pair<int, double>> at;  // line and x of each item
  for (const auto& i : items) {
    // The used > 0 test keeps an item wider than the pane from leaving an empty line before it.
    // With 200 available, a cost of 90 and two items of 60, the first item starts at 90 and ends
    // at 150; the second would reach 210 and starts line two at 0.
    if (used > 0 && used + i.w > avail) {
      ++lines;
      used = 0;
    }
    at.push_back({lines - 1, used});
    used += i.w;
  }
  const rect b = p.place(std::min(total, avail), lines * 26.0);
  if (p.vis(b)) {
    if (costW > 0) {
      // drawCost takes a player to compare with; one holding 2^60 of each resource keeps a reward
      // from being measured against the real player's stores.
      game::Player rich;
      rich.Food = rich.Iron = rich.Gold = rich.Wood = int64_t{1} << 60;
      drawCost(s, p.dst, res, &rich, b.x, b.y + 5, 14);
    }
    for (std::size_t k = 0; k < items.size(); ++k) {
      const double x = b.x + at[k].second, y = b.y + 26.0 * at[k].first;
      drawItemIcon(p.dst, items[k].id, false, x, y + 1, 24);
      drawText(p.dst, items[k].count, x + 28, y + 4, 14, colGold);
    }
  }
  const auto [mx, my] = pointer();
  // The pointer must also be inside the pane, since a block scrolled partly out of it reaches past
  // its edge. The state keeps a copy of the quest, so the tip does not depend on the list drawn
  // here.
  if (b.has(mx, my) && p.r.has(mx, my) && !kit.modalOn() && !kit.hold) questsOf(s).tip = q;
  p.nl();
  if (kit.recording) kit.note(lang::T("quests.reward_of_s", inv::str(q, "name")), b);
}

// Returns true only when this call sent a claim, which drawQuestLog uses to leave the card closed.
// The button is off while the server gives a reason against claiming, shown beside it, or while a
// claim of this quest is under way.
bool questClaim(playScene& s, pane& p, const json& q) {
  if (inv::str(q, "state") != "complete") return false;
  const std::string blocked = inv::str(q, "blocked");
  const bool open = blocked.empty() && !questClaiming(s, inv::str(q, "id"));
  const bool pressed = p.buttonWith(lang::T("questlog.claim_the_reward"), open, "good", nullptr);
  if (kit.recording && blocked.empty()) kit.note(lang::T("questlog.claim_the_reward"), p.lastBtn);
  if (!blocked.empty()) p.label(blocked, colBad);
  p.nl();
  if (pressed && open) {
    claimQuest(s, inv::str(q, "id"));
    return true;
  }
  return false;
}

void drawQuestLogTip(playScene& s, Image& dst) {
  const questState& qs = questsOf(s);
  if (!qs.tip || !s.g) return;
  const auto [mx, my] = cursorPos();
  drawRewardTip(s, *s.g, dst, *qs.tip, mx, my);
}

}  // namespace qm::desk
