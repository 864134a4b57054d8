// Internals of Map shared by its .cpp files; include only from them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/game/map.h"
#include "core/game/rwlock.h"

namespace qm::game {

// An inclusive rectangle of cells; empty when x0 > x1 or y0 > y1.
struct CellRect {
  int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  bool empty() const { return X0 > X1 || Y0 > Y1; }
  bool contains(int32_t x, int32_t y) const { return x >= X0 && x <= X1 && y >= Y0 && y <= Y1; }
  // The number of cells (a rectangle spans at most 2^32 x 2^32 of them, so
  // the count is kept wide).
  unsigned __int128 area() const {
    if (empty()) return 0;
    return static_cast<unsigned __int128>(int64_t{X1} - X0 + 1) * static_cast<unsigned __int128>(int64_t{Y1} - Y0 + 1);
  }
  CellRect clip(const CellRect& o) const {
    return {std::max(X0, o.X0), std::max(Y0, o.Y0), std::min(X1, o.X1), std::min(Y1, o.Y1)};
  }
};

inline CellRect chunkRect(int32_t cx, int32_t cy) {
  return {cx * ChunkSize, cy * ChunkSize, cx * ChunkSize + ChunkSize - 1, cy * ChunkSize + ChunkSize - 1};
}

// One pushed change.
struct MapChange {
  bool Remove = false;
  Entity E;
};

struct Map::State {
  std::function<int64_t()> now;
  mutable readerLock lock;
  std::unordered_map<int64_t, Entity> ents;
  // The ids standing on each cell (by cellKey), in the order they came:
  // kept with ents by every writer, so that At looks a cell up instead of
  // walking the whole table. Change ents only through the helpers below.
  std::unordered_map<uint64_t, std::vector<int64_t>> cells;
  bool fog = false;
  std::unordered_set<uint64_t> visible;
  // Counts the writes that may have changed fog or the visible set.
  uint64_t visionWrites = 0;
  struct Held {
    uint64_t ver = 0;
    // Set under the read lock: the planner marks the chunks of every view,
    // and a mark is bookkeeping, not contents, so it leaves Generation be.
    std::atomic<uint64_t> used = 0;
  };
  std::unordered_map<uint64_t, Held> chunks;  // by cellKey(cx, cy)
  bool chunkMode = false;
  int64_t skew = 0;

  // Writer side helpers; the caller holds the write lock.
  void applyChange(MapChange&& c);
  // Inserts e or replaces the entity with its id.
  void put(Entity&& e);
  // Removes the entity at it.
  void drop(std::unordered_map<int64_t, Entity>::iterator it);
  // Removes every entity for which gone(entity) is true.
  template <class Pred>
  void dropIf(Pred gone) {
    for (auto it = ents.begin(); it != ents.end();) {
      if (gone(it->second)) {
        unindex(it->second);
        it = ents.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Removes every entity.
  void clearEntities() {
    ents.clear();
    cells.clear();
  }
  void unindex(const Entity& e);
  // Takes every cell of r out of the visible set.
  void hideRect(const CellRect& r);
  // Puts every cell of r into the visible set.
  void showRect(const CellRect& r);
  // Empties the visible set when fog was off or it has grown too large; fog on.
  void startVision();
  bool chunkHeld(ChunkXY c) const { return chunks.contains(cellKey(c.CX, c.CY)); }
};

// Decoders (map.cpp); each gives "" or the problem. where names the value in
// the problem's text (with its index in a list when index is 0 or more).
std::string decodeEntity(const nlohmann::json& j, Entity& out, std::string_view where, long index = -1);
// The list under key of message j; a missing (or null) list is a problem only
// when required.
std::string decodeEntities(const nlohmann::json& j, const char* key, std::vector<Entity>& out, bool required);
std::string decodeRect(const nlohmann::json& j, CellRect& out, std::string_view where, long index = -1);
std::string decodeRects(const nlohmann::json& j, const char* key, std::vector<CellRect>& out);
// One change (or a batch's "changes") decoded from a parsed document; "" or
// the problem.
std::string decodeChange(const nlohmann::json& j, MapChange& c, std::string_view where, long index);
// The same read straight from the text; false for anything it does not take
// (the document path then decides). Where it succeeds it gives exactly what
// the document path gives.
bool pullChange(std::string_view raw, MapChange& c);
bool pullBatch(std::string_view raw, std::vector<MapChange>& cs);
// A failure of Apply for a message of type that does not decode.
Failure decodeFailure(std::string_view type, const std::string& problem);

// Chunk messages (map_chunks.cpp).
std::expected<bool, Failure> applyChunk(Map::State& s, const nlohmann::json& j);
std::expected<bool, Failure> applyChunkSame(Map::State& s, const nlohmann::json& j);

}  // namespace qm::game
