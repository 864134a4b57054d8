// The phone layout at phone sizes: the map, sheet and card rectangles, the
// top bar, the card's buttons and modes, the touch grab, the dock, the more
// sheet, the ticker, the quest strip, the order modes' checks and the back
// press, and whole frames driven by synthetic touches.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/bubbles.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/install.h"
#include "internal/desk/play/phone.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"
#include "platform/testing_files.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr int64_t me = 1001, foe = 1003;

// A play scene that is the application's current scene, 720 × 1280 with
// the phone flag, the phone slots installed and every other slot inert;
// its orders are recorded.
class phoneTest : public testing::kitTest {
 protected:
  std::filesystem::path dir;
  Game g;
  playScene* s = nullptr;
  Image img = Image();
  std::vector<std::string> ops;
  struct ordered {
    int x, y;
  };
  std::vector<ordered> orderedAt;

  void SetUp() override {
    kitTest::SetUp();
    dir = platform::testing::freshDir("qm-phone-", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    g.cfg.StateDir = dir.string();
    g.cfg.Mobile = true;
    g.w = 720, g.h = 1280;
    static std::shared_ptr<Assets> art = [] {
      auto a = LoadAssets();
      return a ? *a : nullptr;
    }();
    ASSERT_TRUE(art);
    g.assets = art;
    auto p = std::make_unique<playScene>();
    s = p.get();
    s->g = &g;
    s->w.ID = "w1";
    g.current = std::move(p);
    resetPlayHooks();
    installPlay();
    playHook.orderAt = [this](playScene&, int x, int y, rect) { orderedAt.push_back({x, y}); };
    // The social room folds the chat on the phone's first frame.
    playHook.chatCollapsed = [](playScene&) { return true; };
    s->sendFn = [this](int64_t, std::string_view op, const json&) { ops.push_back(std::string(op)); };
    phoneStyle = true;
    auto c = std::make_shared<game::Catalog>();
    for (auto [id, role] : {std::pair<int64_t, const char*>{76, "infantry"}, {342, "potionist"}, {99, "castle"}}) {
      game::CatObject o;
      o.ID = id;
      o.Role = role;
      c->Objects[id] = o;
    }
    s->cat = c;
    s->owners[me] = "ada";
    s->owners[foe] = "bors";
    openURL = [](const std::string&) {};
  }
  void TearDown() override {
    resetPlayHooks();
    openURL = openURLDefault;
    touchMode = false;
    touchGrabFn = nullptr;
    touch = {};
    g.current.reset();
    kitTest::TearDown();
    std::filesystem::remove_all(dir);
  }
  std::shared_ptr<game::Player> ada() {
    auto p = std::make_shared<game::Player>();
    p->ID = me, p->Handle = "ada", p->Race = 3;
    p->Gold = 12450, p->Iron = 300, p->Food = 1200, p->Wood = 900, p->Pop = 14, p->MaxPop = 40;
    p->Castles = {{10, 10, 0}};
    s->me = p;
    return p;
  }
  // Own Militia 1 at (10, 10), own Apothecary 2 at (11, 10), enemy Militia 3
  // at (12, 10), enemy castle 4 at (14, 10), own castle 5 at (10, 12).
  void world() {
    ada();
    json list = json::array({
        {{"id", 1}, {"type", 76}, {"class", "unit"}, {"owner", me}, {"x", 10}, {"y", 10}, {"hp", 30}, {"max_hp", 40}},
        {{"id", 2}, {"type", 342}, {"class", "unit"}, {"owner", me}, {"x", 11}, {"y", 10}, {"hp", 20}, {"max_hp", 20},
         {"level", 2}},
        {{"id", 3}, {"type", 76}, {"class", "unit"}, {"owner", foe}, {"x", 12}, {"y", 10}, {"hp", 40}, {"max_hp", 40}},
        {{"id", 4}, {"type", 99}, {"class", "building"}, {"owner", foe}, {"x", 14}, {"y", 10}},
        {{"id", 5}, {"type", 99}, {"class", "building"}, {"owner", me}, {"x", 10}, {"y", 12}},
    });
    ASSERT_TRUE(s->m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", list}}.dump()));
    s->cx = 12, s->cy = 10;
  }
  // One whole frame of the scene: the kit's click from the pointer, update, draw.
  void frame(std::optional<std::pair<int, int>> click = std::nullopt) {
    if (click) mouse = *click;
    testing::tick([&] {
      if (click) clickAt(click->first, click->second);
      s->update(g);
      img = canvas(g.w, g.h);
      s->draw(g, img);
      endFrame();
    });
  }
  // Draws one layer alone on a fresh canvas, with a click at (x, y) when asked.
  void layer(const std::function<void()>& draw, std::optional<std::pair<int, int>> click = std::nullopt) {
    if (click) mouse = *click;
    testing::tick([&] {
      img = canvas(g.w, g.h);
      if (click) clickAt(click->first, click->second);
      draw();
      endFrame();
    });
  }
  std::pair<int, int> centre(rect r) { return {int(r.x + r.w / 2), int(r.y + r.h / 2)}; }
  // The device point of a cell's centre on the map.
  std::pair<int, int> cellPoint(int x, int y) {
    const pt p = s->screenOf(x, y, mapRectN(g));
    return {int(p.x), int(p.y)};
  }
  int count(rect r, RGBA c) const {
    int n = 0;
    for (int y = int(r.y); y < int(r.y + r.h); ++y)
      for (int x = int(r.x); x < int(r.x + r.w); ++x) n += img.at(x, y) == c;
    return n;
  }
  static void shot(const Image& im, const std::string& name) { testing::saveShot(im, "play/" + name); }
};

TEST_F(phoneTest, MapSheetAndCardRectangles) {
  testing::expectRect(mapRect(g), {0, 48, 720, 1160});
  s->sel = 1;
  testing::expectRect(mapRect(g), {0, 48, 720, 1160});  // a selection alone keeps the map
  slot(playHook.raiseSheet, *s);
  testing::expectRect(mapRect(g), {0, 48, 720, 520});
  // The sheet lies over y 568 to 1208 and the dock below it.
  EXPECT_FALSE(sheetCovers(*s, g, 10, 567));
  EXPECT_TRUE(sheetCovers(*s, g, 10, 568));
  EXPECT_TRUE(sheetCovers(*s, g, 10, 1279));
  s->sel = 0;
  EXPECT_FALSE(sheetCovers(*s, g, 10, 1207));
  EXPECT_TRUE(sheetCovers(*s, g, 10, 1208)) << "the dock";
  // A screen so short that the map above the sheet would be under 100 px.
  g.h = 300, s->sel = 1;
  testing::expectRect(mapRect(g), {0, 48, 720, 100});

  g.h = 1280;
  panelOf(*s).sheetWanted = false;
  playHook.alertBottom = [](playScene&, Game&) { return 100.0; };
  struct cardCase {
    int w;
    std::string status;
    rect want;
  };
  for (const cardCase& c : {cardCase{400, "", {60, 106, 280, 136}}, {600, "", {150, 106, 300, 136}},
                            {720, "Training: Militia", {210, 106, 300, 153}}}) {
    g.w = c.w;
    playHook.cardStatus = [st = c.status](playScene&) { return st; };
    testing::expectRect(phoneCardRect(*s, g), c.want);
  }
  g.w = 720;
  const rect card = phoneCardRect(*s, g);
  EXPECT_TRUE(cardCovers(*s, g, int(card.x), int(card.y)));
  EXPECT_FALSE(cardCovers(*s, g, int(card.x + card.w), int(card.y)));
  panelOf(*s).sheetWanted = true;
  EXPECT_FALSE(cardCovers(*s, g, int(card.x), int(card.y))) << "the raised sheet hides the card";
}

TEST_F(phoneTest, TopBarSlotsPopulationAndName) {
  layer([&] { drawPhoneTopBar(*s, g, img); });
  EXPECT_EQ(railOf(*s).tipRes, "") << "no record: the user name alone";
  auto p = ada();
  layer([&] { drawPhoneTopBar(*s, g, img); });
  shot(img, "phone-topbar");
  const rect popSlot{4 * 144, 0, 144, 48};
  struct popCase {
    int pop, max;
    bool bad;
  };
  for (const popCase& c : {popCase{30, 30, true}, {29, 30, false}, {50, 0, false}}) {
    p->Pop = c.pop, p->MaxPop = c.max;
    layer([&] { drawPhoneTopBar(*s, g, img); });
    EXPECT_EQ(count(popSlot, colBad) > 0, c.bad) << c.pop << "/" << c.max;
    EXPECT_EQ(count(popSlot, colText) > 0, !c.bad) << c.pop << "/" << c.max;
  }
  // The pointer on the iron slot names it for the income tip.
  mouse = {144 + 70, 20};
  layer([&] { drawPhoneTopBar(*s, g, img); });
  EXPECT_EQ(railOf(*s).tipRes, "iron");
  testing::expectRect(railOf(*s).tipRect, {144, 0, 144, 48});
  // A tap on a slot opens the grant dialog only for a staff member who may grant.
  std::vector<std::string> granted;
  playHook.grantDialog = [&](playScene&, const std::string& res) { granted.push_back(res); };
  layer([&] { drawPhoneTopBar(*s, g, img); }, std::pair{20, 20});
  EXPECT_TRUE(granted.empty());
  g.me.TwoFactor = true, g.me.Roles.SuperAdmin = true;
  layer([&] { drawPhoneTopBar(*s, g, img); }, std::pair{300, 20});
  EXPECT_EQ(granted, std::vector<std::string>{"food"});
}

TEST_F(phoneTest, CardButtonsModesAndDetails) {
  world();
  struct cardCase {
    int64_t sel;
    std::vector<std::string> modes;  // empty: the single Details button
    const char* pic;
  };
  for (const cardCase& c : {cardCase{1, {"", "attack", "move"}, "phone-card-unit"},
                            {2, {"", "potion", "move"}, "phone-card-potionist"},
                            {3, {}, "phone-card-enemy"}}) {
    s->sel = c.sel;
    auto [ok, unit] = phoneUnit(*s);
    EXPECT_EQ(ok, !c.modes.empty()) << c.sel;
    if (ok) {
      std::vector<std::string> modes;
      for (const auto& b : phoneCardButtons(*s, phoneCardRect(*s, g), unit)) modes.push_back(b.mode);
      EXPECT_EQ(modes, c.modes);
    }
    EXPECT_EQ(phoneModeButton(*s, g, "move").first, ok);
    frame();
    shot(img, c.pic);
  }

  // Attack twice arms and disarms; Move while Attack switches.
  s->sel = 1;
  auto tapMode = [&](const char* mode) {
    auto [ok, r] = phoneModeButton(*s, g, mode);
    ASSERT_TRUE(ok) << mode;
    layer([&] { drawPhoneSelectCard(*s, g, img); }, centre(r));
  };
  tapMode("attack");
  EXPECT_EQ(phoneOf(*s).pmode, "attack");
  EXPECT_EQ(phoneOf(*s).pmodeFor, 1);
  shot(img, "phone-mode-banner");
  tapMode("attack");
  EXPECT_EQ(phoneOf(*s).pmode, "");
  tapMode("attack");
  tapMode("move");
  EXPECT_EQ(phoneOf(*s).pmode, "move");
  // Details drops the mode, raises the sheet and centres the camera on the unit.
  auto [ok, det] = phoneModeButton(*s, g, "");
  ASSERT_TRUE(ok);
  layer([&] { drawPhoneSelectCard(*s, g, img); }, centre(det));
  EXPECT_EQ(phoneOf(*s).pmode, "");
  EXPECT_TRUE(panelOf(*s).sheetWanted);
  EXPECT_EQ(s->cx, 10);
  EXPECT_EQ(s->cy, 10);
  frame();
  shot(img, "phone-sheet");
  // The sheet's X clears the selection and lowers it.
  layer([&] { drawPhoneSheet(*s, g, img); }, std::pair{720 - 104 + 20, 1280 - 72 - 640 + 20});
  EXPECT_EQ(s->sel, 0);
  layer([&] { drawPhoneSheet(*s, g, img); });
  EXPECT_FALSE(panelOf(*s).sheetWanted);
}

TEST_F(phoneTest, CardRowsFactsAndBadge) {
  world();
  // A building without workers or hit points: no facts column.
  s->sel = 5;
  layer([&] { drawPhoneSelectCard(*s, g, img); });
  const rect R = phoneCardRect(*s, g);
  const rect factCol{R.x + R.w - 124, R.y + 34, 118, 30};
  EXPECT_EQ(count(factCol, colLine), 0);
  s->sel = 1;
  layer([&] { drawPhoneSelectCard(*s, g, img); });
  EXPECT_GT(count(factCol, colLine), 100) << "the unit's hit points in a framed column";
  // The owner and empire rows go while the owner's name is unknown.
  s->owners.erase(foe);
  s->asked.insert(foe);
  s->sel = 3;
  layer([&] { drawPhoneSelectCard(*s, g, img); });
  EXPECT_EQ(count({R.x + 8, R.y + 30, 60, 14}, colDim) > 0, true) << "the position row moves up";
}

TEST_F(phoneTest, TouchGrabRefusesWindowsDockAndCard) {
  world();
  s->sel = 1;
  const rect card = phoneCardRect(*s, g);
  struct grabCase {
    const char* what;
    int x, y;
    std::function<void()> set;
    bool grab;
  };
  std::vector<grabCase> cases = {
      {"the free map", 360, 900, [] {}, true},
      {"the dock", 360, 1250, [] {}, false},
      {"the shown card", int(card.x + 10), int(card.y + 10), [] {}, false},
      {"the social window", 360, 900, [&] { panelOf(*s).soc.open = true; }, false},
      {"a pop-up", 360, 900, [&] { s->pop = std::make_shared<playPop>(); s->pop->draw = [](pane&) {}; }, false},
      {"a big window", 360, 900, [&] { playHook.bigWindowOpen = [](playScene&) { return true; }; }, false},
      {"the castle-area screen's grid", 360, 900,
       [&] {
         playHook.sareasOpen = [](playScene&) { return true; };
         playHook.sareasGrab = [](playScene&, int, int y) { return y > 800; };
       },
       true},
  };
  for (const grabCase& c : cases) {
    c.set();
    EXPECT_EQ(slot(playHook.touchGrab, *s, c.x, c.y), c.grab) << c.what;
    panelOf(*s).soc.open = false;
    s->pop.reset();
    playHook.bigWindowOpen = nullptr;
    playHook.sareasOpen = nullptr;
  }
  // The chat's tab strip takes what the map refuses.
  playHook.chatTabGrab = [](playScene&, Game&, int, int y) { return y > 1240; };
  EXPECT_TRUE(slot(playHook.touchGrab, *s, 360, 1250));
  // Not the current scene: nothing.
  auto other = std::move(g.current);
  EXPECT_FALSE(phoneMapGrab(*s, g, 360, 900));
  g.current = std::move(other);
}

TEST_F(phoneTest, DockTabsCountsAndMoreSheet) {
  auto p = ada();
  p->NoticeUnread = 3;
  bool folded = true;
  int opened = 0;
  playHook.chatCollapsed = [&](playScene&) { return folded; };
  playHook.collapseChat = [&](playScene&) { folded = true; };
  playHook.chatUnseen = [](playScene&) { return 2; };
  playHook.openChat = [&](playScene&) {
    folded = false;
    ++opened;
  };
  layer([&] { drawPhoneDock(*s, g, img); });
  shot(img, "phone-dock-chat-count");
  // The tabs are 134.4 px wide from 12 to 708; a tap on Chat opens the chat.
  const double a = (720 - 48) / 5.0;
  EXPECT_DOUBLE_EQ(a, 134.4);
  layer([&] { drawPhoneDock(*s, g, img); }, std::pair{int(12 + 3 * (a + 6) + 60), 1250});
  EXPECT_EQ(opened, 1);
  layer([&] { drawPhoneDock(*s, g, img); }, std::pair{int(12 + 3 * (a + 6) + 60), 1250});
  EXPECT_TRUE(folded) << "Chat again folds it";
  // Castles toggles its menu, Map closes it.
  layer([&] { drawPhoneDock(*s, g, img); }, std::pair{int(12 + a + 6 + 60), 1250});
  EXPECT_TRUE(s->nav.castleMenu);
  layer([&] { drawPhoneDock(*s, g, img); }, std::pair{60, 1250});
  EXPECT_FALSE(s->nav.castleMenu);

  // The more sheet: 12 entries (6 rows, 428 high) for a plain player; 15 with
  // daily rewards, activity packs and the staff menu (8 rows, 556).
  layer([&] { drawPhoneDock(*s, g, img); }, std::pair{700, 1250});
  ASSERT_TRUE(phoneOf(*s).moreOpen);
  EXPECT_EQ(moreItems(*s).size(), 12u);
  testing::expectRect(moreSheetRect(*s, g), {0, 1208 - 428, 720, 428});
  layer([&] {
    drawPhoneDock(*s, g, img);
    drawMoreSheet(*s, g, img);
  });
  shot(img, "phone-more-12");
  playHook.dailyOn = [](playScene&) { return true; };
  playHook.dailyWaiting = [](playScene&) { return 1; };
  playHook.packsOn = [](playScene&) { return true; };
  playHook.packsWaiting = [](playScene&) { return 2; };
  g.me.TwoFactor = true, g.me.Roles.SuperAdmin = true;
  EXPECT_EQ(moreItems(*s).size(), 15u);
  testing::expectRect(moreSheetRect(*s, g), {0, 1208 - 556, 720, 556});
  layer([&] {
    drawPhoneDock(*s, g, img);
    drawMoreSheet(*s, g, img);
  });
  shot(img, "phone-more-15");
  std::vector<std::string> labels;
  for (const auto& m : moreItems(*s)) labels.push_back(m.shown);
  EXPECT_EQ(labels.at(10), lang::T("dailywindow.daily") + " (1)");
  EXPECT_EQ(labels.at(11), "Activity (2)");

  // Wiki keeps an open pop-up; Exit closes the sheet and asks to leave.
  const rect S = moreSheetRect(*s, g);
  const double c = (720 - 36) / 2.0;
  auto entry = [&](int i) {
    return std::pair{int(S.x + 12 + (12 + c) * (i % 2) + 20), int(S.y + 34 + (i / 2) * 64 + 20)};
  };
  s->pop = std::make_shared<playPop>();
  s->pop->draw = [](pane&) {};
  layer([&] { drawMoreSheet(*s, g, img); }, entry(8));
  EXPECT_FALSE(phoneOf(*s).moreOpen);
  EXPECT_TRUE(s->pop) << "Wiki leaves the pop-up open";
  phoneOf(*s).moreOpen = true;
  layer([&] { drawMoreSheet(*s, g, img); }, entry(14));
  EXPECT_FALSE(phoneOf(*s).moreOpen);
  EXPECT_FALSE(s->pop);
  ASSERT_TRUE(s->dlg) << "Exit asks whether to leave";
}

TEST_F(phoneTest, TickerLinesChannelsAndBadge) {
  struct wordCase {
    const char* key;
    std::string word;
  };
  for (const wordCase& c : {wordCase{"", lang::T("chat_overlay.global")}, {"global", lang::T("chat_overlay.global")},
                            {"empire", lang::T("chat_overlay.empire")}, {"help", lang::T("chat_overlay.help")},
                            {"system", lang::T("chat_overlay.system")}, {"zone:12", lang::T("chat_overlay.zone_d", int64_t(12))},
                            {"zone:1a", lang::T("chat_overlay.zone_d", int64_t(0))},
                            {"zone:", lang::T("chat_overlay.zone_d", int64_t(0))},
                            {"zone:\xd9\xa3", lang::T("chat_overlay.zone_d", int64_t(0))}, {"trade", "trade"}})
    EXPECT_EQ(channelWord(c.key), c.word) << c.key;

  s->buildMin = true;
  std::vector<std::string> lines;
  int asked = 0;
  playHook.tickerLinesOf = [&](playScene&, int n) {
    asked = n;
    return std::vector<std::string>(lines.end() - std::min<long>(n, long(lines.size())), lines.end());
  };
  const rect m = mapRect(g);
  EXPECT_EQ(phoneTickerLines(*s), 3);
  testing::expectRect(phoneTickerRect(*s, g, m), {12, 48 + 1160 - 6 - 58, 696, 58});
  layer([&] { drawPhoneTicker(*s, g, img, m); });
  shot(img, "phone-ticker-empty");
  lines = {"ada: first", "bors: second", "cara: a line\nbroken in two"};
  auto p = ada();
  p->NoticeUnread = 1;
  layer([&] { drawPhoneTicker(*s, g, img, m); });
  EXPECT_EQ(asked, 3);
  shot(img, "phone-ticker-3");
  const rect T = phoneTickerRect(*s, g, m);
  EXPECT_GT(count({T.x + T.w - 40, T.y + 5, 40, 18}, RGBA{192, 48, 48, 255}), 50) << "the unread badge";
  s->sel = 1;
  EXPECT_EQ(phoneTickerLines(*s), 1);
  EXPECT_DOUBLE_EQ(phoneTickerRect(*s, g, m).h, 28);
  layer([&] { drawPhoneTicker(*s, g, img, m); });
  EXPECT_EQ(asked, 1);
  shot(img, "phone-ticker-1");
  // A tap opens the chat over a cleared map.
  int opened = 0;
  playHook.openChat = [&](playScene&) { ++opened; };
  s->nav.castleMenu = true;
  layer([&] { drawPhoneTicker(*s, g, img, m); }, centre(phoneTickerRect(*s, g, m)));
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(s->nav.castleMenu);
  // Hidden under the more sheet and while the build menu is unfolded.
  s->buildMin = false;
  layer([&] { drawPhoneTicker(*s, g, img, m); });
  EXPECT_EQ(count(T, colText), 0);
}

TEST_F(phoneTest, QuestStripClaimAndBlockedClaim) {
  json quest = {{"id", "q7"}, {"name", "Build a sawmill"}, {"state", "complete"}, {"blocked", "Your storage is full."}};
  playHook.questPanel = [](playScene&, Game&) { return rect{6, 54, 708, 40}; };
  playHook.questShown = [&](playScene&, Game&, std::vector<json>& out) {
    out = {quest};
    return 2;
  };
  std::vector<std::string> claimed;
  int logs = 0;
  playHook.claimQuest = [&](playScene&, const std::string& id) { claimed.push_back(id); };
  playHook.showQuestLog = [&](playScene&) { ++logs; };
  const rect claim{6 + 708 - 92, 60, 84, 28};
  layer([&] { drawPhoneQuest(*s, g, img); }, centre(claim));
  shot(img, "phone-quest-claim-blocked");
  EXPECT_TRUE(claimed.empty());
  EXPECT_EQ(logs, 0) << "the button's tap does not open the log";
  EXPECT_EQ(s->toast.text, "Your storage is full.");
  EXPECT_TRUE(s->toast.bad);
  quest["blocked"] = "";
  layer([&] { drawPhoneQuest(*s, g, img); }, centre(claim));
  EXPECT_EQ(claimed, std::vector<std::string>{"q7"});
  EXPECT_EQ(logs, 0);
  // While that claim is on its way the button is off: a second tap claims nothing.
  playHook.questClaiming = [&](playScene&, const std::string& id) { return id == "q7"; };
  layer([&] { drawPhoneQuest(*s, g, img); }, centre(claim));
  EXPECT_EQ(claimed, std::vector<std::string>{"q7"});
  EXPECT_EQ(logs, 0) << "nor does the tap open the log";
  playHook.questClaiming = nullptr;
  quest["state"] = "active";
  playHook.questProgressWords = [](playScene&, const json&) { return std::string("2 / 5"); };
  layer([&] { drawPhoneQuest(*s, g, img); }, std::pair{200, 70});
  shot(img, "phone-quest-progress");
  EXPECT_EQ(logs, 1);
}

TEST_F(phoneTest, OrderModesCheckTheTappedCell) {
  world();
  const rect N = mapRectN(g);
  struct modeCase {
    int64_t unit;
    const char* mode;
    int x, y;
    std::string toast;  // empty: the tap reaches orderAt
  };
  for (const modeCase& c : {
           modeCase{1, "move", 14, 10, lang::T("phoneorders.use_attack_for_that")},
           {1, "move", 13, 11, ""},
           {1, "move", 10, 12, ""},  // only an own building: orderAt's own "taken"
           {1, "attack", 13, 11, lang::T("phoneorders.there_is_nothing_to_attack_there")},
           {1, "attack", 11, 10, lang::T("phoneorders.there_is_nothing_to_attack_there")},  // an own unit
           {1, "attack", 12, 10, ""},
           {2, "potion", 10, 10, ""},  // any owner's unit
           {2, "potion", 14, 10, lang::T("phoneorders.tap_a_unit_to_treat")},
       }) {
    s->sel = c.unit;
    s->toast = {};
    orderedAt.clear();
    phoneOf(*s).pmode = c.mode;
    phoneOf(*s).pmodeFor = c.unit;
    auto [x, y] = cellPoint(c.x, c.y);
    EXPECT_TRUE(phoneModeTap(*s, x, y, N)) << c.mode << " " << c.x;
    EXPECT_EQ(s->toast.text, c.toast) << c.mode << " " << c.x;
    EXPECT_EQ(orderedAt.size(), c.toast.empty() ? 1u : 0u) << c.mode << " " << c.x;
    EXPECT_EQ(phoneOf(*s).pmode, c.toast.empty() ? "" : c.mode) << "a failed check keeps the mode";
  }
  // Another selection, or the sheet raised, drops the mode: the tap is an ordinary one.
  phoneOf(*s).pmode = "attack", phoneOf(*s).pmodeFor = 1;
  s->sel = 2;
  auto [x, y] = cellPoint(12, 10);
  EXPECT_FALSE(phoneModeTap(*s, x, y, N));
  EXPECT_EQ(phoneOf(*s).pmode, "");
  phoneOf(*s).pmode = "move", phoneOf(*s).pmodeFor = 2;
  panelOf(*s).sheetWanted = true;
  phoneModeKeep(*s);
  EXPECT_EQ(phoneOf(*s).pmode, "");
  // A potion mode on a unit that is no potionist does not fit it.
  panelOf(*s).sheetWanted = false;
  s->sel = 1;
  phoneOf(*s).pmode = "potion", phoneOf(*s).pmodeFor = 1;
  phoneModeKeep(*s);
  EXPECT_EQ(phoneOf(*s).pmode, "");
  // An empire hero the player commands counts as commandable.
  s->sel = 3;
  EXPECT_FALSE(phoneUnit(*s).first);
  playHook.commandsHero = [](playScene&, const game::Entity& e) { return e.ID == 3; };
  EXPECT_TRUE(phoneUnit(*s).first);
}

TEST_F(phoneTest, BackClosesOneThingPerPress) {
  ada();
  bool research = true, market = true, worldMap = true, building = true;
  playHook.researchOpen = [&](playScene&) { return research; };
  playHook.closeResearch = [&](playScene&) { research = false; };
  playHook.marketBack = [&](playScene&) { return std::exchange(market, false); };
  playHook.worldMapOpen = [&](playScene&) { return worldMap; };
  playHook.closeWorldMap = [&](playScene&) { worldMap = false; };
  playHook.buildBack = [&](playScene&) { return std::exchange(building, false); };
  s->dlg = std::make_shared<dialog>();
  s->pop = std::make_shared<playPop>();
  s->pop->draw = [](pane&) {};
  panelOf(*s).soc.open = true;
  s->nav.gotoOpen = true;
  s->nav.castleMenu = s->nav.troopMenu = true;
  std::vector<std::string> closed;
  auto state = [&] {
    return std::vector<bool>{bool(s->dlg), bool(s->pop), panelOf(*s).soc.open, research, market, worldMap,
                             s->nav.gotoOpen, s->nav.castleMenu || s->nav.troopMenu, building};
  };
  for (size_t press = 0; press < 9; ++press) {
    std::vector<bool> want(9, true);
    for (size_t i = 0; i <= press; ++i) want[i] = false;
    backPending = true;
    frame();
    EXPECT_EQ(state(), want) << "press " << press + 1;
  }
  EXPECT_FALSE(s->dlg);
  backPending = true;
  frame();
  ASSERT_TRUE(s->dlg) << "at the bottom back asks whether to leave";
  EXPECT_EQ(s->dlg->title, lang::T("gear.leave_this_world"));
  // A guided tutorial step keeps back from doing anything.
  s->dlg.reset();
  s->pop = std::make_shared<playPop>();
  playHook.guidedStep = [](playScene&) { return true; };
  worldBack(*s);
  EXPECT_TRUE(s->pop);
}

// Whole frames with the touch layer: a tap selects, a long press orders,
// the dock's tap reaches the dock only, pop-ups start under the top bar.
TEST_F(phoneTest, SyntheticTouchesSelectOrderAndStayOffTheDock) {
  world();
  touchMode = true;
  cursorPos = scaledCursor;
  rawCursor = inCursorPosition;
  auto t0 = inputClock::now();
  auto touchFrame = [&](std::vector<int64_t> ids, std::pair<int, int> at, inputClock::time_point when) {
    testing::tick([&] {
      stepTouch(ids, [&](int64_t) { return at; }, when);
      captureClick();
      s->update(g);
      img = canvas(g.w, g.h);
      s->draw(g, img);
      endFrame();
    });
  };
  frame();  // the first phone frame folds the build menu (applyLayout)
  shot(img, "phone-map");
  // A tap on the own unit selects it.
  const auto unit = cellPoint(10, 10);
  touchFrame({7}, unit, t0);
  touchFrame({}, unit, t0 + 50ms);
  touchFrame({}, unit, t0 + 60ms);
  EXPECT_EQ(s->sel, 1);
  // A long press on the enemy is the right click: orderAt there.
  const auto enemy = cellPoint(12, 10);
  touchFrame({8}, enemy, t0 + 1s);
  touchFrame({8}, enemy, t0 + 1s + 600ms);
  touchFrame({}, enemy, t0 + 1s + 650ms);
  ASSERT_EQ(orderedAt.size(), 1u);
  EXPECT_EQ(s->cellAt(orderedAt[0].x, orderedAt[0].y, mapRectN(g)), (std::pair<int, int>{12, 10}));
  EXPECT_EQ(s->sel, 1) << "the long press does not select";
  // With nothing selected the phone's bubbles show 3 unread messages and 2 empire invitations.
  s->clearSelection();
  s->me->Unread = 3;
  s->me->EmpireInvites = 2;
  frame();
  EXPECT_EQ(bubbles(*s).size(), 2u);
  EXPECT_FALSE(slot(playHook.touchGrab, *s, int(bubbleRect(*s, 0).x + 10), int(bubbleRect(*s, 0).y + 10)))
      << "a touch on a bubble is not the map's";
  shot(img, "phone-bubbles");
  // A modal pop-up starts 6 px under the 48-px top bar.
  s->pop = std::make_shared<playPop>();
  s->pop->title = "Inventory";
  s->pop->draw = [](pane&) {};
  testing::expectRect(s->popBase(g), {12, 54, 696, 1280 - 48 - 72 - 12});
  frame();
  shot(img, "phone-pop-modal");
}

}  // namespace
}  // namespace qm::desk
