// The daily reward editor's day view: the two reward rows of a day with
// their lines, in-place number edits and the add form, copying a day to all
// days, the report of all days, a chain's length and removing a chain, and
// the day tabs' arrow and marks. Every change stays in the editor until
// Save.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "internal/desk/console/events/select.h"
#include "internal/desk/console/items/daily.h"
#include "internal/desk/console/quests/keybutton.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

// One reward row of the day view. who is the short key passed to dlChain::reward and built into
// field ids and addMsg keys; title is the heading and also goes into button names and messages.
struct section {
  const char* who;
  const char* title;
};
// Drawn in this order by drawDay. openChain resets the add forms for "p" and "r" by hand, so a new
// key here needs a resetAdd call there too.
constexpr section kSections[] = {{"p", "Premium"}, {"r", "Regular"}};

// The v strings are tested by name in offer, addReward and drawSection, so renaming one means
// changing all three. In offer, a kind it doesn't test by name counts as "other".
const std::vector<opt> kAddKinds = {
    {"res", "Resources"}, {"items", "Items"}, {"member", "Membership"}, {"other", "Other (QMC or player score)"}};


// Maps a key to the field itself, so callers can both read and assign through it. Any key not
// listed gives Score, which is how "score" gets there; a misspelt key would therefore change the
// score without an error.
std::int64_t& numberOf(dlReward& r, std::string_view k) {
  if (k == "food") return r.Food;
  if (k == "iron") return r.Iron;
  if (k == "gold") return r.Gold;
  if (k == "wood") return r.Wood;
  if (k == "months") return r.Months;
  if (k == "qmc") return r.QMC;
  return r.Score;
}

// The const_cast only reuses the key table above. The result is returned by value, so nothing is
// written to the const reward.
std::int64_t numberOf(const dlReward& r, std::string_view k) { return numberOf(const_cast<dlReward&>(r), k); }

// Keeps a drop-down's stored choice among the offered values.
void keepChoice(const std::string& id, const std::vector<opt>& opts) {
  // With nothing offered there is no front() to take, so the stored choice is left as it is.
  if (opts.empty()) return;
  const std::string cur = kit.choice(id);
  for (const opt& o : opts)
    if (o.v == cur) return;
  // Reached when the stored value is no longer offered. After food is added, resetAdd stores
  // "food" again, offer leaves it out, and the choice moves to the first resource still free.
  kit.setChoice(id, opts.front().v);
}

// A line whose number is a field of the reward.
dlLine numberLine(std::string text, std::string key, std::int64_t n, std::string rest, std::int64_t max) {
  dlLine l;
  l.text = std::move(text);
  l.key = key;
  l.n = n;
  l.rest = std::move(rest);
  l.max = max;
  // Both closures hold the key and take the reward as an argument, so a line doesn't point into
  // the reward it was made from. Dropping sets the field to 0, which dlLines hides and offer shows
  // as free again.
  l.drop = [key](dlReward& r) { numberOf(r, key) = 0; };
  l.set = [key](dlReward& r, std::int64_t v) { numberOf(r, key) = v; };
  return l;
}

}  // namespace

// An empty why means the number is good; otherwise n is 0 and why is the sentence to show. With
// max 24, "24" gives {24, ""} while "0", "25" and text that isn't a whole number are refused.
dlTyped dlNumber(const std::string& id, std::int64_t max, std::string_view what) {
  const auto v = dlWhole(kit.value(id));
  if (v && *v >= 1 && *v <= max) return {*v, ""};
  return {0, std::string(what) + " is a whole number from 1 to " + dlCommas(max) + "."};
}

