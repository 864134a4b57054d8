// Name styles drawn (badges; styled names, report flags and the staff's
// trash mark on the chat overlay's lines), the colour picker's rules and
// orders, the castle name editor and labels, and the streamer links without
// a link.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "engine/input.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/isopass.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/profile/castlename.h"
#include "internal/desk/profile/namestyle.h"
#include "internal/desk/profile/namestyle_picker.h"
#include "internal/desk/profile/profile.h"
#include "internal/desk/profile/profile_testing.h"
#include "internal/desk/profile/report.h"
#include "internal/desk/profile/reports.h"
#include "internal/desk/profile/streamer_ui.h"
#include "internal/desk/social/chat_overlay.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Every test starts with ada, player 1001 and a world member, and a catalogue of two buildings, of
// which only type 99 has the castle role. Addresses handed to openURL land in opened instead of a
// browser.
class styleTest : public testing::profileSceneTest {
 protected:
  std::vector<std::string> opened;
  void SetUp() override {
    profileSceneTest::SetUp();
    // The function holds this fixture's address, so TearDown has to put the default back before
    // the fixture goes.
    openURL = [this](const std::string& a) { opened.push_back(a); };
    auto p = std::make_shared<game::Player>();
    p->ID = 1001, p->Handle = "ada", p->WorldMember = true;
    s->me = p;
    auto cat = std::make_shared<game::Catalog>();
    cat->Objects[99] = game::CatObject{.ID = 99, .Name = "Castle", .Kind = "building", .Role = "castle"};
    cat->Objects[2] = game::CatObject{.ID = 2, .Name = "Barracks", .Kind = "building", .Role = "barracks"};
    s->cat = cat;
  }
  void TearDown() override {
    openURL = openURLDefault;
    profileSceneTest::TearDown();
  }
  void ents(const json& list) {
    // A failed ASSERT here leaves only this helper, and the test itself runs on.
    ASSERT_TRUE(s->m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", list}}.dump()));
  }
  // Puts a profile on show without an order, own or another's. With big false the window keeps its
  // default size, on which the click positions of the streamer test depend.
  void showOwn(json prof, bool big = true) {
    panelOf(*s).soc.open = true;
    setSocialTab(*s, 3);
    socialOf(*s).maximized = big;
    rankOf(*s).prof = std::move(prof);
    rankOf(*s).view = "player";
    rankOf(*s).back = "players";
  }
  // Scrolls the social window's pane to its end, so the sections at the foot show.
  void scrollDown() { kit.scroll("soc.rank").y = 100000; }
};

TEST_F(styleTest, BadgesAndAStyledNameInsideALine) {
  const nameStyle both{RGBA{255, 153, 0, 255}, true, true};
  double w0 = 0, w1 = 0, w2 = 0;
  frame(-100, -100, false, [&] {
    fillRect(img, 0, 0, g.w, g.h, colBG);
    w0 = drawBadges(img, plainStyle(), 20, 20, 15);
    w1 = drawBadges(img, nameStyle{nameWhite, false, true}, 20, 50, 15);
    w2 = drawBadges(img, both, 20, 80, 15);
    drawStyledName(img, both, "mira", 20, 110, 15);
    // A chat line with the name's room kept by placeholders, the name drawn over them.
    const std::string pad = namePad(both, "mira", 14);
    // The filler is as wide as the badges and the name together, so the styled name drawn after
    // "[12:00] " lands in the gap it leaves.
    const std::string line = "[12:00] " + pad + ": hello there";
    drawText(img, line, 20, 150, 14, colText);
    drawStyledName(img, both, "mira", 20 + textWidth("[12:00] ", 14), 150, 14);
  });
  // Each badge takes 17 px, so two take 34 and a plain style takes none.
  EXPECT_EQ(w0, 0);
  EXPECT_EQ(w1, 17);
  EXPECT_EQ(w2, 34);
  shot(subImg(img, engine::IntRect{0, 0, 320, 180}), "styles-badges");
  // The star stands left of the crown: the star's colour shows in the first 17 px.
  int starPx = 0;
  // The first badge's cell of the line drawn at y 80: columns 20 to 36, rows 79 to 97.
  for (int y = 79; y < 98; ++y)
    for (int x = 20; x < 37; ++x) starPx += img.at(x, y) == RGBA{255, 153, 0, 255};
  EXPECT_GT(starPx, 0);

  EXPECT_EQ(stripControls("vex\x1e\x1e"), "vex");
  // The bytes C2 85 are one control character in UTF-8 and go together. The literal is split
  // there, or the c after it would be read as part of the hex number.
  EXPECT_EQ(stripControls("a\x01 b\xC2\x85" "c\x7f"), "a bc");
}

// Pixels of colour c inside r.
int pixelsIn(const Image& im, rect r, RGBA c) {
  // Only exact matches count, so the blended edge pixels of a text are left out; the right and
  // lower edges are outside.
  int n = 0;
  for (int y = int(r.y); y < int(r.y + r.h); ++y)
    for (int x = int(r.x); x < int(r.x + r.w); ++x) n += im.at(x, y) == c;
  return n;
}

// Twelve lines from three senders and a newest one run through the real overlay. Hooks in front of
// the marks and name links note their places, which the later clicks and pixel counts use.
TEST_F(styleTest, ChatLinesShowStyledNamesTheReportFlagAndTheStaffTrashMark) {
  const RGBA orange{255, 153, 0, 255};
  nameStyleState& ns = profOf(*s).ns;
  // Only 1003 gets a style in advance; 1004 has none, so drawing its lines must ask for one.
  ns.got[1003] = nameStyle{orange, true, true};
  ns.at[1003] = nameNow();
  chatTab& c = s->nav.chat;
  c.init();
  c.started = true;
  c.zones = {6};
  replies["/api/chat/zones"] = {{"zones", {6}}};
  c.key = "zone:6";
  c.loaded["zone:6"] = true;
  auto line = [](uint64_t id, const std::string& from, int64_t fromID, const std::string& text) {
    return chatMsg{.ID = id, .From = from, .FromID = fromID, .Text = text, .At = 1765000000000 + int64_t(id) * 60000};
  };
  // The senders take turns: ids 3, 6, 9 and 12 are ada's own, 1, 4, 7 and 10 vex's, 2, 5, 8 and 11
  // mira's with control characters in name and text.
  for (uint64_t i = 1; i <= 12; ++i)
    c.msgs["zone:6"].push_back(i % 3 == 0 ? line(i, "ada", 1001, "my line " + std::to_string(i))
                               : i % 3 == 1 ? line(i, "vex", 1004, "plain line " + std::to_string(i))
                                            : line(i, "mira\x1e\x1e", 1003, "styled\x1e line " + std::to_string(i)));
  c.msgs["zone:6"].push_back(line(40, "mira", 1003, "the newest line"));
  // Message 40 is also in the zone's list, which the delete further down relies on.
  c.msgs["global"] = {line(40, "mira", 1003, "the same line in global"), line(41, "vex", 1004, "another")};
  // Which lines ask for a flag: their blocks, recorded on the way to the real flag.
  std::vector<rect> flagged;
  playHook.reportMarkAt = [&flagged](playScene& sc, Image& im, rect m, rect h, rect cl) {
    // Blocks are noted in drawing order; the test takes the last as the newest line.
    flagged.push_back(h);
    return reportMarkAt(sc, im, m, h, cl);
  };
  auto draw = [&](int x, int y, bool click) {
    // Keeps the blocks of the latest frame only; without it the count at the end would be too
    // high.
    flagged.clear();
    frame(x, y, click, [&] {
      fillRect(img, 0, 0, g.w, g.h, RGBA{40, 70, 40, 255});
      drawChatOverlay(*s, g, img, mapRect(g));
    });
  };
  draw(-100, -100, false);
  draw(-100, -100, false);  // the list follows its newest line once it knows its height
  const rect r = chatRect(*s, g, mapRect(g));
  const engine::IntRect pic{int(r.x), int(r.y), int(r.x + r.w), int(r.y + r.h)};
  shot(subImg(img, pic), "styles-chat");
  ASSERT_FALSE(flagged.empty());
  const rect newest = flagged.back();
  EXPECT_GT(pixelsIn(img, {r.x, r.y, r.w / 2, r.h}, orange), 20) << "the styled names show in their colour";
  EXPECT_EQ(pixelsIn(img, {r.x, r.y, r.w, 20}, orange), 0) << "a line half scrolled out keeps its name inside the list";
  EXPECT_FALSE(ns.pending.contains(1003)) << "a fresh style is not asked for again";
  EXPECT_TRUE(ns.pending.contains(1004)) << "an unknown one is";

  // The flag shows only while the pointer is on the line; not under a dialog.
  const rect flag{newest.x + newest.w - 22, newest.y + 2, 18, 18}, trash{newest.x + newest.w - 46, newest.y + 2, 18, 18};
  // The pixel counts look for these exact colours: the flag at rest, the flag under the pointer
  // and the trash can.
  const RGBA flagRed{200, 46, 46, 255}, flagHot{240, 64, 64, 255}, trashC{184, 160, 128, 255};
  draw(int(newest.x + 40), int(newest.y + 5), false);
  EXPECT_GT(pixelsIn(img, flag, flagRed), 10);
  EXPECT_EQ(pixelsIn(img, trash, trashC), 0) << "no trash mark for players";
  s->dlg = std::make_shared<dialog>();
  frame(int(newest.x + 40), int(newest.y + 5), false, [&] { drawChatOverlay(*s, g, img, mapRect(g)); });
  EXPECT_EQ(pixelsIn(img, flag, flagRed), 0) << "no flag under a dialog";
  s->dlg.reset();

  // A moderator sees the trash mark 24 px left of the flag.
  staff(1);
  draw(int(flag.x + 9), int(flag.y + 9), false);
  EXPECT_GT(pixelsIn(img, flag, flagHot), 10) << "the flag is bright under the pointer";
  EXPECT_GT(pixelsIn(img, trash, trashC), 10);
  shot(subImg(img, engine::IntRect{int(r.x), int(newest.y - 30), int(r.x + r.w), int(newest.y + 30)}), "chat-line-marks");

  // The styled name is the newest line's profile link, as wide as its placeholder.
  rect nameAt{};
  playHook.nameLinkMark = [&nameAt](Image& im, rect n, rect cl) {
    // Each name link overwrites this, so after a frame it holds the last one drawn.
    nameAt = n;
    return nameLinkMark(im, n, cl);
  };
  draw(-100, -100, false);
  // The link is 2 px wider than the placeholder text.
  EXPECT_NEAR(nameAt.w, textWidth(namePad(ns.got[1003], "mira", 14), 14) + 2, 0.01);
  draw(int(nameAt.x + nameAt.w / 2), int(nameAt.y + 8), true);
  ASSERT_NE(last("profile"), nullptr);
  EXPECT_EQ(last("profile")->fields, json({{"to_id", 1003}}));

  // The flag asks about the zone line and files it with its zone.
  draw(int(flag.x + 9), int(flag.y + 9), true);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->lines.front(), "Report this chat message from mira?");
  s->dlg->buttons.front().fn();
  // Cleared by hand: marks do not show while a dialog is up, and the next click needs a mark.
  s->dlg.reset();
  ASSERT_NE(last("report"), nullptr);
  // For a zone line to_id carries the zone's number, 6, not the writer's; ref is the message id as
  // text.
  EXPECT_EQ(last("report")->fields, json({{"kind", "chat"}, {"channel", "zone"}, {"ref", "40"}, {"to_id", 6}}));

