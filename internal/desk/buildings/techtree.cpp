/*
 * Lays out, draws and handles the technology tree of one castle, anew in each frame. drawTechTree
 * takes the categories as tabs, gets the chosen one's techs from techsOf, places them with
 * layoutTechs and joins them with treeEdges. For every visible tile techTileOf works out a state
 * from the castle's record, the selected armory and the player's stock; drawing, tooltip and click
 * all go by that state. The tab, scroll and hovered tech live in the shared buildState between
 * frames. A click only opens a confirmation, whose button sends the order.
 */
#include "internal/desk/buildings/techtree.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "internal/desk/buildings/state.h"
#include "internal/desk/buildings/techicons.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr RGBA edgeDone{47, 154, 69, 255}, edgeOpen{90, 80, 64, 255};
constexpr RGBA greyTile{58, 55, 47, 255}, greyBorder{74, 70, 64, 255}, plainBorder{58, 50, 38, 255};
constexpr RGBA greyInk{119, 115, 106, 255}, ink{243, 230, 196, 255}, veil{20, 18, 14, 160}, band{20, 18, 14, 208};

template <class V, class T>
bool has(const V& v, T x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

RGBA techTileColor(const std::string& key) {
  if (key == "land") return {59, 107, 54, 255};
  if (key == "housing") return {44, 99, 102, 255};
  if (key == "military") return {122, 51, 40, 255};
  if (key == "logistics") return {74, 66, 122, 255};
  if (key == "production") return {122, 92, 28, 255};
  return {90, 74, 48, 255};
}

std::vector<game::TechCategory> techCategories(const playScene& s) {
  if (s.cat && !s.cat->Book.TechCategories.empty()) return s.cat->Book.TechCategories;
  game::TechCategory all;
  all.Name = lang::T("techtree.all_research");
  return {all};
}

// Returns copies, so the places given below do not change the catalog.
std::vector<game::Tech> techsOf(const playScene& s, const game::TechCategory& c) {
  std::vector<game::Tech> out;
  if (!s.cat) return out;
  if (!c.Key.empty() || !s.cat->Book.TechCategories.empty()) {
    for (const game::Tech& t : s.cat->Techs)
      if (t.Category == c.Key) out.push_back(t);
    return out;
  }
  for (size_t i = 0; i < s.cat->Techs.size(); ++i) {
    game::Tech t = s.cat->Techs[i];
    // Without categories the techs fill rows of six in catalog order: index 8 goes to row 1,
    // column 2.
    t.Row = int64_t(i / 6), t.Col = double(i % 6);
    out.push_back(std::move(t));
  }
  return out;
}

// Fits the widest row into the canvas by solving for the tile size: columns are 1.25 tiles apart,
// so a row with largest column 4 is 6 tiles wide. A canvas of 476 px without labels gives (476 -
// 28) / 6 = 74.7. At the minimum of 40 the row may be wider than the canvas. The rectangles are in
// dst's coordinates before scrolling, and an empty list still counts as one row.
techLayout layoutTechs(const std::vector<game::Tech>& techs, bool rowLabels, rect canvas) {
  techLayout l;
  double maxCol = 0;
  int64_t maxRow = 0;
  for (const game::Tech& t : techs) maxCol = std::max(maxCol, t.Col), maxRow = std::max(maxRow, t.Row);
  l.rows = int(std::max<int64_t>(maxRow + 1, 1));
  const double L = rowLabels ? 92 : 14;
  l.tile = std::clamp((canvas.w - L - 14) / (1 + 1.25 * maxCol), 40.0, 76.0);
  l.pitch = 1.25 * l.tile;
  // Below a 76 px tile this leaves 44.2 px for its name and the edges.
  l.rowH = 10 + 1.45 * l.tile;
  l.contentH = 8 + l.rows * l.rowH;
  l.left = canvas.x + L;
  for (const game::Tech& t : techs)
    l.rects[t.ID] = {canvas.x + L + t.Col * l.pitch, canvas.y + 6 + double(t.Row) * l.rowH, l.tile, l.tile};
  return l;
}

// Picks the prerequisites worth a line; the tile's text and the tooltip tell the rest. A tech with
// a single prerequisite in the list keeps its line at any distance. With several, a line is
// dropped if two or more such techs share the prerequisite or if it lies more than one row up.
std::vector<std::pair<int64_t, int64_t>> treeEdges(const std::vector<game::Tech>& techs) {
  std::map<int64_t, const game::Tech*> byID;
  for (const game::Tech& t : techs) byID[t.ID] = &t;
  std::map<int64_t, int> shared;
  // The set makes a prerequisite listed twice by one tech count once.
  for (const game::Tech& t : techs)
    if (t.Needs.size() > 1)
      for (int64_t n : std::set<int64_t>(t.Needs.begin(), t.Needs.end())) ++shared[n];
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const game::Tech& t : techs)
    for (int64_t n : t.Needs) {
      auto it = byID.find(n);
      // A prerequisite in another category has no tile here to draw from.
      if (it == byID.end()) continue;
      if (t.Needs.size() > 1 && (shared[n] >= 2 || t.Row - it->second->Row > 1)) continue;
      out.emplace_back(n, t.ID);
    }
  return out;
}

