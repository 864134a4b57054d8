// The navigation chrome without a link: the castle menu's items and labels,
// the go-to pane's keys, the Escape order, the saved places' one order in
// flight, the notice sentences and alerts, and the chrome's pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/play/notice_text.h"
#include "internal/desk/play/noticetab.h"
#include "internal/desk/play/places.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/shell/notify.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;
using engine::Key;

// Runs the navigation chrome with no server behind it. Orders the scene would send land in a list,
// and a test replies to one by hand, which builds a result message, passes it to the scene and
// runs the events it queued. Input goes the same way in small steps: one key, one text or one
// pointer position per update or drawn frame. A test therefore sets the scene's record, triggers
// an action, checks the recorded order, feeds an answer and then reads the camera, the toast or
// the menu state.
class navTest : public testing::playTest {
 protected:
  // One recorded order. The id is kept because the answer has to carry the same one for the scene
  // to match it to the order that is waiting.
  struct sent {
    int64_t id;
    std::string op;
    json fields;
  };
  std::vector<sent> orders;
  std::vector<std::string> toasts;

  void SetUp() override {
    playTest::SetUp();
    // The hooks are cleared before useNavChrome fills them; in the other order the reset would
    // undo the filling and the chrome's slots would be empty.
    resetPlayHooks();
    useNavChrome();
    // The geometry checks count on this size: the framed castle menu, for example, is expected at
    // 720 minus its height minus 30.
    g.w = 1280, g.h = 720;
    auto a = LoadAssets();
    // The assertion leaves SetUp when loading fails, so the next line dereferences only a loaded
    // result.
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
    deskFrames = true;
    // Takes the place of the link: an order is copied into the list and goes no further, so a
    // scene that waits for a reply keeps waiting until a test calls answer().
    s->sendFn = [this](int64_t id, std::string_view op, const json& f) { orders.push_back({id, std::string(op), f}); };
  }
  void TearDown() override {
    // The hooks and the deskFrames switch live outside the fixture, so they are put back here;
    // otherwise the next test would start with this one's look and slots.
    resetPlayHooks();
    deskFrames = false;
    playTest::TearDown();
  }
  // Swaps in a whole new player record rather than editing the old one. The id 1001 matters: the
  // label test gives its own building that owner, and another owner's building must not count.
  void player(std::vector<game::XY> castles) {
    auto p = std::make_shared<game::Player>();
    p->ID = 1001;
    p->Castles = std::move(castles);
    s->me = p;
  }
  // Answers one recorded order. With ok false the data argument is ignored and a fixed refusal,
  // "Not today.", is sent, which is the text the tests look for afterwards.
  void answer(const sent& o, bool ok, const json& data) {
    json r{{"type", "result"}, {"id", o.id}, {"ok", ok}};
    if (ok) r["data"] = data;
    else r.update({{"error", "nope"}, {"message", "Not today."}});
    // The result alone is not enough: its effects may be queued as events. The loop takes events
    // until none is left, so one that queues another is also run before the test reads the scene.
    s->onResult(r.dump());
    while (auto f = g.events->take()) f();
  }
  // One update with key k pressed this frame.
  bool press(Key k) {
    // While the hook is in place, k counts as just pressed and every other key does not. It must
    // be restored after the tick, or k would look freshly pressed in each later update, and one
    // Escape would close several menus.
    keyJustHook = [k](Key x) { return x == k; };
    bool took = false;
    testing::tick([&] { took = navUpdate(*s); });
    keyJustHook = engine::isKeyJustPressed;
    return took;
  }
  // Puts the whole text in before a single update, so the field filters and shortens it in one go,
  // as with a paste.
  void type(const std::string& t) {
    engine::simulateText(t);
    testing::tick([&] { navUpdate(*s); });
  }
  // The default position lies far outside the canvas, so nothing is hovered. A click takes two
  // drawn frames, the press and then the release at the same point, because a press alone may not
  // complete an action.
  void frame(int x = -1000, int y = -1000, bool click = false) {
    step(x, y, click ? std::optional<bool>(true) : std::nullopt, [&] { drawNavMenus(*s, g, img); });
    if (click) step(x, y, false, [&] { drawNavMenus(*s, g, img); });
  }
  std::string toastText() const { return s->toast.text; }
};

