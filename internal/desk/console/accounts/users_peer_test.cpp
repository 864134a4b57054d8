// The Users tab against the local peer: the search, its filters and paging,
// choosing accounts while replies are slow, and a world moderator's refusal.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "internal/desk/console/accounts/install.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/accounts/accounts_testing.h"
#include "internal/desk/console/frame/console_testing.h"
#include "internal/desk/console/frame/frame.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class usersPeerTest : public testing::consolePeerTest {
 protected:
  void SetUp() override {
    consolePeerTest::SetUp();
    installConsoleAccounts();
  }
  void as(const char* login, const char* password, const char* secret) {
    signInConsole(login, password, secret);
    ASSERT_TRUE(idle());
  }
  void fillAccounts(int n) {
    auto r = ctl_->Post("/__peer/admin/fill-accounts", json{{"count", n}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
  }
  void stall(const std::string& path, int ms) {
    auto r = ctl_->Post("/__peer/script", json{{"path", path}, {"answer", "stall"}, {"delay_ms", ms}}.dump(),
                        "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  usersTab& users() { return *console().users; }
  // Clicks the button noted under note, scrolling the list first when the
  // button lies below the window.
  void press(const std::string& note) { pressIn("u.list", note); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (auto& r : users().rows) out.push_back(r.value("username", ""));
    return out;
  }
  // Clicks the text cell of the table row whose first column reads row (the
  // rightmost, when the row holds that text more than once).
  void clickInRow(const std::string& row, const std::string& cell) {
    const auto notes = testing::drawnTexts([&] { frame(); });
    rect first{}, hit{};
    for (const layoutNote& t : notes)
      if (t.what == row) first = t.box;
    ASSERT_GT(first.w, 0) << row;
    for (const layoutNote& t : notes)
      if (t.what == cell && std::abs(t.box.y - first.y) < 12 && t.box.x >= hit.x) hit = t.box;
    ASSERT_GT(hit.w, 0) << cell << " in the row of " << row;
    frame(int(hit.x + hit.w / 2), int(hit.y + hit.h / 2));
  }
  // Opens the drop-down that shows shown and picks its row i (the list
  // opens under its 30 px head, rows of 28 px); with pane given, that scroll
  // area is put at its top first.
  void pickChoice(const std::string& shown, int i, const std::string& pane = "") {
    if (!pane.empty()) kit.scroll(pane).y = 0;
    rect head{};
    for (const layoutNote& n : testing::drawnTexts([&] { frame(); }))
      if (n.what == shown) head = n.box;
    ASSERT_GT(head.w, 0) << shown;
    const double mid = head.y + head.h / 2;
    frame(int(head.x + 4), int(mid));
    frame(int(head.x + 4), int(mid + 15 + 28 * i + 14));
  }
};

TEST_F(usersPeerTest, SearchFiltersAndPagesToTheEnd) {
  fillAccounts(120);
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  ASSERT_TRUE(users().loaded);
  EXPECT_EQ(users().total, 120);
  EXPECT_EQ(users().rows.size(), 50u);
  EXPECT_EQ(users().search.key, "/api/admin/users?limit=50&offset=0&q=");
  EXPECT_EQ(console().worldName["w1"], "Aldermoor");
  shot("console/accounts/users");

  press("u.next");
  ASSERT_TRUE(idle());
  press("u.next");
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().offset, 100);
  EXPECT_EQ(users().countLine(), "120 accounts  -  101-120 of 120");
  EXPECT_EQ(users().rows.size(), 20u);
  press("u.next");  // disabled: nothing starts
  EXPECT_EQ(console().pending, 0);
  press("u.prev");
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().offset, 50);

  // A filter picked in its drop-down searches from the first page; "Any
  // staff" finds the staff.
  pickChoice("Any role", 1, "u.list");
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().offset, 0);
  EXPECT_EQ(users().search.key, "/api/admin/users?limit=50&offset=0&q=&role=staff");
  EXPECT_EQ(names(), (std::vector<std::string>{"moss", "sigrid", "mira"}));
  pickChoice("Newest joined", 3, "u.list");
  ASSERT_TRUE(idle());
  EXPECT_EQ(names(), (std::vector<std::string>{"mira", "moss", "sigrid"}));
  press("u.clear");
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().total, 120);

  // Enter in the search box searches the text from the first page.
  users().offset = 50;
  kit.setValue("u.q", "  grace ");
  kit.focusOn("u.q");
  enter();
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().offset, 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"grace"}));
  EXPECT_EQ(users().countLine(), "1 account  -  1-1 of 1");

  kit.setValue("u.q", "nobody-is-called-this");
  press("u.search");
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().countLine(), "No account matches.");
  shot("console/accounts/users-empty");
}

