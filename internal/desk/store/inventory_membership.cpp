/*
 * Adds the world membership to the inventory pop-up: its poll, its buttons, and the premium and
 * store pages laid over it. drawMembership runs the tick each time it is drawn; the tick reads the
 * membership in a background task, and the buttons and the subtitle follow the last answer held in
 * membState. A button press opens a page on the hosted membershipScene, which drawMembOver then
 * draws. When that page closes, the next tick zeroes the stamps so that membership and balance are
 * read again.
 */
#include "internal/desk/store/inventory_membership.h"

#include "core/auth/client.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/login.h"
#include "internal/desk/store/inventory.h"
#include "internal/desk/store/premium.h"
#include "internal/desk/store/premium_store.h"
#include "internal/desk/store/premium_world.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

bool renews(const auth::WorldPremium& d) { return d.Subscription && d.Subscription->Active; }
bool freeHere(const auth::WorldPremium& d) { return d.Free && d.Free->Here; }
// The row's buttons act only while neither a dialog nor an overlay is open.
bool idle(playScene& s) { return !s.dlg && !membOver(s); }

}  // namespace

std::string membWorldName(const playScene& s) { return s.w.Name.empty() ? s.w.ID : s.w.Name; }

membState& membOf(playScene& s) {
  if (!s.memb) s.memb = std::make_shared<membState>();
  return *s.memb;
}

membershipScene& membHost(playScene& s) {
  membState& m = membOf(s);
  if (!m.host) m.host = std::make_shared<membershipScene>();
  return *m.host;
}

// A member with no end time, no active subscription and no free membership here has none of the
// other sources, so staff must have set it.
bool membSetByStaff(const auth::WorldPremium& d) {
  return d.Member && d.Until == 0 && !renews(d) && !freeHere(d);
}

// An item is offered only where it can add time: with two items, a member whose Until is set sees
// the button, while one set by staff with Until 0 does not.
bool membItemShown(const auth::WorldPremium& d) {
  if (d.ItemCount <= 0 || d.Permanent || d.Paused) return false;
  return !d.Member || d.Until != 0 || renews(d) || freeHere(d);
}

// Drops open overlays and the note and makes the next tick read. The last membership stays in
// place, so the buttons keep their labels until the new answer.
void resetMembership(playScene& s) {
  membState& m = membOf(s);
  m.at = {};
  m.wasOver = false;
  if (m.host) {
    m.host->wp.reset();
    m.host->st.reset();
    m.host->note.clear();
  }
}

void tickMembership(playScene& s) {
  membState& m = membOf(s);
  const bool over = membOver(s);
  // An overlay has just closed: a purchase, a join or an item use may have
  // changed the membership and the balance.
  if (m.wasOver && !over) {
    m.at = {};
    invOf(s).qmcAt = {};
  }
  m.wasOver = over;
  // The hosted store has no frame loop of its own here, so its polling is driven from this tick,
  // before any early return.
  if (m.host && s.g) m.host->storePoll(*s.g);
  if (m.busy || !invDue(m.at) || !s.g) return;
  if (!m.fetch && s.g->sess.LoginURL.empty()) return;
  const std::string login = s.g->sess.LoginURL, token = s.g->sess.Token, world = s.w.ID;
  membFetch fetch = m.fetch;
  m.busy = true;
  m.at = storeNow();
  std::weak_ptr<membState> held = s.memb;
  playScene* sp = &s;
  const bool started = s.spawn([sp, held, fetch, login, token, world](std::stop_token stop) {
    // The built-in read hands on the task's stop token along with the time limit.
    auto got = fetch ? fetch(login, token, world)
                     : auth::Client{login, clientVersion}.WorldPremium(auth::Ctx::withTimeout(membReadWait, stop),
                                                                       token, world);
    sp->postUI([held, got = std::move(got)]() mutable {
      auto m = held.lock();
      if (!m) return;
      m->busy = false;
      if (!got) {
        // The held membership is kept on failure, so the buttons go on working from the last good
        // answer.
        m->err = friendly(got.error());
        return;
      }
      m->err.clear();
      m->d = std::make_shared<auth::WorldPremium>(std::move(*got));
    });
  });
  // Without a task no answer would clear the flag, and polling would stop.
  if (!started) m.busy = false;
}

void drawMembership(playScene& s, pane& p) {
  tickMembership(s);
  membState& m = membOf(s);
  if (!m.host || m.host->note.empty()) return;
  p.textBlock(m.host->note, 14, m.host->noteBad ? colBad : colGood);
  p.nl();
  p.gap(8);
}

std::pair<std::string, RGBA> membershipSub(playScene& s) {
  membState& m = membOf(s);
  if (m.d && m.d->Member) return {lang::T("inventory_membership.active_member"), colGood};
  return {"", colGood};
}

