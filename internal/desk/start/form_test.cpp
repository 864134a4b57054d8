#include "internal/desk/start/form.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/auth/client.h"
#include "core/auth/policy.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/signin_testing.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using testing::signInTest;

class formTest : public signInTest {
 protected:
  // A new form with one box, made current.
  formScene& open(const char* submit = "Save", const char* cancel = "Back") {
    auto f = std::make_unique<formScene>();
    f->title = "A form";
    f->intro = "Some words about it.";
    f->addBox("form.test.a", "First", 40);
    f->submit = submit;
    f->cancel = cancel;
    f->onSubmit = [this](Game&, formScene&) { submits++; };
    f->onCancel = [this](Game&) { cancels++; };
    formScene& ref = *f;
    g.setScene(std::move(f));
    return ref;
  }
  formScene& form() { return dynamic_cast<formScene&>(*g.current); }
  void press(engine::Key key) {
    keyJustHook = [key](engine::Key k) { return k == key; };
    frame();
    keyJustHook = engine::isKeyJustPressed;
  }

  int submits = 0, cancels = 0;
};

// The picture, the key, four short lines, a box and the warning button, each
// where layout puts it; the picture keeps its quiet zone.
TEST_F(formTest, FullFormDrawsEveryPart) {
  std::vector<std::vector<bool>> grid(21, std::vector<bool>(21, false));
  for (int i = 0; i < 21; ++i) grid[i][i] = grid[0][i] = grid[i][0] = grid[20][i] = grid[i][20] = true;
  formScene& f = open("Turn it off", "Cancel");
  f.title = "Two-factor sign-in";
  f.qr = qrImage(grid, 4);
  f.secret = "JBSW Y3DP EHPK 3PXP";
  f.lines = {"abcd-1234", "efgh-5678", "ijkl-9012", "mnop-3456"};
  f.danger = true;
  f.status = "Keep these codes somewhere safe.";
  shot("form-full");
  formLayout l = f.layout(g);
  EXPECT_EQ(l.picture.w, 116);
  EXPECT_EQ(l.picture.x, l.panel.x + (l.panel.w - 116) / 2) << "centred";
  const int px = static_cast<int>(l.picture.x), py = static_cast<int>(l.picture.y);
  EXPECT_EQ(screen.at(px + 15, py + 15), (RGBA{255, 255, 255, 255})) << "the quiet zone";
  EXPECT_EQ(screen.at(px + 16, py + 16), (RGBA{0, 0, 0, 255})) << "the first module";
  EXPECT_GT(pixels({l.panel.x + 30, l.keyY + 22, l.panel.w - 60, 24}, colGold), 50) << "the key";
  EXPECT_GT(pixels({l.panel.x + l.panel.w / 2, l.linesY + 24, l.panel.w / 2, 22}, colGold), 30) << "line 4";
  EXPECT_GT(pixels(l.main, colRed), 1000) << "the warning button";
  EXPECT_EQ(pixels(l.main, colButton), 0);
  EXPECT_GT(pixels(l.second, colButton), 1000);
}

TEST(qrImage, FourModulesOfQuietZoneOnEverySide) {
  std::vector<std::vector<bool>> grid(21, std::vector<bool>(21, false));
  grid[0][0] = grid[20][20] = true;
  Image img = qrImage(grid, 4);
  ASSERT_EQ(img.width(), 116);
  ASSERT_EQ(img.height(), 116);
  const RGBA black{0, 0, 0, 255}, white{255, 255, 255, 255};
  EXPECT_EQ(img.at(15, 15), white);
  EXPECT_EQ(img.at(16, 16), black);
  EXPECT_EQ(img.at(19, 19), black);
  EXPECT_EQ(img.at(20, 20), white) << "a module is scale pixels wide";
  EXPECT_EQ(img.at(96, 96), black) << "the last module";
  EXPECT_EQ(img.at(99, 99), black);
  EXPECT_EQ(img.at(100, 100), white);
  EXPECT_EQ(img.at(58, 58), white);
}

