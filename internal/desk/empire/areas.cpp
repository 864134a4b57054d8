// The empires' castle areas that the map's territory overlay outlines: the
// world's list, asked at most once a minute with one request under way,
// and, until one is held or after a failed request, a list built from the
// headquarters and outposts the map model holds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/game/map.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

int32_t cellOf(const json& v) {
  const int64_t n = empWhole(v);
  return static_cast<int32_t>(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n);
}

}  // namespace

empAreaState& areasOf(playScene& s) {
  empireTab& t = empireOf(s);
  if (!t.areas) t.areas = std::make_shared<empAreaState>();
  return *t.areas;
}

std::vector<empArea> parseEmpAreas(const json& reply) {
  std::vector<empArea> out;
  for (const json& raw : empList(reply, "areas")) {
    const json& a = raw.is_object() ? raw : json::object();
    out.push_back({loose::text(a, "tag"), cellOf(loose::at(a, "x")), cellOf(loose::at(a, "y")), loose::text(a, "relation")});
  }
  return out;
}

void empAreasFresh(playScene& s) {
  empAreaState& a = areasOf(s);
  const auto now = panelOf(s).clock();
  if (a.busy || (a.at != std::chrono::steady_clock::time_point{} && now - a.at < empAreasEvery)) return;
  a.busy = true;
  a.at = now;
  std::weak_ptr<empAreaState> keep = empireOf(s).areas;
  rest(s, "GET", "/api/empire/areas", nullptr, [keep](const std::expected<json, game::Failure>& r) {
    const std::shared_ptr<empAreaState> st = keep.lock();
    if (!st) return;
    st->busy = false;
    // A failure is silent: the list from the map stands in until the next answer.
    if (!r) {
      st->ok = false;
      return;
    }
    st->list = parseEmpAreas(*r);
    st->ok = true;
  });
}

std::vector<empArea> empAreaList(playScene& s) {
  empAreaState& a = areasOf(s);
  if (a.ok) return a.list;
  const std::shared_ptr<game::Player> me = s.player();
  const std::string tag = me ? me->Empire : std::string();
  if (!s.m) return {};
  // Walking every entity is the dear part: the list is built again only when
  // the model or the player's empire changes.
  if (a.builtOK && a.builtOf == s.m.get() && a.builtGen == s.m->Generation() && a.builtTag == tag &&
      a.builtMe == (me != nullptr))
    return a.built;
  a.built.clear();
  s.m->Each([&](const game::Entity& e) {
    if (e.Class != "building" || e.Level <= 0 || (e.Type != empHQType && e.Type != empOutpostType) || !isEmpireOwner(e.Owner))
      return;
    std::string t = empireTagOf(e.Name);
    const bool mine = me && !tag.empty() && t == tag;
    a.built.push_back({std::move(t), e.X, e.Y, mine ? "member" : "neutral"});
  });
  a.builtOK = true;
  a.builtOf = s.m.get();
  a.builtGen = s.m->Generation();
  a.builtTag = tag;
  a.builtMe = me != nullptr;
  return a.built;
}

}  // namespace qm::desk
