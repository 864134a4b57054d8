// The empire economy on the Buildings page: each standing area's workers,
// housing and buildings with the members' actions (upgrade, workers,
// research and its cancelling), the list of donated workers with "Send
// back", and the super administrators' pool block of an empire's profile.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "internal/desk/economy/queuecancel.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// Draws the standing areas straight from the JSON of the buildings reply and posts what a member
// chooses. It keeps no state of its own: typed text stays in the kit's fields, and empPosting
// tells whether the same request is still travelling. Power letters or leadership decide which
// buttons exist. The pool block goes another way: its four fields pass through empPoolOf into a
// confirmation dialog and leave as one command with signed amounts.
constexpr std::array<const char*, 4> ecoRes = {"food", "iron", "gold", "wood"};

// A typed whole number of 0 or more (blanks around allowed); none otherwise.
std::optional<int64_t> ecoWhole(std::string_view typed, size_t maxDigits) {
  const std::string t = empTrim(typed);
  // The length is checked before std::stoll, which throws on overflow; the callers allow at most
  // 18 digits, and those fit in an int64_t. A sign or a point fails the digit test, so "-1" and
  // "2.5" give none.
  if (t.empty() || t.size() > maxDigits || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoll(t);
}

}  // namespace

// Offers the catalog's production and housing technologies that the area does not list yet, in
// catalog order. An area with [60] is still offered 61. Without a catalog the list is empty, which
// hides the research controls.
std::vector<empTechOption> empResearchOptions(playScene& s, const json& structure) {
  std::set<int64_t> have;
  for (const json& t : empList(structure, "techs")) have.insert(empWhole(t));
  std::vector<empTechOption> out;
  if (!s.cat) return out;
  for (const game::Tech& t : s.cat->Techs)
    if ((t.Category == "production" || t.Category == "housing") && !have.contains(t.ID)) out.push_back({t.ID, t.Name});
  return out;
}

// The later parts are added only when their value is above 0, so a building without workers,
// construction or research reads as name and level alone.
std::string empBuildingLine(playScene& s, const json& bd) {
  std::string line = lang::T("empireeco.s_level_d", loose::text(bd, "name"), empWhole(loose::at(bd, "level")));
  if (const int64_t mx = empWhole(loose::at(bd, "max_workers")); mx > 0)
    line += lang::N("empireeco.d_of_d_workers", mx, empWhole(loose::at(bd, "workers")), mx);
  if (const int64_t ready = empWhole(loose::at(bd, "ready_at")); ready > 0)
    line += lang::T("empireeco.ready_in_s", fmtDur(empSecondsLeft(s, ready)));
  if (const int64_t tech = empWhole(loose::at(bd, "research")); tech > 0)
    line += lang::T("empireeco.researching_s_s", techName(s, tech), fmtDur(empSecondsLeft(s, empWhole(loose::at(bd, "research_at")))));
  return line;
}

// Names as many resources as the reply lists: idle [0, 1] reads "food 0, iron 1", with gold and
// wood left out. The housing number, not the housed one, chooses between "worker" and "workers".
std::string empHousingLine(const json& structure) {
  // At most four waiting entries, one per resource; more are not a resource.
  std::string waiting;
  const json idle = empList(structure, "idle");
  for (size_t i = 0; i < idle.size() && i < ecoRes.size(); ++i)
    waiting += std::string(waiting.empty() ? "" : ", ") + ecoRes[i] + " " + std::to_string(empWhole(idle[i]));
  const int64_t housing = empWhole(loose::at(structure, "housing"));
  return lang::N("empireeco.housing_d_of_d_workers_waiting", housing, empWhole(loose::at(structure, "housed")), housing,
                 waiting);
}

