// The note added to the description of gates.
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/sidepanel.h"
#include "internal/lang/lang.h"

namespace qm::desk {

// Builds the extra sentence for a gate's description: gateNote picks it by class, type and
// catalogue role, and speedWords phrases the speed-up.
std::string speedWords(int64_t n) { return n == 2 ? lang::T("gatenote.twice") : lang::T("gatenote.d_times", n); }

std::string gateNote(playScene& s, const game::Entity& e) {
  if (e.Class != "building" || !s.cat) return "";
  // Answered before the catalogue lookup, so this type's role does not matter.
  if (e.Type == 331) return lang::T("gatenote.empire_gate");
  const game::CatObject* o = s.cat->Object(e.Type);
  if (!o || o->Role != "gate") return "";
  const int64_t div = s.cat->Book.Movement.TeleportTimeDivisor;
  // A divisor of 0 or 1 names no factor.
  if (div < 2) return lang::T("gatenote.gate");
  return lang::T("gatenote.gate_faster_s", speedWords(div));
}

}  // namespace qm::desk
