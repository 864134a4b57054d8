// The Backups tab against the local peer as the two-factor super
// administrator: a store made and followed to "ready", a store id with "/"
// as one segment, the policy saved and filled again once, a round followed,
// the key saved (kept out of every log), the client's bucket; and a world
// moderator's forged round refused.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/desk/console/ops/backups.h"
#include "internal/desk/console/ops/ops_testing.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class backupsPeerTest : public testing::opsPeerTest {
 protected:
  void open() {
    console().openTab(tabBackups);
    ASSERT_TRUE(idle());
    frame();  // the drawing asks for the bucket's state
    ASSERT_TRUE(idle());
    ASSERT_TRUE(tab().loaded);
    ASSERT_TRUE(tab().err.empty()) << tab().err;
  }
  backupsTab& tab() { return *console().backups; }
  void press(const std::string& note) {
    pressIn(console().gpop ? "gp." + console().gpop->key : "backups", note);
    ASSERT_TRUE(idle());
  }
  // Opens the tool behind the button noted note.
  void tool(const std::string& note, const std::string& key) {
    console().closePop();
    press(note);
    ASSERT_TRUE(console().gpop);
    ASSERT_EQ(console().gpop->key, key);
    frame();
  }
  void ok(const std::string& kind) {
    ASSERT_TRUE(kit.modal);
    EXPECT_EQ(kit.modal->kind, kind);
    kit.modal->finish(true);
    ASSERT_TRUE(idle());
  }
  // Lets the poll run now, as if its period had passed.
  void pollDue() {
    tab().loads.at -= std::chrono::seconds(20);
    frame();
    ASSERT_TRUE(idle());
  }
  // The next GET of path is refused with message.
  void refuseNext(const std::string& path, const std::string& message) {
    const json rule = {{"path", path},
                       {"method", "GET"},
                       {"answer", {{"status", 503}, {"body", {{"error", "storage_down"}, {"message", message}}}}}};
    auto r = ctl_->Post("/__peer/script", rule.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  json store(const std::string& name) {
    for (const json& s : tab().data->value("stores", json::array()))
      if (s["name"] == name) return s;
    return nullptr;
  }
  // The page scrolled so that the store's name is in view, then drawn.
  void showStore(const std::string& note) {
    kit.scroll("backups").y = 0;
    kit.noted.clear();
    frame();
    const rect r = kit.noted[note];
    kit.scroll("backups").y = std::max(0.0, r.y - 260);
    frame();
  }
};

TEST_F(backupsPeerTest, AStoreIsMadeAndFollowedToReady) {
  asSigrid();
  open();
  EXPECT_EQ(tab().pollPeriod(), std::chrono::seconds(15));
  EXPECT_TRUE(tab().synced);
  frame();
  shot("console/ops/backups");

  tool("bk.tool.newstore", "bk.newstore");
  shot("console/ops/backup-newstore");
  const std::size_t before = writes().size();
  struct refusal {
    const char* name;
    const char* budget;
    const char* lock;
    const char* msg;
  };
  for (const refusal& r : {refusal{" ", "110", "", "Give the store a name."},
                           refusal{"Second store", "0", "", "Type the budget as a whole number of gigabytes."},
                           refusal{"Second store", "1.5", "", "Type the budget as a whole number of gigabytes."},
                           refusal{"Second store", "110", "-1", "Type the lock as a whole number of days (0 for none)."}}) {
    kit.setValue("bk.new.name", r.name);
    kit.setValue("bk.new.budget", r.budget);
    kit.setValue("bk.new.lock", r.lock);
    press("bk.new.make");
    EXPECT_FALSE(kit.modal) << r.msg;
    EXPECT_EQ(tab().msg, r.msg);
    EXPECT_TRUE(tab().bad);
  }
  EXPECT_EQ(writes().size(), before);

  kit.setValue("bk.new.name", "Second store");
  kit.setValue("bk.new.budget", " 110 ");
  kit.setValue("bk.new.lock", "");
  kit.setValue("bk.new.start", "");
  press("bk.new.make");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Make the store");
  EXPECT_EQ(kit.modal->text,
            "Make the backup store \"Second store\" at Oracle?\n\nA private bucket is created in the compartment "
            "qm-backups of us-ashburn-1. Budget 110 GB; if it were ever full it would cost about $2.55 a month (the "
            "first 10 GB of the account are free). Files are locked against deletion for 7 day(s).\n\nThe steps are "
            "shown here as they happen. If one fails, what was made is removed again.");
  // The store costs money: Enter does not make it, only the dialog's OK.
  EXPECT_EQ(kit.modal->kind, "danger");
  enter();
  ASSERT_TRUE(kit.modal);
  EXPECT_TRUE(requestsTo("POST", "/api/admin/backups/stores").empty());
  ok("danger");
  const json w = writes().back();
  EXPECT_EQ(w["path"], "/api/admin/backups/stores");
  EXPECT_EQ(w["body"], json({{"name", "Second store"}, {"budget_gb", 110}, {"start_gb", 0}, {"lock_days", 7},
                             {"tier", "Standard"}}));
  EXPECT_EQ(tab().msg, "The store is being made: its steps appear above.");
  EXPECT_FALSE(tab().bad);
  EXPECT_EQ(kit.value("bk.new.name"), "");
  EXPECT_EQ(kit.value("bk.new.budget"), "");
  EXPECT_EQ(kit.choice("bk.new.tier"), "Standard");  // the tier and the lock keep theirs

  // The tab reloaded: the store shows "creating", and the poll is every 2 s,
  // also while the window stays open over the tab.
  ASSERT_TRUE(console().gpop);
  ASSERT_EQ(store("Second store")["stage"], "creating");
  EXPECT_EQ(tab().pollPeriod(), std::chrono::seconds(2));
  advanceClock(4000);
  pollDue();
  ASSERT_TRUE(console().gpop);
  const json mid = store("Second store");
  ASSERT_EQ(mid["stage"], "creating");
  EXPECT_EQ(mid["steps"].size(), 3u);
  console().closePop();
  showStore("bk.dismiss.trial");
  shot("console/ops/backups-creating");
  // A store being made has no buttons yet.
  const std::string id = mid["id"];
  EXPECT_EQ(kit.noted.count("bk.budget." + id), 0u);
  EXPECT_EQ(kit.noted.count("bk.retire." + id), 0u);

  advanceClock(4000);
  pollDue();
  EXPECT_EQ(store("Second store")["stage"], "ready");
  EXPECT_EQ(tab().pollPeriod(), std::chrono::seconds(15));
  frame();
  EXPECT_GT(kit.noted["bk.retire." + id].w, 0);
  EXPECT_GT(kit.noted["bk.budget." + id].w, 0);
}

TEST_F(backupsPeerTest, AStoreIdWithASlashIsOneSegmentAndListsAreKeptApart) {
  asSigrid();
  open();
  // "eu/old" reaches the peer as one store: unescaped it would name nothing.
  press("bk.files.eu/old");
  ASSERT_EQ(tab().filesStore, "eu/old");
  ASSERT_TRUE(tab().files) << tab().msg;
  EXPECT_EQ((*tab().files)["total"], 2);
  showStore("bk.files.eu/old");
  shot("console/ops/backups-files");

  kit.setValue("bk.budget.eu/old", "eighty");
  press("bk.budget.eu/old");
  EXPECT_EQ(tab().msg, "Type the budget as a whole number of gigabytes.");
  kit.setValue("bk.budget.eu/old", " 80 ");
  press("bk.budget.eu/old");
  EXPECT_EQ(tab().msg, "The budget was changed.");
  EXPECT_EQ(store("Old Frankfurt store")["budget_gb"], 80);
  EXPECT_EQ(kit.value("bk.budget.eu/old"), "");
  EXPECT_EQ(requestsTo("POST", "/api/admin/backups/stores/eu/old/budget").size(), 1u);
  // The list stays open across the reload.
  EXPECT_EQ(tab().filesStore, "eu/old");

  // Two lists asked for at once: only the one wanted last is shown.
  tab().loadFiles(console(), "main");
  tab().loadFiles(console(), "eu/old");
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().filesStore, "eu/old");
  EXPECT_EQ((*tab().files)["total"], 2);

  // Retiring asks a plain question: cancelling sends nothing, Enter retires.
  const std::size_t before = writes().size();
  press("bk.retire.main");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "");
  EXPECT_EQ(kit.modal->ok, "Retire");
  EXPECT_EQ(kit.modal->text,
            "Retire \"Main store\"?\n\nIt takes no more backups. What it holds stays in the Oracle bucket (you can still "
            "read it, and it keeps costing what it costs). You cannot undo this.");
  kit.modal->finish(false);
  ASSERT_TRUE(idle());
  EXPECT_EQ(writes().size(), before);
  press("bk.retire.main");
  enter();
  ASSERT_TRUE(idle());
  EXPECT_EQ(writes().size(), before + 1);
  EXPECT_EQ(tab().msg, "The store was retired.");
  EXPECT_EQ(store("Main store")["stage"], "retired");
  // A failed store has only "Remove this entry", which goes without a question.
  EXPECT_EQ(kit.noted.count("bk.budget.trial"), 0u);
  press("bk.dismiss.trial");
  EXPECT_EQ(tab().msg, "The entry was removed.");
  EXPECT_TRUE(store("Trial store").is_null());

  // A failed list closes it.
  refuseNext("/api/admin/backups/stores/main/files", "Oracle did not answer.");
  press("bk.files.main");
  EXPECT_EQ(tab().msg, "Oracle did not answer.");
  EXPECT_TRUE(tab().bad);
  EXPECT_EQ(tab().filesStore, "");
  EXPECT_FALSE(tab().files);
}

