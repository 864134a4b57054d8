// The stage form: filling it from a stored stage and drawing its trigger,
// boon and closing sections.
#include "internal/desk/console/events/stageform.h"

#include <memory>

#include <fmt/format.h>

#include "internal/desk/console/accounts/vacation.h"
#include "internal/desk/console/events/select.h"
#include "internal/desk/console/events/stageinputs.h"
#include "internal/desk/console/events/stagewords.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;
using inv::key;
using namespace stagein;

namespace {

// Row limits that the add buttons check. Filling from a stored stage does not check them, so a
// stage with more rows still loads whole.
constexpr int kMaxTrigs = 8, kMaxActs = 8, kMaxConds = 6;
// Characters that each kind of box holds. The same limit goes to put when a value is stored and to
// input when the box is drawn, so keep the two in step when one changes.
constexpr int kTrigNum = 8, kCondNum = 8, kActNum = 6, kSettlers = 4, kFrenzyAreas = 2, kCardCount = 4;
constexpr int kUntil = 16, kEndNum = 7, kHours = 5, kPower = 6;

// The limit of an action's "cnt" box: the Ruined Frenzy's castle areas take
// two characters, a buff card's count four.
int countLimit(const std::string& kind) { return kind == "ruined_frenzy" ? kFrenzyAreas : kCardCount; }

// "HH:MM" of minutes after midnight.
std::string hhmm(std::int64_t m) { return fmt::format("{:02}:{:02}", m / 60, m % 60); }

const json& types(worldsTab& w) { return key(stagesOf(w).data, "types"); }

// Writes all four values of row i, since a row removed earlier leaves its old values in the kit
// under the same ids.
void newTrigger(int i) {
  kit.setChoice(cid("t", i, "kind"), "space_left_pct");
  kit.setChoice(cid("t", i, "op"), "lte");
  put(cid("t", i, "a"), "0", kTrigNum);
  put(cid("t", i, "b"), "", kTrigNum);
}

// Row k of action i may still hold a removed condition's values, so all four are written anew.
void newCondition(int i, int k) {
  kit.setChoice(cid("a", i, "c", k, "attr"), "rank");
  kit.setChoice(cid("a", i, "c", k, "op"), "above");
  put(cid("a", i, "c", k, "a"), "0", kCondNum);
  put(cid("a", i, "c", k, "b"), "", kCondNum);
}

// Sets only the kind and the one number that kind uses; row i's other boxes keep what the kit
// holds.
void defaultBoon(int i) {
  kit.setChoice(cid("a", i, "kind"), "faster_training");
  put(cid("a", i, "times"), "2", kActNum);
}

// Fills the boxes that the stored action a's kind uses; the others keep
// what they held.
void fillAction(int i, const json& a) {
  const std::string kind = js(key(a, "kind"));
  kit.setChoice(cid("a", i, "kind"), kind);
  // Stores a decimal member as text, held to six characters: 12.25 fills the box as "12.25".
  auto dec = [&](const char* box, const char* member) { put(cid("a", i, box), numText(jn(key(a, member))), kActNum); };
  if (kind == "more_settlers") {
    put(cid("a", i, "from"), wholeText(key(a, "from"), false), kSettlers);
    put(cid("a", i, "to"), wholeText(key(a, "to"), false), kSettlers);
  }
  if (kind == "faster_move" || kind == "faster_energy" || kind == "ruined_frenzy" || kind == "ruined_strength" ||
      kind == "ruined_spawn_chance")
    dec("pct", "percent");
  if (kind == "faster_training" || kind == "ruined_spawn_speed" || kind == "ruined_move_speed" ||
      kind == "ruined_turn_speed")
    dec("times", "times");
  if (kind == "xp_bonus") dec("mult", "mult");
  // Counts are whole numbers: a stored 3.9 shows as "3". The box's length depends on the kind, so
  // the kind has to be known first.
  if (kind == "ruined_frenzy" || kind == "ruined_ring_cap" || kind == "ruined_tier_up")
    put(cid("a", i, "cnt"), wholeText(key(a, "count"), false), countLimit(kind));
  // A missing or empty scope or match becomes "all", the same default that the drop-downs are
  // drawn with.
  const std::string scope = js(key(a, "scope")), cm = js(key(a, "cond_match"));
  kit.setChoice(cid("a", i, "scope"), scope.empty() ? "all" : scope);
  kit.setChoice(cid("a", i, "cm"), cm.empty() ? "all" : cm);
}

// Without an end object nothing is written, and the boxes stay empty because startStageForm has
// just emptied them.
void fillEnd(const json& end) {
  if (!end.is_object() || end.empty()) return;
  // A time of 0 or less means that no date is set, so the box stays empty instead of showing 1970.
  if (std::int64_t ms = wholeOf(jn(key(end, "until_ms"))); ms > 0) put(cid("until"), utcMinute(ms), kUntil);
  // The true makes a stored 0 an empty box, so "no limit" is not shown as a limit of zero.
  put(cid("dur"), wholeText(key(end, "duration_min"), true), kEndNum);
  put(cid("kills"), wholeText(key(end, "kills"), true), kEndNum);
  put(cid("conq"), wholeText(key(end, "conquests"), true), kEndNum);
}

// Only ticks days and never unticks one, so the boxes must have been cleared before the call.
void fillSchedule(const json& sc) {
  if (!sc.is_object() || sc.empty()) return;
  const json& days = key(sc, "days");
  // A day must be a real number from 0 to 6: [6, 1, 9, "2"] ticks days 1 and 6 and passes over the
  // rest.
  if (days.is_array())
    for (const json& d : days)
      if (std::int64_t n = wholeOf(jn(d)); n >= 0 && n <= 6 && d.is_number()) kit.setCheck(cid("day", n), true);
  const std::int64_t from = wholeOf(jn(key(sc, "from_min"))), to = wholeOf(jn(key(sc, "to_min")));
  // Two zeros mean no hours, and both boxes stay empty. Otherwise both are written, even when one
  // is 0: 1110 and 5 become "18:30" and "00:05".
  if (from != 0 || to != 0) {
    put(cid("from"), hhmm(from), kHours);
    put(cid("to"), hhmm(to), kHours);
  }
}

// Every later trigger takes the place of the one before it from row i on.
void shiftTriggers(stageEdit& e, int i) {
  // Going upward, each row is read before it is overwritten. With four rows and i = 1, row 2 goes
  // to 1 and row 3 to 2; the old row 3 stays in the kit but is no longer counted.
  for (int j = i + 1; j < e.trigs; ++j) {
    kit.setChoice(cid("t", j - 1, "kind"), choice(cid("t", j, "kind"), "space_left_pct"));
    kit.setChoice(cid("t", j - 1, "op"), choice(cid("t", j, "op"), "lte"));
    // Reading through text also trims, so " 7 " arrives in its new row as "7".
    put(cid("t", j - 1, "a"), text(cid("t", j, "a")), kTrigNum);
    put(cid("t", j - 1, "b"), text(cid("t", j, "b")), kTrigNum);
  }
  --e.trigs;
}

// Copies one condition's four values; the source row stays as it was. It serves both removals:
// between actions when a boon goes, and within one action when a condition goes.
void moveCondition(int fromAct, int fromK, int toAct, int toK) {
  kit.setChoice(cid("a", toAct, "c", toK, "attr"), choice(cid("a", fromAct, "c", fromK, "attr"), "rank"));
  kit.setChoice(cid("a", toAct, "c", toK, "op"), choice(cid("a", fromAct, "c", fromK, "op"), "above"));
  for (const char* t : {"a", "b"}) put(cid("a", toAct, "c", toK, t), text(cid("a", fromAct, "c", fromK, t)), kCondNum);
}

// Moves the later actions down one index, conditions included, so that the ids in the kit keep
// matching the positions in acts.
void shiftActions(stageEdit& e, int i) {
  const int n = static_cast<int>(e.acts.size());
  for (int j = i + 1; j < n; ++j) {
    const std::string kind = choice(cid("a", j, "kind"), "faster_training");
    kit.setChoice(cid("a", j - 1, "kind"), kind);
    for (const char* c : {"scope", "cm"}) kit.setChoice(cid("a", j - 1, c), choice(cid("a", j, c), "all"));
    for (const char* t : {"from", "to"}) put(cid("a", j - 1, t), text(cid("a", j, t)), kSettlers);
    for (const char* t : {"pct", "times", "mult"}) put(cid("a", j - 1, t), text(cid("a", j, t)), kActNum);
    // The limit follows the kind that is moving, not the kind that stood in the target row before.
    put(cid("a", j - 1, "cnt"), text(cid("a", j, "cnt")), countLimit(kind));
    for (int k = 0; k < e.acts[j]; ++k) moveCondition(j, k, j - 1, k);
  }
  // The erase comes last because the loop reads acts[j] by the old numbering. With acts {0, 0, 2}
  // and i = 1, two conditions move from action 2 to action 1 and acts becomes {0, 2}.
  e.acts.erase(e.acts.begin() + i);
}

// Closes the gap from k on, then drops the count. Removing the last condition moves nothing and
// only lowers the count.
void shiftConditions(stageEdit& e, int i, int k) {
  for (int m = k + 1; m < e.acts[i]; ++m) moveCondition(i, m, i, m - 1);
  --e.acts[i];
}

// The number inputs and notes of boon i by its kind.
void boonInputs(pane& p, int i, const std::string& kind) {
  // The kinds share box ids: "pct" serves faster_move, faster_energy and ruined_frenzy, so a typed
  // percentage stays when the kind is switched between them. A kind without a branch here, such as
  // one the form does not know, draws no input.
  if (kind == "faster_training") {
    p.input(cid("a", i, "times"), "Times as fast", 140, kActNum);
  } else if (kind == "faster_move") {
    p.input(cid("a", i, "pct"), "Percent faster", 140, kActNum);
  } else if (kind == "faster_energy") {
    p.input(cid("a", i, "pct"), "Percent faster (50 = 1.5 times as fast)", 220, kActNum);
  } else if (kind == "more_settlers") {
    p.input(cid("a", i, "from"), "Settlers from (6 or more)", 160, kSettlers);
    p.input(cid("a", i, "to"), "to", 90, kSettlers);
  } else if (kind == "xp_bonus") {
    p.input(cid("a", i, "mult"), "Times the XP", 140, kActNum);
    drawSelect(p, cid("a", i, "scope"), "Counts", stXPScopes, "all");
  } else if (kind == "no_tiers") {
    p.nl();
    p.dim(
        "Inside the zones of this event nothing protects a player: every player may attack every player, with no "
        "tier limits, no protection for new players and no penalty. Empires, allies and pacts still stand. It takes "
        "no conditions; with no end set (and a start date) it is permanent.");
  } else if (kind == "ruined_frenzy") {
    p.input(cid("a", i, "pct"), "Percent faster (100 = twice as fast)", 240, kActNum);
    p.input(cid("a", i, "cnt"), "Castle areas they go out (1 to 5)", 240, kFrenzyAreas);
    p.nl();
    p.dim(
        "Half of the garrison of every nature village in the zones comes out and attacks the castle areas round the "
        "village: units first, then buildings. They never attack a castle. New players under protection and players "
        "on vacation are left alone. The village does not refill while it runs; the survivors go home when it ends.");
  }
}

// Boon i's conditions; false when a row was removed (the rest of the
// section waits for the next frame).
bool boonConditions(pane& p, stageEdit& e, int i) {
  p.nl();
  p.dim("Only for players whose (no condition: everyone):");
  // With one condition or none there is nothing to combine, so the choice between all and any is
  // left out.
  if (e.acts[i] > 1) {
    drawSelect(p, cid("a", i, "cm"), "Which must hold", stMatches, "all");
    p.nl();
  }
  for (int k = 0; k < e.acts[i]; ++k) {
    drawSelect(p, cid("a", i, "c", k, "attr"), "", stCondAttrs, "rank");
    const std::string op = drawSelect(p, cid("a", i, "c", k, "op"), "", stCondOps, "above");
    p.input(cid("a", i, "c", k, "a"), "Number", 100, kCondNum);
    // The second number is drawn only for "between"; while hidden, its value stays in the kit and
    // shows again when the comparison is switched back.
    if (op == "between") p.input(cid("a", i, "c", k, "b"), "and", 100, kCondNum);
    if (p.button("Remove the condition")) {
      // After the shift, row k holds another condition or none, so drawing stops here instead of
      // going on with stale positions.
      shiftConditions(e, i, k);
      return false;
    }
    p.nl();
  }
  // The new row's index is the old count: with two conditions it is row 2, and the count becomes
  // 3. The loop above has already run, so the row first shows in the next frame.
  if (p.button("Add a condition", e.acts[i] < kMaxConds)) {
    newCondition(i, e.acts[i]);
    ++e.acts[i];
  }
  return true;
}

}  // namespace

