// The profile room against the local peer as ada in w1: the rankings, a
// profile opened by a chat name and Back, a mark set and removed, mute and
// block flipped in place, reports of a zone line and of a gone line, and a
// chat line's styled sender and report flag.
#include <gtest/gtest.h>

#include <chrono>

#include "core/game/result.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/play_peer_testing.h"
#include "core/game/map.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/profile/castlename.h"
#include "internal/desk/profile/empprofile.h"
#include "internal/desk/profile/install.h"
#include "internal/desk/profile/namestyle.h"
#include "internal/desk/profile/namestyle_picker.h"
#include "internal/desk/profile/profile.h"
#include "internal/desk/profile/rank.h"
#include "internal/desk/profile/report.h"
#include "internal/desk/profile/state.h"
#include "internal/desk/social/chat.h"
#include "internal/desk/social/chat_overlay.h"
#include "internal/desk/social/forum.h"
#include "internal/desk/social/forum_testing.h"
#include "internal/desk/social/install.h"
#include "internal/desk/social/social.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class profilePeer : public testing::adaWorldPeer {
 protected:
  void SetUp() override {
    resetPlayHooks();
    installSocial();
    installProfile();
    adaWorldPeer::SetUp();
  }
  void TearDown() override {
    adaWorldPeer::TearDown();
    resetPlayHooks();
  }
};

// The empire on its own page and in the empires ranking is one empire: the
// same members, development and leader; its members' power in the players
// ranking adds up to the page's military power.
TEST_F(profilePeer, TheEmpiresRankingAgreesWithTheEmpirePage) {
  installEmpire();
  rankTab& t = rankOf(*scene_);
  empireReload(*scene_);
  rankShow(*scene_, "players");
  rankShow(*scene_, "empires");
  ASSERT_TRUE(pump([&] {
    return t.players.is_object() && t.empires.is_object() && empireOf(*scene_).data.is_object();
  }));
  const json page = empireOf(*scene_).data.value("empire", json::object());
  ASSERT_EQ(page.value("tag", ""), "Iron Pact") << page.dump();
  const json* row = nullptr;
  for (const json& r : t.empires["ranking"])
    if (r.value("tag", "") == "Iron Pact") row = &r;
  ASSERT_NE(row, nullptr) << t.empires.dump();
  for (const char* k : {"name", "leader", "members", "score"}) EXPECT_EQ((*row)[k], page[k]) << k;
  EXPECT_EQ((*row)["members"], 4);
  double power = 0;
  for (const json& m : page["roster"])
    for (const json& p : t.players["ranking"])
      if (p["player"] == m["player"]) power += p.value("power", 0.0);
  EXPECT_EQ(power, page.value("power", -1.0));
  EXPECT_GT(power, 0);
}