// Builds the rows of a reward in a fixed order: resources, items, membership, QMC, score. Amounts
// of the number fields appear only above 0. dlWords joins the same texts, so the report and the
// editor's lines agree.
std::vector<dlLine> dailyEditor::dlLines(const dlReward& r) const {
  std::vector<dlLine> out;
  for (const char* k : {"food", "iron", "gold", "wood"}) {
    const std::int64_t n = numberOf(r, k);
    if (n > 0) out.push_back(numberLine(std::to_string(n) + " " + k, k, n, k, dlMostAmount));
  }
  for (const dlItem& it : r.Items) {
    const std::string name = itemName(it.ID);
    dlLine l;
    l.text = std::to_string(it.N) + " x " + name;
    // The prefix keeps an item's key apart from the field keys, so an item whose ID is "gold"
    // can't share an edit field with the gold amount.
    l.key = "item:" + it.ID;
    l.n = it.N;
    l.rest = "x " + name;
    l.max = dlMostItemCount;
    // The item is found again by its ID, not by position, so the closure stays right when the list
    // has shifted. The ID is copied because the closure lives longer than the loop's reference.
    l.drop = [id = it.ID](dlReward& rw) {
      std::erase_if(rw.Items, [&](const dlItem& i) { return i.ID == id; });
    };
    l.set = [id = it.ID](dlReward& rw, std::int64_t v) {
      for (dlItem& i : rw.Items)
        if (i.ID == id) i.N = v;
    };
    out.push_back(std::move(l));
  }
  if (r.Months > 0) {
    const std::string rest = r.Months == 1 ? "month of membership" : "months of membership";
    out.push_back(numberLine(std::to_string(r.Months) + " " + rest, "months", r.Months, rest, dlMostMonths));
  }
  if (r.QMC > 0) out.push_back(numberLine(std::to_string(r.QMC) + " QMC", "qmc", r.QMC, "QMC", dlMostQMC));
  if (r.Score > 0)
    out.push_back(
        numberLine(std::to_string(r.Score) + " player score", "score", r.Score, "player score", dlMostAmount));
  return out;
}

std::string dailyEditor::dlWords(const dlReward& r) const {
  std::string out;
  for (const dlLine& l : dlLines(r)) {
    if (!out.empty()) out += ", ";
    out += l.text;
  }
  return out.empty() ? "nothing" : out;
}

// Works out what can still be added. A field counts as free at 0 and an item when its ID isn't in
// the reward, so something already given is changed through its line, not added twice. A kind with
// nothing left drops out, and an empty kinds list makes drawSection show no form.
dlOffer dailyEditor::offer(const dlReward& r) const {
  dlOffer o;
  const std::pair<const char*, const char*> res[] = {{"food", "Food"}, {"iron", "Iron"}, {"gold", "Gold"}, {"wood", "Wood"}};
  for (const auto& [v, t] : res)
    if (numberOf(r, v) == 0) o.res.push_back({v, t});
  for (const opt& it : itemOpts())
    if (std::none_of(r.Items.begin(), r.Items.end(), [&](const dlItem& i) { return i.ID == it.v; }))
      o.items.push_back(it);
  if (r.QMC == 0) o.other.push_back({"qmc", "QMC"});
  if (r.Score == 0) o.other.push_back({"score", "Player score"});
  for (const opt& k : kAddKinds) {
    const bool has = k.v == "res"     ? !o.res.empty()
                     : k.v == "items" ? !o.items.empty()
                     : k.v == "member" ? r.Months == 0
                                       : !o.other.empty();
    if (has) o.kinds.push_back(k);
  }
  return o;
}

// Reads the add form of one row and puts the result into r. It returns "" on success or the reason
// for refusing; each refusal comes before the write, so r is unchanged and the typed text stays
// for correction.
std::string dailyEditor::addReward(dlReward& r, std::string_view who, std::string_view kind) {
  const std::string w(who);
  if (kind == "res") {
    const dlTyped t = dlNumber(dlid({"add", w, "amt"}), dlMostAmount, "The amount");
    if (!t.why.empty()) return t.why;
    numberOf(r, kit.choice(dlid({"add", w, "res"}))) = t.n;
  } else if (kind == "items") {
    const std::string id = kit.choice(dlid({"add", w, "item"}));
    const dlTyped t = dlNumber(dlid({"add", w, "cnt"}), dlMostItemCount, "How many");
    if (!t.why.empty()) return t.why;
    // offer already hides items in the reward; this check keeps IDs unique for the closures in
    // dlLines, which change every entry with a matching ID.
    if (std::any_of(r.Items.begin(), r.Items.end(), [&](const dlItem& i) { return i.ID == id; }))
      return "That item is already in this reward.";
    if (static_cast<int>(r.Items.size()) >= dlMostItemKinds)
      return "A reward holds at most " + std::to_string(dlMostItemKinds) + " kinds of item.";
    r.Items.push_back({id, t.n});
  } else if (kind == "member") {
    const dlTyped t = dlNumber(dlid({"add", w, "months"}), dlMostMonths, "The months");
    if (!t.why.empty()) return t.why;
    r.Months = t.n;
  } else if (kind == "other") {
    const bool score = kit.choice(dlid({"add", w, "other"})) == "score";
    // The two amounts share one input but not one limit, so the choice must be known before the
    // number is checked.
    const dlTyped t = dlNumber(dlid({"add", w, "oamt"}), score ? dlMostAmount : dlMostQMC, "The amount");
    if (!t.why.empty()) return t.why;
    (score ? r.Score : r.QMC) = t.n;
  }
  // Only a successful add gets here and empties the form.
  resetAdd(who);
  return "";
}