  // The trash mark deletes the line from every channel that holds it.
  draw(int(trash.x + 9), int(trash.y + 9), true);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Delete message");
  s->dlg->buttons.front().fn();
  s->dlg.reset();
  ASSERT_NE(last("chat_delete"), nullptr);
  EXPECT_EQ(last("chat_delete")->fields, json({{"ref", "40"}}));
  answer(*last("chat_delete"), json::object());
  EXPECT_EQ(c.msgs["zone:6"].size(), 12u);
  ASSERT_EQ(c.msgs["global"].size(), 1u);
  EXPECT_EQ(c.msgs["global"][0].ID, 41u);

  // Own lines carry no flag: the newest lines show, and every third id (3, 6, 9, 12) is ada's.
  size_t trashed = 0;
  // Staff get a trash mark on each visible line, their own included, so this counts the lines on
  // show.
  playHook.trashMarkAt = [&trashed](playScene& sc, Image& im, rect m, rect h, rect cl) {
    ++trashed;
    return trashMarkAt(sc, im, m, h, cl);
  };
  draw(-100, -100, false);
  ASSERT_GE(trashed, 6u);
  ASSERT_LE(trashed, 12u);
  // Flags are missing on own lines only. Of the twelve lines left the oldest may be scrolled out,
  // and every third of those was ada's: with 7 on show 5 are hidden, 5 / 3 = 1 of them hers, so 4
  // - 1 = 3 lines lack a flag.
  EXPECT_EQ(trashed - flagged.size(), 4 - (12 - trashed) / 3) << trashed << " lines show";
}

