/*
 * Shows one page of a finished world's winners, drawn anew on each call from the window size and
 * the last page received. Clicks are handled while drawing: a tab or paging button changes the
 * board or offset asked for and calls load, whose reply replaces the page in a later frame. Until
 * then the earlier page stays on show. The highlighted tab, the own place and the paging limits
 * follow the page received, not the one asked for.
 */
#include "internal/desk/worlds/leaderboard.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/auth/client.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"
#include "internal/desk/worlds/rewards.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {
constexpr int kBoardRows = 12;
}

void leaderboardPop::load(Game& g) {
  loading = true;
  err.clear();
  // The reply carries this number back. A superseded reply returns before it touches loading, so
  // loading stays true until the newest request has ended.
  std::uint64_t n = ++asked;
  leaderboardPop* self = this;
  // The request works on copies of the token, world, board and offset, so a click made meanwhile
  // does not alter a request already begun.
  whileAlive(
      g, life,
      [login = g.sess.LoginURL, token = tok.empty() ? g.sess.Token : tok, w = world, b = board, off = offset] {
        using namespace std::chrono_literals;
        return auth::Client{login, clientVersion}.WorldWinners(auth::Ctx::withTimeout(30s), token, w, b, off,
                                                               kBoardRows);
      },
      [self, n, w = world](Game&, auto r) {
        if (self->world != w || self->asked != n) return;
        self->loading = false;
        if (!r) {
          // The earlier page stays in data, but the draw shows the error in its place for as long
          // as err is set.
          self->err = friendly(r.error());
          return;
        }
        // An empty board asked for becomes the name of the board the server chose. It is read
        // before the next line moves the reply away.
        self->board = r->Board;
        self->data = std::move(*r);
      });
}

