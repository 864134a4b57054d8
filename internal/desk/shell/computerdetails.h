// The computer details of a feedback report, application side: the round
// trip to the login server, the feedback form's part that takes the details
// when it opens, and the list that shows the player exactly what is sent.
// The details themselves are displayText and computerDetails of Game.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/sysinfo/sysinfo.h"
#include "engine/image.h"

namespace qm::desk {

struct Game;

// The round trip to the login server at address: a GET of "/api/legal"
// through the process-wide transport (so with the client's headers), at most
// 3 s, the answer's body left unread. Any status counts as an answer. In
// whole ms, at least 1; 0 when the request could not be built or sent.
int64_t pingServer(const std::string& address);
// A measured time in whole ms, at least 1: an answer always took some time.
int64_t roundTripMs(std::chrono::nanoseconds d);

// The feedback form's state (the play scene's fb); the form's own fields
// join these. A round trip still on its way holds the form's address, so the
// state stays where it was made: it can be neither copied nor moved.
struct feedbackState {
  bool open = false;       // the form is open
  bool include = false;    // the computer's details are sent with the report
  bool showSpecs = false;  // the list of what is sent is shown
  sysinfo::Specs specs;    // the details to send ("specs" of the report)

  // Which opening the round trip in flight belongs to: a late answer for an
  // earlier opening is dropped, and none lands once the state is gone.
  uint64_t detailsSeq = 0;
  std::shared_ptr<char> life = std::make_shared<char>();

  feedbackState() = default;
  feedbackState(const feedbackState&) = delete;
  feedbackState& operator=(const feedbackState&) = delete;
};

// Each time the form opens: takes the details anew (computerDetails), sets
// include, closes the list and measures the round trip to the session's
// login server in the background. The result is stored in specs only while
// the form is still open at this same opening.
void startDetails(Game& g, feedbackState& fb);

// The list of what is sent, over a darkened screen, with a close button
// that clears showSpecs. Draw it while showSpecs is set, after the form.
void drawSpecsList(Game& g, feedbackState& fb, engine::Image& dst);

}  // namespace qm::desk