stagesState& stagesOf(worldsTab& w) {
  if (!w.stg) w.stg = std::make_shared<stagesState>();
  return *w.stg;
}

// Empties the shared inputs, fills them from d, and only then puts the new record in place. The
// record starts with surge false, so a Ruined Surge needs surgeLoad or normKinds afterwards.
void startStageForm(worldsTab& w, const json* d) {
  stagesState& st = stagesOf(w);
  auto e = std::make_shared<stageEdit>();
  // The ids carry no stage id, so values of the form opened before would show up in this one if
  // they were not emptied. Row boxes need no clearing here: the counts start at 0, and rows are
  // written as they are added.
  for (const char* t : {"name", "headline", "text", "zones"}) put(cid(t), "", 0);
  put(cid("until"), "", kUntil);
  for (const char* t : {"dur", "kills", "conq"}) put(cid(t), "", kEndNum);
  for (const char* t : {"from", "to"}) put(cid(t), "", kHours);
  kit.setChoice(cid("match"), "all");
  kit.setCheck(cid("repeat"), false);
  for (int day = 0; day < 7; ++day) kit.setCheck(cid("day", day), false);

  // A null document stands in for a missing stage, so that the reads further down work for a new
  // stage too.
  const json none;
  const json& s = d ? *d : none;
  if (d) {
    e->id = js(key(s, "id"));
    put(cid("name"), js(key(s, "name")), 0);
    put(cid("headline"), js(key(s, "headline")), 0);
    // The text box shows a line break as " || ": "One\nTwo" becomes "One || Two". Trimming first
    // keeps breaks at either end from turning into separators.
    std::string story(trimSpace(js(key(s, "text"))));
    std::string shown;
    for (char c : story) {
      if (c == '\n') {
        shown += " || ";
      } else {
        shown += c;
      }
    }
    put(cid("text"), shown, 0);
    // Zone numbers are joined with commas, [1, 3] giving "1, 3"; anything but an array leaves the
    // box empty.
    std::string zones;
    if (const json& z = key(s, "zones"); z.is_array())
      for (const json& n : z) zones += (zones.empty() ? "" : ", ") + std::to_string(wholeOf(jn(n)));
    put(cid("zones"), zones, 0);
    const std::string match = js(key(s, "match"));
    kit.setChoice(cid("match"), match.empty() ? "all" : match);
    // Only a JSON true ticks the box; a text such as "yes" leaves it off.
    kit.setCheck(cid("repeat"), key(s, "repeat") == json(true));
    if (const json& ts = key(s, "triggers"); ts.is_array()) {
      // Each entry makes a row, even one that is no object: a bare 5 gives a trigger whose number
      // is "0".
      for (const json& t : ts) {
        const int i = e->trigs++;
        kit.setChoice(cid("t", i, "kind"), js(key(t, "kind")));
        kit.setChoice(cid("t", i, "op"), js(key(t, "op")));
        put(cid("t", i, "a"), numText(jn(key(t, "a"))), kTrigNum);
        put(cid("t", i, "b"), numText(jn(key(t, "b"))), kTrigNum);
      }
    }
    if (const json& as = key(s, "actions"); as.is_array()) {
      for (const json& a : as) {
        // The index is taken before the push below, so it is the position this action is about to
        // get in acts.
        const int i = static_cast<int>(e->acts.size());
        fillAction(i, a);
        int k = 0;
        if (const json& cs = key(a, "conds"); cs.is_array()) {
          for (const json& c : cs) {
            kit.setChoice(cid("a", i, "c", k, "attr"), js(key(c, "attr")));
            kit.setChoice(cid("a", i, "c", k, "op"), js(key(c, "op")));
            put(cid("a", i, "c", k, "a"), numText(jn(key(c, "a"))), kCondNum);
            put(cid("a", i, "c", k, "b"), numText(jn(key(c, "b"))), kCondNum);
            ++k;
          }
        }
        // The count is pushed after the conditions are filled; an empty condition object still
        // counts as a row.
        e->acts.push_back(k);
      }
    }
    fillEnd(key(s, "end"));
    fillSchedule(key(s, "schedule"));
  }
  // Stands outside the branch for a stored stage on purpose: for a new stage the null document
  // empties these boxes and unticks both checks.
  const json& ruined = key(s, "ruined");
  put(cid("rmin"), wholeText(key(ruined, "min_power"), true), kPower);
  put(cid("rmax"), wholeText(key(ruined, "max_power"), true), kPower);
  kit.setCheck(cid("rnew"), key(ruined, "new_only") == json(true));
  kit.setCheck(cid("rkob"), key(ruined, "pause_kobolds") == json(true));
  loadStageEvent(d, types(w));
  // The form needs at least one action, so a new stage and a stored one without actions both get
  // the default boon, with no conditions.
  if (e->acts.empty()) {
    defaultBoon(0);
    e->acts.push_back(0);
  }
  // Ends the previous form's record here, so a stageEdit pointer taken before this call must not
  // be used after it.
  st.edit = std::move(e);
  st.msg.clear();
}