// Flattens the rows to short strings for comparison: a heading of zone 2 becomes "Z2", and a
// castle row becomes its index in the player's list, not its row number.
std::vector<std::string> itemsText(const std::vector<castleItem>& items) {
  std::vector<std::string> out;
  for (const castleItem& it : items) out.push_back(it.header ? "Z" + std::to_string(it.zone) : std::to_string(it.castle));
  return out;
}

TEST(castleItemsTable, HeadingsOnlyInZonedWorldsAndStableWithinAZone) {
  struct c {
    const char* name;
    std::vector<int> zones;
    std::vector<std::string> want;
  } cases[] = {
      {"no castles", {}, {}},
      {"no zones: the list as it is", {0, 0, 0}, {"0", "1", "2"}},
      {"zone 0 gets its own heading", {2, 0, 1, 0, 2}, {"Z0", "1", "3", "Z1", "2", "Z2", "0", "4"}},
      {"one zone", {3, 3}, {"Z3", "0", "1"}},
  };
  // In the mixed case the zones are 2, 0, 1, 0, 2 for castles 0 to 4. Headings come in ascending
  // zone order, and castles in one zone keep their list order: 1 and 3 under zone 0, 2 under zone
  // 1, 0 and 4 under zone 2. If all zones are 0, no heading appears at all.
  for (const c& k : cases) {
    game::Player p;
    for (int z : k.zones) p.Castles.push_back({1, 1, z});
    EXPECT_EQ(itemsText(castleItems(p)), k.want) << k.name;
  }
}

TEST_F(navTest, CastleLabelsAndMenuGeometry) {
  player({{120, 85, 0}, {3, 3, 0}, {40, 12, 0}});
  // Puts a building on the cells of castles 0 and 2. The first belongs to player 1001, the second
  // to 1003, so a match by position alone would give castle 2 a wrong name. The fallback label
  // counts from one: index 2 reads "Castle 3".
  ASSERT_TRUE(s->m->Apply("snapshot", json{{"type", "snapshot"},
                                           {"server_time", 0},
                                           {"entities", {{{"id", 5}, {"type", 99}, {"class", "building"}, {"owner", 1001},
                                                          {"x", 120}, {"y", 85}, {"name", "Aldermoor Keep"}},
                                                         {{"id", 6}, {"type", 99}, {"class", "building"}, {"owner", 1003},
                                                          {"x", 40}, {"y", 12}, {"name", "Not Mine"}}}}}
                                          .dump()));
  EXPECT_EQ(castleLabel(*s, 0, s->me->Castles[0]), "Aldermoor Keep  (120, 85)");
  EXPECT_EQ(castleLabel(*s, 2, s->me->Castles[2]), "Castle 3  (40, 12)");  // another's building names nothing

  // Fixes the castles icon at y 600, so that the expected menu positions below can be worked out
  // by hand.
  playHook.footIconRect = [](playScene&, Game&, int) { return rect{10, 600, 40, 40}; };
  // Rows clamp to 1..12; the framed look sits at the map's left edge.
  EXPECT_EQ(castleMenuRect(*s, 0).h, 1 * navRowH + 8);
  EXPECT_EQ(castleMenuRect(*s, 30).h, 12 * navRowH + 8);
  const rect m = castleMenuRect(*s, 13);
  EXPECT_EQ(m.x, mapRect(g).x + 8);
  EXPECT_EQ(m.y, 720 - m.h - 30);  // the icon's top is lower than room allows
  // Without the frames the menu hangs above the icon instead: its bottom edge is 22 px over the
  // icon's top at 600, and a single row makes it navRowH + 8 high.
  deskFrames = false;
  EXPECT_EQ(castleMenuRect(*s, 1).y, 600 - 22 - (navRowH + 8));
}

