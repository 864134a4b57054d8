/*
 * Outlines castles by their owner's relation to the player, and enemy units in sight, over the
 * play scene's map. A drawing pass first lets relationsFresh send a "relations" order for owners
 * not asked lately; the answer is merged into the scene's relState, and outlines appear once that
 * holds entries. Asking and drawing read one cached walk of the world model, so a pass over an
 * unchanged model doesn't visit its entities again.
 */
#include "internal/desk/map/relations.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/map/minimap.h"
#include "internal/desk/map/squares.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

namespace {

RGBA relAlpha(RGBA c) { return {c.r, c.g, c.b, 224}; }

std::optional<RGBA> relKeyColour(std::string_view key) {
  for (const mmKind& k : mmKinds)
    if (key == k.key) return relAlpha(k.col);
  return std::nullopt;
}

const char* relOverlay(std::string_view rel) {
  if (rel == "ally") return "allied_castles";
  if (rel == "enemy") return "enemy_castles";
  if (rel == "member") return "empire_castles";
  return nullptr;
}

}  // namespace

relState& relsOf(playScene& s) {
  if (!s.rels) s.rels = std::make_shared<relState>();
  return *s.rels;
}

// Merges into st: owners missing from the answer keep their old word. True means that the
// "relations" object was there, even when none of its entries could be used.
bool readRelations(relState& st, std::string_view data) {
  const nlohmann::json j = jsontext::Parse(data);
  if (!j.is_object()) return false;
  auto it = j.find("relations");
  if (it == j.end() || !it->is_object()) return false;
  for (const auto& [k, v] : it->items()) {
    int64_t id = 0;
    const char* end = k.data() + k.size();
    auto [p, ec] = std::from_chars(k.data(), end, id, 10);
    // The whole key has to be a number: "12x" stops short of the end and is skipped, and the other
    // entries still count.
    if (ec != std::errc() || p != end || k.empty() || !v.is_string()) continue;
    st.rel[id] = v.get<std::string>();
  }
  return true;
}

namespace {

// What the outlines take from the world model, kept while the model is
// unchanged: one walk per change instead of two every frame. Both lists in
// the model's order.
struct relWalk {
  modelStamp stamp;
  std::vector<int64_t> owners;  // of buildings and units, ascending, each once
  struct spot {
    int32_t x, y, type;
    uint32_t owner;  // index into owners
  };
  std::vector<spot> buildings, units;
};

// Needs s.m to be set. The walk is one static shared by all calls, so a reference from an earlier
// call shows the new lists after a rebuild.
const relWalk& relWalkOf(playScene& s) {
  static relWalk w;
  if (w.stamp.fresh(s.m)) return w;
  struct seen {
    int32_t x, y, type;
    int64_t owner;
    bool building;
  };
  std::vector<seen> all;
  s.m->Each([&](const game::Entity& e) {
    const bool building = e.Class == "building";
    if (building || e.Class == "unit") all.push_back({e.X, e.Y, e.Type, e.Owner, building});
  });
  w.owners.clear();
  for (const seen& e : all) w.owners.push_back(e.owner);
  std::sort(w.owners.begin(), w.owners.end());
  w.owners.erase(std::unique(w.owners.begin(), w.owners.end()), w.owners.end());
  w.buildings.clear();
  w.units.clear();
  for (const seen& e : all) {
    // The owner is always in the sorted list, so the search hits it exactly: owners 7, 3, 7 give
    // the list 3, 7 and the indices 1, 0, 1.
    const auto ix = uint32_t(std::lower_bound(w.owners.begin(), w.owners.end(), e.owner) - w.owners.begin());
    (e.building ? w.buildings : w.units).push_back({e.x, e.y, e.type, ix});
  }
  return w;
}

}  // namespace

