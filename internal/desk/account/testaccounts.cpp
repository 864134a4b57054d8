/*
 * Lists a player's test accounts and lets them make one, sign in as one or delete one. draw both
 * paints the page and acts on its buttons: it starts makeOne or playAs, or opens the delete form.
 * Those requests and reload run in the background, and their answers come back to the scene, where
 * they are dropped if the session's token has changed meanwhile. busy holds off a second action
 * while one is under way, and loading marks a list still on its way. The name box lives in the
 * shared kit under testNameBox, not in the scene.
 */
#include "internal/desk/account/testaccounts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <expected>
#include <utility>

#include "core/auth/account.h"
#include "core/auth/client.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/staffsession.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/form.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

constexpr auto testTimeout = std::chrono::seconds(30);
constexpr int testNameMax = 24;
constexpr double rowStep = 46;

double testPanelWidth(const Game& g) { return std::min(760.0, g.w - 32.0); }

void testsHome(Game& g) { g.setScene(newHomeScene(g)); }

std::string nameTyped() { return trimmed(kit.value(testNameBox)); }

}  // namespace

// The fixed layout has room for three lines of intro, and each further line pushes what follows
// down by 18: five lines give 36, two give 0. The max comes before the subtraction because the
// count is unsigned and would wrap round below three.
double introExtra(double testPanelWidth) {
  const auto n = wrap(lang::T("scene_testaccounts.a_test_account_is_a_separate"), 14, testPanelWidth - 60).size();
  return 18 * double(std::max<std::size_t>(n, 3) - 3);
}

// The kit outlives the scene, so the box's earlier state is forgotten before the field is set up
// again. The limit of 10 stands until the server's answer replaces it.
std::unique_ptr<testAccountsScene> newTestAccountsScene(Game& g) {
  auto s = std::make_unique<testAccountsScene>();
  kit.forget(testNameBox);
  kit.field(testNameBox, lang::T("scene_testaccounts.username_of_the_new_test_account"), testNameMax);
  kit.focusOn(testNameBox);
  s->max = 10;
  s->reload(g);
  return s;
}

// Everything is placed from here, so drawing and clicks agree. The height depends on the list,
// with an empty one counted as one row for its message: three accounts and a short intro give 264
// + 138 + 90 = 492.
testAccountsScene::layoutRects testAccountsScene::layout(const Game& g) const {
  const double P = testPanelWidth(g), E = introExtra(P);
  const double h = 264 + E + rowStep * double(std::max<std::size_t>(1, list.size())) + 90;
  const rect panel{std::floor((g.w - P) / 2), std::max(16.0, std::floor((g.h - h) / 2)), P, h};
  // The 226 taken off is the two margins of 30, the gap of 16 and the 150 of the button beside it.
  // A panel 500 wide therefore gets a box of 274, and the button ends exactly at the right margin.
  const rect box{panel.x + 30, panel.y + 184 + E, std::min(330.0, P - 226), 36};
  return {panel, box, {box.x + box.w + 16, box.y, 150, 36}};
}

rect testAccountsScene::row(const Game& g, int i) const {
  const rect p = layout(g).panel;
  const double L = p.y + 240 + introExtra(p.w);
  return {p.x + 24, L + rowStep * i, p.w - 48, 40};
}

// Rows narrower than 560 get smaller buttons. The same choice of width is repeated in deleteButton
// and draw, and the three must match. In a row of 712 this button spans 412 to 552 and Delete
// starts at 560.
rect testAccountsScene::playButton(const Game& g, int i) const {
  const rect r = row(g, i);
  const double B = r.w < 560 ? 104 : 140;
  return {r.x + r.w - 2 * B - 20, r.y + 4, B, 32};
}

rect testAccountsScene::deleteButton(const Game& g, int i) const {
  const rect r = row(g, i);
  const double B = r.w < 560 ? 104 : 140;
  return {r.x + r.w - B - 12, r.y + 4, B - 2, 32};
}

rect testAccountsScene::back(const Game& g) const {
  const rect p = layout(g).panel;
  return {p.x + 30, p.y + p.h - 62, p.w - 60, 42};
}

// A limit of zero or less counts as one. While the list loads the answer is no, since its size
// cannot yet be held against the limit.
bool testAccountsScene::canMake() const {
  const int room = max <= 0 ? 1 : max;
  return !busy && !loading && int(list.size()) < room && !nameTyped().empty();
}

