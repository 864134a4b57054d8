// The diplomacy block against the local peer, as ada of the Iron Pact:
// [FOE]'s profile shows the war on both sides, peace takes back ours; an
// alliance offered to Salt Road from its profile, accepted by mira, then
// left from the profile with notice, so the pact reads "(leaving)".
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <httplib.h>

#include <string>

#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/profile/empprofile.h"
#include "internal/desk/profile/install.h"
#include "internal/desk/profile/rank.h"
#include "internal/desk/profile/state.h"
#include "internal/desk/social/install.h"
#include "internal/desk/social/social.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Drives the rank tab as a player would: draw and press work on recorded frames, while profile,
// said and reloaded wait for answers of the peer. as acts for another player outside the scene.
class empDiplomacyPeer : public testing::adaWorldPeer {
 protected:
  // The hooks are cleared and installed before the base's SetUp, so they are in place when it
  // runs.
  void SetUp() override {
    resetPlayHooks();
    installSocial();
    installEmpire();
    installProfile();
    adaWorldPeer::SetUp();
  }
  void TearDown() override {
    // The kit is shared by all tests of the process, so recording left on would leak into the next
    // one.
    kit.recording = false;
    adaWorldPeer::TearDown();
    resetPlayHooks();
  }
  // The notes are cleared first, so only labels of this frame are found. The default pointer at
  // -1000 lies off the 1280 by 800 canvas and hovers over nothing. A click is placed before
  // drawRank, so the buttons see it in the same frame.
  void draw(int x = -1000, int y = -1000, bool click = false) {
    kit.noted.clear();
    mouse = {x, y};
    testing::tick([&] {
      Image img = canvas(1280, 800);
      if (click) clickAt(x, y);
      drawRank(*scene_, g, img, rect{20, 20, 900, 700});
      endFrame();
    });
  }
  // Takes two frames: one to learn where the label stands, one to click its middle. A failed
  // assertion leaves only this helper, and the calling test goes on.
  void press(const std::string& label) {
    draw();
    ASSERT_TRUE(kit.noted.contains(label)) << label;
    const rect r = kit.noted[label];
    draw(static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2), true);
  }
  // The profile of tag, fetched afresh.
  const json& profile(const std::string& tag) {
    rankTab& t = rankOf(*scene_);
    // Emptied first, so that the wait can't be met by the profile fetched before. The returned
    // reference points into the tab and changes with the next call.
    t.ep = nullptr;
    rankEmpire(*scene_, tag);
    pump([&] { return t.ep.is_object(); });
    return t.ep;
  }
  std::string said() {
    // Clears the old message so that it isn't taken for the new one. Call it straight after the
    // action, since a message that has already arrived would be wiped here.
    socialOf(*scene_).msg.clear();
    pump([&] { return !socialOf(*scene_).msg.empty(); });
    return socialOf(*scene_).msg;
  }
  bool reloaded() {
    return pump([&] {
      const empireTab& t = empireOf(*scene_);
      return !t.emp.busy && !t.emp.again;
    });
  }
  // Logs in anew and talks plain HTTP to the world. A failed login or request gives null, a reply
  // that isn't JSON gives a discarded value, and body is ignored for GET.
  json as(const char* login, const char* password, const char* method, const std::string& path, const json& body = {}) {
    auto s = client_.LoginWith(ctx(), login, password, "", nullptr);
    if (!s) return nullptr;
    httplib::Client w("127.0.0.1", peer_->worldPort());
    const httplib::Headers h{{"Authorization", "Bearer " + s->Token}};
    auto r = std::string(method) == "GET" ? w.Get("/w1" + path, h) : w.Post("/w1" + path, h, body.dump(), "application/json");
    return r ? json::parse(r->body, nullptr, false) : json();
  }
};

TEST_F(empDiplomacyPeer, WarThenPeaceAndAnAllianceOfferedAcceptedAndLeft) {
  kit.recording = true;
  empireReload(*scene_);
  // The block draws no buttons until the viewer's own empire is held, so presses before this would
  // find no label.
  ASSERT_TRUE(pump([&] { return panelOf(*scene_).soc.emp.loaded; }));
  ASSERT_TRUE(reloaded());

  EXPECT_EQ(profile("FOE")["relation"], "war");
  press("Make peace (take back the war)");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  EXPECT_EQ(said(), "The declaration was taken back.");
  ASSERT_TRUE(reloaded());
  EXPECT_EQ(profile("FOE")["relation"], "at_war_with_us") << "their war stays";
  // Only refills the notes, without a click, for the two checks below.
  draw();
  EXPECT_TRUE(kit.noted.contains("Declare war"));
  EXPECT_FALSE(kit.noted.contains("profile mark friendly")) << "no marks while at war";

  EXPECT_EQ(profile("Salt Road")["relation"], "");
  press("Offer alliance");
  ASSERT_TRUE(kit.modal);
  // Tag and name are the same words for this empire, hence the doubled label.
  EXPECT_EQ(kit.modal->text, "Offer alliance to [Salt Road] Salt Road?");
  kit.modal->finish(true);
  EXPECT_EQ(said(), "Proposal sent. It binds nobody until every invited empire agrees.");
  const json offers = as("mira", "staff keys open doors", "GET", "/api/empire")["empire"]["pact_offers"];
  ASSERT_EQ(offers.size(), 1u) << offers.dump();
  ASSERT_TRUE(as("mira", "staff keys open doors", "POST", "/api/empire/pact/accept", {{"pact", offers[0]["pact"]}})
                  .value("ok", false));
  // The acceptance happened outside the scene, so the own empire is fetched again before its pacts
  // are relied on.
  empireReload(*scene_);
  ASSERT_TRUE(reloaded());
  EXPECT_EQ(profile("Salt Road")["relation"], "alliance");
  press("Leave this pact");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  EXPECT_EQ(said(), "Notice given.");
  ASSERT_TRUE(reloaded());
  // Stays false when no pact has the offer's id, so a vanished pact fails the test as well. The
  // expected text shows that notice marks only the leaving side, with the other still in force.
  bool leaving = false;
  for (const json& p : myEmpire(*scene_)["pacts"])
    if (p["id"] == offers[0]["pact"]) leaving = pactRowText(p) == "[Iron Pact] (leaving)  [Salt Road]  (in force)";
  EXPECT_TRUE(leaving) << myEmpire(*scene_)["pacts"].dump();
}

}  // namespace
}  // namespace qm::desk
