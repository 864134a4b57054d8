// The console accounts room's part of the start-up wiring.
#pragma once

namespace qm::desk {

// Sets the console's Users, Sign-in and Bans pages and what opens an account
// from elsewhere in the console, and makes the room's records on each new
// console scene.
void installConsoleAccounts();

}  // namespace qm::desk