TEST_F(profilePeer, RankingsAProfileByNameMarksMuteBlockReportsAndAFlaggedChatLine) {
  rankTab& t = rankOf(*scene_);
  openSocial(*scene_, 3);
  ASSERT_TRUE(pump([&] { return t.players.is_object(); }));
  ASSERT_FALSE(t.players["ranking"].empty());
  EXPECT_EQ(t.players["ranking"][0]["rank"], 1);

  // A name in the chat opens the profile by name.
  openProfile(*scene_, 0, "mira");
  ASSERT_TRUE(pump([&] { return t.view == "player"; }));
  EXPECT_EQ(t.prof["id"], 1003);
  EXPECT_EQ(t.back, "players");

  rankMark(*scene_, 1003, "mira", "do_not_attack");
  ASSERT_TRUE(pump([&] { return t.prof.value("mark", "") == "do_not_attack"; }));
  EXPECT_EQ(socialOf(*scene_).msg, "mira is marked \"do_not_attack\".");
  rankMark(*scene_, 1003, "mira", "none");
  ASSERT_TRUE(pump([&] { return t.prof.value("mark", "x").empty(); }));
  EXPECT_EQ(socialOf(*scene_).msg, "mira is marked \"none\".");

  // Orders may overtake each other on their way out: the refresh follows the answer.
  bool muted = false;
  scene_->command("mute", {{"to_id", 1003}}, [&](const game::Result& r) { muted = r.OK; });
  ASSERT_TRUE(pump([&] { return muted; }));
  refreshProfile(*scene_, 1003, "mira");
  ASSERT_TRUE(pump([&] { return t.prof.value("muted", false); })) << t.prof.dump() << " " << t.view;

  // Back to the list it came from.
  rankShow(*scene_, t.back);
  EXPECT_EQ(t.view, "players");

  sendReport(*scene_, chatReportFields("zone:6", 5135));
  ASSERT_TRUE(pump([&] { return scene_->toast.text == "Reported. Thank you."; }));
  sendReport(*scene_, {{"kind", "chat"}, {"channel", "global"}, {"ref", "99999"}});
  ASSERT_TRUE(pump([&] { return scene_->toast.text == "That is not there any more."; }));
  EXPECT_TRUE(scene_->toast.bad);
  // An older profile answer held back past a newer one is not shown.
  peer_->world()->holdNext("profile");
  const size_t before = peer_->world()->received().size();
  openProfile(*scene_, 1003, "");
  ASSERT_TRUE(pump([&] { return peer_->world()->received().size() > before; })) << "the held order arrived first";
  openProfile(*scene_, 1002, "");
  ASSERT_TRUE(pump([&] { return t.prof.value("id", 0) == 1002; }));
  peer_->world()->releaseHeld();
  ASSERT_TRUE(socketSettled()) << "the held answer has come and been handled";
  EXPECT_EQ(t.prof.value("id", 0), 1002) << "the late answer of the older order is dropped";
  // A refused order shows its sentence and keeps the profile.
  peer_->world()->refuseOp("profile", "busy", "world: resting");
  openProfile(*scene_, 1003, "");
  ASSERT_TRUE(pump([&] { return scene_->toast.bad; }));
  EXPECT_EQ(t.prof.value("id", 0), 1002);
  peer_->world()->refuseOp("profile", "");

  const json filed = peer_->world()->reportsFiled();
  ASSERT_FALSE(filed.empty());
  EXPECT_EQ(filed.back()["channel"], "zone");
  EXPECT_EQ(filed.back()["to_id"], 6);

  // A help line shows its sender's style, and its flag files it.
  chatTab& c = scene_->nav.chat;
  openChat(*scene_);
  chatShow(*scene_, "help");
  ASSERT_TRUE(pump([&] { return c.msgs["help"].size() >= 2; }));
  const chatMsg newest = c.msgs["help"].back();
  ASSERT_EQ(newest.FromID, 1003);
  // Drawing asks for the senders' styles; the world member's crown comes back.
  g.w = 1280, g.h = 800;
  engine::Image img;
  std::vector<rect> flagged;
  playHook.reportMarkAt = [&flagged](playScene& sc, Image& im, rect m, rect h, rect cl) {
    flagged.push_back(h);
    return reportMarkAt(sc, im, m, h, cl);
  };
  auto draw = [&](int x, int y, bool click) {
    flagged.clear();
    mouse = {x, y};
    testing::tick([&] {
      img = canvas(g.w, g.h);
      if (click) clickAt(x, y);
      drawChatOverlay(*scene_, g, img, mapRect(g));
      endFrame();
    });
  };
  draw(-100, -100, false);
  ASSERT_TRUE(pump([&] {
    flushNameStyles(*scene_);
    return profOf(*scene_).ns.got.contains(1002);
  }));
  EXPECT_TRUE(styleOf(*scene_, 1002).crown);
  draw(-100, -100, false);
  ASSERT_FALSE(flagged.empty());
  const rect b = flagged.back();
  draw(int(b.x + b.w - 13), int(b.y + 11), true);
  ASSERT_TRUE(scene_->dlg) << "the flag asks first";
  EXPECT_EQ(scene_->dlg->lines.front(), "Report this chat message from mira?");
  auto report = scene_->dlg->buttons.front().fn;
  scene_->dlg.reset();
  scene_->toast.text.clear();
  report();
  ASSERT_TRUE(pump([&] { return scene_->toast.text == "Reported. Thank you."; })) << scene_->toast.text;
  const json help = peer_->world()->reportsFiled().back();
  EXPECT_EQ(help["channel"], "help");
  EXPECT_EQ(help["ref"], std::to_string(newest.ID));
  EXPECT_FALSE(help.contains("to_id"));
}

