// The event leaderboards pop-up and its page buttons.
#include "internal/desk/worlds/eventboards.h"

#include <algorithm>
#include <chrono>

#include "core/auth/client.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr int kEventLinesPerPage = 25;

// A tab or toggle: the one in force filled green with a gold edge.
void drawChoice(Image& dst, rect r, bool current) {
  fillRect(dst, r.x, r.y, r.w, r.h, current ? colGoodBg : colButton);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, current ? colGold : colLine);
}

std::string eventLineName(const auth::EventLine& l, bool empires) {
  return empires ? "[" + l.Tag + "] " + l.Name : l.Handle;
}

}  // namespace

// ---- the frame ----

rect drawPopFrame(Image& dst, double W, double H, double maxW, double maxH) {
  fillRect(dst, 0, 0, W, H, RGBA{0, 0, 0, 170});
  double w = std::min(maxW, W - 24), h = std::min(maxH, H - 24);
  rect p{(W - w) / 2, (H - h) / 2, w, h};
  fillRect(dst, p.x, p.y, p.w, p.h, colPanel);
  fillRect(dst, p.x, p.y, p.w, 50, colPanel2);
  strokeRect(dst, p.x, p.y, p.w, p.h, 2, colGold);
  return p;
}

void drawPopError(Image& dst, const std::string& err, double x, double y, double w) {
  for (const auto& l : wrapCached(err, 15, w)) {
    drawText(dst, l, x, y, 15, colBad);
    y += 20;
  }
}

// ---- the pager ----

namespace {

std::string pageLabel(const pageItem& it) {
  return it.k == pageItem::previous ? lang::T("social.previous")
         : it.k == pageItem::next   ? lang::T("social.next")
                                    : std::to_string(it.n);
}

}  // namespace

std::vector<pageItem> pageItems(int page, int pages, int span, double x, double y) {
  std::vector<pageItem> out;
  auto add = [&](pageItem::kind k, int n, bool enabled) {
    pageItem it{k, n, enabled, {x, y, 0, 30}};
    if (k == pageItem::gap) {
      x += 24;
    } else if (k == pageItem::current) {
      x += 22 + textWidth(std::to_string(n), 15);
    } else {
      it.r.w = std::max(36.0, 20 + textWidth(pageLabel(it), 14));
      x += it.r.w + 6;
    }
    out.push_back(it);
  };
  add(pageItem::previous, page - 1, page > 1);
  int last = 0;
  for (int n = 1; n <= pages; ++n) {
    if (n != 1 && n != pages && std::abs(n - page) > span) continue;
    if (last && n > last + 1) add(pageItem::gap, 0, false);
    add(n == page ? pageItem::current : pageItem::number, n, true);
    last = n;
  }
  add(pageItem::next, page + 1, page < pages);
  return out;
}

int pageButtons(Image& dst, int page, int pages, int span, double x, double y) {
  int asked = 0;  // the buttons do not overlap: a click hits one at most
  for (const pageItem& it : pageItems(page, pages, span, x, y)) {
    if (it.k == pageItem::gap)
      drawText(dst, "...", it.r.x + 2, it.r.y + 7, 14, colDim);
    else if (it.k == pageItem::current)
      drawText(dst, std::to_string(it.n), it.r.x + 8, it.r.y + 7, 15, colGold);
    else if (button(dst, it.r, pageLabel(it), it.enabled))
      asked = it.n;
  }
  return asked;
}

// ---- loading ----

void eventBoardsPop::load(Game& g) {
  loading = true;
  err.clear();
  std::string login = g.sess.LoginURL, token = tok.empty() ? g.sess.Token : tok, id = world;
  using result = std::expected<auth::EventBoards, auth::Error>;
  eventBoardsPop* self = this;
  whileAlive(
      g, life,
      [login, token, id] {
        auth::Client c{login, clientVersion};
        return c.WorldEventBoards(auth::Ctx::withTimeout(std::chrono::seconds(30)), token, id);
      },
      [self, id](Game&, result r) {
        if (self->world != id) return;
        self->loading = false;
        if (!r) {
          self->err = friendly(r.error());
          return;
        }
        self->data = std::move(*r);
      });
}

// ---- drawing ----

