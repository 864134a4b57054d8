// The chunk store of Map: the chunks of 32 x 32 cells the client holds, with
// the version the server gave each and the planner's last use of it.
#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/game/jsonread.h"
#include "core/game/map.h"
#include "core/game/map_state.h"

namespace qm::game {

using json = nlohmann::json;

namespace {

struct ChunkHead {
  int32_t CX = 0;
  int32_t CY = 0;
  uint64_t V = 0;
};

// "cx", "cy" and "v" of a chunk message; all three are needed, and a chunk
// must lie where its cells have 32-bit coordinates.
std::string decodeHead(const json& j, ChunkHead& h) {
  static constexpr const char* keys[] = {"cx", "cy", "v"};
  for (const char* k : keys) {
    // A null counts as missing. The lookups by j[...] below rely on this loop, since operator[] on
    // a const document needs the key to exist.
    auto it = j.find(k);
    if (it == j.end() || it->is_null()) return fmt::format("\"{}\" is missing", k);
  }
  if (!jsonread::fields::readInt(j["cx"], h.CX) || h.CX < ChunkMin || h.CX > ChunkMax)
    return "\"cx\" is not a chunk column";
  if (!jsonread::fields::readInt(j["cy"], h.CY) || h.CY < ChunkMin || h.CY > ChunkMax)
    return "\"cy\" is not a chunk row";
  if (!jsonread::fields::readInt(j["v"], h.V)) return "\"v\" is not a version";
  return {};
}

}  // namespace

// Decodes the whole message before taking the lock, so a malformed one leaves the state as it was.
// Gives true once the chunk is stored.
std::expected<bool, Failure> applyChunk(Map::State& s, const json& j) {
  ChunkHead h;
  std::vector<Entity> es;
  std::vector<CellRect> vis;
  std::string err = decodeHead(j, h);
  if (err.empty()) err = decodeEntities(j, "entities", es, false);
  if (err.empty()) err = decodeRects(j, "visible", vis);
  if (!err.empty()) return std::unexpected(decodeFailure("chunk", err));
  const CellRect area = chunkRect(h.CX, h.CY);
  const ChunkXY at{h.CX, h.CY};

  std::unique_lock g(s.lock);
  s.chunkMode = true;
  // The old entities go by position before the new ones are put in; in the other order this would
  // remove those just received.
  s.dropIf([&](const Entity& e) { return chunkOf(e.X, e.Y) == at; });
  for (auto& e : es) s.put(std::move(e));
  s.visionWrites++;
  // Has to come before any cell is hidden or shown, since it may empty the visible set.
  s.startVision();
  s.hideRect(area);
  // Clipping leaves the sight of other chunks alone: for chunk (1, 1), cells 32 to 63, a span of
  // 30..35 becomes 32..35.
  for (const auto& v : vis) s.showRect(v.clip(area));
  s.chunks[cellKey(h.CX, h.CY)].ver = h.V;  // a chunk held before keeps its use mark
  return true;
}

// Sets the version of a held chunk and leaves entities and sight alone; a chunk not held is not
// added. Gives false even when the version or the mode changed.
std::expected<bool, Failure> applyChunkSame(Map::State& s, const json& j) {
  ChunkHead h;
  std::string err = decodeHead(j, h);
  if (!err.empty()) return std::unexpected(decodeFailure("chunk_same", err));
  std::unique_lock g(s.lock);
  s.chunkMode = true;
  if (auto it = s.chunks.find(cellKey(h.CX, h.CY)); it != s.chunks.end()) it->second.ver = h.V;
  return false;
}

namespace {

// Undoes cellKey, which has the column in the high 32 bits and the row in the low:
// 0x00000001FFFFFFFF gives (1, -1).
ChunkXY chunkFromKey(uint64_t k) {
  return {static_cast<int32_t>(static_cast<uint32_t>(k >> 32)), static_cast<int32_t>(static_cast<uint32_t>(k))};
}

}  // namespace

bool Map::ChunkMode() const {
  std::shared_lock g(s_->lock);
  return s_->chunkMode;
}

std::optional<uint64_t> Map::HeldChunk(int32_t cx, int32_t cy) const {
  std::shared_lock g(s_->lock);
  auto it = s_->chunks.find(cellKey(cx, cy));
  if (it == s_->chunks.end()) return std::nullopt;
  return it->second.ver;
}

std::size_t Map::HeldChunks() const {
  std::shared_lock g(s_->lock);
  return s_->chunks.size();
}

std::vector<HeldChunkInfo> Map::HeldChunkList() const {
  std::shared_lock g(s_->lock);
  std::vector<HeldChunkInfo> out;
  out.reserve(s_->chunks.size());
  for (const auto& [k, h] : s_->chunks)
    out.push_back({chunkFromKey(k), h.ver, h.used.load(std::memory_order_relaxed)});
  return out;
}

// The read lock is enough because the table keeps its shape and the mark is atomic. A chunk not
// held is ignored.
void Map::TouchChunk(int32_t cx, int32_t cy, uint64_t tick) {
  std::shared_lock g(s_->lock);
  if (auto it = s_->chunks.find(cellKey(cx, cy)); it != s_->chunks.end())
    it->second.used.store(tick, std::memory_order_relaxed);
}

// Copies the candidates under the read lock and sorts them after releasing it, so the answer may
// be out of date once returned. keep runs with the lock held and must not wait for the write lock.
// Marks 50, 10, 40, 0, 30, 20 on columns 0 to 5 with n = 3 give columns 3, 1, 5; equal marks come
// in no fixed order.
std::vector<ChunkXY> Map::LeastUsed(std::size_t n, const std::function<bool(int32_t, int32_t)>& keep) const {
  std::vector<std::pair<uint64_t, ChunkXY>> cand;
  {
    std::shared_lock g(s_->lock);
    cand.reserve(s_->chunks.size());
    for (const auto& [k, h] : s_->chunks) {
      ChunkXY c = chunkFromKey(k);
      if (keep && keep(c.CX, c.CY)) continue;
      cand.push_back({h.used.load(std::memory_order_relaxed), c});
    }
  }
  n = std::min(n, cand.size());
  auto byUse = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::partial_sort(cand.begin(), cand.begin() + static_cast<std::ptrdiff_t>(n), cand.end(), byUse);
  std::vector<ChunkXY> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(cand[i].second);
  return out;
}

// The chunks need not be held and may repeat: entities and visible cells are removed by
// coordinates either way.
void Map::DropChunks(const std::vector<ChunkXY>& chunks) {
  if (chunks.empty()) return;
  std::unordered_set<uint64_t> gone;
  for (const auto& c : chunks) gone.insert(cellKey(c.CX, c.CY));
  std::unique_lock g(s_->lock);
  State& s = *s_;
  s.visionWrites++;
  for (const auto& c : chunks) {
    s.chunks.erase(cellKey(c.CX, c.CY));
    // Coordinates past the map's edge have no cells.
    if (c.CX < ChunkMin || c.CX > ChunkMax || c.CY < ChunkMin || c.CY > ChunkMax) continue;
    s.hideRect(chunkRect(c.CX, c.CY));
  }
  s.dropIf([&](const Entity& e) {
    ChunkXY c = chunkOf(e.X, e.Y);
    return gone.contains(cellKey(c.CX, c.CY));
  });
}

// Outside chunk mode the entities and the visible set stay. Fog is not touched, so where it was on
// it stays on.
void Map::ClearChunks() {
  std::unique_lock g(s_->lock);
  if (s_->chunkMode) {
    s_->clearEntities();
    s_->visible.clear();
    s_->visionWrites++;
  }
  s_->chunks.clear();
  s_->chunkMode = false;
}

}  // namespace qm::game
