// The world membership in the inventory pop-up: "Active member" under the
// balance, the header's buttons (join or manage, get QMC, use an item), the
// note of the last membership action, and the Premium scene's store and
// world-membership pages hosted as overlays over the play scene's pop-ups.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/auth/errors.h"
#include "core/auth/store.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

struct membershipScene;

using membFetch = std::function<std::expected<auth::WorldPremium, auth::Error>(
    const std::string& login, const std::string& token, const std::string& world)>;

inline constexpr std::chrono::seconds membReadWait{15};

struct membState {
  std::shared_ptr<membershipScene> host;  // made on first need
  std::shared_ptr<auth::WorldPremium> d;  // the last good answer
  std::string err;
  bool busy = false;
  playClock::time_point at{};  // zero: read at the next frame
  bool wasOver = false;
  membFetch fetch;
  std::shared_ptr<struct offerState> offer;  // the member and premium offer pages (memberoffer.h)
};

membState& membOf(playScene& s);
// The world's name as its pages show it: its id when the name is empty.
std::string membWorldName(const playScene& s);
// The host, made when missing.
membershipScene& membHost(playScene& s);
// The overlay-close refresh, the store's payment wait and the 10 s read.
void tickMembership(playScene& s);
void drawMembership(playScene& s, pane& p);
std::pair<std::string, RGBA> membershipSub(playScene& s);
void drawMembershipButtons(playScene& s, Image& dst, double rightX, double y);
void drawMembOver(playScene& s, Image& dst);
bool membOver(playScene& s);
void closeMembOver(playScene& s);
// Makes the open pop-up host the overlays.
void hostMembership(playScene& s);
// What opening a pop-up that hosts the overlays does: read at once, the
// host's pages closed and its note cleared.
void resetMembership(playScene& s);
// A membership here that staff set: member, no end, no renewal, no free slot.
bool membSetByStaff(const auth::WorldPremium& d);
// "Use item" shows: items held, not permanent or paused, and a month more can be taken.
bool membItemShown(const auth::WorldPremium& d);

}  // namespace qm::desk
