/*
 * Polls the server for the player's quests, keeps them in a state shared through the scene, and
 * draws the map panel, its claim buttons and the reward tip from it. Drawing the panel drives the
 * poll: drawQuestPanel calls tickQuests, whose reply goes through applyQuests into the list that
 * questPanel lays out. A claim's reply can replace that list too, and then makes the next read due
 * at once. Replies hold the state weakly and do nothing once it is gone. The helpers for rewards
 * and claims also serve the quest log.
 */
#include "internal/desk/quests/quests.h"

#include <algorithm>
#include <cmath>

#include "core/game/map.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/marks.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/play/bubbles.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/store/readers.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using nlohmann::json;

// Creates the state on first use. It is held by a shared_ptr so that replies can keep a weak one
// and notice when it has gone.
questState& questsOf(playScene& s) {
  if (!s.qs) s.qs = std::make_shared<questState>();
  return *s.qs;
}

namespace {

// The pop-ups beside which the panel stays on the map.
bool questFriendlyPop(std::string_view key) {
  return key == "info" || key == "daily" || key == "packs" || key == "events" || key == "quests" || key == "record" ||
         key == "village" || key == "eventboards";
}

}  // namespace

// Makes the next read due in a second by dating the last one 9 s back: after a read 5 s ago the
// wait shrinks from 5 s to 1 s. During a read it only sets a flag, because that answer may predate
// the change; the reply then calls this again.
void questsSoon(playScene& s) {
  questState& q = questsOf(s);
  if (q.busy) {
    q.again = true;
    return;
  }
  const auto soon = questNow() - questSoonBack;
  // The stamp only ever moves back. A read from 9.5 s ago stays due in half a second, and a zero
  // stamp, which means due now, is left alone.
  if (q.at != playClock::time_point{} && q.at > soon) q.at = soon;
}

// Condenses the player's objects into one number, so that something built, lost or finished shows
// as a change: 12 objects with 3 ready give 1,200,004. The added 1 keeps a player without objects
// apart from 0, which stands for no player or map.
int64_t questSignature(playScene& s) {
  auto me = s.player();
  if (!me || !s.m) return 0;
  const int64_t id = me->ID;
  game::Map* m = s.m.get();
  int64_t n = 0, r = 0;
  m->Each([&](const game::Entity& e) {
    if (e.Owner != id) return;
    ++n;
    // An object without a finishing time counts as ready; the others do once the server's clock
    // reaches theirs.
    if (e.ReadyAt <= 0) {
      ++r;
      return;
    }
    const int64_t ms = e.ReadyAt - m->ServerNow();
    if (ms <= 0 || static_cast<int64_t>(std::ceil(ms / 1000.0)) <= 0) ++r;
  });
  return n * 100000 + r + 1;
}

// Returns false and leaves the old list alone when the order failed or the reply has the wrong
// shape, so a bad answer does not empty the panel. An empty reply body or a null list is accepted
// and does empty it.
bool applyQuests(playScene& s, const game::Result& r) {
  if (!r.OK) return false;
  json d = jsontext::Parse(r.Data.empty() ? std::string("{}") : r.Data);
  if (d.is_discarded() || !(d.is_object() || d.is_null())) return false;
  const json& l = loose::at(d, "quests");
  if (!l.is_null() && !l.is_array()) return false;
  questsOf(s).list = l.is_array() ? l : json::array();
  return true;
}

void tickQuests(playScene& s) {
  questState& q = questsOf(s);
  const auto now = questNow();
  // The signature walks the whole map, so it is computed at most once a second and not on every
  // drawing.
  if (q.sigAt == playClock::time_point{} || now - q.sigAt >= std::chrono::seconds(1)) {
    q.sigAt = now;
    const int64_t sig = questSignature(s);
    if (sig != q.sig) {
      // The first signature after 0 has nothing to be compared with, so it is stored without
      // asking for an early read.
      const bool first = q.sig == 0;
      q.sig = sig;
      if (!first) questsSoon(s);
    }
  }
  if (q.busy) return;
  if (q.at != playClock::time_point{} && now - q.at < questEvery) return;
  q.busy = true;
  // The stamp is set when the read starts, so the ten seconds run from the request and not from
  // its answer.
  q.at = now;
  std::weak_ptr<questState> held = s.qs;
  playScene* sp = &s;
  s.command("quests", json::object(), [held, sp](const game::Result& r) {
    // The lock comes before any use of sp: when the state has gone, the scene pointer must not be
    // touched.
    auto q = held.lock();
    if (!q) return;
    q->busy = false;
    // The flag is taken and cleared, and busy is already false, before questsSoon runs below; with
    // busy still set, questsSoon would only raise the flag again. It also comes after the failure
    // stamp, so a wanted early read follows in 1 s and not in 1.5 s.
    const bool again = q->again;
    q->again = false;
    if (!applyQuests(*sp, r)) q->at = questNow() - questFailBack;
    if (again) questsSoon(*sp);
  });
}

