/*
 * Shows one world's membership page over the scene, fills it from the server and carries out what
 * the player confirms on it. openWorldPremium puts a page record in wp and loadWorldPremium fills
 * it. drawWorldPremium then runs per frame, measuring the body, painting it and reading clicks as
 * it paints the buttons. A click opens a confirm dialog, whose callback starts the join, cancel or
 * free-slot request through worldPremiumAct, with busy keeping a second one out. Late answers hold
 * their own pointer to the page and compare it with wp, because the player may have closed or
 * replaced the page by then.
 */
#include "internal/desk/store/premium_world.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "core/auth/client.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"
#include "internal/desk/store/premium.h"
#include "internal/desk/store/readers.h"
#include "internal/desk/store/shop.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using inv::c;

int64_t nowMs() { return worldPremiumNow(); }

std::string monthWords(int n) { return lang::N("time.month", n, n); }

// A subscription record that exists but is no longer active counts as not renewing, so the page
// offers paying by hand and turning renewal on.
bool renewing(const auth::WorldPremium& d) { return d.Subscription && d.Subscription->Active; }

// The body's blocks, drawn one under the other unless the pass is dry.
struct bodyWriter {
  Image& dst;
  bool dry;
  double x, y0, w;
  double y;
  void gap(double n) { y += n; }
  // Wraps to the width left after the indent and moves y by size + 5 per line in both passes, so
  // the dry pass measures just what the real one paints. Two lines at size 13 add 36.
  void para(const std::string& text, double size, RGBA col, double indent = 0) {
    for (const auto& l : wrapCached(text, size, w - indent)) {
      if (!dry) drawText(dst, l, x + indent, y, size, col);
      y += size + 5;
    }
  }
};

}  // namespace

// Here is tested before the count, so a player whose slots are all used can still remove this
// world. With 2 slots, both used elsewhere, the answer is empty and no button shows.
std::string worldPremiumPop::freeChoice() const {
  if (!d || !d->Free || d->Free->Slots == 0) return "";
  if (d->Free->Here) return "remove";
  return d->Free->Used < d->Free->Slots ? "use" : "";
}

bool worldPremiumPop::itemRowShown() const {
  if (!d || loading || d->ItemCount < 1 || d->Permanent || d->Paused) return false;
  // Nothing in the record says outright that staff gave the membership. It is inferred from a
  // member with no end date, no active renewal and no free slot spent here.
  const bool byStaff = d->Member && d->Until == 0 && !renewing(*d) && !(d->Free && d->Free->Here);
  return !byStaff && (d->Sold || manage);
}

void membershipScene::openWorldPremium(Game& g, const memberWorld& w) {
  // Drops the click that opened the page, so that it cannot also press something on the page in
  // the same frame.
  pendingClick.ok = false;
  auto p = std::make_shared<worldPremiumPop>();
  p->id = w.id;
  p->name = w.name;
  // Provisional: it picks the title while loading, and the loaded record's Member replaces it.
  p->manage = w.member;
  p->loading = true;
  wp = p;
  loadWorldPremium(g);
}

// Reads the page's record as background work. It does not set loading itself, so a reload after an
// action keeps the old body and message on screen until the answer comes.
void membershipScene::loadWorldPremium(Game& g) {
  if (!wp) return;
  std::shared_ptr<worldPremiumPop> p = wp;
  const std::string login = g.sess.LoginURL, token = g.sess.Token, id = p->id;
  // When set, the wpFetch hook answers in place of the network client. The three actions have
  // hooks of the same kind.
  auto call = wpFetch;
  membershipScene* self = this;
  whileAlive(
      g, life,
      [call, login, token, id](std::stop_token stop) -> loginResult<auth::WorldPremium> {
        if (call) return call(login, token, id);
        return auth::Client{login, clientVersion}.WorldPremium(auth::Ctx::withTimeout(worldPremiumWait, stop), token,
                                                               id);
      },
      [self, p](Game&, loginResult<auth::WorldPremium> r) {
        // The page was closed, or another one opened, while the request ran; its answer must not
        // touch the page now shown.
        if (self->wp != p) return;
        p->loading = false;
        if (!r) {
          p->err = lang::T("scene_premium_world.unreadable_s", friendly(r.error()));
          return;
        }
        if (p->unsure) {
          // Read after the unclear action: what it did shows here.
          p->unsure = false;
          // worldPremiumAct leaves busy set after an unclear outcome, so this is where the buttons
          // come back on.
          p->busy = false;
        }
        p->err.clear();
        p->d = std::make_shared<auth::WorldPremium>(std::move(*r));
        p->manage = p->d->Member;
        // Needs the new record in place first, since maxMonths reads it. If 12 months were chosen
        // and the new most is 6, the choice drops to 6; maxMonths is at least 1, so months never
        // falls below that.
        p->months = std::min(p->months, p->maxMonths());
      });
}

