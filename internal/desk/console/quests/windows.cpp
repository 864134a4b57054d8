/*
 * Draws the pop-up windows of the quest editor: the window of an open line with its quest tree
 * and, on top of it, the form or read-only view of one line or quest. Which window shows is
 * decided afresh on each draw from lineOpen, form and editQ in the editor's questsAdmin state;
 * clicks mostly just change that state or hand a post to questPost. Records are looked up by id in
 * the editor's document each time, so a window whose record is gone can close itself. The tree's
 * layout is kept between draws, and installQuestWindows hooks everything into the console.
 */
#include "internal/desk/console/quests/windows.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/quests/editor.h"
#include "internal/desk/console/quests/global.h"
#include "internal/desk/console/quests/start.h"
#include "internal/desk/console/quests/tree.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

// Returns a pointer into the list itself, so it holds only as long as the document is not
// replaced. With a repeated id the first record wins, as it does for titles in the tree; null
// means no match or no list.
const json* qwFirst(const json& list, const std::string& id) {
  if (!list.is_array()) return nullptr;
  for (const json& e : list)
    if (e.is_object() && loose::text(e, "id") == id) return &e;
  return nullptr;
}

// Falls back to the raw value both when no option matches and when the matching option has a blank
// label, so the reader sees at least the id.
std::string qwLabel(const std::vector<opt>& opts, const std::string& value) {
  for (const opt& o : opts)
    if (o.v == value) return o.t.empty() ? value : o.t;
  return value;
}

// The form window's title.
std::string qwFormTitle(const questEditor& ed) {
  const questsAdmin& qa = ed.qa;
  // An empty editL or editQ stands for a record not yet made. An editQ that no longer matches a
  // quest ends at the bare "Quest" below.
  if (qa.form == "line") return qa.editL.empty() ? "New quest line" : "Change the quest line";
  if (qa.form == "quest" && qa.editQ.empty()) return "New quest";
  const json* q = questByID(ed, qa.editQ);
  return q ? "Quest: " + loose::text(*q, "name") : "Quest";
}

}  // namespace

// ---- lookups ----

const json* lineByID(const questEditor& ed, const std::string& id) { return qwFirst(loose::at(ed.doc(), "lines"), id); }
const json* questByID(const questEditor& ed, const std::string& id) { return qwFirst(loose::at(ed.doc(), "quests"), id); }

// The result keeps document order, which the layout takes over for its nodes. The pointers lead
// into the editor's document, so callers fetch them anew for each draw instead of storing them.
std::vector<const json*> questsOfLine(const questEditor& ed, const std::string& line) {
  std::vector<const json*> out;
  const json& list = loose::at(ed.doc(), "quests");
  if (!list.is_array()) return out;
  for (const json& q : list) {
    if (!q.is_object()) continue;
    const json& l = loose::at(q, "line");
    // A string is compared in place without a copy; any other value is compared by its js text, so
    // that a line id stored as a number can still match.
    if (l.is_string() ? l.get_ref<const std::string&>() == line : js(l) == line) out.push_back(&q);
  }
  return out;
}

// The tree as last laid out: from holds, per record of the line, the three
// members the layout reads ("id", "name", "prereqs"; null where absent).
struct keptQuestTree {
  // Tells a record never laid out from one kept for an empty line: both have an empty from, and
  // without this flag the first would pass as up to date.
  bool made = false;
  std::vector<std::array<json, 3>> from;
  questFolds folds;
  qTree tree;
  std::vector<std::pair<int, int>> edges;  // each connector's upper and lower box by index; -1: none
};