TEST_F(navTest, GoToFieldsKeysAndTheEscapeOrder) {
  player({{1, 1, 0}});
  frame();  // makes the fields
  EXPECT_FALSE(navUpdate(*s)) << "a closed pane takes no keys";
  // The press on the coordinate box opens the pane and gives the focus to the x field, which the
  // typing below relies on.
  frame(int(coordBoxRect(*s).x + 10), int(coordBoxRect(*s).y + 5), true);
  ASSERT_TRUE(s->nav.gotoOpen);
  ASSERT_TRUE(s->nav.navX->focused);

  // The letter is dropped, leaving 123. The next five digits would make 12345678, and the eighth
  // is cut off.
  type("12a3");
  EXPECT_EQ(s->nav.navX->value, "123");
  type("45678");
  EXPECT_EQ(s->nav.navX->value, "1234567") << "seven digits at most";

  // Enter in X with Y empty moves on and sends nothing; Y empty from Y: the toast.
  EXPECT_TRUE(press(Key::Enter));
  EXPECT_TRUE(s->nav.navY->focused);
  EXPECT_TRUE(orders.empty());
  // The focus is in the y field by now, so Enter tries to go instead of moving on, and both
  // numbers are missing.
  s->nav.navX->value.clear();
  press(Key::Enter);
  EXPECT_TRUE(orders.empty());
  EXPECT_EQ(toastText(), "Type an x and a y: whole numbers, 0 or more.");
  EXPECT_TRUE(press(Key::Tab));
  EXPECT_TRUE(s->nav.navX->focused);
  EXPECT_FALSE(s->nav.navY->focused);

  // One thing per Escape: places menu, castle menu, troop menu, the pane.
  s->nav.placesMenu = s->nav.castleMenu = s->nav.troopMenu = true;
  s->nav.pl.busy = true;  // no places order goes out here
  // The order of this list is the order being tested. Each round first checks that its own menu is
  // still open, so an Escape that closed two at once would fail in the next round.
  for (auto* open : {&s->nav.placesMenu, &s->nav.castleMenu, &s->nav.troopMenu, &s->nav.gotoOpen}) {
    EXPECT_TRUE(*open);
    EXPECT_TRUE(press(Key::Escape));
    EXPECT_FALSE(*open);
  }
  EXPECT_FALSE(s->nav.navX->focused);
  EXPECT_FALSE(press(Key::Escape)) << "nothing left: the scene's own Escape step runs";
  // The gear menu's step closes an open pane first.
  s->nav.gotoOpen = true;
  EXPECT_TRUE(closeGotoPane(*s));
  EXPECT_FALSE(closeGotoPane(*s));
}

TEST_F(navTest, GoToAnswersMoveTheCameraOrSayWhy) {
  player({{1, 1, 0}});
  struct c {
    const char* name;
    bool link, ok;
    json data;
    double cx, cy;
    std::string toast;
  } cases[] = {
      {"typed, ground there", false, true, {{"x", 30}, {"y", 40}, {"moved", false}}, 30, 40, ""},
      {"typed, moved to ground", false, true, {{"x", 255}, {"y", 40}, {"moved", true}}, 255, 40,
       "No ground has been made at 900, 40 yet: the map is at the nearest ground, 255, 40."},
      {"typed, unreadable", false, true, json::array(), 5, 5, "The answer could not be read."},
      {"typed, refused", false, false, {}, 5, 5, "Not today."},
      {"link, ground there", true, true, {{"x", 900}, {"y", 40}, {"moved", false}}, 900, 40, ""},
      {"link, no ground: the camera stays", true, true, {{"x", 255}, {"y", 40}, {"moved", true}}, 5, 5,
       "Invalid coordinates: 900, 40 is not inside a generated zone."},
  };
  // The same request, 900, 40, is answered in different ways. When typed, the camera follows the
  // cell in the answer, even 30, 40; a link with "moved" set leaves the camera where it was.
  for (const c& k : cases) {
    SCOPED_TRACE(k.name);
    // All cases share one scene, so camera, toast, pane and order list start afresh each time. The
    // camera begins at 5, 5, which no successful answer contains, so staying put can be told from
    // moving.
    s->cx = s->cy = 5;
    s->toast = {};
    s->nav.gotoOpen = true;
    orders.clear();
    int done = 0;
    if (k.link)
      goToLink(*s, 900, 40, [&] { ++done; });
    else
      gotoXY(*s, 900, 40);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].op, "goto");
    EXPECT_EQ(orders[0].fields, (json{{"x", 900}, {"y", 40}}));
    answer(orders[0], k.ok, k.data);
    EXPECT_EQ(std::pair(s->cx, s->cy), std::pair(k.cx, k.cy));
    EXPECT_EQ(toastText(), k.toast);
    // For a link, an empty toast stands for a completed move, and only then may the callback have
    // run, exactly once. For a typed position the pane closes only on an accepted answer whose
    // data is an object; a refusal or an array leaves it open for another try.
    if (k.link) {
      EXPECT_EQ(done, k.toast.empty() ? 1 : 0);
    }
    else EXPECT_EQ(s->nav.gotoOpen, !(k.ok && k.data.is_object()));
  }
}