TEST_F(backupsPeerTest, AFailedLoadShowsOnlyItsErrorAndIsNotPolled) {
  asSigrid();
  refuseNext("/api/admin/backups", "The backup service is down.");
  console().openTab(tabBackups);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(tab().loaded);
  EXPECT_EQ(tab().err, "The backup service is down.");
  EXPECT_FALSE(tab().data);
  const std::size_t asked = requestsTo("GET", "/api/admin/backups").size();
  pollDue();
  EXPECT_EQ(requestsTo("GET", "/api/admin/backups").size(), asked);
  EXPECT_TRUE(requestsTo("GET", "/api/admin/downloads").empty());
  // Opening the tab again loads again, and the error goes.
  open();
  EXPECT_TRUE(tab().data);
}

TEST_F(backupsPeerTest, ThePolicyIsSavedAndFilledAgainOncePerSave) {
  asSigrid();
  open();
  tool("bk.tool.policy", "bk.policy");
  EXPECT_EQ(kit.value("bk.every"), "6");
  EXPECT_EQ(kit.value("bk.totalgb"), "1000");
  EXPECT_EQ(kit.choice("bk.onfull"), "prune");
  // The click that opened the window toggled nothing in it.
  for (const char* id : {"bk.on", "bk.db", "bk.state", "bk.config", "bk.worlds"}) EXPECT_TRUE(kit.checks[id]) << id;
  shot("console/ops/backup-policy");

  // Typing survives the polls.
  kit.setValue("bk.every", "12");
  console().closePop();
  pollDue();
  EXPECT_EQ(kit.value("bk.every"), "12");

  tool("bk.tool.policy", "bk.policy");
  const std::size_t before = writes().size();
  kit.setValue("bk.keepdaily", "");
  press("bk.policy.save");
  EXPECT_EQ(tab().msg, "Every number in the policy is a whole number.");
  EXPECT_TRUE(tab().bad);
  EXPECT_EQ(writes().size(), before);

  kit.setValue("bk.keepdaily", "21");
  kit.setCheck("bk.worlds", false);
  kit.setChoice("bk.onfull", "skip");
  press("bk.policy.save");
  EXPECT_EQ(tab().msg, "The policy was saved.");
  const json body = writes().back()["body"];
  EXPECT_EQ(body["every_hours"], 12);
  EXPECT_EQ(body["keep_daily"], 21);
  EXPECT_EQ(body["worlds"], false);
  EXPECT_EQ(body["on_full"], "skip");
  EXPECT_EQ(body["compartment"], "");
  EXPECT_EQ(body.size(), 19u);  // the compartment, the choice, five switches, twelve numbers
  // The reload after the save filled the form once from what the server
  // kept; the next polls leave it as typed.
  EXPECT_TRUE(tab().synced);
  EXPECT_EQ(kit.value("bk.keepdaily"), "21");
  kit.setValue("bk.every", "48");
  console().closePop();
  pollDue();
  EXPECT_EQ(kit.value("bk.every"), "48");

  // A refusal of the server keeps what was typed.
  tool("bk.tool.policy", "bk.policy");
  kit.setValue("bk.every", "500");
  press("bk.policy.save");
  EXPECT_EQ(tab().msg, "every_hours is a whole number from 1 to 168.");
  EXPECT_TRUE(tab().bad);
  EXPECT_EQ(kit.value("bk.every"), "500");
}