// The three actions end alike: busy off, a failure in the page's status
// line, and on success the caller's own ending. One whose answer did not
// come after it went out may have been done (a membership paid for): the
// page says so and is read again, its buttons off until that answer.
template <class W>
void membershipScene::worldPremiumAct(Game& g, W work, std::function<void(Game&, worldPremiumPop&)> ok) {
  // wp must not be null here; each caller checks it first. The copy keeps the page record alive
  // until the answer, even if the player closes the page.
  std::shared_ptr<worldPremiumPop> p = wp;
  p->busy = true;
  p->msg.clear();
  p->msgBad = false;
  membershipScene* self = this;
  whileAlive(g, life, std::move(work), [self, p, ok](Game& g, std::expected<void, auth::Error> r) {
    if (!r && buyOutcomeUnknown(r.error())) {
      p->msg = lang::T("scene_premium_world.outcome_unknown");
      p->msgBad = true;
      p->unsure = true;
      if (self->wp == p) self->loadWorldPremium(g);
      // Returns with busy still set, so that a payment which may have gone through cannot be sent
      // again before the reload.
      return;
    }
    p->busy = false;
    if (!r) {
      p->msg = apiMessage(r.error(), lang::T("scene_premium_world.failed_prefix"));
      p->msgBad = true;
      return;
    }
    // Busy is already off here, and the ending gets the page the action began on, which may no
    // longer be the one in wp.
    ok(g, *p);
  });
}

void membershipScene::worldPremiumJoin(Game& g, bool recurring, int months) {
  // Checked again although the button was enabled when clicked: the confirm dialog is accepted
  // later, and the page may have closed or become busy in between.
  if (!wp || !wp->d || wp->busy) return;
  // Everything the request needs is copied now, because the work runs after this call has
  // returned. The offer comes from the loaded record, so the request names the offer the page
  // holds at this moment.
  const std::string login = g.sess.LoginURL, token = g.sess.Token, id = wp->id, offer = wp->d->Offer;
  auto call = wpJoin;
  membershipScene* self = this;
  std::shared_ptr<worldPremiumPop> p = wp;
  worldPremiumAct(
      g,
      [call, login, token, id, offer, recurring, months](std::stop_token stop) -> std::expected<void, auth::Error> {
        auto r = call ? call(login, token, id, offer, recurring, months)
                      : auth::Client{login, clientVersion}.JoinWorldPremium(
                            auth::Ctx::withTimeout(worldPremiumWait, stop), token, id, offer, recurring, months);
        // Only success or the error goes on; the value of a successful join is dropped so that the
        // result fits what worldPremiumAct takes.
        if (!r) return std::unexpected(r.error());
        return {};
      },
      [self, p](Game& g, worldPremiumPop& page) {
        // The page is about to close, so the good news goes into the scene's own note line. The
        // scene is fetched again even if the player has moved to another page, since the
        // membership has changed either way.
        self->note = lang::T("scene_premium_world.now_member_s", page.name);
        self->noteBad = false;
        if (self->wp == p) self->wp.reset();
        self->fetch(g, false);
      });
}

void membershipScene::worldPremiumCancel(Game& g) {
  if (!wp || wp->busy) return;
  const std::string login = g.sess.LoginURL, token = g.sess.Token, id = wp->id;
  auto call = wpCancel;
  membershipScene* self = this;
  worldPremiumAct(
      g,
      [call, login, token, id](std::stop_token stop) -> std::expected<void, auth::Error> {
        if (call) return call(login, token, id);
        return auth::Client{login, clientVersion}.CancelWorldPremium(auth::Ctx::withTimeout(worldPremiumWait, stop),
                                                                     token, id);
      },
      [self](Game& g, worldPremiumPop& page) {
        // Unlike joining, this leaves the page open. The reload does not clear msg, so the
        // confirmation stays readable while the new state arrives.
        page.msg = lang::T("scene_premium_world.renewal_off");
        page.msgBad = false;
        self->loadWorldPremium(g);
      });
}