// Puts one row's add form back to its start: first choices, empty inputs, closed drop-downs. The
// choices are set without asking what the reward still lacks; keepChoice corrects them at the next
// draw of the section.
void dailyEditor::resetAdd(std::string_view who) {
  const std::string w(who);
  const std::vector<opt> items = itemOpts();
  kit.setChoice(dlid({"add", w, "kind"}), "res");
  kit.setChoice(dlid({"add", w, "res"}), "food");
  kit.setChoice(dlid({"add", w, "item"}), items.empty() ? "" : items.front().v);
  kit.setChoice(dlid({"add", w, "other"}), "qmc");
  for (const char* in : {"amt", "cnt", "months", "oamt"}) {
    kit.field(dlid({"add", w, in}), "", 0);
    kit.setValue(dlid({"add", w, in}), "");
  }
  for (const char* d : {"kind", "res", "item", "other"}) kit.open[dlid({"add", w, d})] = false;
}

void dailyEditor::drawDay(pane& p, dlChain& c) {
  if (c.Days.empty()) return;
  // day can point past the end when a shorter chain is shown. With 3 days, day 5 becomes 2. The
  // empty chain has already returned, so there is a last day to fall back on.
  if (day >= static_cast<int>(c.Days.size())) day = static_cast<int>(c.Days.size()) - 1;
  if (day < 0) day = 0;
  for (const section& s : kSections) drawSection(p, c, s.who, s.title);
  p.nl();
  if (keyButton(p, "Copy this day to all days", "Copy this day to all days", true, "", 30)) {
    read();
    // The size is tested again because read() has run since the clamp above.
    if (day < static_cast<int>(c.Days.size())) {
      // A copy, because the loop assigns to every day, the shown one included.
      const dlDay shown = c.Days[day];
      for (dlDay& d : c.Days) d = shown;
      msg = "Day " + std::to_string(day + 1) + " was copied to all " + std::to_string(c.Days.size()) +
            " days. Save to keep it.";
      bad = false;
    }
  }
  p.nl();
}

// Draws one row: its lines, then the add form for what is left. Clicks act on r at once during
// drawing, so the lines and the offer are built afresh on each call.
void dailyEditor::drawSection(pane& p, dlChain& c, std::string_view who, std::string_view title) {
  p.h3(title);
  dlReward& r = c.reward(day, who);
  const std::vector<dlLine> lines = dlLines(r);
  if (lines.empty()) p.dim("Nothing yet");
  for (const dlLine& l : lines) {
    drawLineNumber(p, r, who, title, l);
    p.label(l.rest, colText);
    if (keyButton(p, "Remove", "Remove " + std::string(title) + " " + l.text, true, "danger", 24)) {
      l.drop(r);
      // lines was built before the drop and no longer matches r, so drawing stops here; the next
      // draw shows the shorter list.
      return;
    }
    p.nl();
  }
  const dlOffer o = offer(r);
  if (o.kinds.empty()) {
    p.dim("Everything has been added.");
    return;
  }
  const std::string w(who);
  // All four choices are corrected before any select is drawn, so addReward can't pick up a
  // resource or item that has just left the offer.
  keepChoice(dlid({"add", w, "kind"}), o.kinds);
  keepChoice(dlid({"add", w, "res"}), o.res);
  keepChoice(dlid({"add", w, "item"}), o.items);
  keepChoice(dlid({"add", w, "other"}), o.other);
  p.label("What do you want to add?", colDim);
  const std::string kind = drawSelect(p, dlid({"add", w, "kind"}), "", o.kinds, o.kinds.front().v);
  p.nl();
  if (kind == "res") {
    drawSelect(p, dlid({"add", w, "res"}), "Resource", o.res, o.res.empty() ? "" : o.res.front().v);
    p.input(dlid({"add", w, "amt"}), "Amount", 110, 9);
  } else if (kind == "items") {
    drawSelect(p, dlid({"add", w, "item"}), "Item", o.items, o.items.empty() ? "" : o.items.front().v);
    p.input(dlid({"add", w, "cnt"}), "How many", 100, 6);
  } else if (kind == "member") {
    p.input(dlid({"add", w, "months"}), "Months of this world's membership (1 to 24)", 70, 2);
  } else if (kind == "other") {
    drawSelect(p, dlid({"add", w, "other"}), "Kind", o.other, o.other.empty() ? "" : o.other.front().v);
    p.input(dlid({"add", w, "oamt"}), "Amount", 110, 9);
  }
  // The result is stored even when empty, which clears the last refusal. Messages are kept per
  // row, so an error in Premium doesn't show under Regular.
  if (keyButton(p, "Add", "Add to " + utf8::asciiLower(title), true, "good", 30)) addMsg[w] = addReward(r, who, kind);
  p.nl();
  auto it = addMsg.find(w);
  if (it != addMsg.end() && !it->second.empty()) {
    p.textBlockW(it->second, 14, colBad, p.w);
    p.nl();
  }
}

