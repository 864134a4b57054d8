/*
 * Draws the icon rows of the side panel and the coloured node blocks and timeline bars of a pane,
 * with pictures and colours from two tables keyed by name. A panel row moves y first and then
 * draws only if it meets the clip; tooltips go to the scene through hooks that may be empty. A
 * pane block works in scrolled content coordinates: beginNode saves position, indent and width in
 * a mark and narrows the pane, and endBox takes that mark to close the block. autoNode builds on
 * this by keeping one open mark in the pane and closing it before the next heading's block.
 */
#include "internal/desk/kit/pics.h"

#include <algorithm>

#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr RGBA kTrack{20, 17, 12, 255};  // the timeline bar behind its parts

// The private-use characters that open and close an inline picture in text.
constexpr std::string_view kPicOpen = "\xEE\x80\x80";   // U+E000
constexpr std::string_view kPicClose = "\xEE\x80\x81";  // U+E001

// Closes the pane's automatic node, when one is open.
void closeAuto(pane& p) {
  if (!p.autoBox) return;
  // The mark is copied out and autoBox emptied before endBox runs, so the pane no longer holds an
  // automatic node by then.
  boxMark m = *p.autoBox;
  p.autoBox.reset();
  p.endBox(m);
}

// The resource icons learn the row keys before any text is drawn.
const bool picIconsAdded = (addPanelPicIcons(), true);

}  // namespace

const std::map<std::string, panelPic, std::less<>>& panelPics() {
  // Built on first use, so the start-up call behind picIconsAdded finds it complete whatever order
  // source files are initialised in. std::less<> lets a string_view be looked up without making a
  // string.
  static const std::map<std::string, panelPic, std::less<>> table{
      {"pop", {"population.png", "picrow.population_space"}},
      {"storage", {"storage.png", "picrow.storage_space"}},
      {"water", {"waterbonus.png", "picrow.water_bonus"}},
      {"vision", {"vision.png", "picrow.vision"}},
      {"worker", {"worker.png", "picrow.worker_places"}},
      {"hp", {"heart.png", "picrow.hit_points"}},
      {"attack", {"sword.gif", "picrow.attack"}},
      {"defense", {"shield.gif", "picrow.defense"}},
      {"energy", {"energy.gif", "picrow.energy"}},
      {"upkeep", {"food.gif", "picrow.upkeep"}},
      {"speed", {"speed.png", "picrow.speed"}},
      {"steps", {"steps.png", "picrow.energy_per_tile"}},
      {"attackenergy", {"sword.gif", "picrow.energy_per_attack"}},
      {"range", {"range.png", "picrow.attack_range"}},
      {"gold", {"gold.gif", "picrow.gold"}},
      {"goldincome", {"gold.gif", "picrow.gold_income"}},
      {"goldprod", {"gold.gif", "picrow.gold_production"}},
      {"ironprod", {"iron.gif", "picrow.iron_production"}},
      {"woodprod", {"wood.gif", "picrow.wood_production"}},
      {"foodprod", {"food.gif", "picrow.food_production"}},
      {"iron", {"iron.gif", "picrow.iron"}},
      {"wood", {"wood.gif", "picrow.wood"}},
      {"food", {"food.gif", "picrow.food"}},
  };
  return table;
}

void addPanelPicIcons() {
  auto& icons = resIcons();
  for (const auto& [key, pic] : panelPics()) icons.try_emplace(key, pic.file);
}

void panel::kvLabel(std::string_view key, std::string_view label, std::string_view value, std::string_view extra,
                    RGBA colour, std::string_view tip) {
  double top = y;
  y += 20;
  // Touching is not overlapping: with a clip ending at 200, a row at 181 is drawn and one at 200
  // is not.
  if (!(clip.y < top + 20 && top < clip.y + clip.h)) return;
  auto pic = panelPics().find(key);
  if (pic != panelPics().end() && s != nullptr && sceneAssets) {
    Assets* a = sceneAssets(*s);
    Image img = a ? a->UI(pic->second.file) : Image();
    if (img && img.width() > 0 && img.height() > 0) {
      // 16 pixels high, unless that makes it wider than 20.
      double k = 16.0 / img.height();
      // A 32 × 16 picture starts at scale 1 and is cut to 0.625, so 20 × 10; a 16 × 32 one stays
      // at 0.5, so 8 × 16.
      if (k * img.width() > 20) k = 20.0 / img.width();
      engine::DrawImageOptions op;
      op.geoM.scale(k, k);
      op.geoM.translate(x, top);
      op.filter = engine::Filter::linear;
      drawImg(dst, img, &op);
    }
  }
  // The label starts at 24 with or without an icon, so labels line up; an icon is at most 20 wide.
  drawText(dst, label, x + 24, top, 13, colour);
  double right = x + w;
  if (!extra.empty()) {
    double ew = textWidth(extra, 13);
    drawText(dst, extra, right - ew, top, 13, colGood);
    right -= ew;
  }
  drawText(dst, value, right - textWidth(value, 13), top, 13, colour);
  std::string t(tip);
  // With no tip and an unknown key t stays empty, and picTip returns at once.
  if (t.empty() && pic != panelPics().end()) t = lang::T(pic->second.name);
  picTip(t, {x, top - 2, w, 20});
}

