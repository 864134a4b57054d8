/*
 * Checks the mailbox from its text helpers and badge button up to the whole scene. A scene test
 * signs in, opens the mailbox through openMailboxScene and clicks the rectangle that a recorded
 * drawing noted under a label. Replies arrive as closures on g.events, so a test drains until the
 * loading and busy flags fall before it judges the result, or holds one closure back to force an
 * order. Time is the fixture's clockAt, which stands still until a test moves it.
 */
#include "internal/desk/worlds/mailbox.h"

#include <gtest/gtest.h>

#include "core/auth/store.h"
#include "internal/desk/start/mailbutton.h"
#include "internal/desk/worlds/worlds_testing.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;

TEST(mailTexts, ParagraphsKeptAndStatusCut) {
  auto mail = [](const char* text, const char* kind, const char* board) {
    auth::Mail m;
    m.Text = text;
    // An empty kind leaves the link unset, so those mails also cover the case of no link at all.
    if (*kind) m.Link = auth::MailLink{kind, "w", board, ""};
    return m;
  };
  struct {
    auth::Mail m;
    std::vector<std::string> want;
  } cases[] = {
      {mail("  One.\n\nTwo.\n\nThree.\n ", "", ""), {"One.", "Two.", "Three."}},
      {mail("One.\nstill one.\n\nTwo.", "", ""), {"One.\nstill one.", "Two."}},
      {mail("One.\n\nTwo.\n\nThree.", "winners", ""), {"One."}},
      {mail("One.\n\nTwo.\n\nThree.", "winners", "top"), {"One.", "Two."}},
      {mail("One.\n\nTwo.", "news", ""), {"One.", "Two."}},
      {mail(" \n ", "", ""), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(mailParas(c.m), c.want) << c.m.Text;

  // é takes two bytes in UTF-8: 110 of them are 220 bytes yet stay whole, while 150 are cut to 109
  // letters, or 218 bytes.
  std::string e110, e150;
  for (int i = 0; i < 110; ++i) e110 += "é";
  for (int i = 0; i < 150; ++i) e150 += "é";
  EXPECT_EQ(mailStatusCut(e110), e110);
  EXPECT_EQ(mailStatusCut(e150), e110.substr(0, 109 * 2)) << "109 code points, not bytes";
}

TEST(mailTexts, BadgeTexts) {
  struct {
    int unread;
    const char* want;
  } cases[] = {{0, ""}, {-3, ""}, {1, "1"}, {9, "9"}, {10, "10"}, {99, "99"}, {100, "99+"}, {12345, "99+"}};
  for (const auto& c : cases) EXPECT_EQ(mailBadgeText(c.unread), c.want) << c.unread;
}

constexpr RGBA kRed{216, 36, 28, 255};

class mailboxTest : public testing::worldsTest {
 protected:
  void SetUp() override {
    worldsTest::SetUp();
    g.mail.now = [this] { return clockAt; };
  }
  // The reference cast throws when another scene is current, so a test that has left the mailbox
  // fails here.
  mailboxScene& box() { return dynamic_cast<mailboxScene&>(*g.current); }
  // Opens the mailbox and waits for the list.
  void openBox() {
    backs = 0;
    openMailboxScene(g, [this](Game&) { ++backs; });
    ASSERT_TRUE(drainUntil([&] { return !box().loading; }));
  }
  // Waits for the list, a claim or delete, the badge counts, and the winners and leaderboards
  // where they exist; both pointers are tested first, as they can be empty.
  bool settled() {
    return drainUntil([&] { return !box().loading && !box().busy && !g.mail.busy && (!box().mw || !box().mw->loading) &&
                                   (!box().lb || !box().lb->loading); });
  }
  // The rectangle noted under label in a frame's drawing.
  rect noted(const std::string& label) {
    // Gives an empty rectangle for a label that was not drawn, which tests take as proof that a
    // button is absent. The old notes are cleared first, or a label from an earlier frame would
    // still be found.
    screen.fill(colBG);
    kit.recording = true;
    kit.noted.clear();
    g.current->draw(g, screen);
    kit.recording = false;
    auto it = kit.noted.find(label);
    rect r = it == kit.noted.end() ? rect{} : it->second;
    endFrame();
    return r;
  }
  void press(const std::string& label) {
    rect r = noted(label);
    ASSERT_GT(r.w, 0) << label;
    clickIn(r);
  }
  void openMail(const std::string& title) {
    press("Open mail: " + title);
    ASSERT_TRUE(settled());
  }
  // The pointer leads into the scene's list and does not outlive a reload that replaces it, so it
  // is asked for anew after a wait.
  const auth::Mail* mail(const std::string& id) {
    for (const auto& m : box().list)
      if (m.ID == id) return &m;
    return nullptr;
  }
  std::size_t asked(const char* method, const char* path) { return requestsTo(method, path).size(); }
  // The next closure a background task posts, held back.
  std::function<void()> nextPosted() {
    // Takes the closure without running it, so the test decides when the reply is applied. The
    // deadline uses real time, since clockAt does not move by itself; on failure a closure that
    // does nothing keeps the caller's later call valid.
    auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      if (auto f = g.events->take()) return f;
      std::this_thread::sleep_for(2ms);
    }
    ADD_FAILURE() << "nothing was posted";
    return [] {};
  }
  std::chrono::steady_clock::time_point clockAt = std::chrono::steady_clock::time_point{} + 1h;
  int backs = 0;
};

TEST_F(mailboxTest, BadgeForms) {
  g.sess.Token.clear();  // no refresh: the counts stay as set
  struct {
    const char* name;
    int unread, unclaimed;
    bool enabled;
  } cases[] = {{"none", 0, 0, true},  {"5", 5, 0, true},        {"10", 10, 0, true},
               {"100", 100, 0, true}, {"rewards", 0, 2, true},  {"disabled", 3, 1, false}};
  // The button spans 30 to 90 across and 20 to 64 down; the badge is probed around its top right
  // corner at (90, 20).
  const double x = 30, y = 20, w = 60, h = 44;
  std::map<std::string, Image> shots;
  for (const auto& c : cases) {
    g.mail.unread = c.unread;
    g.mail.unclaimed = c.unclaimed;
    screen = canvas(120, 80);
    mailButton(g, screen, c.enabled, x, y, w, h);
    endFrame();
    testing::saveShot(screen, std::string("badge-") + c.name);
    shots[c.name] = screen;
  }
  auto red = [](const Image& img, int px, int py) { return testing::near(img.at(px, py), kRed, 4); };
  auto reds = [&](const Image& img) {
    int n = 0;
    for (int py = 0; py < 80; ++py)
      for (int px = 0; px < 120; ++px) n += red(img, px, py);
    return n;
  };
  EXPECT_EQ(reds(shots["none"]), 0);
  EXPECT_EQ(reds(shots["rewards"]), 0);
  EXPECT_EQ(shots["rewards"].at(88, 22), colGold) << "the small square by the corner";
  EXPECT_NE(shots["none"].at(88, 22), colGold);
  EXPECT_TRUE(red(shots["5"], 86 - 7, 22)) << "the disc at the corner";
  EXPECT_FALSE(red(shots["5"], 97, 12)) << "no rectangle";
  // The rectangle's right end lies 8 beyond the button; "99+" makes it wider.
  EXPECT_TRUE(red(shots["10"], 96, 14));
  // Both rectangles end at 98, which is 30 + 60 + 8, and are 12 wider than their text. The probe
  // lies about 2 pixels inside the left end of the wider one, where the narrower one has not
  // begun; the check on far makes sure of that for the font in use.
  double w10 = 12 + textWidth("10", 12), w100 = 12 + textWidth("99+", 12);
  int far = static_cast<int>(98 - w100) + 2;
  EXPECT_LT(far, static_cast<int>(98 - w10));
  EXPECT_TRUE(red(shots["100"], far, 14));
  EXPECT_FALSE(red(shots["10"], far, 14));
  // The envelope's top edge: gold when enabled, dim when not.
  EXPECT_TRUE(testing::near(shots["5"].at(52, 33), colGold, 30));
  EXPECT_TRUE(testing::near(shots["disabled"].at(52, 33), colDim, 30));
}

TEST_F(mailboxTest, ButtonAsksAtMostOnceAMinuteAndFollowsTheAccount) {
  as("ada", testing::kAdaPassword);
  forgetRequests();
  auto drawButton = [&] {
    screen.fill(colBG);
    mailButton(g, screen, true, 100, 100, 60, 44);
    endFrame();
  };
  // The first draw sends a request; the four that follow find clockAt unmoved and must send none,
  // even if the reply has come in between.
  for (int i = 0; i < 5; ++i) {
    drawButton();
    drainFor(5ms);
  }
  ASSERT_TRUE(drainUntil([&] { return !g.mail.busy; }));
  EXPECT_EQ(asked("GET", "/api/mailbox"), 1u);
  EXPECT_EQ(g.mail.unread, 4);
  EXPECT_EQ(g.mail.unclaimed, 3);
  // 59 s is still within the minute; the 2 s added below make 61, and the next draw asks again.
  clockAt += 59s;
  drawButton();
  EXPECT_EQ(asked("GET", "/api/mailbox"), 1u);
  clockAt += 2s;
  drawButton();
  g.refreshMail(true);  // in flight already: nothing more
  ASSERT_TRUE(drainUntil([&] { return !g.mail.busy; }));
  EXPECT_EQ(asked("GET", "/api/mailbox"), 2u);

  // Another account: the badge goes at once, before any answer.
  signIn("bounced", "my mail bounces back");
  drawButton();
  EXPECT_EQ(g.mail.unread, 0);
  EXPECT_EQ(g.mail.unclaimed, 0);
  // The area reaches 20 beyond the button's top right corner at (160, 100), where a badge would
  // leave red.
  EXPECT_EQ(pixels({100, 80, 80, 40}, kRed), 0);
  // Counts still arriving for the old token are dropped.
  g.setMail("not the session", 7, 7);
  EXPECT_EQ(g.mail.unread, 0);
  ASSERT_TRUE(drainUntil([&] { return !g.mail.busy; }));
  EXPECT_EQ(g.mail.unread, 0);
}

TEST_F(mailboxTest, ListRowsScrollAndOpeningMarksRead) {
  as("ada", testing::kAdaPassword);
  backs = 0;
  openMailboxScene(g, [this](Game&) { ++backs; });
  shot("mailbox-loading");
  ASSERT_TRUE(settled());
  ASSERT_EQ(box().list.size(), 8u);
  EXPECT_EQ(g.mail.unread, 4);
  shot("mailbox-list");
  box().scroll = 100;
  frame();
  EXPECT_EQ(box().scroll, 2) << "8 mails in 6 rows";
  shot("mailbox-scroll");
  box().scroll = 0;

  // A read mail sends nothing; an unread one sends one read and shows read at once.
  forgetRequests();
  openMail("Maintenance on Sunday");
  EXPECT_EQ(box().open, "m-1001-7");
  EXPECT_EQ(asked("POST", "/api/mailbox/read"), 0u);
  pressKey(engine::Key::Escape);
  EXPECT_TRUE(box().open.empty());
  EXPECT_TRUE(box().loading) << "the list is reloaded";
  ASSERT_TRUE(settled());
  // Pressed without openMail, which would wait for the reply: the click itself has to mark the
  // mail read.
  press("Open mail: A thank-you from the team");
  EXPECT_TRUE(mail("m-1001-4")->Read);
  ASSERT_TRUE(settled());
  ASSERT_TRUE(drainUntil([&] { return g.mail.unread == 3; })) << "the read's counts";
  EXPECT_EQ(asked("POST", "/api/mailbox/read"), 1u);
  // The first Escape leaves the mail and the second the mailbox. The way back given here only
  // counts, so the mailbox stays current and the test can go on with it.
  pressKey(engine::Key::Escape);
  pressKey(engine::Key::Escape);
  EXPECT_EQ(backs, 1);

  // The list reloads by itself 15 s after the last start, also with a mail open.
  ASSERT_TRUE(settled());
  openMail("Launch bonus");
  forgetRequests();
  // The last reload began when Escape closed the mail, and the clock has not moved since: 14 s is
  // too early, 16 s is past the 15.
  clockAt += 14s;
  frame();
  EXPECT_EQ(asked("GET", "/api/mailbox"), 0u);
  clockAt += 2s;
  frame();
  ASSERT_TRUE(settled());
  EXPECT_EQ(asked("GET", "/api/mailbox"), 1u);
  EXPECT_EQ(box().open, "m-1001-8");
}

TEST_F(mailboxTest, ClaimRefusedThenClaimedWithoutDeleteWhileWaiting) {
  as("ada", testing::kAdaPassword);
  openBox();
  // Asked through the client before the claim, so the reward is checked on the account itself and
  // not by what the scene shows.
  auto before = client_.Premium(ctx(), g.sess.Token);
  ASSERT_TRUE(before);
  openMail("A thank-you from the team");
  shot("mailbox-reward");
  EXPECT_EQ(noted("Delete this mail").w, 0) << "a waiting reward cannot be deleted";

  // Answers one claim only: the second press below gets the regular answer and succeeds.
  script({{"path", "/api/mailbox/claim"},
          {"answer", {{"status", 409}, {"body", {{"error", "not_claimable"}, {"message", "Nothing to claim now."}}}}}});
  press("Claim the reward");
  ASSERT_TRUE(settled());
  EXPECT_TRUE(box().statusBad);
  EXPECT_EQ(box().status, friendly(auth::Error(auth::APIError{409, "not_claimable", "Nothing to claim now.", ""})));
  // A refusal must leave the reward waiting, or there would be nothing to press for the second
  // try.
  EXPECT_TRUE(mail("m-1001-4")->Claimable);

  press("Claim the reward");
  EXPECT_TRUE(box().busy);
  ASSERT_TRUE(settled());
  EXPECT_EQ(box().status, "The reward is yours.");
  EXPECT_FALSE(box().statusBad);
  EXPECT_TRUE(mail("m-1001-4")->Claimed);
  EXPECT_EQ(box().open, "m-1001-4") << "the reloaded list still holds it";
  EXPECT_EQ(g.mail.unclaimed, 2);
  auto after = client_.Premium(ctx(), g.sess.Token);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->QMC, before->QMC + 1500);
  EXPECT_EQ(client_.WorldPremium(ctx(), g.sess.Token, "w2")->ItemCount, 2) << "world months as items";
  shot("mailbox-claimed");
  EXPECT_GT(noted("Delete this mail").w, 0);
}

