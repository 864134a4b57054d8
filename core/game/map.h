// The world model: the client's picture of the world around the player. The
// link's reader task applies the world server's pushed messages to it while
// the UI thread reads it every frame, so Map carries its own reader/writer
// lock and hands out copies, never references into its tables.
//
// Cells: x and y are 32-bit; y grows upward. The map is also cut into chunks
// of 32 x 32 cells: the chunk of (x, y) is (x >> 5, y >> 5), so x = -1 lies in
// chunk -1. Once the first chunk message arrives the model is in chunk mode:
// pushed changes for chunks that are not held are then dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/errors.h"
#include "core/game/player.h"

namespace qm::game {

// A unit's journey.
struct Move {
  int32_t ToX = 0;          // "to_x"
  int32_t ToY = 0;          // "to_y"
  int64_t ArrivesAt = 0;    // "arrives_at", server Unix ms
  bool operator==(const Move&) const = default;
};

// One object on the map (unit, building, castle, nature). Every key is
// optional; a missing one leaves the zero value.
struct Entity {
  int64_t ID = 0;           // "id"; the key of the entity table
  int32_t Type = 0;         // "type": the object's type id in the rules catalog
  std::string Class;        // "class": "unit", "building", "nature" or another
  int64_t Owner = 0;        // "owner": the owning player's id; 0 for nature
  int32_t X = 0;            // "x"
  int32_t Y = 0;            // "y"
  int32_t HP = 0;           // "hp"
  int32_t MaxHP = 0;        // "max_hp"
  int32_t Level = 0;        // "level": a building's level, a unit's experience level
  int64_t ReadyAt = 0;      // "ready_at", server Unix ms: its current work is done
  double Upkeep = 0;        // "upkeep": food eaten per hour
  int32_t XP = 0;           // "xp"
  int32_t XPMax = 0;        // "xp_max"
  int32_t PromoteTo = 0;    // "promote_to"
  int32_t LabMax = 0;       // "lab_max": highest experience level; <= 0: none
  int64_t ExposeAt = 0;     // "expose_at", server Unix ms
  int64_t ExposeWarn = 0;   // "expose_warn", server Unix ms
  int32_t Workers = 0;      // "workers"
  int32_t MaxWorkers = 0;   // "max_workers"
  int32_t Queue = 0;        // "queue": jobs in its queue
  int32_t Energy = 0;       // "energy" as of EnergyAt
  int32_t MaxEnergy = 0;    // "max_energy"
  int64_t EnergyAt = 0;     // "energy_at", server Unix ms; 0: Energy is current
  double EnergyRate = 0;    // "energy_rate": energy gained per second after EnergyAt
  int32_t Bonus = 0;        // "bonus": resource nodes next to a site; a scout tower's ordinal
  bool Water = false;       // "water": a production site with the water bonus
  std::vector<int32_t> Techs;        // "techs"
  std::vector<int32_t> Researching;  // "researching"
  int32_t Research = 0;     // "research": the technology researched now; 0: none
  bool Movable = false;     // "movable"
  int64_t ResearchAt = 0;   // "research_at", server Unix ms
  std::vector<int32_t> ResearchQ;    // "research_queue"
  std::optional<::qm::game::Move> Move;  // "move"
  int32_t Zone = 0;         // "zone"
  bool Charged = false;     // "charged": a charged bunker
  int32_t Ritual = 0;       // "ritual"
  std::string Name;         // "name": shown only through DisplayName

  // SafeName of Name: a name that breaks the name rules is not shown at all.
  std::string DisplayName() const;
  bool operator==(const Entity&) const = default;
};

// The chunk of a cell and the cells of a chunk.
struct ChunkXY {
  int32_t CX = 0;
  int32_t CY = 0;
  bool operator==(const ChunkXY&) const = default;
};
inline constexpr int32_t ChunkSize = 32;
inline constexpr ChunkXY chunkOf(int32_t x, int32_t y) { return {x >> 5, y >> 5}; }
// Chunk coordinates whose cells all fit in 32-bit cell coordinates.
inline constexpr int32_t ChunkMin = INT32_MIN >> 5;
inline constexpr int32_t ChunkMax = INT32_MAX >> 5;

// The key of a cell in the visible set: x in the upper 32 bits, y taken as an
// unsigned 32-bit value in the lower 32 bits.
inline constexpr uint64_t cellKey(int32_t x, int32_t y) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y);
}

// One held chunk: the version the server gave its contents and the planner's
// tick at which it was last in or next to the view (0 when newly held).
struct HeldChunkInfo {
  ChunkXY At;
  uint64_t Ver = 0;
  uint64_t Used = 0;
};

