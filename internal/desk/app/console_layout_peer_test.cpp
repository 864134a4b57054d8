// The staff console's layout at the desktop sizes, with every room
// installed and the local peer's world: the super administrator opens each
// tab in turn, an account and a world, and the kit's layout notes of the
// whole frame (the console and the corner the shell draws over it) must show
// no two texts or widgets running into each other and no text cut by a box
// it was not meant to fill. The pictures, with the faults framed in red, go
// to the test output under console-layout/.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "crypto.h"
#include "internal/desk/app/run.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/start/signin_testing.h"

namespace qm::desk {
namespace {

constexpr const char* kSigridPassword = "sigrid signs twice";
constexpr const char* kSigridSecret = "2GTBIKUHEZBEGJXGF7SDHDZCQSKXDXXK";

class consoleLayout : public testing::signInTest {
 protected:
  void SetUp() override {
    signInTest::SetUp();
    installRooms(g);
    auto a = LoadAssets();
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
  }
  void TearDown() override {
    layoutNotes = nullptr;
    signInTest::TearDown();
  }
  adminScene& con() { return dynamic_cast<adminScene&>(*g.current); }

  void signInSigrid() {
    std::string code = peer::totpAt(*peer::unbase32(kSigridSecret), peer_->nowMs() / 30000);
    auto s = client_.LoginWith(ctx(), "sigrid", kSigridPassword, code, nullptr);
    ASSERT_TRUE(s) << s.error().text();
    g.sess = {url(), s->Token, "sigrid"};
    auto me = client_.Me(ctx(), s->Token);
    ASSERT_TRUE(me) << me.error().text();
    g.me = *me;
  }
  // Frames until the page has asked for all it draws and every answer is in:
  // two frames in a row with no call under way.
  bool settled() {
    int quiet = 0;
    return drainUntil([&] {
      frame();
      quiet = con().pending == 0 ? quiet + 1 : 0;
      return quiet >= 2;
    });
  }
  // Clicks the button noted under note in the scrolling pane, the pane
  // moved first when the button lies below the window.
  void pressIn(const std::string& pane, const std::string& note) {
    kit.recording = true;
    kit.scroll(pane).y = 0;
    kit.noted.clear();
    frame();
    rect r = kit.noted[note];
    ASSERT_GT(r.w, 0) << note;
    if (r.y + r.h > g.h - 60) {
      kit.scroll(pane).y += r.y - g.h / 2.0;
      kit.noted.clear();
      frame();
      r = kit.noted[note];
    }
    frame(int(r.x + r.w / 2), int(r.y + r.h / 2));
  }
  // Draws two whole frames (the second sees what the first laid out) and
  // returns the faults of the second; its picture goes to console-layout/.
  std::vector<std::string> faults(const std::string& name) {
    std::vector<layoutNote> notes;
    Image shot = canvas(g.w, g.h);
    for (int i = 0; i < 2; ++i) {
      notes.clear();
      layoutNotes = i == 1 ? &notes : nullptr;
      g.current->update(g);
      shot.fill(colBG);
      g.Draw(shot);
    }
    layoutNotes = nullptr;
    std::vector<std::string> out = layoutFaults(notes);
    // Frames in red what layoutFaults names, for the eye: each pair with the
    // windows drawn between them, which may hide the first on purpose.
    for (size_t i = 0; i < notes.size() && !out.empty(); ++i)
      for (size_t j = i + 1; j < notes.size(); ++j) {
        if (notes[i].kind == layoutNote::cover || notes[j].kind == layoutNote::cover) continue;
        std::vector<layoutNote> two{notes[i]};
        for (size_t k = i + 1; k < j; ++k)
          if (notes[k].kind == layoutNote::cover) two.push_back(notes[k]);
        two.push_back(notes[j]);
        if (!layoutFaults(two).empty())
          for (const rect& b : {notes[i].box, notes[j].box}) strokeRect(shot, b.x, b.y, b.w, b.h, 1, {255, 0, 0, 255});
      }
    for (const layoutNote& n : notes)
      if (!layoutFaults({n}).empty()) strokeRect(shot, n.box.x, n.box.y, n.box.w, n.box.h, 1, {255, 0, 255, 255});
    testing::saveShot(shot, "console-layout/" + name);
    return out;
  }
};

TEST_F(consoleLayout, NoConsolePageRunsIntoAnotherAtTheDesktopSizes) {
  signInSigrid();
  g.setScene(newAdminScene(g));
  ASSERT_TRUE(settled());
  struct view {
    std::string name;
    std::function<void(adminScene&)> open;
  };
  std::vector<view> views;
  for (int t = 0; t < adminTabCount; ++t) {
    std::string name = adminTabNames[t];
    std::replace(name.begin(), name.end(), ' ', '-');
    views.push_back({name, [t](adminScene& s) { s.openTab(t); }});
  }
  views.push_back({"account-ada", [](adminScene& s) {
                     s.openTab(tabUsers);
                     if (adminAreas.openAccount) adminAreas.openAccount(s, 1001);
                   }});
  views.push_back({"world-Aldermoor", [](adminScene& s) {
                     s.openTab(tabWorlds);
                     if (adminAreas.openWorld) adminAreas.openWorld(s, "w1");
                   }});
  // The account's windows, each opened by its button on the profile.
  for (const char* key : {"u.premium", "u.sessions", "u.worlds", "u.notices", "u.watch", "u.vacation", "u.notes"}) {
    views.push_back({std::string("account-ada-") + (key + 2), [this, key](adminScene& s) {
                       s.closePop();
                       s.openTab(tabUsers);
                       if (adminAreas.openAccount) adminAreas.openAccount(s, 1001);
                       ASSERT_TRUE(settled());
                       pressIn("u.prof", key);
                     }});
  }
  // Aldermoor's windows over its page.
  for (const char* key : {"rules", "staff", "queues", "trains", "access", "hunger", "items", "plan", "logs"}) {
    views.push_back({std::string("world-Aldermoor-") + key, [key](adminScene& s) {
                       s.openTab(tabWorlds);
                       if (adminAreas.openWorld) adminAreas.openWorld(s, "w1");
                       s.worlds->panel = key;
                     }});
  }
  // A refusal on the status line of a page, beside the corner's server time
  // and version.
  views.push_back({"status-line", [](adminScene& s) {
                     s.openTab(tabBilling);
                     s.say("The refund limit and the number of days are whole numbers.", true);
                   }});
  // Pages whose faults belong to rooms that are being reworked now: the
  // picture is still made and looked at, the faults named here are
  // reported rather than failed. Each entry is "page@size".
  const std::set<std::string> known = {};
  for (const auto& [w, h] : {std::pair{1600, 900}, std::pair{1280, 720}}) {
    g.w = w, g.h = h;
    screen = canvas(w, h);
    for (const view& v : views) {
      v.open(con());
      ASSERT_TRUE(settled()) << v.name;
      if (v.name == "status-line") v.open(con());  // the page's own reads are in: the message now
      const std::string name = fmt::format("{}-{}x{}", v.name, w, h);
      const std::vector<std::string> found = faults(name);
      if (known.contains(fmt::format("{}@{}x{}", v.name, w, h))) {
        EXPECT_FALSE(found.empty()) << name << " is listed as failing but draws cleanly: take it off the list";
        continue;
      }
      for (const std::string& f : found) ADD_FAILURE() << name << ": " << f;
    }
  }
}

}  // namespace
}  // namespace qm::desk
