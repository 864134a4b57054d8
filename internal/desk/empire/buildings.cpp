// The Empire tab's Buildings page: the empire's figures, each headquarters
// or outpost with its state and the leader's actions (rebuild, promote,
// abandon), and founding the headquarters or an outpost on a castle area
// chosen on the castle-area screen.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/game/areas.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/social/social.h"
#include "internal/desk/worlds/areascreen.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// Draws the empire's figures and structures from a JSON text kept in the panel state, and turns
// the leader's clicks into requests. The draw parses that text through empireBld, and the buttons
// open confirmations whose callbacks post the structure's id. Founding takes two steps:
// openEmpireAreas asks for the zone's areas and puts an area screen in the tab's sareas, and the
// area chosen there is then posted. Those answers come later, so their callbacks hold the tab
// weakly and stop once it is gone. Waiting times are measured against the server clock, which
// reads 0 without s.m.
int64_t serverNow(playScene& s) {
  if (s.m) return s.m->ServerNow();
  return 0;
}

// Seconds left until a moment in server milliseconds, rounded up.
int64_t secondsTo(playScene& s, int64_t atMs) {
  // Adding 999 before dividing rounds up, so 1 ms left shows as 1 second and 2001 ms as 3. A
  // moment that is now or past gives 0, never a negative wait.
  const int64_t ms = atMs - serverNow(s);
  return ms <= 0 ? 0 : (ms + 999) / 1000;
}

// A kind other than these two gives an empty word, and its structure still gets a row on the page.
std::string kindWord(const std::string& kind) {
  if (kind == "hq") return lang::Text("empirehq.headquarters");
  if (kind == "outpost") return lang::Text("empirehq.outpost");
  return "";
}

}  // namespace

std::string resText(const json& r) {
  // Each key serves twice: it finds the amount in the JSON and forms the language key, such as
  // res.food.l. All four are written in this order, zero amounts included.
  static const char* const keys[] = {"food", "iron", "gold", "wood"};
  std::string out;
  for (const char* k : keys) {
    if (!out.empty()) out += ", ";
    out += lang::Text(std::string("res.") + k + ".l") + " " + fmtNum(empWhole(loose::at(r, k)));
  }
  return out;
}

