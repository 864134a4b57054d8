// The steps of settling and building: the greeting, the four resource
// buildings and the closing tour of the screen.
#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "internal/desk/buildings/buildmenu.h"
#include "internal/desk/buildings/placement.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/economy/production.h"
#include "internal/desk/play/footericons.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/quests/quests.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/tutorial/steps.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using namespace std::chrono_literals;

// Without a game this is false too, so such callers take the desktop branch.
bool phone(playScene& s) { return s.g && s.g->cfg.Mobile; }

// The English words of tutRes serve as lookup keys here. Roles are never passed through this,
// because they also build step keys and mark names.
std::string en(std::string_view english) { return lang::Of(english); }

std::string nextLabel() { return lang::Text("tutorial_steps.next"); }

// Seconds since the current step was entered.
double since(playScene& s) {
  return std::chrono::duration<double>(tutNow() - tutOf(s).enteredAt).count();
}

// Looks up where a widget was marked during drawing. The rectangle is returned by value, so it
// stays valid when the marks are swapped, and nothing comes back for a widget that has no mark.
std::optional<rect> mark(std::string_view key) {
  if (auto it = tutMarks.find(key); it != tutMarks.end()) return it->second;
  return std::nullopt;
}

// The node type that gives the role's site bonus.
int64_t nodeType(std::string_view role) {
  auto it = game::siteInfo.find(role);
  return it == game::siteInfo.end() ? 0 : it->second.Node;
}

void selectEnter(playScene& s, bool sheet) {
  // The build choice, the selected entity and the selected cell are all cleared, so the step
  // starts with nothing chosen and the player has to make the selection.
  buildOf(s).buildSel.reset();
  s.sel = 0;
  s.selCell.ok = false;
  (void)sheet;  // the phone's wish for the sheet is its own slot's, cleared with the selection
  tutFit(s);
}

// The strings are copied into the lambdas because the step outlives this call. The first flag
// changes just the opening sentence; the rest of the text follows the state of the menu through
// tutMenuText.
tutStep menuStep(const tutResRow& row, bool first) {
  const std::string role(row.role), name(row.name);
  tutStep st;
  st.key = role + ".menu";
  st.text = [role, name, first](playScene& s) {
    const std::string lead = first ? lang::T("tutorial_steps.first_let_s_build_a_s", en(name))
                                   : lang::T("tutorial_steps.let_s_build_the_rest_of_the", en(name));
    return tutMenuText(s, lead, role, en(name));
  };
  st.show = [role](playScene& s) { return tutBuildShow(s, role); };
  st.click = [role](playScene& s) { return tutMenuClick(s, role); };
  // Starts the list at its top, so the scroll position left by an earlier building does not carry
  // over.
  st.enter = [](playScene& s) { buildOf(s).buildScroll = 0; };
  st.done = [role](playScene& s) {
    const auto& b = buildOf(s).buildSel;
    // Compares the role and not the object's id, so any object of that role completes the step.
    return b && b->Role == role;
  };
  return st;
}

// Entering asks for a good spot, whose answer is later read from the run's spots by role. Text and
// click rule work before the answer too, and the step ends as soon as a building of the role
// exists.
tutStep spotStep(const tutResRow& row) {
  const std::string role(row.role);
  tutStep st;
  st.key = role + ".spot";
  // Copying the row is enough, since its string views point at literals that live as long as the
  // program.
  st.text = [row](playScene& s) { return tutSpotText(s, row); };
  st.click = [role](playScene& s) { return tutSpotClick(s, role); };
  st.enter = [role](playScene& s) {
    tutFit(s);
    tutAskSpot(s, role);
  };
  st.keep = [role](playScene& s) { tutSpotKeep(s, role); };
  st.done = [role](playScene& s) { return tutBuilding(s, role).has_value(); };
  return st;
}

}  // namespace

// ---- services ----

std::optional<game::CatObject> buildObject(playScene& s, std::string_view role) {
  auto p = s.player();
  if (!p || !s.cat) return std::nullopt;
  for (const game::CatObject* o : s.cat->Buildable(p->Race))
    if (o && o->Role == role) return *o;
  return std::nullopt;
}