// A forum post's flag files the report with the open topic and the post,
// as the peer receives it.
TEST_F(profilePeer, AForumPostsReportCarriesItsTopic) {
  g.w = 1280, g.h = 800;
  testing::forumInEmpireTab(*scene_);
  std::vector<rect> flags;
  playHook.reportMarkAt = [&flags](playScene& sc, Image& im, rect m, rect h, rect cl) {
    flags.push_back(m);
    return reportMarkAt(sc, im, m, h, cl);
  };
  engine::Image img;
  auto draw = [&](int x, int y, bool click) {
    flags.clear();
    mouse = {x, y};
    testing::tick([&] {
      img = canvas(g.w, g.h);
      if (click) clickAt(x, y);
      drawSocial(*scene_, g, img);
      endFrame();
    });
  };
  // The page's first frame loads the forum list; then the topic.
  draw(-100, -100, false);
  ASSERT_TRUE(pump([&] { return forumOf(*scene_).loaded; }));
  forumTopic(*scene_, 102, 1);
  ASSERT_TRUE(pump([&] { return forumOf(*scene_).tdataOf == 102; }));
  draw(-100, -100, false);
  ASSERT_FALSE(flags.empty()) << "another player's post carries the flag";
  const rect f = flags.front();
  draw(int(f.x + f.w / 2), int(f.y + f.h / 2), false);
  draw(int(f.x + f.w / 2), int(f.y + f.h / 2), true);
  ASSERT_TRUE(scene_->dlg) << "the flag asks first";
  EXPECT_EQ(scene_->dlg->lines.front().rfind("Report this forum post by ", 0), 0u) << scene_->dlg->lines.front();
  auto report = scene_->dlg->buttons.front().fn;
  scene_->dlg.reset();
  scene_->toast.text.clear();
  report();
  ASSERT_TRUE(pump([&] { return scene_->toast.text == "Reported. Thank you."; })) << scene_->toast.text;
  const json filed = peer_->world()->reportsFiled().back();
  EXPECT_EQ(filed["kind"], "forum");
  EXPECT_EQ(filed["topic"], 102);
  std::vector<std::string> others;
  const auto me = scene_->player();
  for (const json& post : forumOf(*scene_).tdata["posts"])
    if (post.value("author_id", int64_t{0}) != me->ID && !post.value("removed", false))
      others.push_back(std::to_string(post.value("id", uint64_t{0})));
  ASSERT_FALSE(others.empty());
  EXPECT_EQ(filed["ref"], others.front()) << "the post's id as text";
}

TEST_F(profilePeer, ACastleNamedARefusedNameBackInTheEditorAndARefusedColour) {
  ASSERT_TRUE(pump([&] { return scene_->m->Get(5001).has_value(); }));
  scene_->sel = 5001;
  sendCastleName(*scene_, "Oakhold", 5001);
  ASSERT_TRUE(pump([&] { return scene_->m->Get(5001)->Name == "Oakhold" && !scene_->toast.text.empty(); }))
      << "the name comes back pushed";
  EXPECT_EQ(scene_->toast.text, "The castle is named.");
  sendCastleName(*scene_, "fiddlesticks", 5001);
  ASSERT_TRUE(pump([&] { return profOf(*scene_).nameEdit == 5001; })) << "a bad_name opens the editor again";
  EXPECT_EQ(kit.value("castle.name"), "fiddlesticks");
  EXPECT_TRUE(scene_->toast.bad);

  // ada holds no world membership: the world refuses her a colour.
  namePicker& pk = profOf(*scene_).ns.pick;
  saveNameColour(*scene_, "#ff9900");
  ASSERT_TRUE(pump([&] { return !pk.busy; }));
  EXPECT_TRUE(scene_->toast.bad);
}