void panel::kv(const Image& icon, std::optional<RGBA> tint, std::string_view left, std::string_view right, RGBA c) {
  const double top = y;
  y += 20;
  if (!(clip.y < top + 20 && top < clip.y + clip.h)) return;
  kit.note(left, {x, top, w, 20});
  double tx = x;
  if (icon && icon.width() > 0 && icon.height() > 0) {
    const double k = 16.0 / icon.height();
    engine::DrawImageOptions op;
    op.geoM.scale(k, k);
    op.geoM.translate(x, top);
    op.filter = engine::Filter::linear;
    drawImg(dst, icon, &op);
    // The width has no cap here, unlike in kvLabel: a 32 × 16 icon puts the text at x + 38.
    tx = x + icon.width() * k + 6;
  } else if (tint) {
    fillRect(dst, x, top + 2, 13, 13, *tint);
    tx = x + 19;
  }
  drawText(dst, left, tx, top, 13, c);
  if (!right.empty()) drawText(dst, right, x + w - textWidth(right, 13), top, 13, c);
}

void panel::rule() {
  const double top = y;
  y += 5;
  if (clip.y < top + 4 && top < clip.y + clip.h) fillRect(dst, x, top, w, 1, colLine);
}

void panel::picTip(std::string_view tip, rect r) {
  // An empty tip would only wipe the tip another widget set this frame.
  if (tip.empty() || s == nullptr) return;
  auto [px, py] = pointer();
  if (sceneNoticeTip && r.has(px, py) && clip.has(px, py)) sceneNoticeTip(*s, tip, px, py);
  // On a touch screen one tap can set both tips, the hover tip above and this one, which also
  // carries its end time.
  if (touchMode && clickedIn(r, clip) && sceneTapTip) sceneTapTip(*s, tip, px, py, timeNowPlus());
}

std::optional<std::string> picOfToken(std::string_view text) {
  constexpr std::string_view res = "res:";
  if (!text.starts_with(kPicOpen) || !text.ends_with(kPicClose)) return std::nullopt;
  text.remove_prefix(kPicOpen.size());
  if (text.size() < kPicClose.size()) return std::nullopt;
  text.remove_suffix(kPicClose.size());
  if (!text.starts_with(res)) return std::nullopt;
  text.remove_prefix(res.size());
  // An empty key, from "res:" alone, ends here too, since the table has no such entry.
  if (panelPics().find(text) == panelPics().end()) return std::nullopt;
  return std::string(text);
}

tapClock::time_point timeNowPlus() { return tapClock::now() + std::chrono::milliseconds(2500); }

namespace {

std::map<std::string, nodeStyle, std::less<>>& styleTable() {
  // Header, title and accent share one type, so a swapped pair would still compile; the order is
  // that of nodeStyle's fields.
  auto st = [](RGBA h, RGBA t, RGBA a, std::string tag) { return nodeStyle{h, t, a, std::move(tag)}; };
  static std::map<std::string, nodeStyle, std::less<>> table{
      {"boon", st({47, 74, 49, 255}, {223, 245, 224, 255}, {159, 224, 163, 255}, "BOON")},
      {"relic", st({90, 42, 36, 255}, {251, 228, 224, 255}, {240, 167, 157, 255}, "RUINED RELIC")},
      {"hill", st({77, 61, 22, 255}, {247, 234, 195, 255}, {232, 199, 106, 255}, "KING OF THE HILL")},
      {"world", st({77, 61, 22, 255}, {247, 234, 195, 255}, {232, 199, 106, 255}, "WORLD")},
      {"user", st({36, 56, 79, 255}, {220, 233, 247, 255}, {140, 184, 232, 255}, "USER")},
      {"mgmt", st({31, 74, 71, 255}, {217, 242, 238, 255}, {127, 209, 198, 255}, "MANAGEMENT")},
      {"config", st({58, 47, 90, 255}, {230, 224, 247, 255}, {179, 164, 232, 255}, "CONFIG")},
      {"machine", st({51, 64, 47, 255}, {227, 236, 223, 255}, {168, 196, 154, 255}, "MACHINE")},
      {"ruined", st({61, 34, 48, 255}, {243, 223, 233, 255}, {217, 143, 179, 255}, "RUINED SURGE")},
      {"ruinedsurge", st({61, 34, 48, 255}, {243, 223, 233, 255}, {217, 143, 179, 255}, "RUINED SURGE")},
      {"apoc", st({69, 20, 20, 255}, {248, 220, 216, 255}, {255, 123, 107, 255}, "RUINED APOCALYPSE")},
      {"neutral", st({42, 35, 24, 255}, {236, 227, 207, 255}, {216, 180, 90, 255}, "")},
      {"danger", st({90, 42, 36, 255}, {251, 228, 224, 255}, {240, 167, 157, 255}, "ATTENTION")},
  };
  return table;
}

}  // namespace