// Leaves status alone when it starts and when it succeeds, so a message set by makeOne or the
// delete form stays up while the list refreshes. A failed load keeps the old list and limit.
void testAccountsScene::reload(Game& g) {
  loading = true;
  using answer = std::expected<auth::TestAccountList, auth::Error>;
  inBackground<testAccountsScene, answer>(
      g, this, life,
      [login = g.sess.LoginURL, token = g.sess.Token](std::stop_token stop) {
        return auth::Client{login, clientVersion}.TestAccounts(auth::Ctx::withTimeout(testTimeout, stop), token);
      },
      [token = g.sess.Token](Game& g, testAccountsScene& s, answer r) {
        s.loading = false;
        // loading is cleared before this check; otherwise an answer for a former session would
        // leave the page loading for good.
        if (g.sess.Token != token) return;
        if (!r) {
          s.status = lang::T("scene_testaccounts.could_not_load_your_test_accounts_s", friendly(r.error()));
          s.bad = true;
          return;
        }
        s.list = std::move(r->Accounts);
        s.max = r->Max;
      });
}

void testAccountsScene::makeOne(Game& g) {
  const std::string name = nameTyped();
  busy = true;
  status = lang::T("scene_testaccounts.making_s", name);
  bad = false;
  using answer = std::expected<void, auth::Error>;
  inBackground<testAccountsScene, answer>(
      g, this, life,
      [login = g.sess.LoginURL, token = g.sess.Token, name](std::stop_token stop) {
        return auth::Client{login, clientVersion}.MakeTestAccount(auth::Ctx::withTimeout(testTimeout, stop), token,
                                                                  name);
      },
      [name, token = g.sess.Token](Game& g, testAccountsScene& s, answer r) {
        s.busy = false;
        if (g.sess.Token != token) return;
        if (!r) {
          s.status = friendly(r.error());
          s.bad = true;
          return;
        }
        // The box is emptied only on success, so a refused name stays there to be edited.
        kit.setValue(testNameBox, "");
        s.status = lang::T("scene_testaccounts.the_test_account_s_was_made", name);
        s.bad = false;
        s.reload(g);
      });
}

// Two calls in a row: the first trades the player's token for one of the test account, the second
// uses that new token to fetch the account's record. The session is switched only when both have
// succeeded.
void testAccountsScene::playAs(Game& g, const auth::TestAccount& t) {
  busy = true;
  status = lang::T("scene_testaccounts.signing_in_as_s", t.Username);
  bad = false;
  struct answer {
    std::string token;
    std::expected<auth::Account, auth::Error> me;
  };
  inBackground<testAccountsScene, answer>(
      g, this, life,
      [login = g.sess.LoginURL, token = g.sess.Token, id = t.ID](std::stop_token stop) {
        // One 30 s for the switch and the record together.
        const auto ctx = auth::Ctx::withTimeout(testTimeout, stop);
        const auth::Client c{login, clientVersion};
        auto sw = c.SwitchTestAccount(ctx, token, id);
        // A failed switch travels in me with an empty token, so the single check of me in the
        // answer covers both calls.
        if (!sw) return answer{"", std::unexpected(sw.error())};
        return answer{*sw, c.Me(ctx, *sw)};
      },
      [name = t.Username, login = g.sess.LoginURL, token = g.sess.Token](Game& g, testAccountsScene& s, answer r) {
        s.busy = false;
        // The token is compared with the one the request was sent under, so a late answer cannot
        // replace a session begun since.
        if (g.sess.Token != token) return;
        if (!r.me) {
          s.status = lang::T("scene_testaccounts.could_not_sign_in_as_the_test", friendly(r.me.error()));
          s.bad = true;
          return;
        }
        g.testFromMenu = true;
        switchToTest(g, name, login, r.token, name, std::move(*r.me));
      });
}

void testAccountsScene::update(Game& g) {
  kit.update();
  if (keyJust(engine::Key::Escape)) return testsHome(g);
  // A press focuses the name box exactly when it lands inside it.
  if (inMouseJustPressed(0) && !kit.modalOn()) {
    const rect b = layout(g).box;
    auto [mx, my] = cursorPos();
    if (mx >= b.x && mx < b.x + b.w && my >= b.y && my < b.y + b.h) {
      kit.focusOn(testNameBox);
    } else if (kit.focus == testNameBox) {
      // A press elsewhere takes the focus away only if the name box had it, leaving any other
      // focus as it is.
      kit.focus.clear();
    }
  }
}