// While the tutorial runs, its quest moves to the front and the others keep their order. As the
// panel shows only three, this keeps the quest in sight. A quest that is not in the list changes
// nothing.
json questList(playScene& s) {
  const json& list = questsOf(s).list;
  const std::string want = slot(playHook.tutStepQuest, s);
  if (want.empty() || !slot(playHook.tutRunning, s)) return list;
  json out = json::array();
  for (const auto& q : list)
    if (inv::str(q, "id") == want) out.push_back(q);
  if (out.empty()) return list;
  for (const auto& q : list)
    if (inv::str(q, "id") != want) out.push_back(q);
  return out;
}

// One goal shows its own counts. Several show how many are reached, so 5 of 5 and 2 of 4 read as 1
// of 2 goals.
std::string questProgressWords(const json& quest) {
  const json crits = ja(loose::at(quest, "crits"));
  if (crits.size() == 1)
    return lang::T("quests.d_of_d_one", inv::num(crits[0], "have"), inv::num(crits[0], "need"));
  int64_t done = 0;
  for (const auto& c : crits) done += jn(loose::at(c, "have")) >= jn(loose::at(c, "need"));
  return lang::T("quests.d_of_d_goals", done, static_cast<int64_t>(crits.size()));
}

std::vector<std::string> questGoalWords(const json& quest) {
  std::vector<std::string> out;
  for (const auto& c : ja(loose::at(quest, "crits"))) out.push_back(inv::str(c, "text"));
  return out;
}

game::Resources questRewardOf(const json& quest) {
  const json& r = loose::at(quest, "reward");
  // The values go in by position: food, iron, gold, wood. This is not the order used for display
  // elsewhere, so a swap here would compile and show the wrong resource.
  return {inv::num(r, "food"), inv::num(r, "iron"), inv::num(r, "gold"), inv::num(r, "wood")};
}

bool questHasReward(const json& quest) {
  const game::Resources r = questRewardOf(quest);
  return r.Food > 0 || r.Iron > 0 || r.Gold > 0 || r.Wood > 0 || !ja(loose::at(loose::at(quest, "reward"), "items")).empty();
}

// The taller row has room for the reward line that drawQuestPanel puts 36 below the row's top.
// questPanel adds up these heights and the drawing steps by them, so both must use this function.
double questRowHeight(const json& quest) {
  return inv::str(quest, "state") == "complete" && questHasReward(quest) ? 56 : 40;
}

std::string itemLabel(const json& item) {
  std::string name = inv::str(item, "name");
  if (name.empty()) {
    name = inv::str(item, "id");
    std::replace(name.begin(), name.end(), '_', ' ');
  }
  return lang::T("quests.s_x_s", inv::c(inv::num(item, "n")), name);
}

// With several entries the counts are added, not the kinds: 2 of one item and 3 of another read as
// 5 items. An empty list would read as 0 items, so the panel tests for that first.
std::string itemsShort(const json& items) {
  const json l = ja(items);
  if (l.size() == 1) return itemLabel(l[0]);
  int64_t n = 0;
  for (const auto& i : l) n += inv::num(i, "n");
  return lang::T("quests.s_items", inv::c(n));
}

// Lists the resources above zero in a fixed order, then the items. A reward with neither gets the
// plain sentence that the quest is completed.
std::string questClaimToast(const json& reward) {
  std::vector<std::string> words;
  for (const char* k : {"food", "wood", "iron", "gold"})
    if (const int64_t v = inv::num(reward, k); v > 0) words.push_back(lang::T("quests.s_s", inv::c(v), std::string(k)));
  for (const auto& i : ja(loose::at(reward, "items"))) words.push_back(itemLabel(i));
  if (words.empty()) return lang::T("quests.quest_completed");
  std::string joined;
  for (std::size_t i = 0; i < words.size(); ++i) joined += (i ? ", " : "") + words[i];
  return lang::T("quests.quest_reward_claimed_s", joined);
}

