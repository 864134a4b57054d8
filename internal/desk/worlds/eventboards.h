// The event leaderboards of a world (the standings of its events, players
// or empires, 25 lines a page), the row of page buttons they page with, and
// the frame every pop-up of the world chooser shares.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/auth/mailbox.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

// One opening of the event leaderboards; the worlds scene holds it.
struct eventBoardsPop {
  std::string world;
  std::string name;  // the world's name, for the title
  std::optional<auth::EventBoards> data;
  bool loading = false;
  std::string err;
  int board = 0;         // index of the board shown
  bool empires = false;  // empire standings instead of player standings
  int page = 0;          // from 1; 0 at start, shown as 1
  std::string tok;       // sent instead of the session token when set
  // Held weakly by the request: its reply never reaches a freed pop-up.
  std::shared_ptr<char> life = std::make_shared<char>();

  // Asks the login server for the world's event boards (30 s).
  void load(Game& g);
};

// Draws the pop-up and handles its clicks; true when the player closed it.
bool drawEventBoardsPop(Game& g, Image& dst, eventBoardsPop& pop);

// What the page buttons show, left to right, and where.
struct pageItem {
  enum kind { previous, number, current, gap, next } k;
  int n = 0;  // the page a button asks for; the current page's number
  bool enabled = true;
  rect r;  // a button's rectangle; the text's start for the others
};
// Previous, the numbers 1, pages and every one within span of page (a gap
// where numbers are skipped), Next; laid out from (x, y).
std::vector<pageItem> pageItems(int page, int pages, int span, double x, double y);
// Draws the page buttons from (x, y); the page asked for by a click, or 0.
int pageButtons(Image& dst, int page, int pages, int span, double x, double y);

// The pop-ups' frame on a W × H screen: the veil, the centred panel of at
// most maxW × maxH with its header band and gold outline; the panel.
rect drawPopFrame(Image& dst, double W, double H, double maxW, double maxH);
// A failure, wrapped to the panel's width (a long one stays whole).
void drawPopError(Image& dst, const std::string& err, double x, double y, double w);

}  // namespace qm::desk
