// The seeded world: a map fixture that names a "seed" and leaves the nature
// to the peer's generator, so a large world with every kind of ground and
// water needs only its hand-placed entities written out. The generated
// entities are numbered by their cell, so the same seed gives the same ids.
#include "world/impl.h"
#include "world/gen.h"

#include <charconv>
#include <set>

namespace qm::peer {

using json = nlohmann::json;

namespace {

constexpr std::int64_t kGeneratedIds = 50'000'000;  // + y·width + x
constexpr int kUnmappedSide = 3 * genZone;           // a world without a map fixture

// FNV-1a of a world's id: its generated nature is the same on every run.
std::uint64_t seedOf(const std::string& world) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : world) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

void entityTimesFromNow(json& e, std::int64_t now) {
  if (!e.is_object()) return;
  if (auto v = intOf(e, "ready_in_s")) e["ready_at"] = now + *v * 1000, e.erase("ready_in_s");
  if (auto v = intOf(e, "expose_in_s")) e["expose_at"] = now + *v * 1000, e.erase("expose_in_s");
  auto mv = e.find("move");
  if (mv == e.end() || !mv->is_object()) return;
  if (auto v = intOf(*mv, "arrives_in_s")) (*mv)["arrives_at"] = now + *v * 1000, mv->erase("arrives_in_s");
  if (auto v = intOf(*mv, "departed_s_ago")) (*mv)["departed_at"] = now - *v * 1000, mv->erase("departed_s_ago");
}

// The fixture's "relations" (asker id -> owner id -> word) and "rules" (laid
// over the rule book) belong to its world.
void WorldServer::Impl::seedRelative(json& j, const std::string& world) {
  const std::int64_t now = opts.now();
  if (auto es = j.find("entities"); es != j.end() && es->is_array())
    for (auto& e : *es) entityTimesFromNow(e, now);
  seedRelations(j, world);
  seedLoyalty(j, world);
  if (auto r = j.find("rules"); r != j.end() && r->is_object()) rulesOver[world] = *r;
}

// A fixture's "relations": asker id -> owner id -> word, both ids base-10
// whole numbers (others are skipped).
void WorldServer::Impl::seedRelations(const json& j, const std::string& world) {
  auto rs = j.find("relations");
  if (rs == j.end() || !rs->is_object()) return;
  auto id = [](const std::string& t) -> std::uint64_t {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc() && end == t.data() + t.size() ? v : 0;
  };
  for (auto& [asker, owners] : rs->items()) {
    if (!owners.is_object() || id(asker) == 0) continue;
    for (auto& [owner, word] : owners.items())
      if (word.is_string() && id(owner) != 0) relations[world][{id(asker), id(owner)}] = word.get<std::string>();
  }
}

bool WorldServer::Impl::seedGenerated() {
  std::optional<json> j;
  if (opts.seededFile.empty()) return true;
  if (!readFixture(opts.seededFile, j, error)) return false;
  if (!j) return true;
  auto seed = intOf(*j, "seed");
  if (!seed) {
    error = "world: " + opts.seededFile + ": \"seed\" is not a whole number";
    return false;
  }
  int w = static_cast<int>(intOf(*j, "width").value_or(400)), h = static_cast<int>(intOf(*j, "height").value_or(300));
  if (w < genZone || h < genZone || w > 4000 || h > 4000) {
    error = "world: " + opts.seededFile + ": \"width\" and \"height\" must be whole numbers from 100 to 4000";
    return false;
  }
  // The generator makes whole zones.
  (*j)["width"] = w / genZone * genZone;
  (*j)["height"] = h / genZone * genZone;
  std::string world = textOf(*j, "world");
  if (world.empty() && !opts.worlds.empty()) world = opts.worlds.front();
  seedRelative(*j, world);
  if (!seedMap(*j, opts.seededFile)) return false;
  pendingNature[world] = {static_cast<std::uint64_t>(*seed), w, h};
  return true;
}

void WorldServer::Impl::seedUnmapped() {
  for (auto& w : opts.worlds) {
    if (mapped.contains(w)) continue;
    WorldMap& m = maps[w];
    m.width = m.height = kUnmappedSide;
    pendingNature[w] = {seedOf(w), kUnmappedSide, kUnmappedSide};
  }
}

void WorldServer::Impl::natureL(const std::string& world) {
  auto p = pendingNature.find(world);
  if (p == pendingNature.end()) return;
  GenWorld gen = generateWorld(p->second.seed, p->second.width, p->second.height);
  pendingNature.erase(p);
  WorldMap& m = maps[world];
  // A hand-placed entity keeps its cell: nothing is generated under it.
  std::set<std::pair<std::int64_t, std::int64_t>> taken;
  for (auto& [id, e] : m.entities) taken.insert({intOf(e, "x").value_or(-1), intOf(e, "y").value_or(-1)});
  for (int y = 0; y < gen.height; y++)
    for (int x = 0; x < gen.width; x++) {
      int type = gen.at(x, y);
      if (type == 0 || taken.contains({x, y})) continue;
      auto id = static_cast<std::uint64_t>(kGeneratedIds + static_cast<std::int64_t>(y) * gen.width + x);
      m.entities[id] = {{"id", id}, {"type", type}, {"class", "nature"}, {"owner", 0}, {"x", x}, {"y", y}};
    }
}

}  // namespace qm::peer
