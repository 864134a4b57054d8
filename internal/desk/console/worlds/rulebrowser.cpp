// Inside a world's rules pop-up: the parts of the rule book with a page of
// rules at a time, the search across every part, and the window that
// changes one rule.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/query.h"
#include "internal/desk/console/worlds/rules.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Draws the browsing part of a world's rules pop-up and the window that changes one rule, both
// working on the ruleBookState of the Worlds tab. drawRuleBrowser shows the search, the list of
// parts and then the open part; opening a part records its name and calls loadRules, and "Loading"
// stands there until a reply with that part arrives. A click in a rule table goes through pickRule
// to openRuleEdit, which fills the kit's fields and puts drawRuleEdit into gpop. The reply to a
// saved rule replaces the world's stored view.
constexpr std::chrono::seconds kRuleEditTimeout{45};
constexpr const char* kRuleQ = "w.rule.q";
constexpr const char* kRuleFilter = "w.rule.filter";
constexpr const char* kRulePath = "w.rule.path";
constexpr const char* kRuleValue = "w.rule.value";
constexpr const char* kRulePathLabel = "Rule (path)";
constexpr const char* kRuleValueLabel = "New value (JSON)";
// Both ruleFill and the inputs of the window take these limits, so a prefilled text is held to the
// same length as a typed one.
constexpr int kRulePathMax = 120, kRuleValueMax = 200;

std::string ruleLowered(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which the bytes of non-ASCII text have where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Whether text holds lowered (already lower-case) in any letter case.
bool ruleContains(std::string_view text, std::string_view lowered) {
  // An empty filter matches everything; leaving here also keeps lowered[0] below from reading an
  // empty view.
  if (lowered.empty()) return true;
  // Folds A to Z alone, without asking the locale; the bytes of other characters have to match
  // exactly.
  auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  // The bound is a sum, not a difference, because the sizes are unsigned: for a text of 3 and a
  // filter of 5 the test 5 <= 3 fails at once, where 3 - 5 would wrap to a huge number.
  for (std::size_t i = 0; i + lowered.size() <= text.size(); ++i) {
    if (low(text[i]) != lowered[0]) continue;
    // The first byte has matched already, so counting starts at 1 and a filter of one byte
    // succeeds right here.
    std::size_t k = 1;
    while (k < lowered.size() && low(text[i + k]) == lowered[k]) ++k;
    if (k == lowered.size()) return true;
  }
  return false;
}

}  // namespace

// Expects f in lower case already, as drawRulePart passes it: just the rule's side is folded, so a
// capital letter in f would match nothing.
bool ruleShown(const json& r, std::string_view f) {
  if (f.empty()) return true;
  // Runs every frame over parts of thousands of rules: the value's text is
  // made only for a rule whose path and label do not match.
  auto textHas = [f](const json& v) { return v.is_string() && ruleContains(v.get_ref<const std::string&>(), f); };
  if (textHas(inv::key(r, "path")) || textHas(inv::key(r, "label"))) return true;
  const json& v = inv::key(r, "value");
  // A number's text is made of these alone (and is never cut): a filter with
  // any other character is in none, and the text need not be made.
  if (v.is_number() && f.find_first_not_of("0123456789-+.e") != std::string_view::npos) return false;
  // The filter is compared with the value as ruleText shortens it, the same text the table shows,
  // so words beyond the cut of a long value do not match.
  return ruleContains(ruleText(v), f);
}

