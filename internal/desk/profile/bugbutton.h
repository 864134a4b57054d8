// The bug button at the top of the play screen: it sends the game's own
// recent logs, and the end of the previous run's, to support once the
// player confirms in the scene's dialog.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;
struct playScene;

// Where the logs come from: (this run's recent lines, the previous run's
// tails). The log keeper's gameLogs; tests put their own texts here.
inline std::function<std::pair<std::string, std::string>()> bugLogs;

// Where the button stands is the play scene's bugButtonRect (play/nav.h).
// The bug picture in colour c, centred in r.
void bugGlyph(Image& dst, RGBA c, rect r);
// The button, its tip, and a click that asks to send the logs (never under
// the scene's dialog or a modal).
void drawBugButton(playScene& s, Game& g, Image& dst);
// The confirmation dialog.
void askSendLogs(playScene& s);
// Collects the logs and posts them; a toast when there are none.
void sendGameLogs(playScene& s);
// The upload's body for the two texts, with this moment's world and device.
nlohmann::json logsBody(playScene& s, const std::string& logs, const std::string& previous);

}  // namespace qm::desk