// Lays the row out from right to left, x being the free right edge. With rightX 600 and a label
// 100 wide the button is 128 wide, starts at 472, and the next one ends at 462.
void drawMembershipButtons(playScene& s, Image& dst, double rightX, double y) {
  membState& m = membOf(s);
  const bool on = idle(s);
  const bool member = m.d && m.d->Member;
  auto widthOf = [](const std::string& l) { return textWidth(l, 16) + 28; };
  const std::string mainLabel = member ? lang::T("inventory_membership.manage_membership")
                                       : lang::T("inventory_membership.join_with_qmc");
  const std::string qmcLabel = lang::T("inventory_membership.get_qmc");
  // A non-member in a paused world cannot join, so a disabled mark takes the place of the main
  // button.
  const bool pausedOut = m.d && m.d->Paused && !m.d->Member;
  double x = rightX;
  // The row's end: the main button, or the paused mark for a non-member.
  if (pausedOut) {
    const std::string l = lang::Of("Memberships paused");
    const double w = widthOf(l);
    buttonColored(dst, {x - w, y, w, 32}, l, false, colButton, colButtonH);
    x -= w + 10;
  } else {
    const double w = widthOf(mainLabel);
    const rect r{x - w, y, w, 32};
    if (kit.recording) kit.note(mainLabel, r);
    // Until the first answer there is no membership to act on, so the button is drawn but does
    // nothing.
    if (buttonColored(dst, r, mainLabel, on && m.d, colButton, colButtonH) && on && m.d) {
      // Such a membership has nothing to manage, so a dialog explains it and no page is opened.
      if (membSetByStaff(*m.d)) {
        dialog d;
        d.title = lang::T("inventory_membership.your_membership");
        for (const auto& l : wrap(lang::T("inventory_membership.set_by_admin_s", membWorldName(s)), 15, 380))
          d.lines.push_back(l);
        d.buttons.push_back({lang::T("inventory_membership.ok"), nullptr});
        s.dlg = std::make_shared<dialog>(std::move(d));
      } else if (s.g) {
        membHost(s).openWorldPremium(*s.g, {membWorldName(s), m.d->Member, s.w.ID});
      }
      // An overlay or dialog is now open, and the value of on is out of date; the other buttons
      // wait for the next frame.
      return;
    }
    x -= w + 10;
  }
  const double qw = widthOf(qmcLabel);
  const rect qr{x - qw, y, qw, 32};
  if (kit.recording) kit.note(qmcLabel, qr);
  if (buttonColored(dst, qr, qmcLabel, on, colButton, colButtonH) && on && s.g) {
    membHost(s).openStore(*s.g, "qmc");
    return;
  }
  x -= qw + 10;
  if (!pausedOut && m.d && membItemShown(*m.d)) {
    const std::string l = lang::Of("Use item");
    const double w = widthOf(l);
    const rect r{x - w, y, w, 32};
    if (kit.recording) kit.note(l, r);
    if (buttonColored(dst, r, l, on, colButton, colButtonH) && on && s.g) {
      std::weak_ptr<membState> held = s.memb;
      // Zeroing the stamp makes the next tick read the membership again, so the use shows without
      // waiting out the interval.
      membHost(s).useWorldItem(*s.g, s.w.ID, membWorldName(s), m.d->ItemCount, [held] {
        if (auto m = held.lock()) m->at = {};
      });
    }
  }
}

void drawMembOver(playScene& s, Image& dst) {
  membState& m = membOf(s);
  if (!m.host || !s.g) return;
  if (m.host->wp) m.host->drawWorldPremium(*s.g, dst);
  // Drawn second, so the store lies over the premium page when both are open.
  if (m.host && m.host->st) m.host->drawStore(*s.g, dst);
}

bool membOver(playScene& s) {
  if (!s.memb || !s.memb->host) return false;
  return s.memb->host->wp || s.memb->host->st;
}

// Closes one layer per call, the store before the premium page under it. A busy layer stays open,
// and a busy store also keeps the page below from closing.
void closeMembOver(playScene& s) {
  if (!membOver(s)) return;
  membershipScene& h = *s.memb->host;
  if (h.st) {
    if (!h.st->busy) h.st.reset();
    return;
  }
  if (h.wp && !h.wp->busy) h.wp.reset();
}

// Call this once s.pop is set: it overwrites that pop-up's three overlay slots, so the membership
// pages can also open over pop-ups other than the inventory.
void hostMembership(playScene& s) {
  if (!s.pop) return;
  playScene* sp = &s;
  s.pop->over = [sp](Image& dst) { drawMembOver(*sp, dst); };
  s.pop->overOn = [sp] { return membOver(*sp); };
  s.pop->overClose = [sp] { closeMembOver(*sp); };
}

}  // namespace qm::desk
