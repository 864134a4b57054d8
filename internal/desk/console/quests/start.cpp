/*
 * Loads, draws and summarises the rule that opens a quest line, either once a player meets some
 * conditions or after other lines are completed. loadLineStart copies a stored line into the kit's
 * inputs and the caller's row counter; it has to run when another line is opened, because the
 * inputs outlive a frame. On each frame drawLineStart draws those inputs, reads them back, writes
 * the resulting keys into the caller's json and returns one reason when the rule can't be saved.
 * lineStartText works from the stored json alone and leaves the kit untouched.
 */
#include "internal/desk/console/quests/start.h"

#include <algorithm>
#include <charconv>

#include "internal/desk/console/events/select.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/quests/editor.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

// The values are matched as text in lsDrawConditions and lineStartText. A kind added here without
// a branch in both is treated as one that carries just a number, stored under count.
const std::vector<opt> lcKinds = {
    {"castles", "Owns castles"},
    {"development", "Development score reaches"},
    {"power", "Power reaches"},
    {"days", "Days since joining reach"},
    {"population", "Population reaches"},
    {"research", "Has completed a research"},
    {"building", "Has built buildings"},
    {"empire", "Belongs to an empire"},
};

const std::vector<opt> lcMatches = {
    {"all", "All of the conditions must hold"},
    {"any", "Any one of the conditions is enough"},
};

std::string_view lcCaption(std::string_view kind) {
  static const std::pair<std::string_view, std::string_view> captions[] = {
      {"castles", "At least this many castles"},
      {"development", "Development score of at least"},
      {"power", "Power of at least"},
      {"days", "At least this many days"},
      {"population", "Population of at least"},
      {"research", ""},
      {"building", "How many built"},
      {"empire", ""},
  };
  for (auto [k, c] : captions)
    if (k == kind) return c;
  return "How many";
}

