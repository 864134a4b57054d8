// The Vodu Zivaruruv's resource bar and its building and spot panels.
#include <algorithm>
#include <cmath>

#include "internal/desk/kit/input.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/options_world.h"
#include "internal/desk/town/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// The two escape sequences bracket the name, so an icon travels inside ordinary text: itemsOf puts
// it before the amount, and the whole string is then measured and drawn like any other.
std::string icon(const char* name) { return std::string("\xEE\x80\x80res:") + name + "\xEE\x80\x81"; }

struct barItem {
  std::string text, tip;
};

// Both barItems, which feeds the width, and drawBar take their entries from here, so the measured
// bar and the drawn one agree. Without a town the list is empty, and drawBar then draws nothing.
std::vector<barItem> itemsOf(const auth::ExcursionTown* t) {
  if (!t) return {};
  const std::string cap = fmtNum(t->ResCap);
  auto res = [&](const char* ic, int v, const char* name) {
    return barItem{icon(ic) + " " + fmtNum(v), lang::OfF("%s (holds up to %s)", lang::Of(name), cap)};
  };
  std::vector<barItem> out = {res("food", t->Res.Food, "Food"),       res("wood", t->Res.Lumber, "Lumber"),
                              res("iron", t->Res.Metal, "Metal"),     res("energy", t->Res.Energy, "Energy"),
                              res("water", t->Res.Water, "Water"),    res("gold", t->Res.Gold, "Gold"),
                              {icon("pop") + lang::OfF(" %d / %d", t->Pop, t->PopRoom), lang::Of("Population")}};
  if (!t->Stored.empty())
    out.push_back({lang::OfF("Stored: %d", int64_t(t->Stored.size())), lang::Of("Stored buildings")});
  return out;
}

}  // namespace

// Falls back to the raw key when there is no town or its Kinds lack the key, so a panel title or
// choice still shows something.
std::string excursionScene::townKindName(const std::string& key) const {
  if (const auto* t = town())
    for (const auto& k : t->Kinds)
      if (k.Key == key) return lang::Of(k.Name);
  return key;
}

std::vector<std::string> excursionScene::barItems() const {
  std::vector<std::string> out;
  for (auto& i : itemsOf(town())) out.push_back(i.text);
  return out;
}

// 16 is the 8 px margin at both ends, and 22 is the gap drawBar leaves after each item, the last
// included. Items 50 and 70 wide give 16 + 72 + 92 = 180. The font size 14 must match drawBar's.
double excursionScene::barWidth() const {
  double w = 16;
  for (const auto& s : barItems()) w += textWidth(s, 14) + 22;
  return w;
}

// Prefers the free stretch of the top row, right of the back button and title, and centres the bar
// there. If the bar is too wide for it, it moves one row down, left of zonesRect, and grows in
// height: 900 px of items in a width of 400 give ceil(2.25) = 3 rows.
rect excursionScene::barRect(const Game& g) const {
  const auto m = excMetricsFor(g);
  const double T = textWidth(lang::Of("Vodu Zivaruruv"), 20);
  const double L = m.pad + m.backW + 16 + T + 18;
  const double R = g.w - 110 - m.pad - 14 - L;
  const double B = barWidth();
  if (B <= R) return {L + (R - B) / 2, m.pad, B, m.H};
  const double R2 = zonesRect(g).x - 14 - m.pad;
  // The floor of 1 keeps the division below from meeting a zero or negative width when the window
  // is very narrow.
  const double W = std::max(1.0, std::min(B, R2));
  const double rows = W >= B ? 1 : std::ceil(B / W);
  return {m.pad + (R2 - W) / 2, m.pad + m.H + 8, W, rows * m.H};
}