// A folded phone menu is a button as a whole, so its full rectangle is returned. Otherwise it is a
// 24 by 22 box near the right edge: a panel at x 10 with width 200 gives x 182 to 206, four short
// of the edge.
rect tutBuildToggle(playScene& s) {
  if (!s.g) return {};
  const rect m = buildPanelRect(s, *s.g);
  if (phone(s) && s.buildMin) return m;
  return {m.x + m.w - 28, m.y + 2, 24, 22};
}

std::string tutQuestState(playScene& s, std::string_view id) {
  for (const auto& q : questsOf(s).list)
    if (q.is_object() && q.contains("id")) {
      const auto& v = q["id"];
      // Ids may arrive as text or as whole numbers; 12 and "12" both match the id "12".
      const std::string qid = v.is_string() ? v.get<std::string>() : v.is_number_integer() ? std::to_string(v.get<int64_t>()) : "";
      if (qid != id) continue;
      const auto st = q.find("state");
      // A quest without a text state gives the same empty result as a quest that is not in the
      // list, and tutClaimed treats both alike.
      return st != q.end() && st->is_string() ? st->get<std::string>() : std::string();
    }
  return {};
}

std::string natureNoun(int64_t type, int64_t n) {
  const std::string w = natureWord(type, n);
  // Cuts off the first word, so a text such as "2 trees" becomes "trees". A text with no space, or
  // one starting with a space, comes back whole.
  const size_t b = w.find(' ');
  if (b == std::string::npos || b == 0) return w;
  return w.substr(b + 1);
}

// A claim is recognised by a change: the quest must first be seen as complete, and then in any
// other state or gone from the list. The sighting is kept in the run by quest id, so it survives
// between calls.
bool tutClaimed(playScene& s, const std::string& id) {
  tutorialRun& t = tutOf(s);
  const std::string state = tutQuestState(s, id);
  if (state == "complete") {
    t.claimSeen[id] = true;
    return false;
  }
  if (t.claimSeen.contains(id)) return true;
  // Way out for a quest that is not listed at all: once the list has a time stamp, the step passes
  // after 15 seconds. A quest listed in another state, never seen complete, keeps the step
  // waiting.
  if (state.empty() && questsOf(s).at != playClock::time_point{}) return since(s) > 15;
  return false;
}

std::vector<rect> tutClaimRects() {
  std::vector<rect> out;
  // Marks are ordered by key, so all keys with this prefix lie together; the loop starts at the
  // first and stops at the first key without it.
  for (auto it = tutMarks.lower_bound("claim:"); it != tutMarks.end() && it->first.starts_with("claim:"); ++it)
    out.push_back(it->second);
  // Ordered from top to bottom on the screen. Being stable, the sort leaves buttons of equal
  // height in key order.
  std::stable_sort(out.begin(), out.end(), [](const rect& a, const rect& b) { return a.y < b.y; });
  return out;
}

tutStep tutClaimStep(std::string key, std::string id, std::function<std::string(playScene&)> text) {
  tutStep st;
  st.key = std::move(key);
  st.text = std::move(text);
  st.show = [](playScene& s) -> std::vector<rect> {
    if (!s.g) return {};
    const questPanelInfo q = questPanel(s, *s.g);
    if (q.on) return {q.r};
    return {};
  };
  st.click = [id](playScene&) -> std::vector<rect> {
    // The quest's own claim button is preferred. While it has no mark, every marked claim button
    // is accepted instead.
    if (auto m = mark("claim:" + id)) return {*m};
    return tutClaimRects();
  };
  // Clearing the stamp means the 15 second way out in tutClaimed cannot rest on a list from before
  // this step; the stamp has to be set again first.
  st.enter = [](playScene& s) { questsOf(s).at = {}; };
  st.done = [id](playScene& s) { return tutClaimed(s, id); };
  st.quest = [id](playScene&) { return id; };
  return st;
}

// Fixes how many workers the assign step waits for, limited by both the building's slots and the
// people at hand. With 4 slots, 2 idle and 1 already working, the goal is min(4, 2 + 1) = 3. If
// the building, player or catalog is absent, the previous goal stays.
void goalFor(playScene& s, const std::string& role) {
  auto b = tutBuilding(s, role);
  auto p = s.player();
  if (!b || !p || !s.cat) return;
  int64_t idle = 0;
  for (size_t k = 0; k < game::Workers.size(); ++k)
    if (game::Workers[k].Workplace == role) idle = p->Idle[size_t(game::workerSlot[k])];
  const int64_t slots = s.cat->WorkSlots(b->Level);
  int64_t goal = std::min<int64_t>(slots, idle + b->Workers);
  // A goal of 0 would count as reached on entry, as the step compares the building's workers with
  // it.
  if (goal <= 0) goal = 1;
  tutOf(s).goal = int(goal);
}

