// The chat overlay without a server: the status line and the rectangles,
// the tab strip's order, drag and drop, the lines with their marks and copy,
// the input's keys, and a picture of each channel's look.
#include "platform/testing_wait.h"
#include "internal/desk/social/chat_overlay.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/game/player.h"
#include "internal/desk/kit/clipboard.h"
#include "internal/desk/kit/coords.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/social/chat.h"
#include "internal/desk/social/chat_tabdrag.h"
#include "internal/desk/social/social.h"
#include "internal/desk/social/social_testing.h"

namespace qm::desk {
namespace {

using testing::expectRect;

class overlayTest : public testing::socialSceneTest {
 protected:
  void SetUp() override {
    socialSceneTest::SetUp();
    s->w.Name = "Northmarch";
    s->setStatus("Connected", false);
    me("ada", "Iron Pact");
    chatTab& c = s->nav.chat;
    c.init();
    c.started = true;  // no server here
    c.zones = {6};
    c.dms = {"mira"};
    for (uint64_t i = 1; i <= 30; ++i) c.put("global", msg(i, i % 3 ? "mira" : "ada", "Line " + std::to_string(i)));
    c.loaded["global"] = true;
  }
  void me(const std::string& handle, const std::string& empire) {
    auto p = std::make_shared<game::Player>();
    p->Handle = handle;
    p->Empire = empire;
    s->me = p;
  }
  static chatMsg msg(uint64_t id, const std::string& from, const std::string& text) {
    chatMsg m;
    m.ID = id;
    m.From = from;
    m.FromID = from == "ada" ? 1001 : 1003;
    m.Text = text;
    m.At = 1765000000000 + static_cast<int64_t>(id) * 60000;
    return m;
  }
  rect R() { return chatRect(*s, g, mapRect(g)); }
  void draw(int x = -1000, int y = -1000, bool click = false) {
    frame(x, y, click, [&] {
      fillRect(img, 0, 0, g.w, g.h, RGBA{40, 70, 40, 255});
      drawChatOverlay(*s, g, img, mapRect(g));
    });
  }
  // The picture of the overlay's corner.
  void shotOverlay(const std::string& name) {
    const rect r = R();
    testing::saveShot(img.subImage({0, int(r.y) - 200, int(r.x + r.w + 10), g.h}), "social/" + name);
  }
};

TEST_F(overlayTest, StatusLineZoomAndBar) {
  for (auto [cell, want] : std::vector<std::pair<double, int>>{{75, 100}, {100, 133}, {56.25, 75}}) {
    s->cell = cell;
    EXPECT_NE(statusLine(*s).first.find("zoom " + std::to_string(want) + "%"), std::string::npos) << cell;
  }
  EXPECT_EQ(statusLine(*s).first.substr(0, 26), "Connected  |  Northmarch  ");
  EXPECT_EQ(statusLine(*s).second, colDim);
  const rect m = mapRect(g);
  const rect b = statusBarRect(*s, g, m);
  expectRect(b, {m.x + 8, m.y + m.h - 30, 620, 22});
  s->setStatus(std::string(200, 'W'), true);
  EXPECT_EQ(statusLine(*s).second, colBad);
  EXPECT_GT(statusBarRect(*s, g, m).w, 620);
  g.w = 400;  // the footer icons cap the bar, never below 100
  EXPECT_GE(statusBarRect(*s, g, mapRect(g)).w, 100);
}

TEST_F(overlayTest, RectanglesFoldedLowMapAndThePickerBand) {
  const rect m = mapRect(g), sb = statusBarRect(*s, g, m);
  expectRect(R(), {sb.x, sb.y - 6 - 250, sb.w, 250});
  s->nav.chat.collapsed = true;
  EXPECT_DOUBLE_EQ(R().h, 28);
  s->nav.chat.collapsed = false;
  g.h = 300;  // a low map: between 10 below its top and 6 above the bar, at least 28
  const rect low = chatRect(*s, g, mapRect(g));
  EXPECT_DOUBLE_EQ(low.y, mapRect(g).y + 10);
  g.h = 800;
  const rect r = R();
  EXPECT_FALSE(chatCovers(*s, g, int(r.x + 5), int(r.y - 100)));
  s->nav.chat.emojiOpen = true;
  EXPECT_TRUE(chatCovers(*s, g, int(r.x + 5), int(r.y - 100)));
  EXPECT_FALSE(chatCovers(*s, g, int(r.x + 5), int(r.y - 191)));
  s->nav.chat.collapsed = true;
  EXPECT_FALSE(chatCovers(*s, g, int(r.x + 5), int(R().y - 100))) << "no band while folded";
}

TEST(chatTabOrder, SavedKeysFirstThenTheRestInNaturalOrder) {
  const std::vector<std::string> keys = {"global", "empire", "help", "system", "notices", "zone:1", "zone:2"};
  struct row {
    std::vector<std::string> saved;
    std::vector<int> want;
  };
  const row rows[] = {
      {{}, {0, 1, 2, 3, 4, 5, 6}},
      {{"notices", "global"}, {4, 0, 1, 2, 3, 5, 6}},
      {{"zone:9", "zone:2", "dm:gone", "help"}, {6, 2, 0, 1, 3, 4, 5}},
  };
  for (const row& r : rows) EXPECT_EQ(tabOrderIndex(keys, r.saved), r.want);
  EXPECT_EQ(tabInsertIndex({50, 60, 70}, 3, 100, 90), 0);
  EXPECT_EQ(tabInsertIndex({50, 60, 70}, 3, 100, 126), 1);
  EXPECT_EQ(tabInsertIndex({50, 60, 70}, 3, 100, 500), 3);
  EXPECT_TRUE(chatTabDragStarts(std::chrono::milliseconds(0), 7));
  EXPECT_FALSE(chatTabDragStarts(std::chrono::seconds(5), 6));
}

TEST_F(overlayTest, DraggingATabSavesTheOrderAPressSelects) {
  s->nav.chat.dms.clear();  // the tabs fit: no arrows
  draw();
  const rect strip = s->nav.chat.tabRect;
  ASSERT_GT(strip.w, 0);
  // Global is the first tab: a short press on the second (Empire) selects it.
  const int y = int(strip.y + 10);
  const int empireX = int(strip.x + 90);
  step(empireX, y, true, [&] { drawChatOverlay(*s, g, img, mapRect(g)); });
  step(empireX + 3, y, false, [&] { drawChatOverlay(*s, g, img, mapRect(g)); });
  EXPECT_EQ(s->nav.chat.key, "empire");
  EXPECT_TRUE(loadPrefs(dir.string()).ChatTabs.empty()) << "a press that never dragged saves nothing";
  // Drag Global to the far right.
  step(int(strip.x + 10), y, true, [&] { drawChatOverlay(*s, g, img, mapRect(g)); });
  step(int(strip.x + strip.w - 5), y, std::nullopt, [&] { drawChatOverlay(*s, g, img, mapRect(g)); });
  shotOverlay("tabs-drag");
  step(int(strip.x + strip.w - 5), y, false, [&] { drawChatOverlay(*s, g, img, mapRect(g)); });
  const auto saved = loadPrefs(dir.string()).ChatTabs;
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.back(), "global");
  EXPECT_EQ(saved.front(), "empire");
  EXPECT_EQ(saved.size(), 6u) << "every tab shown: five and a zone";
}

TEST_F(overlayTest, ManyTabsScrollWithArrowsAndTheCurrentOneComesIntoView) {
  for (int z = 1; z <= 12; ++z) s->nav.chat.zones.push_back(z);
  draw();
  chatTab& c = s->nav.chat;
  EXPECT_EQ(c.tabScroll, 0);
  chatShow(*s, "zone:12");
  draw();
  EXPECT_GT(c.tabScroll, 0) << "the current tab scrolled into view";
  shotOverlay("tabs-overflow");
  const double before = c.tabScroll;
  const rect strip = c.tabRect;
  draw(int(strip.x + 5), int(strip.y + 5), true);  // "<"
  EXPECT_DOUBLE_EQ(c.tabScroll, std::max(0.0, before - 110));
}

TEST_F(overlayTest, LinesCopyReportAndDeleteMarks) {
  std::string copied;
  auto keep = clipSet;
  clipSet = [&](std::string_view t) { copied = t; };
  chatTab& c = s->nav.chat;
  c.msgs["global"].back().Text = "to {12,34}\twith \xEE\x80\x80" "castle_flag\xEE\x80\x81";
  // The drawing cleans control characters away; the copy is the line as it came.
  playHook.stripControls = [](std::string_view t) {
    std::string out;
    for (const char ch : t)
      if (ch != '\t') out += ch;
    return out;
  };
  draw();
  draw();  // the list follows its newest line once it knows its height
  shotOverlay("chat-global");
  const rect r = R();
  // The newest line sits at the bottom of the list, above the input row.
  const int ly = int(r.y + r.h - chatInputH - 24);
  mouse = {int(r.x + 60), ly};
  engine::simulateMouseButton(engine::MouseButton::right, true);
  testing::tick([&] {
    img = canvas(g.w, g.h);
    drawChatOverlay(*s, g, img, mapRect(g));
    endFrame();
  });
  engine::simulateMouseButton(engine::MouseButton::right, false);
  EXPECT_NE(copied.find(": to {12,34}\twith :castle_flag:"), std::string::npos) << copied;
  EXPECT_EQ(s->toast.text, "Copied.");
  // The marks and styled names come through the profile room's slots.
  std::vector<rect> trash, flags;
  std::vector<std::string> styledNames;
  std::string askedKey;
  uint64_t askedID = 0;
  playHook.trashMarkAt = [&](playScene&, Image&, rect mark, rect hover, rect) {
    EXPECT_EQ(mark.x, hover.x + hover.w - 46);
    trash.push_back(mark);
    return false;
  };
  playHook.reportMarkAt = [&](playScene&, Image&, rect mark, rect hover, rect) {
    EXPECT_EQ(mark.x, hover.x + hover.w - 22);
    flags.push_back(mark);
    return pendingClick.ok && mark.has(pendingClick.x, pendingClick.y);
  };
  playHook.askChatReport = [&](playScene&, const chatMsg& m, const std::string& key) {
    askedKey = key;
    askedID = m.ID;
  };
  playHook.styleOf = [](playScene&, int64_t id) {
    return id == 1003 ? nameStyle{RGBA{255, 153, 0, 255}, false, true} : nameStyle{RGBA{255, 255, 255, 255}};
  };
  playHook.namePad = [](const nameStyle&, std::string_view, double) { return std::string(30, '\x1e'); };
  playHook.drawStyledName = [&](Image&, const nameStyle&, std::string_view name, double, double, double) {
    styledNames.emplace_back(name);
    return 0.0;
  };
  // Staff see the delete mark 24 px left of the report flag; their own lines carry no flag.
  g.me.TwoFactor = true;
  g.me.Roles.Worlds["w1"] = 1;
  c.msgs["global"].back().From = "mira";
  c.msgs["global"].back().FromID = 1003;
  draw(int(r.x + r.w - 40), ly);
  ASSERT_FALSE(trash.empty());
  EXPECT_LT(flags.size(), trash.size()) << "ada's own lines carry no flag";
  ASSERT_FALSE(styledNames.empty());
  EXPECT_TRUE(std::all_of(styledNames.begin(), styledNames.end(), [](auto& n) { return n == "mira"; }));
  // A click on the newest line's flag asks about that line.
  draw(int(flags.back().x + 5), int(flags.back().y + 5), true);
  EXPECT_EQ(askedKey, "global");
  EXPECT_EQ(askedID, 30u);
  clipSet = keep;
}

// "Older messages" stays while the server has more, also with a full list;
// a notice line's sender is a profile link as in any channel.
TEST_F(overlayTest, OlderMessagesAtAFullListAndNoticeSendersAreLinks) {
  chatTab& c = s->nav.chat;
  c.msgs["global"].clear();
  for (uint64_t i = 1; i <= chatKeep; ++i) c.put("global", msg(i, "mira", "Line " + std::to_string(i)));
  ASSERT_EQ(c.msgs["global"].size(), chatKeep);
  c.more["global"] = true;
  c.next["global"] = 1;
  struct paths {
    std::mutex mu;
    std::vector<std::string> asked;
  };
  auto seen = std::make_shared<paths>();
  s->restFn = [seen](const game::Ctx&, std::string_view, std::string_view path, const nlohmann::json*,
                     nlohmann::json*) -> std::expected<void, game::Failure> {
    std::lock_guard lk(seen->mu);
    seen->asked.emplace_back(path);
    return std::unexpected(game::Failure(game::ErrNetwork));
  };
  // At the list's top the link comes first.
  c.scrolledUp = true;
  kit.scroll("soc.chat.msgs").y = 0;
  const rect r = R();
  const int lx = int(r.x + 2 + 14 + 10), ly = int(r.y + chatHeadH + 1 + 12 + 10);
  draw(lx, ly);
  shotOverlay("chat-full-older");
  draw(lx, ly, true);
  auto sent = [&] {
    std::lock_guard lk(seen->mu);
    return std::any_of(seen->asked.begin(), seen->asked.end(), [](const std::string& p) {
      return p.starts_with("/api/chat/history?channel=global") && p.ends_with("&before=1");
    });
  };
  platform::testing::waitUntil(sent);
  EXPECT_TRUE(sent()) << "a click on \"Older messages\" asks for the page before";
  while (auto f = g.events->take()) f();

  std::vector<rect> names;
  playHook.nameLinkMark = [&](Image&, rect name, rect) {
    names.push_back(name);
    return false;
  };
  c.key = "notices";
  c.loaded["notices"] = true;
  c.msgs["notices"] = {msg(7, "mira", "mira took your mill")};
  draw();
  EXPECT_FALSE(names.empty()) << "the notice's sender has a profile link";
}

TEST_F(overlayTest, EachChannelsLookAndWhatItLets) {
  chatTab& c = s->nav.chat;
  c.collapsed = true;
  c.unseen = 3;
  draw();
  shotOverlay("chat-collapsed");
  c.collapsed = false;
  for (const std::string key : {"help", "system", "notices"}) {
    c.key = key;
    c.loaded[key] = true;
    draw();
    shotOverlay("chat-" + key);
  }
  EXPECT_TRUE(kit.fields.find("chat.text") == kit.fields.end() || c.key == "notices");
  me("ada", "");
  c.key = "empire";
  c.loaded["empire"] = true;
  kit.setValue("chat.text", "hello empire");
  draw();
  shotOverlay("chat-no-empire");
  c.key = "global";
  c.err = "Slow down: too many orders at once.";
  c.errFor = "a refused line";
  kit.setValue("chat.text", "a refused line");
  draw();
  shotOverlay("chat-error");
  EXPECT_FALSE(c.err.empty()) << "the error stays while the input holds its text";
  kit.setValue("chat.text", "a refused line!");
  draw();
  EXPECT_TRUE(c.err.empty());
}

TEST_F(overlayTest, EnterOpensTheInputAndEscapeHandsTheKeysBack) {
  s->nav.chat.collapsed = true;
  openChat(*s);
  EXPECT_FALSE(s->nav.chat.collapsed);
  kit.field("chat.text", "", chatTextLimit);
  kit.focusOn("chat.text");
  bool typing = false;
  testing::pressKey(engine::Key::Escape, [&] { typing = updateChat(*s); });
  EXPECT_TRUE(typing);
  EXPECT_TRUE(kit.focus.empty());
  EXPECT_FALSE(updateChat(*s)) << "the map has the keys again";
}

// Enter and keypad Enter send from the tick that saw the key, also when the
// frame runs another tick before it draws; the channels that take no lines
// send nothing.
TEST_F(overlayTest, EnterSendsTheLineOnce) {
  std::vector<nlohmann::json> sent;
  s->sendFn = [&](int64_t, std::string_view op, const nlohmann::json& f) {
    if (op == "chat") sent.push_back(f);
  };
  struct row {
    engine::Key key;
    const char* channel;
    bool sends;
  } rows[] = {
      {engine::Key::Enter, "global", true},
      {engine::Key::KPEnter, "global", true},
      {engine::Key::Enter, "notices", false},
      {engine::Key::Enter, "system", false},
  };
  for (const row& r : rows) {
    sent.clear();
    s->nav.chat.key = r.channel;
    kit.field("chat.text", "", chatTextLimit);
    kit.setValue("chat.text", "hello all");
    kit.focusOn("chat.text");
    testing::pressKey(r.key, [&] { updateChat(*s); });
    testing::tick([&] { updateChat(*s); });
    draw();
    ASSERT_EQ(sent.size(), r.sends ? 1u : 0u) << r.channel;
    if (r.sends) {
      EXPECT_EQ(sent[0].value("text", ""), "hello all");
      EXPECT_EQ(kit.value("chat.text"), "") << "the input empties once the line is sent";
    }
  }
}

// A coordinate link in a chat line jumps there and, once the world says the
// jump was made, closes the social window, as the window's own links do.
TEST_F(overlayTest, ACoordinateLinkJumpsAndClosesTheSocialWindow) {
  std::vector<std::pair<int64_t, nlohmann::json>> gotos;
  s->sendFn = [&](int64_t id, std::string_view op, const nlohmann::json& f) {
    if (op == "goto") gotos.push_back({id, f});
  };
  s->nav.chat.msgs["global"].back().Text = "{12,34}";
  draw();
  draw();  // the list follows its newest line once it knows its height
  const rect r = R();
  const int ly = int(r.y + r.h - chatInputH - 24);
  // The link's place on the line depends on the font: try along the line.
  for (int x = int(r.x) + 10; x < int(r.x + r.w) - 60 && gotos.empty(); x += 4) draw(x, ly, true);
  ASSERT_EQ(gotos.size(), 1u) << "no coordinate link on the newest line";
  EXPECT_EQ(gotos[0].second, (nlohmann::json{{"x", 12}, {"y", 34}}));
  panelOf(*s).soc.open = true;
  s->onResult(nlohmann::json{{"type", "result"}, {"id", gotos[0].first}, {"ok", true}, {"data", {{"x", 12}, {"y", 34}}}}
                  .dump());
  while (auto f = g.events->take()) f();
  EXPECT_DOUBLE_EQ(s->cx, 12);
  EXPECT_FALSE(panelOf(*s).soc.open) << "the jump closes the social window";
}

// A line out of view is passed by the height it was last laid out with:
// after each kind of change every frame draws the same bytes as laying
// every line out, and a change to what a line is made from lays it out anew.
TEST_F(overlayTest, KeptLinesDrawAsEveryLineLaidOut) {
  chatTab& c = s->nav.chat;
  const std::string wide = "a longer tail of words at {120,88} \xF0\x9F\x91\x8D that wraps once or twice over the width "
                           "of the overlay, with \xEE\x80\x80" "castle_flag\xEE\x80\x81 and more words after it";
  auto fill = [&] {
    c.msgs.clear();
    c.bottom = true;
    c.scrolledUp = false;
    for (uint64_t i = 1; i <= 60; ++i) {
      // Every fourth line wraps, at one of six lengths.
      std::string text = "Line " + std::to_string(i);
      if (i % 4 == 0) text += " " + wide;
      for (uint64_t k = 0; i % 4 == 0 && k < i / 4 % 6; ++k) text += " and on along the north road";
      c.put("global", msg(i, i % 3 ? "mira" : "ada", text));
    }
    kit.scroll("soc.chat.msgs") = {};
    socialOf(*s).chatKept.clear();
  };
  auto scrollTo = [&](double y) {
    kit.scroll("soc.chat.msgs").y = y;
    c.bottom = false;
    c.scrolledUp = true;
  };
  int64_t crowned = 0;
  struct row {
    const char* name;
    std::function<void()> before, change;
  };
  const row rows[] = {
      {"a new line comes and the oldest goes", [] {},
       [&] {
         c.put("global", msg(61, "mira", wide));
         c.msgs["global"].erase(c.msgs["global"].begin());
       }},
      {"scrolled up, a line above the view grows", [&] { scrollTo(600); },
       [&] { c.msgs["global"][4].Text = wide + " " + wide; }},
      {"scrolled up, the wheel moves the view", [&] { scrollTo(900); }, [&] { scrollTo(300); }},
      {"a name's style widens its lines above the view", [&] {
         scrollTo(500);
         crowned = 0;
         playHook.styleOf = [&](playScene&, int64_t id) { return nameStyle{RGBA{255, 255, 255, 255}, id == crowned, false}; };
         playHook.namePad = [](const nameStyle& st, std::string_view, double) { return std::string(st.crown ? 260 : 20, '\x1e'); };
       },
       [&] { crowned = 1003; }},
      {"a longer status line widens the overlay, staff marks narrow its lines", [&] { scrollTo(400); },
       [&] {
         s->setStatus("Connected " + std::string(90, 'W'), false);
         g.me.TwoFactor = true;
         g.me.Roles.Worlds["w1"] = 1;
       }},
      {"the list's own tab shows the notices", [] {},
       [&] {
         for (uint64_t i = 1; i <= 40; ++i) c.put("notices", msg(i, "", "Notice " + std::to_string(i) + " " + wide));
         c.key = "notices";
         c.loaded["notices"] = true;
       }},
  };
  for (const row& r : rows) {
    std::vector<std::vector<uint8_t>> frames[2];
    for (int on = 0; on < 2; ++on) {
      chatKeepLines = on == 1;
      resetPlayHooks();
      installSocial();
      g.me.Roles.Worlds.erase("w1");
      s->setStatus("Connected", false);
      c.key = "global";
      fill();
      for (int f = 0; f < 5; ++f) {
        if (f == 1) r.before();  // once the list knows its height
        if (f == 2) r.change();
        draw();
        frames[on].push_back(img.readPixels());
      }
    }
    chatKeepLines = true;
    ASSERT_EQ(frames[0].size(), frames[1].size());
    for (size_t f = 0; f < frames[0].size(); ++f) EXPECT_TRUE(frames[0][f] == frames[1][f]) << r.name << ", frame " << f;
    EXPECT_EQ(socialOf(*s).chatKept[c.key].lines.size(), c.msgs[c.key].size()) << r.name << ": every line kept";
  }
  shotOverlay("chat-kept-lines");
}

TEST(chatFollow, KeepsTheNewestLineUnlessScrolledUp) {
  chatTab c;
  scrollState sc{0, 1000};
  follow(c, sc, 0, 200);
  EXPECT_DOUBLE_EQ(sc.y, 800);
  sc.y = 500;  // the player scrolled up this frame
  follow(c, sc, 800, 200);
  EXPECT_TRUE(c.scrolledUp);
  sc.h = 1200;
  follow(c, sc, 500, 200);
  EXPECT_DOUBLE_EQ(sc.y, 500) << "held while scrolled up";
  sc.y = 998;  // back within 3 pixels of the end
  follow(c, sc, 500, 200);
  EXPECT_FALSE(c.scrolledUp);
  EXPECT_DOUBLE_EQ(sc.y, 1000);
  c.scrolledUp = true;
  c.bottom = true;
  follow(c, sc, sc.y, 200);
  EXPECT_DOUBLE_EQ(sc.y, 1000);
}

}  // namespace
}  // namespace qm::desk