// The visible set is rebuilt from empty by a "vision" or "chunk" message once
// it holds more than this many cells.
inline constexpr std::size_t VisibleLimit = 500000;
// A "vision" message that would make more cells visible than this is refused
// as malformed: no honest view comes near it, and one bad rectangle must not
// exhaust memory or stall the link.
inline constexpr std::size_t VisionCellLimit = std::size_t{1} << 22;

class Map {
 public:
  // localNowMs gives the local Unix time in ms (the system clock when empty);
  // tests pass a fixed clock. A new Map has no entities, fog off, no chunks,
  // chunk mode off and clock offset 0.
  explicit Map(std::function<int64_t()> localNowMs = {});
  ~Map();
  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;

  // Applies one pushed message of the given "type" ("snapshot", "region",
  // "vision", "change", "change_batch", "chunk", "chunk_same"); raw is the
  // whole message as it came. Gives whether it was applied; any other type is
  // (false, no error). A message that fails to decode changes nothing and
  // fails with ErrDecode naming the problem. Writer.
  std::expected<bool, Failure> Apply(std::string_view type, std::string_view raw);

  // A copy of the entity with that id. Reader.
  std::optional<Entity> Get(int64_t id) const;
  // Calls fn with every entity, in no fixed order, holding the read lock
  // throughout: fn may call any reading operation of this Map, never a
  // writing one, and must copy what it keeps past its return. Reader.
  void Each(const std::function<void(const Entity&)>& fn) const;
  // Copies of the entities on a cell: units first, then buildings, then
  // nature, then other classes. Reader.
  std::vector<Entity> At(int32_t x, int32_t y) const;
  // The nature around a cell: each cell within radius on both axes, the cell
  // itself left out, that holds an entity of class "nature", with its type
  // (the last one walked where two share a cell). Reader.
  std::map<std::pair<int32_t, int32_t>, int32_t> NatureNear(int32_t x, int32_t y, int32_t radius) const;
  std::size_t Len() const;
  // Changes whenever a writer has touched the model: drawing code keeps what
  // it worked out from the entities while this stays the same.
  uint64_t Generation() const;
  // Changes whenever a writer may have changed Fog or the visible set (and
  // only then, unlike Generation): the fog's drawing keeps its grid while
  // this stays the same.
  uint64_t VisionGeneration() const;
  // False until the first "vision" or "chunk" message.
  bool Fog() const;
  // True when fog is off; else whether the cell is in the visible set.
  bool Visible(int32_t x, int32_t y) const;
  // Visible of every cell of the w × h block with low corner (x0, y0), row by
  // row into seen (w·h bytes, 1 for visible), under one read lock. The block
  // lies within 32-bit cell coordinates.
  void VisibleBlock(int32_t x0, int32_t y0, int32_t w, int32_t h, uint8_t* seen) const;
  // The number of cells in the visible set.
  std::size_t VisibleCells() const;
  // The server's clock: local Unix time in ms plus the offset. Reader.
  int64_t ServerNow() const;
  // The offset: server time minus local time, in ms. Reader.
  int64_t Skew() const;
  // Sets the offset (from a queue answer, for example). Writer.
  void SetSkew(int64_t ms);

  // Chunk store.
  bool ChunkMode() const;
  // The held chunk's version, or nothing when not held. Reader.
  std::optional<uint64_t> HeldChunk(int32_t cx, int32_t cy) const;
  // The number of held chunks. Reader.
  std::size_t HeldChunks() const;
  // Every held chunk with its version and use mark, in no fixed order. Reader.
  std::vector<HeldChunkInfo> HeldChunkList() const;
  // Sets the use mark of a held chunk; nothing when not held. The mark is
  // bookkeeping, not contents: Generation stays as it was. Reader.
  void TouchChunk(int32_t cx, int32_t cy, uint64_t tick);
  // At most n held chunks for which keep is false (all when keep is empty),
  // least used first (order among equal marks not fixed). keep runs under the
  // read lock and must not write to this Map. Reader.
  std::vector<ChunkXY> LeastUsed(std::size_t n, const std::function<bool(int32_t cx, int32_t cy)>& keep = {}) const;
  // Forgets the listed chunks, takes their cells out of the visible set and
  // removes every entity standing in any of them. Nothing for an empty list.
  // Writer.
  void DropChunks(const std::vector<ChunkXY>& chunks);
  // In chunk mode the entity table and the visible set become empty; always,
  // every chunk is forgotten and chunk mode goes off. Fog stays. Writer.
  void ClearChunks();

  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace qm::game