// An armory without a known queue, or with 0 places in it, counts as having one.
int researchSlots(playScene& s, const game::Entity& armory) {
  const auto& qs = ordersOf(s).queues;
  auto it = qs.find(armory.ID);
  return it != qs.end() && it->second.q.Slots > 0 ? it->second.q.Slots : 1;
}

// The tech in progress takes a place too: with two places, one in progress and none queued leaves
// room, one more queued fills it.
bool armoryBusy(playScene& s, const game::Entity& armory) {
  return armory.Research != 0 && int(armory.ResearchQ.size()) + 1 >= researchSlots(s, armory);
}

// The first rule that matches decides, so the order is part of the result. Membership comes before
// everything, even a researched tech; researched comes before in progress; lack of resources is
// reported last, when nothing else stands in the way. Without an armory its level and queue are
// not checked, and the tile can still be ready.
techTile techTileOf(playScene& s, const game::Player& me, const game::Entity* armory, const game::CastleTech& ct,
                    const game::Tech& t) {
  if (s.cat && s.cat->TechPremium(t.ID) && !me.WorldMember) return {6, lang::T("techtree.unlocks_with_world_premium")};
  const auto id = int32_t(t.ID);
  if (has(ct.Techs, id)) return {1, ""};
  if (has(ct.Researching, id) || (armory && (armory->Research == id || has(armory->ResearchQ, id))))
    return {2, "researching"};
  // Only the first missing prerequisite is named, as the tile has little room.
  for (int64_t n : t.Needs)
    if (!has(ct.Techs, int32_t(n))) return {3, lang::T("techtree.needs_s", techShort(s, n))};
  if (armory) {
    if (armory->Level < t.ArmoryLevel) return {3, lang::T("techtree.needs_armory_lvl_d", t.ArmoryLevel)};
    if (armoryBusy(s, *armory)) return {5, lang::T("techtree.queue_full")};
  }
  return {anyOf(missingOf(&me, t.Cost)) ? 4 : 0, ""};
}