void drawStageTriggers(worldsTab& w, pane& p) {
  stageEdit* e = stagesOf(w).edit.get();
  if (!e) return;
  p.dim("With several triggers, choose whether all of them or any of them must hold.");
  // How triggers combine matters only from two rows on.
  if (e->trigs > 1) {
    drawSelect(p, cid("match"), "Which must hold", stMatches, "all");
    p.nl();
  }
  for (int i = 0; i < e->trigs; ++i) {
    drawSelect(p, cid("t", i, "kind"), "", stTrigKinds, "space_left_pct");
    const std::string op = drawSelect(p, cid("t", i, "op"), "", stTrigOps, "lte");
    p.input(cid("t", i, "a"), "Number", 110, kTrigNum);
    if (op == "between") p.input(cid("t", i, "b"), "and", 110, kTrigNum);
    if (p.button("Remove", true, "danger")) {
      shiftTriggers(*e, i);
      // The rows have moved up, so the rest is left undrawn until the next frame.
      return;
    }
    p.nl();
  }
  // The old count is the new row's index: with two triggers, row 2 is written and the count
  // becomes 3.
  if (p.button("Add a trigger", e->trigs < kMaxTrigs)) newTrigger(e->trigs++);
}

// The shape has to be settled first: drawBoonActions draws whatever rows acts holds, and
// drawStageTail picks its look from the surge flag.
void drawBoonSections(worldsTab& w, pane& p) {
  normKinds(w, false);
  drawBoonActions(w, p);
  drawStageTail(w, p);
}