bool questClaiming(playScene& s, const std::string& id) { return questsOf(s).claiming.contains(id); }

void claimQuest(playScene& s, const std::string& id) {
  questState& qs = questsOf(s);
  // insert reports whether the id is new, so a second click during a claim ends here and sends
  // nothing.
  if (!qs.claiming.insert(id).second) return;
  std::weak_ptr<questState> held = s.qs;
  playScene* sp = &s;
  s.command("quest_claim", json{{"text", id}}, [held, sp, id](const game::Result& r) {
    auto q = held.lock();
    if (!q) return;
    // Released before the result is looked at, so that a refused claim can be tried again.
    q->claiming.erase(id);
    if (!r.OK) {
      sp->sayBad(game::Sentence(r));
      return;
    }
    json d = jsontext::Parse(r.Data.empty() ? std::string("{}") : r.Data);
    // The list and the toast are used only when both parts have the expected shape. Otherwise the
    // claim still stands as accepted and the read forced below brings the new list.
    if (d.is_object() && (loose::at(d, "quests").is_array() || loose::at(d, "quests").is_null()) &&
        (loose::at(d, "reward").is_object() || loose::at(d, "reward").is_null())) {
      q->list = loose::at(d, "quests").is_array() ? loose::at(d, "quests") : json::array();
      sp->say(questClaimToast(loose::at(d, "reward")));
    }
    // A zero stamp makes the next tick read again. If a read is already on its way, its answer may
    // still hold the list from before the claim; the stamp stays zero after a good answer, so
    // another read follows it.
    q->at = {};
  });
}

// Computes the layout without drawing, so that drawQuestPanel and questCovers agree on where the
// panel lies. An empty list, a dialog or a pop-up that does not leave the map free returns it
// switched off.
questPanelInfo questPanel(playScene& s, Game& g) {
  questPanelInfo info;
  const json list = questList(s);
  if (list.empty() || s.dlg) return info;
  if (s.pop && !(popFloats(s.pop->key) && questFriendlyPop(s.pop->key))) return info;
  const std::size_t n = std::min<std::size_t>(list.size(), 3);
  // 32 is the 26 of the heading and 6 below the rows. One complete quest with a reward, two open
  // ones and a line for the rest give 32 + 56 + 40 + 40 + 20 = 188.
  double h = 32;
  for (std::size_t i = 0; i < n; ++i) {
    info.shown.push_back(list[i]);
    h += questRowHeight(list[i]);
  }
  info.more = static_cast<int>(list.size() - n);
  if (info.more > 0) h += 20;
  const rect m = mapRect(g);
  const double w = 300;
  double right = m.x + m.w - 12;
  // With the side panel on the left the details lie over the map's left
  // side: the panel keeps to the map's right edge and stays on the screen.
  if (s.detailsOpen && deskFrames && !s.panelLeft) right = g.w - sidePanelW - 44;
  const double x = right - w;
  double y = m.y + 8;
  const rect box = coordBoxRect(s);
  double reach = box.x + box.w + 6 + coordH + 8, below = coordBottom(s) + 8;
  // The village bubble stands right of the "+" bookmark button and lower
  // than the box: a panel that reaches under it keeps clear of it too, so
  // that the bubble never covers the heading.
  if (!g.cfg.Mobile && !bubbles(s).empty()) {
    const rect b = bubbleRect(s, 0);
    reach = std::max(reach, b.x + b.w + 8);
    if (x < reach) below = std::max(below, b.y + b.h + 8);
  }
  // The panel moves down only when its left edge would run into the coordinate box or what stands
  // beside it. On a map 800 wide starting at 0 the edge is at 488: with reach at 500 and below at
  // 60, y goes from 8 to 60.
  if (x < reach) y = std::max(y, below);
  info.on = true;
  info.r = {x, y, w, h};
  return info;
}

// Tells whether a point of the screen belongs to the panel, from a layout computed anew, so it
// follows the current list and pop-up.
bool questCovers(playScene& s, int x, int y) {
  if (!s.g) return false;
  const questPanelInfo p = questPanel(s, *s.g);
  return p.on && p.r.has(x, y);
}