// The action is "use" or "remove", the same words freeChoice returns. Both close the page on
// success and report in the scene's note.
void membershipScene::worldPremiumFree(Game& g, const std::string& action) {
  if (!wp || wp->busy) return;
  const std::string login = g.sess.LoginURL, token = g.sess.Token, id = wp->id;
  auto call = wpFree;
  membershipScene* self = this;
  std::shared_ptr<worldPremiumPop> p = wp;
  worldPremiumAct(
      g,
      [call, login, token, id, action](std::stop_token stop) -> std::expected<void, auth::Error> {
        if (call) return call(login, token, id, action);
        return auth::Client{login, clientVersion}.FreeWorldSlot(auth::Ctx::withTimeout(worldPremiumWait, stop), token,
                                                                id, action);
      },
      [self, p, action](Game& g, worldPremiumPop& page) {
        self->note = lang::T(action == "use" ? "scene_premium_world.free_used_s" : "scene_premium_world.free_removed_s",
                             page.name);
        self->noteBad = false;
        if (self->wp == p) self->wp.reset();
        self->fetch(g, false);
      });
}

// Works without an open page, from the id and name it is given. The count appears only in the
// question; the success note takes its number from the server's answer. This path does not go
// through worldPremiumAct, so it does not set busy.
void membershipScene::useWorldItem(Game& g, const std::string& id, const std::string& name, int count,
                                   std::function<void()> after) {
  Game* gp = &g;
  membershipScene* self = this;
  std::weak_ptr<char> alive = life;
  confirm(lang::T("scene_premium_world.use_item_ask_s_d", name, count), lang::T("scene_premium_world.use_item_ok"),
          "good", [gp, self, alive, id, name, after] {
            // The dialog may be accepted after the scene has gone. The weak pointer is tested
            // before self is used, as self is a plain pointer that would then dangle.
            if (!alive.lock()) return;
            const std::string login = gp->sess.LoginURL, token = gp->sess.Token;
            whileAlive(
                *gp, self->life,
                [login, token, id](std::stop_token stop) {
                  return auth::Client{login, clientVersion}.UseWorldMembershipItem(
                      auth::Ctx::withTimeout(worldPremiumWait, stop), token, id);
                },
                [self, name, after](Game&, loginResult<auth::WorldItemUse> r) {
                  if (!r && buyOutcomeUnknown(r.error())) {
                    // The caller's reload shows whether the item went.
                    self->note = lang::T("scene_premium_world.item_unknown");
                    self->noteBad = true;
                  } else if (!r) {
                    self->note = apiMessage(r.error(), lang::T("scene_premium_world.item_failed_prefix"));
                    self->noteBad = true;
                  } else {
                    self->note = lang::T("scene_premium_world.item_used_s_d", name, r->Items);
                    self->noteBad = false;
                  }
                  // Closes the page after failures too, because the result is told in the scene's
                  // note. The caller's follow-up also runs in each case, as even a failed answer
                  // may mean the count has changed.
                  self->wp.reset();
                  if (after) after();
                });
          });
}

// Draws the minus and plus buttons with the number between them and changes months directly,
// within 1 to most. The dry pass leaves at once, so measuring can neither paint nor take a click.
void membershipScene::stepper(Image& dst, int most, bool dry, double x, double y) {
  if (dry || !wp) return;
  worldPremiumPop& p = *wp;
  const bool on = !p.busy && !kit.modalOn();
  const rect minus{x, y, 34, 28}, plus{x + 88, y, 34, 28};
  drawn.emplace_back("wp_minus", minus);
  drawn.emplace_back("wp_plus", plus);
  // The button is called first so that it is painted even when disabled. Repeating the condition
  // after it keeps months at 1 or more whatever the button reports. The number is drawn afterwards
  // and so shows the new value in the same frame.
  if (buttonColored(dst, minus, "-", on && p.months > 1, colButton, colButtonH) && on && p.months > 1) --p.months;
  const std::string n = std::to_string(p.months);
  // Centres the number in the 54 px between the buttons: minus ends at 34 and plus begins at 88. A
  // number 18 px wide starts at 34 + 18 = 52.
  drawText(dst, n, x + 34 + (54 - textWidth(n, 16)) / 2, y + 5, 16, colGold);
  if (buttonColored(dst, plus, "+", on && p.months < most, colButton, colButtonH) && on && p.months < most)
    ++p.months;
  drawText(dst, lang::T("scene_premium_world.months_1_to_d", most), x + 134, y + 7, 13, colDim);
}