TEST_F(navTest, PlacesOneOrderInFlightAndUnreadableAnswers) {
  player({{1, 1, 0}});
  s->cx = 10.5, s->cy = -2.5;  // halves away from zero
  savePlaceHere(*s);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].fields, (json{{"x", 11}, {"y", -3}, {"text", ""}}));
  EXPECT_TRUE(s->nav.placesMenu);

  // While it is on its way "+" sends nothing and the typed name stays.
  s->nav.placeName->value = "  Ford  ";
  // An order sent now would also empty the field, so the untouched value shows that the call
  // stopped before taking the name.
  savePlaceHere(*s);
  EXPECT_EQ(orders.size(), 1u);
  EXPECT_EQ(s->nav.placeName->value, "  Ford  ");

  // Accepted, but the data is no object: the list stays and the foot line says so.
  answer(orders[0], true, "saved");
  EXPECT_FALSE(s->nav.pl.loaded);
  EXPECT_EQ(s->nav.pl.msg, "The answer could not be read.");
  EXPECT_TRUE(s->nav.pl.bad);

  // The unreadable answer has ended the wait, so this call goes out. It sends the name that stayed
  // in the field, trimmed of its spaces, and clears the field at once, before any answer.
  savePlaceHere(*s);
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[1].fields["text"], "Ford");
  EXPECT_EQ(s->nav.placeName->value, "");
  // The answer lists y as 3 on purpose while the order asked for -3. The foot line must still read
  // "Saved 11, -3.", so it is built from the position sent and not from the list that came back.
  // The field's length limit does come from the answer's name_max.
  json view{{"places", {{{"id", 4}, {"x", 11}, {"y", 3}, {"name", "Ford"}}}}, {"limit", 10}, {"name_max", 30}};
  answer(orders[1], true, view);
  EXPECT_EQ(s->nav.pl.msg, "Saved 11, -3.");
  EXPECT_FALSE(s->nav.pl.bad);
  EXPECT_EQ(s->nav.placeName->max, 30);

  // A refusal: the foot line and the toast, the list as it was.
  placesCommand(*s, "place_delete", {{"place", 4}}, "Deleted.");
  answer(orders[2], false, {});
  EXPECT_EQ(s->nav.pl.msg, "Not today.");
  EXPECT_EQ(toastText(), "Not today.");
  EXPECT_EQ(s->nav.pl.view.places.size(), 1u);

  // The menu's height: 8 places fill it, a 9th adds the range line's 16 px.
  for (int n : {0, 8, 9}) {
    s->nav.pl.view.places.assign(n, placeRow{});
    const double rows = n == 0 ? 1 : std::min(n, 8);
    EXPECT_EQ(placesRect(*s).h, 114 + rows * navRowH + 46 + (n == 9 ? 16 : 0)) << n;
  }
}

// Builds a notice as the record holds it, with its parameters as JSON text. The id comes last
// because just the alert test, where order by id matters, needs to set it.
game::Notice note(std::string kind, json params, int count = 1, uint64_t id = 1) {
  return game::Notice{id, std::move(kind), 0, count, params.dump()};
}