TEST_F(usersPeerTest, NarrowShowsOneSideAtATime) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  g.w = 800;
  screen = canvas(800, 900);
  kit.noted.clear();
  shot("console/accounts/users-narrow");
  EXPECT_GT(kit.noted["u.search"].w, 0);
  users().open(console(), 1001);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(users().prof);
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("u.search"), 0u);  // the page alone
  EXPECT_GT(kit.noted["u.notices"].w, 0);
}

TEST_F(usersPeerTest, OnlyTheNewestSearchAndTheChosenProfileApply) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  // The first search is slow; the second one, started after it, answers
  // first, and the first's late reply must not bring its rows back.
  stall("/api/admin/users", 600);
  users().load(console());
  kit.setValue("u.q", "hana");
  users().load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(names(), (std::vector<std::string>{"hana"}));

  // A second account chosen while the first one's profile is slow.
  stall("/api/admin/users/1001", 600);
  users().open(console(), 1001);
  frame();
  users().open(console(), 1003);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(users().prof);
  EXPECT_EQ(users().prof->value("username", ""), "mira");
  EXPECT_EQ(users().sel, 1003);

  // Choosing another shows "Loading..." at once; choosing the same again
  // keeps the page and its status line.
  users().msg = "Done: kept";
  users().open(console(), 1003);
  EXPECT_TRUE(users().prof);
  EXPECT_EQ(users().msg, "Done: kept");
  users().open(console(), 1002);
  EXPECT_FALSE(users().prof);
  EXPECT_EQ(users().msg, "");
  frame();
  shot("console/accounts/profile-loading");
  ASSERT_TRUE(idle());
  shot("console/accounts/profile");
}

TEST_F(usersPeerTest, AWorldModeratorIsRefused) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  EXPECT_TRUE(users().loaded);
  EXPECT_TRUE(console().statusBad);
  EXPECT_EQ(console().status, "This needs full staff rights.");
  EXPECT_EQ(users().countLine(), "No account matches.");
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

class premiumPeerTest : public usersPeerTest {
 protected:
  void openPremium(std::int64_t id) {
    users().open(console(), id);
    ASSERT_TRUE(idle());
    pressOn("u.premium");
    ASSERT_TRUE(console().gpop);
    ASSERT_EQ(console().gpop->key, "u.premium");
  }
  // A button of the profile page, scrolled into view, or of the pop-up over it.
  void pressOn(const std::string& note) { pressIn("u.prof", note); }
  void yes() {
    ASSERT_TRUE(kit.modal);
    kit.modal->finish(true);
    ASSERT_TRUE(idle());
  }
  const json& global() { return (*users().prof)["premium_global"]; }
};

