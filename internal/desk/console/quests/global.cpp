/*
 * Lets staff choose which global quest lines a world runs and which single quests it leaves out,
 * with the checkbox ticks in the shared kit as the only working copy of the choice. A server
 * document is turned into ticks by gqSetChoice, gqDraw shows and changes them, and gqChoice turns
 * them back into the two id lists that are sent. gqBlocked reads the same ticks to warn of quests
 * that can never show. The world's picker and the New world form both run this path under
 * different key prefixes, so their ticks don't mix. In both, the ticks must be set from a loaded
 * document before they are drawn or read, because a missing tick reads as off.
 */
#include "internal/desk/console/quests/global.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/worlds/newworld.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

// A list of the record, its elements that are not records read as empty ones.
std::vector<json> gqRecords(const json& list) {
  // The result keeps the length and order of the list, and holds copies. Anything but an array,
  // null included, gives an empty result, so callers can loop without checking first.
  std::vector<json> out;
  if (!list.is_array()) return out;
  out.reserve(list.size());
  for (const json& e : list) out.push_back(e.is_object() ? e : json::object());
  return out;
}

std::string gqID(const json& rec) { return loose::text(rec, "id"); }

// Builds the kit key of one tick or fold: prefix "gqp.", kind "L." and id "gl2" give "gqp.L.gl2".
// The kinds in use are "L." for a line, "Q." for a quest and "x." for a line's opened list; they
// keep a line and a quest with the same id apart.
std::string gqKey(std::string_view prefix, const char* kind, const std::string& id) {
  std::string k(prefix);
  k += kind;
  k += id;
  return k;
}

bool gqTicked(const std::string& key) {
  // Looks the key up with find, so that asking about an id nobody has drawn or set adds no entry.
  auto it = kit.checks.find(key);
  return it != kit.checks.end() && it->second;
}

bool gqLineOn(std::string_view prefix, const std::string& line) { return gqTicked(gqKey(prefix, "L.", line)); }
bool gqQuestOn(std::string_view prefix, const std::string& quest) { return gqTicked(gqKey(prefix, "Q.", quest)); }

std::vector<std::string> gqTexts(const json& list) {
  std::vector<std::string> out;
  // Null prereqs end up here as an empty list, which makes the quest one that waits for nothing.
  if (list.is_array())
    for (const json& e : list) out.push_back(js(e));
  return out;
}

}  // namespace

void gqSetChoice(std::string_view prefix, const json& lines, const json& quests, const std::vector<std::string>& linesOn,
                 const std::vector<std::string>& off) {
  // With lines g1 and g2, linesOn {g1} and off {q2}, the ticks become g1 on, g2 off, q1 on and q2
  // off. Quests of a line that is off are ticked too, so switching the line on later starts all of
  // them.
  const std::set<std::string> on(linesOn.begin(), linesOn.end()), out(off.begin(), off.end());
  for (const json& q : gqRecords(quests)) {
    kit.setCheck(gqKey(prefix, "Q.", gqID(q)), !out.contains(gqID(q)));
    const std::string line = loose::text(q, "line");
    kit.setCheck(gqKey(prefix, "L.", line), on.contains(line));
  }
  for (const json& l : gqRecords(lines)) kit.setCheck(gqKey(prefix, "L.", gqID(l)), on.contains(gqID(l)));
  // Comes last and only switches on: it covers ids in linesOn that neither the lines nor the
  // quests mention.
  for (const std::string& id : linesOn) kit.setCheck(gqKey(prefix, "L.", id), true);
}

gqChoiceOf gqChoice(std::string_view prefix, const json& lines, const json& quests) {
  gqChoiceOf c;
  for (const json& l : gqRecords(lines))
    if (gqLineOn(prefix, gqID(l))) c.linesOn.push_back(gqID(l));
  // Unticked quests are listed whether or not their line is on, so a line switched off still keeps
  // its single exceptions in the choice.
  for (const json& q : gqRecords(quests))
    if (!gqQuestOn(prefix, gqID(q))) c.off.push_back(gqID(q));
  return c;
}