namespace {

// A row's inputs are found by id alone, so loading, drawing, moving and clearing must all build
// their ids here.
std::string lsRow(int row, const char* part) { return qid({"l", "c", row, part}); }

// Falls back to the stored value, so a building role "tower" that no choice names shows as "tower"
// and not as a blank.
std::string lsLabel(const std::vector<opt>& opts, const std::string& value) {
  for (const opt& o : opts)
    if (o.v == value) return o.t;
  return value;
}

bool lsHas(const std::vector<opt>& opts, const std::string& value) {
  return std::any_of(opts.begin(), opts.end(), [&](const opt& o) { return o.v == value; });
}

// A box that a loader filled before it was drawn may hold more than its
// limit, and one box serves every kind of its row (10 or 5 characters).
void lsHoldAtMost(field& f, int max) {
  if (utf8::count(f.value) <= max) return;
  // The cut falls where character number max starts, counted from 0, so no multi-byte character is
  // split. The check above guarantees that this entry exists: "1234567" with a max of 5 becomes
  // "12345".
  f.value.resize(utf8::starts(f.value)[max]);
  f.ed = {};
}

std::string lsTrimmed(const std::string& id) { return std::string(trimSpace(kit.value(id))); }

// A signed decimal whole number, all of the text.
bool lsSigned(std::string_view t, std::int64_t& out) {
  // from_chars accepts a minus but no plus, so one leading plus is taken off first: "+5" gives 5,
  // and "++5" is refused.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+') return false;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  // The first test refuses a number too large for 64 bits, the second any trailing text, so "5h"
  // fails although its 5 was read.
  return ec == std::errc() && end == t.data() + t.size();
}

void lsClearRow(int row) {
  kit.setChoice(lsRow(row, "kind"), "");
  kit.setChoice(lsRow(row, "role"), "");
  kit.setChoice(lsRow(row, "tech"), "");
  kit.setValue(lsRow(row, "n"), "");
}

// Leaves the source row as it was. A new input for rows has to be added here, in lsClearRow and in
// newCondRow, or its value stays behind when rows shift.
void lsMoveRow(int to, int from) {
  kit.setChoice(lsRow(to, "kind"), kit.choice(lsRow(from, "kind")));
  kit.setChoice(lsRow(to, "role"), kit.choice(lsRow(from, "role")));
  kit.setChoice(lsRow(to, "tech"), kit.choice(lsRow(from, "tech")));
  kit.setValue(lsRow(to, "n"), lsTrimmed(lsRow(from, "n")));
}

// A drop-down over opts whose stored value, when no option names it, gives
// way to the first option (while there is one).
std::string lsChoice(pane& p, const std::string& id, std::string_view caption, const std::vector<opt>& opts) {
  // The fallback is written to the kit and not just shown, so the input and the record built from
  // it agree.
  if (!opts.empty() && !lsHas(opts, kit.choice(id))) kit.setChoice(id, opts.front().v);
  return drawSelect(p, id, caption, opts, opts.empty() ? std::string() : opts.front().v);
}

// The condition rows of "reach"; their records go into body.
std::string lsDrawConditions(pane& p, lineStartState st, const json& doc, json& body) {
  // Each failing row overwrites this, so the reason returned is that of the last one.
  std::string why;
  // A new line is loaded with no rows, and its first is made here. st is a copy, but its counter
  // is a reference, so the editor sees the change.
  if (st.conds <= 0) newCondRow(st);
  p.h3("When a player reaches");
  p.dim(
      "The line opens for each player once, the first time the world sees the conditions hold. A player who "
      "already holds them when the line is turned on is offered it too.");
  const std::vector<opt> buildings = qChoices(doc, "buildings", "");
  const std::vector<opt> techs = qChoices(doc, "techs", "");
  json conds = json::array();
  for (int row = 0; row < st.conds; ++row) {
    const std::string kind = drawSelect(p, lsRow(row, "kind"), "", lcKinds, "castles");
    // Each branch adds just the keys of its kind, so a role left in the kit isn't saved once the
    // row is switched from a building to castles.
    json c = {{"kind", kind}};
    if (kind == "empire") {
      p.dim("the player belongs to an empire");
    } else if (kind == "building") {
      const std::string role = lsChoice(p, lsRow(row, "role"), "Building", buildings);
      field& f = p.input(lsRow(row, "n"), lcCaption(kind), 110, 5);
      lsHoldAtMost(f, 5);
      const std::int64_t n = lcDigits(f.value);
      c["role"] = role;
      c["count"] = n;
      if (role.empty() || n < 1) why = "A building condition names the building and how many.";
    } else if (kind == "research") {
      // The choice is text in the kit but a number in the record: "12" is written as 12. An empty
      // choice reads as 0 and is refused.
      const std::int64_t tech = lcDigits(lsChoice(p, lsRow(row, "tech"), "Research", techs));
      c["tech"] = tech;
      if (tech < 1) why = "Choose the research.";
    } else {
      field& f = p.input(lsRow(row, "n"), lcCaption(kind), 150, 10);
      lsHoldAtMost(f, 10);
      const std::int64_t n = lcDigits(f.value);
      c["count"] = n;
      if (n < 1) why = "Each condition asks for a number of 1 or more.";
    }
    conds.push_back(std::move(c));
    if (st.conds > 1 && notedButton(p, "Remove", lsRow(row, "remove"), true, "danger")) {
      // Rows move up lowest first, so each is copied before it is overwritten: with row 0 of three
      // removed, 1 goes to 0 and then 2 to 1. The return leaves body without conds for this frame.
      for (int j = row; j + 1 < st.conds; ++j) lsMoveRow(j, j + 1);
      --st.conds;
      return why;
    }
    p.nl();
  }
  if (notedButton(p, "Add a condition", qid({"l", "c", "add"}), st.conds < lcMostRows)) newCondRow(st);
  p.nl();
  if (st.conds > 1) {
    // The key is written for "any" alone; its absence means all. A single row gets neither the
    // drop-down nor the key.
    if (drawSelect(p, qid({"l", "match"}), "Which must hold", lcMatches, "all") == "any") body["cond_any"] = true;
    p.nl();
  }
  body["conds"] = std::move(conds);
  return why;
}

// The ticked ids come out in document order. An id stored on the line but missing from the
// document has no box here, so it drops out of body.
std::string lsDrawAfter(pane& p, const json& doc, const std::string& editL, json& body) {
  std::string why;
  p.h3("After the player completes");
  p.dim("The line opens once the player has completed every line ticked here: each of its quests done and its reward "
        "claimed.");
  json after = json::array();
  bool offered = false;
  for (const json& l : ja(doc.is_object() ? doc.value("lines", json()) : json())) {
    const json line = jm(l);
    const std::string id = js(line.value("id", json()));
    if (id.empty() || id == editL) continue;
    offered = true;
    if (p.checkbox(qid({"l", "after", id}), js(line.value("name", json())), false)) after.push_back(id);
    p.nl();
  }
  if (!offered) p.dim("There is no other line yet: make the line it follows first.");
  if (after.empty()) why = "Tick at least one line it follows.";
  body["after"] = std::move(after);
  return why;
}

}  // namespace