void drawBoonActions(worldsTab& w, pane& p) {
  stageEdit* e = stagesOf(w).edit.get();
  if (!e) return;
  // Two boxes are open inside the loop, this node and one for each boon. Every way out has to
  // close them, the inner one first.
  const boxMark node = p.beginNode("boon", "What it does (one or more boons)", "");
  for (int i = 0; i < static_cast<int>(e->acts.size()); ++i) {
    const boxMark box = p.beginBox(fmt::format("Boon {}", i + 1));
    const std::string kind = drawSelect(p, cid("a", i, "kind"), "Action", stActKinds, "faster_training");
    boonInputs(p, i, kind);
    bool removed = false;
    // The button is missing while one boon is left, so this section cannot empty the list.
    if (e->acts.size() > 1 && p.button("Remove the action", true, "danger")) {
      shiftActions(*e, i);
      removed = true;
    }
    // The conditions are skipped after a removal because index i then names the next boon, or none
    // when the last one went.
    if (!removed) removed = !boonConditions(p, *e, i);
    p.endBox(box);
    if (removed) {
      p.endBox(node);
      return;
    }
  }
  if (p.button("Add an action", e->acts.size() < kMaxActs)) {
    defaultBoon(static_cast<int>(e->acts.size()));
    e->acts.push_back(0);
  }
  p.endBox(node);
}