TEST(noticeTextTable, EveryKind) {
  struct c {
    game::Notice n;
    std::string want;
  } cases[] = {
      {note("work", {{"what", "building"}}, 3), "A building is finished. (and 2 more)"},
      {note("work", {{"what", "research"}}), "A research is finished."},
      {note("work", {{"what", "training"}}), "Training is finished."},
      {note("work", {{"what", "stored"}}, 2), "Stored troops will be deleted soon. (and 1 more)"},
      {note("work", {{"what", "dig"}}), "Work is finished."},
      {note("quest", {{"name", "First Steps"}}), "Quest complete: First Steps."},
      {note("events", {{"what", "soon"}, {"event", "Moon"}}), "The event Moon is about to begin."},
      {note("events", {{"what", "begin"}, {"event", "Moon"}}), "The event Moon has begun."},
      {note("events", {{"what", "reward"}, {"event", "Moon"}}), "A reward from Moon is ready to claim."},
      {note("events", {{"what", "lost_all"}}), "You have lost all your castles in this world."},
      {note("events", {}), "Something is happening in an event."},
      {note("hunger", {}), "Your troops are short of food."},
      {note("attack", {{"target", "unit"}, {"x", 5}, {"y", 7}}), "Your troops at 5, 7 is under attack."},
      {note("attack", {{"target", "building"}, {"by", "mira"}, {"x", 5.9}, {"y", "7"}}),
       "mira attacked your building at 5, 0."},
      {note("attack", {{"target", "castle"}}), "Your castle at 0, 0 is under attack."},
      {note("attack", {{"target", 3}}), "Your castle, buildings or troops at 0, 0 is under attack."},
      {note("empire", {{"what", "war"}, {"by", "A"}, {"on", "B"}}), "War: A declared war on B."},
      {note("empire", {{"what", "invite"}, {"empire", "NORTH"}}), "The empire [NORTH] invited you."},
      {note("empire", {{"what", "tax"}}), "There is news about your empire."},
      {note("landing", {{"by", "mira"}, {"x", 1}, {"y", 2}}), "Troops of mira are on their way to your castle at 1, 2."},
      {note("landing", {{"x", 1}, {"y", 2}}), "Enemy troops are on their way to your castle at 1, 2."},
      {note("settled", {{"x", 5}, {"y", 7}}), "Your settlers founded a new castle at 5, 7."},
      {note("castle_won", {{"from", "w"}, {"x", 1}, {"y", 2}}), "You took the castle at 1, 2 from w."},
      {note("castle_won", {{"x", 1}, {"y", 2}}), "You took the castle at 1, 2."},
      {note("troop_died", {{"what", "Archer"}, {"by", "m"}, {"x", 1}, {"y", 2}}), "Your Archer died at 1, 2, killed by m."},
      {note("troop_died", {{"x", 1}, {"y", 2}}), "Your troop died at 1, 2."},
      {note("castle_lost", {{"by", "m"}, {"x", 1}, {"y", 2}}), "m took your castle at 1, 2."},
      {note("castle_lost", {{"x", 1}, {"y", 2}}), "You lost your castle at 1, 2."},
      {note("kobold_full", {{"x", 1}, {"y", 2}}),
       "The Ruined made camp near your castle at 1, 2: a 48 hour Kobold timer has started."},
      {note("kobold_spawn", {{"x", 1}, {"y", 2}}), "A Kobold appeared at your castle at 1, 2."},
      {note("castle_siege", {{"x", 1}, {"y", 2}, {"zone", 2}, {"kings", 3}, {"ready", 1}}),
       "The castle at 1, 2 in zone 2 can be attacked again. 1 of your 3 kings is ready to strike."},
      {note("castle_siege", {{"x", 1}, {"y", 2}, {"kings", 3}, {"ready", 2}}),
       "The castle at 1, 2 can be attacked again. 2 of your 3 kings are ready to strike."},
      {note("castle_siege", {{"x", 1}, {"y", 2}, {"kings", 2}}),
       "The castle at 1, 2 can be attacked again. None of your kings has recovered its energy yet."},
      {note("castle_siege", {{"x", 1}, {"y", 2}, {"kings", 0}, {"ready", 4}}), "The castle at 1, 2 can be attacked again."},
      {note("storage_full", {{"res", {"food", 7, "wood"}}}), "Your storage is full: food and wood could not be stored."},
      {note("storage_full", {{"res", json::array()}}), "Your storage is full: a resource could not be stored."},
      {note("castle_attack", {{"x", 1}, {"y", 2}, {"zone", 1}, {"by", "m"}, {"loyalty", 80}}),
       "Your castle at 1, 2 in zone 1 was attacked by m and now has 80 loyalty remaining."},
      {note("castle_attack", {{"x", 1}, {"y", 2}, {"by", "m"}, {"loyalty", 80}}),
       "Your castle at 1, 2 was attacked by m and now has 80 loyalty remaining."},
      {note("weather", {{"x", 1}}, 4), ""},
  };
  // The count covers repeats of one notice, so 3 reads "(and 2 more)". Parameters are read
  // loosely: 5.9 becomes 5, the string "7" becomes 0, and the number among the storage names is
  // skipped. A siege notice with 0 kings leaves out the king sentence even when "ready" is 4, and
  // an unknown kind gives an empty text whatever its count.
  for (const c& k : cases) EXPECT_EQ(noticeText(k.n), k.want) << k.n.Kind << " " << k.n.Params;

  // In the tab the position becomes a link, or the link is added.
  EXPECT_EQ(noticeChatText(note("settled", {{"x", 5}, {"y", 7}})), "Your settlers founded a new castle at {5,7}.");
  // The hunger sentence has no position to turn into a link, so the link goes at the end; without
  // coordinates the sentence stays as it is.
  EXPECT_EQ(noticeChatText(note("hunger", {{"x", 5}, {"y", 7}})), "Your troops are short of food. {5,7}");
  EXPECT_EQ(noticeChatText(note("hunger", {})), "Your troops are short of food.");
  EXPECT_EQ(noticeChatText(note("weather", {{"x", 5}})), "");
}