TEST_F(backupsPeerTest, ARoundIsFollowedToItsEnd) {
  asSigrid();
  open();
  press("bk.run");
  EXPECT_EQ(tab().msg, "A round of backups was started.");
  ASSERT_TRUE((*tab().data)["status"]["running"]);
  EXPECT_EQ(tab().pollPeriod(), std::chrono::seconds(3));
  // "Back up now" is off while the round runs; a forged second one is
  // refused and reloads nothing.
  frame();
  const std::size_t loadsBefore = requestsTo("GET", "/api/admin/backups").size();
  tab().post(console(), "/api/admin/backups/run", json::object(), "A round of backups was started.");
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, "A round of backups is running.");
  EXPECT_TRUE(tab().bad);
  EXPECT_EQ(requestsTo("GET", "/api/admin/backups").size(), loadsBefore);

  advanceClock(3000);
  pollDue();
  kit.scroll("backups").y = 0;
  frame();
  shot("console/ops/backups-running");
  advanceClock(5000);
  pollDue();
  EXPECT_FALSE((*tab().data)["status"]["running"]);
  const json steps = store("Main store")["steps"];
  EXPECT_EQ(steps.back()["text"], "The round ended: 5 made.");
  EXPECT_EQ((*tab().data)["runs"][0]["subject"], "w2");

  tool("bk.tool.things", "bk.things");
  shot("console/ops/backup-things");
  console().closePop();
  press("bk.check");
  ASSERT_FALSE(tab().check.empty());
  EXPECT_EQ(tab().check[0]["level"], "ok");
}