std::map<std::string, std::string> gqBlocked(std::string_view prefix, const json& lines, const json& quests) {
  std::unordered_map<std::string, bool> lineOn;
  // try_emplace keeps the first record when an id occurs twice; the names below follow the same
  // rule.
  for (const json& l : gqRecords(lines)) lineOn.try_emplace(gqID(l), gqLineOn(prefix, gqID(l)));
  const std::vector<json> qs = gqRecords(quests);
  std::unordered_map<std::string, std::string> name;
  for (const json& q : qs) name.try_emplace(gqID(q), loose::text(q, "name"));
  std::map<std::string, std::string> marks;
  // Passes repeat until one adds no mark, because a quest may stand before its prerequisite in the
  // list. Take c after b, b after a, with a turned off, listed as c, b, a: the first pass marks b,
  // the second marks c because b is marked, and the third adds nothing and ends the loop. A marked
  // quest is skipped from then on, so the loop always ends.
  for (bool added = true; added;) {
    added = false;
    for (const json& q : qs) {
      const std::string id = gqID(q);
      if (marks.contains(id)) continue;
      auto on = lineOn.find(loose::text(q, "line"));
      // Only a ticked quest in a line that is on can get a mark; one that staff left out
      // themselves needs no warning.
      if (on == lineOn.end() || !on->second || !gqQuestOn(prefix, id)) continue;
      for (const std::string& pre : gqTexts(loose::at(q, "prereqs"))) {
        // A prerequisite that names no quest of the set has no tick, so it
        // is off: it is named by its id, as the editor names a lost quest.
        auto n = name.find(pre);
        const std::string& shown = n == name.end() ? pre : n->second;
        if (!gqQuestOn(prefix, pre)) {
          marks[id] = "ERROR: it shows after \"" + shown + "\", which is turned off: it will never show";
        } else if (marks.contains(pre)) {
          marks[id] = "ERROR: it shows after \"" + shown + "\", which will never show: it will never show";
        } else {
          continue;
        }
        // The first prerequisite that blocks the quest supplies its reason, and the rest are not
        // looked at, so a quest has one mark at most.
        added = true;
        break;
      }
    }
  }
  return marks;
}

void gqDraw(pane& p, std::string_view prefix, const json& lines, const json& quests, const json* stats) {
  // Worked out once for the whole drawing, before any checkbox is drawn, so the counts beside the
  // lines and the reasons under the quests agree.
  const std::map<std::string, std::string> marks = gqBlocked(prefix, lines, quests);
  const std::vector<json> qs = gqRecords(quests);
  std::unordered_map<std::string, std::string> name;
  for (const json& q : qs) name.try_emplace(gqID(q), loose::text(q, "name"));
  for (const json& l : gqRecords(lines)) {
    const std::string lid = gqID(l);
    // These pointers lead into qs, which must stay unchanged while they are in use.
    std::vector<const json*> mine;
    for (const json& q : qs)
      if (loose::text(q, "line") == lid) mine.push_back(&q);
    const bool on = gqLineOn(prefix, lid);
    int running = 0, blocked = 0;
    for (const json* q : mine) {
      // Counts ticks alone, so a blocked quest is still included: three quests with one unticked
      // read "on (2 of 3 quests)", even if one of the two also counts as blocked.
      running += gqQuestOn(prefix, gqID(*q));
      blocked += marks.contains(gqID(*q));
    }
    p.checkbox(gqKey(prefix, "L.", lid), loose::text(l, "name"), false);
    if (on)
      p.tag(fmt::format("on ({} of {} quests)", running, mine.size()), colGood);
    else
      p.tag("off", colDim);
    if (loose::at(l, "enabled") != json(true)) p.tag("the line is switched off in the Global quests tab", colBad);
    const std::string mode = loose::text(l, "mode");
    if (mode == "manual") p.tag("released by the world's admin", colDim);
    if (mode == "new_player") p.tag("only players who join after", colDim);
    if (blocked > 0) p.tag(fmt::format("{} quest(s) will never show", blocked), colBad);
    p.nl();
    if (mine.empty()) continue;
    const std::string openKey = gqKey(prefix, "x.", lid);
    const bool open = kit.open[openKey];
    // The button flips the stored state while this drawing goes on with the value read above, so
    // the list opens or closes at the next frame.
    if (notedButton(p, open ? "Hide the quests" : fmt::format("Show the quests ({})", mine.size()), openKey))
      kit.open[openKey] = !open;
    p.nl();
    if (!open) continue;
    for (const json* q : mine) {
      const std::string id = gqID(*q);
      std::string label = loose::text(*q, "name");
      const std::vector<std::string> pre = gqTexts(loose::at(*q, "prereqs"));
      if (!pre.empty()) {
        std::string names;
        // Inside this loop id is the prerequisite's; the checkbox below uses the quest's own id
        // again. A prerequisite outside the document is shown by its id.
        for (const std::string& id : pre) {
          if (!names.empty()) names += ", ";
          auto n = name.find(id);
          names += n == name.end() ? id : n->second;
        }
        label += "   (shows after: " + names + ")";
      }
      p.checkbox(gqKey(prefix, "Q.", id), label, true);
      p.nl();
      if (stats) {
        const json& st = loose::at(*stats, id.c_str());
        p.dim(fmt::format("      Players: {} started, {} finished", loose::whole(st, "started"),
                          loose::whole(st, "finished")));
      }
      if (auto m = marks.find(id); m != marks.end()) p.textBlock("      " + m->second, 14, colBad);
    }
    p.nl();
    p.gap(6);
  }
}

