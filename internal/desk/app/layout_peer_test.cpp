// The play scene's layout at the desktop sizes, with every room installed
// and ada's world from the local peer: the scene is drawn with each big
// window and panel open in turn, over the map, and the kit's layout notes
// must show no two widgets or texts running into each other and no text cut
// by a box it was not meant to fill. The pictures, with the faults framed in
// red, go to the test output under layout/.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/app/run.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/buildings/techscreen.h"
#include "internal/desk/economy/market.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/marks.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/worldmap.h"
#include "internal/desk/quests/packs.h"
#include "internal/desk/quests/quests.h"
#include "internal/desk/tutorial/engine.h"
#include "internal/desk/tutorial/hints.h"
#include "internal/desk/tutorial/steps.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/social/mail.h"
#include "internal/desk/start/login.h"
#include "internal/desk/worlds/worlds.h"

namespace qm::desk {
namespace {

class playLayout : public testing::playPeerTest {
 protected:
  void SetUp() override {
    playPeerTest::SetUp();
    resetPlayHooks();
    installRooms(g);
    auto a = LoadAssets();
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
    deskFrames = phoneStyle = true;
    mouse = {-9, -9};
  }
  void TearDown() override {
    layoutNotes = nullptr;
    deskFrames = phoneStyle = false;
    playPeerTest::TearDown();
    resetPlayHooks();
  }
  // Draws two frames (the second one sees what the first laid out) and
  // returns the faults of the second; its picture goes to layout/name.
  std::vector<std::string> faults(const std::string& name) {
    std::vector<layoutNote> notes;
    Image screen = canvas(g.w, g.h);
    for (int i = 0; i < 2; ++i) {
      notes.clear();
      layoutNotes = i == 1 ? &notes : nullptr;
      g.current->update(g);
      screen.fill(colBG);
      g.Draw(screen);  // the whole frame: the scene and what the shell draws over it
    }
    layoutNotes = nullptr;
    lastNotes = notes;
    lastScreen = screen;
    std::vector<std::string> out = layoutFaults(notes);
    if (!out.empty()) frameFaults(screen, notes);
    testing::saveShot(screen, "layout/" + name);
    return out;
  }
  std::vector<layoutNote> lastNotes;  // the notes and picture of the last faults()
  Image lastScreen;
  // Frames in red what layoutFaults would name, for the eye.
  static void frameFaults(Image& screen, const std::vector<layoutNote>& notes) {
    for (size_t i = 0; i < notes.size(); ++i) {
      std::vector<layoutNote> one{notes[i]};
      for (size_t j = 0; j < notes.size(); ++j) {
        if (i == j) continue;
        std::vector<layoutNote> two{notes[std::min(i, j)], notes[std::max(i, j)]};
        if (!layoutFaults(two).empty()) {
          const rect& b = notes[i].box;
          strokeRect(screen, b.x, b.y, b.w, b.h, 1, {255, 0, 0, 255});
          break;
        }
      }
      if (!layoutFaults(one).empty()) {
        const rect& b = notes[i].box;
        strokeRect(screen, b.x, b.y, b.w, b.h, 1, {255, 0, 255, 255});
      }
    }
  }
};

TEST_F(playLayout, NoWindowOrPanelRunsIntoAnotherAtTheDesktopSizes) {
  struct size {
    int w, h;
  } sizes[] = {{1600, 900}, {1280, 720}};
  // ada's own building at a cell of her keep's village.
  auto details = [](playScene& s, int64_t id) {
    s.sel = id;
    s.detailsOpen = id != 0;
  };
  struct view {
    const char* name;
    std::function<void(playScene&)> open;
  } views[] = {
      {"map", [](playScene&) {}},
      {"keep", [&](playScene& s) { details(s, 5001); }},
      {"armory-researching", [&](playScene& s) { details(s, 5410); }},
      // The keep selected with the details shut: its card under the
      // coordinate box, where the world-event banner may stand too.
      {"keep-card", [](playScene& s) { s.sel = 5001; }},
      {"build-mode",
       [](playScene& s) {
         for (const game::CatObject* o : s.cat->Buildable(s.player()->Race))
           if (o->Role == "house") buildOf(s).buildSel = *o;
       }},
      // A windmill's site markers: each cell's bushes and the water's share.
      {"build-windmill",
       [](playScene& s) {
         for (const game::CatObject* o : s.cat->Buildable(s.player()->Race))
           if (o->Role == "windmill") buildOf(s).buildSel = *o;
       }},
      // A toast lies over the map for a few seconds, like a tip, and may
      // cover what the map carries (the hint buttons on the keep); never the
      // chat's buttons or other fixed boxes.
      {"toast",
       [](playScene& s) {
         hintsOf(s).off = true;
         s.sayBad("Your storage cannot hold this reward: build or upgrade a Barn first.");
       }},
      {"research", [](playScene& s) { openResearch(s); }},
      {"research-economy",
       [](playScene& s) {
         openResearch(s);
         buildOf(s).techTab = 1;
       }},
      {"quest-log", [](playScene& s) { showQuestLog(s); }},
      {"quest-detail",
       [](playScene& s) {
         showQuestLog(s);
         questsOf(s).open = questsOf(s).list[0].value("id", "");
       }},
      // The social window stands over the build menu by design (the menu
      // stays open under it): the menu is folded for this picture.
      {"social",
       [](playScene& s) {
         s.buildMin = true;
         panelOf(s).soc.open = true;
       }},
      // "Stock up" is done but its reward does not fit the stores: the
      // world's reason stands beside the disabled claim button.
      {"quest-blocked",
       [](playScene& s) {
         showQuestLog(s);
         questsOf(s).open = "q4";
       }},
      // Two of ada's troops stand too long in another player's town: the
      // window's warning line names both. The window stands over the build
      // menu like the social window: the menu is folded for this picture.
      {"troops",
       [](playScene& s) {
         s.buildMin = true;
         s.nav.troopMenu = true;
       }},
      // The activity packs' daily card: each deed's row with its reward.
      {"packs",
       [&](playScene& s) {
         openPacks(s);
         ASSERT_TRUE(pump([&] { return packsOf(s).loaded && !packsOf(s).busy; }));
       }},
      {"market", [](playScene& s) { openMarket(s, 8001); }},
      {"world-map", [](playScene& s) { slot(playHook.openWorldMap, s); }},
  };
  g.w = sizes[0].w, g.h = sizes[0].h;
  enter("w1", "ada", testing::kAdaPassword, [&] { return scene_->cat && scene_->m->Get(5001); });
  // The quest panel reads its list when it is first drawn.
  Image warm = canvas(g.w, g.h);
  ASSERT_TRUE(pump([&] {
    scene_->draw(g, warm);
    endFrame();
    return !questsOf(*scene_).list.empty();
  }));
  // The scene lays itself out from the window's size every frame.
  for (const size& z : sizes) {
    g.w = z.w, g.h = z.h;
    for (const view& v : views) {
      playScene& s = *scene_;
      buildOf(s).techOpen = marketOf(s).open = wmOf(s).open = false;
      buildOf(s).buildSel.reset();
      questsOf(s).open.clear();
      s.pop.reset();
      s.nav.troopMenu = false;
      s.buildMin = false;
      panelOf(s).soc.open = false;
      details(s, 0);
      s.toast = {};
      hintsOf(s).off = false;
      v.open(s);
      const std::string name = fmt::format("{}-{}x{}", v.name, z.w, z.h);
      for (const std::string& f : faults(name)) ADD_FAILURE() << name << ": " << f;
    }
  }
}

// A new player's lesson at its windmill step: the lit spot by the water
// carries its berry bushes' count and the water's share, the lesson's window
// and the build menu beside it, at both desktop sizes.
TEST_F(playLayout, TheLessonsWindmillSpotAtTheDesktopSizes) {
  g.w = 1600, g.h = 900;
  enter("w1", "learner", "a new player arrives", [&] { return scene_->cat != nullptr; });
  playScene& s = *scene_;
  auto atStep = [&](const std::string& k) {
    return pump([&] {
      tickQuests(s);
      const tutStep* st = tutStepNow(s);
      return st && st->key == k && tutOf(s).entered;
    });
  };
  ASSERT_TRUE(atStep("welcome"));
  for (size_t i = 0; i < tutOf(s).steps.size(); ++i)
    if (tutOf(s).steps[i].key == "windmill.menu") tutOf(s).idx = int(i), tutOf(s).entered = false;
  ASSERT_TRUE(atStep("windmill.menu"));
  const auto mill = buildObject(s, "windmill");
  ASSERT_TRUE(mill);
  buildOf(s).buildSel = *mill;
  ASSERT_TRUE(atStep("windmill.spot"));
  ASSERT_TRUE(pump([&] { return tutOf(s).spots.contains("windmill"); }));
  const tutSpot spot = tutOf(s).spots.at("windmill");
  ASSERT_GT(spot.Nodes, 0);
  ASSERT_TRUE(spot.Water);
  for (const auto& [w, h] : {std::pair{1600, 900}, std::pair{1280, 720}}) {
    g.w = w, g.h = h;
    const std::string name = fmt::format("tutorial-windmill-spot-{}x{}", w, h);
    for (const std::string& f : faults(name)) ADD_FAILURE() << name << ": " << f;
  }
}

// The player's pages before the world: the registration form (with the
// server box of a test build and the Google row) and the zone chooser with
// a long zone name, at both desktop sizes.
TEST_F(playLayout, RegistrationAndZoneChooserAtTheDesktopSizes) {
  ASSERT_FALSE(signIn("ada", testing::kAdaPassword).empty());
  for (const auto& [w, h] : {std::pair{1600, 900}, std::pair{1280, 720}}) {
    g.w = w, g.h = h;
    {
      auto made = newLoginScene(g);
      auto& l = dynamic_cast<loginScene&>(*made);
      l.gAsked = l.google = true;
      l.registering = true;
      l.legalStep = false;
      g.setScene(std::move(made));
      const std::string name = fmt::format("register-{}x{}", w, h);
      for (const std::string& f : faults(name)) ADD_FAILURE() << name << ": " << f;
    }
    {
      auto made = newWorldsScene(g);
      zonePick z;
      z.chosen = true;
      z.race = 1;
      z.rows = {{1, "Aldermoor Vale", 4, 38, false}, {2, "Thornwatch Marches", 2, 33, true}};
      z.sel = 1;
      made->zones = std::move(z);
      g.setScene(std::move(made));
      const std::string name = fmt::format("zones-{}x{}", w, h);
      for (const std::string& f : faults(name)) ADD_FAILURE() << name << ": " << f;
    }
  }
  g.current.reset();
}

// ada's sent mail with a long receiver's name, and her notices with new
// lines long enough to wrap, at both desktop sizes.
TEST_F(playLayout, MailListAndNoticesAtTheDesktopSizes) {
  g.w = 1600, g.h = 900;
  enter("w1", "ada", testing::kAdaPassword, [&] { return scene_->cat != nullptr; });
  playScene& s = *scene_;
  hintsOf(s).off = true;
  for (const auto& [w, h] : {std::pair{1600, 900}, std::pair{1280, 720}}) {
    g.w = w, g.h = h;
    s.buildMin = true;
    panelOf(s).soc.open = false;
    slot(playHook.openSocial, s, 1);
    mailLoad(s, "sent", 1);
    ASSERT_TRUE(pump([&] { return mailOf(s).box == "sent" && mailOf(s).data.contains("messages"); }));
    nlohmann::json& list = mailOf(s).data["messages"];
    ASSERT_FALSE(list.empty());
    list[0]["to"] = "newbie_trial";
    list[0]["title"] = "Re: Greetings neighbour";
    const std::string mailName = fmt::format("mail-sent-{}x{}", w, h);
    for (const std::string& f : faults(mailName)) ADD_FAILURE() << mailName << ": " << f;

    panelOf(s).soc.open = false;
    chatTab& c = s.nav.chat;
    c.collapsed = false;
    c.msgs["notices"].clear();
    const int64_t at = int64_t(std::time(nullptr)) * 1000;
    const char* lines[] = {
        "A Kobold appeared at your castle.",
        "The castle in zone 3 can be attacked again. 1 of your 3 kings is ready to strike.",
        "Your castle in zone 6 was attacked by mira and now has 80 loyalty remaining.",
        "Training is finished.",
        // As the trial saw them, with the places as links.
        "The castle at {160,30} in zone 3 can be attacked again. 1 of your 3 kings is ready to strike.",
        "Your castle at {120,85} in zone 6 was attacked by mira and now has 80 loyalty remaining.",
        "A Kobold appeared at your castle at {120,85}.",
    };
    uint64_t id = 1;
    for (const char* t : lines) c.put("notices", chatMsg{id++, "", 0, "", 0, t, at, 0});
    c.key = "notices";
    c.loaded["notices"] = true;
    c.noticeSet = true;
    c.noticeSince = 1;
    c.bottom = true;
    const std::string noticeName = fmt::format("notices-{}x{}", w, h);
    for (const std::string& f : faults(noticeName)) ADD_FAILURE() << noticeName << ": " << f;
    // The new mark's bar at a notice's left edge covers none of its letters.
    int lettersShown = 0;
    for (const layoutNote& n : lastNotes) {
      if (n.kind != layoutNote::text || n.map) continue;
      bool notice = n.what.starts_with("[");
      for (const char* t : lines) notice = notice || std::string_view(t).find(n.what) != std::string_view::npos;
      if (!notice || n.what.empty()) continue;
      ++lettersShown;
      int covered = 0;
      for (int y = int(n.box.y); y < int(n.box.y + n.box.h); ++y)
        for (int x = int(n.box.x); x < int(n.box.x + n.box.w); ++x) covered += lastScreen.at(x, y) == attnBar;
      EXPECT_EQ(covered, 0) << noticeName << ": the bar over \"" << n.what << "\"";
    }
    EXPECT_GT(lettersShown, 4) << noticeName;
    // Nor does its "NEW" tag: the tag's plate stands 4 px around its word.
    for (const layoutNote& tag : lastNotes) {
      if (tag.kind != layoutNote::text || tag.what != "NEW") continue;
      // Compared with the lines of its own pane, where the pane shows it.
      auto sameClip = [&](const layoutNote& n) {
        return n.clip.x == tag.clip.x && n.clip.y == tag.clip.y && n.clip.w == tag.clip.w && n.clip.h == tag.clip.h;
      };
      if (tag.box.y < tag.clip.y || tag.box.y + tag.box.h > tag.clip.y + tag.clip.h) continue;
      const rect plate{tag.box.x - 4, tag.box.y - 3, tag.box.w + 8, 14};
      for (const layoutNote& n : lastNotes)
        if (n.kind == layoutNote::text && &n != &tag && !n.map && sameClip(n) && n.box.x < plate.x + plate.w &&
            plate.x < n.box.x + n.box.w && n.box.y < plate.y + plate.h && plate.y < n.box.y + n.box.h)
          ADD_FAILURE() << noticeName << ": the NEW tag over \"" << n.what << "\"";
    }
  }
}

}  // namespace
}  // namespace qm::desk
