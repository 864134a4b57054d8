// The Flags tab against the local peer: cases decided with their notes,
// device and address bans set and lifted, grants, the lookup and its
// activity, the pair report, the thresholds and the automation watch, as the
// two-factor super administrator and as the moderator of w1.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "internal/desk/console/accounts/flags.h"
#include "internal/desk/console/accounts/install.h"
#include "internal/desk/console/accounts/accounts_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class flagsPeerTest : public testing::consolePeerTest {
 protected:
  void SetUp() override {
    consolePeerTest::SetUp();
    installConsoleAccounts();
  }
  void asSigrid() {
    signInConsole("sigrid", testing::kSigridPassword, testing::kSigridSecret);
    ASSERT_TRUE(idle());
    console().openTab(tabFlags);
    frame();
    ASSERT_TRUE(idle());
  }
  flagsTab& fl() { return *console().flags; }
  void press(const std::string& note) { pressIn("flags", note); }
  // Frames (and answers) until the console is idle again.
  void settle() { ASSERT_TRUE(idle()); }
  void choose(std::int64_t id) {
    fl().sel = id;
    settle();
  }
  void shotAs(const std::string& name) { shot(("console/accounts/" + name).c_str()); }
  // The picture with the widget noted under note at height at of the window.
  void shotAt(const std::string& note, const std::string& name, double at = 600) {
    kit.scroll("flags").y = 0;
    kit.noted.clear();
    frame();
    const rect r = kit.noted[note];
    ASSERT_GT(r.w, 0) << note;
    kit.scroll("flags").y = std::max(0.0, r.y - at);
    shotAs(name);
  }
  // Clicks row i of the table noted under note, scrolled into view.
  void clickRow(const std::string& note, int i) {
    kit.scroll("flags").y = 0;
    kit.noted.clear();
    frame();
    rect r = kit.noted[note];
    ASSERT_GT(r.w, 0) << note;
    kit.scroll("flags").y = std::max(0.0, r.y - 260);
    kit.noted.clear();
    frame();
    r = kit.noted[note];
    frame(int(r.x + 20), int(r.y + 26 + 30 * i + 15));
  }
  static json bodyOf(const json& q) {
    const json& b = q.contains("body") ? q["body"] : json();
    return b.is_string() ? json::parse(b.get<std::string>(), nullptr, false) : b;
  }
  json lastBody(const std::string& path) {
    auto sent = requestsTo("POST", path);
    return sent.empty() ? json() : bodyOf(sent.back());
  }
  // A call of the administrative interface with the console's own token, as
  // another console of the same staff member would make it.
  int elsewhere(const std::string& method, const std::string& path, const json& body = json()) {
    httplib::Headers h{{"Authorization", "Bearer " + g.sess.Token}};
    auto r = method == "GET" ? ctl_->Get(path, h) : ctl_->Post(path, h, body.dump(), "application/json");
    return r ? r->status : -1;
  }
  const json* caseOf(std::int64_t id) {
    for (const json& c : fl().cases)
      if (c.value("id", 0) == id) return &c;
    return nullptr;
  }
};