TEST_F(backupsPeerTest, TheKeyIsSavedAndKeptOutOfEveryLog) {
  asSigrid();
  open();
  ::testing::internal::CaptureStderr();
  const std::string typed = "qmpub1-dHlwZWQgYnkgdGhlIHRlc3Q";
  tool("bk.tool.key", "bk.key");
  kit.setValue("bk.key", "ssh-rsa AAAA");
  press("bk.key.save");
  ok("");
  EXPECT_TRUE(tab().bad);
  EXPECT_EQ(kit.value("bk.key"), "ssh-rsa AAAA");  // a refused key stays

  kit.setValue("bk.key", " " + typed + " ");
  press("bk.key.save");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Use this key");
  ok("");
  const std::string fp = (*tab().data)["key"]["fingerprint"];
  EXPECT_EQ(tab().msg, "The key was saved (fingerprint " + fp + ").");
  EXPECT_FALSE(tab().bad);
  EXPECT_EQ(kit.value("bk.key"), "");
  frame();
  shot("console/ops/backup-key");
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged.find(typed), std::string::npos);
  EXPECT_EQ(ctl_->Get("/__peer/requests")->body.find(typed), std::string::npos);
  EXPECT_EQ(writes().dump().find(typed), std::string::npos);
}

TEST_F(backupsPeerTest, TheClientBucketIsFilledOnceAndSaved) {
  asSigrid();
  open();
  ASSERT_TRUE(tab().dl);
  EXPECT_TRUE(tab().dlSynced);
  EXPECT_EQ(kit.value("dl.region"), "us-ashburn-1");
  EXPECT_EQ(requestsTo("GET", "/api/admin/downloads").size(), 1u);  // once, whatever the frames
  tool("bk.tool.downloads", "bk.downloads");
  kit.setValue("dl.bucket", " other ");
  press("bk.dl.save");
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().dlMsg, "The bucket was saved.");
  EXPECT_FALSE((*tab().dl)["ok"]);
  EXPECT_EQ(writes().back()["body"]["bucket"], "other");
  // A later check never overwrites what is being typed.
  kit.setValue("dl.region", "eu-frankfurt-1");
  press("bk.dl.check");
  ASSERT_TRUE(idle());
  EXPECT_EQ(kit.value("dl.region"), "eu-frankfurt-1");
  frame();
  shot("console/ops/backup-downloads");
  kit.setValue("dl.region", "us ashburn");
  press("bk.dl.save");
  EXPECT_EQ(tab().dlMsg, "The region is not valid.");
  EXPECT_TRUE(tab().dlBad);
}

