/*
 * Runs the mailbox scene: the list of mails, the one opened from it, and a leaderboard pop-up over
 * either. The open ID and the pop-up pointer decide which layer is shown and which one Escape
 * closes. Requests run through whileAlive, and their replies change the list, the status line and
 * the game's mail counts. Claim and delete both end in endAction, which marks the reloads already
 * begun as stale so that an old list cannot undo the change. An opened mail is measured first and
 * then drawn to a scrolled canvas, both by the same code.
 */
#include "internal/desk/worlds/mailbox.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/auth/client.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"
#include "internal/desk/worlds/rewards.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using namespace std::chrono_literals;

namespace {

// The row pitch: a box of 58 and a gap of 6.
constexpr double kMailRowH = 64;

// Requests capture this client by value, so their work does not read the game's session.
auth::Client mailClient(const Game& g) { return auth::Client{g.sess.LoginURL, clientVersion}; }

// A true result also means that m.Link is set, which the callers rely on when they read the link's
// world and board.
bool isWinners(const auth::Mail& m) { return m.Link && m.Link->Kind == "winners"; }

void mailCentred(Image& dst, std::string_view s, double cx, double y, double size, RGBA c) {
  drawText(dst, s, cx - textWidth(s, size) / 2, y, size, c);
}

}  // namespace

// The cut falls on the start of a character, so no UTF-8 sequence is split. A text of 110
// characters passes whole; one of 111 keeps its first 109.
std::string mailStatusCut(std::string_view s) {
  if (utf8::count(s) <= 110) return std::string(s);
  auto starts = utf8::starts(s);
  return std::string(s.substr(0, starts[109]));
}

// Splits the trimmed text at blank lines into strings of their own, so the result does not depend
// on the mail's lifetime. Empty text gives no paragraphs.
std::vector<std::string> mailParas(const auth::Mail& m) {
  std::string_view t = trimSpace(m.Text);
  std::vector<std::string> out;
  if (t.empty()) return out;
  while (true) {
    auto at = t.find("\n\n");
    out.emplace_back(t.substr(0, at));
    if (at == std::string_view::npos) break;
    t.remove_prefix(at + 2);
  }
  // A winners mail keeps its opening paragraphs, one without a board in the link and two with one;
  // the winners list is drawn below them. The minimum stops resize from adding empty paragraphs.
  if (isWinners(m)) out.resize(std::min<std::size_t>(out.size(), m.Link->Board.empty() ? 1 : 2));
  return out;
}

// Measures with a null canvas. The inset of 60 and icon size of 24 must match the drawing in
// drawMailWinners, or rows overlap or leave holes.
double winRowHeight(const std::optional<auth::MailReward>& r, double width) {
  double h = r ? layoutRewardIcons(nullptr, *r, 0, 0, width - 60, 24).second : 0;
  return 34 + h + 8;
}

void openMailboxScene(Game& g, std::function<void(Game&)> back) {
  auto s = std::make_unique<mailboxScene>();
  s->back = std::move(back);
  // The reply holds the scene's address, which stays the same when the owning pointer moves into
  // setScene.
  s->reload(g);
  g.setScene(std::move(s));
}

// ---- requests ----

void mailboxScene::reload(Game& g) {
  loading = true;
  // The time is taken at the start of the request, so a slow reply does not push back the next
  // timed reload.
  loadedAt = g.mail.clock();
  std::uint64_t n = ++reloads;
  std::string token = g.sess.Token;
  whileAlive(
      g, life, [c = mailClient(g), token] { return c.Mailbox(auth::Ctx::withTimeout(30s), token); },
      [this, n, token](Game& g, std::expected<auth::Mailbox, auth::Error> r) {
        if (n != reloads) return;  // a newer reload is on its way
        loading = false;
        if (!r) {
          status = lang::OfF("Could not load your mailbox: %s", friendly(r.error()));
          statusBad = true;
          loadFailed = true;
          return;
        }
        // This matters after a delete, which starts no reload. If reload 4 is under way when the
        // delete ends, staleUpTo becomes 4; reply 4 is still the newest, but its list may hold the
        // deleted mail. loading is already cleared above, so a timed reload can follow.
        if (n <= staleUpTo) return;  // begun before a claim or a delete ended
        list = std::move(r->Mails);
        g.setMail(token, r->Unread, r->Unclaimed);
        // Only the load's own failure goes: a refused claim keeps its sentence.
        if (statusBad && loadFailed) status.clear();
        loadFailed = false;
      });
}