void testAccountsScene::draw(Game& g, Image& dst) {
  const layoutRects l = layout(g);
  const rect p = l.panel;
  const double E = introExtra(p.w);
  fillRect(dst, p.x, p.y, p.w, p.h, colPanel);
  strokeRect(dst, p.x, p.y, p.w, p.h, 1, colLine);
  centred(dst, lang::T("scene_testaccounts.test_accounts"), p, p.y + 22, 30, colGold);
  double iy = p.y + 66;
  for (const std::string& line : wrap(lang::T("scene_testaccounts.a_test_account_is_a_separate"), 14, p.w - 60)) {
    drawText(dst, line, p.x + 30, iy, 14, colDim);
    iy += 18;
  }
  drawText(dst, lang::T("scene_testaccounts.you_have_d_of_d_test", int(list.size()), max), p.x + 30, p.y + 140 + E, 15,
           colText);
  field& f = kit.field(testNameBox, lang::T("scene_testaccounts.username_of_the_new_test_account"), testNameMax);
  f.focused = kit.focus == testNameBox;
  kit.order.push_back(testNameBox);
  // The last argument alternates every 30 frames: true for frames 0 to 29, false for 30 to 59.
  f.draw(dst, l.box, (g.frame / 30) % 2 == 0);
  // makeOne sets busy at once, so the row buttons drawn below are already disabled in this same
  // frame.
  if (greenButton(dst, l.make, lang::T("scene_testaccounts.make_it"), canMake())) makeOne(g);

  const double L = p.y + 240 + E;
  if (list.empty())
    drawText(dst, lang::T(loading ? "scene_testaccounts.loading" : "scene_testaccounts.you_have_no_test_accounts_yet"),
             p.x + 30, L, 15, colDim);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const rect r = row(g, int(i));
    const double B = r.w < 560 ? 104 : 140;
    fillRect(dst, r.x, r.y, r.w, r.h, colBG);
    strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
    // The name stops 4 short of the Play button: in a row of 712 it starts at 12, gets 396 and
    // ends at 408, where the button starts at 412.
    drawText(dst, fit(list[i].Username, 17, r.w - 12 - 2 * B - 24), r.x + 12, r.y + 11, 17, colText);
    if (greenButton(dst, playButton(g, int(i)), lang::T("scene_testaccounts.play_as"), !busy)) {
      // A copy, so that the account handed to playAs does not depend on the list staying as it is.
      const auth::TestAccount t = list[i];
      playAs(g, t);
    }
    if (button(dst, deleteButton(g, int(i)), lang::T("scene_testaccounts.delete"), !busy)) {
      // The frame is ended and draw returns straight after the scene change, because the loop must
      // not go on over the list of a scene that has been replaced.
      kit.endFrame();
      g.setScene(deleteTestAccountForm(g, list[i]));
      return;
    }
  }
  if (!status.empty()) {
    double ly = p.y + p.h - 96;
    for (const std::string& line : wrap(status, 14, p.w - 60)) {
      drawText(dst, line, p.x + 30, ly, 14, bad ? colBad : colDim);
      ly += 18;
    }
  }
  if (button(dst, back(g), lang::T("scene_testaccounts.back"), true)) {
    kit.endFrame();
    return testsHome(g);
  }
  kit.endFrame();
}

// The account is captured by value, since the list it came from belongs to the scene this form
// replaces. Cancel and success both build a new list scene, which loads the accounts afresh.
std::unique_ptr<formScene> deleteTestAccountForm(Game&, const auth::TestAccount& t) {
  auto f = std::make_unique<formScene>();
  f->title = lang::T("scene_testaccounts.delete_the_test_account");
  f->intro = lang::T("scene_testaccounts.it_is_deleted_like_a_player");
  f->lines = {t.Username};
  f->submit = lang::T("scene_testaccounts.delete_it");
  f->cancel = lang::T("scene_testaccounts.cancel");
  f->danger = true;
  f->onCancel = [](Game& g) { g.setScene(newTestAccountsScene(g)); };
  f->onSubmit = [t](Game& g, formScene& f) {
    f.run(
        g, lang::T("scene_testaccounts.deleting"),
        [login = g.sess.LoginURL, token = g.sess.Token, id = t.ID](const auth::Ctx& ctx) -> formScene::outcome {
          return auth::Client{login, clientVersion}.DeleteTestAccount(ctx, token, id);
        },
        [name = t.Username](Game& g, formScene& f, const formScene::outcome& r) {
          if (!r) {
            f.status = friendly(r.error());
            f.bad = true;
            return;
          }
          auto s = newTestAccountsScene(g);
          // Set after the new scene has begun its reload, which does not touch status unless it
          // fails.
          s->status = lang::T("scene_testaccounts.the_test_account_s_was_deleted", name);
          s->bad = false;
          g.setScene(std::move(s));
        });
  };
  return f;
}

}  // namespace qm::desk