namespace {

// The position in keys is also the index into each from entry, so the comparing and the copying
// loop in questTreeOf must both go through here. The reference returned leads into the quest or to
// the static null.
const json& treeInput(const json* q, int k) {
  static const char* const keys[3] = {"id", "name", "prereqs"};
  static const json none;
  return q ? loose::at(*q, keys[k]) : none;
}

// The layout of quests under the folds of qa: the kept one while the records'
// members that it reads and the folds are the same, else made anew.
std::shared_ptr<keptQuestTree> questTreeOf(questsAdmin& qa, const std::vector<const json*>& quests) {
  if (!qa.tree) qa.tree = std::make_shared<keptQuestTree>();
  keptQuestTree& k = *qa.tree;
  // The cheap tests come first. Equal sizes are also what allows the loop below to index from by
  // i; it stops at the first difference. A changed quest text leaves the layout in place, while a
  // new name, prerequisite or order of records lays it out again.
  bool same = k.made && k.from.size() == quests.size() && k.folds == qa.collapsed;
  for (std::size_t i = 0; same && i < quests.size(); ++i)
    for (int m = 0; m < 3 && same; ++m) same = treeInput(quests[i], m) == k.from[i][m];
  if (same) return qa.tree;
  // The members are copied, not pointed to, because the next comparison may come after the
  // document was replaced.
  k.from.resize(quests.size());
  for (std::size_t i = 0; i < quests.size(); ++i)
    for (int m = 0; m < 3; ++m) k.from[i][m] = treeInput(quests[i], m);
  k.folds = qa.collapsed;
  k.tree = layoutQuestTree(quests, qa.collapsed);
  // The keys are views of the nodes' own ID strings, so Nodes must not change while this map is in
  // use.
  std::unordered_map<std::string_view, int> byID;
  byID.reserve(k.tree.Nodes.size());
  // emplace keeps the first entry, so if two boxes shared an ID the connectors would go to the
  // earlier one.
  for (std::size_t i = 0; i < k.tree.Nodes.size(); ++i) byID.emplace(k.tree.Nodes[i].ID, static_cast<int>(i));
  k.edges.clear();
  k.edges.reserve(k.tree.Edges.size());
  // The names are resolved to indexes once per layout, so drawing a connector needs no string
  // lookup.
  for (const qEdge& e : k.tree.Edges) {
    auto a = byID.find(e.From), b = byID.find(e.To);
    k.edges.emplace_back(a == byID.end() ? -1 : a->second, b == byID.end() ? -1 : b->second);
  }
  k.made = true;
  return qa.tree;
}

}  // namespace

// A global line can be changed only where qa.global is set; in a world's own view it is there to
// be read, apart from its release.
bool lineReadOnly(const questEditor& ed, const json& line) { return loose::flag(line, "global") && !ed.qa.global; }

// ---- the window frame ----

void drawQuestWin(Image& dst, std::string_view key, std::string_view title, bool hold,
                  const std::function<void()>& close, const std::function<void(pane&)>& body, double fw, double fh,
                  double x, double y, double w, double h) {
  // Set before any control of this window is drawn and left standing afterwards; drawQuestWindows
  // clears it after the last window.
  kit.hold = hold;
  // Dims the whole canvas, so a form opened over the line window darkens that window too.
  fillRect(dst, 0, 0, fw, fh, colWinDim);
  fillRect(dst, x, y, w, h, colPanel);
  fillRect(dst, x, y, w, 50, colPanel2);
  strokeRect(dst, x, y, w, h, 2, colGold);
  // The title ends at x + w - 134 at the latest, 28 pixels before the Close button begins at x + w
  // - 106.
  drawText(dst, fit(title, 22, w - 150), x + 16, y + 12, 22, colGold);
  const rect closeR{x + w - 106, y + 9, 92, 32};
  kit.note("qw." + std::string(key) + ".close", closeR);
  if (buttonColored(dst, closeR, "Close", !kit.modal && !hold, colButton, colButtonH)) {
    if (close) close();
    // The body is skipped once close has run, since the state it would draw from has just been
    // cleared.
    return;
  }
  // The pane starts 4 pixels below the 50-pixel title bar and leaves a rim of 6 at the sides and
  // the bottom.
  pane p = beginPane(dst, "qw." + std::string(key), rect{x + 6, y + 54, w - 12, h - 60});
  if (body) body(p);
  p.end();
}

// Gives the left edge and the width. A canvas 600 wide yields 12 and 576, one 1000 wide yields 100
// and 800.
std::pair<double, double> questWinBand(double fw) {
  if (fw < 760) return {12, fw - 24};
  return {0.1 * fw, 0.8 * fw};
}