void mailboxScene::show(Game& g, const auth::Mail& m) {
  open = m.ID;
  textScr = 0;
  status.clear();
  mw.reset();
  if (isWinners(m)) loadMailWinners(g, m);
  if (m.Read) return;
  std::string id = m.ID, token = g.sess.Token;
  // The mail counts as read at once, without waiting for the server. A failed request is passed
  // over here, and the next list loaded brings the server's state.
  for (auto& e : list)
    if (e.ID == id) e.Read = true;
  whileAlive(
      g, life, [c = mailClient(g), token, id] { return c.MailRead(auth::Ctx::withTimeout(20s), token, id); },
      [token](Game& g, std::expected<auth::mailCounts, auth::Error> r) {
        if (r) g.setMail(token, r->Unread, r->Unclaimed);
      });
}

// The common end of a claim and a delete; true means success. The status now belongs to the
// action, so loadFailed is cleared and a later good reload leaves a refusal on show.
bool mailboxScene::endAction(const auth::Error* err) {
  busy = false;
  staleUpTo = reloads;
  loadFailed = false;
  if (err) {
    status = friendly(*err);
    statusBad = true;
  }
  return !err;
}

void mailboxScene::claim(Game& g, const auth::Mail& m) {
  // Claim and delete buttons stay disabled while busy is set, so one action runs at a time; timed
  // reloads wait too.
  busy = true;
  std::string id = m.ID, token = g.sess.Token;
  whileAlive(
      g, life, [c = mailClient(g), token, id] { return c.MailClaim(auth::Ctx::withTimeout(30s), token, id, ""); },
      [this, token, id](Game& g, std::expected<auth::mailCounts, auth::Error> r) {
        if (endAction(r ? nullptr : &r.error())) {
          g.setMail(token, r->Unread, r->Unclaimed);
          // The local entry changes first, so the claim button goes before the reload answers.
          for (auto& e : list)
            if (e.ID == id) {
              e.Claimed = true;
              e.Claimable = false;
            }
          status = lang::Of("The reward is yours.");
          statusBad = false;
        }
        // This must follow endAction: begun earlier, the reload would count as stale and its list
        // would be dropped. It runs after a refusal too.
        reload(g);
      });
}

void mailboxScene::remove(Game& g, const std::string& id) {
  busy = true;
  std::string token = g.sess.Token;
  whileAlive(
      g, life, [c = mailClient(g), token, id] { return c.MailDelete(auth::Ctx::withTimeout(30s), token, id); },
      [this, id](Game& g, std::expected<void, auth::Error> r) {
        if (!endAction(r ? nullptr : &r.error())) return;  // the mail stays open
        std::erase_if(list, [&](const auth::Mail& e) { return e.ID == id; });
        open.clear();
        status.clear();
        // The delete reply brings no counts, so they are asked for separately.
        g.refreshMail(true);
      });
}

void mailboxScene::loadMailWinners(Game& g, const auth::Mail& m) {
  auto v = std::make_shared<mailWinners>();
  v->world = m.Link->World;
  v->scope = m.Link->Board;
  v->loading = true;
  mw = v;
  // The request gathers its results here and leaves the view alone; the reply then moves them in
  // together.
  struct fetched {
    std::string err;
    std::vector<auth::WinnerBoard> boards;
    std::map<std::string, auth::Winners> data;
  };
  // The view is held shared: a late result fills a view no longer shown.
  whileAlive(
      g, life,
      [c = mailClient(g), token = g.sess.Token, world = v->world, scope = v->scope] {
        auto ctx = auth::Ctx::withTimeout(40s);  // one deadline for every request
        fetched out;
        // An empty scope asks for the server's default board, and this reply also names the other
        // boards. The last two arguments are the first row and the number of rows.
        auto first = c.WorldWinners(ctx, token, world, scope, 0, 50);
        if (!first) {
          out.err = friendly(first.error());
          return out;
        }
        out.boards = first->Boards;
        std::string firstBoard = first->Board;
        out.data[firstBoard] = std::move(*first);
        if (scope.empty())
          for (const auto& b : out.boards) {
            if (out.data.contains(b.Board)) continue;
            // A board that fails to load is left out of data, and the drawing skips it; the boards
            // that did load are still shown.
            if (auto p = c.WorldWinners(ctx, token, world, b.Board, 0, 50)) out.data[b.Board] = std::move(*p);
          }
        return out;
      },
      [v](Game&, fetched r) {
        v->loading = false;
        v->err = std::move(r.err);
        v->boards = std::move(r.boards);
        v->data = std::move(r.data);
      });
}