// The worked numbers: a long second label is capped and the main button
// keeps 20 px from it; short lines reserve 12 per line and one more; a form
// without a main button gives the row to the second button.
TEST_F(formTest, LayoutOfButtonsAndLines) {
  formScene& f = open();
  const double fw = 560;
  formLayout l = f.layout(g);
  EXPECT_EQ(l.second.w, 150) << "at least 150";
  EXPECT_EQ(l.second.x + l.second.w, l.panel.x + fw - 30);
  EXPECT_EQ(l.main.w, 250);
  EXPECT_EQ(l.boxes[0].y, l.panel.y + 92 + 21 * l.intro.size() + 22);
  EXPECT_EQ(l.main.y, l.boxes[0].y + 62);
  EXPECT_EQ(l.statusY, l.main.y + 54);

  f.cancel = std::string(80, 'W');
  l = f.layout(g);
  EXPECT_EQ(l.second.w, fw - 180);
  EXPECT_EQ(l.main.w, fw - 60 - (fw - 180) - 20);
  EXPECT_EQ(l.second.x - (l.main.x + l.main.w), 20);

  const double bare = f.layout(g).panel.h;
  f.lines = {"a", "b", "c"};
  EXPECT_EQ(f.layout(g).panel.h - bare, 48);
  f.lines.push_back("d");
  EXPECT_EQ(f.layout(g).panel.h - bare, 60);
  f.secret = "KEY";
  EXPECT_EQ(f.layout(g).panel.h - bare, 60 + 54);

  // A narrow window puts the cap (formW - 180) below the floor of 150: the
  // cap holds and the main button keeps its 20 px, all inside the panel.
  for (int w : {340, 300}) {
    SCOPED_TRACE(w);
    g.w = w;
    const double narrow = w - 32.0;
    for (const char* label : {"Back", "A much longer label than fits"}) {
      f.cancel = label;
      l = f.layout(g);
      EXPECT_EQ(l.second.w, narrow - 180);
      EXPECT_EQ(l.second.x + l.second.w, l.panel.x + narrow - 30);
      EXPECT_EQ(l.main.w, narrow - 60 - (narrow - 180) - 20);
      EXPECT_EQ(l.second.x - (l.main.x + l.main.w), 20);
    }
  }
  g.w = W;

  f.submit.clear();
  f.cancel = "Close";
  l = f.layout(g);
  EXPECT_EQ(l.main.w, 0);
  EXPECT_EQ(l.second.x, l.panel.x + 30);
  EXPECT_EQ(l.second.w, fw - 60);
}

// Enter submits only with a main button and never while busy; Escape
// cancels without a second button too, but not while busy; Tab from no box
// focuses the second.
TEST_F(formTest, KeysFollowTheButtons) {
  formScene& f = open();
  f.addBox("form.test.b", "Second", 40);
  frame();
  press(engine::Key::Enter);
  EXPECT_EQ(submits, 1);
  press(engine::Key::Tab);
  EXPECT_EQ(kit.focus, "form.test.b");
  f.busy = true;
  press(engine::Key::Enter);
  press(engine::Key::Escape);
  EXPECT_EQ(submits, 1);
  EXPECT_EQ(cancels, 0);
  f.busy = false;
  press(engine::Key::Escape);
  EXPECT_EQ(cancels, 1);

  formScene& bare = open("", "");
  EXPECT_EQ(kit.value("form.test.a"), "") << "a new form starts with empty boxes";
  frame();
  press(engine::Key::Enter);
  EXPECT_EQ(submits, 1) << "no main button: Enter does nothing";
  press(engine::Key::Escape);
  EXPECT_EQ(cancels, 2);

  // Its status is a result: good news unless bad.
  bare.status = "The device was forgotten.";
  frame();
  rect st{bare.layout(g).panel.x + 30, bare.layout(g).statusY, 400, 18};
  EXPECT_GT(pixels(st, colGood), 5);
  bare.bad = true;
  frame();
  EXPECT_EQ(pixels(st, colGood), 0);
  EXPECT_GT(pixels(st, colBad), 5);
}

// run: the working status, one request at a time, and after with the
// outcome; a second run while busy neither starts nor calls its after.
TEST_F(formTest, RunsOneRequestAtATime) {
  formScene& f = open();
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  int afters = 0, works = 0;
  f.status = "old";
  f.bad = true;
  f.run(
      g, "Working...",
      [released](const auth::Ctx& ctx) -> formScene::outcome {
        released.wait();
        EXPECT_LT(ctx.deadline, std::chrono::steady_clock::now() + std::chrono::seconds(181));
        return std::unexpected(auth::Error(auth::APIError{401, "invalid_credentials", "no", ""}));
      },
      [&](Game&, formScene& f, const formScene::outcome& r) {
        afters++;
        EXPECT_FALSE(f.busy);
        ASSERT_FALSE(r);
        f.status = accountError(r.error());
        f.bad = true;
      });
  EXPECT_TRUE(f.busy);
  EXPECT_EQ(f.status, "Working...");
  EXPECT_FALSE(f.bad);
  f.run(
      g, "Again",
      [&](const auth::Ctx&) -> formScene::outcome {
        works++;
        return {};
      },
      [&](Game&, formScene&, const formScene::outcome&) { afters += 10; });
  EXPECT_EQ(f.status, "Working...");
  shot("form-busy");
  EXPECT_GT(pixels(f.layout(g).main, colPanel2), 1000) << "the main button is disabled";
  go.set_value();
  ASSERT_TRUE(drainUntil([&] { return afters > 0; }));
  drainFor(std::chrono::milliseconds(50));
  EXPECT_EQ(afters, 1);
  EXPECT_EQ(works, 0);
  EXPECT_EQ(f.status, lang::T("scene_form.that_password_is_not_right"));
}