void drawQuestPanel(playScene& s, Game& g, Image& dst) {
  // Runs before the test for a hidden panel, so the list stays fresh while a pop-up or dialog
  // covers it.
  tickQuests(s);
  const questPanelInfo p = questPanel(s, g);
  if (!p.on) return;
  const double x = p.r.x, y = p.r.y, w = p.r.w, h = p.r.h;
  if (deskFrames) drawIronPanel(dst, p.r);
  else {
    fillRect(dst, x, y, w, h, RGBA{20, 18, 14, 230});
    strokeRect(dst, x, y, w, h, 1, colGold);
  }
  drawText(dst, lang::T("quests.quests"), x + 10, y + 6, 13, colGold);
  const std::string total = std::to_string(questsOf(s).list.size());
  drawText(dst, total, x + w - 10 - textWidth(total, 13), y + 6, 13, colDim);
  fillRect(dst, x + 8, y + 23, w - 16, 1, colLine);
  double top = y + 26;
  bool pressed = false;
  // Points into p.shown, which holds copies and lives to the end of this function; a pointer into
  // the state's list could dangle once a reply replaces it.
  const json* tipOf = nullptr;
  const auto [mx, my] = cursorPos();
  game::Player rich;
  rich.Food = rich.Iron = rich.Gold = rich.Wood = int64_t{1} << 60;
  for (const json& q : p.shown) {
    const double rh = questRowHeight(q);
    const bool complete = inv::str(q, "state") == "complete";
    const std::string name = inv::str(q, "name");
    if (complete) attnWashBar(dst, x + 4, top, w - 8, rh - 2);
    drawText(dst, fit(name, 14, w - 90), x + 10, top + 2, 14, colText);
    if (complete) {
      const std::string blocked = inv::str(q, "blocked");
      const rect b{x + w - 74, top + 4, 66, 28};
      if (slot(playHook.tutRunning, s)) slot(playHook.tutMark, s, "claim:" + inv::str(q, "id"), b);
      if (kit.recording) kit.note(lang::T("quests.claim_s", name), b);
      // Taken apart from the button's own result, because a click on a disabled button counts too:
      // it brings up the reason as a toast and must not open the quest log below.
      const bool hit = clicked(b);
      const bool open = blocked.empty() && !questClaiming(s, inv::str(q, "id"));
      if (buttonColored(dst, b, lang::T("quests.claim"), open, colButton, colButtonH)) {
        claimQuest(s, inv::str(q, "id"));
      } else if (hit && !blocked.empty()) {
        s.sayBad(blocked);
      }
      pressed = pressed || hit;
      // The row names the one reason a claim waits; the server's own words
      // come as the toast of a click on the disabled button.
      if (!blocked.empty())
        drawText(dst, fit(lang::T("quests.no_room_in_your_inventory"), 12, w - 90), x + 10, top + 21, 12, colBad);
      else
        drawText(dst, lang::T("quests.complete"), x + 10, top + 21, 12, colGood);
      if (questHasReward(q)) {
        const game::Resources res = questRewardOf(q);
        const bool anyRes = res.Food >= 1 || res.Iron >= 1 || res.Gold >= 1 || res.Wood >= 1;
        const std::string items = ja(loose::at(loose::at(q, "reward"), "items")).empty()
                                      ? std::string()
                                      : itemsShort(loose::at(loose::at(q, "reward"), "items"));
        const double costW = anyRes ? costWidth(s, res, 11) : 0;
        const double itemsW = items.empty() ? 0 : textWidth(items, 11);
        const double lineW = costW + (anyRes && !items.empty() ? 8 : 0) + itemsW;
        // The line is set flush right, 8 from the panel's edge. A cost of 60 and items of 40 make
        // it 60 + 8 + 40 = 108 wide, so it starts 116 left of that edge.
        const double lx = x + w - 8 - lineW, ly = top + 36;
        if (anyRes) drawCost(s, dst, res, &rich, lx, ly, 11);
        if (!items.empty()) drawText(dst, items, lx + lineW - itemsW, ly, 11, colGold);
        const rect line{lx, ly, lineW, 14};
        if (kit.recording) kit.note(lang::T("quests.reward_of_s", name), line);
        if (line.has(mx, my) && !s.dlg) tipOf = &q;
      }
    } else {
      std::string goals;
      for (const auto& gw : questGoalWords(q)) goals += (goals.empty() ? "" : "; ") + gw;
      drawText(dst, fit(goals, 12, w - 96), x + 10, top + 21, 12, colDim);
      const std::string pw = questProgressWords(q);
      drawText(dst, pw, x + w - 10 - textWidth(pw, 13), top + 3, 13, colGold);
    }
    top += rh;
  }
  if (p.more > 0) drawText(dst, lang::T("quests.d_more", static_cast<int64_t>(p.more)), x + 10, y + h - 20, 12, colDim);
  if (kit.recording) kit.note("Quest panel", p.r);
  // A click anywhere on the panel opens the log, unless it fell on a claim button.
  if (!pressed && clicked(p.r)) slot(playHook.showQuestLog, s);
  // Drawn after all rows, so that none of them covers the tip.
  if (tipOf) drawRewardTip(s, g, dst, *tipOf, mx, my);
}