std::int64_t lcDigits(std::string_view text) {
  text = trimSpace(text);
  // Any eighteen digits fit in 64 bits, so the loop needs no overflow check. Longer text gives 0,
  // even if it is long only through leading zeros.
  if (text.empty() || text.size() > 18) return 0;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

void loadLineStart(lineStartState st, const json& doc, const json* line) {
  st.conds = 0;
  // All the rows are cleared, not just those in use, as the inputs may still hold the line edited
  // before.
  for (int row = 0; row < lcMostRows; ++row) lsClearRow(row);
  kit.setChoice(qid({"l", "match"}), "all");
  kit.setValue(qid({"l", "delay"}), "");
  for (const json& l : ja(doc.is_object() ? doc.value("lines", json()) : json()))
    kit.setCheck(qid({"l", "after", js(jm(l).value("id", json()))}), false);
  if (!line || !line->is_object()) return;
  for (const json& raw : ja(line->value("conds", json()))) {
    if (st.conds >= lcMostRows) break;  // a line holds six; the rest is let go
    const json c = jm(raw);
    const int row = st.conds;
    kit.setChoice(lsRow(row, "kind"), js(c.value("kind", json())));
    kit.setChoice(lsRow(row, "role"), js(c.value("role", json())));
    if (const std::int64_t tech = loose::whole(c, "tech"); tech >= 1) kit.setChoice(lsRow(row, "tech"), std::to_string(tech));
    // A missing or non-positive count leaves the box blank, so the form asks for a number.
    if (const std::int64_t n = loose::whole(c, "count"); n >= 1) kit.setValue(lsRow(row, "n"), std::to_string(n));
    ++st.conds;
  }
  // Only a real boolean true counts; a 1 or the text "true" leaves the rule at "all".
  if (line->value("cond_any", json()) == json(true)) kit.setChoice(qid({"l", "match"}), "any");
  for (const json& id : ja(line->value("after", json()))) kit.setCheck(qid({"l", "after", js(id)}), true);
  if (const std::int64_t d = loose::whole(*line, "delay_hours"); d >= 1) kit.setValue(qid({"l", "delay"}), std::to_string(d));
}

// Sets all four inputs, since a row removed earlier may have left its values at this index. The
// limit on rows is kept by the Add button, not here.
void newCondRow(lineStartState st) {
  const int row = st.conds;
  kit.setChoice(lsRow(row, "role"), "");
  kit.setChoice(lsRow(row, "tech"), "");
  kit.setChoice(lsRow(row, "kind"), "castles");
  kit.setValue(lsRow(row, "n"), "1");
  ++st.conds;
}

std::string drawLineStart(pane& p, lineStartState st, const json& doc, const std::string& editL,
                          const std::string& mode, json& body) {
  if (mode != "reach" && mode != "after") return {};
  const int before = st.conds;
  std::string why = mode == "after" ? lsDrawAfter(p, doc, editL, body) : lsDrawConditions(p, st, doc, body);
  // A row removed this frame ends the section at once: the rows below it and
  // the delay are drawn again from the next frame.
  if (mode == "reach" && st.conds < before) return why;
  field& f = p.input(qid({"l", "delay"}), "Opens this many hours after they qualify (empty or 0: at once)", 150, 5);
  // Cutting can't make a loaded delay valid: six or more digits leave at least 10000, which is
  // above the limit.
  lsHoldAtMost(f, 5);
  const std::string_view t = trimSpace(f.value);
  if (!t.empty()) {
    std::int64_t d = 0;
    // This replaces a reason found above, so when both are at fault the delay is the one reported.
    // A typed 0 passes but writes no key, just like an empty box.
    if (!lsSigned(t, d) || d < 0 || d > lcMostDelay)
      why = "The delay is a number of hours from 0 to 8760.";
    else if (d >= 1)
      body["delay_hours"] = d;
  }
  p.nl();
  return why;
}

std::string lineStartText(const json& doc, const json& line) {
  if (!line.is_object()) return {};
  const std::string mode = js(line.value("mode", json()));
  std::string later;
  if (const std::int64_t d = loose::whole(line, "delay_hours"); d >= 1) later = ", " + std::to_string(d) + " h later";
  if (mode == "after") {
    std::string names;
    const json lines = ja(doc.is_object() ? doc.value("lines", json()) : json());
    // Names follow the stored order of the ids. One that matches no line is skipped, so a rule
    // whose lines are all gone reads "after: " with no name.
    for (const json& id : ja(line.value("after", json()))) {
      const std::string want = js(id);
      for (const json& l : lines) {
        const json rec = jm(l);
        if (js(rec.value("id", json())) != want) continue;
        if (!names.empty()) names += ", ";
        names += js(rec.value("name", json()));
        break;
      }
    }
    return "after: " + names + later;
  }
  if (mode != "reach") return {};
  const bool any = line.value("cond_any", json()) == json(true);
  // Filled on first use, so a rule without building or research conditions never builds these
  // lists.
  std::vector<opt> buildings, techs;
  std::string out = "when: ";
  bool first = true;
  // Lists each stored condition, even those past the six that the form loads.
  for (const json& raw : ja(line.value("conds", json()))) {
    const json c = jm(raw);
    const std::string kind = js(c.value("kind", json()));
    if (!first) out += any ? " or " : " + ";
    first = false;
    if (kind == "empire") {
      out += "in an empire";
    } else if (kind == "building") {
      if (buildings.empty()) buildings = qChoices(doc, "buildings", "");
      out += std::to_string(loose::whole(c, "count")) + " " + lsLabel(buildings, js(c.value("role", json()))) + " built";
    } else if (kind == "research") {
      if (techs.empty()) techs = qChoices(doc, "techs", "");
      out += "research " + lsLabel(techs, std::to_string(loose::whole(c, "tech")));
    } else {
      out += lsLabel(lcKinds, kind) + " " + std::to_string(loose::whole(c, "count"));
    }
  }
  return out + later;
}

}  // namespace qm::desk