void drawQuestWindows(questEditor& ed, adminScene& s, Image& dst, double fw, double fh) {
  questsAdmin& qa = ed.qa;
  if (!ed.overlayOpen() || !qa.data) return;
  const auto [x0, w0] = questWinBand(fw);
  const std::string scope = qa.world;
  if (!qa.lineOpen.empty()) {
    // May be null when the line is gone; the title then falls back, and drawLineWindow clears
    // lineOpen. The pointer serves the title only, as the body looks the line up again.
    const json* line = lineByID(ed, qa.lineOpen);
    drawQuestWin(
        dst, "line", line ? loose::text(*line, "name") : "Quest line", !qa.form.empty(), [&qa] { qa.lineOpen.clear(); },
        [&](pane& p) { drawLineWindow(ed, s, p, scope); }, fw, fh, x0 + 24, 124, w0 - 48, fh - 178);
  }
  // Tested after the line window was drawn, so a form that a click there has just opened appears
  // in the same draw. Its frame lies 28 pixels inside the line window on every side: 52 against 24
  // at the left, 152 against 124 at the top, fh - 82 against fh - 54 at the bottom.
  if (!qa.form.empty()) {
    drawQuestWin(
        dst, "form", qwFormTitle(ed), false, [&qa] { qa.form.clear(); },
        [&](pane& p) {
          if (qa.form == "line") {
            ed.drawLineForm(s, p, scope);
          } else if (qa.form == "view") {
            drawQuestView(ed, s, p);
          } else {
            // Draws nothing for a new quest, so the form then starts at the top of the pane.
            drawQuestHead(ed, s, p, scope);
            ed.drawQuestForm(s, p, scope);
          }
        },
        fw, fh, x0 + 52, 152, w0 - 104, fh - 234);
  }
  // Without this reset, a hold set by the last window would carry over to whatever is drawn next.
  kit.hold = false;
}

// ---- the line window ----

void lineTags(questEditor& ed, pane& p, const json& line) {
  if (loose::flag(line, "enabled"))
    p.tag("ON", colGood);
  else
    p.tag("OFF", colBad);
  // One tag at most describes the start; a mode not listed here gets none.
  const std::string mode = loose::text(line, "mode");
  if (mode == "join") {
    p.tag("starts with the world", colDim);
  } else if (mode == "after" || mode == "reach") {
    p.tag(lineStartText(ed.doc(), line), colGold);
  } else if (mode == "event") {
    const std::string stage = loose::text(line, "stage");
    p.tag("with the event: " + qwLabel(qChoices(ed.doc(), "stages", ""), stage), colGold);
  } else if (mode == "manual") {
    if (loose::flag(line, "released"))
      p.tag("RELEASED", colGood);
    else
      p.tag("not released", colGold);
  } else if (mode == "new_player") {
    p.tag("when a player joins", colDim);
  }
  if (loose::flag(line, "global") && !ed.qa.global) p.tag("GLOBAL", colGold);
}

