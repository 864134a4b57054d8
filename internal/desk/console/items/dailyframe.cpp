// The daily reward editor's page (the world's switch, Save and the other
// buttons, the returning chain, the list of chains), its chain window with
// the day selector, and the report window over it.
#include <algorithm>
#include <string>
#include <utility>

#include "internal/desk/console/events/select.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/items/daily.h"
#include "internal/desk/console/quests/windows.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// all_of is true for an empty string, so an empty name and one of only spaces, tabs or newlines
// both show as "(unnamed)". The chain's own Name is untouched.
std::string shownName(const dlChain& c) {
  const std::string n = c.Name;
  const bool blank = std::all_of(n.begin(), n.end(), [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n'; });
  return blank ? "(unnamed)" : n;
}

// Holds the page below while a window of the editor is open.
struct holdWhile {
  // The hold found on entry is put back by the destructor, so it ends correctly on each early
  // return of drawBody, and a hold set by someone else survives.
  bool was;
  explicit holdWhile(bool on) : was(kit.hold) {
    if (on) kit.hold = true;
  }
  ~holdWhile() { kit.hold = was; }
};

// The kept count of players on the chain id now.
std::int64_t onChainCount(const dailyEditor& ed, const std::string& id) {
  const json& oc = ed.kept("on_chain");
  // Without a kept table, or without an entry for the chain, the count is 0.
  if (!oc.is_object()) return 0;
  auto it = oc.find(id);
  return it == oc.end() ? 0 : wholeOf(jn(*it));
}

}  // namespace

// An id that matches no chain is returned as it is, so a "needs" tag still shows something.
std::string dailyEditor::nameOf(const std::string& id) const {
  for (const dlChain& c : chains)
    if (c.ID == id) return shownName(c);
  return id;
}

// Picks what the page shows: loading, an error with a retry, or the editor itself. It also starts
// the load when another world is chosen.
void dailyEditor::draw(adminScene& s, pane& p, const json& worldRec) {
  const std::string id = js(worldRec.is_object() && worldRec.contains("id") ? worldRec["id"] : json());
  // While a request runs the switch waits; a later draw, once busy is off, resets the editor and
  // loads the new world.
  if (id != world && !busy) {
    reset(id, false);
    load(s, id);
  }
  if (id != world) {
    // A request for the world shown before still runs: its chains are not
    // this world's.
    p.dim("Loading...");
    return;
  }
  if (!err.empty()) {
    p.textBlockW(err, 14, colBad, p.w);
    p.nl();
    if (notedButton(p, "Try again", "dl.retry", !busy)) {
      // Cleared before loading, or the next draw would stop at the old error again.
      err.clear();
      load(s, world);
    }
    return;
  }
  if (!loaded) {
    p.dim("Loading...");
    return;
  }
  drawBody(s, p);
}

namespace {

// Whether the signed-in staff member may change what the editor shows: the
// master with full staff rights, a world as its Server Admin. The server
// decides in the end; this greys the changes before they are asked for.
bool mayChangeDaily(const adminScene& s, const dailyEditor& ed) {
  return ed.master ? fullStaff(s) : changesWorld(s, ed.world);
}

// Why not, in the server's own words.
const char* changeRefused(const dailyEditor& ed) {
  return ed.master ? "Only a super administrator changes the master daily rewards."
                   : "Only a Server Admin of this world may change its daily rewards.";
}

}  // namespace

void dailyEditor::drawBody(adminScene& s, pane& p) {
  holdWhile held(overlayOpen());
  // The form's fields have fixed ids in kit, shared by all editors. When another editor drew last
  // they hold its values, so they are filled from this one before read() takes them in; the other
  // way round, its values would land in these chains.
  if (dlOwner != this) {
    dlOwner = this;
    fillAll();
  }
  read();
  if (master) {
    p.dim("The master copy that worlds copy from. It has no on/off switch: each world keeps its own. Saving it "
          "changes no world.");
  } else {
    p.dim("A reward for signing in each day. A chain is a list of days; players see the chains that are open to "
          "them.");
    p.checkbox("dl.on", "Daily rewards are on in this world", on);
    // Tests the box as it stands in the form, not the saved setting, so the warning shows before
    // anything is saved.
    if (!kit.checks["dl.on"]) {
      p.nl();
      p.textBlockW("Daily rewards are OFF in this world: players do not see them and nothing is given until this "
                   "box is ticked and the setup is saved.",
                   14, colBad, p.w);
      p.nl();
    }
    const json& custom = kept("custom");
    p.tag(custom.is_boolean() && custom.get<bool>() ? "set up by an admin" : "the default (off)", colDim);
    // Any other value of same shows neither tag.
    if (same == "own") p.tag("Its own setup", colDim);
    if (same == "same") p.tag("Same as the master", colGood);
    p.nl();
  }
  // Built once per draw from the form: its problem greys Save and is shown below, its setup is
  // what gets sent, and the key in shown is compared with the saved one to find unsaved changes.
  const dlBuilt& b = collectShown();
  dirty = forceDirty || shown.key != savedKey;
  // The tag comes and goes as the form is edited: its row stays.
  p.tagRow("Unsaved changes", colBad, dirty);
  const bool mine = mayChangeDaily(s, *this);
  // Needs no running request, the right to change and a form without a problem, so an incomplete
  // setup can't be sent from here.
  if (notedButton(p, master ? "Save master" : "Save", "dl.save", !busy && mine && b.problem.empty(), "good")) {
    msg.clear();
    if (master)
      post(s, {{"setup", b.setup}}, "The master was saved.");
    else
      post(s, {{"action", "save"}, {"setup", b.setup}}, "The daily rewards were saved.");
  }
  if (master) {
    if (notedButton(p, "Reset to built-in", "dl.builtin", !busy && mine && kept("builtin").is_object(), "danger")) {
      read();
      take(kept("builtin"));
      // The setup now in the editor didn't come from a save, so it is marked unsaved whatever the
      // key comparison says.
      forceDirty = true;
      msg = "The built-in setup is in the editor: not saved yet. Press Save master to keep it.";
      bad = false;
      // b and the chains read earlier in this draw are out of date after take(), so the rest waits
      // for the next draw.
      return;
    }
  } else {
    if (notedButton(p, "Copy from master", "dl.copy", !busy) && dailyParts.copyFromMaster)
      dailyParts.copyFromMaster(*this, s);
    if (notedButton(p, "Reset to default...", "dl.reset", !busy && mine, "danger")) {
      // The answer comes in a later draw. w and era are copies from the moment of asking, while s
      // is held by reference and must still exist when the question is answered.
      askAbout("Reset the daily rewards of this world to the default?\n\nEvery chain is removed and daily rewards go "
               "off. Players' places on the chains are forgotten.",
               "Reset", "danger", [this, &s, w = world, era = loads.seq] {
                 // The question was about w as it was then.
                 if (world != w || loads.seq != era || !s.worlds || s.worlds->sel != w) return;
                 msg.clear();
                 post(s, {{"action", "reset"}}, "The daily rewards were reset to the default.");
               });
    }
  }
  if (notedButton(p, "Refresh", "dl.refresh", !busy)) {
    msg.clear();
    load(s, master ? std::string("master") : world);
  }
  p.nl();
  if (!mine) p.dim(changeRefused(*this));
  // The first problem changes as the form below is typed in: its line stays.
  p.message(b.problem, colDim, 13);
  if (!copyNote.empty()) p.status(copyNote, false);
  if (!msg.empty()) p.status(msg, bad);
  p.nl();

  p.h3("Returning players");
  // The empty id stands for no returning chain; removeChain sets the same value when the chosen
  // chain goes.
  std::vector<opt> rets = {{"", "(none)"}};
  for (const dlChain& c : chains) rets.push_back({c.ID, shownName(c)});
  drawSelect(p, "dl.ret", "Returning chain", rets, "");
  p.input("dl.away", "Away days (1 to 365)", 70, 3);
  p.nl();
  p.dim("A player who comes back after that many days leaves every other chain and starts this one.");

  p.h3("Chains (" + std::to_string(chains.size()) + " of " + std::to_string(dlMostChains) + ")");
  p.dim("Click a chain to open it: its settings and its days.");
  for (int i = 0; i < static_cast<int>(chains.size()); ++i) {
    const dlChain& c = chains[i];
    if (notedButton(p, shownName(c) + "...", "dl.chain." + std::to_string(i))) {
      openChain(i);
      // openChain has read the form and committed the id, so the walk over chains ends here.
      return;
    }
    p.tag(std::to_string(c.Days.size()) + " days", colDim);
    p.tag(c.End == "restart" ? "Restart" : "Finish", colDim);
    if (!c.Needs.empty()) {
      std::string names;
      for (const std::string& n : c.Needs) names += (names.empty() ? "" : ", ") + nameOf(n);
      p.tag((c.Any ? "needs any of: " : "needs: ") + names, colDim);
    }
    // The master has no players, so the count is only for a world.
    if (!master) p.tag(std::to_string(onChainCount(*this, c.ID)) + " players on it", colDim);
    p.nl();
  }
  if (chains.empty()) p.dim("No chain yet.");
  if (notedButton(p, "Add a chain", "dl.addchain", static_cast<int>(chains.size()) < dlMostChains, "good")) {
    // Takes in the form before the list grows and openChain fills the fields anew.
    read();
    dlChain c;
    c.Days.resize(dlEmptyChainDays);
    c.idAuto = true;
    chains.push_back(std::move(c));
    const int i = static_cast<int>(chains.size()) - 1;
    // Set after the push, since makeID gets the chain's own position. ID and lastGen start out
    // equal.
    chains[i].ID = chains[i].lastGen = makeID("", i);
    openChain(i);
    return;
  }
  p.nl();
}

// Switches the chain window to another chain. The form is read and the id committed while sel
// still points at the old chain; only then does sel move, and fillChain comes last because the
// fields must show the new one.
void dailyEditor::openChain(int index) {
  read();
  commitID();
  sel = index;
  chainOpen = true;
  report = false;
  day = 0;
  tabFirst = 0;
  // No day is -1, so the next drawDayTabs sees a change and scrolls to the chosen tab.
  tabSeen = -1;
  addMsg.clear();
  resetAdd("p");
  resetAdd("r");
  fillChain();
}

// During a reload the window is not open in this sense, even if chainOpen is still set;
// drawOverlays uses the same test.
bool dailyEditor::overlayOpen() const { return chainOpen && loaded; }

// Closes one layer per call: first the report, then the chain window. Edits are read and the id
// committed before the chain closes; closing the report has nothing to take in.
void dailyEditor::closeTopOverlay() {
  if (report) {
    report = false;
    return;
  }
  read();
  commitID();
  chainOpen = false;
}

void dailyEditor::drawOverlays(adminScene& s, Image& dst, double W, double H) {
  if (!chainOpen || !loaded) return;
  // sel can be out of range after the list has changed. Closing the window is the way out, as
  // there is no chain to draw.
  if (sel < 0 || sel >= static_cast<int>(chains.size())) {
    chainOpen = false;
    return;
  }
  const auto [x0, w0] = questWinBand(W);
  const std::string name = shownName(chains[sel]);
  // The title and both callbacks use the chain at sel. report is handed over as well, so the
  // window knows when the other one lies on top of it.
  drawQuestWin(dst, "dlchain", "Chain: " + name, report, [this] { closeTopOverlay(); },
               [this, &s](pane& p) { drawChainWindow(s, p); }, W, H, x0 + 24, 124, w0 - 48, H - 178);
  // Everything is tested again because the callbacks of the first window have run by now and may
  // have closed it.
  if (report && chainOpen && sel >= 0 && sel < static_cast<int>(chains.size())) {
    drawQuestWin(dst, "dlreport", "Report of all days: " + name, false, [this] { report = false; },
                 [this](pane& p) {
                   // The report sits 28 inside the chain window on each side: 52 against 24 from
                   // the left, 152 against 124 from the top, and 56 less in width and height.
                   if (sel >= 0 && sel < static_cast<int>(chains.size())) drawReport(p, chains[sel]);
                 },
                 W, H, x0 + 52, 152, w0 - 104, H - 234);
  }
  // Both windows are drawn, so the hold ends here for whatever is drawn next.
  kit.hold = false;
}

void dailyEditor::drawChainWindow(adminScene& s, pane& p) {
  if (sel < 0 || sel >= static_cast<int>(chains.size())) {
    chainOpen = false;
    return;
  }
  // Brings the form's last edits into chains first, so the texts and buttons below work on current
  // values.
  read();
  p.input("dl.name", "Name (the players see it)", 360, 60);
  p.nl();
  {
    const dlChain& c = chains[sel];
    // A saved chain shows its id as text; only an unsaved one gets an input for it.
    if (c.saved) {
      p.dim("Id: " + c.ID + " (it cannot be changed once the chain is saved)");
    } else {
      p.input("dl.id", "Id (made from the name: lowercase letters, digits, - and _)", 240, dlMostIDChars);
      p.nl();
    }
  }
  drawSelect(p, "dl.end", "When the last day is claimed",
             {{"finish", "Finish (the chain is done)"}, {"restart", "Restart at day 1"}}, "finish");
  p.nl();
  p.h3("Opens after");
  p.dim("The chains that must be done first. None ticked: open to everyone.");
  bool other = false;
  for (int j = 0; j < static_cast<int>(chains.size()); ++j) {
    // A chain can't wait for itself. The other boxes keep their position in chains as their
    // number, so there is a gap at sel.
    if (j == sel) continue;
    other = true;
    p.checkbox(dlid({"pre", j}), shownName(chains[j]), false);
  }
  if (other) {
    p.nl();
    p.checkbox("dl.any", "Any one of them is enough (not ticked: all of them)", false);
    p.nl();
  } else {
    p.dim("There is no other chain yet.");
  }
  p.h3("Length");
  p.input("dl.len", "Days (1 to 366)", 70, 3);
  // The length before any button below acts; each of them works from this number.
  const int n = static_cast<int>(chains[sel].Days.size());
  if (notedButton(p, "Set length", "dl.setlen")) {
    read();
    const auto v = dlWhole(kit.value("dl.len"));
    // The label and the message write the limit out as 366 while the test uses dlMostDays, so a
    // new limit has to be changed in all of them.
    if (v && *v >= 1 && *v <= dlMostDays) {
      setLength(chains[sel], static_cast<int>(*v));
    } else {
      msg = "The length is a whole number of days from 1 to 366.";
      bad = true;
    }
    // The days and fields have just been replaced or a message set; the next draw starts from
    // them.
    return;
  }
  if (notedButton(p, "Add a day", "dl.addday", n < dlMostDays)) {
    read();
    setLength(chains[sel], n + 1);
    // n is the index of the day just added: with 3 days before, day becomes 3 and "Day 4" is
    // shown.
    day = n;
  }
  // Greyed at one day, so this button can't empty a chain.
  if (notedButton(p, "Remove the last day", "dl.dropday", n > 1, "danger")) {
    read();
    setLength(chains[sel], n - 1);
  }
  if (notedButton(p, "Remove this chain...", "dl.removechain", true, "danger")) {
    std::string text = "Remove the chain \"" + shownName(chains[sel]) + "\"?\n\nIt is gone when you press Save.";
    const std::int64_t on = onChainCount(*this, chains[sel].ID);
    if (on > 0) text += "\n\n" + std::to_string(on) + " players are on it now; they are taken off it.";
    askAbout(text, "Remove", "danger", [this, w = world, era = loads.seq] {
      // sel counts only within the list that was asked about. After a change of world or a new
      // load it could mean another chain, so the answer is dropped.
      if (world == w && loads.seq == era) removeChain(sel);
    });
  }
  p.nl();
  if (!msg.empty()) p.status(msg, bad);
  p.h3("Days");
  p.dim("A premium account claims both rows of a day, a regular account only the Regular one.");
  if (sel < 0 || sel >= static_cast<int>(chains.size())) return;
  dlChain& c = chains[sel];
  drawDayTabs(p, c);
  // Only sets the flag; drawOverlays draws the window.
  if (notedButton(p, "Report of all days", "dl.report")) report = true;
  p.nl();
  drawDay(p, c);
  // What follows is about players, which only a world has.
  if (master) return;
  p.h3("Existing players");
  p.dim("A player who completed this chain, or was taken off it, cannot start it. This makes every player who is "
        "already in the world eligible: that is forgotten, and the chain is open to them again by the usual rules. "
        "A player who is on another running chain is NOT moved (they take this one when theirs is over), and "
        "nothing is given at once: a player gets the next day at their first visit of a game day. What was claimed "
        "stays claimed.");
  const bool mine = mayChangeDaily(s, *this);
  // The chain must be saved, no request running and the right present. The hook is tested too, as
  // it may be unset.
  if (notedButton(p, "Make existing players eligible...", "dl.eligible", c.saved && !busy && mine) &&
      dailyParts.eligible)
    dailyParts.eligible(*this, s, c);
  if (!mine) p.dim(changeRefused(*this));
  if (!c.saved) p.dim("Save the setup first: the chain is not in the world yet.");
}

// Chooses the day by a drop-down above 3 days and by tabs up to 3. Either way the result is day,
// which drawDay then shows. The tabs expect day to be below the number of days, since span looks
// up its width.
void dailyEditor::drawDayTabs(pane& p, dlChain& c) {
  const int n = static_cast<int>(c.Days.size());
  if (n > 3) {
    const dropResult d = syncDrop(p, "dl.day", "", chainWords(c).choices, std::to_string(day));
    // Text that is no number becomes 0, the first day, and the clamp keeps any other value in
    // range. n is above 3 here, so n - 1 is a valid upper end.
    if (d.changed) day = std::clamp(static_cast<int>(atoiOr0(d.value)), 0, n - 1);
    p.nl();
    return;
  }
  if (n == 0) return;
  std::vector<double> widths(n);
  double all = 0;
  for (int i = 0; i < n; ++i) {
    widths[i] = dlTabW(i);
    // Tabs are 4 apart, with no gap before the first: three tabs of 100 take 308.
    all += widths[i] + (i ? 4 : 0);
  }
  const bool overflow = all > p.w;
  // Each arrow takes 28 and a gap of 4, so both cost 64. In a width of 300 the three tabs of 100
  // overflow and 236 is left, enough for two of them at 204.
  const double room = overflow ? p.w - 64 : p.w;
  if (!overflow) tabFirst = 0;
  auto span = [&](int a, int b) {
    double w = 0;
    for (int i = a; i <= b; ++i) w += widths[i] + (i > a ? 4 : 0);
    return w;
  };
  // Scrolls to the chosen day only when it has changed. Doing so on every draw would undo the
  // arrows as soon as they moved it out of sight.
  if (day != tabSeen) {
    tabSeen = day;
    if (tabFirst > day) tabFirst = day;
    while (tabFirst < day && span(tabFirst, day) > room) ++tabFirst;
  }
  tabFirst = std::clamp(tabFirst, 0, n - 1);
  // The first tab is shown even when it is wider than the room; more are added while they fit.
  int last = tabFirst;
  while (last + 1 < n && span(tabFirst, last + 1) <= room) ++last;
  const rect row = p.place(p.w, 28);
  double x = row.x;
  if (overflow) {
    drawArrow(p, "<", "Tabs left", tabFirst > 0, [this] { --tabFirst; }, {row.x, row.y, 28, 28});
    x += 32;
  }
  auto [mx, my] = pointer();
  for (int i = tabFirst; i <= last; ++i) {
    const rect t{x, row.y, widths[i], 28};
    // Moved on before the visibility test, so a skipped tab still takes up its place.
    x += widths[i] + 4;
    const std::string label = "Day " + std::to_string(i + 1);
    kit.note(label, t);
    if (!p.vis(t)) continue;
    const bool chosen = i == day;
    RGBA face = chosen ? colGoodBg : colButton;
    if (t.has(mx, my) && p.r.has(mx, my) && !kit.modalOn() && !kit.hold) face = colButtonH;
    fillRect(p.dst, t.x, t.y, t.w, t.h, face);
    strokeRect(p.dst, t.x, t.y, t.w, t.h, 1, chosen ? colGold : colLine);
    drawText(p.dst, label, t.x + 12, t.y + 6, 14, colText);
    // Premium left in gold, Regular right in green, as the line under the tabs explains. The
    // offsets fit the space dlTabW leaves for them.
    dlMark(p.dst, colGold, dlGives(c.Days[i].Prem), t.x + t.w - 26, t.y + 14);
    dlMark(p.dst, colGood, dlGives(c.Days[i].Reg), t.x + t.w - 14, t.y + 14);
    if (p.hit(t)) day = i;
  }
  if (overflow)
    drawArrow(p, ">", "Tabs right", last < n - 1, [this] { ++tabFirst; }, {row.x + row.w - 28, row.y, 28, 28});
  p.nl();
  p.dim("The two marks after a day: Premium, then Regular. Filled: it gives something.");
}

}  // namespace qm::desk