// Picks the instruction by what the player can do now: unfold the menu, click the building's entry
// if it is marked, or scroll until it appears. tutMenuClick makes the same choice for the
// rectangles, so both must change together.
std::string tutMenuText(playScene& s, const std::string& lead, const std::string& role, const std::string& name) {
  if (s.buildMin)
    return phone(s) ? lang::T("tutorial_steps.s_tap_the_build_button_to_open", lead)
                    : lang::T("tutorial_steps.s_click_the_button_to_open_the", lead);
  if (mark("build:" + role)) return lang::T("tutorial_steps.s_click_the_s_in_the_build", lead, name);
  return lang::T("tutorial_steps.s_scroll_the_build_menu_with_the", lead, name);
}

std::vector<rect> tutMenuClick(playScene& s, const std::string& role) {
  if (s.buildMin) return {tutBuildToggle(s)};
  if (auto m = mark("build:" + role)) return {*m};
  if (!s.g) return {};
  return {buildPanelRect(s, *s.g)};
}

bool tutPicking(playScene& s) {
  const buildState& b = buildOf(s);
  // All three parts are needed: a phone, an open pick, and a pick made for the object now chosen.
  // A pick left from another object does not count.
  return phone(s) && b.buildPick.on && b.buildSel && b.buildPick.typ == b.buildSel->ID;
}

std::vector<rect> tutSpotClick(playScene& s, const std::string& role) {
  tutorialRun& t = tutOf(s);
  if (tutPicking(s) && s.g) {
    const buildState& b = buildOf(s);
    const auto [ok, no] = pickRects(s, *s.g, b.buildPick.x, b.buildPick.y, mapRectN(*s.g));
    // Both the confirm and the cancel button are accepted, so the player can still take the
    // placement back.
    return {ok, no};
  }
  if (auto it = t.spots.find(role); it != t.spots.end()) return {tutCell(s, double(it->second.X), double(it->second.Y))};
  // No rectangle is offered during the first 6 seconds without an answer; after that the whole map
  // is. tutSpotText uses the same limit to switch from its searching text, so keep the two equal.
  if (since(s) <= 6) return {};
  return {tutMapRect(s)};
}

void tutSpotKeep(playScene& s, const std::string& role) {
  tutorialRun& t = tutOf(s);
  tutFit(s);
  if (auto it = t.spots.find(role); it != t.spots.end()) tutZoomTo(s, double(it->second.X), double(it->second.Y));
  auto& sel = buildOf(s).buildSel;
  // The choice is replaced only when it is empty or of another role, so an object of the right
  // role stays as it is.
  if (!sel || sel->Role != role)
    if (auto o = buildObject(s, role)) sel = *o;
}

void tutSelectKeep(playScene& s, const std::string& role) {
  tutorialRun& t = tutOf(s);
  tutFit(s);
  auto b = tutBuilding(s, role);
  if (!b) return;
  tutZoomTo(s, b->X, b->Y);
  // Within the first two seconds, a selection of this building that no player pick since entry
  // accounts for is undone. Without this, a selection not made by the player could satisfy
  // tutSelected. The pick time comes from the tutPicked hook.
  if (s.sel == b->ID && since(s) < 2 && !(t.pickedAt > t.enteredAt)) {
    s.sel = 0;
    s.selCell.ok = false;
  }
}

bool tutSelected(playScene& s, const std::string& role) {
  auto b = tutBuilding(s, role);
  return b && s.sel == b->ID;
}