// An area that is not "standing", such as a ruin, draws nothing here even if its reply lists
// buildings. B allows upgrades, G workers and research, and M is passed on to the hall and the
// gate.
void drawAreaEconomy(playScene& s, pane& p, const json& st, const json& b, const std::string& powers, bool leader) {
  if (!loose::flag(b, "economy") || loose::text(st, "state") != "standing") return;
  const bool mayBuild = mayDo(powers, leader, 'B'), maySet = mayDo(powers, leader, 'G');
  const bool mayCommand = mayDo(powers, leader, 'M');
  playScene* sc = &s;
  p.nl();
  p.dim(empHousingLine(st));
  if (const int64_t jam = empWhole(loose::at(st, "jam_radius")); jam > 0)
    p.dim(lang::N("empireeco.jammed_the_square_d_cells_each", jam, jam));
  for (const json& raw : empList(st, "buildings")) {
    const json bd = raw.is_object() ? raw : json::object();
    const int64_t id = chatInt(loose::at(bd, "id"));
    const std::string ids = std::to_string(id), role = loose::text(bd, "role");
    const int64_t level = empWhole(loose::at(bd, "level")), maxW = empWhole(loose::at(bd, "max_workers"));
    const int64_t ready = empWhole(loose::at(bd, "ready_at")), tech = empWhole(loose::at(bd, "research"));
    const std::string line = "   " + empBuildingLine(s, bd);
    p.nl();
    // With G the research line is a timer that can be pressed to ask about cancelling; other
    // members get the same words as plain text.
    if (tech > 0 && maySet && role == "empire_armory") {
      const int64_t at = empWhole(loose::at(bd, "research_at"));
      if (timerLineX(p, s, line, 14, colText, id, at)) askRemoveNamed(s, id, at, techName(s, tech), true);
    } else {
      p.textBlockW(line, 14, colText, p.w);
    }
    if (role == "empire_hall") drawHall(s, p, bd, mayCommand);
    if (role == "empire_gate") drawGate(s, p, bd, mayCommand);
    // Level 3 is the last, and a building under construction or researching can't be upgraded.
    if (mayBuild && level < 3 && ready == 0 && tech == 0) {
      p.nl();
      // The request's body is part of the question, so one structure's pending upgrade leaves the
      // other buttons on.
      const bool idle = !empPosting(s, "upgrade", {{"structure", id}});
      if (empButton(p, lang::Text("empireeco.upgrade"), idle, "", "Upgrade " + ids))
        empPost(s, "upgrade", {{"structure", id}}, lang::Text("empireeco.the_upgrade_has_begun"));
    }
    // Running research does not block this, unlike construction: the workers of a researching
    // armory can still be set.
    if (maxW > 0 && maySet && ready == 0) {
      p.nl();
      // The id in the key gives each building its own typed text.
      field& f = p.input("emp.bw." + ids, lang::T("empireeco.workers_0_to_d", maxW), 100, 4);
      // With a maximum of 4, "4" shows the button and "5", "-1" or an empty field hides it.
      if (const auto n = ecoWhole(f.value, 4); n && *n <= maxW)
        if (empButton(p, lang::Text("empireeco.set_workers"), !empPosting(s, "workers", {{"structure", id}}), "good",
                      "Set workers " + ids))
          empPost(s, "workers", {{"structure", id}, {"n", *n}}, lang::Text("empireeco.workers_set"));
    }
    if (role == "empire_armory" && maySet && ready == 0 && tech == 0) {
      // The area is passed, not the armory: what one armory has brought to the area is not offered
      // by another.
      const auto options = empResearchOptions(s, st);
      // opts.front() below needs at least one entry.
      if (!options.empty()) {
        std::vector<opt> opts;
        for (const empTechOption& o : options) opts.push_back({std::to_string(o.id), o.name});
        p.nl();
        const dropResult d = p.dropdown("emp.rs." + ids, lang::Text("empireeco.research"), opts, opts.front().v);
        if (empButton(p, lang::Text("empireeco.research"), !empPosting(s, "research", {{"structure", id}}), "good",
                      "Research " + ids))
          if (const auto t = ecoWhole(d.value, 18))
            empPost(*sc, "research", {{"structure", id}, {"tech", *t}}, lang::Text("empireeco.the_research_has_begun"));
      }
    }
  }
  if (mayBuild) {
    p.nl();
    p.dim(lang::Text("empireeco.to_build_here_select_this_on"));
  }
  p.nl();
}

// Counts past the fourth are ignored: a list of [5] reads as food 5 and 0 for the rest.
std::string empDonorLine(const json& d) {
  std::array<int64_t, 4> n{};
  const json counts = empList(d, "n");
  // A list short of four counts reads 0 for the missing ones.
  for (size_t i = 0; i < counts.size() && i < n.size(); ++i) n[i] = empWhole(counts[i]);
  return lang::T("empireeco.s_gave_to_the_area_at_d", loose::text(d, "handle"), empWhole(loose::at(d, "x")),
                 empWhole(loose::at(d, "y")), n[0], n[1], n[2], n[3]);
}