void relationsFresh(playScene& s) {
  relState& st = relsOf(s);
  if (st.busy || !s.m) return;
  const auto now = std::chrono::steady_clock::now();
  const std::shared_ptr<game::Player> me = s.player();
  const int64_t own = me ? me->ID : -1;
  std::vector<int64_t> ask;
  // In ascending owner id, so that a cap takes the same owners every time.
  for (int64_t o : relWalkOf(s).owners) {
    if (ask.size() >= relMaxOwners) break;
    if (!relCounted(o, own)) continue;
    // Owners skipped here don't use up the cap, so a later call moves on to higher ids.
    if (auto a = st.at.find(o); a != st.at.end() && now - a->second < relEvery) continue;
    ask.push_back(o);
  }
  if (ask.empty()) return;
  // Stamped on sending, not on the answer: after a failed order these owners wait out relEvery as
  // well.
  for (int64_t o : ask) st.at[o] = now;
  st.busy = true;
  std::weak_ptr<relState> w = s.rels;
  s.command("relations", {{"entities", ask}}, [w](const game::Result& r) {
    auto p = w.lock();
    if (!p) return;
    // Cleared on failure too, or no further order would be sent.
    p->busy = false;
    if (r.OK) readRelations(*p, r.Data);
  });
}

// An ally's blue is fixed here, while a member takes the "ally" colour of mmKinds; the yellow is
// used when the key isn't found there.
std::optional<RGBA> areaOutlineColour(std::string_view rel) {
  const char* key = rel == "ally" ? nullptr : rel == "enemy" ? "enemy" : rel == "member" ? "ally" : nullptr;
  if (rel == "ally") return RGBA{74, 138, 232, 224};
  if (!key) return std::nullopt;
  return relKeyColour(key).value_or(RGBA{255, 216, 31, 224});
}

std::optional<RGBA> areaOutline(std::string_view rel) {
  const char* ov = relOverlay(rel);
  if (!ov) return std::nullopt;
  if (slot(playHook.overlayOff, std::string(ov))) return std::nullopt;
  const RGBA def = *areaOutlineColour(rel);
  return playHook.overlayColour ? playHook.overlayColour(ov, def) : def;
}

void drawRelationOutlines(playScene& s, Game&, Image& dst, rect R) {
  if (!s.cat || s.cell < 10 || !s.m) return;
  const std::shared_ptr<game::Player> me = s.player();
  if (!me) return;
  // Has to come before the empty check below: with no relations yet, returning first would mean
  // never asking for them.
  relationsFresh(s);
  const relState& st = relsOf(s);
  if (st.rel.empty()) return;
  const double r = double(s.cat->Book.Castle.Radius) + 0.5;
  const bool troops = !slot(playHook.overlayOff, std::string("hostile_troop"));
  const RGBA troopC =
      playHook.overlayColour ? playHook.overlayColour("hostile_troop", colHostileTroop) : colHostileTroop;
  // The outline of each relation word, asked once a frame.
  std::vector<std::pair<const std::string*, std::optional<RGBA>>> looks;
  // looks keeps pointers to words inside st.rel, which this pass leaves unchanged. An empty colour
  // is kept too, so a switched-off overlay is also looked up once.
  auto outlineOf = [&](const std::string& rel) {
    for (const auto& [w, c] : looks)
      if (*w == rel) return c;
    looks.push_back({&rel, areaOutline(rel)});
    return looks.back().second;
  };
  // Each owner's relation looked up once, none for one not counted.
  const relWalk& w = relWalkOf(s);
  std::vector<const std::string*> relOf(w.owners.size(), nullptr);
  for (size_t i = 0; i < w.owners.size(); i++) {
    if (!relCounted(w.owners[i], me->ID)) continue;
    if (auto it = st.rel.find(w.owners[i]); it != st.rel.end()) relOf[i] = &it->second;
  }
  for (const relWalk::spot& b : w.buildings) {
    const std::string* rel = relOf[b.owner];
    if (!rel || s.cat->Role(b.type) != "castle") continue;
    if (auto c = outlineOf(*rel)) strokeSquare(s, dst, *c, R, b.x, b.y, r, 2);
  }
  if (!troops) return;
  for (const relWalk::spot& u : w.units) {
    const std::string* rel = relOf[u.owner];
    if (rel && *rel == "enemy" && s.m->Visible(u.x, u.y)) strokeSquare(s, dst, troopC, R, u.x, u.y, 0.5, 2);
  }
}

}  // namespace qm::desk