// Shows a line's number as clickable text, or as an input while it is being edited. editKey holds
// one id, so at most one number is open at a time, and opening another replaces it.
void dailyEditor::drawLineNumber(pane& p, dlReward& r, std::string_view who, std::string_view title,
                                 const dlLine& line) {
  const std::string id = dlid({"edit", std::string(who), line.key});
  if (editKey != id) {
    const std::string num = std::to_string(line.n);
    const rect b = p.place(textWidth(num, 15) + 8, 24);
    // Noted before the visibility test, so a number scrolled out of view is still registered.
    kit.note("Edit " + std::string(title) + " " + line.rest, b);
    if (!p.vis(b)) return;
    auto [mx, my] = pointer();
    if (b.has(mx, my) && p.r.has(mx, my) && !kit.modalOn() && !kit.hold)
      fillRect(p.dst, b.x, b.y, b.w, b.h, colButtonH);
    drawText(p.dst, num, b.x + 4, b.y + 3, 15, colGold);
    fillRect(p.dst, b.x + 4, b.y + b.h - 4, b.w - 8, 1, colDim);
    if (p.hit(b)) {
      // This draw still shows the text; the input takes its place at the next one, already holding
      // the current number and the focus.
      editKey = id;
      kit.field(id, "", 0);
      kit.setValue(id, num);
      kit.focusOn(id);
      kit.keepFocus = true;
    }
    return;
  }
  desk::field& f = kit.field(id, "", 0);
  const rect b = p.place(100, 26);
  // Out of view, the input is neither drawn nor put in kit.order, but the code below still runs,
  // so an edit can end while scrolled away.
  if (p.vis(b)) {
    if (p.hit(b)) kit.focusOn(id);
    f.focused = kit.focus == id;
    kit.order.push_back(id);
    f.draw(p.dst, b, blinkOn());
  }
  // Editing goes on while the input has the focus and hasn't been submitted. Losing the focus
  // therefore ends the edit just as submitting does, and the typed number is taken.
  if (kit.focus == id && !kit.submitted(id)) return;
  // Closed before the number is checked, so a refused value also leaves the input. For a line at 3
  // with a max of 24, typing 30 shows the message and the 3 stays.
  editKey.clear();
  kit.focus.clear();
  const auto v = dlWhole(kit.value(id));
  std::string t(title);
  if (!v || *v < 1 || *v > line.max) {
    msg = "The " + t + " amount of " + line.rest + " is a whole number from 1 to " + dlCommas(line.max) +
          ": it stays " + std::to_string(line.n) + ".";
    bad = true;
    return;
  }
  // Nothing changed, so msg keeps whatever it said before.
  if (*v == line.n) return;
  line.set(r, *v);
  msg = "Day " + std::to_string(day + 1) + ", " + utf8::asciiLower(t) + ": " + line.rest + " is now " + std::to_string(*v) +
        ". Save to keep it.";
  bad = false;
}

void dailyEditor::drawReport(pane& p, const dlChain& c) {
  p.dim(std::to_string(c.Days.size()) + " days. Premium accounts claim both rows.");
  for (const std::string& line : chainWords(c).report) {
    p.textBlockW(line, 14, colText, p.w);
    p.nl();
  }
}