TEST_F(navTest, AlertsOnlyForNewNoticesOneAFrameAndKindsOn) {
  std::vector<std::string> said;
  s->notify = std::make_shared<notifyState>();
  s->notify->say = [&](const std::string& t) { said.push_back(t); };
  auth::NotifyPrefs prefs;
  prefs.Types["attack"].InGame = false;
  s->notify->notifyPrefs = prefs;
  // Both hooks are kept and put back at the end, since they outlive this scene and later tests
  // would otherwise find them null.
  const auto sound = notifySound, flash = notifyFlash;
  notifySound = nullptr;
  notifyFlash = nullptr;
  // Each call stands for one frame with a fresh player record. What counts as new is judged
  // against the ids seen in earlier calls, so the ids passed below keep rising.
  auto record = [&](std::vector<game::Notice> ns) {
    auto p = std::make_shared<game::Player>();
    p->Notices = std::move(ns);
    s->me = p;
    showNotices(*s);
  };
  record({note("hunger", {}, 1, 9)});
  EXPECT_TRUE(said.empty()) << "the notices there on entering are old";
  // Id 9 was there on entering, while 10 and 11 are both new. Only the newest, 11, is announced,
  // and 10 is not made up for in the next call.
  record({note("hunger", {}, 1, 9), note("settled", {{"x", 1}, {"y", 2}}, 1, 10), note("work", {}, 1, 11)});
  EXPECT_EQ(said, std::vector<std::string>{"Work is finished."});
  record({note("attack", {{"x", 1}, {"y", 2}}, 1, 12)});
  EXPECT_EQ(said.size(), 1u) << "attack alerts are off";
  // Id 13 is of a kind without a sentence and must not use up the frame's one alert or be said as
  // an empty line.
  record({note("weather", {}, 1, 13), note("hunger", {}, 1, 14)});
  EXPECT_EQ(said.back(), "Your troops are short of food.");
  notifySound = sound;
  notifyFlash = flash;
}

// The pictures of the navigation chrome, over a plain map backdrop.
class navPictures : public navTest {
 protected:
  // The folder is made only when QM_TEST_OUT is set. The error code form keeps a failure to create
  // it from throwing.
  void shotAs(const std::string& name) {
    std::error_code ec;
    if (const char* d = std::getenv("QM_TEST_OUT")) std::filesystem::create_directories(std::filesystem::path(d) / "chrome", ec);
    testing::saveShot(img, "chrome/" + name);
  }
  // Covers the whole canvas in an opaque colour, so a picture also holds nothing left over from
  // the frame before.
  void backdrop() {
    fillRect(img, 0, 0, g.w, g.h, RGBA{58, 98, 46, 255});
  }
  // Unlike frame(), it paints the backdrop first and passes no button state, so it can be repeated
  // without clicking anything.
  void frameShown(int x = -1000, int y = -1000) {
    step(x, y, std::nullopt, [&] {
      backdrop();
      drawNavMenus(*s, g, img);
    });
  }
};