TEST_F(mailboxTest, DeleteAndReloadsThatWouldUndoIt) {
  as("ada", testing::kAdaPassword);
  openBox();
  ASSERT_TRUE(settled());
  openMail("Maintenance on Sunday");

  // An older reload held back until a newer one is applied changes nothing.
  script({{"path", "/api/mailbox"}, {"answer", {{"body", {{"mails", {{{"id", "x"}, {"title", "Old"}}}}}}}}});
  // The scripted list with the single mail x goes to this first reload. Its reply is taken off the
  // queue before the second reload starts, so the two cannot be mixed up.
  box().reload(g);
  auto older = nextPosted();
  box().reload(g);
  ASSERT_TRUE(settled());
  older();
  EXPECT_EQ(box().list.size(), 8u);

  // A reload begun before the delete ended does not bring the mail back.
  box().reload(g);
  // This reload's answer was made while the mail still existed; the delete then ends before the
  // reply is applied, which is the case staleUpTo is kept for.
  auto stale = nextPosted();
  forgetRequests();
  press("Delete this mail");
  ASSERT_TRUE(drainUntil([&] { return !box().busy; }));
  EXPECT_TRUE(box().open.empty()) << "back on the list";
  EXPECT_EQ(mail("m-1001-7"), nullptr);
  stale();
  EXPECT_EQ(mail("m-1001-7"), nullptr);
  // A dropped reply must not leave the scene loading.
  EXPECT_FALSE(box().loading);
  ASSERT_TRUE(settled());
  // The stale reload's own request came before forgetRequests, so it is not in this count.
  EXPECT_EQ(asked("GET", "/api/mailbox"), 1u) << "the counts were refreshed";
  EXPECT_EQ(asked("POST", "/api/mailbox/delete"), 1u);

  // A refused delete keeps the mail open.
  openMail("Launch bonus");
  // Scripted for five requests and waited for up to 40 s, so that repeated tries would be refused
  // as well.
  script({{"path", "/api/mailbox/delete"}, {"answer", "unavailable"}, {"times", 5}});
  press("Delete this mail");
  ASSERT_TRUE(drainUntil([&] { return !box().busy; }, 40s));
  EXPECT_TRUE(box().statusBad);
  EXPECT_EQ(box().open, "m-1001-8");
}