// ---- input ----

void mailboxScene::update(Game& g) {
  // Escape closes one layer at a time: the pop-up, then the mail, then the scene. Nothing of this
  // scene is used after back has run.
  if (keyJust(engine::Key::Escape)) {
    if (lb) {
      lb.reset();
    } else if (!open.empty()) {
      open.clear();
      reload(g);
    } else if (back) {
      back(g);
    }
    return;
  }
  if (!loading && !busy && g.mail.clock() - loadedAt > 15s) reload(g);
  // Both positions may leave their range here; drawBase and drawMail clamp them once the list or
  // page size is known.
  if (!open.empty())
    textScr -= inScroll(40) * 40;
  else
    scroll -= rowScroll("mailbox", kMailRowH);
}

// ---- drawing ----

void mailboxScene::draw(Game& g, Image& dst) {
  // A pop-up opened while the base is drawn appears from the next frame on.
  if (!lb) {
    drawBase(g, dst);
  } else {
    // Nothing under the pop-up takes the frame's click.
    auto saved = pendingClick;
    pendingClick.ok = false;
    drawBase(g, dst);
    pendingClick = saved;
    if (lb && drawLeaderboardPop(g, dst, *lb)) lb.reset();
  }
  kit.endFrame();
}

void mailboxScene::drawBase(Game& g, Image& dst) {
  g.refreshMail(false);
  const double W = g.w, H = g.h;
  const auth::Mail* cur = nullptr;
  for (const auto& m : list)
    if (!open.empty() && m.ID == open) cur = &m;
  int n = static_cast<int>(list.size()), visible = std::clamp(n, 1, 6);
  double pw = std::min(760.0, W - 32);
  // The list panel grows with its rows: three mails give 210 + 3 * 64 = 402, if the window allows
  // it.
  double ph = std::min(cur ? std::min(H - 32, 820.0) : 210 + kMailRowH * visible, H - 32);
  double px = std::floor((W - pw) / 2), py = std::max(16.0, std::floor((H - ph) / 2));
  fillRect(dst, px, py, pw, ph, colPanel);
  strokeRect(dst, px, py, pw, ph, 1, colLine);
  mailCentred(dst, lang::Of("Mailbox"), px + pw / 2, py + 22, 30, colGold);
  if (cur) {
    auth::Mail m = *cur;  // the drawing may change the list
    return drawMail(g, dst, m, px, py, pw, ph);
  }
  // The open mail is no longer in the list, so the scene falls back to the list.
  open.clear();

  if (list.empty())
    drawText(dst, loading ? lang::Of("Loading...") : lang::Of("Your mailbox is empty."), px + 30, py + 76, 15,
             colDim);
  rect area{px, py + 76, pw, kMailRowH * visible};
  double first = scrollBarInput("mailbox", area, scroll, n, visible, true);
  // With ten mails and six visible the first row lies in 0 to 4. An empty list has visible 1, and
  // the inner maximum keeps the upper limit at 0.
  scroll = std::clamp(static_cast<int>(first), 0, std::max(0, n - visible));
  for (int i = scroll; i < n && i < scroll + visible; ++i) {
    const auth::Mail& m = list[static_cast<std::size_t>(i)];
    rect r{px + 24, area.y + (i - scroll) * kMailRowH, pw - 48, 58};
    fillRect(dst, r.x, r.y, r.w, r.h, colBG);
    strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
    if (!m.Read) fillRect(dst, r.x, r.y, 4, r.h, colGold);
    drawText(dst, fit(m.Title, 17, r.w - 200), r.x + 16, r.y + 9, 17, m.Read ? colDim : colGold);
    std::string when = showDateClock(m.At);
    if (!m.For.empty()) when += lang::OfF("  -  for %s", m.For);
    drawText(dst, when, r.x + 16, r.y + 36, 12, colDim);
    if (m.Claimable) {
      std::string t = lang::Of("Reward waiting");
      drawText(dst, t, r.x + r.w - 14 - textWidth(t, 14), r.y + 10, 14, colGood);
    } else if (m.Claimed) {
      std::string t = lang::Of("Claimed");
      drawText(dst, t, r.x + r.w - 14 - textWidth(t, 13), r.y + 10, 13, colDim);
    }
    kit.note(lang::OfF("Open mail: %s", m.Title), r);
    if (clicked(r)) {
      // show writes to the list that m refers to, so it gets a copy.
      auth::Mail chosen = m;
      show(g, chosen);
      return;
    }
  }
  drawScrollBar(dst, area, scroll, n, visible);
  if (!status.empty())
    drawText(dst, mailStatusCut(status), px + 30, py + ph - 92, 14, statusBad ? colBad : colDim);
  if (button(dst, {px + 30, py + ph - 62, pw - 60, 42}, lang::T("scene_devices.back"), true) && back) back(g);
}