std::string tutSpotText(playScene& s, const tutResRow& row) {
  if (tutPicking(s)) return lang::T("tutorial_steps.tap_the_green_tick_to_confirm");
  const std::string role(row.role);
  const int64_t node = nodeType(role);
  std::string base = lang::T("tutorial_steps.this_is_your_town_map_you", en(row.name), natureNoun(node, 2));
  base += s.cat && s.cat->HasWaterBonus(role) ? lang::T("tutorial_steps.and_a_speed_bonus_while_building") : ".";
  tutorialRun& t = tutOf(s);
  if (auto it = t.spots.find(role); it != t.spots.end()) {
    const tutSpot& sp = it->second;
    if (sp.Nodes <= 0)
      base += lang::T("tutorial_steps.there_is_no_s_beside_this", natureNoun(node, 1));
    else
      base += lang::T("tutorial_steps.this_spot_is_next_to_s", natureWord(node, sp.Nodes), sp.Nodes, sp.Nodes * sp.BonusPct);
    if (sp.Water && sp.WaterPct > 0) base += lang::T("tutorial_steps.it_is_also_near_water_so", sp.WaterPct);
    return lang::T("tutorial_steps.s_click_the_lit_tile_to_build", base);
  }
  if (since(s) <= 6) return lang::T("tutorial_steps.s_looking_for_the_best_spot", base);
  return lang::T("tutorial_steps.s_click_a_free_spot_near_your", base, en(row.name));
}

// ---- the table ----

