// The hints against the local peer: the catalog from its login side, the
// objects of ada's world from its world side.
#include <gtest/gtest.h>

#include "core/game/map.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/tutorial/hints.h"
#include "internal/desk/tutorial/install.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class hintsPeer : public testing::playPeerTest {
 protected:
  hintClock::time_point clock = hintClock::time_point{} + 1000h;
  void SetUp() override {
    playPeerTest::SetUp();
    resetPlayHooks();
    installTutorial();
    hintsGen = 0;
    hintsNow = [this] { return clock; };
    auto a = LoadAssets();  // the object list names the kinds
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
  }
  void TearDown() override {
    resetPlayHooks();
    playPeerTest::TearDown();
    hintsNow = nullptr;
  }
  // Enters w1 as ada (after the last visit ends).
  void come() {
    g.current.reset();
    g.retired.clear();
    enter("w1", "ada", testing::kAdaPassword);
  }
  // Updates the scene, the clock a scan's wait further each time, until done holds.
  bool scanUntil(const std::function<bool()>& done) {
    return pump([&] {
      clock += 600ms;
      return done();
    });
  }
  hintsUI& ui() { return hintsOf(*scene_); }
  hintCatalog& cat() { return hintCatOf(g); }
  size_t fetches() { return requestsTo("GET", "/api/hints").size(); }
};

TEST_F(hintsPeer, AnchorsInViewLearnMoreOnlyForAGoodLinkAndOpenedHintsStayGone) {
  come();
  ASSERT_TRUE(scanUntil([&] { return ui().anchors.contains("militia") && ui().anchors.contains("castle_near"); }))
      << [&] {
           std::string a = "catalog " + std::to_string(cat().list.size()) + ", camera " + std::to_string(scene_->cx) +
                           "," + std::to_string(scene_->cy) + ", entities " + std::to_string(scene_->m->Len()) +
                           ", anchors:";
           for (auto& [id, an] : ui().anchors) a += " " + id;
           return a;
         }();
  const json asked = requestsTo("GET", "/api/hints");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0]["headers"].contains("Authorization")) << "the catalog is fetched without a token";
  EXPECT_EQ(cat().version, "2026-12-01");
  EXPECT_EQ(scene_->m->Get(ui().anchors.at("militia").ent)->Type, 76) << "ada's militia in view";
  EXPECT_EQ(hintDefOf(*scene_, "militia")->Title, "Your militia") << "a repeated id: the first record";
  EXPECT_FALSE(ui().anchors.contains("building_any"));
  EXPECT_FALSE(ui().anchors.contains("not_anchor"));
  EXPECT_FALSE(ui().anchors.contains("odd_trigger"));

  // "Learn more" for the wiki link; a bare domain, another host, plain http
  // or user information give "Got it" alone.
  for (auto [id, learn] : {std::pair{"militia", true}, std::pair{"archers", false}, std::pair{"castle_near", false},
                           std::pair{"ruined", true}, std::pair{"research", false}, std::pair{"social", false}}) {
    openHint(*scene_, *hintDefOf(*scene_, id));
    ASSERT_TRUE(scene_->dlg);
    EXPECT_EQ(scene_->dlg->buttons.size(), learn ? 2u : 1u) << id;
    EXPECT_EQ(scene_->dlg->buttons.back().label, "Got it");
    scene_->dlg.reset();
  }
  EXPECT_FALSE(ui().anchors.contains("militia")) << "gone once opened";
  EXPECT_TRUE(loadPrefs(g.cfg.StateDir).HintsSeen.at("militia"));

  // The next visit (the same settings folder) keeps every opened hint away.
  come();
  ASSERT_TRUE(scanUntil([&] { return scene_->m->Get(7001).has_value(); })) << "ada's militia is back in view";
  int k = 0;
  scanUntil([&] { return ++k > 6; });
  EXPECT_TRUE(ui().anchors.empty());
  EXPECT_TRUE(ui().seen.contains("militia"));
  EXPECT_EQ(fetches(), 1u) << "the catalog lives with the application";
  // Brought back in the options.
  resetHints(g);
  ASSERT_TRUE(scanUntil([&] { return ui().anchors.contains("militia"); }));
}

TEST_F(hintsPeer, AFailedFetchIsTriedAgainFiveMinutesLaterAndAGoodListStays) {
  script({{"path", "/api/hints"}, {"method", "GET"}, {"times", 1},
          {"answer", {{"status", 500}, {"body", {{"error", "internal"}}}}}});
  come();
  ASSERT_TRUE(pump([&] { return cat().at.has_value() && !cat().busy; }));
  EXPECT_TRUE(cat().list.empty());
  EXPECT_EQ(fetches(), 1u);
  clock += 4min + 59s;
  int k = 0;
  pump([&] { return ++k > 6; });
  EXPECT_EQ(fetches(), 1u) << "not before 5 minutes";
  clock += 1s;
  ASSERT_TRUE(pump([&] { return !cat().list.empty(); }));
  EXPECT_EQ(fetches(), 2u);
  const size_t good = cat().list.size();

  // Then 6 hours later, each of these fails silently and keeps the list:
  // JSON that does not read, a body over 1 MiB.
  int n = 2;
  for (const char* fault : {"not_json", "oversized"}) {
    script({{"path", "/api/hints"}, {"times", 1}, {"answer", fault}});
    clock += n == 2 ? hintsEvery : hintsRetry;
    ASSERT_TRUE(pump([&] { return fetches() == size_t(n + 1) && !cat().busy; })) << fault;
    EXPECT_EQ(cat().list.size(), good) << fault;
    EXPECT_EQ(cat().at, clock - (hintsEvery - hintsRetry)) << fault;
    ++n;
  }
  // A new catalog replaces the old one whole.
  script({{"path", "/api/hints"}, {"times", 1},
          {"answer", {{"status", 200}, {"body", {{"version", "new"}, {"hints", {{{"id", "only"}, {"on", "screen"}}}}}}}}});
  clock += hintsRetry;
  ASSERT_TRUE(pump([&] { return cat().version == "new"; }));
  ASSERT_EQ(cat().list.size(), 1u);
  EXPECT_EQ(cat().list[0].ID, "only");
  EXPECT_EQ(cat().at, clock);
}

}  // namespace
}  // namespace qm::desk