// Returns the height used. drawWorldPremium calls it twice per frame, dry to size the panel and
// then to paint, so whatever moves b.y must happen in both passes.
double membershipScene::worldPremiumBody(Image& dst, bool dry, double x, double y, double width) {
  if (!wp) return 0;
  worldPremiumPop& p = *wp;
  bodyWriter b{dst, dry, x, y, width, y};
  if (p.loading) {
    b.para(lang::T("scene_premium_world.reading"), 15, colDim);
    return b.y - y;
  }
  if (!p.err.empty()) {
    b.para(p.err, 15, colBad);
    return b.y - y;
  }
  if (!p.d) return 0;
  const auth::WorldPremium& d = *p.d;
  // Somebody who manages a membership here still gets the full page when the world no longer sells
  // one.
  if (!d.Sold && !p.manage) {
    b.para(lang::T("scene_premium_world.not_on_sale"), 15, colText);
    return b.y - y;
  }
  const std::string lastDay = lang::T("scene_premium_world.ends_last_day");
  // The stepper and, 34 px below its top, the total of the months chosen.
  auto stepperAndTotal = [&] {
    stepper(dst, p.maxMonths(), dry, x, b.y);
    b.gap(34);
    // Months times the monthly price: 3 months at 200 give 600.
    b.para(lang::T("scene_premium_world.total_s_s_s", monthWords(p.months), c(d.Price), c(p.months * d.Price)), 14,
           colGold);
  };
  // Comes before the managing case because a free membership has no price or renewal to show, only
  // its lock.
  if (d.Free && d.Free->Here) {
    b.para(lang::T("scene_premium_world.free_here_s", p.name), 16, colGood);
    b.gap(6);
    b.para(lang::T("scene_premium_world.free_costs_nothing"), 14, colText);
    b.gap(4);
    // The lock is shown as at least one day, so a LockDays of 0 reads as 1.
    const int days = std::max(1, d.Free->LockDays);
    std::string line = lang::T("scene_premium_world.chose_on_s_stays_s", dateText(d.Free->Since),
                               lang::N("time.day", days, days)) +
                       " " +
                       (d.Free->LockedUntil > nowMs()
                            ? lang::T("scene_premium_world.change_on_s", dateText(d.Free->LockedUntil))
                            : lang::T("scene_premium_world.remove_now"));
    b.para(line, 13, colDim);
  } else if (p.manage) {
    // An Until of 0 means there is no end date to show, and the sentence is filled with an empty
    // string.
    const std::string until = d.Until > 0 ? lang::T("scene_premium_world.until_s", dateText(d.Until)) : "";
    b.para(lang::T("scene_premium_world.member_in_s_s", p.name, until), 16, colGood);
    b.gap(6);
    if (renewing(d)) {
      b.para(lang::T("scene_premium_world.renews_on_s", dateText(d.Subscription->NextAt), c(d.Price), c(d.QMC)), 14,
             colText);
      b.gap(4);
      b.para(lang::T("scene_premium_world.two_weeks"), 13, colDim);
    } else {
      if (d.Until > 0) b.para(lang::T("scene_premium_world.ends_on_s", dateText(d.Until)), 14, colText);
      b.gap(6);
      b.para(lang::T("scene_premium_world.add_months_s_s", c(d.Price), c(d.QMC)), 13, colDim);
      b.gap(6);
      stepperAndTotal();
    }
  } else {
    b.para(lang::T("scene_premium_world.what_you_get_s", p.name), 16, colGold);
    b.gap(4);
    if (d.Features.empty()) {
      b.para(lang::T("scene_premium_world.extra_benefits"), 14, colText, 14);
    } else {
      for (const auto& f : d.Features) {
        // The dash is drawn before the text, since para moves b.y down past the line it belongs
        // to.
        if (!dry) drawText(dst, "-", x + 2, b.y, 14, colGold);
        b.para(f, 14, colText, 16);
      }
    }
    b.gap(8);
    b.para(lang::T("scene_premium_world.costs_s", c(d.Price)), 17, colGold);
    // Shows the price the player is not paying, and only when the two differ. With 300 regular and
    // 250 for members, an account member reads 300 here and anybody else reads 250.
    if (d.MemberPrice > 0 && d.MemberPrice != d.RegularPrice)
      b.para(d.AccountMember ? lang::T("scene_premium_world.with_membership_s", c(d.RegularPrice))
                             : lang::T("scene_premium_world.members_pay_s", c(d.MemberPrice)),
             12, colDim);
    b.para(lang::T("scene_premium_world.you_have_s", c(d.QMC)), 14, colDim);
    b.gap(8);
    // The box takes clicks, so it exists only in the real pass, where its position is the true
    // one. The 30 px gap after it stands outside the condition so that both passes count it.
    if (!dry) {
      const rect box{x, b.y, width, 26};
      drawn.emplace_back("wp_auto", box);
      checkbox(dst, lang::T("scene_premium_world.renew_box"), p.autoRenew, !p.busy && !kit.modalOn(), box.x, box.y,
               box.w, box.h);
    }
    b.gap(30);
    // Automatic renewal buys one month at a time, so the stepper is offered only when paying by
    // hand.
    if (p.autoRenew) {
      b.para(lang::T("scene_premium_world.auto_explained"), 13, colDim, 30);
      b.gap(2);
      b.para(lang::T("scene_premium_world.two_weeks"), 13, colDim, 30);
    } else {
      b.para(lang::T("scene_premium_world.by_hand"), 13, colDim);
      b.gap(4);
      stepperAndTotal();
    }
  }
  if (!(d.Free && d.Free->Here)) {
    b.gap(8);
    b.para(lastDay, 13, colBad);
  }
  // The slot line follows the managing and joining states only.
  if (d.Free && d.Free->Slots > 0 && !d.Free->Here) {
    std::string line = lang::N("scene_premium_world.your_premium_level_gives_you_d", d.Free->Slots, d.Free->Slots,
                               d.Free->Used);
    if (!d.Free->Worlds.empty()) {
      std::string names;
      // Two worlds A and B give "A, B", which then goes into brackets after the slot count.
      for (const auto& n : d.Free->Worlds) names += (names.empty() ? "" : ", ") + n;
      line += " (" + names + ")";
    }
    b.gap(10);
    b.para(line + ".", 13, colGold);
  }
  if (!p.msg.empty()) {
    b.gap(8);
    b.para(p.msg, 14, p.msgBad ? colBad : colGood);
  }
  return b.y - y;
}

