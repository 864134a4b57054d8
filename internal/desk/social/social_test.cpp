// The social window's shell: tabs and rights, its geometry per tab kept in
// the settings, the title strip's buttons, Escape, and the refusal dialogs.
#include "internal/desk/social/social.h"

#include <gtest/gtest.h>

#include "core/game/errors.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/buildings/techscreen.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/textarea.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/windows.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/social/social_testing.h"

namespace qm::desk {
namespace {

using testing::expectRect;

// Reads the window's state out of panelOf(*s).soc, where the code under test keeps it, so a check
// sees the stored tab and open flag and not what was painted.
class socialTest : public testing::socialSceneTest {
 protected:
  int tab() { return panelOf(*s).soc.tab; }
  bool open() { return panelOf(*s).soc.open; }
  // Draws one frame of the window with the mouse at x, y. The default point, -1000, -1000, lies
  // outside the 1280 × 800 picture, so a plain draw() touches no button. The fill covers the whole
  // picture first, so nothing of an earlier frame is left in a shot.
  void draw(int x = -1000, int y = -1000, bool click = false) {
    frame(x, y, click, [&] {
      fillRect(img, 0, 0, g.w, g.h, RGBA{40, 70, 40, 255});
      drawSocial(*s, g, img);
    });
  }
};

TEST_F(socialTest, TabsFallBackToMessagesWhereTheAccountMayNotLook) {
  struct row {
    int asked, level;
    bool twoFactor;
    int want;
  };
  const row rows[] = {
      {0, 0, false, 1},  // the chat never shows in the window
      {2, 0, false, 4},  // the forum is a page of the Empire tab
      {3, 0, false, 3}, {5, 0, false, 1}, {5, 1, true, 5}, {6, 1, false, 1},
      {7, 1, true, 1},   {7, 2, true, 7}, {7, 2, false, 1}, {9, 0, false, 1},
  };
  for (const row& r : rows) {
    // The account starts empty for each row. Otherwise the level 2 of one row would still stand in
    // the next, and a refusal could pass or fail for the wrong reason.
    g.me = {};
    g.me.TwoFactor = r.twoFactor;
    // Level 0 is tested as no entry at all for the world, not as an entry holding 0.
    if (r.level > 0) g.me.Roles.Worlds["w1"] = r.level;
    setSocialTab(*s, r.asked);
    EXPECT_EQ(tab(), r.want) << "asked " << r.asked << " at level " << r.level;
  }
  setSocialTab(*s, 2);
  // Asked for 2, the tab becomes 4 as in the table, but the page within it must be the forum, and
  // the forum must have been asked for.
  EXPECT_EQ(panelOf(*s).soc.emp.page, "forum");
  EXPECT_TRUE(socialOf(*s).forum.asked);
}

TEST_F(socialTest, RightsAreTestedAgainAtEveryDrawAndTheChatOpensTheOverlay) {
  int chats = 0;
  playHook.openChat = [&](playScene&) { ++chats; };
  openSocial(*s, 0);
  // Tab 0 goes to the hook instead of the window: one call counted, and the window stays closed.
  EXPECT_EQ(chats, 1);
  EXPECT_FALSE(open());
  staff(2);
  openSocial(*s, 7);
  EXPECT_EQ(tab(), 7);
  g.me.TwoFactor = false;  // the right went while the window is open
  // No tab is chosen between the loss of the right and this frame, so the fall from 7 to 1 can
  // only come from the drawing itself.
  draw();
  EXPECT_EQ(tab(), 1);
  shot(img, "window-messages");
}

TEST_F(socialTest, DefaultSizeAndPlaceWithinTheMap) {
  const rect m = mapRect(g), b = socialBounds(g);
  // The window may use the map less a strip of 34 at the bottom.
  expectRect(b, {m.x, m.y, m.w, m.h - 34});
  const rect d = socialDef(g);
  auto [dw, dh] = defaultWinSize(m);
  // The default is raised to 740 × 440 first and cut to the bounds last, so the bounds win: with a
  // default width of 600 the window gets 740, but on bounds of 700 it gets 700.
  EXPECT_DOUBLE_EQ(d.w, std::min(std::max(dw, 740.0), b.w));
  EXPECT_DOUBLE_EQ(d.h, std::min(std::max(dh, 440.0), b.h));
  EXPECT_DOUBLE_EQ(d.x, b.x + (b.w - d.w) / 2);
  openSocial(*s, 3);
  expectRect(socialRect(*s, g), d);
  // A far offset is pushed back onto the map; a small size is raised to the minimum.
  socialOf(*s).ox = 5000;
  socialOf(*s).oy = -5000;
  socialOf(*s).w = 100;
  socialOf(*s).h = 100;
  const rect r = socialRect(*s, g);
  EXPECT_DOUBLE_EQ(r.w, 740);
  EXPECT_DOUBLE_EQ(r.h, 440);
  // The offset of 5000 ends with the right edge on the map's right edge, and -5000 with the top on
  // the map's top.
  EXPECT_DOUBLE_EQ(r.x, m.x + m.w - 740);
  EXPECT_DOUBLE_EQ(r.y, m.y);
  // Maximised, the window fills the bounds and ignores the offset and size, which are still set to
  // the odd values above.
  socialOf(*s).maximized = true;
  expectRect(socialRect(*s, g), b);
}

TEST_F(socialTest, EachTabKeepsItsPlaceAcrossARestart) {
  openSocial(*s, 3);
  const rect d = socialRect(*s, g);
  // Drag the Rankings window by its title strip 60 right and 40 down.
  dragBy({int(d.x + 200), int(d.y + 20)}, {int(d.x + 260), int(d.y + 60)}, [&] { drawSocial(*s, g, img); });
  const rect moved = socialRect(*s, g);
  EXPECT_DOUBLE_EQ(moved.x, d.x + 60);
  EXPECT_DOUBLE_EQ(moved.y, d.y + 40);
  // Resize it from the grip, never below the minimum.
  dragBy({int(moved.x + moved.w - 5), int(moved.y + moved.h - 5)}, {int(moved.x + 100), int(moved.y + 100)},
         [&] { drawSocial(*s, g, img); });
  // The grip was pulled to about 100 from the window's corner, far under the minimum, so both
  // sides stop at 740 and 440.
  EXPECT_DOUBLE_EQ(socialRect(*s, g).w, 740);
  EXPECT_DOUBLE_EQ(socialRect(*s, g).h, 440);
  // Messages has its own place: the default.
  setSocialTab(*s, 1);
  expectRect(socialRect(*s, g), d);
  // The Empire tab is only maximised, not moved. The flag is set by hand here and not through a
  // button, so the test saves it itself.
  setSocialTab(*s, 4);
  socialOf(*s).maximized = true;
  socPersist(*s);
  // A new scene reads both back from the settings.
  const prefs p = loadPrefs(dir.string());
  ASSERT_TRUE(p.Windows.contains("soc.rankings"));
  // What is saved is the offset from the default place, 60, and not the x on the screen.
  EXPECT_DOUBLE_EQ(p.Windows.at("soc.rankings").OX, 60);
  // A tab whose window was not moved or resized gets no entry, so it goes on following the
  // default.
  EXPECT_FALSE(p.Windows.contains("soc.messages"));
  fresh();
  // SetUp named the world on the first scene only; the new one needs it again.
  s->w.ID = "w1";
  openSocial(*s, 3);
  EXPECT_DOUBLE_EQ(socialRect(*s, g).x, d.x + 60);
  EXPECT_DOUBLE_EQ(socialRect(*s, g).w, 740);
  setSocialTab(*s, 4);
  EXPECT_TRUE(socialOf(*s).maximized);
  draw();
  shot(img, "window-maximized");
  // Maximised: no drag, and Restore gives the remembered place back.
  const rect b = socialBounds(g);
  dragBy({int(b.x + 200), int(b.y + 20)}, {int(b.x + 300), int(b.y + 90)}, [&] { drawSocial(*s, g, img); });
  expectRect(socialRect(*s, g), b);
  // The point is 154 in from the right edge and 20 down, on the Restore button of the title strip.
  draw(int(b.x + b.w - 194 + 40), int(b.y + 20), true);
  EXPECT_FALSE(socialOf(*s).maximized);
  // The rectangle is the default again because this tab had no offset or size of its own.
  expectRect(socialRect(*s, g), d);
}

TEST_F(socialTest, CloseButtonEscapeAndTheWorldMapCloseTheWindow) {
  openSocial(*s, 3);
  const rect r = socialRect(*s, g);
  // The close button lies 50 in from the right edge, 20 down in the title strip.
  draw(int(r.x + r.w - 50), int(r.y + 20), true);
  EXPECT_FALSE(open());
  openSocial(*s, 3);
  kit.field("x", "x", 10);
  // With a kit field in focus, Escape has two things it could end. The focus must go first and the
  // window only at the next press.
  kit.focusOn("x");
  testing::pressKey(engine::Key::Escape, [&] { updateSocial(*s); });
  EXPECT_TRUE(open()) << "the first Escape takes the focus away";
  EXPECT_TRUE(kit.focus.empty());
  testing::pressKey(engine::Key::Escape, [&] { updateSocial(*s); });
  EXPECT_FALSE(open());
  openSocial(*s, 3);
  // Events are hidden just while the window is open; the same slot is asked again after the close.
  EXPECT_TRUE(slot(playHook.eventsHidden, *s));
  slot(playHook.closeForWorldMap, *s);
  EXPECT_FALSE(open());
  EXPECT_FALSE(slot(playHook.eventsHidden, *s));
}

TEST_F(socialTest, TheTextAreaTakesTheKeyboardUntilAFieldOrEscapeTakesItBack) {
  textArea body;
  body.text = "Dear Ben,";
  // This stands in for the mail page: a label and a text area 200 high. The hook holds body by
  // reference, so body must outlive the draws below.
  playHook.drawMail = [&](playScene& sc, Game&, Image& dst, rect r) {
    pane p = beginPane(dst, "mail", r);
    p.dim("Text");
    areaBox(sc, p, body, 200);
    p.end();
  };
  openSocial(*s, 1);
  draw();
  const rect r = socialRect(*s, g);
  // The box spans the body's inner width below the label.
  draw(int(r.x + r.w / 2), int(r.y + 120), true);
  EXPECT_TRUE(socialTyping(*s));
  EXPECT_TRUE(body.focused);
  // A kit field that takes the focus takes the keyboard from the area.
  kit.field("x", "x", 10);
  kit.focusOn("x");
  // The focus moves without a click on the area, so it is the update that notices and takes the
  // keyboard from it.
  updateSocial(*s);
  EXPECT_FALSE(socialTyping(*s));
  EXPECT_FALSE(body.focused);
  // The field's focus is cleared so that the next click starts from the same state as the first
  // one.
  kit.focus.clear();
  draw(int(r.x + r.w / 2), int(r.y + 120), true);
  ASSERT_TRUE(socialTyping(*s));
  // The first Escape takes the keyboard away, the second closes the window.
  testing::pressKey(engine::Key::Escape, [&] { updateSocial(*s); });
  EXPECT_TRUE(open());
  EXPECT_FALSE(socialTyping(*s));
  testing::pressKey(engine::Key::Escape, [&] { updateSocial(*s); });
  EXPECT_FALSE(open());
  // A tab switch drops it too.
  openSocial(*s, 1);
  draw(int(r.x + r.w / 2), int(r.y + 120), true);
  ASSERT_TRUE(socialTyping(*s));
  setSocialTab(*s, 3);
  EXPECT_FALSE(socialTyping(*s));
}

TEST_F(socialTest, OpeningOverTheResearchWindowMovesTheSocialWindowOffIt) {
  buildOf(*s).techOpen = true;
  const rect tech = techPanelRect(*s, g);
  openSocial(*s, 3);
  const rect soc = socialRect(*s, g);
  // True only when a lies wholly within b. Windows that partly overlap pass the check below; one
  // that hides the other, or lies entirely on it, does not.
  auto inside = [](rect a, rect b) { return a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h; };
  EXPECT_FALSE(inside(soc, tech) || inside(tech, soc)) << soc.x << "," << soc.y << " " << tech.x << "," << tech.y;
  // The move is made through the offsets, the same values a drag changes.
  EXPECT_TRUE(socialOf(*s).ox != 0 || socialOf(*s).oy != 0);
  // A window already open stays where the player put it.
  const double ox = socialOf(*s).ox = 0, oy = socialOf(*s).oy = 0;
  // The research window is still open and the offsets are back at 0, the place the first opening
  // moved away from. As the social window is open already, this call changes the tab and leaves
  // them alone.
  openSocial(*s, 4);
  EXPECT_EQ(socialOf(*s).ox, ox);
  EXPECT_EQ(socialOf(*s).oy, oy);
}

TEST_F(socialTest, StaffLabelsCountsAndTheStatusLine) {
  staff(2);
  panelOf(*s).soc.reps.open = 3;
  panelOf(*s).soc.bans.waiting = 2;
  const auto labels = socTabLabels(*s);
  // The labels are indexed by tab number. The chat (0) and the forum (2) have no tab of their own,
  // so their labels are empty and the other numbers need no shifting.
  EXPECT_EQ(labels[0], "");
  EXPECT_EQ(labels[2], "");
  EXPECT_EQ(labels[3], "Rankings");
  EXPECT_EQ(labels[5], "Reports (3)");
  EXPECT_EQ(labels[6], "Bans (2)");
  openSocial(*s, 6);
  // The last argument marks the sentence as bad news, which the bad flag below shows.
  slot(playHook.socialStatus, *s, "The list could not be read.", true);
  draw();
  shot(img, "window-staff");
  EXPECT_TRUE(socialOf(*s).bad);
  setSocialTab(*s, 5);
  EXPECT_TRUE(socialOf(*s).msg.empty()) << "a tab switch empties the status line";
  // Going to the reports tab also selects the open ones as its list.
  EXPECT_EQ(panelOf(*s).soc.reps.status, "open");
}

TEST_F(socialTest, RefusedSendsShowTheirDialogOrSentence) {
  for (const char* code : {"link_blocked", "chat_link", "mail_link"}) {
    // Without the reset, the dialog of the code before would satisfy the check for this one.
    s->dlg.reset();
    sendFailed(*s, game::Error{400, code, "no links"});
    ASSERT_TRUE(s->dlg) << code;
    EXPECT_EQ(s->dlg->title, "Message not sent");
    // The sentence and the space after it are 31 characters; the line goes on behind them.
    EXPECT_EQ(s->dlg->lines.front().substr(0, 31), "Your message has a link in it. ");
  }
  openSocial(*s, 1);
  // The frame is written out here because the dialog has to be drawn over the window within the
  // same frame, which draw() does not do.
  frame(-1000, -1000, false, [&] {
    fillRect(img, 0, 0, g.w, g.h, RGBA{40, 70, 40, 255});
    drawSocial(*s, g, img);
    s->drawDialog(g, img);
  });
  shot(img, "link-dialog");
  for (const char* code : {"profanity", "chat_not_allowed"}) {
    s->dlg.reset();
    sendFailed(*s, game::Error{400, code, ""});
    ASSERT_TRUE(s->dlg) << code;
    EXPECT_EQ(s->dlg->lines.front(), "Your message contains language that is not allowed here.");
    EXPECT_EQ(s->dlg->lines.back(), "It was not sent or saved. Change it and send it again.");
  }
  s->dlg.reset();
  sendFailed(*s, game::Error{429, "rate_limited", "world: slow down"});
  EXPECT_FALSE(s->dlg);
  // Other refusals get no dialog but the status line: "world: slow down" loses its prefix and
  // gains a capital.
  EXPECT_EQ(socialOf(*s).msg, "Slow down");
  EXPECT_TRUE(socialOf(*s).bad);
}

}  // namespace
}  // namespace qm::desk