void mailboxScene::drawMail(Game& g, Image& dst, const auth::Mail& m, double x, double y, double w0, double h0) {
  const double cl = x + 30, w = w0 - 60;
  const auto& title = wrapCached(m.Title, 19, w);
  double ty = y + 62;
  for (std::size_t i = 0; i < title.size() && i < 2; ++i, ty += 24) drawText(dst, title[i], cl, ty, 19, colText);
  std::string when = showDateClock(m.At);
  if (!m.For.empty()) when += lang::OfF("  -  for your player account %s", m.For);
  drawText(dst, when, cl, ty, 12, colDim);

  const double bottomTop = y + h0 - 50, actionTop = bottomTop - 68;
  const bool winners = isWinners(m), actions = m.Claimable || winners;
  const double vt = ty + 22;
  // The text view fills the space between the date and the buttons, with at least 60. In a
  // 720-high window with a one-line title it starts at 124 and is 454 high with an action row, 502
  // without.
  const double vh = std::max(60.0, (actions ? actionTop - 8 : bottomTop - 28) - vt);
  const double pageW = w - 14;
  rect view{cl, vt, w, vh};

  // The first pass measures without a canvas. Its height limits the scroll before the second pass
  // draws, and both need the same width for lines to break alike.
  double pageH = drawMailPage(nullptr, m, false, pageW, 0, 0, 0, view);
  textScr = std::clamp(textScr, 0.0, std::max(0.0, pageH - vh));
  int cw = static_cast<int>(std::ceil(w * uk)), ch = static_cast<int>(std::ceil(vh * uk));
  // The canvas clips the page to the view. It is kept between frames and made anew when the scaled
  // size changes.
  if (!cv || cv->width() != cw || cv->height() != ch) cv = Image::create(cw, ch);
  cv->clear();
  drawMailPage(&*cv, m, true, pageW, -textScr, cl, vt, view);
  engine::DrawImageOptions op;
  op.geoM.translate(std::round(cl * uk), std::round(vt * uk));
  dst.drawImage(*cv, op);
  if (pageH > vh) drawScrollBar(dst, view, textScr, pageH, vh);

  if (actions) {
    // Two actions share the row with a gap of 8: a width of 700 gives 346 each.
    double bw = m.Claimable && winners ? (w - 8) / 2 : w, bx = cl;
    if (m.Claimable) {
      rect r{bx, actionTop, bw, 38};
      std::string label = lang::Of("Claim the reward");
      kit.note(label, r);
      if (greenButton(dst, r, label, !busy)) claim(g, m);
      bx += bw + 8;
    }
    if (winners) {
      rect r{bx, actionTop, bw, 38};
      std::string label = lang::Of("View the final leaderboards");
      if (textWidth(label, 14) > bw - 20) label = lang::Of("Leaderboards");
      kit.note(label, r);
      if (button(dst, r, label, true)) {
        lb = std::make_shared<leaderboardPop>();
        // The board is left empty, so the pop-up opens on the server's default one.
        lb->world = m.Link->World;
        lb->load(g);
      }
    }
  }
  if (!status.empty())
    drawText(dst, mailStatusCut(status), cl, bottomTop - 24, 14, statusBad ? colBad : colGood);
  double half = (w - 8) / 2;
  // A mail whose reward can still be claimed offers no delete button, and the back button takes
  // the full width.
  if (!m.Claimable) {
    rect r{cl + half + 8, bottomTop, half, 42};
    std::string label = lang::Of("Delete this mail");
    kit.note(label, r);
    if (button(dst, r, label, !busy)) {
      remove(g, m.ID);
      return;
    }
  }
  if (button(dst, {cl, bottomTop, m.Claimable ? w : half, 42}, lang::Of("Back to the mailbox"), true)) {
    open.clear();
    status.clear();
    reload(g);
  }
}

