// The Sign-in and Bans tabs and the world page's staff actions against the
// local peer and its world side, as the two-factor super administrator and
// as the moderator of w1.
#include <gtest/gtest.h>

#include "internal/desk/console/accounts/bans.h"
#include "internal/desk/console/accounts/install.h"
#include "internal/desk/console/accounts/security.h"
#include "internal/desk/console/frame/console_testing.h"
#include "internal/desk/console/frame/frame.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class bansPeerTest : public testing::consolePeerTest {
 protected:
  void tunePeer(qm::peer::PeerOptions& o) override { o.worldPort = 0; }
  void SetUp() override {
    consolePeerTest::SetUp();
    installConsoleAccounts();
  }
  void as(const char* login, const char* password, const char* secret) {
    signInConsole(login, password, secret);
    ASSERT_TRUE(idle());
  }
  adminScene& con() { return console(); }
  void open(int tab) {
    con().openTab(tab);
    ASSERT_TRUE(idle());
  }
  // Clicks the button noted under note.
  void press(const std::string& note) { pressIn("", note); }
  bool shown(const std::string& note) {
    kit.noted.clear();
    frame();
    return kit.noted.contains(note);
  }
  void shotAs(const std::string& name) { shot(("console/accounts/" + name).c_str()); }
  size_t posts(const std::string& raw, const std::string& escaped) {
    return requestsTo("POST", raw).size() + (raw == escaped ? 0 : requestsTo("POST", escaped).size());
  }
  static json bodyOf(const json& q) {
    const json& b = q.contains("body") ? q["body"] : json();
    return b.is_string() ? json::parse(b.get<std::string>(), nullptr, false) : b;
  }
  void peerPost(const std::string& path, const json& body) {
    auto r = ctl_->Post(path, body.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200) << path;
  }
};

// The policy read on opening, shown in the pop-up with every kind's field;
// an out-of-range value refused before anything is sent; a good one asked,
// saved and read again; a login server without the policy shows no inputs.
TEST_F(bansPeerTest, SignInPolicyCheckedConfirmedAndSaved) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  open(tabSignIn);
  press("phones.sec");
  ASSERT_TRUE(con().gpop);
  EXPECT_EQ(con().gpop->key, "phones.sec");
  EXPECT_EQ(kit.value("sec.player"), "7");
  EXPECT_EQ(kit.value("sec.super_admin"), "1");
  shotAs("security");

  kit.setValue("sec.staff", "91");
  press("sec.save");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(con().security->msg, "Each value must be a whole number of days from 0 to 90.");
  EXPECT_TRUE(con().security->bad);
  EXPECT_EQ(kit.value("sec.staff"), "91") << "what was typed stays";
  EXPECT_EQ(requestsTo("POST", "/api/admin/security/remember-device").size(), 0u);

  kit.setValue("sec.staff", " 0 ");
  kit.setValue("sec.player", "90");
  press("sec.save");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text,
            "Save this remember-device policy?\n\nSuperAdmin: 1 day\nServer Admin: 1 day\nOther staff: never\n"
            "Players: 90 days");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(con().security->msg, "Saved.");
  EXPECT_FALSE(con().security->bad);
  auto sent = requestsTo("POST", "/api/admin/security/remember-device");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(bodyOf(sent[0])["days"],
            (json{{"super_admin", 1}, {"server_admin", 1}, {"staff", 0}, {"player", 90}}));
  EXPECT_EQ(kit.value("sec.staff"), "0") << "refilled from the server";

  peerPost("/__peer/admin/security-supported", {{"on", false}});
  open(tabSignIn);
  press("phones.sec");
  EXPECT_FALSE(shown("sec.save"));
  shotAs("security-unsupported");
}