TEST_F(styleTest, ColourRulesOnTheSliderAndThePickerOrders) {
  // One slider step is 3.6 degrees, so step 7 is 25.2 degrees and gives 255, 107, 0. A row with {}
  // for the colour has alpha 0 and skips the exact comparison.
  struct step {
    int h;
    RGBA rgb;
    const char* breaks;  // empty: allowed
  } steps[] = {{0, {255, 0, 0, 255}, "hue is too close to the red"},
               {5, {255, 77, 0, 255}, "colour is too close to the red"},
               {7, {255, 107, 0, 255}, ""},
               {50, {0, 255, 255, 255}, ""},
               {54, {}, "hue is too close to the blue"},
               {61, {}, "hue is too close to the blue"},
               {62, {0, 71, 255, 255}, "too dark"},
               {80, {}, "too dark"},
               {81, {}, ""},
               {95, {}, ""},
               {96, {}, "hue is too close to the red"},
               {100, {255, 0, 0, 255}, "hue is too close to the red"}};
  for (const step& c : steps) {
    const RGBA col = hsvToRGB(c.h * 3.6, 1, 1);
    if (c.rgb.a) {
      EXPECT_EQ(col, c.rgb) << c.h;
    }
    const std::string why = colourProblem(col);
    if (*c.breaks == 0) {
      EXPECT_EQ(why, "") << c.h;
    } else {
      // The answer may hold more than the rule's words, so the test looks for them inside it.
      EXPECT_NE(why.find(c.breaks), std::string::npos) << c.h << ": " << why;
    }
  }
  EXPECT_EQ(colourProblem({255, 255, 255, 255}), "");
  EXPECT_EQ(colourProblem({128, 128, 128, 255}), "");
  EXPECT_NE(colourProblem({100, 100, 100, 255}), "");
  // A red stays refused when it is paler, but a blue this pale passes.
  EXPECT_NE(colourProblem({255, 140, 140, 255}).find("hue is too close to the red"), std::string::npos);
  EXPECT_EQ(colourProblem({200, 200, 255, 255}), "");
  // White has no hue, so the slider falls back to step 0.
  EXPECT_EQ(hueStep({255, 255, 255, 255}), 0);
  EXPECT_EQ(hueStep({0, 255, 255, 255}), 50);
  EXPECT_EQ(hexOf(hsvToRGB(10 * 3.6, 1, 1)), "#ff9900");

  json own = {{"id", 1001}, {"handle", "ada"}, {"relation", "self"}, {"own_color", "#FF9900"}};
  showOwn(own);
  drawWindow();
  // The colour #FF9900 has a hue of 36 degrees, and 36 / 3.6 = 10; the capitals do not matter.
  EXPECT_EQ(profOf(*s).ns.pick.h, 10);
  EXPECT_TRUE(profOf(*s).ns.pick.crown) << "no \"crown_shown\": the switch starts on";
  scrollDown();
  drawWindow();
  shot(img, "picker-ok");
  saveNameColour(*s, hexOf(hsvToRGB(profOf(*s).ns.pick.h * 3.6, 1, 1)));
  EXPECT_EQ(last("chat_color")->fields, json({{"text", "#ff9900"}}));
  // An old style of one's own is put in the cache, so that its removal by the answer can be seen.
  profOf(*s).ns.got[1001] = plainStyle();
  profOf(*s).ns.at[1001] = nameNow();
  answer(*last("chat_color"), {{"own_color", "#ff9900"}});
  EXPECT_EQ(rankOf(*s).prof["own_color"], "#ff9900");
  EXPECT_FALSE(profOf(*s).ns.got.contains(1001)) << "the own style is read again";

  profOf(*s).ns.pick.h = 70;
  drawWindow();
  shot(img, "picker-dark");

  // A refused crown switch goes back.
  kit.setCheck("prof.crown", false);
  // Drawing finds the box unlike the picker's own switch and sends the order; a refusal has to
  // turn both back.
  drawWindow();
  ASSERT_EQ(count("crown_show"), 1);
  EXPECT_EQ(last("crown_show")->fields, json({{"confirm", false}}));
  refuse(*last("crown_show"), "not_member", "world: that is for world members");
  EXPECT_TRUE(profOf(*s).ns.pick.crown);
  EXPECT_TRUE(kit.checks.at("prof.crown"));

  json staffOwn = own;
  // A new id makes the picker read the profile again; with the old one it would keep its state.
  staffOwn["id"] = 1002;
  staffOwn["staff_role"] = "moderator";
  staffOwn["crown_shown"] = "yes";
  rankOf(*s).prof = staffOwn;
  drawWindow();
  EXPECT_FALSE(profOf(*s).ns.pick.crown) << "a crown_shown that is no boolean starts off";
  {
    json nullCrown = own;
    nullCrown["id"] = 1004;
    nullCrown["crown_shown"] = nullptr;
    rankOf(*s).prof = nullCrown;
    drawWindow();
    EXPECT_FALSE(profOf(*s).ns.pick.crown) << "a crown_shown of null is present and no boolean";
    rankOf(*s).prof = staffOwn;
    drawWindow();
  }
  profOf(*s).ns.pick.crown = true;
  scrollDown();
  drawWindow();
  shot(img, "picker-staff");
  s->me->WorldMember = false;
  // With ready cleared, drawing the section would set it again; that it stays false shows the
  // section was skipped.
  profOf(*s).ns.pick.ready = false;
  drawWindow();
  EXPECT_FALSE(profOf(*s).ns.pick.ready) << "no membership, no section";
}