namespace {

// Puts text into field id, cut to its limit of max characters.
void ruleFill(const char* id, const char* label, int max, const std::string& text) {
  kit.field(id, label, max);
  const auto at = utf8::starts(text);
  // The cut is made at the start of a character, so one of several bytes is not split: a longer
  // value with max 200 keeps its first 200 characters.
  kit.setValue(id, at.size() > std::size_t(max) + 1 ? text.substr(0, at[max]) : text);
}

// The rows of a rule table and its click.
void ruleRowsTable(adminScene& s, pane& p, const std::string& id, const std::vector<const json*>& rows) {
  worldsTab& t = *s.worlds;
  const std::string& picked = ruleBookOf(t).picked[id];
  std::vector<trow> out;
  out.reserve(rows.size());
  for (const json* r : rows) {
    // One flag decides both marks: a differing rule has its value in gold and the standard beside
    // it, and the third column stays empty for the others.
    const bool differs = loose::flag(*r, "differs");
    trow row{{{ruleName(*r) + ruleSpeedTag(t, id, *r)},
              {ruleText(inv::key(*r, "value")), differs ? std::optional<RGBA>(colGold) : std::nullopt},
              {differs ? ruleText(inv::key(*r, "standard")) : std::string()}}};
    row.sel = js(inv::key(*r, "path")) == picked;
    out.push_back(std::move(row));
  }
  tableClick c = p.table({"Rule", "Value", "Standard (when different)"}, {0.52, 0.24, 0.24}, out);
  // The pointers in rows stand in the order drawn, so the clicked index leads straight to its
  // rule. This comes after the rows are built because pickRule changes the entry that picked
  // refers to.
  if (c.row >= 0 && std::size_t(c.row) < rows.size()) pickRule(s, id, *rows[c.row]);
}

// Draws one page of the open part. The order matters: the filter gives the matching indices, their
// number gives the pages, and the page gives the rows of the table.
void drawRulePart(adminScene& s, pane& p, const std::string& id, const json& part) {
  ruleBookState& rb = ruleBookOf(*s.worlds);
  p.h3(js(inv::key(part, "name")));
  p.input(kRuleFilter, "Find a rule (words of its description, or its value)", 320, 60);
  p.nl();
  // Trimmed and lowered here once for all the rules, which is the form ruleShown needs: "  Gold "
  // becomes "gold".
  const std::string f = ruleLowered(trimSpace(kit.value(kRuleFilter)));
  const json& all = inv::key(part, "rules");
  // Worked out again only when the part's rules or the filter changed.
  ruleBookState::filtered& kept = rb.shownRules[id];
  // The kept indices fit all only while the kept copy of the rules equals it. A reply with other
  // rules makes the two unequal, and the indices are dropped before they are used on the new
  // array.
  if (!kept.made || kept.filter != f || kept.rules != all) {
    kept.shown.clear();
    if (all.is_array())
      for (std::size_t i = 0; i < all.size(); ++i)
        if (ruleShown(all[i], f)) kept.shown.push_back(i);
    kept.rules = all;
    kept.filter = f;
    kept.made = true;
  }
  std::vector<const json*> shown;
  shown.reserve(kept.shown.size());
  for (std::size_t i : kept.shown) shown.push_back(&all[i]);
  const int pages = rulePages(shown.size());
  int& page = rb.page[id];
  // A filter can shorten the list while a late page is open: page 5 of a list that now has 2 pages
  // becomes page 1, the last one counted from 0.
  page = std::clamp(page, 0, pages - 1);
  p.dim(fmt::format("{} of {} rules shown, page {} of {}.", shown.size(), all.is_array() ? all.size() : 0, page + 1,
                    pages));
  // A page button's change shows from the next frame.
  const std::size_t from = std::size_t(page) * kRulesPerPage;
  if (pages > 1) {
    if (notedButton(p, "Previous page", "w.rule.prev", page > 0)) --page;
    if (notedButton(p, "Next page", "w.rule.next", page < pages - 1)) ++page;
    p.nl();
  }
  // Both ends are held to the list's size, so a last page that is not full stops at the end and an
  // empty list gives an empty table.
  std::vector<const json*> rows(shown.begin() + std::min(from, shown.size()),
                                shown.begin() + std::min(from + kRulesPerPage, shown.size()));
  ruleRowsTable(s, p, id, rows);
}

// Serves both ways into the window. With fixed set, the path is shown as text and the standard's
// value may be offered; with fixed empty, the admin types the path.
void drawRuleEdit(adminScene& s, pane& p, const std::string& id, const std::string& name, const std::string& fixed,
              const std::optional<json>& standard) {
  ruleBookState& rb = ruleBookOf(*s.worlds);
  p.dim(
      "Give the new value as JSON: a number (40), true or false, or text in quotes. Only a rule that exists, with a "
      "value of the same kind that the rules allow, is accepted. It is saved in the world's rules file at once and "
      "the world plays by it after its next start.");
  p.nl();
  if (!fixed.empty()) {
    p.kv("Rule", fixed);
    if (!rb.editNote.empty()) p.textBlock(rb.editNote, 14, colGold);
    if (standard)
      if (const std::string st = ruleJSON(*standard); !st.empty()) {
        p.kv("The standard's value", st);
        if (notedButton(p, "Use the standard's value", "w.rule.std")) {
          // This fills the field and sends nothing; the value still goes through the Save button
          // and its question.
          ruleFill(kRuleValue, kRuleValueLabel, kRuleValueMax, st);
          rb.editErr.clear();
        }
      }
  } else {
    p.input(kRulePath, kRulePathLabel, 420, kRulePathMax);
    p.nl();
    p.dim("For example combat.race_bonus_pct, settlers.max_castles or techs[0].cost.gold.");
  }
  p.nl();
  p.input(kRuleValue, kRuleValueLabel, 360, kRuleValueMax);
  if (!rb.editErr.empty()) {
    p.nl();
    p.textBlock(rb.editErr, 14, colBad);
  }
  p.nl();
  p.gap(6);
  // A fixed path wins over whatever the kit holds in the path field, so the rule that is named is
  // the one that is saved.
  const std::string path(trimSpace(fixed.empty() ? kit.value(kRulePath) : fixed));
  const std::string text(trimSpace(kit.value(kRuleValue)));
  const std::string refused = s.changeRefusal();
  if (notedButton(p, "Save this rule", "w.rule.save", !path.empty() && !text.empty() && refused.empty(), "good")) {
    // With exceptions turned off a text that does not parse comes back as a discarded value. So 40
    // and "gold" in quotes pass, while gold without quotes gets the message below.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) {
      rb.editErr = "The value must be JSON: a number like 40, true or false, or text in quotes.";
    } else {
      rb.editErr.clear();
      // Dumping the name as JSON puts it in quotes, and the replace handler swaps bytes that are
      // not UTF-8 instead of throwing while the window is drawn.
      confirm(fmt::format("Change the rule {} of {} to {}?", path, json(name).dump(-1, ' ', false, json::error_handler_t::replace), text) +
                  "\n\nIt is saved in the world's rules file at once and the world plays by it after its next start. "
                  "The change is recorded.",
              "Change it", "", [&s, id, path, value, alive = std::weak_ptr<char>(s.life)] {
                // The answer can come after the scene is gone, and s is a captured reference, so
                // the life token is tested before s is touched. The reply's callback tests it
                // again for the same reason.
                if (alive.expired()) return;
                auto call = worldCallPath(id, "/rules");
                // The error goes into editErr, which this window draws under the value, rather
                // than into the tab's status line.
                if (!call) return void(ruleBookOf(*s.worlds).editErr = "This world's id cannot be asked for.");
                s.callT(kRuleEditTimeout, "POST", *call,
                        json{{"path", path}, {"value", value}, {"section", ruleBookOf(*s.worlds).section[id]}},
                        [&s, id, path, alive](adminReply r) {
                          if (alive.expired()) return;
                          ruleBookState& rb = ruleBookOf(*s.worlds);
                          // After an error the window stays open with the path and the value as
                          // typed, so they can be corrected and sent again.
                          if (!r) return void(rb.editErr = adminError(r.error()));
                          // Storing the reply as the world's view lets the browser show the
                          // changed rule without another loadRules.
                          rb.views[id] = jm(*r);
                          s.worlds->msg = "Saved: " + path + ". The world plays by it after its next start.";
                          s.worlds->msgBad = false;
                          s.closePop();
                        });
              });
    }
  }
  if (notedButton(p, "Cancel", "w.rule.cancel")) s.closePop();
  if (!refused.empty()) {
    p.nl();
    p.dim(refused);
  }
}

}  // namespace

