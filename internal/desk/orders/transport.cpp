/*
 * Draws the cargo and loading sections from a cache of answers kept per transport in the orders
 * state, and sends the commands behind their buttons. Both sections go through transportRead,
 * which returns the cached entry at once and, when a read is due, sends one whose answer serves a
 * later frame. Until a good answer is there, a transport adds nothing to the panel. The replies to
 * loading and unloading erase the entry, whether they succeeded or not, so the next draw asks
 * again.
 */
#include "internal/desk/orders/transport.h"

#include <cctype>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/orders/jsonfields.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using json = nlohmann::json;
using trclock = std::chrono::steady_clock;
constexpr auto kTransportEvery = std::chrono::seconds(4);
// Measured on each axis separately, so the reach is a square of 5 by 5 cells around the unit. From
// (10, 10) a transport at (12, 12) is near and one at (13, 10) is not.
constexpr int kNearCells = 2;

// Without a catalog no role can be looked up, and nothing counts as a transport.
bool isTransport(const playScene& s, const game::Entity& e) {
  return e.Class == "unit" && s.cat && s.cat->Role(e.Type) == "transport";
}

// The member of key in any letter case; null when there is none.
const json* memberAnyCase(const json& j, std::string_view key) {
  // j must be an object, since key() throws on the elements of an array. Lengths are compared
  // first because std::equal reads as many characters from key as k has. If two keys differ only
  // in case, the first in the object's order wins.
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    if (k.size() == key.size() &&
        std::equal(k.begin(), k.end(), key.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return &*it;
  }
  return nullptr;
}

}  // namespace

// All or nothing: one bad row rejects the whole answer, so a shortened cargo list is not mistaken
// for the full one.
std::optional<transportInfo> parseTransportInfo(std::string_view data) {
  const json j = jsontext::Parse(data);
  if (!j.is_object()) return std::nullopt;
  transportInfo t;
  if (!readInt(j, "capacity", t.capacity) || !readInt(j, "range", t.range)) return std::nullopt;
  // A missing or null cargo is an empty hold, while any other value that is not an array is an
  // error.
  if (auto c = j.find("cargo"); c != j.end() && !c->is_null()) {
    if (!c->is_array()) return std::nullopt;
    for (const json& r : *c) {
      cargoRow row;
      if (!r.is_object() || !readInt(r, "index", row.index) || !readInt(r, "type", row.type) ||
          !readInt(r, "hp", row.hp) || !readInt(r, "max_hp", row.maxHP) || !readInt(r, "owner", row.owner) ||
          !readText(r, "owner_name", row.ownerName) || !readFlag(r, "mine", row.mine) ||
          !readFlag(r, "can_out", row.canOut))
        return std::nullopt;
      t.cargo.push_back(std::move(row));
    }
  }
  return t;
}

transportState& transportRead(playScene& s, int64_t transport) {
  auto& trs = ordersOf(s).trs;
  // This must be asked before the next line, because operator[] inserts the entry and would make
  // every transport look known.
  const bool fresh = !trs.contains(transport);
  transportState& t = trs[transport];
  const trclock::time_point now = trclock::now();
  // While a read is under way no second one is sent. After a good answer at second 10, the next
  // read goes out on the first draw after second 14. The old cargo stays on show meanwhile, since
  // ok is left alone until the reply.
  if (fresh || (!t.busy && now - t.at > kTransportEvery)) {
    t.busy = true;
    t.at = now;
    s.command("transport", {{"entity", transport}}, [&s, transport](const game::Result& r) {
      auto& all = ordersOf(s).trs;
      auto it = all.find(transport);
      // A load or unload dropped the state meanwhile: a fresh read is on its way.
      if (it == all.end()) return;
      // A refused or unreadable answer leaves the old info in place but ok false, so callers must
      // test ok before they use info. The time then remains that of the ask, which spaces out the
      // retries as well.
      transportState& st = it->second;
      st.busy = false;
      st.ok = false;
      if (!r.OK) return;
      if (auto info = parseTransportInfo(r.Data)) {
        st.info = std::move(*info);
        st.ok = true;
        st.at = trclock::now();
      }
    });
  }
  return t;
}

bool carriable(const playScene& s, const game::Entity& unit) {
  if (unit.Class != "unit" || !s.cat) return false;
  const game::CatObject* o = s.cat->Object(unit.Type);
  if (!o) return false;
  // Decided before the tier is looked at, so a potionist may board whatever its place in a list.
  if (o->Role == "potionist") return true;
  if (o->Role != "mounted" && o->Role != "soldier" && o->Role != "scientist" && o->Role != "test_subject")
    return false;
  // The tier is the unit's place among its race in its building's list, the
  // lists taken in the catalog's fixed order; 0 when no list holds it.
  const int64_t tier = s.cat->UnitTier(unit.Type);
  return tier >= 1 && tier <= 4;
}

