#include "internal/desk/play/playpop.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "internal/desk/play/orders.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/shell/settings.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using testing::expectRect;

TEST(popGeometry, BaseSizeAndPlaceLimits) {
  struct baseCase {
    const char* name;
    double W, H, wide, tall;
    std::pair<double, double> kept;
    rect want;
  } bases[] = {
      {"defaults", 1280, 720, 0, 0, {0, 0}, {260, 60, 760, 600}},
      {"wanted size", 1280, 720, 440, 560, {0, 0}, {420, 80, 440, 560}},
      {"wanted width beyond the screen", 1000, 700, 990, 0, {0, 0}, {20, 50, 960, 600}},
      {"default on a small screen", 700, 500, 0, 0, {0, 0}, {40, 50, 620, 400}},
      {"a kept size wins over the wanted one", 1280, 720, 440, 560, {900, 500}, {190, 110, 900, 500}},
      {"a kept size is cut to the screen", 1280, 720, 0, 0, {2000, 900}, {4, 4, 1272, 712}},
      {"a narrow screen still shows 420 of a kept width", 410, 720, 0, 0, {900, 300}, {-5, 210, 420, 300}},
      {"never below 420 x 260", 1280, 720, 0, 0, {100, 100}, {430, 230, 420, 260}},
      {"a kept size with one side 0 is not used", 1280, 720, 0, 0, {900, 0}, {260, 60, 760, 600}},
  };
  for (const auto& c : bases) {
    SCOPED_TRACE(c.name);
    expectRect(popBaseOf(c.W, c.H, c.wide, c.tall, c.kept), c.want);
  }

  const rect base{260, 60, 760, 600};
  struct placeCase {
    const char* name;
    rect base;
    std::pair<double, double> off;
    double W, H;
    double x, y;
  } places[] = {
      {"no offset", base, {0, 0}, 1280, 720, 260, 60},
      {"far right keeps 140 of the left part", base, {5000, 0}, 1280, 720, 1140, 60},
      {"far left keeps 140 of the right part", base, {-5000, 0}, 1280, 720, -620, 60},
      {"the title band never leaves the bottom 60", base, {0, 5000}, 1280, 720, 260, 660},
      {"nor the top", base, {0, -5000}, 1280, 720, 260, 0},
      {"a screen too narrow for both limits", {0, 0, 100, 100}, {0, 0}, 150, 300, 40, 0},
  };
  for (const auto& c : places) {
    SCOPED_TRACE(c.name);
    rect r = popPlaceOf(c.base, c.off, c.W, c.H);
    EXPECT_DOUBLE_EQ(r.x, c.x);
    EXPECT_DOUBLE_EQ(r.y, c.y);
  }

  for (const char* k : {"info", "daily", "packs", "events", "quests", "record", "village", "eventboards"})
    EXPECT_TRUE(popFloats(k)) << k;
  for (const char* k : {"eventpage", "combatsim", "options", "inventory", "mod", ""}) EXPECT_FALSE(popFloats(k)) << k;
}

// Remembered places whose numbers are no finite numbers are left out: the
// window opens centred, or at its default size, instead of nowhere.
TEST(popGeometry, StoredPlacesThatAreNotFiniteAreIgnored) {
  constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  prefs p;
  p.Windows["pop.quests"] = {inf, 40, 800, 500, false};  // the size stays
  p.Windows["pop.info"] = {30, 20, 500, nan, false};     // the offset stays
  p.Windows["pop.daily"] = {-inf, nan, inf, 300, false};
  p.Windows["pop.village"] = {12, -8, 0, 0, false};
  p.Windows["panel.chat"] = {5, 5, 300, 200, false};     // not a pop-up's
  const popPlaces got = popPlacesOf(p);
  using pr = std::pair<double, double>;
  EXPECT_EQ(got.off, (std::map<std::string, pr>{{"info", {30, 20}}, {"village", {12, -8}}}));
  EXPECT_EQ(got.size, (std::map<std::string, pr>{{"quests", {800, 500}}, {"village", {0, 0}}}));
  // What the kept values give: a centred window of the kept size.
  expectRect(popPlaceOf(popBaseOf(1280, 720, 0, 0, got.size.at("quests")), {0, 0}, 1280, 720), {240, 110, 800, 500});
}

class popTest : public testing::playTest {
 protected:
  int bodyDraws = 0, afterRuns = 0, overRuns = 0, bodyPresses = 0;
  rect bodyBtn;

