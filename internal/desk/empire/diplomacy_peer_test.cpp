// The Tax, Diplomacy and Marks pages against the local peer, as ada of the
// Iron Pact: gold taxed 12 % gradual (21 refused before sending) with the
// row refilled from the reload; three wars after one confirmation, the
// protected empire's refusal keeping its entry; an offer accepted from its
// dialog; friendly then hostile on one empire ending hostile; the log of 150.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/empire/empire_peer_testing.h"
#include "internal/desk/social/install.h"
#include "internal/desk/social/social.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class diplomacyPeer : public testing::empirePeerTest {
 protected:
  Image img;
  bool idle() {
    const empireTab& t = empireOf(*scene_);
    return !t.emp.busy && !t.emp.again && !t.bld.busy && !t.bld.again;
  }
  const json& e() { return myEmpire(*scene_); }
  // The status line's next text.
  std::string said() {
    socialOf(*scene_).msg.clear();
    pump([&] { return !socialOf(*scene_).msg.empty(); });
    return socialOf(*scene_).msg;
  }
  void draw(int x = -1000, int y = -1000, bool click = false) {
    kit.noted.clear();
    mouse = {x, y};
    testing::tick([&] {
      img = canvas(1280, 800);
      if (click) clickAt(x, y);
      slot(playHook.drawEmpire, *scene_, g, img, rect{20, 20, 900, 760});
      endFrame();
    });
  }
  // Presses label, the pane first scrolled so that it is in view.
  void press(const std::string& label) {
    // Twice: a page shorter than the last one clamps its scroll in the first frame.
    draw();
    draw();
    ASSERT_TRUE(kit.noted.contains(label)) << label;
    rect r = kit.noted[label];
    if (r.y + r.h > 760 || r.y < 60) {
      kit.scroll("soc.empire").y += r.y - 380;
      draw();
      r = kit.noted[label];
    }
    draw(static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2), true);
  }
  size_t posts(const std::string& path) {
    size_t n = 0;
    for (const json& r : peer_->world()->requests()) n += r.value("method", "") == "POST" && r.value("path", "") == path;
    return n;
  }
  // Finds an empire through the page's search box.
  void find(const std::string& field, const std::string& tag, empLook& l) {
    kit.setValue(field, tag);
    press("Search");
    ASSERT_TRUE(pump([&] { return l.data.is_object() || !l.err.empty(); }));
    ASSERT_TRUE(l.err.empty()) << l.err;
  }
};

TEST_F(diplomacyPeer, TaxWarsOffersAndMarksAsTheLeader) {
  enter("w1", "ada", testing::kAdaPassword);
  kit.recording = true;
  panelOf(*scene_).soc.open = true;
  panelOf(*scene_).soc.tab = 4;
  empireReload(*scene_);
  ASSERT_TRUE(pump([&] { return panelOf(*scene_).soc.emp.loaded && idle(); }));
  empireTab& t = empireOf(*scene_);
  auto& c = panelOf(*scene_).soc.emp;

  // Tax: 21 is over the world's 20 and goes nowhere; 12 % gradual is set and the row refills.
  c.page = "tax";
  draw();
  kit.setValue("emp.tax.gold", "21");
  press("emp.tax.gold.set");
  EXPECT_EQ(posts("/w1/api/empire/tax"), 0u);
  kit.setValue("emp.tax.gold", "12");
  press("emp.tax.gold.gradual");
  press("emp.tax.gold.set");
  EXPECT_EQ(said(), "The tax is set.");
  ASSERT_TRUE(pump([&] { return idle() && t.taxWait[2] > 0 && t.bld.answered >= t.taxWait[2]; }));
  kit.setValue("emp.tax.gold", "5");
  draw();
  EXPECT_EQ(kit.value("emp.tax.gold"), "12") << "refilled from the reply after the Set";
  EXPECT_TRUE(t.taxGradual[2]);
  EXPECT_EQ(empireBld(*scene_)["tax"][2], (json{{"gradual", true}, {"pct", 12}}));

  // Three wars, one confirmation: the protected empire refuses and stays in the list.
  c.page = "diplomacy";
  for (const char* tag : {"MOSS", "REED", "PEACE"}) {
    find("emp.dip.q", tag, t.dipLook);
    press("Declare war");
  }
  ASSERT_EQ(t.pend["war"].size(), 3u);
  press("Declare war on these (war)");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  ASSERT_TRUE(pump([&] { return posts("/w1/api/empire/relation") == 3 && idle() && !t.pend["war"].empty(); }));
  ASSERT_EQ(t.pend["war"].size(), 1u);
  EXPECT_EQ(t.pend["war"][0].key, "PEACE");
  ASSERT_TRUE(pump([&] { return e()["diplomacy"].size() == 3; })) << e()["diplomacy"].dump();

  // The nap offered by PINE, accepted from its dialog.
  press("nap invited by PINE: in it OFFR, PINE; still to answer Iron Pact");
  ASSERT_TRUE(scene_->dlg);
  auto d = scene_->dlg;
  scene_->dlg.reset();
  d->buttons[0].fn();
  EXPECT_EQ(said(), "You joined.");
  ASSERT_TRUE(pump([&] { return idle() && e()["pact_offers"].size() == 1; }));
  draw();
  EXPECT_TRUE(kit.noted.contains("[OFFR]  [PINE]  [Iron Pact]  (in force)"));

  // Marks: friendly then hostile on ELM, sent in order; the last one holds.
  c.page = "marks";
  find("emp.mark.q", "ELM", t.markLook);
  press("mark friendly");
  press("mark hostile");
  press("Set the marks (mark)");
  ASSERT_TRUE(pump([&] { return posts("/w1/api/empire/mark") == 2 && idle(); }));
  // The reload after the second answer can still be on its way: wait for the
  // reply that holds the last mark (sent the other way round, it never comes).
  auto hostile = [&] {
    for (const json& m : e()["marks"])
      if (m.value("tag", "") == "ELM") return m.value("mark", "") == "hostile";
    return false;
  };
  EXPECT_TRUE(pump([&] { return hostile() && idle(); })) << e()["marks"].dump();
  // A war makes a search locked.
  find("emp.mark.q", "FOE", t.markLook);
  draw();
  EXPECT_FALSE(kit.noted.contains("mark friendly"));

  // The log holds 150 and more; the page draws its first 100.
  EXPECT_GE(e()["log"].size(), 150u);
  c.page = "log";
  draw();
}

}  // namespace
}  // namespace qm::desk