void excursionScene::drawBar(Game& g, Image& dst) {
  const auto items = itemsOf(town());
  if (items.empty()) return;
  const auto m = excMetricsFor(g);
  const rect r = barRect(g);
  fillRect(dst, r.x, r.y, r.w, r.h, {20, 18, 14, 216});
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
  double x = r.x + 8, y = r.y;
  auto [px, py] = cursorPos();
  const barItem* tipOf = nullptr;
  double tipX = 0, tipY = 0;
  for (const auto& it : items) {
    const double tw = textWidth(it.text, 14);
    // The second condition keeps an item that is wider than the bar on the row it starts, instead
    // of leaving an empty row before it.
    if (x + tw > r.x + r.w - 4 && x > r.x + 8) {
      y += m.H;
      x = r.x + 8;
    }
    drawText(dst, it.text, x, y + (m.H - 16) / 2, 14, colText);
    // The tip is only remembered here and drawn after the loop, so that later items cannot paint
    // over it.
    if (px >= x && px < x + tw && py >= y && py < y + m.H) tipOf = &it, tipX = x, tipY = y;
    x += tw + 22;
  }
  if (tipOf) {
    const double tw = textWidth(tipOf->tip, 13);
    // Shifts the box left so that it ends at least 4 px before the window's edge: with g.w 1000
    // and tw 188 it starts at 796 at the latest.
    const double bx = std::min(tipX, g.w - (tw + 12) - 4);
    fillRect(dst, bx, tipY + m.H + 4, tw + 12, 22, {16, 14, 11, 240});
    drawText(dst, tipOf->tip, bx + 6, tipY + m.H + 8, 13, colText);
  }
}

// Returns true when Close is pressed; the callers then reset their selection and return before
// drawing any content.
bool excursionScene::panelFrame(Image& dst, const std::string& title, rect r) {
  panelR = r;
  fillRect(dst, r.x, r.y, r.w, r.h, colPanel);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
  drawText(dst, title, r.x + 16, r.y + 16, 18, colGold);
  return smallButton(dst, lang::Of("Close"), colButton, colButtonH, {r.x + r.w - 86, r.y + 12, 72, 28});
}

void excursionScene::drawPanelErr(Image& dst, rect r) {
  if (!townErr.empty()) drawText(dst, townErr, r.x + 16, r.y + r.h - 28, 14, excErrColour);
}

// A selection "b/<ID>" shows that building. Any other key, an empty one included, shows the town
// centre, so whether a panel is open must be decided before this call.
void excursionScene::drawBuildingPanel(Game& g, Image& dst) {
  if (!view) return;
  const auth::TownBuilding* b = nullptr;
  const std::string& key = view->sel;
  std::string title;
  if (key.rfind("b/", 0) == 0) {
    const auth::ExcursionTown* t = town();
    const std::string num = key.substr(2);
    // At most nine digits, and at least one, so std::stoi below can neither overflow an int nor
    // throw.
    const bool digits = !num.empty() && num.size() < 10 && std::all_of(num.begin(), num.end(), ::isdigit);
    if (t && digits)
      for (const auto& x : t->Buildings)
        if (x.ID == std::stoi(num)) b = &x;
    // The selected building may have left the record, for example after being stored; the
    // selection is then dropped.
    if (!b) {
      view->sel.clear();
      return;
    }
    title = townKindName(b->Kind);
  } else {
    title = lang::Of("Town center");
  }
  // With a building and an error the height is 154, which puts the error text at 126, below the
  // Store button's end at 104.
  const double h = (b ? 132 : 82) + (townErr.empty() ? 0 : 22);
  const rect r = townPanelRect(g, h);
  if (panelFrame(dst, title, r)) {
    view->sel.clear();
    return;
  }
  const std::string note = b && !b->Upgradable ? lang::Of("On a small spot: it can never be upgraded.")
                                               : lang::Of("Level 1: a basic building. It gains parts as it is upgraded.");
  drawText(dst, note, r.x + 16, r.y + 44, 13, colDim);
  if (b) {
    if (buttonColored(dst, {r.x + 16, r.y + 66, 150, 38}, lang::Of("Store"), !townBusy, colButton, colButtonH)) {
      auth::TownAction a;
      a.Action = "store";
      a.ID = b->ID;
      townAct(g, a);
    }
    drawText(dst, lang::Of("Takes it off the map. Place it again on any free spot that fits it."), r.x + 180,
             r.y + 77, 13, colDim);
  }
  drawPanelErr(dst, r);
}