void drawLineWindow(questEditor& ed, adminScene& s, pane& p, const std::string& scope) {
  questsAdmin& qa = ed.qa;
  const json* found = lineByID(ed, qa.lineOpen);
  if (!found) {
    // Deleted, or gone from a newer reply: the window closes itself.
    qa.lineOpen.clear();
    return;
  }
  // A copy: a reply may replace the document while a button's action runs.
  const json line = *found;
  const std::string id = loose::text(line, "id");
  // The two limits show differently: on a read-only line the buttons for adding, editing and
  // deleting are absent, while missing rights leave them in place but greyed.
  const bool ro = lineReadOnly(ed, line);
  // Staff who may not change the world read its lines: the changes stay
  // greyed, with the server's reason, and a quest opens to be read.
  const bool mine = ed.changes(s);
  lineTags(ed, p, line);
  p.nl();
  if (const std::string text = loose::text(line, "text"); !text.empty()) p.dim(text);
  if (!ro) {
    if (notedButton(p, "New quest...", "qw.line.newquest", !qa.busy && mine, "good")) ed.startQuestForm(id, nullptr);
    if (notedButton(p, "Edit the line...", "qw.line.edit", !qa.busy && mine)) ed.startLineForm(&line);
  }
  // Not tied to ro: a global line started by hand is released or withdrawn per world, so the
  // button shows in the world's view and not where qa.global is set.
  if (loose::text(line, "mode") == "manual" && !qa.global) {
    const bool released = loose::flag(line, "released");
    if (notedButton(p, released ? "Withdraw" : "Release to every player", "qw.line.release", !qa.busy && mine))
      ed.questPost(s, scope, {{"action", released ? "withdraw" : "release"}, {"id", id}}, "Done.", nullptr);
  }
  if (!ro && notedButton(p, "Delete the line...", "qw.line.delete", !qa.busy && mine, "danger")) {
    // The action may run after this draw has ended, so scope and id are captured by value. ed and
    // s are captured by reference and must outlive the question.
    confirm("Delete the line \"" + loose::text(line, "name") + "\" and every quest in it?\n\nPlayers lose their progress in them.",
            "Delete", "danger", [&ed, &s, scope, id] {
              ed.questPost(s, scope, {{"action", "delete_line"}, {"id", id}}, "The line was deleted.",
                           [&ed] { ed.qa.lineOpen.clear(); });
            });
  }
  p.nl();
  if (!mine) p.dim(kQuestsNeedAdmin);
  if (ro)
    p.dim("This is a global line: it is made and changed in the Global quests tab. Here a line that starts by hand can "
          "be released or withdrawn.");
  p.dim(
      "Click a quest to open it. The small - button at the left of a quest hides the quests below it down to the next "
      "branch or the end of the chain (it becomes +, to show them again); the + at the right adds a quest that follows "
      "it.");
  if (!qa.msg.empty()) p.status(qa.msg, qa.bad);
  p.nl();
  p.gap(6);
  // Either limit makes the tree read-only: the add squares vanish and a click on a quest opens the
  // view, while folding still works.
  drawQuestTree(ed, s, p, id, ro || !mine);
}

// ---- the tree ----

