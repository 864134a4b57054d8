// The winners section against the local peer: a setup previewed, the
// declaration open only for the previewed setup, declared once, its unsent
// mails finished, and the refusals shown.
#include <gtest/gtest.h>

#include "internal/desk/console/worlds/winners.h"
#include "internal/desk/console/worlds/worlds_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class winnersTest : public testing::worldsPeerTest {
 protected:
  // The section of w1 in a pop-up, as the End the world pop-up shows it.
  void showWinners() {
    openWorld("w1");
    worlds().win = std::make_shared<winTab>();
    worlds().win->world = "w1";
    console().gpop = adminPop{"w.win", "Winners", [](adminScene& s, pane& q) {
                                drawWinnersSection(s, *s.worlds, q, "w1", "Aldermoor");
                              }};
    loadWinners(console(), worlds(), "w1");
    ASSERT_TRUE(idle());
    ASSERT_TRUE(win().data) << win().err;
  }
  winTab& win() { return *worlds().win; }
  // Clicks the button noted under note, scrolling the pop-up until it shows.
  void press(const std::string& note) {
    for (double y = 0; y < 6000; y += 200) {
      kit.scroll("gp.w.win").y = y;
      kit.noted.clear();
      frame();
      const rect r = kit.noted[note];
      if (r.w > 0 && r.y > 60 && r.y + r.h < g.h - 20) return frame(int(r.x + r.w / 2), int(r.y + r.h / 2));
    }
    ADD_FAILURE() << "no button " << note;
  }
  // Whether a press of the declaration's button asks its question.
  bool declareOpens() {
    press("w.win.declare");
    const bool asked = kit.modal != nullptr;
    if (asked) kit.modal->finish(false);
    return asked;
  }
  void shotAs(const std::string& name) { shot(("console/worlds/" + name).c_str()); }
  // The development board with two places, 50 QMC and an item for rank 1.
  void fillSetup() {
    kit.setCheck(winKey("development", {"on"}), true);
    frame();
    kit.setChoice(winKey("development", {"n"}), "2");
    kit.setValue(winKey("development", 1, "qmc"), "50");
    const auto opts = winItemOpts(win());
    ASSERT_GT(opts.size(), 1u);
    kit.setChoice(winKey("development", 1, "item"), opts[1].v);
    kit.setValue(winKey("development", 1, "itemn"), "2");
    press(winKey("development", 1, "add"));
    ASSERT_EQ(win().items["development.1"].size(), 1u) << win().msg;
    kit.setValue("w.win.excl", "  nobody ");
    press("w.win.excl.add");
    kit.setValue("w.win.excl", "NOBODY");
    press("w.win.excl.add");
    EXPECT_EQ(win().excluded, std::vector<std::string>{"nobody"});
    EXPECT_EQ(kit.value("w.win.excl"), "");
  }
  void stopMailsAfter(int n) {
    auto r = ctl_->Post("/__peer/admin/winners-mail-stop", json{{"world", "w1"}, {"after", n}}.dump(),
                        "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
};

TEST_F(winnersTest, DeclarationOpensOnlyForThePreviewedSetup) {
  asSigrid();
  showWinners();
  fillSetup();
  shotAs("winners-setup");
  EXPECT_FALSE(declareOpens());  // no preview yet
  press("w.win.save");
  ASSERT_TRUE(idle());
  EXPECT_EQ(win().msg, "The setup is saved.");
  press("w.win.preview");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(win().preview) << win().msg;
  EXPECT_EQ((*win().preview)["unmatched"], json::array({"nobody"}));
  shotAs("winners-preview");
  EXPECT_TRUE(declareOpens());

  // Any edit closes it; undoing the edit opens it again without a request.
  kit.setValue(winKey("development", 1, "qmc"), "51");
  EXPECT_FALSE(declareOpens());
  shotAs("winners-stale");
  kit.setValue(winKey("development", 1, "qmc"), "50");
  win().excluded.push_back("other");
  EXPECT_FALSE(declareOpens());
  win().excluded.pop_back();
  EXPECT_TRUE(declareOpens());
  EXPECT_EQ(console().pending, 0);

  press("w.win.declare");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  EXPECT_EQ(kit.modal->ok, "Declare the winners");
  confirmModal();
  EXPECT_EQ(win().msg, "The winners are declared and the mails are sent.") << win().msg;
  EXPECT_EQ((*win().data)["doc"]["declared"], true);
  EXPECT_EQ((*win().data)["doc"]["mailed"], true);
  const json w = writes();
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w.back()["path"], "/api/admin/worlds/w1/winners/declare");
  EXPECT_EQ(w.back()["body"]["setup"]["boards"]["development"]["places"][0]["reward"],
            (json{{"qmc", 50}, {"items", {{(*win().data)["items"][0]["id"].get<std::string>(), 2}}}}));
  kit.noted.clear();
  shotAs("winners-declared");
  EXPECT_EQ(kit.noted["w.win.declare"].w, 0);
}

TEST_F(winnersTest, UnsentMailsAreFinishedAndAFailedListWaitsForTheNextLoad) {
  asSigrid();
  showWinners();
  fillSetup();
  press("w.win.preview");
  ASSERT_TRUE(idle());
  stopMailsAfter(1);
  press("w.win.declare");
  confirmModal();
  ASSERT_TRUE(idle());
  EXPECT_EQ((*win().data)["doc"]["mailed"], false);
  shotAs("winners-unsent");

  press("w.win.finish");
  ASSERT_TRUE(idle());
  EXPECT_EQ(win().msg, "The mails are sent.");
  EXPECT_EQ((*win().data)["doc"]["mailed"], true);
  EXPECT_EQ(writes().back()["body"], (json{{"confirm", "declare"}}));

  // The declared winners are asked for once per load.
  auto r = ctl_->Post("/__peer/script",
                      json{{"path", "/api/admin/worlds/w1/winners/preview"},
                           {"answer", {{"status", 409}, {"body", {{"error", "busy"}, {"message", "Try later."}}}}},
                           {"times", 5}}
                          .dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  win().preview.reset();
  loadWinners(console(), worlds(), "w1");
  ASSERT_TRUE(idle());
  EXPECT_EQ(win().msg, "Try later.");
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(console().pending, 0);
  loadWinners(console(), worlds(), "w1");
  ASSERT_TRUE(idle());
  EXPECT_EQ(win().msg, "Try later.");
}

TEST_F(winnersTest, AServerAdminMayPreviewButNotDeclare) {
  auto r = ctl_->Post("/__peer/admin/world-role", json{{"username", "grace"}, {"world", "w1"}, {"level", 2}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  as("grace", testing::kGracePassword, testing::kGraceSecret);
  showWinners();
  fillSetup();
  press("w.win.preview");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(win().preview) << win().msg;
  press("w.win.declare");  // greyed, with the reason: nothing is asked
  EXPECT_FALSE(kit.modal);
  EXPECT_NE(drawnText().find("Declaring the winners needs a SuperAdmin.\n"), std::string::npos);
  EXPECT_TRUE(win().preview);  // the preview and its print stay
  EXPECT_FALSE(win().previewOf.empty());

  // A reply for a world left behind clears busy and nothing else.
  press("w.win.save");
  win().world = "w2";
  ASSERT_TRUE(idle());
  EXPECT_FALSE(win().busy);
  EXPECT_EQ(win().msg, "");
}

}  // namespace
}  // namespace qm::desk