TEST_F(premiumPeerTest, LevelLockBalanceAndSteps) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  openPremium(1001);  // ada: 250 QMC, level 0
  shot("console/accounts/premium");

  pressOn("u.plevel.set");  // still on the current level
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(users().msg, "The level is already 0.");
  {
    // The level's answer stands under its buttons, once, not at the
    // window's end below the balance.
    kit.noted.clear();
    std::vector<rect> at;
    for (const layoutNote& t : testing::drawnTexts([&] { frame(); }))
      if (t.what == "The level is already 0.") at.push_back(t.box);
    ASSERT_EQ(at.size(), 1u);
    const rect button = kit.noted["u.plevel.set"], balance = kit.noted["u.qmc.set"];
    EXPECT_GT(at[0].y, button.y + button.h);
    EXPECT_LT(at[0].y, button.y + button.h + 40);
    EXPECT_LT(at[0].y, balance.y);
  }
  kit.setChoice("u.plevel", "3");
  pressOn("u.plevel.set");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, "Set the premium level of \"ada\" from 0 to 3?");
  yes();
  EXPECT_EQ(users().msg, "Done: premium level 0 -> 3.");
  EXPECT_EQ(global()["premium_level"], 3);

  // Locked: no drop-down, no "Set level"; the peer refuses the level too.
  pressOn("u.plock");
  yes();
  EXPECT_EQ(users().msg, "Done: the premium level is locked.");
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("u.plevel.set"), 0u);
  shot("console/accounts/premium-locked");
  users().change(console(), "/premium-level", {{"level", 5}}, nullptr);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(users().msgBad);
  EXPECT_EQ(global()["premium_level"], 3);
  pressOn("u.plock");
  EXPECT_EQ(kit.modal->text, "Unlock the premium level of \"ada\"? It can be changed again.");
  yes();

  // Every balance change needs a reason of 3 bytes, "Set to 0" too.
  kit.setValue("u.qmc.reason", " ok ");
  pressOn("u.qmc.zero");
  EXPECT_FALSE(kit.modal);
  EXPECT_TRUE(users().msgBad);
  kit.setValue("u.qmc.reason", "refund of a mistaken purchase");
  kit.setValue("u.qmc", "1,000,000,000,001");
  pressOn("u.qmc.set");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(users().msg, "Type a whole number from 0 up to 1,000,000,000,000.");
  kit.setValue("u.qmc", "1,200");
  pressOn("u.qmc.set");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, "Set the QMC balance of \"ada\" to 1,200?\n\nBalance: 250 -> 1,200");
  yes();
  EXPECT_EQ(users().msg, "Done: QMC 250 -> 1,200.");
  pressOn("u.qmc.step-1000");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, "Take 1,000 QMC from \"ada\"?\n\nBalance: 1,200 -> 200");
  EXPECT_EQ(kit.modal->kind, "danger");
  yes();
  EXPECT_EQ(global()["qmc"], 200);
  // Now the step of 1000 would go below 0: disabled, nothing asked.
  pressOn("u.qmc.step-1000");
  EXPECT_FALSE(kit.modal);
  // The reason box keeps its text; the peer logged every change with it.
  EXPECT_EQ(kit.value("u.qmc.reason"), "refund of a mistaken purchase");
  auto r = ctl_->Get("/api/admin/users/1001/qmc-log?limit=5", {{"Authorization", "Bearer " + g.sess.Token}});
  ASSERT_TRUE(r && r->status == 200);
  json log = json::parse(r->body);
  ASSERT_EQ(log["entries"].size(), 2u);
  EXPECT_EQ(log["entries"][0]["text"], "refund of a mistaken purchase");
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

// A balance past the range (held at int64's limit when read) steps without
// overflowing: up stays at the limit, down from the lowest is refused.
TEST_F(premiumPeerTest, ABalanceAtTheLimitSteps) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  openPremium(1001);
  kit.setValue("u.qmc.reason", "a balance at the limit");
  (*users().prof)["premium_global"]["qmc"] = 1e300;
  (*users().prof)["premium_global"]["qmc_paid"] = -1e300;
  for (const char* step : {"u.qmc.step100", "u.qmc.step1000"}) {
    pressOn(step);
    ASSERT_TRUE(kit.modal) << step;
    EXPECT_EQ(kit.modal->text.substr(kit.modal->text.find("\n\n")),
              "\n\nBalance: 9,223,372,036,854,775,807 -> 9,223,372,036,854,775,807")
        << step;
    kit.modal->finish(false);
  }
  (*users().prof)["premium_global"]["qmc"] = -1e300;
  (*users().prof)["premium_global"]["qmc_paid"] = 1e300;
  for (const char* step : {"u.qmc.step-1000", "u.qmc.step-100", "u.qmc.step100"}) {
    pressOn(step);
    EXPECT_FALSE(kit.modal) << step;
  }
}