void drawQuestTree(questEditor& ed, adminScene&, pane& p, const std::string& line, bool readOnly) {
  questsAdmin& qa = ed.qa;
  const std::vector<const json*> quests = questsOfLine(ed, line);
  if (quests.empty()) {
    p.dim("No quest in this line yet.");
    return;
  }
  // Held: a click's action may lay the tree out anew or drop the editor's record.
  const std::shared_ptr<const keptQuestTree> kept = questTreeOf(qa, quests);
  const qTree& t = kept->tree;
  const double cw = treeWidth(t), pw = p.w;
  if (cw > pw) {
    // A click moves two columns, 436 pixels, but stops at the edge. A tree of 5 columns is 5 × 218
    // - 28 + 16 = 1078 wide; in a pane of 700 the offset ends at 378.
    if (notedButton(p, "< Left", "qw.tree.left", qa.treeX > 0)) qa.treeX = std::max(0.0, qa.treeX - 2 * qTreeStepX);
    if (notedButton(p, "Right >", "qw.tree.right", qa.treeX < cw - pw))
      qa.treeX = std::min(cw - pw, qa.treeX + 2 * qTreeStepX);
  } else {
    // A tree that fits needs no offset; one left over from a wider tree would push it off centre.
    qa.treeX = 0;
  }
  p.nl();
  const rect area = p.place(pw, treeHeight(t));
  p.nl();
  // A narrower tree is centred: one column is 206 wide, so in a pane of 700 it starts 247 from the
  // left. A wider one starts at the edge, shifted left by treeX.
  const double ox = area.x + std::max(0.0, (pw - cw) / 2) - qa.treeX, oy = area.y;
  auto boxAt = [&](const qNode& n) {
    // A box in column 0.5 of row 1 stands at ox + 117, oy + 84.
    return rect{ox + qTreeMargin + n.Col * qTreeStepX, oy + qTreeMargin + n.Layer * qTreeStepY, qTreeBoxW, qTreeBoxH};
  };
  // Connectors: clipped by the pane. One that lies wholly above or below
  // the pane would draw nothing, so a long line's connectors out of view
  // cost no stroking.
  for (const auto& [a, b] : kept->edges) {
    if (a < 0 || b < 0) continue;
    const rect up = boxAt(t.Nodes[static_cast<std::size_t>(a)]), lo = boxAt(t.Nodes[static_cast<std::size_t>(b)]);
    // The lower end is not always further down: in a ring the box of row 4 can lead to one of row
    // 3. The upper box then ends at 346 and its bend is at 367, while the other box starts at 236,
    // so the span is 236 to 367. Hence min and max over both ends.
    const double top = std::min(up.y + qTreeBoxH, lo.y), bottom = std::max(up.y + qTreeBoxH + qTreeDrop, lo.y);
    // The 2 pixels of slack keep a stroke whose centre lies just outside the pane but whose width
    // reaches in.
    if (bottom < p.r.y - 2 || top > p.r.y + p.r.h + 2) continue;
    const float x1 = float(up.x + qTreeBoxW / 2), y1 = float(up.y + qTreeBoxH), y2 = float(up.y + qTreeBoxH + qTreeDrop);
    const float x2 = float(lo.x + qTreeBoxW / 2), y3 = float(lo.y);
    // Down, across, down. Between neighbouring rows the gap is 76 - 34 = 42, so the bend at 21
    // lies halfway; for a box further down, it stays close under the upper box. The boxes are
    // painted later and cover whatever runs beneath them.
    vecStrokeLine(p.dst, x1, y1, x1, y2, 2, colTreeLine, true);
    vecStrokeLine(p.dst, x1, y2, x2, y2, 2, colTreeLine, true);
    vecStrokeLine(p.dst, x2, y2, x2, y3, 2, colTreeLine, true);
  }

  const auto [mx, my] = pointer();
  const bool live = !kit.modalOn();
  for (const qNode& n : t.Nodes) {
    const rect b = boxAt(n);
    // A box out of view is neither drawn nor noted nor tested for clicks.
    if (!p.vis(b)) continue;
    // The pointer must be inside the pane as well, because a box cut off at the pane's edge
    // reaches beyond what is visible.
    const bool over = live && p.r.has(mx, my) && b.has(mx, my);
    if (n.Marker) {
      fillRect(p.dst, b.x, b.y, b.w, b.h, colTreeMarker);
      strokeRect(p.dst, b.x, b.y, b.w, b.h, 1, colTreeLine);
      const std::string label = fmt::format("... {} hidden", n.Hidden);
      drawText(p.dst, label, b.x + (b.w - textWidth(label, 13)) / 2, b.y + 9, 13, colDim);
      kit.note("qw.tree.marker." + n.Of, b);
      // Only the flag changes here. The boxes of this draw stay as they are, and the next call of
      // questTreeOf sees that the folds differ and lays the tree out again.
      if (p.hit(b)) qa.collapsed[n.Of] = false;
      continue;
    }
    fillRect(p.dst, b.x, b.y, b.w, b.h, over ? colTreeHover : colPanel2);
    strokeRect(p.dst, b.x, b.y, b.w, b.h, 1, colGold);
    // Each square takes 4 pixels of rim, 18 of its own and 4 of gap, so 26. The title has 138 of
    // the box's 190 pixels between two squares and 178 with none.
    const double left = b.x + (n.Toggle.empty() ? 6 : 26), right = b.x + b.w - (readOnly ? 6 : 26);
    drawText(p.dst, fit(n.Title, 13, right - left), left, b.y + 9, 13, colText);
    // Set once a square has used the click, so that one click does not also add or open a quest.
    bool took = false;
    auto square = [&](double x, std::string_view mark, RGBA c) {
      const rect sq{x, b.y + 8, 18, 18};
      strokeRect(p.dst, sq.x, sq.y, sq.w, sq.h, 1, colTreeLine);
      drawText(p.dst, mark, sq.x + (sq.w - textWidth(mark, 14)) / 2, sq.y + 1, 14, c);
      return sq;
    };
    if (!n.Toggle.empty()) {
      const rect sq = square(b.x + 4, n.Toggle == "show" ? "+" : "-", colGold);
      kit.note("qw.tree.fold." + n.ID, sq);
      if (p.hit(sq)) {
        // "hide" means the chain is showing, so the click folds it; "show" unfolds it.
        qa.collapsed[n.ID] = n.Toggle == "hide";
        took = true;
      }
    }
    if (!readOnly) {
      const rect sq = square(b.x + b.w - 22, "+", colGood);
      kit.note("qw.tree.add." + n.ID, sq);
      if (!took && p.hit(sq)) {
        // The null record asks for a new quest, and the clicked quest's id goes along as the one
        // it is to follow.
        ed.startQuestForm(line, nullptr, &n.ID);
        took = true;
      }
    }
    const rect titleR{left, b.y, right - left, b.h};
    kit.note("qw.tree.quest." + n.ID, titleR);
    if (!took && p.hit(titleR)) {
      const json* q = questByID(ed, n.ID);
      if (readOnly) {
        // The view needs no editor fields loaded: the id is enough, as drawQuestView looks the
        // quest up itself. drawQuestWindows tests form after the tree, so the view opens in the
        // same draw.
        qa.form = "view";
        qa.editQ = n.ID;
        qa.msg.clear();
      } else if (q) {
        // A copy, so the record handed over does not hang on the document staying in place during
        // the call.
        const json quest = *q;
        ed.startQuestForm(line, &quest);
      }
    }
  }
}