// A donor is sent back by player id and cell together, since one player can have given to several
// areas.
void drawDonors(playScene& s, pane& p, const json& b, const std::string& powers, bool leader) {
  const json donors = empList(b, "donors");
  if (!loose::flag(b, "economy") || donors.empty()) return;
  const bool maySet = mayDo(powers, leader, 'G');
  p.nl();
  p.h3(lang::Text("empireeco.donated_workers"));
  int i = 0;
  for (const json& d : donors) {
    p.nl();
    p.textBlockW(empDonorLine(d), 14, colText, p.w);
    if (maySet) {
      p.nl();
      const std::string handle = loose::text(d, "handle");
      // The position in the list names the button, because a handle can occur more than once.
      if (empButton(p, lang::Text("empireeco.send_back"), true, "", "Send back " + std::to_string(i)))
        empPost(s, "return",
                {{"player_id", chatInt(loose::at(d, "player"))}, {"x", empWhole(loose::at(d, "x"))}, {"y", empWhole(loose::at(d, "y"))}},
                lang::T("empireeco.their_waiting_workers_were_sent", handle));
    }
    ++i;
  }
  p.nl();
  p.dim(lang::Text("empireeco.only_workers_that_are_waiting"));
}

// An empty field counts as 0. A bad one clears valid but the loop goes on, so {"5", "abc", "", ""}
// gives valid false and any true; callers must check both.
empPoolAmounts empPoolOf(const std::array<std::string, 4>& typed) {
  empPoolAmounts a;
  for (size_t i = 0; i < typed.size(); ++i) {
    if (empTrim(typed[i]).empty()) continue;
    const auto n = ecoWhole(typed[i], 9);
    if (!n) {
      a.valid = false;
      continue;
    }
    a.n[i] = *n;
    a.any = a.any || *n > 0;
  }
  return a;
}

namespace {

// The amounts are turned into JSON when the dialog opens, so typing in the fields afterwards does
// not change what is sent.
void askPoolChange(playScene& s, const std::string& tag, const std::array<int64_t, 4>& n, int sign) {
  const std::string verb = lang::Text(sign > 0 ? "empireeco.add" : "empireeco.take");
  auto d = std::make_shared<dialog>();
  d->title = lang::T("empireeco.s_resources", verb);
  d->lines = dialogLines({lang::T("empireeco.s_food_d_iron_d_gold_d", verb, n[0], n[1], n[2], n[3],
                                  sign > 0 ? "to" : "from", tag),
                          lang::Text("empireeco.it_is_recorded_under_your_name")});
  playScene* sc = &s;
  json res = json::object();
  // The sign carries the direction: 5 food with sign -1 is sent as -5, while the dialog says
  // "take" and shows 5.
  for (size_t i = 0; i < ecoRes.size(); ++i) res[ecoRes[i]] = n[i] * sign;
  d->buttons = {{verb,
                 [sc, tag, res] {
                   sc->command("admin_pool", {{"to", tag}, {"resources", res}}, [sc, tag](const game::Result& r) {
                     if (r.OK) sc->say(lang::T("empireeco.the_pool_of_s_was_changed", tag));
                     else sc->sayBad(game::Sentence(r));
                   });
                 }},
                {lang::Text("empireeco.cancel"), nullptr}};
  s.dlg = std::move(d);
}

}  // namespace

// Sends nothing itself: a press opens the confirmation, and the fields keep their text afterwards.
void drawEmpirePoolAdmin(playScene& s, pane& p, const std::string& tag) {
  // Every other power of a super administrator asks for two-factor sign-in;
  // changing an empire's pool is no less.
  if (!isSuperAdmin(s)) return;
  p.nl();
  p.h3(lang::Text("empireeco.pool_superadmin"));
  p.dim(lang::Text("empireeco.add_resources_to_this_empire_s"));
  static constexpr std::array<const char*, 4> labels = {"Food", "Iron", "Gold", "Wood"};
  std::array<std::string, 4> typed;
  p.nl();
  // The limit of 9 digits is the one empPoolOf applies, so the largest amount is 999999999.
  for (size_t i = 0; i < ecoRes.size(); ++i) typed[i] = p.input(std::string("pool.") + ecoRes[i], labels[i], 120, 9).value;
  const empPoolAmounts a = empPoolOf(typed);
  // Four zeros are valid but change nothing, so at least one amount must be above 0.
  const bool on = a.valid && a.any;
  p.nl();
  if (empButton(p, lang::Text("empireeco.add"), on, "good", "Pool add") && on) askPoolChange(s, tag, a.n, +1);
  if (empButton(p, lang::Text("empireeco.take"), on, "danger", "Pool take") && on) askPoolChange(s, tag, a.n, -1);
  p.nl();
}

}  // namespace qm::desk