TEST_F(premiumPeerTest, WorldsOfAnAccountAndThePremiumSwitch) {
  json setup = {{"username", "ada"},
                {"played", {"w1", "w2"}},
                {"stats", {{"w1", {{"rank_points", 1200}, {"castles", 2}, {"hours_total", 31.5},
                                   {"milestones", {{{"title", "First castle"}}}}}},
                           {"w2", {{"rank_points", 40}, {"castles", 1}, {"note", "asked for a break"}}}}},
                {"offline", {"w2"}}};
  auto r = ctl_->Post("/__peer/admin/account-worlds", setup.dump(), "application/json");
  ASSERT_TRUE(r && r->status == 200);
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  users().open(console(), 1001);
  ASSERT_TRUE(idle());
  ASSERT_EQ(users().worldsOf.size(), 13u);
  pressOn("u.worlds");
  ASSERT_TRUE(console().gpop);
  kit.noted.clear();
  shot("console/accounts/worlds");
  // A milestones button per played world; w2 is down, so not known, so not played.
  EXPECT_GT(kit.noted["u.miles.w1"].w, 0);
  EXPECT_EQ(kit.noted.count("u.miles.w2"), 0u);

  clickInRow("Cindervale", "-");  // the player cell of a world it does not play
  EXPECT_FALSE(kit.modal);
  EXPECT_FALSE(console().gpop->key != "u.worlds");
  clickInRow("Cindervale", "Premium: Off");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, "Turn premium ON for \"ada\" in the world \"Cindervale\"?");
  EXPECT_EQ(kit.modal->kind, "good");
  yes();
  EXPECT_EQ(users().msg, "Done: premium is ON in Cindervale.");
  EXPECT_TRUE(users().worldsOf[2]["premium"]);
  auto writes = json::parse(ctl_->Get("/__peer/admin/writes")->body);
  EXPECT_EQ(writes.back()["body"], (json{{"enabled", true}, {"world", "w3"}}));

  pressOn("u.miles.w1");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->title, "Milestones: Aldermoor");
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