TEST_F(mailboxTest, WinnersInlineAndTheLeaderboardsOverTheMail) {
  as("ada", testing::kAdaPassword);
  openBox();
  openMail("The Winter Cup is over");
  ASSERT_TRUE(box().mw);
  EXPECT_EQ(box().mw->data.size(), 2u) << "a link without a board shows every board";
  EXPECT_EQ(mailParas(*mail("m-1001-5")).size(), 1u);
  shot("mailbox-winners");
  pressKey(engine::Key::Escape);
  ASSERT_TRUE(settled());

  forgetRequests();
  openMail("Winter Cup: third place");
  EXPECT_EQ(box().mw->scope, "top empires");
  EXPECT_EQ(box().mw->data.size(), 1u);
  EXPECT_EQ(asked("GET", "/api/world-winners/winter cup"), 1u);
  shot("mailbox-winners-board");

  press("View the final leaderboards");
  ASSERT_TRUE(box().lb);
  ASSERT_TRUE(settled());
  ASSERT_TRUE(box().lb->data);
  EXPECT_EQ(box().lb->data->Total, 30);
  shot("mailbox-leaderboards");
  // Nothing under the pop-up takes a click.
  rect claim = noted("Claim the reward");
  // The button is still drawn under the pop-up, so the click below hits a real target and shows
  // that it is ignored.
  ASSERT_GT(claim.w, 0);
  forgetRequests();
  clickIn(claim);
  ASSERT_TRUE(settled());
  EXPECT_EQ(asked("POST", "/api/mailbox/claim"), 0u);
  EXPECT_FALSE(box().busy);

  // Each Escape closes one layer from the top: the leaderboards, the mail, then the mailbox.
  pressKey(engine::Key::Escape);
  EXPECT_FALSE(box().lb);
  EXPECT_EQ(box().open, "m-1001-3");
  pressKey(engine::Key::Escape);
  EXPECT_TRUE(box().open.empty());
  pressKey(engine::Key::Escape);
  EXPECT_EQ(backs, 1);
}

