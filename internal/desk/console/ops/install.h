// The console operations room's part of the start-up wiring.
#pragma once

namespace qm::desk {

// Sets the Servers, World history and Backups tabs, the Worlds room's
// server-program, automatic-update and server-build slots, and makes the
// room's records on each new console scene.
void installConsoleOps();

}  // namespace qm::desk