TEST_F(premiumPeerTest, NotesPagedFilteredAndPosted) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  users().open(console(), 1005);  // held: notes of every kind
  ASSERT_TRUE(idle());
  pressOn("u.notes");
  ASSERT_TRUE(idle());
  notesPanel& n = users().notes;
  ASSERT_EQ(n.rows.size(), 6u);
  EXPECT_EQ(n.rows[0]["kind"], "mystery");  // newest first
  shot("console/accounts/notes");
  pickChoice("All notes", 4);
  ASSERT_TRUE(idle());
  ASSERT_EQ(n.rows.size(), 1u);
  EXPECT_EQ(n.total, 1);
  EXPECT_EQ(n.rows[0]["kind"], "ban");

  pickChoice("Bans", 0);
  ASSERT_TRUE(idle());
  EXPECT_EQ(n.rows.size(), 6u);
  kit.setValue("n.text", "   ");
  pressOn("n.post");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(n.msg, "Write something first.");
  for (int i = 0; i < 25; ++i) {
    kit.setChoice("n.kind", i % 2 ? "warning" : "commendation");
    kit.setValue("n.text", fmt::format("entry {}", i));
    pressOn("n.post");
    ASSERT_TRUE(kit.modal);
    yes();
  }
  EXPECT_EQ(n.msg, "Posted.");
  EXPECT_EQ(kit.value("n.text"), "");
  ASSERT_EQ(n.rows.size(), 25u);  // page one again, the newest first
  {
    // With a page of notes below it, the answer stands under the Post
    // button, in view, not after the list.
    kit.scroll("gp.u.notes").y = 0;
    std::vector<rect> at;
    for (const layoutNote& t : testing::drawnTexts([&] { frame(); }))
      if (t.what == "Posted.") at.push_back(t.box);
    ASSERT_EQ(at.size(), 1u);
    const rect window = popupRect(1600, 900);
    EXPECT_LE(at[0].y + at[0].h, window.y + window.h);
  }
  EXPECT_EQ(n.rows[0]["text"], "entry 24");
  EXPECT_EQ(n.total, 31);
  ASSERT_TRUE(n.more);
  n.load(console(), false, users().sel);  // "Load more", below the pop-up's fold
  ASSERT_TRUE(idle());
  ASSERT_EQ(n.rows.size(), 31u);
  EXPECT_EQ(n.rows[30]["kind"], "note");
  EXPECT_FALSE(n.more);

  // Another account: the panel starts empty and says so.
  users().open(console(), 1001);
  ASSERT_TRUE(idle());
  pressOn("u.notes");
  ASSERT_TRUE(idle());
  EXPECT_EQ(n.msg, "No notes about this user yet.");
  shot("console/accounts/notes-empty");
}

// A note of the most characters, one word with no blank to wrap at, is
// posted whole and drawn inside its column; a longer text that reached the
// box another way is refused before anything is sent and stays there.
TEST_F(premiumPeerTest, ALongNoteIsHeldToTheLimitAndWrapsInItsColumn) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  users().open(console(), 1001);
  ASSERT_TRUE(idle());
  pressOn("u.notes");
  ASSERT_TRUE(idle());
  notesPanel& n = users().notes;

  const std::string over(2100, 'k');
  kit.setValue("n.text", over);
  pressOn("n.post");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(n.msg, "A note has at most 2000 characters; this one has 2100.");
  EXPECT_TRUE(n.bad);
  EXPECT_EQ(kit.value("n.text"), over) << "nothing typed is lost";
  EXPECT_TRUE(requestsTo("POST", "/api/admin/users/1001/notes").empty());

  const std::string most(2000, 'k');
  kit.setValue("n.text", most);
  pressOn("n.post");
  yes();
  ASSERT_EQ(n.msg, "Posted.");
  ASSERT_EQ(n.rows.size(), 1u);
  EXPECT_EQ(n.rows[0]["text"], most);
  frame();
  shot("console/accounts/notes-long");
  // The Note cell: every line fits the column, and the lines together are
  // the whole note.
  const trow row = noteRow(n.rows[0], 300);
  const std::vector<std::string> lines = wrap(row.cells[3].t, 14, 300);
  EXPECT_GT(lines.size(), 10u);
  std::string back;
  for (const std::string& l : lines) {
    EXPECT_LE(textWidth(l, 14), 300.0) << l;
    back += l;
  }
  EXPECT_EQ(back, most);
}

// The reload after a post is still on its way when another account is
// opened: it was asked for the account posted for, and its answer does not
// fill the panel that now belongs to the other account.
TEST_F(premiumPeerTest, TheReloadAfterAPostFillsOnlyItsOwnAccountsNotes) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  users().open(console(), 1005);
  ASSERT_TRUE(idle());
  pressOn("u.notes");
  ASSERT_TRUE(idle());
  notesPanel& n = users().notes;
  ASSERT_FALSE(n.rows.empty());
  script({{"path", "/api/admin/users/1005/notes"}, {"method", "GET"}, {"answer", "stall"}, {"delay_ms", 500}});
  forgetRequests();
  kit.setValue("n.text", "about 1005 only");
  pressOn("n.post");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  ASSERT_TRUE(drainUntil([&] { return n.msg == "Posted."; }));
  ASSERT_TRUE(drainUntil([&] { return requestsTo("GET", "/api/admin/users/1005/notes").size() == 1; }))
      << "the reload asks for 1005";

  users().open(console(), 1001);
  ASSERT_TRUE(drainUntil([&] { return console().pending == 0; }));  // the reload answered meanwhile
  EXPECT_TRUE(n.rows.empty());
  pressOn("u.notes");
  ASSERT_TRUE(idle());
  EXPECT_TRUE(n.rows.empty()) << "1001 has no notes";
  EXPECT_EQ(n.msg, "No notes about this user yet.");
  EXPECT_EQ(requestsTo("GET", "/api/admin/users/1001/notes").size(), 1u);
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