std::string usedBy(const json& doc, const std::string& quest) {
  std::string out;
  const json& list = loose::at(loose::at(doc, "used_by"), quest.c_str());
  if (!list.is_array()) return out;
  // A flag rather than a test for empty text, so a first entry with an empty name still gets its
  // separator.
  bool first = true;
  for (const json& e : list) {
    if (!first) out += ", ";
    first = false;
    out += loose::text(e, "name");
  }
  return out;
}

// ---- the world's picker ----

namespace {

std::vector<std::string> gqList(const json& rec, const char* key) { return gqTexts(loose::at(rec, key)); }

// The ticks after a load or a save: what the server stored.
void gqWriteReply(const json& rec) {
  gqSetChoice(gqPickerPrefix, loose::at(rec, "lines"), loose::at(rec, "quests"), gqList(rec, "lines_on"), gqList(rec, "off"));
}

}  // namespace

void globalPicker::load(adminScene& s, const std::string& id) {
  auto path = worldCallPath(id, "/global-quests");
  if (!path) {
    err = "This world's id cannot be asked for.";
    return;
  }
  busy = true;
  const std::uint64_t n = calls.begin(poller::clock::now(), id);
  s.call("GET", *path, std::nullopt, [this, n, id](adminReply r) {
    // accept runs first, even for a reply about another world, so that calls has settled this
    // request before busy is copied from it. The id is captured by value for this comparison.
    const bool current = calls.accept(n, r.has_value()) && world == id;
    busy = calls.busy;
    if (!current) return;
    if (!r) {
      err = adminError(r.error());
      return;
    }
    data = jm(*r);
    err.clear();
    gqWriteReply(data);
  });
}

void globalPicker::save(adminScene& s) {
  auto path = worldCallPath(world, "/global-quests");
  if (!path) return;
  // The whole choice is sent, not the changes: with only g1 on and only q2 unticked, the body is
  // {"lines": ["g1"], "off": ["q2"]}.
  const gqChoiceOf c = gqChoice(gqPickerPrefix, loose::at(data, "lines"), loose::at(data, "quests"));
  const json body = {{"lines", c.linesOn}, {"off", c.off}};
  busy = true;
  const std::uint64_t n = calls.begin(poller::clock::now(), world);
  s.call("POST", *path, body, [this, n, id = world](adminReply r) {
    const bool current = calls.accept(n, r.has_value()) && world == id;
    busy = calls.busy;
    if (!current) return;
    if (!r) {
      // A refused save goes into msg, not err, since err would hide the list in draw. The data and
      // ticks stay, so the choice can be sent again.
      msg = adminError(r.error());
      bad = true;
      return;
    }
    data = jm(*r);
    msg = "Saved. The world is given them within a minute.";
    bad = false;
    gqWriteReply(data);
  });
}