TEST_F(backupsPeerTest, AModeratorsForgedRoundIsRefused) {
  as("moss", testing::kMossPassword, testing::kMossSecret);  // a moderator of w1
  open();
  const std::size_t before = writes().size();
  tab().post(console(), "/api/admin/backups/run", json::object(), "A round of backups was started.");
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, "This needs full staff rights.");
  EXPECT_TRUE(tab().bad);
  EXPECT_EQ(writes().size(), before);
  pollDue();
  EXPECT_FALSE((*tab().data)["status"]["running"]);
}

// For a moderator the page reads in full; its changes are greyed with the
// reason, and what he typed stays where it is.
TEST_F(backupsPeerTest, AModeratorReadsAndIsToldBeforeHeChanges) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  open();
  const std::size_t before = writes().size();
  kit.setValue("bk.budget.main", "80");
  for (const char* note : {"bk.run", "bk.budget.main", "bk.retire.main"}) {
    press(note);
    EXPECT_FALSE(kit.modal) << note;
  }
  EXPECT_EQ(kit.value("bk.budget.main"), "80");
  EXPECT_EQ(tab().msg, "");
  EXPECT_EQ(writes().size(), before);
  kit.scroll("backups").y = 0;
  shot("console/ops/backups-moderator");
  EXPECT_TRUE(drewText("This needs full staff rights."));
  press("bk.check");  // a read: his to ask
  EXPECT_FALSE(tab().check.empty());
}

// Signed in without two-factor, a staff member with every right changes
// nothing here: the page's changes and each tool's are greyed before the
// click, the server's sentence in view under them at 1280 x 720; nothing is
// asked or sent, what was typed stays, and a ticked canary box goes back
// with the sentence under it.
TEST_F(backupsPeerTest, WithoutTwoFactorEveryChangeIsGreyedWithTheReason) {
  smallWindow();
  as("mira", testing::kMiraPassword, nullptr);
  ASSERT_FALSE(console().twoFactor);
  const std::string no = "Turn on two-factor sign-in before you change anything here.";
  open();
  const std::size_t before = writes().size();
  kit.setValue("bk.budget.main", "80");
  for (const char* note : {"bk.run", "bk.budget.main", "bk.retire.main"}) {
    press(note);
    EXPECT_FALSE(kit.modal) << note;
  }
  EXPECT_EQ(kit.value("bk.budget.main"), "80");
  kit.scroll("backups").y = 0;
  EXPECT_GT(drawnInView(no).w, 0);
  struct toolCase {
    const char *button, *key, *box, *typed, *save;
  };
  for (const toolCase& c : std::vector<toolCase>{
           {"bk.tool.newstore", "bk.newstore", "bk.new.name", "cold", "bk.new.make"},
           {"bk.tool.key", "bk.key", "bk.key", "qmpub1-typed", "bk.key.save"},
           {"bk.tool.policy", "bk.policy", "bk.keepdaily", "9", "bk.policy.save"},
           {"bk.tool.downloads", "bk.downloads", "dl.bucket", "typed-bucket", "bk.dl.save"},
       }) {
    tool(c.button, c.key);
    kit.setValue(c.box, c.typed);
    press(c.save);
    EXPECT_FALSE(kit.modal) << c.save;
    EXPECT_EQ(kit.value(c.box), c.typed) << c.save;
    EXPECT_GT(drawnInView(no).w, 0) << c.key;
    shot(("console/ops/backups-without-two-factor-" + std::string(c.key)).c_str());
  }
  console().closePop();
  EXPECT_EQ(writes().size(), before);

  console().openTab(tabWorlds);
  ASSERT_TRUE(idle());
  worlds().open(console(), "w1", true);
  ASSERT_TRUE(idle());
  frame();
  kit.checks["w.canary.w1"] = true;
  frame();
  EXPECT_FALSE(worlds().canaryBusy);
  EXPECT_FALSE(kit.checks["w.canary.w1"]);
  EXPECT_EQ(worlds().msg, no);
  EXPECT_EQ(writes().size(), before);
}