void drawTechTile(playScene& s, Image& dst, const techTile& st, rect r, const game::Tech& t) {
  // Kinds from 3 up cannot be researched now: not available, short of resources, queue full,
  // members only.
  const bool grey = st.kind >= 3;
  const RGBA bg = grey ? greyTile : techTileColor(t.Category);
  fillRect(dst, r.x, r.y, r.w, r.h, bg);
  strokeRect(dst, r.x, r.y, r.w, r.h, 2, st.kind == 2 ? colGold : grey ? greyBorder : plainBorder);
  drawGlyph(dst, glyphOf(t), grey ? greyInk : ink, bg, r.x + 0.16 * r.w, r.y + 0.16 * r.w, 0.68 * r.w);
  // Kind 4 has no text, so a tech that is only too expensive is grey but not veiled.
  if (!st.text.empty() && st.kind != 2) {
    fillRect(dst, r.x + 2, r.y + 2, r.w - 4, r.h - 4, veil);
    const auto lines = wrap(st.text, 11, r.w - 8);
    double y = r.y + (r.h - 13 * double(lines.size())) / 2;
    for (const std::string& l : lines) {
      drawText(dst, l, r.x + (r.w - textWidth(l, 11)) / 2, y, 11, RGBA{255, 255, 255, 255});
      y += 13;
    }
  }
  if (st.kind == 2) {
    fillRect(dst, r.x + 2, r.y + r.h - 16, r.w - 4, 14, band);
    drawText(dst, "researching", r.x + (r.w - textWidth("researching", 11)) / 2, r.y + r.h - 15, 11, colGold);
  }
  if (st.kind == 1) drawCompleteBadge(dst, r.x + r.w / 2, r.y + r.h / 2, r.w);
  if (st.kind == 6 && s.g) slot(playHook.memberCrown, s, *s.g, dst, rect{r.x + r.w - 24, r.y + 2, 22, 20}, "");
}

// Kinds 1, 2, 3 and 5 ignore the click. A ready tile without an armory asks for one, since the
// order needs an armory to go to.
void techTileClicked(playScene& s, const game::Player& me, const techTile& st, const game::Entity* armory,
                     const game::Tech& t) {
  if (st.kind == 6) return slot(playHook.openMemberPage, s);
  if (st.kind == 4) return notEnough(s, missingOf(&me, t.Cost), 0);
  if (st.kind != 0) return;
  if (!armory) return s.say(lang::T("techtree.to_research_it_select_an_armory"));
  auto d = std::make_shared<dialog>();
  d->title = lang::T("techtree.research_s", t.Name);
  d->lines = dialogLines({t.Name + ".", t.Effect, lang::T("techtree.cost_s", costText(t.Cost)),
                          lang::T("techtree.time") + fmtDur(t.Seconds)});
  playScene* sp = &s;
  // The button runs in a later frame, when the armory and tech passed in may be gone, so their ids
  // and the name are captured by value. The scene is held by pointer and must outlive the dialog,
  // which it owns.
  const int64_t entity = armory->ID, type = t.ID;
  const std::string name = t.Name;
  d->buttons.push_back({lang::T("techtree.research_2"), [sp, entity, type, name] {
                          sp->command("research", nlohmann::json{{"entity", entity}, {"type", type}},
                                      sp->afterOrder(lang::T("techtree.researching_s", name), entity));
                        }});
  d->buttons.push_back({lang::T("techtree.cancel"), nullptr});
  d->openedAt = std::chrono::steady_clock::now();
  s.dlg = std::move(d);
}

// One pass from the left, taking the first pair that matches and not looking again at what was put
// in. The long pair must stay before " lvl ": "Military Science lvl 2" becomes "Mil. Science 2".
std::string techShort(const playScene& s, int64_t id) {
  static const std::pair<std::string_view, std::string_view> pairs[] = {
      {"Military Science lvl ", "Mil. Science "}, {" lvl ", " "}, {"Construction", "Constr."}, {"Advanced", "Adv."}};
  const std::string name = techName(s, id);
  std::string out;
  for (size_t i = 0; i < name.size();) {
    bool done = false;
    for (auto [from, to] : pairs)
      if (std::string_view(name).substr(i, from.size()) == from) {
        out += to;
        i += from.size();
        done = true;
        break;
      }
    if (!done) out += name[i++];
  }
  return out;
}