// A completion that arrives once its form was replaced, or is gone, does
// nothing: the scene shown then stays as it is.
TEST_F(formTest, LateCompletionsDoNothing) {
  for (bool gone : {false, true}) {
    formScene& f = open();
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    bool called = false;
    std::atomic<bool> finished = false;
    f.run(
        g, "Working...",
        [released, &finished](const auth::Ctx&) -> formScene::outcome {
          released.wait();
          finished = true;
          return {};
        },
        [&](Game& g, formScene&, const formScene::outcome&) {
          called = true;
          g.setScene(std::make_unique<formScene>());
        });
    g.setScene(newHomeScene(g));
    if (gone) g.retired.clear();
    go.set_value();
    ASSERT_TRUE(drainUntil([&] { return finished.load(); }));
    drainFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(called) << "gone " << gone;
    EXPECT_TRUE(g.sceneIs("homeScene"));
  }
}

// A Game that ends stops the requests it started and waits for them: none
// runs on past it (into the program's end, reading what is freed by then).
// The account load (the sign-in's "/api/me") is held by the peer for far
// longer than the Game's end may take; both the form's own request and the
// home screen's account load are stopped, not waited out.
TEST_F(formTest, RequestsEndWithTheirGame) {
  for (bool home : {false, true}) {
    forgetRequests();
    script({{"path", "/api/me"}, {"method", "GET"}, {"answer", "stall"}, {"delay_ms", 3000}});
    auto own = std::make_unique<Game>();
    own->sess = {url(), "a-token-of-nobody", "nobody"};
    auto ended = std::make_shared<std::atomic<bool>>(false);
    if (home) {
      own->setScene(newHomeScene(*own));
    } else {
      auto f = std::make_unique<formScene>();
      formScene& ref = *f;
      own->setScene(std::move(f));
      ref.run(
          *own, "Working...",
          [login = url(), ended](const auth::Ctx& ctx) -> formScene::outcome {
            auto r = auth::Client{login, clientVersion}.Me(ctx, "a-token-of-nobody");
            ended->store(true);
            if (!r) return std::unexpected(r.error());
            return {};
          },
          nullptr);
    }
    const auto asked = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (requestsTo("GET", "/api/me").empty() && std::chrono::steady_clock::now() < asked)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(requestsTo("GET", "/api/me").size(), 1u) << "home " << home;
    std::shared_ptr<taskGroup> tasks = own->tasks;
    EXPECT_GT(tasks->running(), 0);
    const auto before = std::chrono::steady_clock::now();
    own.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2)) << "stopped, not waited out";
    EXPECT_EQ(tasks->running(), 0) << "home " << home;
    if (!home) {
      EXPECT_TRUE(ended->load());
    }
  }
}

// A form's boxes go with it, secrets included; a successor that took the
// same id before the old form ended keeps its box.
TEST_F(formTest, BoxesGoWithTheirForm) {
  formScene& f = open();
  f.addBox("form.test.secret", "Password", 128, true);
  kit.setValue("form.test.secret", "hunter22 hunter22");
  kit.setValue("form.test.a", "typed");
  frame();
  EXPECT_TRUE(kit.fields.at("form.test.secret").masked);
  open();  // the same first id, before the old form is destroyed
  kit.setValue("form.test.a", "new");
  g.retired.clear();
  EXPECT_EQ(kit.fields.count("form.test.secret"), 0u);
  EXPECT_EQ(kit.value("form.test.a"), "new");
  g.setScene(newHomeScene(g));
  g.retired.clear();
  EXPECT_EQ(kit.fields.count("form.test.a"), 0u);
}

TEST(accountError, TheFormsWordingOfRefusals) {
  auto refusal = [](const char* code, const char* msg) {
    return auth::Error(auth::APIError{400, code, msg, ""});
  };
  struct Case {
    auth::Error err;
    std::string want;
  } cases[] = {
      {refusal("invalid_code", "x"), lang::T("scene_form.that_authenticator_code_is_not_valid")},
      {refusal("rate_limited", "Slow down."), lang::T("scene_form.too_many_tries_wait_a_few")},
      {refusal("account_on_hold", "x"), lang::T("scene_form.your_account_is_on_hold_please")},
      {refusal("invalid_credentials", "x"), lang::T("scene_form.that_password_is_not_right")},
      {refusal("two_factor_required", "x"), lang::T("scene_form.enter_the_code_from_your_authenticator")},
      // Everything else is friendly's.
      {refusal("account_banned", "x"), lang::T("scene_login.this_account_has_been_banned")},
      {refusal("email_taken", "That address is taken."), "That address is taken."},
      {auth::Error(auth::ErrWeak), "that password is too easy to guess"},
      // A local failure that merely tells of a refusal is not one.
      {auth::Error(std::string("auth: login server: 401 invalid_credentials: no")),
       friendly(auth::Error(std::string("auth: login server: 401 invalid_credentials: no")))},
      {auth::Error(auth::ErrDeadline),
       lang::T("scene_login.could_not_reach_the_server_s_check", "the server took too long to answer")},
  };
  for (const auto& c : cases) EXPECT_EQ(accountError(c.err), c.want) << c.err.text();
  EXPECT_NE(accountError(refusal("invalid_credentials", "x")), friendly(refusal("invalid_credentials", "x")));
}

}  // namespace
}  // namespace qm::desk