// ---- a quest ----

std::vector<std::string> questSummary(const questEditor& ed, const json& quest) {
  // The prerequisites get a line only if there are some; the asks and the reward lines are always
  // there, in this order.
  std::vector<std::string> out;
  const json& pre = loose::at(quest, "prereqs");
  if (pre.is_array() && !pre.empty()) {
    std::string names;
    for (const json& id : pre) names += (names.empty() ? "" : ", ") + ed.questName(js(id));
    out.push_back("Opens after: " + names);
  }
  std::string asks = "Asks: ";
  bool first = true;
  const json& crits = loose::at(quest, "crits");
  if (crits.is_array())
    for (const json& c : crits) {
      if (!first) asks += "; ";
      first = false;
      asks += critText(ed.doc(), c);
    }
  if (loose::flag(quest, "retro")) asks += " (counts what the player did before)";
  if (loose::flag(quest, "zone_gate")) asks += " (only for players with a castle in those zones)";
  out.push_back(asks);
  std::string gives;
  const json& reward = loose::at(quest, "reward");
  // Resources come in this fixed order, and those of zero or less are left out: 50 food and 20
  // gold give "50 food, 20 gold".
  for (const char* r : {"food", "wood", "iron", "gold"})
    if (const double v = loose::number(reward, r); v > 0) gives += (gives.empty() ? "" : ", ") + commas(v) + " " + r;
  const json& items = loose::at(reward, "items");
  if (items.is_array()) {
    // The choices are fetched once for the whole list, and only if there is one; an item without a
    // label shows its id.
    const std::vector<opt> labels = qChoices(ed.doc(), "items", "");
    for (const json& it : items)
      gives += (gives.empty() ? "" : ", ") + commas(loose::number(it, "n")) + " x " + qwLabel(labels, loose::text(it, "id"));
  }
  out.push_back("Reward: " + (gives.empty() ? std::string("none") : gives));
  return out;
}

std::string questNumbers(const questEditor& ed, const std::string& quest) {
  // The two kinds of document answer different questions: the global one tells which worlds use
  // the quest, a world's own one holds the player counts by quest id.
  if (ed.qa.global) {
    const std::string worlds = usedBy(ed.doc(), quest);
    return "Runs in: " + (worlds.empty() ? std::string("no world yet") : worlds);
  }
  const json& st = loose::at(loose::at(ed.doc(), "stats"), quest.c_str());
  return fmt::format("Players: {} open, {} done, {} claimed", loose::whole(st, "open"), loose::whole(st, "done"),
                     loose::whole(st, "claimed"));
}