void globalPicker::draw(adminScene& s, pane& p, const std::string& id) {
  if (id != world) {
    data = nullptr;
    err.clear();
    msg.clear();
    bad = false;
    busy = false;
    // Set before load, because a reply is only taken when its id equals world. It also makes the
    // load run once per change of world, not at every frame, even when the id is refused.
    world = id;
    load(s, id);
  }
  p.h3("Global quests this world runs");
  if (!err.empty()) {
    p.textBlock(err, 14, colBad);
    if (notedButton(p, "Try again", "gqp.retry", !busy)) {
      // With err empty and data still null, the next frames show "Loading..." until the reply
      // comes.
      err.clear();
      load(s, world);
    }
    p.nl();
    return;
  }
  if (data.is_null()) {
    p.dim("Loading...");
    return;
  }
  const json& quests = loose::at(data, "quests");
  if (!quests.is_array() || quests.empty()) {
    p.dim("There are no global quests yet. They are made in the Global quests tab.");
    return;
  }
  p.dim(
      "A global line is off in this world until you switch it on; then all its quests are on, and you can open the "
      "line to turn single quests off. They show in the list below with the tag GLOBAL and cannot be changed here. A "
      "quest that shows after one that is turned off never shows: it is marked as an error. A line that starts with a "
      "new player gives its quests only to the players who join after this world has it.");
  // A record without stats passes an empty object rather than null, so gqDraw still writes the
  // players' row under each quest.
  const json stats = loose::at(data, "stats").is_object() ? loose::at(data, "stats") : json::object();
  gqDraw(p, gqPickerPrefix, loose::at(data, "lines"), quests, &stats);
  // A choice with quests marked as errors is sent all the same: the marks
  // warn, the world's admin decides.
  // Only the world's Server Admin chooses: for other staff the save stays
  // greyed with the server's reason, and the ticks stay.
  const bool mine = changesWorld(s, id);
  if (notedButton(p, "Save the choice", "gqp.save", !busy && mine, "good")) save(s);
  p.nl();
  if (!mine) p.dim("Only a Server Admin of this world chooses its global quests.");
  const json& status = loose::at(data, "status");
  const std::string error = loose::text(status, "error");
  const std::vector<std::string> skipped = gqTexts(loose::at(status, "skipped"));
  if (!error.empty()) {
    p.dim("The last time the world was given them: " + error);
  } else if (!skipped.empty()) {
    std::string all;
    for (const std::string& t : skipped) all += (all.empty() ? "" : ", ") + t;
    p.dim("This world cannot run: " + all + " (it lacks something they ask for).");
  }
  if (!msg.empty()) p.status(msg, bad);
  p.nl();
  p.gap(8);
}

// ---- the New world form ----

void newWorldLoadGlobalQuests(adminScene& s) {
  if (!s.newworld) return;
  // Null marks the document as not loaded: the section is not drawn and the choice is empty. A
  // failed load leaves it so, and the form works on without global quests.
  s.newworld->gq = nullptr;
  s.call("GET", "/api/admin/global-quests", std::nullopt, [&s](adminReply r) {
    // An older load's reply finds the document already there: the first
    // reply since the form cleared it sets the choice, a later one would
    // only undo what staff ticked meanwhile.
    if (!r || !s.newworld || !s.newworld->gq.is_null()) return;
    s.newworld->gq = jm(*r);
    newWorldResetGlobalQuests(s);
  });
}

void newWorldResetGlobalQuests(adminScene& s) {
  if (!s.newworld || s.newworld->gq.is_null()) return;
  const json& gq = s.newworld->gq;
  // Two empty lists mean every line off and every quest ticked. Ticks live in the kit, not in the
  // form, so without this an earlier form's ticks would come back.
  gqSetChoice(gqNewWorldPrefix, loose::at(gq, "lines"), loose::at(gq, "quests"), {}, {});
}

void newWorldDrawGlobalQuests(adminScene& s, pane& p) {
  if (!s.newworld) return;
  const json& gq = s.newworld->gq;
  const json& quests = loose::at(gq, "quests");
  if (!quests.is_array() || quests.empty()) return;
  p.nl();
  p.h3("Global quests");
  p.dim(
      "Switch on the global quest lines this world runs from its start (a line is off until you do; all its quests "
      "are then on, and you can open it to turn single quests off). It can be changed later in the world's Quests "
      "window.");
  gqDraw(p, gqNewWorldPrefix, loose::at(gq, "lines"), quests, nullptr);
}

json newWorldGlobalQuestChoice(adminScene& s) {
  // Starts with empty arrays, so the new world is sent lists, not nulls, when nothing has loaded.
  json out = {{"lines", json::array()}, {"off", json::array()}};
  if (!s.newworld || s.newworld->gq.is_null()) return out;
  const gqChoiceOf c = gqChoice(gqNewWorldPrefix, loose::at(s.newworld->gq, "lines"), loose::at(s.newworld->gq, "quests"));
  out["lines"] = c.linesOn;
  out["off"] = c.off;
  return out;
}

}  // namespace qm::desk
