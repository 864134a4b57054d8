// The final assault's settings as the world server bounds them. Both ways
// of planning one check them alike: the Events pop-up's "apoc" and the end
// of a world with its final event.
#pragma once

#include <string>
#include <utility>

#include "admin/admin.h"

namespace qm::peer {

// Why the world server would refuse the assault settings of a (its wave
// counts, hours, percentages and walking speed), with the member it names;
// an empty message when it takes them.
std::pair<std::string, std::string> badAssaultSettings(const json& a);

}  // namespace qm::peer