bool drawTechTab(Image& dst, const std::string& label, RGBA tint, bool active, rect r) {
  // Blends from a dark base (k = 0) to the tint (k = 1). The active tab's 1.15 goes beyond the
  // tint, hence the clamp: a red of 122 gives 136 there and 80 at 0.58.
  auto mix = [&](double k) {
    auto ch = [&](uint8_t t, uint8_t b) { return uint8_t(std::clamp(int(b + k * (int(t) - int(b))), 0, 255)); };
    return RGBA{ch(tint.r, 24), ch(tint.g, 22), ch(tint.b, 18), 255};
  };
  const auto [px, py] = pointer();
  fillRect(dst, r.x, r.y, r.w, r.h, mix(active ? 1.15 : r.has(px, py) ? 0.75 : 0.58));
  if (active) strokeRect(dst, r.x, r.y, r.w, r.h, 2, colGold);
  else strokeRect(dst, r.x, r.y, r.w, r.h, 1, mix(0.9));
  drawText(dst, label, r.x + (r.w - textWidth(label, 15)) / 2, r.y + (r.h - 15) / 2 - 1, 15,
           active ? RGBA{255, 242, 200, 255} : RGBA{232, 224, 208, 255});
  kit.note(label, r);
  return clicked(r);
}

void drawTechTree(playScene& s, Image& dst, const game::Player& me, const game::Entity* armory, rect area,
                  const game::CastleTech& ct) {
  buildState& b = buildOf(s);
  const std::vector<game::TechCategory> cats = techCategories(s);
  // The number of categories can differ from that of the last frame, so the kept tab is brought
  // back into range.
  b.techTab = std::clamp(b.techTab, 0, int(cats.size()) - 1);

  // Tabs: counted labels while they fit, then bare names; the margin shrinks to fit.
  std::vector<std::string> labels;
  // Each tab adds a gap of 6 after itself; starting at -6 takes back the one after the last.
  double sum = -6;
  for (const auto& c : cats) {
    int done = 0, all = 0;
    for (const game::Tech& t : techsOf(s, c)) ++all, done += has(ct.Techs, int32_t(t.ID));
    labels.push_back(fmt::format("{} ({}/{})", c.Name, done, all));
    sum += textWidth(labels.back(), 15) + 26 + 6;
  }
  // All labels lose their counts together, even if dropping one would do.
  if (sum > area.w)
    for (size_t i = 0; i < cats.size(); ++i) labels[i] = cats[i].Name;
  auto widthAt = [&](double p) {
    double w = -6;
    for (const auto& l : labels) w += textWidth(l, 15) + p + 6;
    return w;
  };
  double pad = 26;
  while (pad > 6 && widthAt(pad) > area.w) pad -= 2;
  double tx = area.x;
  for (size_t i = 0; i < cats.size(); ++i) {
    const double w = textWidth(labels[i], 15) + pad;
    if (drawTechTab(dst, labels[i], techTileColor(cats[i].Key), int(i) == b.techTab, rect{tx, area.y, w, 30})) {
      // The category is read after this loop, so the clicked tab's tree appears in the same frame.
      // Its height may differ, so it starts at the top.
      b.techTab = int(i);
      b.techScroll = 0;
    }
    tx += w + 6;
  }

  const game::TechCategory& cat = cats[size_t(b.techTab)];
  const std::vector<game::Tech> techs = techsOf(s, cat);
  const rect canvas{area.x, area.y + 40, area.w, area.h - 40};
  const techLayout lay = layoutTechs(techs, !cat.Rows.empty(), canvas);

  // Scrolling, in whole pixels.
  const auto [px, py] = pointer();
  if (canvas.has(px, py)) b.techScroll -= pxScroll("tech", 40);
  if (canvas.h >= lay.contentH) b.techScroll = 0;
  else b.techScroll = std::clamp(b.techScroll, 0, int(lay.contentH - canvas.h) + 10);
  // Content and limit both allow 10 px below the last row: 1210 px of content in a canvas of 300
  // scrolls to 920 at most.
  b.techScroll = int(scrollBarInput("tech", canvas, b.techScroll, lay.contentH + 10, canvas.h, false));
  const double sy = b.techScroll;

  // Cuts off what scrolls above or below the canvas, so tiles cannot cover the tabs. Drawing into
  // it keeps dst's coordinates.
  Image clip = subImg(dst, engine::IntRect{int(std::floor(canvas.x)), int(std::floor(canvas.y)),
                                           int(std::ceil(canvas.x + canvas.w)), int(std::ceil(canvas.y + canvas.h))});
  for (size_t r = 0; r < cat.Rows.size() && int(r) < lay.rows; ++r) {
    const double y = canvas.y + 6 + double(r) * lay.rowH - sy;
    fillRect(clip, area.x, y - 5, area.w, 1, colLine);
    const auto lines = wrap(cat.Rows[r], 12, 80);
    for (size_t k = 0; k < lines.size(); ++k)
      drawText(clip, lines[k], area.x + 4, y + 14 * double(k) + 0.3 * lay.tile, 12, colDim);
  }
  for (auto [n, t] : treeEdges(techs)) {
    const rect a = lay.rects.at(n), z = lay.rects.at(t);
    const double x0 = a.x + a.w / 2, y0 = a.y + a.h - sy, x1 = z.x + z.w / 2, y1 = z.y - sy;
    // Between neighbouring rows the line bends halfway. Over longer ways that could run through a
    // tile: with 76 px tiles two rows apart, halfway is 82 px down, while the row between covers
    // 44 to 120. So it bends 12 + 15.2 px below the prerequisite, in the free strip under its row.
    const double mid = std::abs(y1 - y0) > 1.2 * lay.rowH ? y0 + 12 + 0.2 * lay.tile : (y0 + y1) / 2;
    const RGBA c = has(ct.Techs, int32_t(n)) ? edgeDone : edgeOpen;
    vecStrokeLine(clip, float(x0), float(y0), float(x0), float(mid), 2, c, true);
    vecStrokeLine(clip, float(x0), float(mid), float(x1), float(mid), 2, c, true);
    vecStrokeLine(clip, float(x1), float(mid), float(x1), float(y1), 2, c, true);
  }
  std::vector<const game::Tech*> order;
  for (const game::Tech& t : techs) order.push_back(&t);
  // Going by id makes drawing independent of the catalog's order; where tiles overlap, the higher
  // id lies on top and takes the hover.
  std::sort(order.begin(), order.end(), [](const game::Tech* a, const game::Tech* z) { return a->ID < z->ID; });
  b.techHover = 0;
  const game::Tech* hovered = nullptr;
  for (const game::Tech* t : order) {
    rect r = lay.rects.at(t->ID);
    r.y -= sy;
    if (r.y + r.h < canvas.y || r.y > canvas.y + canvas.h) continue;
    const techTile st = techTileOf(s, me, armory, ct, *t);
    drawTechTile(s, clip, st, r, *t);
    const auto lines = wrap(techShort(s, t->ID), 11, lay.pitch - 4);
    for (size_t k = 0; k < lines.size() && k < 2; ++k)
      drawText(clip, lines[k], r.x + (r.w - textWidth(lines[k], 11)) / 2, r.y + r.h + 3 + 13 * double(k), 11,
               colText);
    if (r.has(px, py) && canvas.has(px, py)) {
      b.techHover = t->ID;
      hovered = t;
    }
    // The click must also lie in the canvas, or a tile scrolled partly under the tabs would react
    // to a click on a tab.
    if (pendingClick.ok && canvas.has(pendingClick.x, pendingClick.y) && clicked(r))
      techTileClicked(s, me, st, armory, *t);
  }
  // Drawn after the tiles and into dst, so the tip is neither covered by them nor cut at the
  // canvas.
  if (hovered)
    drawTechTip(s, dst, me, techTileOf(s, me, armory, ct, *hovered), area, lay.rects.at(hovered->ID), sy, ct,
                *hovered);
  drawScrollBar(dst, canvas, sy, lay.contentH + 10, canvas.h);
}

}  // namespace qm::desk