std::vector<spotChoice> excursionScene::spotChoices(const std::string& size) const {
  std::vector<spotChoice> out;
  const auth::ExcursionTown* t = town();
  if (!t) return out;
  // A stored building whose kind is not in Kinds fits nowhere and is not offered.
  auto fits = [&](const std::string& kind) {
    for (const auto& k : t->Kinds)
      if (k.Key == kind) return std::find(k.Sizes.begin(), k.Sizes.end(), size) != k.Sizes.end();
    return false;
  };
  for (const auto& s : t->Stored)
    if (fits(s.Kind)) out.push_back({lang::OfF("%s (stored)", townKindName(s.Kind)), s.ID, s.Kind});
  // ID 0 marks a new building; drawSpotPanel tells "place" from "build" by it.
  for (const auto& k : t->Kinds)
    if (std::find(k.Sizes.begin(), k.Sizes.end(), size) != k.Sizes.end()) out.push_back({lang::Of(k.Name), 0, k.Key});
  return out;
}

void excursionScene::drawSpotPanel(Game& g, Image& dst) {
  const auth::ExcursionTown* t = town();
  if (!view) return;
  // The spot is an index into a list that can change between draws, so it is checked each time; -1
  // means none.
  if (!t || view->spot < 0 || size_t(view->spot) >= t->Spots.size()) {
    view->spot = -1;
    return;
  }
  const auth::TownSpot sp = t->Spots[size_t(view->spot)];
  const auto choices = spotChoices(sp.Size);
  // Only the width is needed here, since the height depends on the row count that follows from it.
  const double P = townPanelRect(g, 0).w;
  // A column is a 160 px button plus an 8 px gap: P = 540 gives floor(516 / 168) = 3. At least one
  // column remains, as c is a divisor below. Seven choices then take (7 + 2) / 3 = 3 rows.
  const int c = std::max(1, int(std::floor((P - 24) / 168)));
  const int rows = (int(choices.size()) + c - 1) / c;
  const double h = 48.0 * rows + 78 + (townErr.empty() ? 0 : 22);
  const rect r = townPanelRect(g, h);
  const bool small = sp.Size == "small";
  const std::string title = small ? lang::Of("Build on a small spot") : lang::Of("Build on a large spot");
  std::string note = lang::Of("Free and instant for now.");
  if (small) note += "  " + lang::Of("Buildings on small spots can never be upgraded.");
  if (panelFrame(dst, title, r)) {
    view->spot = -1;
    return;
  }
  drawText(dst, note, r.x + 16, r.y + 44, 13, colDim);
  for (size_t i = 0; i < choices.size(); i++) {
    const auto& ch = choices[i];
    // Fills row by row: with three columns, choice 4 lands in column 1 of row 1, at 184, 114 from
    // the panel's corner.
    const rect b{r.x + 16 + 168.0 * double(i % size_t(c)), r.y + 66 + 48.0 * double(i / size_t(c)), 160, 40};
    const bool pressed = ch.stored ? greenButton(dst, b, ch.label, !townBusy)
                                   : buttonColored(dst, b, ch.label, !townBusy, colButton, colButtonH);
    if (!pressed) continue;
    auth::TownAction a;
    a.Action = ch.stored ? "place" : "build";
    // A stored building is named by its ID and a new one by its kind; the other field keeps its
    // default.
    if (ch.stored) a.ID = ch.stored;
    else a.Kind = ch.kind;
    a.Size = sp.Size;
    a.X = sp.X;
    a.Y = sp.Y;
    townAct(g, a);
    break;  // the town may change under the remaining choices
  }
  drawPanelErr(dst, r);
}

}  // namespace qm::desk