// Returns 0 for anything that is not a zone number; the founding buttons rely on this by asking
// for a zone above 0.
int64_t empZone(std::string_view typed) {
  const std::string t = empTrim(typed);
  // Nine digits at most keep stoll from overflowing, and the digit test keeps it from throwing on
  // letters. Signs fail too: "-3" gives 0, while "007" gives 7.
  if (t.empty() || t.size() > 9 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  return std::stoll(t);
}

// Parses the stored text afresh at each call, so a caller that reads several fields should keep
// the result. The result is an object in every case, an empty one when no text is held or the text
// holds another JSON type.
json empireBld(playScene& s) {
  const std::string& text = panelOf(s).soc.emp.bld;
  if (text.empty()) return json::object();
  json b = jsontext::Parse(text);
  return b.is_object() ? b : json::object();
}

void drawEmpireBuildings(playScene& s, pane& p, bool leader) {
  const json b = empireBld(s);
  if (!loose::flag(b, "enabled")) {
    p.dim(lang::Text("social_empire.no_buildings_here"));
    return;
  }
  p.h3(lang::Text("empirehq.buildings"));
  p.kv(lang::Text("empirehq.members"),
       lang::T("empirehq.d_the_empire_needs_d_for", empWhole(loose::at(b, "members")), empWhole(loose::at(b, "min_members"))));
  p.kv(lang::Text("empirehq.pool"), resText(loose::at(b, "pool")));
  p.kv(lang::Text("empirehq.empire_xp"), lang::T("empirehq.s_troops_give_it_a_hero_costs", fmtNum(empWhole(loose::at(b, "xp")))));
  p.kv(lang::Text("empirehq.pool_holds_up_to"), lang::T("empirehq.s_each_of_them", resText(loose::at(b, "capacity"))));

  // Not used in this function itself, only handed on to drawAreaEconomy and drawDonors.
  const std::string powers = loose::text(myEmpire(s), "my_powers");
  const json structures = empList(b, "structures");
  if (structures.empty()) p.dim(lang::Text("empirehq.the_empire_has_no_headquarters_yet"));
  // The confirmations run after this draw has returned, so they capture the scene's pointer and
  // copies of the id and word. The scene must outlive them.
  playScene* sc = &s;
  // Gathered while the rows are drawn and read after the loop, where it decides whether founding a
  // headquarters is offered.
  bool hasHQ = false;
  int i = 0;
  for (const json& raw : structures) {
    const json st = raw.is_object() ? raw : json::object();
    const std::string kind = loose::text(st, "kind"), state = loose::text(st, "state"), word = kindWord(kind);
    hasHQ = hasHQ || kind == "hq";
    const int64_t zone = empWhole(loose::at(st, "zone")), x = empWhole(loose::at(st, "x")), y = empWhole(loose::at(st, "y"));
    const int64_t id = chatInt(loose::at(st, "id"));
    std::string line = lang::T("empirehq.s_zone_d_at_d_d", word, zone, x, y);
    // A state other than standing or rebuilding is worded as ruins, but the rebuild button below
    // asks for exactly "ruins".
    if (state == "standing")
      line += lang::T("empirehq.s_s_hit_points", fmtNum(empWhole(loose::at(st, "hp"))), fmtNum(empWhole(loose::at(st, "max_hp"))));
    else if (state == "rebuilding")
      line += lang::T("empirehq.being_rebuilt_ready_in_s", fmtDur(secondsTo(s, empWhole(loose::at(st, "rebuild_at")))));
    else
      line += lang::Text("empirehq.in_ruins");
    p.nl();
    p.gap(4);
    p.textBlockW(line, 14, state == "standing" ? colText : colBad, p.w);
    if (p.link(lang::Text("empirehq.go_there")))
      goToCoord(s, x, y);
    p.nl();
    drawAreaEconomy(s, p, st, b, powers, leader);
    if (leader) {
      // The row number keeps the last argument of empButton distinct, as in "Rebuild 0" and
      // "Rebuild 1", where several rows carry the same label.
      const std::string n = std::to_string(i);
      if (state == "ruins" && empButton(p, lang::Text("empirehq.rebuild"), true, "good", "Rebuild " + n)) {
        // The price comes from the structure's own entry, the duration from the page as a whole.
        confirm(lang::T("empirehq.rebuild_the_s_it_costs_the", word, resText(loose::at(st, "rebuild_cost")),
                        fmtDur(empWhole(loose::at(b, "rebuild_seconds")))),
                lang::Text("empirehq.rebuild"), "good",
                [sc, id] { empPost(*sc, "rebuild", {{"structure", id}}, lang::Text("empirehq.the_rebuild_has_begun")); });
      }
      if (state == "standing" && kind == "outpost") {
        const int64_t readyAt = empWhole(loose::at(b, "promote_ready_at"));
        // A ready moment of 0 means there is no wait. Otherwise the server clock must have reached
        // it, so while that clock reads 0 the button stays disabled.
        const bool ready = readyAt == 0 || serverNow(s) >= readyAt;
        if (empButton(p, lang::Text("empirehq.make_it_the_headquarters"), ready, "", "Promote " + n))
          confirm(lang::Text("empirehq.make_this_outpost_the_empire_s"), lang::Text("empirehq.promote"), "good", [sc, id] {
            empPost(*sc, "promote", {{"structure", id}}, lang::Text("empirehq.the_outpost_is_now_the_headquarters"));
          });
        if (!ready) {
          p.nl();
          p.dim(lang::T("empirehq.it_can_be_done_again_in_s", fmtDur(secondsTo(s, readyAt))));
        }
      }
      // The headquarters goes only as the empire's last structure.
      if ((kind == "outpost" || structures.size() == 1) &&
          empButton(p, lang::Text("empirehq.abandon"), true, "danger", "Abandon " + n))
        confirm(lang::T("empirehq.abandon_the_s_in_zone_d", word, zone), lang::Text("empirehq.abandon"), "danger",
                [sc, id, word] {
                  empPost(*sc, "abandon", {{"structure", id}}, lang::T("empirehq.the_s_was_given_up", word));
                });
    }
    p.nl();
    ++i;
  }
  // Drawn for members and leader alike, which is why it comes before the return for those who do
  // not lead.
  drawDonors(s, p, b, powers, leader);
  if (!leader) {
    p.dim(lang::Text("empirehq.only_the_empire_s_leader_founds"));
    return;
  }
  p.nl();
  p.gap(6);
  field& f = p.input("emp.bzone", lang::Text("empirehq.zone_to_build_in_1_is"), 120, 4);
  // A blank or unusable entry gives zone 0, which disables both founding buttons below.
  const int64_t zone = empZone(f.value);
  p.nl();
  if (!hasHQ) {
    // The reason appears only when founding is refused and the data names one. A missing zone
    // number alone disables the button without a line of text.
    if (!loose::flag(b, "can_found_hq") && !loose::text(b, "hq_why").empty())
      p.dim(lang::T("empirehq.headquarters_s", loose::text(b, "hq_why")));
    if (empButton(p, lang::Text("empirehq.found_the_headquarters"), loose::flag(b, "can_found_hq") && zone > 0, "good"))
      openEmpireAreas(s, "hq", zone);
    p.nl();
  }
  if (!loose::flag(b, "can_found_outpost") && !loose::text(b, "outpost_why").empty())
    p.dim(lang::T("empirehq.outpost_s", loose::text(b, "outpost_why")));
  // The label contains the cost and changes with it, so the button also gets a fixed name.
  if (empButton(p, lang::T("empirehq.found_an_outpost_costs_s", resText(loose::at(b, "outpost_cost"))),
                loose::flag(b, "can_found_outpost") && zone > 0, "good", "Found an outpost"))
    openEmpireAreas(s, "outpost", zone);
  p.nl();
}

void openEmpireAreas(playScene& s, const std::string& kind, int64_t zone) {
  playScene* sc = &s;
  // The comma makes empireOf run before s.empTab is read. The weak pointer lets a late answer
  // notice that the tab is gone without keeping it alive.
  std::weak_ptr<empireTab> keep = (empireOf(s), s.empTab);
  s.command("settler_areas", {{"n", zone}}, [sc, keep, kind, zone](const game::Result& r) {
    if (!keep.lock()) return;
    if (!r.OK) {
      socialOf(*sc).sayBad(game::Sentence(r));
      return;
    }
    auto grid = game::ParseZoneAreas(r.Data);
    if (!grid) {
      socialOf(*sc).sayBad(lang::Text("empirehq.the_map_of_the_zone_could"));
      return;
    }
    std::weak_ptr<empireTab> keep2 = keep;
    // Asks for the same zone again for the open screen. Failures of either kind go back through
    // done as a Failure, so the screen deals with them itself; only a vanished tab ends without
    // calling done.
    auto refresh = [sc, keep2, zone](areaScreen::completion done) {
      sc->command("settler_areas", {{"n", zone}}, [keep2, done](const game::Result& r) {
        if (!keep2.lock()) return;
        if (!r.OK) return done(std::unexpected(game::Failure(game::ErrDecode, game::Sentence(r))));
        auto g = game::ParseZoneAreas(r.Data);
        if (!g) return done(std::unexpected(game::Failure(game::ErrDecode, g.error())));
        done(std::move(*g));
      });
    };
    auto found = [sc, keep2, kind, zone](game::Area a) {
      const json body = {{"zone", zone}, {"area", {{"col", a.Col}, {"row", a.Row}}}};
      // The kind completes the path, giving found_hq or found_outpost.
      rest(*sc, "POST", "/api/empire/found_" + kind, &body,
           [sc, keep2, kind](const std::expected<json, game::Failure>& r) {
             auto t = keep2.lock();
             // The screen may have been closed by the back callback while the request ran; there
             // is then nothing left to update.
             if (!t || !t->sareas) return;
             areaScreen& scr = *t->sareas;
             if (!r) {
               // A refusal keeps the screen open: it is no longer busy and the selection is
               // dropped, so another area can be chosen.
               scr.busy = false;
               scr.sel.reset();
               scr.noticeBad = true;
               const game::Error* api = r.error().api();
               if (api && api->Code == "area_taken") {
                 scr.notice = lang::Text("areascreen.that_castle_area_is_no_longer_2");
                 scr.next = {};
               } else {
                 scr.notice = restMsg(r.error());
               }
               return;
             }
             // This destroys the screen that scr refers to, so scr must not be touched from here
             // on.
             t->sareas.reset();
             socialOf(*sc).say(lang::T("empirehq.the_empire_s_s_was_founded", kind == "hq" ? "headquarters" : "outpost"));
             empireReload(*sc);
           });
    };
    auto back = [keep2] {
      if (auto t = keep2.lock()) t->sareas.reset();
    };
    const std::string what =
        lang::Text(kind == "hq" ? "empirehq.the_empire_s_headquarters" : "empirehq.an_outpost_of_the_empire");
    empireOf(*sc).sareas = newAreaScreen(lang::T("empirehq.choose_where_the_empire_founds_s", what), true, refresh,
                                         found, back, std::move(*grid), panelOf(*sc).now);
    // The panel closes only once the areas have arrived and been read, so after a failure it stays
    // open.
    panelOf(*sc).soc.open = false;
  });
}

}  // namespace qm::desk