// The open cases with their counts, the decided ones behind the switch; a
// red device case banned, then cleared (its holds lifted); a short note
// leaves every decision without a request.
TEST_F(flagsPeerTest, ARedCaseIsBannedThenCleared) {
  asSigrid();
  EXPECT_TRUE(fl().loaded);
  EXPECT_EQ(fl().red, 1);
  EXPECT_EQ(fl().yellow, 7);
  EXPECT_EQ(fl().cases.size(), 8u) << "open cases only";
  EXPECT_EQ(fl().bans.size(), 4u);
  EXPECT_EQ(fl().grants.size(), 4u);
  shotAs("flags");
  // The page as drawn: the introduction (wrapped over lines), the count,
  // and the levels in their colours.
  const auto notes = testing::drawnTexts([&] { frame(); });
  std::string flat;
  for (const auto& n : notes) flat += n.what + " ";
  EXPECT_NE(flat.find("Accounts that share a physical device are a RED case: they are put on hold until you decide. "
                      "Three or more accounts on one address, each on its own device, are a Yellow case: nothing is "
                      "done to them. Two more kinds of Yellow case watch how accounts act together: a pair that "
                      "writes and trades with each other a lot (Together), and an account that only attacks one "
                      "player who never attacks back (Attacks); nothing is done to them either. Clear a case if it "
                      "is harmless (a family on one computer), keep it open with a note, or ban the device (nobody "
                      "can register or sign in from it again). An address is banned only by hand, here. "),
            std::string::npos)
      << flat;
  EXPECT_NE(flat.find(" 1 red and 7 yellow cases are open. "), std::string::npos);
  EXPECT_NE(flat.find(" held (hold), held_twin (hold) "), std::string::npos);
  int red = 0, yellow = 0;
  for (const auto& n : notes) {
    if (n.what == "RED") red += testing::inkIn(screen, n.box, colBad);
    if (n.what == "Yellow") yellow += testing::inkIn(screen, n.box, colGold);
  }
  EXPECT_EQ(red, 1);
  EXPECT_GE(yellow, 7);

  kit.setCheck("fl.all", true);
  frame();
  settle();
  EXPECT_EQ(fl().cases.size(), 10u);
  EXPECT_EQ(requestsTo("GET", "/api/admin/watch/cases").size(), 2u);

  choose(12);
  kit.setValue("fl.note", "  abcd  ");
  for (const char* b : {"fl.clear", "fl.keep", "fl.bandev", "fl.callow"}) press(b);
  EXPECT_FALSE(kit.modal);
  settle();
  EXPECT_TRUE(requestsTo("POST", "/api/admin/watch/cases/12/decide").empty());
  EXPECT_TRUE(requestsTo("POST", "/api/admin/watch/grants").empty());

  kit.setValue("fl.note", " Twins share one PC ");
  press("fl.bandev");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text,
            "Nobody will be able to register or sign in from the device of case 12 again. The accounts stay on hold; "
            "ban them in the Bans page if wanted. It is recorded under your name.");
  EXPECT_EQ(kit.modal->kind, "danger");
  kit.modal->finish(true);
  settle();
  EXPECT_EQ(fl().msg, "The device of case 12 is banned.");
  EXPECT_EQ(lastBody("/api/admin/watch/cases/12/decide"),
            (json{{"action", "ban_device"}, {"note", "Twins share one PC"}}));
  EXPECT_EQ(kit.value("fl.note"), "");
  ASSERT_TRUE(caseOf(12));
  EXPECT_EQ((*caseOf(12))["state"], "actioned");
  EXPECT_EQ(fl().bans.size(), 5u) << "the bans read again";
  shotAt("fl.together", "flags-red");

  kit.setValue("fl.note", "A family computer");
  press("fl.clear");
  settle();
  EXPECT_EQ(fl().msg, "Case 12 is cleared and its holds are lifted.");
  ASSERT_TRUE(caseOf(12));
  EXPECT_EQ((*caseOf(12))["state"], "cleared");
  EXPECT_EQ((*caseOf(12))["accounts"][0]["held"], false) << "held's own hold is lifted";
  kit.noted.clear();
  frame();
  EXPECT_FALSE(kit.noted.contains("fl.clear")) << "no controls on a cleared case";
  shotAt("fl.together", "flags-cleared");

  // The table's rows are kept between frames: each is the row its case makes
  // now, after the list was read again and after a case changed in place.
  auto rowsAsMade = [&](const char* when) {
    ASSERT_EQ(fl().caseRows.size(), fl().cases.size()) << when;
    for (std::size_t i = 0; i < fl().cases.size(); ++i) {
      const trow made = caseRow(fl().cases[i], fl().sel);
      ASSERT_EQ(fl().caseRows[i].cells.size(), made.cells.size()) << when;
      for (std::size_t j = 0; j < made.cells.size(); ++j) EXPECT_EQ(fl().caseRows[i].cells[j].t, made.cells[j].t) << when;
      EXPECT_EQ(fl().caseRows[i].sel, made.sel) << when;
    }
  };
  rowsAsMade("after the decisions");
  fl().cases[0]["accounts"][0]["username"] = "renamed_in_place";
  fl().cases[1]["state"] = "cleared";
  frame();
  rowsAsMade("after changes in place");
  EXPECT_NE(fl().caseRows[0].cells[3].t.find("renamed_in_place"), std::string::npos);
}

// A slow read of the open cases, overtaken by the read the switch asked
// for, must not bring the shorter list back when it lands.
TEST_F(flagsPeerTest, ALateCaseListIsDropped) {
  asSigrid();
  script({{"path", "/api/admin/watch/cases"}, {"method", "GET"}, {"answer", "stall"}, {"delay_ms", 600}});
  console().openTab(tabFlags);
  frame();  // the open cases asked for, slowly
  kit.setCheck("fl.all", true);
  frame();
  frame();  // every case asked for
  settle();
  EXPECT_EQ(fl().cases.size(), 10u);
  EXPECT_EQ(requestsTo("GET", "/api/admin/watch/cases").size(), 3u);
}

