// The envelope button with the mail counts' badge, drawn in the headers of
// the home hub, the worlds scene and the account settings.
#pragma once

#include <string>

#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

// The badge's text: the unread count, "99+" above 99; empty when nothing is unread.
std::string mailBadgeText(int unread);

// Draws the button in (x, y, w, h) with its badge, refreshes the counts when
// due and returns whether it was clicked; the caller then opens the mailbox.
bool mailButton(Game& g, Image& dst, bool enabled, double x, double y, double w, double h);

}  // namespace qm::desk