std::vector<game::Entity> transportsNear(const playScene& s, const game::Entity& unit) {
  std::vector<game::Entity> out;
  if (!s.m) return out;
  s.m->Each([&](const game::Entity& e) {
    // The id test keeps a transport from finding itself. Coordinates are widened to 64 bits before
    // the subtraction so that it cannot overflow an int.
    if (e.ID != unit.ID && isTransport(s, e) && std::llabs(int64_t(e.X) - unit.X) <= kNearCells &&
        std::llabs(int64_t(e.Y) - unit.Y) <= kNearCells)
      out.push_back(std::move(e));
  });
  return out;
}

void transportPanel(playScene& s, panel& p, const game::Entity& transport) {
  const transportState& t = transportRead(s, transport.ID);
  if (!t.ok) return;
  const transportInfo& in = t.info;
  p.heading(lang::T("transport.troops_inside_d_of_d", int64_t(in.cargo.size()), in.capacity));
  if (in.cargo.empty()) {
    p.note(lang::T("transport.empty_select_one_of_your_troops", std::to_string(in.range)), colDim);
    return;
  }
  p.note(lang::T("transport.troops_inside_are_off_the_map"), colDim);
  // Counts the rows the player may unload, which decides below whether the button for all of them
  // appears.
  int canOut = 0;
  for (const cargoRow& r : in.cargo) {
    const std::string who = r.mine ? lang::T("transport.yours") : plainText(r.ownerName);
    const std::string line = lang::T("transport.d_s_d_d_hp_s", r.index, catalogName(s, r.type, "transport.troop"), r.hp,
                                     r.maxHP, who);
    p.note(line, colText);
    if (!r.canOut) continue;
    ++canOut;
    if (noteBtn(p, "", colDim, lang::T("transport.unload"))) transportUnload(s, r.index, transport);
  }
  // The button needs at least two troops inside, but just one that may leave: a hold with one own
  // and one foreign troop shows it. The conditions stand before p.buttons because that call draws.
  if (canOut > 0 && in.cargo.size() > 1 && p.buttons({lang::T("transport.unload_all")}, {true}) == 0)
    transportUnload(s, 0, transport);
}

void transportUnload(playScene& s, int64_t index, const game::Entity& transport) {
  const int64_t id = transport.ID;
  s.command("transport_unload", {{"entity", id}, {"n", index}}, [&s, id](const game::Result& r) {
    // Erased before the result is checked, so a refusal also leads to a fresh read. The cached
    // cargo may be what was out of date.
    ordersOf(s).trs.erase(id);
    if (!r.OK) return s.sayBad(game::Sentence(r));
    const json j = jsontext::Parse(r.Data);
    // Stays 0 when the member is missing or no integer, and then no toast is shown although the
    // order succeeded.
    int64_t n = 0;
    if (j.is_object())
      if (const json* u = memberAnyCase(j, "Unloaded"); u && u->is_number_integer()) n = u->get<int64_t>();
    if (n > 0) s.say(lang::N("transport.d_troops_put_down", n, n));
  });
}

void loadActions(playScene& s, panel& p, const game::Entity& unit) {
  // Checked first, so selecting a unit that may not board sends no reads.
  if (!carriable(s, unit)) return;
  for (const game::Entity& tr : transportsNear(s, unit)) {
    const transportState& t = transportRead(s, tr.ID);
    // Full transports and those without a good answer are passed over. With holds of 1 of 1 and 1
    // of 3, the second is offered. On the first draw none has answered, so each one near is asked.
    if (!t.ok || int64_t(t.info.cargo.size()) >= t.info.capacity) continue;
    p.heading(lang::T("transport.troop_transport"));
    const int64_t id = tr.ID;
    if (p.buttons({lang::T("transport.load_into_the_transport_d_of_d", int64_t(t.info.cargo.size()), t.info.capacity)},
                  {true}) == 0)
      s.command("transport_load", {{"entity", unit.ID}, {"target", id}}, [&s, id](const game::Result& r) {
        ordersOf(s).trs.erase(id);
        if (!r.OK) return s.sayBad(game::Sentence(r));
        s.say(lang::T("transport.the_troop_is_inside_the_transport"));
      });
    // One offer is enough: transports after the first with room are neither drawn nor read in this
    // pass.
    return;
  }
}

}  // namespace qm::desk