// Enter in the account's boxes: in the Notes box it posts as the button
// does (its question first, which Enter answers); in the unban reason it
// unbans; in the ban reason it does nothing, a ban being a dangerous change
// that only its button confirms.
TEST_F(premiumPeerTest, EnterInTheNotesBanAndUnbanBoxes) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  auto enter = [&] {
    keyJustHook = [](engine::Key k) { return k == engine::Key::Enter; };
    frame();
    keyJustHook = engine::isKeyJustPressed;
  };
  users().open(console(), 1001);
  ASSERT_TRUE(idle());
  pressOn("u.notes");
  ASSERT_TRUE(idle());
  kit.setValue("n.text", "asked about a refund");
  kit.focusOn("n.text");
  enter();
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Post note");
  enter();
  EXPECT_FALSE(kit.modal);
  ASSERT_TRUE(drainUntil([&] {
    frame();
    return users().notes.msg == "Posted." && !users().notes.rows.empty();
  }));
  EXPECT_EQ(users().notes.rows[0]["text"], "asked about a refund");
  console().closePop();

  pressOn("u.ban");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Ban account");
  kit.setValue("modal.input", "selling accounts for money");
  enter();
  ASSERT_TRUE(kit.modal) << "Enter does not confirm a ban";
  yes();
  ASSERT_TRUE((*users().prof)["banned"]);
  pressOn("u.ban");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Unban account");
  kit.setValue("modal.input", "appeal accepted");
  enter();
  EXPECT_FALSE(kit.modal);
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().msg, "Done: ada is no longer banned.");
}

