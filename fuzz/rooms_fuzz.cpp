// libFuzzer target: arbitrary text, after a first byte that picks the
// reader, as the data of the other rooms' answers: loyalty (economy), the
// tutorial's view, the places menu (play), the empire's areas, the map's
// marker record and call-off quote, the emoji sizes (social) and the town
// record as the login server sends it, held to its caps and laid out; and
// the loose number readers of the store, quests, market, empire and
// profile rooms over any JSON value. Each either fails or gives a record.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/auth/mailbox.h"
#include "core/jsontext/parse.h"
#include "fuzz/check.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/economy/loyalty.h"
#include "internal/desk/economy/market.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/play/places.h"
#include "internal/desk/profile/readers.h"
#include "internal/desk/social/emoji.h"
#include "internal/desk/town/layout.h"
#include "internal/desk/tutorial/engine.h"

// The login server's town reader, declared in its source only.
namespace qm::auth {
void from_json(const nlohmann::json& j, ExcursionTown& v);
}  // namespace qm::auth

namespace {

using qm::fuzz::check;
namespace auth = qm::auth;
namespace desk = qm::desk;

bool inCanvas(const auth::TownPt& p) { return p.X >= 0 && p.X <= desk::ctyW && p.Y >= 0 && p.Y <= desk::ctyH; }

// A town record held to its caps: every list within its cap, every point on
// the canvas, and holding it again cuts nothing more.
void town(const nlohmann::json& j) {
  if (!j.is_object()) return;
  auth::ExcursionTown raw;
  from_json(j, raw);
  std::string cut;
  const auth::ExcursionTown t = desk::boundTown(raw, &cut);
  check(t.Roads.size() <= desk::ctyMaxRoads && t.Buildings.size() <= desk::ctyMaxBuildings &&
        t.Torches.size() <= desk::ctyMaxTorches && t.Spots.size() <= desk::ctyMaxSpots &&
        t.Locked.size() <= desk::ctyMaxSpots);
  std::size_t points = 0;
  for (const auto& r : t.Roads) {
    check(r.Points.size() <= desk::ctyMaxRoadPoints);
    points += r.Points.size();
    for (const auto& p : r.Points) check(inCanvas(p));
  }
  check(points <= desk::ctyMaxAllPoints);
  for (const auto& b : t.Buildings) check(b.Shape.size() <= desk::ctyMaxShapePoints);
  for (const auto& p : t.Torches) check(inCanvas(p));
  std::string again;
  (void)desk::boundTown(t, &again);
  check(again.empty());
  const desk::ctyLayout l = desk::newCityLayout(&t);
  check(l.bounds.minX <= l.bounds.maxX && l.bounds.minY <= l.bounds.maxY);
}

// The loose readers of every member of an object (and of the value itself):
// whatever the number, a whole one comes back without undefined behaviour.
void loose(const nlohmann::json& j) {
  const auto one = [](const nlohmann::json& v) {
    (void)desk::mkWhole(v);
    (void)desk::empWhole(v);
    (void)desk::empU32(v);
    (void)desk::loose::integer(v);
    (void)desk::prof::uid(v);
  };
  one(j);
  if (!j.is_object()) return;
  for (auto it = j.begin(); it != j.end(); ++it) {
    one(it.value());
    const char* k = it.key().c_str();
    (void)desk::inv::num(j, k);
    (void)desk::inv::str(j, k);
    (void)desk::loose::stringOnly(j, k);
    check(std::isfinite(desk::loose::numberOnly(j, k)) || !it.value().is_number_float());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 10) {
    case 0: (void)desk::parseLoyalty(text); break;
    case 1: (void)desk::parseTutView(text); break;
    case 2: {
      desk::placesView v;
      (void)desk::readPlacesView(text, v);
      break;
    }
    case 3: {
      const nlohmann::json j = qm::jsontext::Parse(text);
      if (!j.is_discarded()) (void)desk::parseEmpAreas(j);
      break;
    }
    case 4: (void)desk::parseMarkerInfo(text); break;
    case 5: (void)desk::parseCancelQuote(text, true); break;
    case 6: check(desk::parseCancelQuote(text, false).has_value()); break;
    case 7:
      if (auto sizes = desk::decodeEmojiSizes(text, 200))
        for (const auto& [name, z] : *sizes) check((z.w > 0 && z.h > 0 && !z.source) || (z.w == 0 && z.h == 0 && z.source));
      break;
    case 8: {
      const nlohmann::json j = qm::jsontext::Parse(text);
      if (!j.is_discarded()) town(j);
      break;
    }
    default: {
      const nlohmann::json j = qm::jsontext::Parse(text);
      if (!j.is_discarded()) loose(j);
    }
  }
  return 0;
}