std::vector<tutStep> tutStepsFor(const tutView& v) {
  std::vector<tutStep> out;
  auto quest = [&](const std::string& key) -> std::string {
    auto it = v.Quests.find(key);
    return it == v.Quests.end() ? std::string() : it->second;
  };
  {
    tutStep st;
    st.key = "welcome";
    st.next = nextLabel();
    st.hello = true;
    st.text = [](playScene&) { return lang::T("tutorial_steps.welcome_to_quellmarch_this_tutorial_will"); };
    out.push_back(std::move(st));
  }
  bool first = true;
  for (const tutResRow& row : tutRes) {
    const std::string role(row.role), name(row.name), workers(row.workers), res(row.res), kind(row.kind);
    if (first) {
      tutStep st;
      st.key = "intro";
      st.next = nextLabel();
      st.text = [](playScene&) { return lang::T("tutorial_steps.resources_are_the_key_to_building"); };
      out.push_back(std::move(st));
    }
    out.push_back(menuStep(row, first));
    out.push_back(spotStep(row));
    // A role without a quest id gets no claim step, and the lesson goes from placing straight to
    // selecting.
    if (const std::string id = quest(role); !id.empty())
      out.push_back(tutClaimStep(role + ".claim", id, [name, first](playScene&) {
        return first ? lang::T("tutorial_steps.quests_are_a_great_opportunity_to", en(name))
                     : lang::T("tutorial_steps.you_just_built_a_s_click", en(name));
      }));
    {
      tutStep st;
      st.key = role + ".select";
      st.text = [workers, name](playScene&) {
        return lang::T("tutorial_steps.now_to_collect_resources_you_need", en(workers), en(name));
      };
      st.click = [role](playScene& s) -> std::vector<rect> {
        if (auto b = tutBuilding(s, role)) return {tutCell(s, b->X, b->Y)};
        return {};
      };
      st.enter = [](playScene& s) {
        selectEnter(s, true);
      };
      st.keep = [role](playScene& s) { tutSelectKeep(s, role); };
      st.done = [role](playScene& s) { return tutSelected(s, role); };
      out.push_back(std::move(st));
    }
    {
      tutStep st;
      st.key = role + ".assign";
      st.text = [name, workers](playScene&) {
        return lang::T("tutorial_steps.this_is_the_s_information_panel", en(name), en(workers));
      };
      st.show = [](playScene& s) { return std::vector<rect>{tutSideRect(s)}; };
      st.click = [](playScene& s) {
        std::vector<rect> r;
        for (const char* k : {"tutorial_steps.btn_1", "tutorial_steps.btn_10"})
          if (auto m = mark(lang::Text(k))) r.push_back(*m);
        // With neither button marked, the whole side panel takes their place, so the list is never
        // empty.
        if (r.empty()) r.push_back(tutSideRect(s));
        return r;
      };
      st.enter = [role](playScene& s) { goalFor(s, role); };
      st.keep = [role](playScene& s) { tutKeepSelected(s, role); };
      st.done = [role](playScene& s) {
        auto b = tutBuilding(s, role);
        // Uses at least and not equal, so assigning more workers than the goal completes the step
        // as well.
        return b && b->Workers >= tutOf(s).goal;
      };
      out.push_back(std::move(st));
    }
    // These quests are keyed by worker kind, for instance "workers:lumberjack". Without one, the
    // else branch adds a plain step with a next button, so the praise for the new production is
    // shown either way.
    if (const std::string id = quest("workers:" + kind); !id.empty()) {
      out.push_back(tutClaimStep(role + ".claimw", id, [res, workers](playScene&) {
        return lang::T("tutorial_steps.very_good_we_are_now_producing", res, en(workers));
      }));
    } else {
      tutStep st;
      st.key = role + ".done";
      st.next = nextLabel();
      st.text = [res](playScene&) { return lang::T("tutorial_steps.very_good_we_are_now_producing_2", res); };
      st.show = [](playScene& s) { return std::vector<rect>{tutSideRect(s)}; };
      st.keep = [role](playScene& s) { tutKeepSelected(s, role); };
      out.push_back(std::move(st));
    }
    first = false;
  }
  // The returned vector lives until the loop ends, which makes it fine to move its steps out.
  for (tutStep& st : tutStepsFight(v)) out.push_back(std::move(st));
  {
    tutStep st;
    st.key = "bar";
    st.next = nextLabel();
    st.text = [](playScene&) { return lang::T("tutorial_steps.the_menu_bar_shows_you_your"); };
    st.show = [](playScene& s) -> std::vector<rect> {
      if (auto m = mark("resources")) return {*m};
      // Stands in when the resources have no mark: a strip over the full width at the height of
      // the top bar.
      return {rect{0, 0, s.g ? double(s.g->w) : 0, topBarH}};
    };
    st.click = [](playScene& s) -> std::vector<rect> {
      if (phone(s))
        if (auto m = mark("resources")) return {*m};
      return {};
    };
    out.push_back(std::move(st));
  }
  {
    tutStep st;
    st.key = "social";
    st.next = nextLabel();
    st.text = [](playScene& s) {
      return lang::T(phone(s) ? "tutorial_steps.phone_social" : "tutorial_steps.your_messages_the_rankings_and_your");
    };
    st.show = [](playScene& s) -> std::vector<rect> {
      if (!s.g) return {};
      const double w = s.g->w, h = s.g->h;
      if (phone(s)) {
        // Five equal buttons share the width less 48, which is two margins of 12 and four gaps of
        // 6. At width 348 each is 60 wide, and the fifth spans x 276 to 336.
        const double b = (w - 48) / 5;
        return {rect{12 + 4 * (b + 6), h - 65, b, 58}};
      }
      const rect a = railOrTop(s, 7, 0), z = railOrTop(s, 9, 0);
      // One rectangle from the top of rail entry 7 to the bottom of entry 9 covers everything
      // between them.
      return {rect{7, a.y, 54, z.y + z.h - a.y}};
    };
    out.push_back(std::move(st));
  }
  {
    tutStep st;
    st.key = "menu";
    st.next = nextLabel();
    st.text = [](playScene& s) {
      return lang::T(phone(s) ? "tutorial_steps.phone_menu" : "tutorial_steps.more_tools_the_gear_in_the");
    };
    st.show = [](playScene& s) -> std::vector<rect> {
      if (!s.g) return {};
      const double w = s.g->w, h = s.g->h;
      if (phone(s)) {
        const double b = (w - 48) / 5;
        // The whole bottom row: five buttons and their four gaps of 6. At width 348 that is 324
        // wide, from x 12 to 336.
        return {rect{12, h - 65, 5 * b + 24, 58}};
      }
      std::vector<rect> r{topRect(s, 0)};
      const rect i0 = footIconRect(s, *s.g, 0), i3 = footIconRect(s, *s.g, 3);
      // Joins footer icons 0 to 3 into one rectangle, taking the height of the first, which relies
      // on them standing in one row.
      r.push_back({i0.x, i0.y, i3.x + i3.w - i0.x, i0.h});
      // This slot may be empty, so it is tested before the call.
      if (playHook.wikiIconRect) r.push_back(playHook.wikiIconRect(s, *s.g));
      return r;
    };
    st.enter = [](playScene& s) {
      s.nav.castleMenu = false;
      s.nav.troopMenu = false;
    };
    out.push_back(std::move(st));
  }
  {
    tutStep st;
    st.key = "goodbye";
    st.next = lang::Text("tutorial_steps.close");
    st.free = true;
    st.text = [](playScene&) { return lang::T("tutorial_steps.you_have_learned_the_basics_of"); };
    out.push_back(std::move(st));
  }
  return out;
}

}  // namespace qm::desk