  std::shared_ptr<playPop> open(const std::string& key) {
    auto p = std::make_shared<playPop>();
    p->key = key;
    p->title = "Quests";
    p->draw = [this](pane& b) {
      ++bodyDraws;
      b.h2("The road north");
      b.body("Bring three wagons of timber to the river fort before the frost. Every wagon that arrives adds to "
             "the fort's walls, and the captain pays in silver.");
      if (b.button("Accept")) ++bodyPresses;
      bodyBtn = b.lastBtn;
    };
    p->after = [this](Image&) { ++afterRuns; };
    s->pop = p;
    return p;
  }
  void frame() { s->drawPlayPop(g, img); }
  void frameAt(int x, int y, std::optional<bool> press) {
    step(x, y, press, [&] { frame(); });
  }
  void click(int x, int y) {
    frameAt(x, y, true);
    frameAt(x, y, false);
  }
  json windowsInFile() {
    json j = json::parse(platform::testing::readAll(dir / "settings.json"), nullptr, false);
    return j.is_object() && j.contains("windows") ? j["windows"] : json();
  }
};

TEST_F(popTest, FloatingPopUpDragsWithinLimitsAndIsRememberedPerScene) {
  open("quests");
  frameAt(0, 0, std::nullopt);
  expectRect(s->popRect(g), {260, 60, 760, 600});
  // The band ends 120 pixels short of the right edge, before the Close button.
  frameAt(901, 80, true);
  EXPECT_FALSE(s->popMv.moving);
  frameAt(901, 80, false);
  frameAt(899, 80, true);
  EXPECT_TRUE(s->popMv.moving);
  frameAt(899, 80, false);
  // With a note at the header's right it ends 330 short.
  s->pop->note = [] { return std::string("12 of 40"); };
  frameAt(691, 80, true);
  EXPECT_FALSE(s->popMv.moving);
  frameAt(691, 80, false);
  frameAt(689, 80, true);
  EXPECT_TRUE(s->popMv.moving);
  frameAt(689, 80, false);
  s->pop->note = nullptr;

  // Dragged far to the right by its band: 140 pixels of it stay on screen.
  dragBy({300, 80}, {5000, 90}, [&] { frame(); });
  expectRect(s->popRect(g), {1140, 70, 760, 600});
  EXPECT_FALSE(s->popMv.moving);
  EXPECT_EQ(windowsInFile(), json::parse(R"({"pop.quests": {"ox": 880, "oy": 10}})"));
  EXPECT_TRUE(s->popCovers(1200, 300));
  EXPECT_FALSE(s->popCovers(1100, 300));

  // Back to the left and down a little, for the picture.
  dragBy({1150, 80}, {330, 100}, [&] { frame(); });
  expectRect(s->popRect(g), {320, 90, 760, 600});
  shot(img, "pop-floating-moved");
  EXPECT_EQ(img.at(5, 5), colBG) << "a floating pop-up does not dim the screen";
  EXPECT_EQ(img.at(320 + 760 - 5, 90 + 600 - 6), colDim) << "a dot of the grip";

  // The next entry into the world reads the place once from the settings.
  fresh();
  open("quests");
  expectRect(s->popRect(g), {320, 90, 760, 600});
  EXPECT_TRUE(s->popOff.has_value());
  std::filesystem::remove(dir / "settings.json");
  expectRect(s->popRect(g), {320, 90, 760, 600});

  // A pop-up that replaces one being dragged stays where it opens.
  frameAt(400, 100, true);
  ASSERT_TRUE(s->popMv.moving);
  open("daily");
  frameAt(700, 400, std::nullopt);
  expectRect(s->popRect(g), {260, 60, 760, 600});
  frameAt(700, 400, false);
  open("quests");

  // Dragged back to the centre with no size kept: the entry goes.
  dragBy({400, 100}, {340, 70}, [&] { frame(); });
  expectRect(s->popRect(g), {260, 60, 760, 600});
  EXPECT_TRUE(windowsInFile().is_null()) << windowsInFile();
}

TEST_F(popTest, GripResizesKeepingTheCornerAndStopsAtTheMinimum) {
  open("info");
  frameAt(0, 0, std::nullopt);
  // The 22-pixel square at the lower right corner (998..1019, 638..659).
  frameAt(1019, 659, true);
  EXPECT_TRUE(s->popMv.resizing);
  frameAt(1119, 709, std::nullopt);
  expectRect(s->popRect(g), {260, 60, 860, 650});
  frameAt(1119, 709, false);
  shot(img, "pop-resized");
  EXPECT_FALSE(s->popMv.resizing);
  EXPECT_EQ(windowsInFile(), json::parse(R"({"pop.info": {"ox": 50, "oy": 25, "w": 860, "h": 650}})"));
  EXPECT_EQ(bodyPresses, 0);

  // Up and to the left past the minimum; the size also holds the screen's
  // right edge less 4.
  dragBy({1110, 700}, {0, 0}, [&] { frame(); });
  expectRect(s->popRect(g), {260, 60, 420, 260});
  dragBy({670, 310}, {5000, 5000}, [&] { frame(); });
  expectRect(s->popRect(g), {260, 60, 1016, 656});

  // Just outside the grip is the body, not the grip.
  frameAt(260 + 1016 - 23, 60 + 656 - 23, true);
  EXPECT_FALSE(s->popMv.resizing);
}