// Keeps the report lines and day choices of the last chain asked for, since both are wanted on
// every draw. They are rebuilt when the days or the item list differ. The reference is to a
// member, so a later call for another chain changes what it shows.
const dailyEditor::shownDays& dailyEditor::chainWords(const dlChain& c) {
  std::vector<opt> items = itemOpts();
  shownDays& k = shownChain;
  // IDs and names are both compared, in order, because the report spells out item names: a renamed
  // item has to rebuild it although no day changed.
  const auto sameItems = [&] {
    if (items.size() != k.items.size()) return false;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].v != k.items[i].v || items[i].t != k.items[i].t) return false;
    return true;
  };
  if (k.made && sameItems() && dlSameDays(k.days, c.Days)) return k;
  k.report.clear();
  k.choices.clear();
  k.report.reserve(c.Days.size());
  k.choices.reserve(c.Days.size());
  for (size_t i = 0; i < c.Days.size(); ++i) {
    k.report.push_back("Day " + std::to_string(i + 1) + " - Premium: " + dlWords(c.Days[i].Prem) +
                       ".  Regular: " + dlWords(c.Days[i].Reg) + ".");
    // The value counts from 0 and the text from 1: value "4" reads "Day 5". drawDayTabs turns the
    // value straight into day.
    k.choices.push_back({std::to_string(i), "Day " + std::to_string(i + 1) +
                                                " (Premium: " + (dlGives(c.Days[i].Prem) ? "yes" : "no") +
                                                ", Regular: " + (dlGives(c.Days[i].Reg) ? "yes" : "no") + ")"});
  }
  k.days = c.Days;
  // Moved only now, as sameItems compares this same vector.
  k.items = std::move(items);
  k.made = true;
  return k;
}

// Cuts days off the end or adds empty ones. day is pulled back into range before fillChain: with
// day 5 and a new length of 3 it becomes 2, and with length 0 it becomes 0.
void dailyEditor::setLength(dlChain& c, int n) {
  if (n < 0) n = 0;
  if (n < static_cast<int>(c.Days.size())) c.Days.resize(n);
  while (static_cast<int>(c.Days.size()) < n) c.Days.push_back({});
  if (day >= n) day = std::max(0, n - 1);
  fillChain();
}

void dailyEditor::removeChain(int index) {
  if (index < 0 || index >= static_cast<int>(chains.size())) return;
  // Done before the erase: the "opens after" boxes are numbered by chain position, so afterwards
  // the form would no longer match the list.
  read();
  // Copied, because the erase destroys the chain the ID belongs to, and the ID is still needed to
  // clear it from the others.
  const std::string id = chains[index].ID;
  chains.erase(chains.begin() + index);
  // No other chain may go on waiting for one that is gone. The returning chain below is cleared
  // for the same reason, together with its drop-down.
  for (dlChain& c : chains) std::erase(c.Needs, id);
  if (ret == id) {
    ret.clear();
    kit.setChoice("dl.ret", "");
  }
  // Keeps sel on a chain that exists: removing the last of 3 moves it from 2 to 1. With no chain
  // left it is 0, and the windows test it against the size before use.
  sel = std::clamp(sel, 0, std::max(0, static_cast<int>(chains.size()) - 1));
  chainOpen = report = false;
  fillChain();
}

// Draws a 16-point sign centred in r and runs action during the draw when clicked. A disabled
// arrow is still noted and drawn, only greyed, so the row keeps its shape.
void drawArrow(pane& p, std::string_view sign, std::string_view key, bool enabled,
               const std::function<void()>& action, rect r) {
  kit.note(key, r);
  if (!p.vis(r)) return;
  auto [mx, my] = pointer();
  const bool hover = enabled && r.has(mx, my) && p.r.has(mx, my) && !kit.modalOn() && !kit.hold;
  const RGBA face = !enabled ? colPanel2 : hover ? colButtonH : colButton;
  fillRect(p.dst, r.x, r.y, r.w, r.h, face);
  strokeRect(p.dst, r.x, r.y, r.w, r.h, 1, colLine);
  drawText(p.dst, sign, r.x + (r.w - textWidth(sign, 16)) / 2, r.y + 5, 16, enabled ? colText : colDim);
  if (enabled && p.hit(r) && action) action();
}

// Draws the small circle on a day tab: solid when the row gives something, a ring when it doesn't.
// cx and cy are its centre.
void dlMark(Image& dst, RGBA c, bool filled, double cx, double cy) {
  if (filled)
    vecDrawFilledCircle(dst, static_cast<float>(cx), static_cast<float>(cy), 4.5f, c, true);
  else
    vecStrokeCircle(dst, static_cast<float>(cx), static_cast<float>(cy), 4, 1.5f, c, true);
}

// The text, 12 before it, 6 after it, 24 for two marks and 8 at the end. drawDayTabs places the
// text at 12 and the marks at 26 and 14 from the right edge, so these numbers must change
// together.
double dlTabW(int i) { return textWidth("Day " + std::to_string(i + 1), 14) + 12 + 6 + 24 + 8; }

}  // namespace qm::desk