// Rounds up, so a started page counts as one. An empty list would give 0 and is raised to 1, which
// keeps the clamp in drawRulePart valid and the text at "page 1 of 1".
int rulePages(std::size_t shown) {
  return std::max<int>(1, int((shown + kRulesPerPage - 1) / kRulesPerPage));
}

// Falls back to the id itself when the list has no such world, so a title still names something.
std::string worldNameOf(adminScene& s, const std::string& world) {
  for (const json& m : s.worlds->list)
    if (js(inv::key(m, "id")) == world) return js(inv::key(m, "name"));
  return world;
}

void searchRules(adminScene& s, const std::string& world, const std::string& q) {
  auto path = worldCallPath(world, "/rules" + formQuery({{"q", {q}}}));
  if (!path) return;
  s.callT(kRuleEditTimeout, "GET", *path, std::nullopt, [&s, world, alive = std::weak_ptr<char>(s.life)](adminReply r) {
    if (alive.expired()) return;
    if (!r) {
      // A failed search leaves the rows found earlier in place and reports on the tab's status
      // line.
      s.worlds->msg = adminError(r.error());
      s.worlds->msgBad = true;
      return;
    }
    ruleBookOf(*s.worlds).found[world] = jm(inv::key(*r, "search"));
  });
}

void drawRuleSearch(adminScene& s, pane& p, const std::string& id) {
  ruleBookState& rb = ruleBookOf(*s.worlds);
  p.h3("Search all the rules");
  p.input(kRuleQ, "A keyword, part of a rule's name or value (for example: race bonus, speed, hunger)", 460, 80);
  if (notedButton(p, "Search", "w.rule.search") || kit.submitted(kRuleQ)) {
    const std::string q(trimSpace(kit.value(kRuleQ)));
    // Searching for nothing takes the earlier result away instead of asking for every rule.
    if (q.empty())
      rb.found.erase(id);
    else
      searchRules(s, id, q);
  }
  p.nl();
  auto it = rb.found.find(id);
  if (it == rb.found.end()) return;
  if (notedButton(p, "Clear the search", "w.rule.clear")) {
    // The erase makes the iterator invalid, so the function has to leave before it is used again
    // below.
    rb.found.erase(it);
    kit.setValue(kRuleQ, "");
    return;
  }
  p.nl();
  const json& f = it->second;
  // The keyword comes from the reply, not from the field, so the line names the word these rows
  // were found with even when the field has been edited since.
  const std::string q = json(js(inv::key(f, "q"))).dump(-1, ' ', false, json::error_handler_t::replace);
  const std::int64_t total = loose::whole(f, "total");
  if (total == 0) return p.dim(fmt::format("No rule matches {}.", q));
  const json& rows = inv::key(f, "rules");
  std::vector<const json*> list;
  if (rows.is_array())
    for (const json& r : rows) list.push_back(&r);
  // total counts the matches and list holds the rows that came: 130 matches with 50 rows sent read
  // as "the first 50 are shown".
  if (std::int64_t(list.size()) < total)
    p.dim(fmt::format("{} rules match {}: the first {} are shown. Add a word to narrow it.", total, q, list.size()));
  else
    p.dim(fmt::format("{} rule(s) match {}. Click one to change it below. A rule shown in gold differs from the "
                      "standard.",
                      total, q));
  ruleRowsTable(s, p, id, list);
}

