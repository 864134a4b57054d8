// The console billing room's part of the start-up wiring.
#pragma once

namespace qm::desk {

// Sets the Review, Sign-in, Billing, Premium, Member rewards, E-mail
// templates and Referrals tabs and the accounts pages' billing hooks, and
// makes the room's records on each new console scene.
void installConsoleBilling();

}  // namespace qm::desk