TEST_F(styleTest, StreamerLinksOpenOnlyTheServicesChannels) {
  // Each refused address breaks one rule: nothing after the prefix, another scheme, a longer host
  // name, capitals in the host, a blank, a quote, an empty first path segment, a backslash. The
  // longer host fails because the prefix ends in "/". An @ behind that slash is part of the path
  // and passes.
  struct addr {
    const char* a;
    std::string_view prefix;
    bool ok;
  } cases[] = {{"https://www.youtube.com/@ada", youtubePrefix, true},
               {"https://www.youtube.com/c/ada", youtubePrefix, true},
               {"https://www.twitch.tv/ada", twitchPrefix, true},
               {"https://www.twitch.tv/", twitchPrefix, false},
               {"http://www.twitch.tv/ada", twitchPrefix, false},
               {"https://www.twitch.tv.evil.example/ada", twitchPrefix, false},
               {"https://WWW.twitch.tv/ada", twitchPrefix, false},
               {"https://www.twitch.tv/a da", twitchPrefix, false},
               {"https://www.twitch.tv/a\"da", twitchPrefix, false},
               {"https://www.twitch.tv//evil.example", twitchPrefix, false},
               {"https://www.twitch.tv/x@evil.example", twitchPrefix, true},
               {"https://www.youtube.com/@ada\\@evil.example", youtubePrefix, false}};
  for (const addr& c : cases) EXPECT_EQ(channelAddressOK(c.a, c.prefix), c.ok) << c.a;

  json other = {{"id", 1003}, {"handle", "mira"}, {"relation", ""}, {"twitch", "https://www.twitch.tv/mira"},
                {"youtube", "https://www.youtube.example/mira"}};
  showOwn(other, false);
  drawWindow();
  shot(img, "streamer-links");
  // The two links of the window at its default place and size.
  drawWindow(190, 587, true);
  // The label is drawn and takes the click, but the address check comes after it and stops the
  // question.
  EXPECT_FALSE(s->dlg) << "the foreign YouTube address opens nothing";
  drawWindow(310, 587, true);
  // The channel opens only once the player agrees to the address shown.
  EXPECT_TRUE(opened.empty());
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Open website");
  EXPECT_NE(std::find(s->dlg->lines.begin(), s->dlg->lines.end(), "https://www.twitch.tv/mira"), s->dlg->lines.end());
  ASSERT_EQ(s->dlg->buttons.size(), 2u);
  EXPECT_EQ(s->dlg->buttons.back().label, "Cancel");
  s->dlg->buttons.front().fn();  // Open
  s->dlg.reset();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://www.twitch.tv/mira");

  json own = {{"id", 1001}, {"handle", "ada"}, {"relation", "self"}, {"twitch", "https://www.twitch.tv/ada"}};
  showOwn(own);
  drawWindow();
  EXPECT_EQ(kit.value("prof.tw"), "https://www.twitch.tv/ada");
  kit.setValue("prof.yt", "https://www.youtube.com/c/ada");
  // While another profile is on show the editor is not drawn, so it still belongs to id 1001 and
  // does not refill its fields on the way back.
  rankOf(*s).prof = other;
  drawWindow();
  rankOf(*s).prof = own;
  drawWindow();
  EXPECT_EQ(kit.value("prof.yt"), "https://www.youtube.com/c/ada") << "typed text survives a visit elsewhere";
  scrollDown();
  drawWindow();
  shot(img, "streamer-editor");
}