// Returns the full page height whatever the scroll. y runs in page coordinates and shift is added
// just for drawing. cv may be null when draw is false. ox and oy give the canvas's place on the
// window, for the icon tips.
double mailboxScene::drawMailPage(Image* cv, const auth::Mail& m, bool draw, double width, double shift, double ox,
                                  double oy, rect view) {
  double y = 0;
  // Only what meets the canvas (the view's height) is drawn.
  auto seen = [&](double top, double h) { return draw && top + shift + h >= 0 && top + shift <= view.h; };
  for (const auto& p : mailParas(m)) {
    for (const auto& line : wrapCached(p, 15, width)) {
      if (seen(y, 20)) drawText(*cv, line, 0, y + shift, 15, colText);
      y += 20;
    }
    y += 10;
  }
  if (!rewardIconParts(m.Reward).empty()) {
    if (seen(y, 72)) {
      fillRect(*cv, 0, y + shift, width, 1, colLine);
      drawText(*cv, m.Claimed ? lang::Of("This mail carried (claimed):") : lang::Of("This mail carries:"), 0,
               y + 10 + shift, 14, colGold);
      withSpotSink(tipRewardIcons(ox, oy, view, m.Names),
                   [&] { drawRewardIcons(*cv, m.Reward, 0, y + 34 + shift, 26); });
    }
    // The height is added even when the block is out of view, or the page would shrink while
    // scrolling.
    y += 34 + 38;
  }
  if (mw) y = drawMailWinners(cv, draw, width, y, shift, ox, oy, view);
  return y;
}

double mailboxScene::drawMailWinners(Image* cv, bool draw, double width, double y, double shift, double ox,
                                     double oy, rect view) {
  mailWinners& v = *mw;
  // Icons wrap by width, so heights cached for another width are thrown away.
  if (v.measuredW != width) {
    v.rowH.clear();
    v.measuredW = width;
  }
  if (!v.err.empty() || v.loading) {
    if (draw)
      drawText(*cv, v.err.empty() ? lang::Of("Loading the winners...") : v.err, 0, y + shift, 14,
               v.err.empty() ? colDim : colBad);
    return y + 24;
  }
  for (const auto& b : v.boards) {
    auto page = v.data.find(b.Board);
    // Skips boards whose page did not arrive and, for a mail about one board, the others.
    if (page == v.data.end() || (!v.scope.empty() && b.Board != v.scope)) continue;
    const auth::Winners& p = page->second;
    y += 6;
    if (draw) {
      drawText(*cv, p.Title + lang::OfF(" - the top %d", p.TopX), 0, y + shift, 17, colGold);
      fillRect(*cv, 0, y + 24 + shift, width, 1, colLine);
    }
    y += 32;
    // Ranks count from 1, so 0 stands for a viewer who is not on this board.
    int mine = 0;
    if (auto me = p.Mine.find(b.Board); me != p.Mine.end()) mine = me->second.Rank;
    auto& heights = v.rowH[b.Board];
    if (heights.size() != p.Rows.size()) {
      heights.clear();
      // Heights are indexed like Rows, so a row without a reward, which is not drawn, still holds
      // a place with height 0.
      for (const auto& r : p.Rows) heights.push_back(r.Reward ? winRowHeight(r.Reward, width) : 0);
    }
    for (std::size_t i = 0; i < p.Rows.size(); ++i) {
      const auth::WinnerRow& r = p.Rows[i];
      if (!r.Reward) continue;
      double rh = heights[i];
      if (draw && y + shift + rh >= 0 && y + shift <= view.h) {
        bool own = mine > 0 && r.Rank == mine;
        double top = y + shift;
        // The box is 6 shorter than the row, which leaves the gap to the next one.
        fillRect(*cv, 0, top, width, rh - 6, own ? RGBA{74, 58, 20, 255} : RGBA{29, 25, 18, 255});
        if (own) strokeRect(*cv, 0, top, width, rh - 6, 1, colGold);
        vecDrawFilledCircle(*cv, 22, static_cast<float>(top + 24), 15, colGold, true);
        mailCentred(*cv, std::to_string(r.Rank), 22, top + 24 - 9, 15, {42, 32, 8, 255});
        double scoreW = textWidth(r.Score, 13);
        std::string name = own ? r.Name + lang::Of("  (you)") : r.Name;
        drawText(*cv, fit(name, 18, width - 60 - scoreW - 30), 48, top + 6, 18, {255, 217, 122, 255});
        drawText(*cv, r.Score, width - 12 - scoreW, top + 9, 13, colDim);
        withSpotSink(tipRewardIcons(ox, oy, view, r.Names),
                     [&] { layoutRewardIcons(cv, *r.Reward, 48, top + 32, width - 60, 24); });
      }
      // Rows out of view still move y on, so the measuring and drawing passes agree.
      y += rh;
    }
  }
  return y;
}

}  // namespace qm::desk
