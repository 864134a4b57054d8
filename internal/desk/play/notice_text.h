// The sentences of the world server's notices (kind and parameters, never
// ready text), their form for the notices tab with map links, and the
// per-frame alert when a new notice arrives.
#pragma once

#include <string>

namespace qm::game {
struct Notice;
}

namespace qm::desk {

struct playScene;

// The notice's sentence; empty for a kind without one.
std::string noticeText(const game::Notice& n);
// The same with its position turned into a coordinate link "{x,y}".
std::string noticeChatText(const game::Notice& n);
// Announces the newest new notice of a kind that is on (one per frame); the
// notices there on entering the world raise nothing.
void showNotices(playScene& s);

}  // namespace qm::desk
