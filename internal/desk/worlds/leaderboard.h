// The final leaderboards of a finished world: a pop-up over the screen that
// opened it, one board and twelve rows at a time, with tabs for the boards,
// the viewer's own place, prizes and paging.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/auth/mailbox.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct leaderboardPop {
  std::string tok;  // a token to send instead of the session token; empty: the session's
  std::string world;
  std::optional<auth::Winners> data;  // the last page received
  std::string board;                  // the board asked for; empty: the server's default
  int offset = 0;                     // the first row asked for
  bool loading = false;
  std::string err;
  // The number of the last request: only its reply is applied, so quick tab
  // and page clicks cannot leave an older page on show.
  std::uint64_t asked = 0;
  // Held weakly by the requests: a reply never reaches a freed pop-up.
  std::shared_ptr<char> life = std::make_shared<char>();

  // Asks for the page of (world, board, offset).
  void load(Game& g);
};

// Draws the pop-up and handles its clicks; true when the player closed it
// (the holder then drops it).
bool drawLeaderboardPop(Game& g, Image& dst, leaderboardPop& pop);

}  // namespace qm::desk
