// A staff member's own session kept aside while they play as another
// account (their persona or a test account), and the way back to it.
#pragma once

#include <string>

#include "core/auth/account.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

// Keeps the current session and account aside, once: a second call while
// one is kept leaves the first (the staff member's own) in place.
void keepSuper(Game& g);
// When a staff session was kept aside, makes it the session and the
// signed-in account again and forgets the kept copy; otherwise nothing.
void restoreSuper(Game& g);
// Ends test-account play: clears the test-play name and flag, restores the
// staff session and opens the home scene when the play began on the player
// side, else a fresh staff console (home while there is no console). It
// sends nothing: signing out during test play comes here too, and must not
// end any session on the server.
void backToAdmin(Game& g);

// Puts the client into play as a test account: keeps the signed-in
// account's own session aside (only the first one: a play already under
// way keeps the one it put aside), takes the test account's session and
// record without any legal documents to accept, applies its time display
// and opens the world chooser. Nothing is written to the state folder.
void switchToTest(Game& g, const std::string& testName, const std::string& login, const std::string& token,
                  const std::string& username, auth::Account account);

// Opens the home scene; set by the application at start-up (unset: the
// scene stays).
inline void (*openHomeScene)(Game& g) = nullptr;
// Opens a new world chooser; set the same way.
inline void (*openWorldChooser)(Game& g) = nullptr;
// Opens a new staff console; set by the console's room (unset: the scene
// stays). The admin app shows it wherever the home hub would appear.
inline void (*openConsoleScene)(Game& g) = nullptr;

}  // namespace qm::desk