TEST_F(premiumPeerTest, ModerationActionsSendTheirBodiesAndSayDone) {
  fillAccounts(20);
  std::string adaToken;
  {
    auto s = client_.LoginWith(ctx(), "ada", "correct horse battery staple", "", nullptr);
    ASSERT_TRUE(s) << s.error().text();
    adaToken = s->Token;
  }
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  auto lastWrite = [&] { return json::parse(ctl_->Get("/__peer/admin/writes")->body).back(); };

  // Her own account: the ban is disabled, no deletion.
  users().open(console(), 1013);
  ASSERT_TRUE(idle());
  kit.noted.clear();
  shot("console/accounts/profile-self");
  pressOn("u.ban");
  EXPECT_FALSE(kit.modal);

  // A ban with an empty reason ends ada's sessions; her token no longer works.
  users().open(console(), 1001);
  ASSERT_TRUE(idle());
  pressOn("u.ban");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Ban account");
  shot("console/accounts/confirm-ban");
  yes();
  EXPECT_EQ(lastWrite()["body"], (json{{"banned", true}, {"reason", ""}}));
  EXPECT_TRUE(users().msg.starts_with("Done: ada is banned and ")) << users().msg;
  EXPECT_TRUE((*users().prof)["banned"]);
  EXPECT_FALSE(client_.Me(ctx(), adaToken));
  shot("console/accounts/profile-banned");
  pressOn("u.ban");
  EXPECT_EQ(kit.modal->ok, "Unban account");
  kit.setValue("modal.input", " appeal accepted ");
  yes();
  EXPECT_EQ(users().msg, "Done: ada is no longer banned.");
  auto notes = ctl_->Get("/api/admin/users/1001/notes", {{"Authorization", "Bearer " + g.sess.Token}});
  EXPECT_EQ(json::parse(notes->body)["notes"][0]["text"], "appeal accepted");

  // Force two-factor, then stop; forget devices.
  pressOn("u.force");
  EXPECT_TRUE(kit.modal->text.ends_with("Everything they do stops at once if they are signed in."));
  yes();
  EXPECT_EQ(users().msg, "Done: ada must turn two-factor login on.");
  pressOn("u.force");
  EXPECT_EQ(kit.modal->ok, "Stop requiring");
  yes();
  EXPECT_EQ(users().msg, "Done: two-factor login is no longer required of ada.");
  const std::int64_t remembered = (*users().prof)["trusted_devices"].get<std::int64_t>();
  ASSERT_GT(remembered, 0);
  pressOn("u.forget");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text,
            "Make \"ada\" forget its remembered devices?\n\nThe 2FA code is asked for again on every device (the "
            "password is needed as always).");
  EXPECT_EQ(kit.modal->ok, "Forget devices");
  yes();
  EXPECT_EQ(lastWrite()["path"], "/api/admin/users/1001/forget-devices");
  EXPECT_EQ(lastWrite()["body"], json::object());
  EXPECT_EQ(users().msg, fmt::format("Done: {} remembered device(s) forgotten.", remembered));
  EXPECT_EQ((*users().prof)["trusted_devices"], 0) << "the profile was read again";
  kit.noted.clear();
  pressOn("u.forget");  // none left: the button is off
  EXPECT_FALSE(kit.modal);

  // Support access by name; the test permission by id.
  pressOn("u.support");
  yes();
  EXPECT_EQ(users().msg, "Done: ada now has support access.");
  EXPECT_EQ(lastWrite()["path"], "/api/admin/support-access");
  EXPECT_EQ(lastWrite()["body"], (json{{"enabled", true}, {"username", "ada"}}));
  EXPECT_EQ(users().rows.size(), 20u);
  pressOn("u.testperm");
  yes();
  EXPECT_EQ(users().msg, "Done: ada now has the test accounts permission.");
  EXPECT_EQ(lastWrite()["path"], "/api/admin/users/1001/test-permission");
  pressOn("u.testperm");
  ASSERT_TRUE(kit.modal);
  EXPECT_NE(kit.modal->text.find("?\n\nTheir 0 test account(s) are detached at once"), std::string::npos)
      << kit.modal->text;
  yes();
  EXPECT_EQ(users().msg, "Done: ada no longer has the test accounts permission.");
  EXPECT_EQ(lastWrite()["body"], (json{{"allow", false}}));

  // Deleting an unconfirmed account: a short reason (four blanks and a
  // letter) is refused on the line and nothing is sent; five letters go.
  users().open(console(), 5005);
  ASSERT_TRUE(idle());
  pressOn("u.delete");
  kit.setValue("modal.input", "    a");
  kit.modal->finish(true);
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(users().msg, "Write the reason first (5 characters or more).");
  EXPECT_TRUE(users().msgBad);
  EXPECT_TRUE(requestsTo("POST", "/api/admin/users/5005/delete-unverified").empty());
  pressOn("u.delete");
  ASSERT_TRUE(kit.modal);
  kit.setValue("modal.input", "spam!");
  yes();
  EXPECT_EQ(users().msg, "Done: the account player005 was deleted.");
  EXPECT_EQ(users().sel, 0);
  EXPECT_EQ(users().rows.size(), 19u);
}