// Takes the stored view itself and not a copy, because closing a part removes its section from it.
void drawRuleBrowser(adminScene& s, pane& p, const std::string& id, json& reply) {
  const json& parts = inv::key(reply, "sections");
  if (!parts.is_array() || parts.empty()) return;
  ruleBookState& rb = ruleBookOf(*s.worlds);
  drawRuleSearch(s, p, id);
  std::int64_t count = 0;
  for (const json& x : parts) count += loose::whole(x, "rules");
  p.h3(fmt::format("All rules ({})", count));
  p.dim(
      "Pick a part of the rule book to see every rule in it with its value and the standard's. Click a rule to change "
      "it below. A rule shown in gold differs from the standard.");
  std::string& open = rb.section[id];
  std::vector<trow> rows;
  for (const json& x : parts) {
    const std::int64_t differs = loose::whole(x, "differs");
    trow row{{{js(inv::key(x, "name")), std::nullopt, true},
              {fmt::format("{} rules", loose::whole(x, "rules"))},
              {differs > 0 ? fmt::format("{} differ", differs) : std::string(), colGold}}};
    // The test for an empty name keeps a part without a name from being marked while none is open.
    row.sel = !open.empty() && js(inv::key(x, "name")) == open;
    rows.push_back(std::move(row));
  }
  tableClick c = p.table({"Part of the rule book", "Rules", "Differ from the standard"}, {0.40, 0.25, 0.35}, rows);
  if (c.row >= 0 && std::size_t(c.row) < parts.size()) {
    const std::string name = js(inv::key(parts[c.row], "name"));
    // A second click on the open part closes it. Its section is dropped from the view too, so the
    // old rules are not there to be drawn when that part is opened again.
    if (name == open) {
      open.clear();
      reply.erase("section");
      return;
    }
    open = name;
    // The page and the filter belong to the part that was open before; kept, they could hide the
    // first rules of the new one.
    rb.page[id] = 0;
    kit.setValue(kRuleFilter, "");
    // This has to follow the change of open, since loadRules takes the part's name for its request
    // from the same entry.
    loadRules(s, id);
    return;
  }
  if (open.empty()) return;
  const json& part = inv::key(reply, "section");
  // Until the reply comes the view still holds the section of the part opened before; comparing
  // names keeps its rules from being drawn under the new title.
  if (js(inv::key(part, "name")) == open)
    drawRulePart(s, p, id, part);
  else
    p.dim("Loading " + open + "...");
}