void drawQuestHead(questEditor& ed, adminScene& s, pane& p, const std::string& scope) {
  questsAdmin& qa = ed.qa;
  if (qa.editQ.empty()) return;
  const json* q = questByID(ed, qa.editQ);
  if (!q) return;
  // Copied because q points into the document, while the question and its action may outlast it.
  const std::string id = qa.editQ, name = loose::text(*q, "name");
  p.dim(questNumbers(ed, id));
  if (notedButton(p, "Delete the quest...", "qw.form.delete", !qa.busy && ed.changes(s), "danger")) {
    confirm("Delete the quest \"" + name +
                "\"?\n\nPlayers lose their progress in it. Quests that needed it no longer wait for it.",
            "Delete", "danger", [&ed, &s, scope, id] {
              // After the deletion only the form is cleared, so the line window beneath stays
              // open.
              ed.questPost(s, scope, {{"action", "delete_quest"}, {"id", id}}, "The quest was deleted.",
                           [&ed] { ed.qa.form.clear(); });
            });
  }
  p.nl();
}

void drawQuestView(questEditor& ed, adminScene&, pane& p) {
  const json* q = questByID(ed, ed.qa.editQ);
  if (!q) {
    // The quest is gone from the document, so the view closes itself and draws nothing more.
    ed.qa.form.clear();
    return;
  }
  p.h3(loose::text(*q, "name"));
  if (const std::string text = loose::text(*q, "text"); !text.empty()) p.dim(text);
  for (const std::string& line : questSummary(ed, *q)) p.textBlock(line, 14, colText);
  p.dim(questNumbers(ed, ed.qa.editQ));
  p.dim("This quest belongs to a global line: it is changed in the Global quests tab.");
}

// ---- wiring ----

void installQuestWindows() {
  questParts.drawWindows = [](questEditor& ed, adminScene& s, Image& dst, double W, double H) {
    drawQuestWindows(ed, s, dst, W, H);
  };
  questParts.lineTags = [](questEditor& ed, pane& p, const json& line) { lineTags(ed, p, line); };
  questParts.loadLineStart = [](questEditor& ed, const json* line) {
    loadLineStart({ed.qa.conds}, ed.doc(), line);
  };
  questParts.drawLineStart = [](questEditor& ed, pane& p, const std::string& mode, json& body) {
    return drawLineStart(p, {ed.qa.conds}, ed.doc(), ed.qa.editL, mode, body);
  };
  questParts.drawPicker = [](questEditor& ed, adminScene& s, pane& p, const std::string& world) {
    // Made on the first draw that needs it and then kept by the editor, so the picker's state
    // lasts between draws.
    if (!ed.gp) ed.gp = std::make_shared<globalPicker>();
    ed.gp->draw(s, p, world);
  };
  // The quest editor owns the screen in Global quests, and in Worlds while
  // the world's Quests pop-up is open; other editors' rows follow.
  adminAreas.activeOverlay = [before = adminAreas.activeOverlay](adminScene& s) -> adminOverlay* {
    // Each pointer is tested before the next is reached through it, since the tab can be current
    // before its state exists.
    if (s.tab == tabGlobalQuests && s.gquests) return &s.gquests->ed;
    if (s.tab == tabWorlds && s.gpop && s.gpop->key == "w.quests" && s.worlds && s.worlds->qe) return s.worlds->qe.get();
    // before holds the handler that stood here when this one was installed, so handlers form a
    // chain in which the latest is asked first; null means no overlay is open.
    return before ? before(s) : nullptr;
  };
  worldsLater.loadGlobalQuests = newWorldLoadGlobalQuests;
  worldsLater.drawGlobalQuestChoice = newWorldDrawGlobalQuests;
  worldsLater.globalQuestChoice = newWorldGlobalQuestChoice;
  worldsLater.gqSetChoice = newWorldResetGlobalQuests;
}

}  // namespace qm::desk