// On a small desktop, what a press answers stands right under the control
// pressed, inside the part of the page that shows and clear of other text,
// however far down the page the control lies; another page or window takes
// it away.
TEST_F(backupsPeerTest, AnAnswerStandsUnderItsControlInView) {
  smallWindow();
  asSigrid();
  struct step {
    const char* what;
    std::function<void()> press;
    std::function<rect()> control;  // where the control was drawn
    std::string said;
    RGBA colour;
    std::function<void()> leave;  // another page or window
  };
  const std::vector<step> steps = {
      {"a budget that is no number",
       [&] {
         open();
         kit.setValue("bk.budget.main", "abc");
         press("bk.budget.main");
       },
       [&] { return kit.noted["bk.budget.main"]; }, "Type the budget as a whole number of gigabytes.", colBad,
       [&] { press("bk.tool.policy"); }},
      {"a canary ticked at the top of a world page",
       [&] {
         console().openTab(tabWorlds);
         ASSERT_TRUE(idle());
         worlds().open(console(), "w1", true);
         ASSERT_TRUE(idle());
         frame();
         kit.checks["w.canary.w1"] = true;
         frame();
         ASSERT_TRUE(idle());
       },
       [&] {
         for (const layoutNote& n : drawn())
           if (n.what == "Canary world (updated first, watched, then the others)") return n.box;
         return rect{};
       },
       "w1 is now the canary world.", colGood, [&] { pressIn("w.det", "w.tool.zones"); }},
      {"a world closed from far down its actions page",
       [&] {
         console().closePop();
         pressIn("w.det", "w.actions");
         pressIn("w.det", "wa.close");
         ASSERT_TRUE(kit.modal);
         kit.modal->finish(true);
         ASSERT_TRUE(idle());
       },
       [&] { return kit.noted["wa.close"]; }, "Done: the world is now running and closed to new players.", colGood,
       [&] { pressIn("w.det", "wa.back"); }},
  };
  for (const step& st : steps) {
    SCOPED_TRACE(st.what);
    st.press();
    kit.noted.clear();
    frame();
    const rect c = st.control();
    ASSERT_GT(c.w, 0);
    const rect m = drawnInView(st.said);
    ASSERT_GT(m.w, 0) << "not in view";
    EXPECT_GE(m.y, c.y + c.h);
    EXPECT_LT(m.y, c.y + c.h + 60);
    EXPECT_TRUE(testing::textShown(screen, st.said, 14, st.colour, {0, c.y, double(g.w), c.h + 80}));
    EXPECT_EQ(layoutProblems(), std::vector<std::string>{});
    shot(("console/ops/answer-under-its-control-" + std::to_string(&st - steps.data() + 1)).c_str());
    st.leave();
    EXPECT_EQ(drawnInView(st.said).w, 0) << "still shown on another page or window";
  }
}

}  // namespace
}  // namespace qm::desk