void pickRule(adminScene& s, const std::string& world, const json& row) {
  worldsTab& t = *s.worlds;
  // A rule without the edit flag gets a message and no window, and the row marked before stays
  // marked.
  if (!loose::flag(row, "edit")) {
    t.msg = "That rule cannot be changed from here (its name has a dot or a bracket in it).";
    t.msgBad = true;
    return;
  }
  ruleBookState& rb = ruleBookOf(t);
  rb.picked[world] = js(inv::key(row, "path"));
  std::optional<json> standard;
  // For a rule that agrees with the standard this stays empty, so the window offers no value to go
  // back to.
  if (loose::flag(row, "differs")) standard = inv::key(row, "standard");
  // openRuleEdit leaves editNote alone, so whoever opens the window has to set or clear it first.
  rb.editNote = ruleSpeedNote(t, world, row);
  // The window gets the full ruleJSON of the value, not the shortened ruleText of the table, which
  // would not parse once cut.
  openRuleEdit(s, world, rb.picked[world], ruleJSON(inv::key(row, "value")), true, standard);
}

void openRuleEdit(adminScene& s, const std::string& world, const std::string& path, const std::string& value,
                  bool fixed, std::optional<json> standard) {
  const std::string name = worldNameOf(s, world);
  // Clears the error of an earlier attempt, which would otherwise stand under this rule's value.
  ruleBookOf(*s.worlds).editErr.clear();
  ruleFill(kRulePath, kRulePathLabel, kRulePathMax, path);
  ruleFill(kRuleValue, kRuleValueLabel, kRuleValueMax, value);
  // An empty pinned path is the sign for drawRuleEdit to draw the path field.
  const std::string pinned = fixed ? path : std::string();
  s.gpop = adminPop{"rule-edit", fixed ? "Change " + path : "Change a rule of " + name,
                    [world, name, pinned, standard = std::move(standard)](adminScene& sc, pane& q) {
                      drawRuleEdit(sc, q, world, name, pinned, standard);
                    }};
}

}  // namespace qm::desk
