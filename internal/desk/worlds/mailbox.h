// The account mailbox: operators' notices, mails with a reward to claim
// once, and the "winners" mails of finished worlds with their leaderboards
// inline and in the final-leaderboards pop-up. A scene of its own, opened
// from the mail button of the home hub, the worlds scene and the account
// settings; Back makes the opener's screen current again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth/mailbox.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/worlds/leaderboard.h"

namespace qm::desk {

// The inline winners of an open "winners" mail.
struct mailWinners {
  std::string world;
  std::string scope;  // the board the mail names; empty: every board
  std::vector<auth::WinnerBoard> boards;
  std::map<std::string, auth::Winners> data;  // board -> its first page
  bool loading = false;
  std::string err;
  // The rows' heights by board at the width they were measured for; the
  // pages never change once fetched, and a frame asks for each height twice.
  double measuredW = -1;
  std::map<std::string, std::vector<double>> rowH;
};

struct mailboxScene : scene {
  std::function<void(Game&)> back;
  bool loading = false;
  bool busy = false;  // a claim or a delete is in flight
  std::vector<auth::Mail> list;
  std::string open;  // the id of the mail being read; empty: the list
  std::string status;
  bool statusBad = false;
  bool loadFailed = false;  // the status is a failed reload's, which the next success clears
  int scroll = 0;      // the first visible row
  double textScr = 0;  // the open mail's page offset, logical pixels
  std::shared_ptr<leaderboardPop> lb;
  std::shared_ptr<mailWinners> mw;
  std::chrono::steady_clock::time_point loadedAt{};
  std::optional<Image> cv;  // the open mail's page, device pixels
  // Reloads are numbered: only the newest one's reply is applied, and none
  // that began before a claim or a delete ended (it could bring back the
  // waiting reward or the deleted mail).
  std::uint64_t reloads = 0;
  std::uint64_t staleUpTo = 0;
  // Held weakly by the requests: a result never reaches a freed scene.
  std::shared_ptr<char> life = std::make_shared<char>();

  void update(Game& g) override;
  void draw(Game& g, Image& dst) override;
  const char* typeName() const override { return "mailboxScene"; }

  void reload(Game& g);
  void show(Game& g, const auth::Mail& m);
  void claim(Game& g, const auth::Mail& m);
  void remove(Game& g, const std::string& id);
  void drawBase(Game& g, Image& dst);

  // The open mail in the panel (x, y, w, h).
  void drawMail(Game& g, Image& dst, const auth::Mail& m, double x, double y, double w, double h);
  // Draws the page into cv (when draw), moved down by shift, or only
  // measures it; the reward's tooltips move its rectangles by (ox, oy) and
  // keep those inside view. Returns the page's height.
  double drawMailPage(Image* cv, const auth::Mail& m, bool draw, double width, double shift, double ox, double oy,
                      rect view);
  void loadMailWinners(Game& g, const auth::Mail& m);
  // The inline winners from page height y; returns the height below them.
  double drawMailWinners(Image* cv, bool draw, double width, double y, double shift, double ox, double oy,
                         rect view);
};

// Makes a new mailbox with that way back, loads it and makes it current.
void openMailboxScene(Game& g, std::function<void(Game&)> back);

// The paragraphs of the page: the text trimmed and split at blank lines; a
// "winners" mail keeps the first, or the first two when it names a board.
std::vector<std::string> mailParas(const auth::Mail& m);
// The height of one inline winners row.
double winRowHeight(const std::optional<auth::MailReward>& r, double width);
// A status line of more than 110 code points cut to its first 109.
std::string mailStatusCut(std::string_view s);

}  // namespace qm::desk