TEST_F(premiumPeerTest, SessionsLabelledAndHidden) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  users().open(console(), 1001);  // ada: six sessions signed in elsewhere, one without a name
  ASSERT_TRUE(idle());
  const json sessions = (*users().prof)["sessions"];
  ASSERT_EQ(sessions.size(), 6u);
  const json* named = nullptr;
  const json* unnamed = nullptr;
  for (const json& one : sessions) {
    if (one["label"] == "Browser sign-in") named = &one;
    if (one["label"] == "") unnamed = &one;
  }
  ASSERT_TRUE(named && unnamed);
  EXPECT_EQ(sessionLabel(false, *named, false), "Browser sign-in");
  EXPECT_EQ(sessionLabel(false, *unnamed, false), "(unnamed)");
  pressOn("u.sessions");
  kit.noted.clear();
  shot("console/accounts/sessions");
  EXPECT_GT(kit.noted["u.logout.all"].w, 0);
  console().setHide(true);
  shot("console/accounts/sessions-hidden");
  users().askLogout(console(), *users().prof, named);
  ASSERT_TRUE(kit.modal);
  EXPECT_NE(kit.modal->text.find("\n\n[hidden]\nSince "), std::string::npos);
  kit.modal->finish(false);
  // The "Log out" button of the unnamed session's row.
  {
    const auto notes = testing::drawnTexts([&] { frame(); });
    rect row{}, button{};
    for (const layoutNote& t : notes)
      if (t.what == "(unnamed)") row = t.box;
    ASSERT_GT(row.w, 0);
    for (const layoutNote& t : notes)
      if (t.what == "Log out" && std::abs(t.box.y - row.y) < 12) button = t.box;
    ASSERT_GT(button.w, 0);
    frame(int(button.x + button.w / 2), int(button.y + button.h / 2));
  }
  ASSERT_TRUE(kit.modal);
  EXPECT_NE(kit.modal->text.find("(unnamed device)"), std::string::npos);
  EXPECT_EQ(kit.modal->ok, "Log out this device");
  yes();  // the unnamed one ends on the peer
  EXPECT_EQ(users().msg, "Done: 1 session(s) ended.");
  ASSERT_EQ((*users().prof)["sessions"].size(), 5u);
  for (const json& one : (*users().prof)["sessions"]) EXPECT_NE(one["label"], "");
  console().setHide(false);
  // Down to one session: no "Log out all devices".
  users().askLogout(console(), *users().prof, nullptr);
  yes();
  EXPECT_EQ(users().msg, "Done: 5 session(s) ended.");
  auto one = client_.LoginWith(ctx(), "ada", "correct horse battery staple", "", nullptr);
  ASSERT_TRUE(one);
  users().reloadProfile(console());
  ASSERT_TRUE(idle());
  ASSERT_EQ((*users().prof)["sessions"].size(), 1u);
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("u.logout.all"), 0u);
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

TEST_F(premiumPeerTest, ATestAccountItsOwnerAndAFailedLoad) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  auto made = ctl_->Post("/api/test-accounts", {{"Authorization", "Bearer " + g.sess.Token}},
                         json{{"username", "sigrid_test"}}.dump(), "application/json");
  ASSERT_TRUE(made && made->status == 200) << (made ? made->body : "");
  kit.setValue("u.q", "sigrid_test");
  users().offset = 0;
  users().load(console());
  ASSERT_TRUE(idle());
  ASSERT_EQ(names(), (std::vector<std::string>{"sigrid_test"}));
  EXPECT_EQ(rowTags(console(), users().rows[0]), (std::vector<std::string>{"TEST"}));
  users().open(console(), users().rows[0].value("id", std::int64_t{0}));
  ASSERT_TRUE(idle());
  ASSERT_TRUE(users().prof);
  kit.noted.clear();
  shot("console/accounts/profile-test");
  EXPECT_EQ(kit.noted.count("u.testperm"), 0u);  // no permission row for a test account
  pressOn("u.owner");
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().sel, 1013);

  users().open(console(), 99);
  ASSERT_TRUE(idle());
  EXPECT_FALSE(users().prof);
  EXPECT_EQ(users().profErr, "There is no such account.");
  shot("console/accounts/profile-failed");
}

}  // namespace
}  // namespace qm::desk
