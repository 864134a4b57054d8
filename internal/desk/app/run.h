// Start-up and the run: building the application object, opening the
// window and handing control to the engine's loop.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "internal/desk/shell/game.h"

namespace qm::desk {

// Builds the Game, opens and titles the window and runs the loop. Returns
// the exit code, or the error that ended the run (its exit code is 1).
std::expected<int, std::string> Run(Config cfg);

// Runs the engine's loop with g as its callbacks. A quit or a closed window
// gives g's quitCode; any other end of the loop is an error.
std::expected<int, std::string> runGame(Game& g);

// The start-up sequence: the log, the translations' phone flag, the login
// server, the event queue, the Game with its session, the device identity,
// the clean-up after a self-update, the first scene and the saved language
// (English when the tables do not have it).
std::expected<std::unique_ptr<Game>, std::string> newGame(Config cfg);

// Every room's install call, once per run: the hooks through which the
// rooms reach each other and the play scene's slots each room fills
// (play/hooks.h). newGame runs it; chained slots grow with each call.
void installRooms(Game& g);

// What the host bridges read from the run's configuration: the web flag of
// the kit, and on the phone and the web the layout that the first frame
// takes (the phone layout turns touch input on).
void startHostBridges(const Config& cfg);

// The first scene of a run: the resume scene for a saved sign-in of the
// same login server (never in the screenshot tour), else the sign-in scene.
std::unique_ptr<scene> firstScene(Game& g);

// Whether two login addresses name the same server: blanks at both ends
// and trailing "/" do not count, and letter case is compared by Unicode
// case folding.
bool sameServer(std::string_view a, std::string_view b);

}  // namespace qm::desk
