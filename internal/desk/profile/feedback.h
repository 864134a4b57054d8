// The feedback form inside a world: the login server says per world whether
// it is offered; the side panel's footer then shows its button beside the
// wiki button, and the modal form sends a bug report or feedback with the
// player's name, the build and the device, and the computer's details when
// the player leaves them attached.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/textarea.h"
#include "internal/desk/shell/computerdetails.h"

namespace qm::game {
class Failure;
}

namespace qm::desk {

struct Game;
struct playScene;

// The longest report, in characters.
inline constexpr int feedbackLimit = 3500;

// The play scene's feedback form (its fb), one per world visit. The shell's
// part (open, include, showSpecs, specs and the round trip's life) is held in
// place: a measurement on its way points at it.
struct feedbackForm {
  bool on = false;     // the login server offers feedback in this world
  std::string kind;    // "bug" or "feedback"; empty until chosen
  textArea text;       // the report
  std::string status;  // the line under the buttons
  bool bad = false;    // status is an error
  bool busy = false;   // a report is on its way
  feedbackState st;
};

// The scene's form, made on first use.
feedbackForm& feedbackOf(playScene& s);

// Whether a feedback configuration reply offers the button: only when its
// "enabled" is the JSON value true (a missing, null, text or number value
// does not). The staff console's switch reads its replies the same way.
bool feedbackEnabled(const nlohmann::json& reply);

// Asks the login server (no token, 15 s) whether this world offers feedback;
// any failure leaves the button hidden for the visit.
void loadFeedbackConfig(playScene& s);

// The footer's two 30 × 30 buttons: the feedback button 14 in from the side
// panel's outer edge, the wiki button 6 beside it toward the panel's middle.
rect feedbackButtonRect(playScene& s, Game& g);
rect wikiIconRect(playScene& s, Game& g);
void drawWikiButton(playScene& s, Game& g, Image& dst);
void drawFeedbackButton(playScene& s, Game& g, Image& dst);

// Opens the form: the text area focused, the kit's field focus dropped, the
// computer's details taken anew. The kind and text of a cancelled form stay.
void openFeedbackScreen(playScene& s);
// The form's keys; true while it is open (the scene's other keys wait).
bool updateFeedback(playScene& s);
// The open form over the whole window.
void drawFeedback(playScene& s, Game& g, Image& dst, rect mapR);
// Sends the report as it stands now; nothing while one is on its way.
void sendFeedback(playScene& s);

// "Quellmarch <build>, <os> <arch>, window <w>x<h>": the device as a report
// describes it, with this build's system words.
std::string deviceText(const Game& g);
// The report's body: world, kind, the trimmed text, device, client, and the
// details only while they are attached.
nlohmann::json feedbackBody(playScene& s);
// The player's words for a failed report or upload: a refusal's own message
// with its first letter raised, else "The report could not be sent: …".
std::string feedbackError(const game::Failure& f);

}  // namespace qm::desk