// The list of every world; an empty undo reason refused in the console; an
// undo and a permanent ban sent to the ban's world (one escaped segment),
// and the label and red dot following the alerts; an unreachable world named.
TEST_F(bansPeerTest, BansUndoneMadePermanentAndTheCountFollows) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  EXPECT_EQ(tabLabel(con(), tabBans), "Bans (2)");
  EXPECT_TRUE(adminTopDot(con(), groupOf(tabBans)));
  open(tabBans);
  ASSERT_TRUE(con().bans->data);
  EXPECT_TRUE(shown("bans.open.w1/401"));
  EXPECT_FALSE(shown("bans.open.spring cup/9")) << "no account: no profile button";
  EXPECT_FALSE(shown("bans.undo.w1/402")) << "decided already";
  shotAs("bans");

  press("bans.undo.w1/401");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text.substr(0, 37), "Undo the ban on rook in Aldermoor? Th");
  kit.setValue("modal.input", "   ");
  kit.modal->finish(true);
  EXPECT_EQ(con().bans->msg, "The reason is required.");
  EXPECT_TRUE(con().bans->bad);
  EXPECT_EQ(requestsTo("POST", "/api/admin/worlds/w1/bans/401/undo").size(), 0u);

  press("bans.undo.w1/401");
  ASSERT_TRUE(kit.modal);
  kit.setValue("modal.input", " A mistake. ");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(con().bans->msg, "The ban was undone.");
  auto undo = requestsTo("POST", "/api/admin/worlds/w1/bans/401/undo");
  ASSERT_EQ(undo.size(), 1u);
  EXPECT_EQ(bodyOf(undo[0]), (json{{"reason", "A mistake."}}));
  EXPECT_EQ(tabLabel(con(), tabBans), "Bans (1)");
  EXPECT_FALSE(shown("bans.undo.w1/401"));

  // The undo's answer stands under rook's ban: the cup's ban is lower now.
  pressIn("bans", "bans.perm.spring cup/9");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text.substr(0, 54), "Ban this player from Ironmarsh Spring Cup for good?\n\nT");
  EXPECT_EQ(kit.modal->kind, "bad");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(con().bans->msg, "The player is permanently banned from that world.");
  EXPECT_EQ(posts("/api/admin/worlds/spring cup/bans/9/permanent", "/api/admin/worlds/spring%20cup/bans/9/permanent"),
            1u);
  EXPECT_EQ(tabLabel(con(), tabBans), "Bans");
  EXPECT_EQ(bansWaiting(con()), 0);

  // "Open profile" makes Users current without its opening action.
  std::vector<int64_t> opened;
  int usersOpened = 0;
  adminAreas.openAccount = [&](adminScene&, int64_t id) { opened.push_back(id); };
  adminTabs[tabUsers].open = [&](adminScene&) { ++usersOpened; };
  press("bans.open.w1/401");
  EXPECT_EQ(con().tab, tabUsers);
  EXPECT_EQ(opened, std::vector<int64_t>{1201});
  EXPECT_EQ(usersOpened, 0);

  peerPost("/__peer/admin/bans-unreachable", {{"worlds", {"w1"}}});
  open(tabBans);
  shotAs("bans-unreachable");
  EXPECT_FALSE(shown("bans.open.w1/401"));
}

// While the tab is shown the list is read again 30 s after the last read,
// a failed read too (no longer wait after a failure), never while no answer
// has come.
// A decision's message stands under the ban it is about, in view on a
// 1280x720 window, not after the whole list; another page empties it.
// Without two-factor sign-in the refusal stands there before any question.
TEST_F(bansPeerTest, ADecisionsMessageStandsUnderItsBanInView) {
  smallWindow();
  // Where text is drawn in a frame, and the undo button of rook's ban.
  auto drawnAt = [&](const std::string& text) {
    std::vector<rect> out;
    kit.noted.clear();
    for (const layoutNote& n : testing::drawnTexts([&] { frame(); }))
      if (n.what == text) out.push_back(n.box);
    return out;
  };
  auto underTheButton = [&](const std::string& text) {
    const std::vector<rect> at = drawnAt(text);
    ASSERT_EQ(at.size(), 1u) << text;
    const rect button = kit.noted["bans.undo.w1/401"];
    ASSERT_GT(button.w, 0);
    EXPECT_GT(at[0].y, button.y + button.h) << "below the buttons";
    EXPECT_LT(at[0].y, button.y + button.h + 40) << "next to them";
    EXPECT_LE(at[0].y + at[0].h, 720) << "in view";
  };

  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  open(tabBans);
  pressIn("bans", "bans.undo.w1/401");
  ASSERT_TRUE(kit.modal);
  kit.setValue("modal.input", "   ");
  kit.modal->finish(true);
  underTheButton("The reason is required.");
  shotAs("bans-reason-in-view");
  open(tabUsers);
  frame();
  open(tabBans);
  frame();
  EXPECT_TRUE(con().bans->msg.empty()) << "left with its page";
  EXPECT_TRUE(drawnAt("The reason is required.").empty());

  roomInStep();
  auto in = client_.LoginWith(ctx(), "mira", "staff keys open doors", "", nullptr);
  ASSERT_TRUE(in) << in.error().text();
  g.sess = {url(), in->Token, "mira"};
  g.setScene(newAdminScene(g));
  ASSERT_TRUE(idle());
  open(tabBans);
  pressIn("bans", "bans.undo.w1/401");
  EXPECT_FALSE(kit.modal) << "nothing is asked";
  underTheButton("Turn on two-factor sign-in before you change anything here.");
  EXPECT_EQ(requestsTo("POST", "/api/admin/worlds/w1/bans/401/undo").size(), 0u);
}