bool drawLeaderboardPop(Game& g, Image& dst, leaderboardPop& pop) {
  const double SW = g.w, SH = g.h;
  fillRect(dst, 0, 0, SW, SH, {0, 0, 0, 170});
  double W = std::min(720.0, SW - 24);
  // A 1280 by 720 window gives a wide 720 by 560 panel; 600 by 800 gives a narrow 576 by 776 one.
  bool wide = W >= 620;
  double H = std::min(wide ? 560.0 : 900.0, SH - 24);
  double px = std::floor((SW - W) / 2), py = std::floor((SH - H) / 2);
  fillRect(dst, px, py, W, H, colPanel);
  fillRect(dst, px, py, W, 50, colPanel2);
  strokeRect(dst, px, py, W, H, 2, colGold);

  const auth::Winners* d = pop.data ? &*pop.data : nullptr;
  std::string title = d ? d->Name + ": " + lang::Of("final leaderboards") : lang::Of("Final leaderboards");
  const auto& lines = wrapCached(title, 16, W - 140);
  // The narrow title takes two lines at the smaller size; a third line is not shown.
  if (!wide && lines.size() > 1) {
    drawText(dst, lines[0], px + 16, py + 7, 16, colGold);
    drawText(dst, lines[1], px + 16, py + 26, 16, colGold);
  } else {
    drawText(dst, fit(title, 22, W - 150), px + 16, py + 12, 22, colGold);
  }
  rect close{px + W - 106, py + 9, 92, 32};
  kit.note("Close the leaderboards", close);
  // The holder drops the pop-up on true, so pop must not be used after this return.
  if (button(dst, close, lang::T("playpop.close"), true)) return true;

  const double x0 = px + 20;
  if (!pop.err.empty()) {
    drawText(dst, pop.err, x0, py + 64, 15, colBad);
    return false;
  }
  if (!d) {
    drawText(dst, lang::Of("Loading..."), x0, py + 64, 15, colDim);
    return false;
  }

  // The board tabs.
  double n = static_cast<double>(std::max<std::size_t>(d->Boards.size(), 1));
  double tw = (W - 40 - (n - 1) * 8) / n;
  for (std::size_t i = 0; i < d->Boards.size(); ++i) {
    const auth::WinnerBoard& b = d->Boards[i];
    rect t{x0 + static_cast<double>(i) * (tw + 8), py + 64, tw, 32};
    bool cur = b.Board == d->Board;
    fillRect(dst, t.x, t.y, t.w, t.h, cur ? colGoodBg : colButton);
    strokeRect(dst, t.x, t.y, t.w, t.h, 1, cur ? colGold : colLine);
    std::string label = fit(b.Title, 14, tw - 12);
    double lx = wide ? t.x + 8 : t.x + (tw - textWidth(label, 14)) / 2;
    drawText(dst, label, lx, t.y + 7, 14, colText);
    kit.note("Board: " + b.Title, t);
    if (!cur && clicked(t)) {
      pop.board = b.Board;
      pop.offset = 0;
      // load does not itself touch data, so d stays usable for the rest of this frame.
      pop.load(g);
    }
  }

  // The own place and the board's size.
  double u = py + 108;
  if (auto m = d->Mine.find(d->Board); m != d->Mine.end())
    drawText(dst, lang::OfF("Your place: %d, with %s.", m->second.Rank, m->second.Score), x0, u, 15, colGold);
  else
    drawText(dst, lang::Of("You are not on this leaderboard."), x0, u, 14, colDim);
  std::string sum = lang::OfF("The top %d won prizes. %d players.", d->TopX, d->Total);
  if (wide) {
    drawText(dst, sum, px + W - 20 - textWidth(sum, 13), u + 2, 13, colDim);
  } else {
    drawText(dst, sum, x0, u + 20, 13, colDim);
    // The narrow layout puts the total on its own line, so the columns and rows below start 20
    // lower.
    u += 20;
  }

  // Columns and rows.
  double colPlayer = wide ? px + 90 : px + 66;
  double colScore = wide ? px + 330 : px + W - 110;
  // In the narrow layout the prize shares the player column and stands 18 below the name.
  double colPrize = wide ? px + 440 : px + 66;
  drawText(dst, lang::Of("Rank"), x0, u + 28, 13, colDim);
  drawText(dst, lang::Of("Player"), colPlayer, u + 28, 13, colDim);
  drawText(dst, lang::Of("Score"), colScore, u + 28, 13, colDim);
  if (wide) drawText(dst, lang::Of("Prize"), colPrize, u + 28, 13, colDim);
  fillRect(dst, x0, u + 46, W - 40, 1, colLine);
  double top = u + 50, step = 26;
  if (!wide) {
    double rows = d->Rows.empty() ? 1 : static_cast<double>(d->Rows.size());
    // Narrow rows share the height left above the paging buttons. In a 600 by 800 window twelve
    // rows get (12 + 776 - 60 - 190) / 12, about 44.8 each; the upper limit keeps a short page
    // from spreading out.
    step = std::clamp((py + H - 60 - top) / rows, 26.0, 52.0);
  }
  double prizeW = px + W - 20 - colPrize;
  rect screen{0, 0, SW, SH};
  for (std::size_t i = 0; i < d->Rows.size(); ++i) {
    const auth::WinnerRow& r = d->Rows[i];
    double y = top + static_cast<double>(i) * step;
    RGBA c = r.Rank <= d->TopX && !r.Prize.empty() ? colGold : colText;
    drawText(dst, std::to_string(r.Rank), x0, y, 14, c);
    drawText(dst, fit(r.Name, 14, colScore - colPlayer - 10), colPlayer, y, 14, c);
    drawText(dst, r.Score, colScore, y, 14, c);
    double prizeY = wide ? y : y + 18;
    // Icons take precedence over the prize text. The tip offset is 0, 0 because these icons go
    // straight to the window, not to a scrolled canvas.
    if (r.Reward) {
      withSpotSink(tipRewardIcons(0, 0, screen, r.Names),
                   [&] { layoutRewardIcons(&dst, *r.Reward, colPrize, prizeY - 3, prizeW, 18); });
    } else if (wide) {
      drawText(dst, fit(r.Prize, 13, prizeW), colPrize, prizeY + 1, 13, colGood);
    } else {
      const auto& pl = wrapCached(r.Prize, 12, prizeW);
      for (std::size_t k = 0; k < pl.size() && k < 2; ++k)
        drawText(dst, pl[k], colPrize, prizeY + 15 * static_cast<double>(k), 12, colGood);
    }
  }

  // Paging.
  double by = py + H - 52;
  // Paging starts from the page on show and waits while a request runs, so a click moves one page
  // from what the player sees. With 30 players, offset 24 turns Next off, since 24 + 12 is not
  // below 30.
  int total = d->Total, off = d->Offset;
  bool prev = button(dst, {x0, by, 120, 36}, lang::Of("Previous"), off > 0 && !pop.loading);
  bool next = button(dst, {px + 150, by, 120, 36}, lang::Of("Next"), off + kBoardRows < total && !pop.loading);
  if (prev || next) {
    pop.offset = prev ? std::max(0, off - kBoardRows) : off + kBoardRows;
    pop.load(g);
  }
  // The last number stops at the total: offset 24 of 30 reads 25 to 30 of 30.
  if (d->Total > 0)
    drawText(dst, lang::OfF("%d to %d of %d", d->Offset + 1, std::min(d->Total, d->Offset + kBoardRows), d->Total),
             px + 290, by + 9, 13, colDim);
  return false;
}

}  // namespace qm::desk