TEST_F(mailboxTest, LongAndShortPagesScrollAsFarAsTheyOverflow) {
  as("ada", testing::kAdaPassword);
  openBox();
  openMail("Notes from the last season: what changed, what comes next, and what we learnt from your letters");
  shot("mailbox-text");
  size(900, 520);
  // Far beyond the page's end, so the frame cuts it back to the largest offset allowed; that value
  // is kept as most, and 50 more must be cut back to it again.
  box().textScr = 1e6;
  frame();
  double most = box().textScr;
  EXPECT_GT(most, 0);
  box().textScr = most + 50;
  frame();
  EXPECT_DOUBLE_EQ(box().textScr, most);
  box().textScr = most / 2;
  shot("mailbox-long-page");
  pressKey(engine::Key::Escape);
  ASSERT_TRUE(settled());
  openMail("Launch bonus");
  box().textScr = 100;
  frame();
  EXPECT_EQ(box().textScr, 0) << "a page shorter than its view does not scroll";
}

TEST_F(mailboxTest, EmptyAndFailedMailbox) {
  signIn("bounced", "my mail bounces back");
  openMailboxScene(g, [](Game&) {});
  frame();
  ASSERT_TRUE(settled());
  EXPECT_TRUE(box().list.empty());
  shot("mailbox-empty");
  script({{"path", "/api/mailbox"}, {"answer", {{"status", 500}, {"body", {{"error", "oops"}}}}}, {"times", 5}});
  box().reload(g);
  ASSERT_TRUE(drainUntil([&] { return !box().loading; }, 40s));
  EXPECT_TRUE(box().statusBad);
  EXPECT_TRUE(box().status.starts_with("Could not load your mailbox: ")) << box().status;
  shot("mailbox-failed");
}

}  // namespace
}  // namespace qm::desk
