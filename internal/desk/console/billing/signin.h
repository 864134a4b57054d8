// The Sign-in tab (where phone administration is done, and the
// remember-device policy of two-factor sign-in in the console's pop-up), and
// the short "how long ago" text of the console's pages.
#pragma once

#include <cstdint>
#include <string>

namespace qm::desk {

// How long before nowMs the moment ms (both epoch milliseconds) lies:
// "never" for 0 or below, "just now" under 2 minutes (and for a moment in the
// future), then whole minutes under 2 hours, whole hours under 48 hours,
// else whole days ("%d minutes ago", "%d hours ago", "%d days ago").
std::string agoMsAt(std::int64_t ms, std::int64_t nowMs);
// agoMsAt against the clock.
std::string agoMs(std::int64_t ms);

// The Sign-in tab's page (over the accounts room's).
void installSignInTab();

}  // namespace qm::desk
