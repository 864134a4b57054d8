/*
 * Turns the world server's pushed messages into changes of one shared, lock-guarded world model
 * and answers the readers' questions about it. A message is decoded in full into local values
 * before the write lock is taken, so the message kinds handled here in full leave the model alone
 * when decoding fails, and readers wait only while finished values are put in. Single changes and
 * batches first try a quick pull reader over the raw text and fall back to a parsed document,
 * whose decoders name the fault. Both routes share one key table and one member reader, so they
 * fill an entity alike. The entity table and the per-cell id lists must change together, which is
 * why entities go in and out through put and drop. Readers copy results out under the shared lock.
 */
#include "core/game/map.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/game/jsonread.h"
#include "core/game/map_pull.h"
#include "core/game/map_state.h"
#include "core/jsontext/parse.h"
#include "core/netretry/saturate.h"

namespace qm::game {

using json = nlohmann::json;

namespace {

// The name of a value in a problem's text: where, or where[index].
std::string named(std::string_view where, long index) {
  // A negative index marks a value that stands alone: ("change", -1) gives "change", while
  // ("entities", 3) gives "entities[3]".
  return index < 0 ? std::string(where) : fmt::format("{}[{}]", where, index);
}

// A null counts as read here but leaves dst as it was. Callers that need a zero, or that refuse
// null, have to test for it themselves.
template <class T>
bool readInt(const json& v, T& dst) {
  return jsonread::fields::readInt(v, dst);
}

// The entity's keys. One walk over the object's members with a table lookup
// per member is several times cheaper than asking the object for each of the
// forty keys: entity changes are the bulk of what the link carries.
enum class Key : uint8_t {
  // A new entity field needs a Key here, its text in keyTable and a case in readMember. A key
  // without a table entry is skipped without an error.
  ID, Type, Class, Owner, X, Y, HP, MaxHP, Level, ReadyAt, Upkeep, XP, XPMax, PromoteTo, LabMax, ExposeAt,
  ExposeWarn, Workers, MaxWorkers, Queue, Energy, MaxEnergy, EnergyAt, EnergyRate, Bonus, Water, Techs,
  Researching, Research, Movable, ResearchAt, ResearchQ, Move, Zone, Charged, Ritual, Name,
};

const std::unordered_map<std::string_view, Key>& keyTable() {
  // Built on the first call and only read afterwards; the language makes that first initialisation
  // thread-safe. The views point at string literals, so they stay valid for the whole run.
  static const std::unordered_map<std::string_view, Key> t{
      {"id", Key::ID},
      {"type", Key::Type},
      {"class", Key::Class},
      {"owner", Key::Owner},
      {"x", Key::X},
      {"y", Key::Y},
      {"hp", Key::HP},
      {"max_hp", Key::MaxHP},
      {"level", Key::Level},
      {"ready_at", Key::ReadyAt},
      {"upkeep", Key::Upkeep},
      {"xp", Key::XP},
      {"xp_max", Key::XPMax},
      {"promote_to", Key::PromoteTo},
      {"lab_max", Key::LabMax},
      {"expose_at", Key::ExposeAt},
      {"expose_warn", Key::ExposeWarn},
      {"workers", Key::Workers},
      {"max_workers", Key::MaxWorkers},
      {"queue", Key::Queue},
      {"energy", Key::Energy},
      {"max_energy", Key::MaxEnergy},
      {"energy_at", Key::EnergyAt},
      {"energy_rate", Key::EnergyRate},
      {"bonus", Key::Bonus},
      {"water", Key::Water},
      {"techs", Key::Techs},
      {"researching", Key::Researching},
      {"research", Key::Research},
      {"movable", Key::Movable},
      {"research_at", Key::ResearchAt},
      {"research_queue", Key::ResearchQ},
      {"move", Key::Move},
      {"zone", Key::Zone},
      {"charged", Key::Charged},
      {"ritual", Key::Ritual},
      {"name", Key::Name},
  };
  return t;
}

// A value being read: a node of a parsed document (jsonSource) or the text
// under a pull reader (pullSource). Both give the same answers: null is the
// zero value, and a value of the wrong type or range is false.
struct jsonSource {
  // Refers into the parsed document and owns nothing, so it must not outlive the node it reads.
  const json& v;
  template <class T>
  bool integer(T& dst) {
    // The zero is stored explicitly because readInt would leave the old value in place on null.
    if (v.is_null()) return dst = T{}, true;
    return readInt(v, dst);
  }
  bool real(double& dst) {
    if (v.is_null()) return dst = 0, true;
    if (!v.is_number()) return false;
    dst = v.get<double>();
    return true;
  }
  bool flag(bool& dst) {
    if (v.is_null()) return dst = false, true;
    if (!v.is_boolean()) return false;
    dst = v.get<bool>();
    return true;
  }
  bool text(std::string& dst) {
    if (v.is_null()) return dst.clear(), true;
    if (!v.is_string()) return false;
    dst = v.get_ref<const std::string&>();
    return true;
  }
  bool ints(std::vector<int32_t>& dst) {
    dst.clear();
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    dst.reserve(v.size());
    for (const json& x : v) {
      int32_t n = 0;
      // Null is tested first since readInt would accept it and a 0 would slip into the list. A
      // null list is empty, but a null item makes the whole list wrong.
      if (x.is_null() || !readInt(x, n)) return false;
      dst.push_back(n);
    }
    return true;
  }
  bool move(std::optional<game::Move>& dst) {
    dst.reset();
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    // Filled apart from dst, so a journey with one bad coordinate leaves dst empty instead of half
    // set. Keys other than the three are ignored, and missing ones stay 0.
    game::Move m;
    for (auto it = v.begin(); it != v.end(); ++it) {
      jsonSource s{*it};
      const std::string& k = it.key();
      bool ok = true;
      if (k == "to_x") ok = s.integer(m.ToX);
      else if (k == "to_y") ok = s.integer(m.ToY);
      else if (k == "arrives_at") ok = s.integer(m.ArrivesAt);
      if (!ok) return false;
    }
    dst = m;
    return true;
  }
};

struct pullSource {
  // Shared with the caller: reading a value moves the one position in the text. Each handler
  // therefore has to consume exactly its own value before the next member can be read.
  pull::reader& r;
  template <class T>
  bool integer(T& dst) {
    // Null must overwrite dst here too: if a key is repeated in the text, the field may already
    // hold the earlier value.
    if (r.null()) return dst = T{}, true;
    return r.integer(dst);
  }
  bool real(double& dst) {
    if (r.null()) return dst = 0, true;
    pull::Number n;
    if (!r.number(n)) return false;
    // The reader keeps whole numbers apart from fractions, so an integer such as 3 given for a
    // real field has to be converted from its own slot.
    dst = n.kind == pull::Number::Pos ? static_cast<double>(n.pos)
          : n.kind == pull::Number::Neg ? static_cast<double>(n.neg)
                                        : n.real;
    return true;
  }
  bool flag(bool& dst) {
    if (r.null()) return dst = false, true;
    if (r.literal("true")) return dst = true, true;
    if (r.literal("false")) return dst = false, true;
    return false;
  }
  bool text(std::string& dst) {
    if (r.null()) return dst.clear(), true;
    return r.peek() == '"' && r.string(dst);
  }
  bool ints(std::vector<int32_t>& dst) {
    dst.clear();
    if (r.null()) return true;
    return r.array([&] {
      int32_t n = 0;
      // Null items are refused here just as jsonSource refuses them, so both routes accept the
      // same lists.
      if (r.peek() == 'n' || !r.integer(n)) return false;
      dst.push_back(n);
      return true;
    });
  }
  bool move(std::optional<game::Move>& dst) {
    dst.reset();
    if (r.null()) return true;
    game::Move m;
    bool ok = r.object([&](std::string_view k) {
      pullSource s{r};
      if (k == "to_x") return s.integer(m.ToX);
      if (k == "to_y") return s.integer(m.ToY);
      if (k == "arrives_at") return s.integer(m.ArrivesAt);
      // The value of an unknown key still has to be consumed, or the reader would stand in the
      // middle of this member.
      return r.skip(1);
    });
    // Stored only once the whole object has been read; on failure dst keeps the empty state set
    // above.
    if (ok) dst = m;
    return ok;
  }
};

// Reads one member into e; false when its value has the wrong type or range.
template <class Src>
bool readMember(Key k, Src& v, Entity& e) {
  // There is no default label, so a compiler that warns about switches can point out a Key that
  // was added without a case.
  switch (k) {
    case Key::ID: return v.integer(e.ID);
    case Key::Type: return v.integer(e.Type);
    case Key::Class: return v.text(e.Class);
    case Key::Owner: return v.integer(e.Owner);
    case Key::X: return v.integer(e.X);
    case Key::Y: return v.integer(e.Y);
    case Key::HP: return v.integer(e.HP);
    case Key::MaxHP: return v.integer(e.MaxHP);
    case Key::Level: return v.integer(e.Level);
    case Key::ReadyAt: return v.integer(e.ReadyAt);
    case Key::Upkeep: return v.real(e.Upkeep);
    case Key::XP: return v.integer(e.XP);
    case Key::XPMax: return v.integer(e.XPMax);
    case Key::PromoteTo: return v.integer(e.PromoteTo);
    case Key::LabMax: return v.integer(e.LabMax);
    case Key::ExposeAt: return v.integer(e.ExposeAt);
    case Key::ExposeWarn: return v.integer(e.ExposeWarn);
    case Key::Workers: return v.integer(e.Workers);
    case Key::MaxWorkers: return v.integer(e.MaxWorkers);
    case Key::Queue: return v.integer(e.Queue);
    case Key::Energy: return v.integer(e.Energy);
    case Key::MaxEnergy: return v.integer(e.MaxEnergy);
    case Key::EnergyAt: return v.integer(e.EnergyAt);
    case Key::EnergyRate: return v.real(e.EnergyRate);
    case Key::Bonus: return v.integer(e.Bonus);
    case Key::Water: return v.flag(e.Water);
    case Key::Techs: return v.ints(e.Techs);
    case Key::Researching: return v.ints(e.Researching);
    case Key::Research: return v.integer(e.Research);
    case Key::Movable: return v.flag(e.Movable);
    case Key::ResearchAt: return v.integer(e.ResearchAt);
    case Key::ResearchQ: return v.ints(e.ResearchQ);
    case Key::Move: return v.move(e.Move);
    case Key::Zone: return v.integer(e.Zone);
    case Key::Charged: return v.flag(e.Charged);
    case Key::Ritual: return v.integer(e.Ritual);
    case Key::Name: return v.text(e.Name);
  }
  return false;
}

// Treats a missing key and a null alike. The pointer leads into j and is good only while j lives
// unchanged.
const json* member(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

std::string decodeEntity(const json& j, Entity& out, std::string_view where, long index) {
  if (!j.is_object()) return named(where, index) + " is not an object";
  const auto& table = keyTable();
  // Decoding into a fresh entity makes missing keys zero and leaves out untouched on failure. The
  // result replaces out as a whole; nothing is merged with its earlier fields.
  Entity e;
  for (auto it = j.begin(); it != j.end(); ++it) {
    auto k = table.find(it.key());
    if (k == table.end()) continue;
    jsonSource src{*it};
    // An "hp" of 3000000000 does not fit 32 bits, so for the fourth item of "entities" the text
    // begins with entities[3]: "hp".
    if (!readMember(k->second, src, e))
      return fmt::format("{}: \"{}\" has the wrong type or is out of range", named(where, index), it.key());
  }
  out = std::move(e);
  return {};
}

// When the key is missing and not required, out is left as it came, so callers pass an empty
// vector. After an error out may hold some decoded items and must not be used.
std::string decodeEntities(const json& j, const char* key, std::vector<Entity>& out, bool required) {
  const json* v = member(j, key);
  if (!v) return required ? fmt::format("\"{}\" is missing", key) : std::string();
  if (!v->is_array()) return fmt::format("\"{}\" is not a list", key);
  out.clear();
  out.resize(v->size());
  for (std::size_t i = 0; i < v->size(); ++i) {
    std::string e = decodeEntity((*v)[i], out[i], key, static_cast<long>(i));
    if (!e.empty()) return e;
  }
  return {};
}

std::string decodeRect(const json& j, CellRect& out, std::string_view where, long index) {
  // The size test has to come first, as the indexing after it relies on four items. The null tests
  // are needed because readInt lets null through. On failure out may be partly written.
  if (!j.is_array() || j.size() != 4 || !readInt(j[0], out.X0) || !readInt(j[1], out.Y0) || !readInt(j[2], out.X1) ||
      !readInt(j[3], out.Y1) || j[0].is_null() || j[1].is_null() || j[2].is_null() || j[3].is_null())
    return named(where, index) + " is not four whole numbers [x0, y0, x1, y1]";
  return {};
}

std::string decodeRects(const json& j, const char* key, std::vector<CellRect>& out) {
  const json* v = member(j, key);
  // Cleared before the key is looked at, so a message without the list means no rectangles rather
  // than the caller's old ones.
  out.clear();
  if (!v) return {};
  if (!v->is_array()) return fmt::format("\"{}\" is not a list", key);
  out.resize(v->size());
  for (std::size_t i = 0; i < v->size(); ++i) {
    std::string e = decodeRect((*v)[i], out[i], key, static_cast<long>(i));
    if (!e.empty()) return e;
  }
  return {};
}

// The failure keeps the identity ErrDecode, so callers can still recognise it with is() although
// the text now carries details.
Failure decodeFailure(std::string_view type, const std::string& problem) {
  return Failure(ErrDecode, fmt::format("game: a \"{}\" message from the world server could not be read: {}", type, problem));
}

// ---- the state's writer helpers ----

void Map::State::put(Entity&& e) {
  // The old cell entry has to go before the entity is overwritten, because unindex finds it
  // through the old X and Y. If entity 7 moves from (3, 4) to (3, 5), its id leaves the list of
  // (3, 4) and joins that of (3, 5). A fresh slot has no entry yet. An entity that stays on its
  // cell is taken out and added again, so its id is not listed twice.
  auto [it, fresh] = ents.try_emplace(e.ID);
  if (!fresh) unindex(it->second);
  it->second = std::move(e);
  cells[cellKey(it->second.X, it->second.Y)].push_back(it->second.ID);
}

void Map::State::drop(std::unordered_map<int64_t, Entity>::iterator it) {
  // Must precede the erase, which destroys the position and id that unindex reads. The iterator is
  // invalid afterwards.
  unindex(it->second);
  ents.erase(it);
}

void Map::State::unindex(const Entity& e) {
  auto c = cells.find(cellKey(e.X, e.Y));
  if (c == cells.end()) return;
  std::erase(c->second, e.ID);
  // Lists that become empty are removed, so the cell table does not grow with each cell a unit has
  // once crossed.
  if (c->second.empty()) cells.erase(c);
}

void Map::State::applyChange(MapChange&& c) {
  // For example, entity 7 walks from (31, 0) to (32, 0), from chunk 0 into chunk 1, both held.
  // Once the model has it at (32, 0), a removal that names (31, 0) finds different chunks and is
  // ignored. Outside chunk mode the id alone decides.
  if (c.Remove) {
    auto it = ents.find(c.E.ID);
    if (it == ents.end()) return;
    // A unit that walked from one held chunk into another is announced by
    // both; only the chunk where the model has it may take it away.
    if (chunkMode && chunkOf(it->second.X, it->second.Y) != chunkOf(c.E.X, c.E.Y)) return;
    drop(it);
    return;
  }
  // The entity now stands where the model keeps no contents. Leaving the old copy would show it at
  // a place it has left, so it is dropped instead of moved.
  if (chunkMode && !chunkHeld(chunkOf(c.E.X, c.E.Y))) {
    if (auto it = ents.find(c.E.ID); it != ents.end()) drop(it);
    return;
  }
  put(std::move(c.E));
}

void Map::State::hideRect(const CellRect& r) {
  if (r.empty() || visible.empty()) return;
  // Takes the cheaper walk: with 1000 visible cells and a 32 by 32 rectangle (1024 cells) the set
  // is scanned, with 2000 visible cells the rectangle's cells are erased one by one.
  if (r.area() > visible.size()) {
    std::erase_if(visible, [&](uint64_t k) {
      // Undoes cellKey. The step through uint32_t brings negative coordinates back: x = -1 was
      // stored as 0xFFFFFFFF in the upper half.
      auto x = static_cast<int32_t>(static_cast<uint32_t>(k >> 32));
      auto y = static_cast<int32_t>(static_cast<uint32_t>(k));
      return r.contains(x, y);
    });
    return;
  }
  // Both ends belong to the rectangle. The counters are 64-bit because a 32-bit one could not step
  // past an X1 or Y1 of INT32_MAX to end the loop.
  for (int64_t x = r.X0; x <= r.X1; ++x)
    for (int64_t y = r.Y0; y <= r.Y1; ++y) visible.erase(cellKey(static_cast<int32_t>(x), static_cast<int32_t>(y)));
}

// Does one insertion per cell and sets no limit of its own, so the caller must bound the area
// first, as the vision case does. Overlapping rectangles do no harm, since the set keeps a cell
// once.
void Map::State::showRect(const CellRect& r) {
  if (r.empty()) return;
  for (int64_t x = r.X0; x <= r.X1; ++x)
    for (int64_t y = r.Y0; y <= r.Y1; ++y) visible.insert(cellKey(static_cast<int32_t>(x), static_cast<int32_t>(y)));
}

void Map::State::startVision() {
  // Has to run before a message's own cells are hidden or shown, since it may empty the set.
  // Exactly VisibleLimit cells are still kept; one more and the set starts over, losing cells
  // outside the current message until they are shown again.
  if (!fog || visible.size() > VisibleLimit) visible.clear();
  fog = true;
}

// ---- Map ----

namespace {

int64_t systemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

enum class MsgKind { Other, Snapshot, Region, Vision, Change, ChangeBatch, Chunk, ChunkSame };

MsgKind kindOf(std::string_view type) {
  if (type == "change") return MsgKind::Change;
  if (type == "change_batch") return MsgKind::ChangeBatch;
  if (type == "snapshot") return MsgKind::Snapshot;
  if (type == "region") return MsgKind::Region;
  if (type == "vision") return MsgKind::Vision;
  if (type == "chunk") return MsgKind::Chunk;
  if (type == "chunk_same") return MsgKind::ChunkSame;
  return MsgKind::Other;
}

}  // namespace

// Any kind other than "remove" means the entity is to be put. Without a kind c.Remove stays as the
// caller had it, so c should come in fresh. The index shapes the problem's text: -1 gives
// "entity", index 2 of "changes" gives "changes[2].entity".
std::string decodeChange(const json& j, MapChange& c, std::string_view where, long index) {
  if (!j.is_object()) return named(where, index) + " is not an object";
  if (const json* k = member(j, "kind")) {
    if (!k->is_string()) return named(where, index) + ": \"kind\" is not a text";
    c.Remove = k->get_ref<const std::string&>() == "remove";
  }
  const json* e = member(j, "entity");
  if (!e) return named(where, index) + ": \"entity\" is missing";
  return decodeEntity(*e, c.E, index < 0 ? std::string("entity") : named(where, index) + ".entity");
}

namespace {

// The pull reader's decoding of one change object; false on anything it does
// not take, after which the document reader decides and names the problem.
bool pullChangeObject(pull::reader& r, MapChange& c) {
  const auto& table = keyTable();
  bool haveEntity = false;
  bool ok = r.object([&](std::string_view key) {
    if (key == "kind") {
      std::string kind;
      pullSource src{r};
      if (!src.text(kind)) return false;
      c.Remove = kind == "remove";
      return true;
    }
    if (key == "entity") {
      // A null entity counts as a missing one, also when it follows a good one under a repeated
      // key: the last value decides.
      if (r.null()) {
        haveEntity = false;
        return true;
      }
      Entity e;
      bool good = r.object([&](std::string_view k) {
        auto f = table.find(k);
        if (f == table.end()) return r.skip(2);
        pullSource src{r};
        return readMember(f->second, src, e);
      });
      if (!good) return false;
      c.E = std::move(e);
      haveEntity = true;
      return true;
    }
    return r.skip(1);
  });
  // A change without an entity is turned down here, so that decodeChange can report it as missing.
  return ok && haveEntity;
}

}  // namespace

bool pullChange(std::string_view raw, MapChange& c) {
  pull::reader r(raw);
  if (r.peek() != '{') return false;
  // Text left over after the object makes the message unfit for this route. On false c may be
  // partly filled, which is why Apply starts again with a new one.
  return pullChangeObject(r, c) && r.atEnd();
}

bool pullBatch(std::string_view raw, std::vector<MapChange>& cs) {
  pull::reader r(raw);
  if (r.peek() != '{') return false;
  bool ok = r.object([&](std::string_view key) {
    if (key != "changes") return r.skip(1);
    // A repeated "changes" key replaces the earlier list instead of adding to it. A null or
    // missing list gives true with cs empty.
    cs.clear();
    if (r.null()) return true;
    return r.array([&] {
      if (r.peek() != '{') return false;
      cs.emplace_back();
      return pullChangeObject(r, cs.back());
    });
  });
  return ok && r.atEnd();
}

Map::Map(std::function<int64_t()> localNowMs) : s_(std::make_unique<State>()) {
  // An empty function falls back to the system clock, so now can be called without a test.
  s_->now = localNowMs ? std::move(localNowMs) : std::function<int64_t()>(systemNowMs);
}

// Defined here, where State is a complete type, because the unique_ptr needs that to delete it.
Map::~Map() = default;

std::expected<bool, Failure> Map::Apply(std::string_view type, std::string_view raw) {
  MsgKind kind = kindOf(type);
  // Decided before raw is looked at, so a message of an unknown type gives false even when its
  // text is malformed.
  if (kind == MsgKind::Other) return false;
  State& s = *s_;
  // Changes, the bulk of the traffic, are read straight from the text; what
  // that reader does not take goes the long way below, which names the fault.
  if (kind == MsgKind::Change) {
    MapChange c;
    if (pullChange(raw, c)) {
      std::unique_lock g(s.lock);
      s.applyChange(std::move(c));
      return true;
    }
  } else if (kind == MsgKind::ChangeBatch) {
    std::vector<MapChange> cs;
    if (pullBatch(raw, cs)) {
      // Returns before the lock is taken: a batch without changes does not count as a write and
      // spares drawing code a needless rebuild.
      if (cs.empty()) return false;
      std::unique_lock g(s.lock);
      // The whole batch goes in under one lock, so a reader sees either none or all of it. Order
      // matters when two changes name the same entity.
      for (auto& c : cs) s.applyChange(std::move(c));
      return true;
    }
  }
  json j = jsontext::Parse(raw);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(decodeFailure(type, "it is not a JSON object"));
  std::string err;

  // In the cases below a break leads to the decode failure at the end, with err as the problem;
  // success returns from inside the case.
  switch (kind) {
    case MsgKind::Change: {
      MapChange c;
      err = decodeChange(j, c, "change", -1);
      if (!err.empty()) break;
      std::unique_lock g(s.lock);
      s.applyChange(std::move(c));
      return true;
    }
    case MsgKind::ChangeBatch: {
      std::vector<MapChange> cs;
      if (const json* v = member(j, "changes")) {
        if (!v->is_array()) {
          err = "\"changes\" is not a list";
          break;
        }
        cs.resize(v->size());
        for (std::size_t i = 0; i < v->size() && err.empty(); ++i)
          err = decodeChange((*v)[i], cs[i], "changes", static_cast<long>(i));
        if (!err.empty()) break;
      }
      if (cs.empty()) return false;
      std::unique_lock g(s.lock);
      for (auto& c : cs) s.applyChange(std::move(c));
      return true;
    }
    case MsgKind::Snapshot: {
      // Stays 0 when the message gives no time, and the offset is then left alone. With a server
      // time of 10000 and a local time of 9400 the offset becomes 600.
      int64_t serverTime = 0;
      std::vector<Entity> es;
      if (const json* t = member(j, "server_time"); t && !readInt(*t, serverTime))
        err = "\"server_time\" is not a whole number in range";
      // The table becomes exactly the given entities: none given (no
      // "entities", or null) is an empty table, not a malformed message.
      if (err.empty()) err = decodeEntities(j, "entities", es, false);
      if (!err.empty()) break;
      std::unique_lock g(s.lock);
      s.clearEntities();
      s.ents.reserve(es.size());
      s.cells.reserve(es.size());
      // Where the list holds the same id twice, put lets the later entry win.
      for (auto& e : es) s.put(std::move(e));
      // The server's clock may say anything; the offset stops at the limits.
      if (serverTime > 0) s.skew = netretry::subSat(serverTime, s.now());
      return true;
    }
    case MsgKind::Region: {
      CellRect r;
      std::vector<Entity> es;
      const json* rv = member(j, "rect");
      err = rv ? decodeRect(*rv, r, "rect") : std::string("\"rect\" is missing");
      if (err.empty()) err = decodeEntities(j, "entities", es, false);
      if (!err.empty()) break;
      std::unique_lock g(s.lock);
      // Clearing the rectangle first makes entities that are no longer listed disappear; doing it
      // after the puts would remove the new ones as well. Entities outside the rectangle stay.
      s.dropIf([&](const Entity& e) { return r.contains(e.X, e.Y); });
      for (auto& e : es) s.put(std::move(e));
      return true;
    }
    case MsgKind::Vision: {
      CellRect r;
      std::vector<CellRect> vis;
      const json* rv = member(j, "rect");
      err = rv ? decodeRect(*rv, r, "rect") : std::string("\"rect\" is missing");
      if (err.empty()) err = decodeRects(j, "visible", vis);
      if (!err.empty()) break;
      // Wider than 64 bits because a rectangle over the full 32-bit range has 2^64 cells, and a
      // wrapped sum could pass the limit test below.
      unsigned __int128 cells = 0;
      for (auto& v : vis) {
        // Cut to the message's own rectangle, so it cannot show cells that it does not also hide
        // first. Overlapping rectangles count twice towards the limit.
        v = v.clip(r);
        cells += v.area();
      }
      if (cells > VisionCellLimit) {
        err = fmt::format("it shows more than {} cells", VisionCellLimit);
        break;
      }
      std::unique_lock g(s.lock);
      s.visionWrites++;
      // The order of these steps matters: a possible fresh start, then the whole rectangle dark,
      // then the visible parts lit. For rect [0, 0, 9, 9] with visible [[0, 0, 4, 9]], 100 cells
      // are hidden and 50 shown.
      s.startVision();
      s.hideRect(r);
      for (const auto& v : vis) s.showRect(v);
      return true;
    }
    // The chunk messages return their own result and so do not pass through the failure at the
    // end.
    case MsgKind::Chunk: return applyChunk(s, j);
    case MsgKind::ChunkSame: return applyChunkSame(s, j);
    case MsgKind::Other: break;
  }
  return std::unexpected(decodeFailure(type, err));
}

std::optional<Entity> Map::Get(int64_t id) const {
  std::shared_lock g(s_->lock);
  auto it = s_->ents.find(id);
  if (it == s_->ents.end()) return std::nullopt;
  return it->second;
}

void Map::Each(const std::function<void(const Entity&)>& fn) const {
  std::shared_lock g(s_->lock);
  for (const auto& kv : s_->ents) fn(kv.second);
}

std::vector<Entity> Map::At(int32_t x, int32_t y) const {
  std::vector<Entity> out;
  {
    // The lock covers just the copying; sorting works on the copies after this block has released
    // it.
    std::shared_lock g(s_->lock);
    auto c = s_->cells.find(cellKey(x, y));
    if (c == s_->cells.end()) return out;
    out.reserve(c->second.size());
    for (int64_t id : c->second)
      if (auto it = s_->ents.find(id); it != s_->ents.end()) out.push_back(it->second);
  }
  auto rank = [](const Entity& e) {
    if (e.Class == "unit") return 0;
    if (e.Class == "building") return 1;
    if (e.Class == "nature") return 2;
    return 3;
  };
  // Stable, so entities of one class keep the order of the cell's list, where the one put last
  // stands last. A castle, a tree of class "nature" and a unit come out as unit, tree, castle.
  std::stable_sort(out.begin(), out.end(), [&](const Entity& a, const Entity& b) { return rank(a) < rank(b); });
  return out;
}

std::map<std::pair<int32_t, int32_t>, int32_t> Map::NatureNear(int32_t x, int32_t y, int32_t radius) const {
  std::map<std::pair<int32_t, int32_t>, int32_t> out;
  std::shared_lock g(s_->lock);
  // Walks the whole entity table, so the cost grows with the number of entities and not with the
  // radius.
  for (const auto& [id, e] : s_->ents) {
    if (e.Class != "nature") continue;
    // Widened before subtracting, as the distance between two 32-bit coordinates may not fit 32
    // bits. Each axis is tested alone, so radius 1 means the eight neighbours; a negative radius
    // gives nothing.
    const int64_t dx = std::llabs(int64_t{e.X} - x), dy = std::llabs(int64_t{e.Y} - y);
    if (dx > radius || dy > radius || (dx == 0 && dy == 0)) continue;
    out[{e.X, e.Y}] = e.Type;
  }
  return out;
}

// The count belongs to the lock itself, so a message refused before locking leaves it unchanged.
uint64_t Map::Generation() const { return s_->lock.writes(); }

std::size_t Map::Len() const {
  std::shared_lock g(s_->lock);
  return s_->ents.size();
}

uint64_t Map::VisionGeneration() const {
  std::shared_lock g(s_->lock);
  // Counted by hand: code that changes fog or the visible set has to raise visionWrites under the
  // write lock, or the fog's drawing keeps an outdated grid.
  return s_->visionWrites;
}

bool Map::Fog() const {
  std::shared_lock g(s_->lock);
  return s_->fog;
}

bool Map::Visible(int32_t x, int32_t y) const {
  std::shared_lock g(s_->lock);
  return !s_->fog || s_->visible.contains(cellKey(x, y));
}

void Map::VisibleBlock(int32_t x0, int32_t y0, int32_t w, int32_t h, uint8_t* seen) const {
  // An empty block writes nothing. The test also makes the conversions to size_t below valid,
  // since negative sizes are gone.
  if (w <= 0 || h <= 0) return;
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  std::shared_lock g(s_->lock);
  if (!s_->fog) {
    std::fill_n(seen, n, uint8_t{1});
    return;
  }
  // A set smaller than the block is walked once instead of looked up per cell.
  if (s_->visible.size() < n) {
    // The walk below sets only ones, so the zeros must be laid down first.
    std::fill_n(seen, n, uint8_t{0});
    for (uint64_t k : s_->visible) {
      const int64_t x = int64_t{static_cast<int32_t>(static_cast<uint32_t>(k >> 32))} - x0;
      const int64_t y = int64_t{static_cast<int32_t>(static_cast<uint32_t>(k))} - y0;
      // Row by row from the low corner: in a block 4 wide at (10, 20), cell (12, 21) is x = 2, y =
      // 1 and goes to index 1 * 4 + 2 = 6.
      if (x >= 0 && x < w && y >= 0 && y < h) seen[static_cast<std::size_t>(y * w + x)] = 1;
    }
    return;
  }
  // Rows have to be the outer loop, because seen simply moves on by one byte per cell.
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x)
      *seen++ = s_->visible.contains(cellKey(static_cast<int32_t>(x0 + x), static_cast<int32_t>(y0 + y)));
}

std::size_t Map::VisibleCells() const {
  std::shared_lock g(s_->lock);
  return s_->visible.size();
}

int64_t Map::ServerNow() const {
  std::shared_lock g(s_->lock);
  // Clock and offset are read under one lock. The sum stops at the 64-bit limits, so an extreme
  // offset cannot overflow it.
  return netretry::addSat(s_->now(), s_->skew);
}

int64_t Map::Skew() const {
  std::shared_lock g(s_->lock);
  return s_->skew;
}

void Map::SetSkew(int64_t ms) {
  std::unique_lock g(s_->lock);
  // Taken as given, without a range check; the next snapshot with a positive server time replaces
  // it.
  s_->skew = ms;
}

std::string Entity::DisplayName() const { return SafeName(Name); }

}  // namespace qm::game
