// libFuzzer target: arbitrary text as a pushed message from the world server.
// The text is read as the link's reader reads it (its "type"), then applied
// to a world model under every message type, followed by the model's reads
// and chunk operations; the player-record decoder and the name rules get the
// same text, and the direct change reader is checked against the document
// reader. Any crash, sanitizer report or broken invariant is a finding.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/map_state.h"
#include "core/game/player.h"
#include "core/game/replies.h"
#include "core/jsontext/parse.h"

namespace {

namespace game = qm::game;

void check(bool ok) {
  if (!ok) std::abort();
}

// A model with a little in it, so that removals, regions and chunk drops
// meet held entities and cells.
void seed(game::Map& m, bool chunks) {
  (void)m.Apply("snapshot", R"({"server_time":1765000000000,"entities":[
      {"id":1,"class":"unit","x":3,"y":4,"move":{"to_x":9,"to_y":9,"arrives_at":1765000001000}},
      {"id":2,"class":"building","x":-1,"y":-1},{"id":3,"class":"nature","x":40,"y":3}]})");
  // Small areas: every run seeds afresh, and thousands of cells in the sets
  // of what is seen cost more than all the rest of a run.
  (void)m.Apply("vision", R"({"rect":[-5,-5,12,12],"visible":[[0,0,4,4]]})");
  if (chunks) {
    (void)m.Apply("chunk", R"({"cx":0,"cy":0,"v":1,"entities":[{"id":4,"x":1,"y":1}],"visible":[[0,0,3,3]]})");
    (void)m.Apply("chunk", R"({"cx":-1,"cy":-1,"v":2})");
  }
}

// Any object is a "snapshot" (every member is optional) and empties the
// table: a run applies at most two types, each to the seeded map.
constexpr std::string_view kTypes[] = {"region", "vision", "change", "change_batch", "chunk", "chunk_same", "snapshot"};

void exercise(game::Map& m, std::string_view type, std::string_view raw) {
  std::size_t before = m.Len();
  auto r = m.Apply(type, raw);
  if (!r) check(m.Len() == before);  // a message that fails changes nothing
  m.Each([&](game::Entity e) {
    (void)m.Visible(e.X, e.Y);  // a nested read, as the UI does
    (void)e.DisplayName();
  });
  if (auto e = m.Get(1)) (void)m.At(e->X, e->Y);
  check(m.VisibleCells() <= game::VisibleLimit + game::VisionCellLimit + 1024);
  auto old = m.LeastUsed(2);
  check(old.size() <= m.HeldChunks());
  m.DropChunks(old);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);

  // The reader's view of the message: its "type" when it is a JSON object
  // (none when it nests too deep: the link drops it unread).
  std::string type;
  auto j = qm::jsontext::Parse(raw);
  if (!j.is_discarded() && j.is_object()) {
    auto t = j.find("type");
    if (t != j.end() && t->is_string()) type = t->get<std::string>();
  }

  // Changes are read straight from the text; where that reader takes a
  // message within the nesting the link lets through, the document reader
  // must take it too and give the same change.
  {
    game::MapChange fast, slow;
    if (game::pullChange(raw, fast) && !qm::jsontext::TooDeep(raw)) {
      check(!j.is_discarded() && j.is_object() && game::decodeChange(j, slow, "change", -1).empty());
      check(fast.Remove == slow.Remove && fast.E == slow.E);
    }
  }

  const bool chunks = size > 0 && (data[0] & 1);
  {
    game::Map m([] { return int64_t{1765000000000}; });
    seed(m, chunks);
    // Besides the message's own type, one other a run, taken from the
    // length: every type costs a parse of the whole text, and a byte more or
    // less reaches the next type, so the corpus stays plain messages.
    const std::string_view other = kTypes[size % std::size(kTypes)];
    if (!type.empty()) exercise(m, type, raw);
    if (other != type) exercise(m, other, raw);
    m.ClearChunks();
  }

  if (auto p = game::ParsePlayer(raw)) {
    auto now = std::chrono::system_clock::now();
    (void)p->RestartLeft(std::chrono::steady_clock::now());
    if (auto pay = p->PayoutLeft(now)) check(pay->Left > std::chrono::milliseconds(0) && pay->Left <= pay->Period);
    (void)p->IdleAt(1, 2, 3);
    (void)p->VillageOf(1, 2, 5);
  }
  (void)game::MeMessage(raw);
  // The action column's answers: a building's queue and an activity log.
  {
    game::Queue q;
    (void)game::ParseQueue(raw, q);
    (void)game::ParseActivity(raw);
  }
  auto safe = game::SafeName(raw);
  check(safe.size() <= raw.size());
  (void)game::NameProblem(raw);
  return 0;
}