void drawStageTail(worldsTab& w, pane& p) {
  stageEdit* e = stagesOf(w).edit.get();
  if (!e) return;
  // The form is in the cards' shape exactly while the event is a Ruined
  // Surge: the event form brings it there (normKinds) before every drawing.
  const char* kind = e->surge ? "ruinedsurge" : "boon";
  // The mark is reused for three nodes in turn; each is closed before the next one opens.
  boxMark m = p.beginNode(kind, "Ends (optional; the first that is met ends it)", "");
  p.input(cid("until"), "On this date (UTC, like 2026-11-01 18:00)", 330, kUntil);
  p.nl();
  p.input(cid("dur"), "Minutes after it begins", 200, kEndNum);
  p.nl();
  p.input(cid("kills"), "Units killed in the zone while it runs", 260, kEndNum);
  p.nl();
  p.input(cid("conq"), "Castles conquered by kings in the zone while it runs", 330, kEndNum);
  p.endBox(m);

  m = p.beginNode(kind, "Event score and rewards", "");
  drawStageEvent(p, types(w));
  p.endBox(m);

  m = p.beginNode(kind, "Has its effect only on (optional, UTC)", "");
  // Day numbers 0 to 6 index stDays and are the same numbers that fillSchedule reads from the
  // stored days.
  for (int day = 0; day < 7; ++day) p.checkbox(cid("day", day), stDays[day], false);
  p.nl();
  p.input(cid("from"), "From (like 18:00)", 160, kHours);
  p.input(cid("to"), "To (like 22:00)", 160, kHours);
  p.endBox(m);
}

}  // namespace qm::desk