TEST_F(profilePeer, AnEmpireProfileFromTheRankingsAndFromTheDirectory) {
  installEmpire();
  kit.recording = true;
  rankTab& t = rankOf(*scene_);
  engine::Image img;
  const rect body{20, 20, 900, 700};
  auto draw = [&](int x, int y, bool click, bool directory = false) {
    kit.noted.clear();
    mouse = {x, y};
    testing::tick([&] {
      img = canvas(1280, 800);
      if (click) clickAt(x, y);
      if (directory) slot(playHook.drawEmpire, *scene_, g, img, body);
      else drawRank(*scene_, g, img, body);
      endFrame();
    });
  };
  auto press = [&](const std::string& label, bool directory = false) {
    draw(-100, -100, false, directory);
    ASSERT_TRUE(kit.noted.contains(label)) << label;
    const rect r = kit.noted[label];
    draw(int(r.x + r.w / 2), int(r.y + r.h / 2), true, directory);
  };
  // The report flag shows under the pointer at the heading row's right end.
  auto flagAsks = [&]() {
    draw(-100, -100, false);
    if (!kit.noted.contains("empire profile heading")) return false;
    const rect m = reportMarkRect(kit.noted["empire profile heading"]);
    draw(int(m.x + m.w / 2), int(m.y + m.h / 2), true);
    const bool asked = scene_->dlg != nullptr;
    if (asked) {
      EXPECT_EQ(scene_->dlg->lines.front(), "Report this empire name (Salt and Sea)?");
    }
    scene_->dlg.reset();
    return asked;
  };
  t.view = "players";
  // The own empire, asked in another case and with a blank in the tag: no flag.
  rankEmpire(*scene_, "iron pact");
  ASSERT_TRUE(pump([&] { return t.view == "empire"; }));
  EXPECT_EQ(t.back, "players");
  EXPECT_EQ(t.ep["tag"], "Iron Pact");
  draw(-100, -100, false);
  testing::saveShot(img, "profile/empire-own");
  EXPECT_FALSE(flagAsks()) << "no flag on one's own empire";
  // A foreign one found by an escaped tag: the flag, the leader's mail, the roster.
  rankEmpire(*scene_, "S/S?");
  ASSERT_TRUE(pump([&] { return t.ep.value("tag", "") == "S/S?"; }));
  EXPECT_EQ(t.back, "players") << "a profile replacing a profile keeps the list";
  bool found = false;
  for (const json& r : peer_->world()->requests()) found = found || r.value("path", "") == "/w1/api/empires/S%2FS%3F";
  EXPECT_TRUE(found);
  draw(-100, -100, false);
  testing::saveShot(img, "profile/empire-foreign");
  EXPECT_TRUE(flagAsks());
  press("Write to the leader");
  EXPECT_EQ(panelOf(*scene_).soc.tab, 1) << "the mail tab, addressed to the leader";
  // Without a leader or members: the button is off and no roster is drawn.
  panelOf(*scene_).soc.tab = 3;
  rankEmpire(*scene_, "LOST");
  ASSERT_TRUE(pump([&] { return t.ep.value("tag", "") == "LOST"; }));
  draw(-100, -100, false);
  testing::saveShot(img, "profile/empire-no-leader");
  press("Write to the leader");
  EXPECT_EQ(panelOf(*scene_).soc.tab, 3) << "disabled";
  // An unknown tag keeps what is shown and says why.
  rankEmpire(*scene_, "NOPE");
  ASSERT_TRUE(pump([&] { return socialOf(*scene_).bad; }));
  EXPECT_EQ(t.ep.value("tag", ""), "LOST");
  press("Back");
  EXPECT_EQ(t.view, "players");

  // The directory in the Empire tab: three pages, page 3, reopened at page 1.
  empireReload(*scene_);
  ASSERT_TRUE(pump([&] { return panelOf(*scene_).soc.emp.loaded; }));
  empireTab& e = empireOf(*scene_);
  press("Empire directory", true);
  ASSERT_TRUE(pump([&] { return e.dir.is_object() && !e.dirBusy; }));
  EXPECT_EQ(e.dir["pages"], 3);
  draw(-100, -100, false, true);
  testing::saveShot(img, "empire/directory-list");
  empDirShow(*scene_, 3);
  ASSERT_TRUE(pump([&] { return !e.dirBusy; }));
  EXPECT_EQ(e.dir["page"], 3);
  press("Close the directory", true);
  press("Empire directory", true);
  ASSERT_TRUE(pump([&] { return e.dir.is_object() && !e.dirBusy; }));
  EXPECT_EQ(e.dir["page"], 1) << "reopened at the first page";
  // A row opens the real profile view; its Back returns to the list.
  draw(-100, -100, false, true);
  const std::string first = "[" + e.dir["empires"][0].value("tag", "") + "] " + e.dir["empires"][0].value("name", "");
  // The first row: searched downwards in the Members column, below the toggle.
  const rect toggle = kit.noted["Close the directory"];
  auto profileAsks = [&] {
    size_t n = 0;
    for (const json& r : peer_->world()->requests()) n += r.value("path", "").starts_with("/w1/api/empires/");
    return n;
  };
  const size_t asked = profileAsks();
  for (int y = int(toggle.y + toggle.h); y < 400 && profileAsks() == asked; y += 6) {
    draw(int(body.x + 14 + 0.65 * body.w), y, true, true);
    ASSERT_FALSE(e.dirBusy) << "a page bar was hit at " << y;
    drainFor(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(pump([&] { return e.dirProf.is_object(); }));
  draw(-100, -100, false, true);
  testing::saveShot(img, "empire/directory-profile");
  EXPECT_EQ("[" + e.dirProf.value("tag", "") + "] " + e.dirProf.value("name", ""), first);
  press("Back", true);
  EXPECT_TRUE(e.dirProf.is_null());
  EXPECT_TRUE(e.dirOpen);
}

}  // namespace
}  // namespace qm::desk