// The case list shown is read again once it is more than 30 s old, and not
// before.
TEST_F(flagsPeerTest, TheCaseListIsReadAgainEveryThirtySeconds) {
  asSigrid();
  const std::size_t before = requestsTo("GET", "/api/admin/watch/cases").size();
  fl().at -= std::chrono::seconds(29);
  frame();
  settle();
  EXPECT_EQ(requestsTo("GET", "/api/admin/watch/cases").size(), before);
  fl().at -= std::chrono::seconds(2);
  frame();
  settle();
  EXPECT_EQ(requestsTo("GET", "/api/admin/watch/cases").size(), before + 1);
}

// An address case: the days go only above 0, a decision empties the note
// at once, refused or not; a case grant needs 1 to 100; an
// address case without a tag shows no case grant.
TEST_F(flagsPeerTest, AnAddressCaseItsDaysAndItsGrant) {
  asSigrid();
  choose(11);
  script({{"path", "/api/admin/watch/cases/11/decide"}, {"method", "POST"},
          {"answer", {{"status", 500}, {"body", {{"error", "store_down"}, {"message", "The case store is down."}}}}}});
  kit.setValue("fl.note", "Three flats, one router");
  kit.setValue("fl.days", "-3");
  press("fl.banip");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  settle();
  EXPECT_EQ(fl().msg, "The case store is down.");
  EXPECT_TRUE(fl().bad);
  EXPECT_EQ(kit.value("fl.note"), "") << "emptied before the answer";
  EXPECT_FALSE(lastBody("/api/admin/watch/cases/11/decide").contains("days"));

  for (const char* days : {"", "0", "x"}) {
    kit.setValue("fl.days", days);
    kit.setValue("fl.note", "Keep this one open");
    press("fl.keep");
    settle();
    EXPECT_EQ(fl().msg, "The note was added to case 11.");
  }
  kit.setValue("fl.note", "A bot farm, for a week");
  kit.setValue("fl.days", " 7 ");
  press("fl.banip");
  ASSERT_TRUE(kit.modal);
  kit.setValue("fl.days", "");  // the days of the moment the button was pressed go
  kit.modal->finish(true);
  settle();
  EXPECT_EQ(fl().msg, "The address of case 11 is banned.");
  EXPECT_EQ(lastBody("/api/admin/watch/cases/11/decide"),
            (json{{"action", "ban_ip"}, {"note", "A bot farm, for a week"}, {"days", 7}}));

  // The case grant: "1" comes back in an emptied field; 101 or 0 sends nothing.
  kit.setCheck("fl.all", true);
  frame();
  settle();
  choose(11);
  kit.setValue("fl.note", "Students in one house");
  kit.setValue("fl.cextra", "  ");
  frame();
  EXPECT_EQ(kit.value("fl.cextra"), "1");
  for (const char* n : {"101", "0"}) {
    kit.setValue("fl.cextra", n);
    press("fl.callow");
  }
  settle();
  EXPECT_TRUE(requestsTo("POST", "/api/admin/watch/grants").empty());
  kit.setValue("fl.cextra", "3");
  press("fl.callow");
  settle();
  EXPECT_EQ(lastBody("/api/admin/watch/grants"),
            (json{{"tag", "ip:5b2e8d41c7a09f36"}, {"extra", 3}, {"reason", "Students in one house"}}));
  EXPECT_EQ(kit.value("fl.note"), "Students in one house") << "a grant keeps the note";
  EXPECT_EQ(fl().grants.size(), 5u);
  shotAt("fl.banip", "flags-address");

  choose(4);
  kit.noted.clear();
  frame();
  EXPECT_TRUE(kit.noted.contains("fl.banip"));
  EXPECT_FALSE(kit.noted.contains("fl.callow")) << "no tag of the four kinds";
}