TEST_F(popTest, ModalPopUpDimsStaysCentredAndClosesWithItsButton) {
  auto p = open("combatsim");
  p->tall = 760;
  frameAt(0, 0, std::nullopt);
  expectRect(s->popRect(g), {260, 50, 760, 620});
  EXPECT_LT(img.at(5, 5).r, 12) << "the screen is dimmed";
  EXPECT_FALSE(s->popCovers(300, 300)) << "only floating pop-ups cover the map";
  dragBy({300, 70}, {600, 300}, [&] { frame(); });
  expectRect(s->popRect(g), {260, 50, 760, 620});
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
  shot(img, "pop-modal");

  // The body's button works.
  click(int(bodyBtn.x + 5), int(bodyBtn.y + 5));
  EXPECT_EQ(bodyPresses, 1);

  // With a text dialog over it, the body and the Close button get no click.
  s->dlg = std::make_shared<dialog>();
  click(int(bodyBtn.x + 5), int(bodyBtn.y + 5));
  click(260 + 760 - 60, 50 + 20);
  EXPECT_EQ(bodyPresses, 1);
  ASSERT_TRUE(s->pop);
  s->dlg.reset();

  // The Close button is found by its label while the kit records.
  kit.recording = true;
  frame();
  kit.recording = false;
  ASSERT_TRUE(kit.noted.contains("Close"));
  expectRect(kit.noted["Close"], {260 + 760 - 106, 50 + 9, 92, 32});

  // Close: the body is not drawn that frame, the end steps still run.
  const int draws = bodyDraws, afters = afterRuns;
  frameAt(260 + 760 - 60, 50 + 20, true);
  EXPECT_FALSE(s->pop);
  EXPECT_EQ(bodyDraws, draws);
  EXPECT_EQ(afterRuns, afters + 1);
}

TEST_F(popTest, InnerLayerTakesTheClickAndEscapeClosesInOrder) {
  auto p = open("inventory");
  bool layer = true;
  int layerClicks = 0;
  p->overOn = [&] { return layer; };
  p->overClose = [&] { layer = false; };
  p->over = [&](Image&) {
    ++overRuns;
    if (clicked({0, 0, double(g.w), double(g.h)})) ++layerClicks;
  };
  frameAt(0, 0, std::nullopt);
  layer = false;
  frameAt(0, 0, std::nullopt);  // the body's button is placed
  layer = true;
  click(int(bodyBtn.x + 5), int(bodyBtn.y + 5));
  EXPECT_EQ(bodyPresses, 0);
  EXPECT_EQ(layerClicks, 1);

  // Escape: a focused input only loses the focus, then the inner layer
  // closes, then the pop-up.
  bool esc = false;
  keyJustHook = [&](engine::Key k) { return esc && k == engine::Key::Escape; };
  kit.field("soc.pop.name", "", 20);
  kit.focus = "soc.pop.name";
  bool took = false;
  auto escape = [&] {
    esc = true;
    testing::tick([&] { took = s->updatePop(g); });
    esc = false;
  };
  escape();
  EXPECT_TRUE(kit.focus.empty());
  EXPECT_TRUE(layer);
  EXPECT_TRUE(took);
  escape();
  EXPECT_FALSE(layer);
  ASSERT_TRUE(s->pop);
  escape();
  EXPECT_FALSE(s->pop);
  EXPECT_TRUE(took);
  testing::tick([&] { took = s->updatePop(g); });
  EXPECT_FALSE(took) << "no pop-up";

  // A floating pop-up leaves the input to the map unless Escape or a focus.
  open("village");
  testing::tick([&] { took = s->updatePop(g); });
  EXPECT_FALSE(took);
  kit.focus = "soc.pop.name";
  testing::tick([&] { took = s->updatePop(g); });
  EXPECT_TRUE(took);
  // The kit's own modal dialog keeps Escape for itself.
  kit.focus.clear();
  kit.hold = true;
  escape();
  EXPECT_TRUE(s->pop);
}

TEST_F(popTest, PhonePopUpsFillTheScreenUnderTheTopBar) {
  g.cfg.Mobile = true;
  const auto saved = playHook.topBarH;
  playHook.topBarH = [] { return 56.0; };
  open("quests");
  expectRect(s->popRect(g), {12, 62, 1256, 720 - 56 - 72 - 12});
  EXPECT_FALSE(s->popCovers(100, 100));
  playHook.topBarH = saved;
}

TEST_F(popTest, TextTypedIntoTheKitsModalCountsOnceWithAPopUpOpen) {
  s->sendFn = [](int64_t, std::string_view, const nlohmann::json&) {};  // the link counts as up
  open("info");
  kit.modal = std::make_unique<modalState>();
  kit.modal->input = true;
  engine::simulateText("a");
  testing::tick([&] { s->update(g); });
  EXPECT_EQ(kit.value("modal.input"), "a");
  kit.modal.reset();
}

}  // namespace
}  // namespace qm::desk