const std::map<std::string, nodeStyle, std::less<>>& nodeStyles() { return styleTable(); }

// Writes to the same map that nodeStyles hands out. std::map keeps its elements in place, so a
// style reference taken earlier stays valid but shows the new values.
void addNodeStyle(const std::string& kind, const nodeStyle& style) { styleTable()[kind] = style; }

const nodeStyle& nodeStyleOf(std::string_view kind) {
  const auto& t = nodeStyles();
  auto it = t.find(kind);
  // The fallback is used without a test, so "world" must stay in the table; addNodeStyle can
  // replace it but not remove it.
  return it != t.end() ? it->second : t.find("world")->second;
}

boxMark pane::beginNode(std::string_view kindName, std::string_view title, std::string_view tagText) {
  nl();
  const nodeStyle& st = nodeStyleOf(kindName);
  std::string_view tg = tagText.empty() ? std::string_view(st.tag) : tagText;
  double x = r.x + 14 + ind;
  double top = r.y + cy - sc->y;
  // Set even when the band is scrolled away, so that a control drawn at the
  // port lands on this block (clipped) and never on the block before it.
  port = {x + 3, top + 4, 22, 22};
  if (paneShowAll || (r.y < top + 30 && top < r.y + r.h)) {
    fillRect(dst, x, top, w, 30, st.hdr);
    fillRect(dst, x + 9, top + 10, 9, 9, st.accent);
    double tw = tg.empty() ? 0 : textWidth(tg, 11);
    // The title starts 26 in and may take w - tw - 60: at 364 wide without a tag, 304. With a tag,
    // at least 24 px stay free between the two.
    drawText(dst, fit(title, 16, w - tw - 60), x + 26, top + 6, 16, st.title);
    if (!tg.empty()) drawText(dst, tg, x + w - tw - 10, top + 9, 11, st.accent);
  }
  // Taken before the changes below, since it must hold the outer values: from cy 32, ind 0 and w
  // 364 the pane goes on at cy 70, ind 12 and w 340.
  boxMark m{cy, ind, w, st.accent};
  cy += 38;
  ind += 12;
  w -= 24;
  ++boxDepth;
  return m;
}

// Tells whether the heading became a node's header. False means no node was begun: the pane has no
// kind, or a box the caller opened is still open.
bool pane::autoNode(std::string_view title) {
  if (kind.empty()) return false;
  if (autoBox) {
    // A box the caller opened inside the node is still open: closing the
    // node now would leave that box's indent behind for the rest of the pane.
    if (boxDepth > 1) return false;
    closeAuto(*this);
  }
  if (boxDepth != 0) return false;
  autoBox = beginNode(kind, trimSpace(title), "");
  return true;
}

void pane::timeline(const std::vector<barPart>& parts) {
  nl();
  double x0 = r.x + 14 + ind;
  double top = r.y + cy - sc->y;
  // Each part is kept inside what is left of the bar, whatever its share says.
  auto widthOf = [&](const barPart& p, double used) { return std::clamp(p.frac * w, 0.0, std::max(0.0, w - used)); };
  if (paneShowAll || (r.y < top + 8 && top < r.y + r.h)) {
    fillRect(dst, x0, top, w, 8, kTrack);
    double used = 0;
    for (const barPart& p : parts) {
      // On a 364 px bar, shares of 0.8 and 0.8 give 291.2 and then the 72.8 left; a negative share
      // gives 0.
      double pw = widthOf(p, used);
      fillRect(dst, x0 + used, top, pw, 8, p.c);
      used += pw;
    }
  }
  cy += 12;
  top = r.y + cy - sc->y;
  if (r.y < top + 16 && top < r.y + r.h) {
    // Starts from 0 again with the same widths, so that each label begins under its own part.
    double used = 0;
    for (const barPart& p : parts) {
      double pw = widthOf(p, used);
      if (!p.label.empty() && pw > 0) drawText(dst, fit(p.label, 11, pw - 4), x0 + used, top, 11, p.c);
      used += pw;
    }
  }
  cy += 22;
}

}  // namespace qm::desk