// Draws the button for whichever choice freeChoice gives, or nothing if it gives none. A click
// only opens a question; worldPremiumFree checks the page and busy again when that is accepted.
void membershipScene::freeButton(Game& g, Image& dst, rect r, bool enabled) {
  if (!wp || !wp->d || !wp->d->Free) return;
  worldPremiumPop& p = *wp;
  const auth::WorldFree& f = *p.d->Free;
  const std::string choice = p.freeChoice();
  Game* gp = &g;
  if (choice == "use") {
    drawn.emplace_back("wp_free", r);
    if (buttonColored(dst, r, lang::T("scene_premium_world.use_free"), enabled, colButton, colButtonH) && enabled) {
      const int days = std::max(1, f.LockDays);
      std::tm t{};
      const std::time_t now = std::time(nullptr);
      localtime_r(&now, &t);
      // Adds calendar days in local time and lets mktime carry the overflow: 30 January plus 7
      // becomes 37 January, which is 6 February. With tm_isdst at -1 the library works out summer
      // time for the new date, so the time of day stays the same. The result serves only the
      // question's text; once chosen, the page shows the loaded LockedUntil.
      t.tm_mday += days;
      t.tm_isdst = -1;
      const int64_t lockEnd = static_cast<int64_t>(std::mktime(&t)) * 1000;
      std::string text = lang::T("scene_premium_world.use_free_ask_s", p.name) +
                         lang::N("scene_premium_world.once_you_choose_a_world_you", days, days, dateText(lockEnd));
      if (f.EndsSubscription) text += lang::T("scene_premium_world.ends_subscription");
      confirm(text, lang::T("scene_premium_world.choose"), "good", [this, gp] { worldPremiumFree(*gp, "use"); });
    }
  } else if (choice == "remove") {
    drawn.emplace_back("wp_free", r);
    // While the lock runs, the button is painted disabled with the date it ends, and no click is
    // read.
    if (f.LockedUntil > nowMs()) {
      buttonColored(dst, r, lang::T("scene_premium_world.locked_until_s", dateText(f.LockedUntil)), false, colButton,
                    colButtonH);
      return;
    }
    if (buttonColored(dst, r, lang::T("scene_premium_world.remove_free"), enabled, colButton, colButtonH) && enabled)
      confirm(lang::T("scene_premium_world.remove_ask_s", p.name), lang::T("scene_premium_world.remove"), "danger",
              [this, gp] { worldPremiumFree(*gp, "remove"); });
  }
}