// The grant form takes 0 (a grant taken away) to 100; its reason is emptied,
// address and extra kept.
TEST_F(flagsPeerTest, GrantsSavedAndTakenAway) {
  asSigrid();
  kit.setValue("fl.gaddr", " 203.0.113.7 ");
  kit.setValue("fl.gextra", "");
  kit.setValue("fl.greason", "abcd");
  frame();
  EXPECT_EQ(kit.value("fl.gextra"), "1");
  press("fl.grant");
  kit.setValue("fl.greason", "A school's room");
  kit.setValue("fl.gextra", "101");
  press("fl.grant");
  settle();
  EXPECT_TRUE(requestsTo("POST", "/api/admin/watch/grants").empty());
  kit.setValue("fl.gextra", "4");
  press("fl.grant");
  settle();
  EXPECT_EQ(lastBody("/api/admin/watch/grants"),
            (json{{"address", "203.0.113.7"}, {"extra", 4}, {"reason", "A school's room"}}));
  EXPECT_EQ(kit.value("fl.greason"), "");
  EXPECT_EQ(kit.value("fl.gaddr"), "203.0.113.7");
  EXPECT_EQ(fl().msg, "Saved. Clear the case if it is harmless: the extra places are then not flagged again.");
  EXPECT_EQ(fl().grants.size(), 5u);
  shotAt("fl.grant", "flags-grants");

  kit.setValue("fl.gextra", "0");
  kit.setValue("fl.greason", "The school closed");
  press("fl.grant");
  settle();
  EXPECT_EQ(fl().grants.size(), 4u);
}

// A lookup with its rows and the activity of the address (the first 12
// events of an account); a banned address with nothing seen shows both
// lines; blanks disable both buttons.
TEST_F(flagsPeerTest, ALookupWithItsActivity) {
  asSigrid();
  kit.setValue("fl.ip", "   ");
  press("fl.lookup");
  press("fl.activity");
  settle();
  EXPECT_TRUE(requestsTo("GET", "/api/admin/watch/lookup").empty());
  EXPECT_TRUE(requestsTo("GET", "/api/admin/watch/activity").empty());

  kit.setValue("fl.ip", " 203.0.113.7");
  press("fl.lookup");
  settle();
  ASSERT_TRUE(fl().look);
  EXPECT_EQ((*fl().look)["rows"].size(), 3u);
  press("fl.activity");
  settle();
  ASSERT_TRUE(fl().activity);
  EXPECT_EQ((*fl().activity)["accounts"][0]["events"].size(), 20u);
  auto q = requestsTo("GET", "/api/admin/watch/activity");
  ASSERT_EQ(q.size(), 1u);
  shotAt("fl.lookup", "flags-lookup", 300);

  kit.setValue("fl.ip", "198.51.100.9");
  press("fl.lookup");
  settle();
  ASSERT_TRUE(fl().look);
  EXPECT_TRUE((*fl().look)["rows"].empty());
  EXPECT_EQ((*fl().look)["ban"]["kind"], "ip");
  ASSERT_TRUE(fl().activity) << "editing the address keeps the report";

  // Not an address: the refusal is said, not an empty lookup.
  kit.setValue("fl.ip", "not-an-ip");
  press("fl.lookup");
  settle();
  EXPECT_FALSE(fl().look);
  EXPECT_TRUE(fl().bad);
  EXPECT_NE(fl().msg.find("That is not an IP address."), std::string::npos) << fl().msg;
}

// The tab's one line stands once, under the button whose answer it is, in
// view on a 1280x720 window: a grant's answer by the grants, a lookup's
// refusal by the lookup, not above them by the cases or the bans.
TEST_F(flagsPeerTest, TheLineStandsOnceUnderItsButtonInView) {
  smallWindow();
  asSigrid();
  struct tc {
    const char* box;
    const char* typed;
    const char* button;
    std::string said;
  } cases[] = {
      {"fl.greason", "A school's room", "fl.grant",
       "Saved. Clear the case if it is harmless: the extra places are then not flagged again."},
      {"fl.ip", "not-an-ip", "fl.lookup", ""},
  };
  kit.setValue("fl.gaddr", "203.0.113.7");
  for (tc& c : cases) {
    SCOPED_TRACE(c.button);
    kit.setValue(c.box, c.typed);
    press(c.button);
    settle();
    if (c.said.empty()) c.said = fl().msg;
    ASSERT_EQ(fl().msg, c.said);
    kit.noted.clear();
    std::vector<rect> at;
    for (const layoutNote& n : testing::drawnTexts([&] { frame(); }))
      if (c.said.starts_with(n.what) && !n.what.empty()) at.push_back(n.box);
    ASSERT_EQ(at.size(), 1u) << "said once";
    const rect button = kit.noted[c.button];
    EXPECT_GT(at[0].y, button.y + button.h) << "below its button";
    EXPECT_LT(at[0].y, button.y + button.h + 40) << "next to it";
    EXPECT_GE(at[0].y, 0);
    EXPECT_LE(at[0].y + at[0].h, 720) << "in view";
  }
  shotAs("flags-lookup-refused-in-view");
}