TEST_F(bansPeerTest, TheListIsReadAgainAfter30Seconds) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  open(tabBans);
  const size_t asked = requestsTo("GET", "/api/admin/bans").size();
  ASSERT_TRUE(idle());
  EXPECT_EQ(requestsTo("GET", "/api/admin/bans").size(), asked) << "fresh: no new read";
  script({{"path", "/api/admin/bans"}, {"method", "GET"}, {"answer", "unavailable"}, {"times", 2}});
  for (size_t n = 1; n <= 2; ++n) {
    con().bans->at -= std::chrono::seconds(31);
    ASSERT_TRUE(idle());
    EXPECT_EQ(requestsTo("GET", "/api/admin/bans").size(), asked + n);
    EXPECT_FALSE(con().bans->err.empty());
  }
  con().bans->at -= std::chrono::seconds(31);
  ASSERT_TRUE(idle());
  EXPECT_EQ(requestsTo("GET", "/api/admin/bans").size(), asked + 3) << "30 s after two failures, as after none";
  EXPECT_TRUE(con().bans->err.empty());
  con().bans->loaded = false;
  con().bans->at -= std::chrono::seconds(31);
  ASSERT_TRUE(idle());
  EXPECT_EQ(requestsTo("GET", "/api/admin/bans").size(), asked + 3) << "not before a first answer";
}

// Replies are not matched to their reads: an older one that arrives last
// is the list shown.
TEST_F(bansPeerTest, TheLastReplyToArriveWins) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  open(tabBans);
  ASSERT_TRUE(con().bans->data);
  const size_t all = (*con().bans->data)["bans"].size();
  ASSERT_GT(all, 0u);
  const size_t asked = requestsTo("GET", "/api/admin/bans").size();
  script({{"path", "/api/admin/bans"}, {"method", "GET"}, {"answer", "late"}, {"delay_ms", 2500}});
  script({{"path", "/api/admin/bans"},
          {"method", "GET"},
          {"answer", {{"status", 200}, {"body", {{"bans", json::array()}, {"waiting", 0}}}}}});
  con().bans->at -= std::chrono::seconds(31);
  frame();  // the first read, answered late
  con().bans->at -= std::chrono::seconds(31);
  frame();  // the second, answered at once
  ASSERT_TRUE(drainUntil([&] {
    frame();
    return con().bans->data && (*con().bans->data)["bans"].empty();
  }));
  ASSERT_TRUE(idle());
  EXPECT_EQ(requestsTo("GET", "/api/admin/bans").size(), asked + 2);
  ASSERT_TRUE(con().bans->data);
  EXPECT_EQ((*con().bans->data)["bans"].size(), all) << "the older reply arrived last";
}

// The moderator of w1 sees that world's bans; a decision forged past the
// hidden rights is refused by the server, shown, and changes nothing.
TEST_F(bansPeerTest, TheModeratorsForgedDecisionIsRefused) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  open(tabBans);
  ASSERT_TRUE(con().bans->data);
  for (auto& b : (*con().bans->data)["bans"]) EXPECT_EQ(b["world"], "w1");
  press("bans.undo.w1/401");
  ASSERT_TRUE(kit.modal);
  kit.setValue("modal.input", "forged");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(con().bans->bad);
  EXPECT_EQ(con().bans->msg, "Only a server administrator of that world undoes its bans.");
  open(tabBans);
  EXPECT_TRUE(shown("bans.undo.w1/401")) << "still waiting";
}

// The staff actions in a stand-in world page: the alarming one in red, "Mark
// as seen" reloading the section and the host's list; a reply for a world no
// longer selected is dropped.
TEST_F(bansPeerTest, StaffActionsMarkedSeenInAStandInHost) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  staffActionsRec rec;
  std::string sel = "w1";
  int reloaded = 0;
  std::string failure;
  auto selOf = [&] { return sel; };
  adminTabs[tabWorlds].draw = [&](adminScene& s, Image& dst, rect area) {
    pane p = beginPane(dst, "worlds", {area.x + 1, area.y + 1, area.w - 2, area.h - 2});
    drawStaffActions(s, p, rec, sel, selOf, [&] { ++reloaded; }, [&](const std::string& e) { failure = e; });
    p.end();
  };
  con().tab = tabWorlds;
  loadStaffActions(con(), rec, "w1", selOf);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(rec.data);
  EXPECT_EQ((*rec.data)["unseen"], 1);
  shotAs("staff-actions");
  press("staffacts.ack");
  ASSERT_TRUE(idle());
  EXPECT_EQ(reloaded, 1);
  EXPECT_TRUE(failure.empty());
  EXPECT_EQ((*rec.data)["unseen"], 0);
  EXPECT_FALSE(shown("staffacts.ack"));

  const json before = *rec.data;
  loadStaffActions(con(), rec, "w2", selOf);  // w1 stays selected
  ASSERT_TRUE(idle());
  EXPECT_EQ(*rec.data, before);
}

}  // namespace
}  // namespace qm::desk