// Builds the tip's words apart from its drawing. Each resource above zero gets a line of its own,
// with a Resources value in which only that one is set, so that drawCost shows a single amount per
// line.
rewardTipText rewardTipLines(const json& quest) {
  rewardTipText t;
  t.title = lang::T("quests.reward_for_s", inv::str(quest, "name"));
  const game::Resources r = questRewardOf(quest);
  auto add = [&](int64_t v, game::Resources one, const char* word) {
    if (v > 0) t.res.push_back({one, lang::T(std::string("res.") + word + ".l")});
  };
  add(r.Gold, {0, 0, r.Gold, 0}, "gold");
  add(r.Wood, {0, 0, 0, r.Wood}, "wood");
  add(r.Iron, {0, r.Iron, 0, 0}, "iron");
  add(r.Food, {r.Food, 0, 0, 0}, "food");
  const json items = ja(loose::at(loose::at(quest, "reward"), "items"));
  for (const auto& i : items) t.items.push_back(fit(itemLabel(i), 14, 340));
  t.footer = lang::T(items.empty() ? "quests.added_to_stores" : "quests.added_to_stores_and_inventory");
  return t;
}

// Sizes the box from its contents before placing it. The footer counts for at most 300 of the
// width and wraps beyond that, so a long sentence does not stretch the tip.
void drawRewardTip(playScene& s, Game& g, Image& dst, const json& quest, int px, int py) {
  const rewardTipText t = rewardTipLines(quest);
  const std::string title = fit(t.title, 14, 340);
  double inner = std::max(textWidth(title, 14), std::min(textWidth(t.footer, 12), 300.0));
  for (const auto& [res, word] : t.res) inner = std::max(inner, costWidth(s, res, 14) + textWidth(word, 14) + 6);
  for (const auto& l : t.items) inner = std::max(inner, textWidth(l, 14) + 6);
  const double w = inner + 24;
  const auto& foot = wrapCached(t.footer, 12, w - 24);
  // The footer must be wrapped first, as its line count goes into the height: two resources, one
  // item and one footer line give 3 · 22 + 42 + 15 = 123.
  const double h = static_cast<double>(t.res.size() + t.items.size()) * 22 + 42 + 15.0 * foot.size();
  // The tip stands left of the pointer and changes to the right when it would come within 6 of the
  // screen's edge: 224 wide at px 200 it would start at -36, so it starts at 218. Near the bottom
  // it is pushed up to end 6 above the edge.
  double x = px - w - 12;
  if (x < 6) x = px + 18;
  double y = py + 14;
  if (y + h > g.h - 6) y = g.h - 6 - h;
  fillRect(dst, x, y, w, h, RGBA{24, 20, 14, 242});
  strokeRect(dst, x, y, w, h, 1, colGold);
  drawText(dst, fit(t.title, 14, w - 24), x + 12, y + 7, 14, colGold);
  double ly = y + 29;
  game::Player rich;
  rich.Food = rich.Iron = rich.Gold = rich.Wood = int64_t{1} << 60;
  for (const auto& [res, word] : t.res) {
    const double end = drawCost(s, dst, res, &rich, x + 12, ly, 14);
    drawText(dst, word, end + 6, ly, 14, colText);
    ly += 22;
  }
  for (const auto& l : t.items) {
    drawText(dst, l, x + 12, ly, 14, colGold);
    ly += 22;
  }
  ly += 2;
  for (const auto& l : foot) {
    drawText(dst, l, x + 12, ly, 12, colDim);
    ly += 15;
  }
}

}  // namespace qm::desk