// A row of the bans opens the confirmation; a ban of another kind is lifted
// by its kind, ":" and its tag.
TEST_F(flagsPeerTest, BansLiftedByTheirTag) {
  asSigrid();
  shotAt("fl.bans", "flags-bans", 300);
  ASSERT_EQ(fl().bans.size(), 4u);
  ASSERT_EQ(fl().bans[3]["kind"], "mac");
  clickRow("fl.bans", 3);
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, "The device or address 0f9e8d7c may register and sign in again. It is recorded under your name.");
  EXPECT_EQ(kit.modal->ok, "Lift the ban");
  kit.modal->finish(true);
  settle();
  EXPECT_EQ(lastBody("/api/admin/watch/bans/lift"), (json{{"tag", "mac:0f9e8d7c"}}));
  EXPECT_EQ(fl().msg, "The ban is lifted.");
  EXPECT_EQ(fl().bans.size(), 3u) << "read again";

  // Lifting it again elsewhere first: the refusal reaches the line.
  clickRow("fl.bans", 0);
  ASSERT_TRUE(kit.modal);
  ASSERT_EQ(elsewhere("POST", "/api/admin/watch/bans/lift", {{"tag", "hw:d41c07be22a9f3c5"}}), 200);
  kit.modal->finish(true);
  settle();
  EXPECT_EQ(fl().msg, "That device or address is not banned.");
  EXPECT_TRUE(fl().bad);

  // A click on a case row selects it and empties the line.
  clickRow("fl.cases", 1);
  EXPECT_EQ(fl().sel, 11);
  EXPECT_EQ(fl().msg, "");
}

// The pair report shows under its own case only.
TEST_F(flagsPeerTest, APairReportStaysWithItsCase) {
  asSigrid();
  choose(9);
  press("fl.together");
  settle();
  ASSERT_TRUE(fl().together);
  EXPECT_EQ(fl().togetherID, 9);
  EXPECT_EQ((*fl().together)["pairs"].size(), 1u);
  shotAt("fl.together", "flags-together");
  choose(8);
  EXPECT_EQ(fl().togetherID, 9);
  choose(9);
  EXPECT_TRUE(fl().together);
}

// The thresholds: a save sends the four typed numbers and the six without
// inputs as they were last read, not as they were changed meanwhile
// elsewhere, and nothing is read again.
TEST_F(flagsPeerTest, ThresholdsGoWithTheSixNumbersAsLastRead) {
  asSigrid();
  EXPECT_EQ(kit.value("fl.pc"), "40");
  EXPECT_EQ(kit.value("fl.rv"), "2");
  const json read = requestsTo("GET", "/api/admin/watch/settings");
  kit.setValue("fl.pc", "5.5");
  press("fl.savesettings");
  settle();
  EXPECT_TRUE(requestsTo("POST", "/api/admin/watch/settings").empty());
  json now = {{"pair_count", 40},  {"pair_days", 14},  {"attack_count", 25}, {"attack_hours", 48}, {"reg_ip_count", 3},
              {"reg_ip_days", 30}, {"reg_devices", 5}, {"linked_count", 3},  {"linked_days", 7},   {"busy_address", 12}};
  ASSERT_EQ(elsewhere("POST", "/api/admin/watch/settings", now), 200);
  kit.setValue("fl.pc", "-50");
  press("fl.savesettings");
  settle();
  const json sent = lastBody("/api/admin/watch/settings");
  EXPECT_EQ(sent["pair_count"], -50);
  EXPECT_EQ(sent["reg_devices"], 2) << "as last read";
  EXPECT_EQ(sent.size(), 10u);
  EXPECT_EQ(fl().msg,
            "The numbers are saved. The registration limits apply at once; the cases at the next hourly count.");
  EXPECT_EQ(requestsTo("GET", "/api/admin/watch/settings").size(), read.size()) << "nothing read again";
  EXPECT_EQ(kit.value("fl.pc"), "-50");
  EXPECT_EQ(kit.value("fl.rv"), "2");
  shotAt("fl.savesettings", "flags-thresholds");
}

