// A unit's energy at a moment: the stored reading plus what it regained since.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/game/map.h"

namespace qm::desk {

// Energy of e at server time now (ms): Energy, plus (now − EnergyAt) ×
// EnergyRate ÷ 1000 when EnergyAt is set; held at most MaxEnergy, then at
// least 0 (so a MaxEnergy of 0 or less gives 0), cut to a whole number.
inline int32_t energyNow(const game::Entity& e, int64_t now) {
  double en = e.Energy;
  if (e.EnergyAt > 0) en += double(now - e.EnergyAt) * e.EnergyRate / 1000;
  en = std::min(en, double(e.MaxEnergy));
  en = std::max(en, 0.0);
  return static_cast<int32_t>(en);
}

}  // namespace qm::desk