TEST_F(navPictures, GoToPaneAndCastleMenus) {
  player({{120, 85, 0}});
  s->cx = 120.4, s->cy = 85.5;
  s->nav.gotoOpen = true;
  // This first frame creates the number fields; navX is an empty optional until then and must not
  // be dereferenced.
  frameShown();
  s->nav.navX->value = "120";
  s->nav.navX->focused = true;
  frameShown(int(coordBoxRect(*s).x + coordBoxRect(*s).w + 12), int(coordBoxRect(*s).y + 10));
  shotAs("goto-open");
  const rect p = gotoPaneRect(*s);
  EXPECT_EQ(img.at(int(p.x), int(p.y + 30)), colGold);  // the pane's outline

  playHook.footIconRect = [](playScene&, Game&, int) { return rect{16, 180, 40, 40}; };
  s->nav.gotoOpen = false;
  s->nav.castleMenu = true;
  player({});
  frameShown();
  shotAs("castle-menu-empty");
  EXPECT_EQ(castleMenuRect(*s, 0).h, navRowH + 8);

  std::vector<game::XY> cs;
  // Zones 0, 1 and 2 get 5, 4 and 4 castles, which with three headings makes 16 items for the 12
  // visible rows.
  for (int i = 0; i < 13; ++i) cs.push_back({10 + i, 20 + i, i % 3});
  player(cs);
  // Castle 4 is the second one under zone 1 and so the ninth row, which is in view without
  // scrolling.
  s->nav.threatCastles[4] = true;
  frameShown();
  shotAs("castle-menu-13");
  const rect m = castleMenuRect(*s, 16);
  EXPECT_EQ(m.h, 12 * navRowH + 8);
  // Scrolled to the end, the last item shows; a click on a castle goes there.
  s->nav.castleScroll = 99;
  // Drawing brings the scroll back into range: 16 items less 12 rows leaves 4 as the largest
  // value.
  frameShown();
  EXPECT_EQ(s->nav.castleScroll, 4);
  // Aims inside the twelfth visible row, past the 4 px margin. With a scroll of 4 that row is item
  // 15, counted from 0, which is castle 11 at 21, 31. No answer is fed after the click, so the
  // camera moves straight to the castle's own cell.
  const double rowY = m.y + 4 + 11 * navRowH + 10;
  step(int(m.x + 60), int(rowY), true, [&] { drawNavMenus(*s, g, img); });
  step(int(m.x + 60), int(rowY), false, [&] { drawNavMenus(*s, g, img); });
  EXPECT_FALSE(s->nav.castleMenu);
  EXPECT_EQ(std::pair(s->cx, s->cy), std::pair(double(cs[11].X), double(cs[11].Y)));  // zone 2's last castle
}

TEST_F(navPictures, PlacesMenuListAndFull) {
  player({{120, 85, 0}});
  // Opens the menu by its flag and fills the view by hand, so no list has to be asked for and
  // answered first.
  s->nav.placesMenu = true;
  s->nav.pl.loaded = true;
  placesView& v = s->nav.pl.view;
  v.limit = 10;
  v.memberMax = 25;
  v.places = {{1, 120, 85, "Home"}, {2, 40, 12, ""}, {3, 70, 20, "A name of thirty characters ok"}};
  s->nav.pl.msg = "Saved 40, 12.";
  frameShown();
  shotAs("places");
  const rect m = placesRect(*s);
  EXPECT_EQ(m.h, 114 + 3 * navRowH + 46);

  // Brings the list to ten, the limit set above. Only eight rows fit, so the expected height gains
  // the 16 px of the range line.
  for (int i = 4; i <= 10; ++i) v.places.push_back({i, 10 * i, 5, "Spot " + std::to_string(i)});
  s->nav.pl.msg = "world: your list of places is full";
  s->nav.pl.bad = true;
  frameShown();
  shotAs("places-full");
  EXPECT_EQ(placesRect(*s).h, 114 + 8 * navRowH + 46 + 16);

  // A click on the map closes the menu; one on a place goes there.
  frame(900, 600, true);
  EXPECT_FALSE(s->nav.placesMenu);
  s->nav.placesMenu = true;
  const rect r = placesRect(*s);
  // The point is 120 px below the menu's top, inside the first row, so the camera must land on
  // "Home" at 120, 85.
  frame(int(r.x + 40), int(r.y + 110 + 10), true);
  EXPECT_FALSE(s->nav.placesMenu);
  EXPECT_EQ(std::pair(s->cx, s->cy), std::pair(120.0, 85.0));
}

}  // namespace
}  // namespace qm::desk