// Thresholds never read: the six numbers without inputs are empty, so
// nothing is saved, and the failed read is not repeated by itself.
TEST_F(flagsPeerTest, UnreadThresholdsAreNotSaved) {
  script({{"path", "/api/admin/watch/settings"}, {"method", "GET"}, {"answer", "unavailable"}});
  asSigrid();
  for (const char* id : {"fl.pc", "fl.pd", "fl.ac", "fl.ah"}) kit.setValue(id, "9");
  press("fl.savesettings");
  settle();
  for (int i = 0; i < 5; ++i) frame();
  settle();
  EXPECT_TRUE(requestsTo("POST", "/api/admin/watch/settings").empty());
  EXPECT_EQ(requestsTo("GET", "/api/admin/watch/settings").size(), 1u);
}

// The automation watch: before a good read the line says the Monitor
// sentence, the fields are empty and every mode button is on; a mode switch
// reads the watch again; the numbers go with the mode of the last reply.
TEST_F(flagsPeerTest, TheAutomationWatch) {
  script({{"path", "/api/admin/watch/bot"}, {"method", "GET"}, {"answer", "unavailable"}});
  asSigrid();
  EXPECT_FALSE(fl().bot);
  EXPECT_EQ(kit.value("bw.vol"), "");
  for (int i = 0; i < 3; ++i) frame();
  settle();
  EXPECT_EQ(requestsTo("GET", "/api/admin/watch/bot").size(), 1u) << "a failed read is not repeated by itself";
  shotAt("bw.mode.monitor", "flags-bot-unread", 400);
  EXPECT_NE(testing::textsOf([&] { frame(); }).find("Now: Monitor: cases are opened, nobody is asked or locked."),
            std::string::npos);
  press("bw.save");
  settle();
  EXPECT_TRUE(requestsTo("POST", "/api/admin/watch/bot").empty()) << "no numbers to save";

  press("bw.mode.monitor");  // enabled: the mode is not known yet
  settle();
  EXPECT_EQ(lastBody("/api/admin/watch/bot"), (json{{"mode", "monitor"}}));
  ASSERT_TRUE(fl().bot) << "read again after the switch";
  EXPECT_EQ(kit.value("bw.vol"), "900");
  press("bw.mode.enforce");
  settle();
  EXPECT_EQ(lastBody("/api/admin/watch/bot"), (json{{"mode", "enforce"}}));
  EXPECT_EQ(fl().botMsg, "The mode is now enforce.");
  EXPECT_EQ((*fl().bot)["settings"]["mode"], "enforce");
  press("bw.mode.enforce");  // off now: it is the mode shown
  settle();
  EXPECT_EQ(requestsTo("POST", "/api/admin/watch/bot").size(), 2u);

  kit.setValue("bw.pts", "5.5");
  press("bw.save");
  settle();
  EXPECT_EQ(requestsTo("POST", "/api/admin/watch/bot").size(), 2u);
  kit.setValue("bw.pts", " 5 ");
  kit.setValue("bw.wrong", "-1");
  ASSERT_EQ(elsewhere("POST", "/api/admin/watch/bot", {{"mode", "off"}}), 200);
  const std::size_t reads = requestsTo("GET", "/api/admin/watch/bot").size();
  press("bw.save");
  settle();
  json sent = lastBody("/api/admin/watch/bot");
  EXPECT_EQ(sent["mode"], "enforce") << "the mode of the last reply";
  EXPECT_EQ(sent["points"], 5);
  EXPECT_EQ(sent["wrong_limit"], -1);
  EXPECT_EQ(sent["volume_hour"], 900);
  EXPECT_EQ(fl().botMsg, "The numbers are saved. They count at the next minute.");
  EXPECT_EQ(requestsTo("GET", "/api/admin/watch/bot").size(), reads) << "a save reads nothing";
  EXPECT_EQ(kit.value("bw.pts"), "5") << "typed numbers stay";
  shotAt("bw.mode.monitor", "flags-bot", 400);
}

// The moderator of w1 reads no case and cannot decide one, even forged.
TEST_F(flagsPeerTest, AWorldModeratorIsRefused) {
  signInConsole("moss", testing::kMossPassword, testing::kMossSecret);
  ASSERT_TRUE(idle());
  console().openTab(tabFlags);
  frame();
  settle();
  EXPECT_EQ(fl().err, "This needs full staff rights.");
  EXPECT_EQ(elsewhere("POST", "/api/admin/watch/cases/12/decide", {{"action", "clear"}, {"note", "forged note"}}),
            403);
  signInConsole("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  ASSERT_TRUE(idle());
  console().openTab(tabFlags);
  frame();
  settle();
  ASSERT_TRUE(caseOf(12));
  EXPECT_EQ((*caseOf(12))["state"], "open");
}

}  // namespace
}  // namespace qm::desk