TEST_F(styleTest, CastleNamesEditorAndLabels) {
  // Own castle, own building of another role, another player's castle: naming needs both the owner
  // and the castle role.
  ents(json::array({{{"id", 50}, {"type", 99}, {"class", "building"}, {"owner", 1001}, {"x", 10}, {"y", 10},
                     {"name", "Oakhold"}},
                    {{"id", 51}, {"type", 2}, {"class", "building"}, {"owner", 1001}, {"x", 12}, {"y", 10}},
                    {{"id", 52}, {"type", 99}, {"class", "building"}, {"owner", 1003}, {"x", 14}, {"y", 10},
                     {"name", "Fort Mira"}}}));
  const game::Entity own = *s->m->Get(50), barracks = *s->m->Get(51), other = *s->m->Get(52);
  EXPECT_TRUE(canNameCastle(*s, own));
  EXPECT_FALSE(canNameCastle(*s, barracks));
  EXPECT_FALSE(canNameCastle(*s, other));

  // Labels from cell 28 on, the cell the hook declares (the map's pass need
  // not ask it below); others' named buildings carry the report mark.
  EXPECT_EQ(mapDraw.drawCastleLabelFrom, 28);
  rect markA{}, markB{};
  frame(-100, -100, false, [&] {
    fillRect(img, 0, 0, g.w, g.h, colGrassA);
    // Just below 28 the label is left out and the mark comes back empty.
    markA = drawCastleLabel(*s, g, img, other, 200, 100, 27.9);
  });
  EXPECT_EQ(markA.w, 0);
  EXPECT_EQ(img.at(200, 90), (engine::Color{colGrassA.r, colGrassA.g, colGrassA.b, colGrassA.a})) << "nothing drawn";
  frame(-100, -100, false, [&] {
    fillRect(img, 0, 0, g.w, g.h, colGrassA);
    drawCastleLabel(*s, g, img, own, 100, 100, 28);
    markB = drawCastleLabel(*s, g, img, other, 260, 100, 28);
  });
  EXPECT_EQ(markB.w, 18);
  frame(int(markB.x - 20), int(markB.y + 8), false, [&] {
    fillRect(img, 0, 0, g.w, g.h, colGrassA);
    drawCastleLabel(*s, g, img, own, 100, 100, 28);
    drawCastleLabel(*s, g, img, other, 260, 100, 28);
  });
  shot(subImg(img, engine::IntRect{0, 60, 400, 130}), "castle-labels");
  // The isometric pass draws the same labels over its buildings.
  s->iso = true, s->cx = 12, s->cy = 10, s->cell = 40;
  frame(-100, -100, false, [&] {
    fillRect(img, 0, 0, g.w, g.h, colGrassA);
    for (const game::Entity* e : {&own, &barracks, &other})
      drawEntityIso(*s, g, img, s->me.get(), 0, {0, 0, 640, 400}, *e);
  });
  shot(subImg(img, engine::IntRect{0, 0, 640, 400}), "castle-iso");
  s->iso = false;

  // The editor: a 21st character is not taken; Enter with a cleared field removes the name.
  s->sel = 50;
  // The castle is selected first, since updateNameEdit closes the editor when another thing is
  // selected.
  openNameEdit(*s, 50, "Oakhold");
  frame(-100, -100, false, [&] {
    fillRect(img, 0, 0, g.w, g.h, colPanel);
    drawPanelTitle(*s, img, "Oakhold", 20, 40, own);
  });
  shot(subImg(img, engine::IntRect{0, 20, 340, 90}), "castle-editing");
  kit.setValue("castle.name", std::string(20, 'a'));
  // The field is full with 20, so this typed character has to be refused.
  kit.insertAtCaret("castle.name", "b");
  EXPECT_EQ(kit.value("castle.name").size(), 20u) << "the field holds 20 at most";
  kit.setValue("castle.name", "Fiddlesticks Keep");
  commitNameEdit(*s);
  ASSERT_EQ(count("castle_name"), 1);
  EXPECT_EQ(last("castle_name")->fields, json({{"entity", 50}, {"text", "Fiddlesticks Keep"}}));
  refuse(*last("castle_name"), "bad_name", "world: that name is not allowed");
  EXPECT_EQ(profOf(*s).nameEdit, 50) << "a refused name comes back into the editor";
  EXPECT_EQ(kit.value("castle.name"), "Fiddlesticks Keep");
  // Trimmed, this is the present name, so the count of orders stays at 1.
  kit.setValue("castle.name", "  Oakhold ");
  commitNameEdit(*s);
  EXPECT_EQ(count("castle_name"), 1) << "an unchanged name sends nothing";
  openNameEdit(*s, 50, "");
  // An empty name is an order too: it takes the name away.
  commitNameEdit(*s);
  answer(*last("castle_name"), json::object());
  EXPECT_EQ(s->toast.text, "The castle's name is gone.");

  // The keys: the editor has the keyboard; Escape closes it unsent; a new selection closes it.
  openNameEdit(*s, 50, "Oakhold II");
  engine::Key down = engine::Key::Tab;
  // The function reads down by reference, so setting down is enough to press another key; the
  // default goes back at the end because down ends with the test.
  keyJustHook = [&](engine::Key k) { return k == down; };
  // No frame runs here, so the flag is reset by hand before a call.
  s->kitUpdated = false;
  EXPECT_TRUE(updateNameEdit(*s));
  EXPECT_EQ(profOf(*s).nameEdit, 50);
  down = engine::Key::Escape;
  s->kitUpdated = false;
  EXPECT_TRUE(updateNameEdit(*s));
  EXPECT_EQ(profOf(*s).nameEdit, 0);
  openNameEdit(*s, 50, "Oakhold II");
  down = engine::Key::Enter;
  s->kitUpdated = false;
  updateNameEdit(*s);
  EXPECT_EQ(last("castle_name")->fields["text"], "Oakhold II") << "Enter commits";
  openNameEdit(*s, 50, "x");
  s->sel = 52;
  down = engine::Key::Tab;
  EXPECT_FALSE(updateNameEdit(*s)) << "another selection closes the editor";
  EXPECT_EQ(profOf(*s).nameEdit, 0);
  keyJustHook = engine::isKeyJustPressed;
}

}  // namespace
}  // namespace qm::desk