namespace {

// The standings of one board from the line y on: headers, the page's lines
// and, past one page, the pager.
void drawEventTable(Image& dst, eventBoardsPop& pop, const auth::EventBoard& b, rect p, double A) {
  const double x0 = p.x + 20, cw = p.w - 40;
  const auto& lines = pop.empires ? b.Empires : b.Players;
  const int pages = std::max<int>(1, (static_cast<int>(lines.size()) + kEventLinesPerPage - 1) / kEventLinesPerPage);
  pop.page = std::clamp(pop.page, 1, pages);

  const double col[4] = {x0, x0 + 0.12 * cw, x0 + 0.56 * cw, x0 + 0.70 * cw};
  const double colW[4] = {col[1] - col[0], col[2] - col[1], col[3] - col[2], x0 + cw - col[3]};
  const std::string heads[4] = {
      lang::T("worldevents_board.place"),
      pop.empires ? lang::T("worldevents_board.empire") : lang::T("worldevents_board.player"),
      lang::T("scene_worlds_out.points"),
      pop.empires ? lang::T("worldevents_board.members") : lang::T("scene_worlds_out.state"),
  };
  for (int i = 0; i < 4; ++i) drawText(dst, fit(heads[i], 13, colW[i] - 6), col[i], A, 13, colDim);
  A += 22;
  fillRect(dst, x0, A - 4, cw, 1, colLine);
  if (lines.empty()) {
    drawText(dst, lang::T("worldevents_board.nobody_has_scored_yet"), x0, A + 4, 14, colDim);
    return;
  }
  // Rows closer than 14 px overlap; the panel is tall enough for 18 where
  // the window allows, and on shorter windows the rows close up to keep the
  // page above the pager.
  const double step = std::clamp((p.y + p.h - 70 - A) / kEventLinesPerPage, 14.0, 24.0);
  const std::size_t from = static_cast<std::size_t>(pop.page - 1) * kEventLinesPerPage;
  for (std::size_t i = from; i < lines.size() && i < from + kEventLinesPerPage; ++i, A += step) {
    const auth::EventLine& l = lines[i];
    drawText(dst, std::to_string(l.Rank), col[0], A, 13, colText);
    drawText(dst, fit(eventLineName(l, pop.empires), 13, colW[1] - 8), col[1], A, 13, colText);
    drawText(dst, std::to_string(l.Points), col[2], A, 13, colText);
    std::string last = pop.empires ? std::to_string(l.Members) : l.Note;
    drawText(dst, fit(last, 11, colW[3]), col[3], A + 1, 11, colDim);
  }
  if (pages > 1) {
    int asked = pageButtons(dst, pop.page, pages, p.w < 520 ? 1 : 2, x0, p.y + p.h - 44);
    if (asked > 0) pop.page = asked;
  }
}

}  // namespace

bool drawEventBoardsPop(Game& g, Image& dst, eventBoardsPop& pop) {
  // 720 high rather than 600: a page of 25 lines at 18 px under the tabs,
  // the toggle and the own line needs it (at 600 the lines ran over the
  // pager and out of the panel).
  rect p = drawPopFrame(dst, g.w, g.h, 720, 720);
  const double x0 = p.x + 20;

  std::string title = lang::T("scene_worlds_out.s_event_leaderboards", pop.name);
  double size = 22;
  while (size > 14 && textWidth(title, size) > p.w - 150) size -= 1;
  drawText(dst, fit(title, size, p.w - 130), p.x + 16, p.y + 25 - size / 2, size, colGold);

  rect close{p.x + p.w - 106, p.y + 9, 92, 32};
  kit.note(lang::T("scene_worlds_out.close_the_leaderboards"), close);
  if (button(dst, close, lang::T("playpop.close"), true)) return true;

  if (!pop.err.empty()) {
    drawPopError(dst, pop.err, x0, p.y + 64, p.w - 40);
    return false;
  }
  std::string waiting = !pop.data ? lang::T("scene_worlds_out.loading")
                        : pop.data->Boards.empty() ? lang::T("scene_worlds_out.no_event_has_a_leaderboard_yet")
                                                   : "";
  if (!waiting.empty()) {
    drawText(dst, waiting, x0, p.y + 64, 15, colDim);
    return false;
  }
  const auto& boards = pop.data->Boards;
  const int n = static_cast<int>(boards.size());
  pop.board = std::clamp(pop.board, 0, n - 1);

  // A click acts once: the tab or toggle it hit changes what the rest of the
  // frame draws, so nothing under it may take it as well.
  const double tw = (p.w - 40 - (n - 1) * 8) / n;
  for (int i = 0; i < n; ++i) {
    rect t{x0 + i * (tw + 8), p.y + 64, tw, 34};
    drawChoice(dst, t, i == pop.board);
    drawText(dst, fit(boards[i].Name, 14, tw - 12), t.x + 8, p.y + 72, 14, colText);
    kit.note(lang::T("scene_worlds_out.board_s", boards[i].Name), t);
    if (i != pop.board && clicked(t)) {
      pendingClick.ok = false;
      pop.board = i;
      pop.page = 1;
    }
  }
  const double bw = (p.w - 48) / 2;
  for (int i = 0; i < 2; ++i) {
    bool emp = i == 1;
    rect t{x0 + i * (bw + 8), p.y + 110, bw, 34};
    std::string label = emp ? lang::T("scene_worlds_out.empires") : lang::T("scene_worlds_out.players");
    drawChoice(dst, t, emp == pop.empires);
    drawText(dst, label, t.x + (t.w - textWidth(label, 15)) / 2, t.y + (t.h - 17) / 2, 15, colText);
    kit.note(label, t);
    if (emp != pop.empires && clicked(t)) {
      pendingClick.ok = false;
      pop.empires = emp;
      pop.page = 1;
    }
  }

  const auth::EventBoard& b = boards[pop.board];
  double A = p.y + 154;
  if (b.MyPlace > 0) {
    drawText(dst, fit(lang::T("scene_worlds_out.you_d_points_place_d", b.Mine, b.MyPlace), 15, p.w - 40), x0, A, 15,
             colGold);
    A += 24;
  }
  drawEventTable(dst, pop, b, p, A);
  return false;
}

}  // namespace qm::desk