void membershipScene::drawWorldPremium(Game& g, Image& dst) {
  if (!wp) return;
  // Keeps the record alive for the whole frame, since the close button resets wp halfway through.
  std::shared_ptr<worldPremiumPop> p = wp;
  const double W = std::min(640.0, g.w - 32.0), bw = W - 44;
  const double bodyH = worldPremiumBody(dst, true, 0, 0, bw);
  // True only when a record is loaded and has something to act on. Each later use of d depends on
  // it, because d is null before the first answer.
  const bool shown = !p->loading && p->err.empty() && p->d && (p->d->Sold || p->manage);
  const auth::WorldPremium* d = p->d.get();
  const bool paused = shown && d->Paused;
  const bool itemRow = shown && p->itemRowShown();
  const bool freeHere = shown && d->Free && d->Free->Here;
  // A free membership already here takes the main row instead, so the extra row is only for
  // choosing this world.
  const bool freeRow = shown && !paused && !freeHere && p->freeChoice() == "use";
  const int extra = (itemRow ? 1 : 0) + (freeRow ? 1 : 0);
  // The 148 is 64 above the body, 22 below it, 44 for the main button and 18 at the foot. An extra
  // row adds a 44 px button and a 10 px gap. A body of 200 with both rows makes 456.
  const double H = bodyH + 148 + 54.0 * extra;
  // A panel taller than the window runs off the bottom, never the top, so the title and the close
  // button stay within reach.
  const double X = std::floor((g.w - W) / 2), Y = std::max(8.0, std::floor((g.h - H) / 2));
  fillRect(dst, 0, 0, g.w, g.h, RGBA{0, 0, 0, 153});
  fillRect(dst, X, Y, W, H, colPanel);
  fillRect(dst, X, Y, W, 50, colPanel2);
  strokeRect(dst, X, Y, W, H, 2, colGold);
  const std::string title = p->manage ? lang::T("scene_premium_world.your_premium_s", p->name)
                                      : lang::T("scene_premium_world.join_s", p->name);
  drawText(dst, fit(title, 22, W - 140), X + 16, Y + 12, 22, colGold);
  const bool on = !p->busy && !kit.modalOn();
  const rect close{X + W - 106, Y + 9, 92, 32};
  drawn.emplace_back("wp_close", close);
  if (buttonColored(dst, close, lang::T("scene_premium_world.close"), on, colButton, colButtonH)) {
    wp.reset();
    return;
  }
  const double bx = X + 22, by = Y + 64;
  const double h = worldPremiumBody(dst, false, bx, by, bw);
  if (wp != p || !shown) return;
  const double rowY = by + h + 22;
  Game* gp = &g;
  // A paused membership offers no actions, so the notice takes the place of the main button.
  if (paused) {
    const std::string t = lang::T("scene_premium_world.paused");
    drawText(dst, t, X + (W - textWidth(t, 16)) / 2, rowY + 12, 16, colGold);
    return;
  }
  double extraY = rowY + 54;
  if (itemRow) {
    const rect r{bx, extraY, bw, 44};
    drawn.emplace_back("wp_item", r);
    if (buttonColored(dst, r, fit(lang::T("scene_premium_world.use_item_d", d->ItemCount), 15, bw - 16), on,
                      colButton, colButtonH) &&
        on) {
      useWorldItem(g, p->id, p->name, d->ItemCount, [this, gp] { fetch(*gp, false); });
      return;
    }
    extraY += 54;
  }
  // With a free membership here the main row holds the remove or locked button, and none of the
  // paying buttons below are drawn.
  if (freeHere) {
    freeButton(g, dst, {bx, rowY, bw, 44}, on);
    return;
  }
  if (freeRow) freeButton(g, dst, {bx, extraY, bw, 44}, on);
  if (wp != p) return;
  const std::string lastDay = lang::T("scene_premium_world.ends_last_day");
  if (p->manage && renewing(*d)) {
    const rect r{bx, rowY, bw, 44};
    drawn.emplace_back("wp_off", r);
    if (buttonColored(dst, r, lang::T("scene_premium_world.turn_off"), on, colButton, colButtonH) && on)
      confirm(lang::T("scene_premium_world.turn_off_ask_s_s", p->name, dateText(d->Until)),
              lang::T("scene_premium_world.turn_off_ok"), "danger", [this, gp] { worldPremiumCancel(*gp); });
  } else if (p->manage) {
    const double half = (bw - 12) / 2;
    const int64_t total = p->months * d->Price;
    const bool enough = d->QMC >= total;
    // When the balance is too small, the disabled button says how much is held out of how much is
    // needed.
    const std::string label =
        enough ? lang::T("scene_premium_world.pay_s_s", monthWords(p->months), c(total))
               : lang::T("scene_premium_world.you_have_s_of_s", c(d->QMC), c(total));
    const rect left{bx, rowY, half, 44}, right{bx + half + 12, rowY, half, 44};
    drawn.emplace_back("wp_pay", left);
    drawn.emplace_back("wp_on", right);
    // Copied so that accepting the dialog buys the number of months it asked about.
    const int months = p->months;
    if (buttonColored(dst, left, fit(label, 14, half - 16), on && enough, colButton, colButtonH) && on && enough)
      confirm(lang::T("scene_premium_world.pay_ask_s_s_s", monthWords(months), p->name, c(total)) + lastDay,
              lang::T("scene_premium_world.pay"), "good",
              [this, gp, months] { worldPremiumJoin(*gp, false, months); });
    // Turning renewal on pays for one month, so it needs only one month's price, whatever the
    // stepper says.
    const bool canRenew = d->QMC >= d->Price;
    if (buttonColored(dst, right, lang::T("scene_premium_world.turn_on"), on && canRenew, colButton, colButtonH) &&
        on && canRenew)
      confirm(lang::T("scene_premium_world.turn_on_ask_s_s_s", p->name, c(d->Price),
                      lang::T("scene_premium_world.two_weeks")),
              lang::T("scene_premium_world.turn_on_ok"), "good", [this, gp] { worldPremiumJoin(*gp, true, 1); });
  } else {
    // The stepper's number is kept while the renewal box is ticked but not used: with 3 months
    // chosen and the box on, one month is charged.
    const int months = p->autoRenew ? 1 : p->months;
    const int64_t total = d->Price * months;
    const bool enough = d->QMC >= total;
    const rect r{bx, rowY, bw, 44};
    drawn.emplace_back("wp_join", r);
    const std::string label = enough ? lang::T("scene_premium_world.join_for_s", c(total))
                                     : lang::T("scene_premium_world.you_have_s_of_s", c(d->QMC), c(total));
    if (greenButton(dst, r, label, on && enough) && on && enough) {
      const bool recurring = p->autoRenew;
      const std::string way = recurring ? lang::T("scene_premium_world.join_auto_way")
                                        : lang::T("scene_premium_world.join_hand_way_s", monthWords(months));
      confirm(lang::T("scene_premium_world.join_ask_s_s_s_s", p->name, c(total), way, lastDay),
              lang::T("scene_premium_world.join"), "good",
              [this, gp, recurring, months] { worldPremiumJoin(*gp, recurring, months); });
    }
  }
}

}  // namespace qm::desk
