// The Empire tab without a server: the page list, the page frame's marks
// and fall-backs, the no-empire page and founding form, the roster's
// rights by power letters, and the tab's pictures.
#include "internal/desk/empire/empire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "internal/desk/empire/empire_testing.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/social/forum.h"
#include "internal/desk/social/social.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Fixture for the tab's tests. The scene, its drawing and its faked requests come from
// empireSceneTest; what is added here is a way to compare the page list as plain strings.
class empireTest : public testing::empireSceneTest {
 protected:
  // Drops the labels and keeps the order empirePages gives, so a comparison with it also checks
  // where a page stands in the list.
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const auto& [k, label] : empirePages(*s)) out.push_back(k);
    return out;
  }
};

// The pages that each row of the page test expects, in display order. "log" or "events" is
// expected after these, so a new permanent page has to be added here at its exact position.
const std::vector<std::string> fixed = {"overview", "tax", "buildings", "diplomacy", "members", "marks", "forum"};

// Whole lists are compared, so a missing page, a surplus one and a misplaced one all fail. With
// the letter "F" the expected list is the seven fixed keys followed by "log", eight in all.
TEST_F(empireTest, PagesFollowPowersLeadershipAndEvents) {
  struct row {
    const char* what;
    std::string powers;
    bool leader;
    // Null means no data about the event at all, which is a different case from data whose
    // "active" is false. Neither may open the events page.
    json evt, hill;
    std::vector<std::string> extra;
  };
  const json on = {{"active", true}}, off = {{"active", false}};
  const std::vector<row> rows = {
      {"a powerless member", "", false, nullptr, nullptr, {}},
      {"any letter gives the log", "F", false, nullptr, nullptr, {"log"}},
      {"the leader without letters", "", true, nullptr, nullptr, {"log"}},
      {"an invasion", "", false, on, nullptr, {"events"}},
      {"a hill when the invasion is over", "", false, off, on, {"events"}},
      {"both over", "R", false, off, off, {"log"}},
  };
  for (const row& r : rows) {
    reply(testing::ironPact(r.powers, r.leader));
    // Both events are written for each row, null included, because the scene is shared by the rows
    // and an active invasion would otherwise carry over into the next one.
    empireOf(*s).evt.data = r.evt;
    empireOf(*s).hill.data = r.hill;
    std::vector<std::string> want = fixed;
    want.insert(want.end(), r.extra.begin(), r.extra.end());
    EXPECT_EQ(keys(), want) << r.what;
  }
  // Elements that aren't strings are turned into text, not dropped: 3 becomes "3" and null becomes
  // "", so the positions hold. An object in place of an array gives an empty list.
  EXPECT_EQ(strs(json::array({"a", 3, true, nullptr})), (std::vector<std::string>{"a", "3", "true", ""}));
  EXPECT_TRUE(strs(json::object({{"a", 1}})).empty());
  EXPECT_TRUE(mayDo("", true, 'T')) << "the leader passes R, T, B, G and M";
  // hasPower looks at the letters alone and knows nothing of leadership, unlike mayDo, which lets
  // a leader without letters pass.
  EXPECT_FALSE(hasPower("RT", 'K'));
}

TEST_F(empireTest, TheFrameFallsBackClearsTheForumMarkAndCountsNews) {
  draw();
  EXPECT_TRUE(kit.noted.empty());
  shot(img, "loading");

  reply(testing::ironPact("", false));
  // A reference into the panel's state, so when a draw changes the page the checks below see it
  // through c.
  auto& c = panelOf(*s).soc.emp;
  c.page = "events";
  draw();
  EXPECT_EQ(c.page, "overview") << "the events are over";
  c.page = "log";
  draw();
  EXPECT_EQ(c.page, "overview") << "no letters, no log";

  forumOf(*s).asked = true;
  c.page = "forum";
  draw();
  EXPECT_TRUE(forumOf(*s).asked) << "on the forum page the mark stays";
  c.page = "members";
  draw();
  EXPECT_FALSE(forumOf(*s).asked) << "off it the list loads again next time";

  // News: two roster changes newer than the visit's start.
  json d = testing::ironPact();
  // With the visit starting at 500, the changes at 900 and 950 count as news and the one at 100
  // does not, which gives the 2 expected below.
  d["empire"]["changes"] = json::parse(R"([{"at": 900, "kind": 2, "who": 1201}, {"at": 950, "kind": 5, "who": 1202},
                                           {"at": 100, "kind": 3, "who": 1001}])");
  reply(d);
  attnState& a = panelOf(*s).attn;
  a.empOpen = true;
  a.empSince = 500;
  int news = 0;
  attnSpy = [&](std::string_view kind) { news += kind == "new"; };
  c.page = "members";
  draw();
  EXPECT_EQ(empirePageNews(*s, "members"), 2);
  EXPECT_GE(news, 1) << "the news strip's tag";
  shot(img, "page-news");
  // The log counts every change but never draws the news line.
  c.page = "log";
  // Counting starts again from zero, so the tags of the members page drawn before can't hide one
  // wrongly drawn on the log.
  news = 0;
  draw();
  EXPECT_EQ(news, 0);
  // Leaving the members page counts its changes as seen.
  EXPECT_TRUE(a.empGone.contains("members"));
  // The changes and empSince are still the same here. The count falls from 2 to 0 through the
  // entry in empGone alone.
  EXPECT_EQ(empirePageNews(*s, "members"), 0);
  // The spy holds a reference to the local news and would outlive this body, so it has to be taken
  // off before the test returns.
  attnSpy = nullptr;
}

TEST_F(empireTest, NoEmpireInvitationsAndTheFoundingForm) {
  reply(json{{"empire", json::object()}});
  draw();
  EXPECT_FALSE(kit.noted.contains("Accept IRON"));
  shot(img, "no-empire");

  reply(testing::twoInvitations());
  int tags = 0;
  // Set just before one draw and taken off just after it, so the count belongs to a single frame.
  // Two draws under the spy would give 4.
  attnSpy = [&](std::string_view kind) { tags += kind == "new"; };
  draw();
  attnSpy = nullptr;
  EXPECT_EQ(tags, 2) << "each invitation carries the new tag every frame";
  EXPECT_TRUE(kit.noted.contains("Decline SALT"));
  shot(img, "invites");

  // Blank fields leave the button off; the confirmation asks with the name quoted.
  kit.setValue("emp.name", "   ");
  kit.setValue("emp.tag", "GRC");
  draw();
  press("Found the empire");
  EXPECT_FALSE(kit.modal) << "a name of spaces";
  kit.setValue("emp.name", " Grace \"G\" Guild ");
  draw();
  press("Found the empire");
  ASSERT_TRUE(kit.modal);
  // The name is trimmed at both ends and its inner quotes are escaped with a backslash, so the
  // reader can tell where the name stops and the question goes on.
  EXPECT_EQ(kit.modal->text, "Found the empire \"Grace \\\"G\\\" Guild\" [GRC]?");
  EXPECT_EQ(kit.modal->ok, "Found it");
  EXPECT_EQ(kit.modal->kind, "good");
  shot(img, "found-confirm");
  kit.modal->finish(false);
  // Trimming applies to the copy used in the question. The field still has its outer spaces, so
  // answering no loses nothing that was typed.
  EXPECT_EQ(kit.fields["emp.name"].value, " Grace \"G\" Guild ") << "the fields keep their text";
}

TEST_F(empireTest, TheRosterOffersWhatThePowersAllow) {
  struct row {
    const char* what;
    std::string powers;
    bool leader;
    // Must stay a 64-bit integer. The last row's id is 2^53 + 1, which a double rounds to
    // 9007199254740992; if the id passed through a double anywhere, the chosen member would no
    // longer be found.
    int64_t chosen;
    bool remove, setPowers, invites;
  };
  const std::vector<row> rows = {
      {"the leader on a member", "IDKFPX", true, 1201, true, true, true},
      {"the leader on the own row", "IDKFPX", true, 1001, false, false, true},
      {"K on a member", "K", false, 1201, true, false, false},
      {"K on the leader", "K", false, 1001, false, false, false},
      {"no letters", "", false, 1202, false, false, false},
      {"an id past 2^53", "IK", false, 9007199254740993, true, false, true},
  };
  panelOf(*s).soc.emp.page = "members";
  for (const row& r : rows) {
    reply(testing::ironPact(r.powers, r.leader));
    empireOf(*s).sel = r.chosen;
    draw();
    EXPECT_TRUE(kit.noted.contains("Profile")) << r.what;
    EXPECT_EQ(kit.noted.contains("Remove from the empire"), r.remove) << r.what;
    EXPECT_EQ(kit.noted.contains("Set powers"), r.setPowers) << r.what;
    EXPECT_EQ(kit.noted.contains("Invite"), r.invites) << r.what;
  }
  empireOf(*s).sel = 0;
  reply(testing::ironPact());
  draw();
  shot(img, "members-list");
  empireOf(*s).sel = 1202;
  draw();
  shot(img, "members-chosen");
  // The powers field takes all nine letters on offer.
  EXPECT_EQ(kit.field("emp.powers", "", empPowersMax).max, 9);
  kit.setValue("emp.invite", "wanderer");
  draw();
  shot(img, "members-invites");
}


// Leaving and dissolving exclude each other in these rows: the leader is offered the second, a
// member the first. The edit buttons need the letter R or leadership, so "IDK" gets none of them.
TEST_F(empireTest, TheOverviewOffersWhatTheRightsAllow) {
  struct row {
    const char* what;
    std::string powers;
    bool leader;
    bool edit, leave, dissolve;
  };
  const std::vector<row> rows = {
      {"R without leading", "R", false, true, true, false},
      {"the leader", "", true, true, false, true},
      {"no letters", "IDK", false, false, true, false},
  };
  panelOf(*s).soc.emp.page = "overview";
  for (const row& r : rows) {
    reply(testing::ironPact(r.powers, r.leader));
    draw();
    EXPECT_EQ(kit.noted.contains("Edit name and tag"), r.edit) << r.what;
    EXPECT_EQ(kit.noted.contains("Edit Welcome message for members"), r.edit) << r.what;
    EXPECT_EQ(kit.noted.contains("Edit Public welcome message"), r.edit) << r.what;
    EXPECT_EQ(kit.noted.contains("Leave the empire"), r.leave) << r.what;
    EXPECT_EQ(kit.noted.contains("Dissolve the empire"), r.dissolve) << r.what;
    if (r.leader) shot(img, "overview-leader");
    else if (r.edit) shot(img, "overview-member");
  }
  EXPECT_TRUE(canEditWelcome(json{{"my_powers", "FR"}}));
  // Nothing is converted on the way in: a lower-case "r" is not the letter R, and the string
  // "true" is not the boolean that marks a leader.
  EXPECT_FALSE(canEditWelcome(json{{"my_powers", "r"}, {"is_leader", "true"}})) << "letters and flags as sent";
}

TEST_F(empireTest, AWelcomeSaveSendsTrimmedTextAndARefusalKeepsIt) {
  fakeRest();
  // A successful save starts a reload of the empire, so GET /api/empire has to return a complete
  // one. The empty object is enough as the answer to the save itself.
  answer = [](const request& r) -> std::expected<json, game::Failure> {
    return r.what == "GET /api/empire" ? testing::ironPact() : json::object();
  };
  reply(testing::ironPact());
  panelOf(*s).soc.emp.page = "overview";
  draw();
  press("Edit Welcome message for members");
  empireTab& t = empireOf(*s);
  EXPECT_EQ(t.welcomeEdit, "Welcome message for members");
  EXPECT_EQ(t.welcomeArea.text, "Welcome home.");
  EXPECT_EQ(socialOf(*s).area, &t.welcomeArea);
  // Opening the other block closes this one unsaved.
  press("Edit Public welcome message");
  EXPECT_EQ(t.welcomeEdit, "Public welcome message");
  press("Edit Welcome message for members");
  t.welcomeArea.text = "   ";
  draw();
  shot(img, "overview-editor");
  press("Save");
  EXPECT_TRUE(t.welcomeEdit.empty()) << "closed before the answer";
  ASSERT_TRUE(settle([&] { return !socialOf(*s).msg.empty(); }));
  EXPECT_EQ(socialOf(*s).msg, "Message set.");
  {
    // The faked requests are answered on other threads, so sent is read under the lock. The block
    // releases it before the next wait, during which the reload may still record a request.
    std::lock_guard lk(mu);
    ASSERT_FALSE(sent.empty());
    // The save is recorded first because the reload does not start until it has succeeded. The
    // reload can add later entries but does not move this one.
    EXPECT_EQ(sent[0].what, "POST /api/empire/message");
    EXPECT_EQ(sent[0].body, (json{{"message", ""}})) << "spaces send an empty text";
  }
  // Waits for the reload to end before answer is replaced, since a request still running could be
  // calling the function while it is being assigned.
  ASSERT_TRUE(settle([&] { return !empireOf(*s).emp.busy; }));

  // Refused: the status line says why and the editor opens again on the typed text.
  answer = [](const request& r) -> std::expected<json, game::Failure> {
    if (r.what.starts_with("POST")) return std::unexpected(game::Failure(game::Error{400, "too_long", "world: too long"}));
    return testing::ironPact();
  };
  draw();
  press("Edit Public welcome message");
  ASSERT_EQ(t.welcomeEdit, "Public welcome message") << kit.noted["Edit Public welcome message"].y;
  t.welcomeArea.text = "Open to all who farm.";
  draw();
  press("Save");
  // Without this the "Message set." of the first save could still stand in the status line and end
  // the wait before the refusal has arrived.
  socialOf(*s).msg.clear();
  ASSERT_TRUE(settle([&] { return !socialOf(*s).msg.empty(); }));
  // The server's "world: too long" is shown without its prefix and with a capital letter.
  EXPECT_EQ(socialOf(*s).msg, "Too long");
  EXPECT_EQ(t.welcomeEdit, "Public welcome message");
  EXPECT_EQ(t.welcomeArea.text, "Open to all who farm.");
}

TEST_F(empireTest, RenameInTwoStepsSearchPathsAndChips) {
  fakeRest();
  reply(testing::ironPact());
  editEmpireNameTag(*s, myEmpire(*s));
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Name");
  EXPECT_EQ(s->dlg->input->value, "Iron Pact");
  EXPECT_EQ(s->dlg->input->max, 40);
  frame(-1000, -1000, false, [&] {
    drawSocial(*s, g, img);
    s->drawDialog(g, img);
  });
  shot(img, "rename-name");
  s->dlg->input->value = " Iron Union ";
  // Keeps the dialog alive after the reset, since its button's function runs from inside it. With
  // s->dlg emptied first, the check that follows proves that the function opened a new dialog for
  // the tag.
  auto first = s->dlg;
  s->dlg.reset();
  first->buttons[0].fn();
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Tag");
  EXPECT_EQ(s->dlg->input->value, "IRON");
  EXPECT_EQ(s->dlg->input->max, 6);
  frame(-1000, -1000, false, [&] {
    drawSocial(*s, g, img);
    s->drawDialog(g, img);
  });
  shot(img, "rename-tag");
  s->dlg->input->value = "IU ";
  auto second = s->dlg;
  s->dlg.reset();
  second->buttons[0].fn();
  ASSERT_TRUE(settle([&] { return !socialOf(*s).msg.empty(); }));
  {
    std::lock_guard lk(mu);
    // The first request recorded is the edit with both values, so confirming the name sends
    // nothing yet. Both texts go trimmed: "IU " is sent as "IU".
    EXPECT_EQ(sent[0].what, "POST /api/empire/edit");
    EXPECT_EQ(sent[0].body, (json{{"name", "Iron Union"}, {"tag", "IU"}}));
  }

  struct path {
    std::string tag, want;
  };
  // The tag is upper-cased and then escaped as one path segment: "ikr a/b" becomes "IKR A/B" and
  // then IKR%20A%2FB. A tag of ".." gives an empty segment, so it can't step up to another path.
  for (const path& c : {path{"iron", "/api/empires/IRON"}, path{"ikr a/b", "/api/empires/IKR%20A%2FB"},
                        path{"..", "/api/empires/"}})
    EXPECT_EQ(empirePathOf(c.tag), c.want) << c.tag;

  // A tag once in lower case adds no second chip; another mark does.
  empAdd(*s, "war", "NORTH", "[NORTH]", "", false);
  empAdd(*s, "war", "north", "[north]", "", false);
  empAdd(*s, "mark", "rook", "rook", "hostile", true);
  empAdd(*s, "mark", "Rook", "Rook", "friendly", true);
  // Keys are compared without regard to case, so "north" is the same chip as "NORTH". For marks
  // the kind of mark counts too: rook as hostile and Rook as friendly stay as two entries.
  EXPECT_EQ(empireOf(*s).pend["war"].size(), 1u);
  EXPECT_EQ(empireOf(*s).pend["mark"].size(), 2u);
}

// A search's answer lands only while it is the newest of its box: an older
// one that comes late, or one of the kind switched away from, is dropped.
TEST_F(empireTest, ALateSearchAnswerIsDropped) {
  std::vector<std::pair<int64_t, json>> orders;
  s->sendFn = [&](int64_t id, std::string_view, const json& f) { orders.push_back({id, f}); };
  // Plays the server's side for one order: it hands in the result under the order's id, then runs
  // whatever was queued on g.events, so the answer has taken full effect when this returns.
  auto answerOrder = [&](int64_t id, const json& data) {
    s->onResult(json{{"type", "result"}, {"id", id}, {"ok", true}, {"data", data}}.dump());
    while (auto f = g.events->take()) f();
  };
  empLook& l = empireOf(*s).markLook;
  l.kind = "player";
  empFind(*s, l, "rook");
  empFind(*s, l, "mira");
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[1].second, (json{{"to", "mira"}}));
  answerOrder(orders[1].first, {{"handle", "mira"}});
  answerOrder(orders[0].first, {{"handle", "rook"}});
  ASSERT_TRUE(l.data.is_object());
  EXPECT_EQ(l.data.value("handle", ""), "mira") << "the older answer came last and is dropped";

  // The kind switched while a search was on its way: its answer finds an empty box.
  empFind(*s, l, "rook");
  l.kind = "empire", l.data = nullptr, l.asked = 0;  // as the kind chooser does
  answerOrder(orders.back().first, {{"handle", "rook"}});
  EXPECT_TRUE(l.data.is_null());
  EXPECT_TRUE(l.err.empty());

  // By tag, over HTTP: the first answer is held back until the second has landed.
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  // Opened on every way out, so that the held request's task can end.
  struct opener {
    // A failed ASSERT returns from the test early, and the destructor then opens the gate. It is
    // declared after the gate and so destroyed before it, while the promise still exists. The done
    // flag matters because a second set_value throws.
    std::promise<void>& p;
    bool done = false;
    void go() {
      if (!done) p.set_value(), done = true;
    }
    ~opener() { go(); }
  } release{gate};
  fakeRest();
  answer = [open](const request& r) -> std::expected<json, game::Failure> {
    if (r.what == "GET /api/empires/OLD") open.wait();
    // Answers with the last path segment as the tag, so /api/empires/NEW gives "NEW" and the
    // result shows which of the two searches it belongs to.
    return json{{"tag", r.what.substr(r.what.rfind('/') + 1)}};
  };
  empFind(*s, l, "old");
  empFind(*s, l, "new");
  auto tag = [&] { return l.data.is_object() ? l.data.value("tag", "") : std::string(); };
  ASSERT_TRUE(settle([&] { return tag() == "NEW"; }));
  release.go();
  bool ran = false;
  // Waits for one queued function and runs it. Waiting on the tag would prove nothing, because it
  // is "NEW" already, before the held answer comes. The limit is 2500 rounds of 2 ms, about five
  // seconds.
  for (int i = 0; i < 2500 && !ran; ++i) {
    if (auto f = g.events->take()) f(), ran = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(ran) << "the held answer came";
  EXPECT_EQ(tag(), "NEW");
}

TEST_F(empireTest, EmpireIdentityOfOwnersAndNames) {
  struct tag {
    std::string name, want;
  };
  // The tag ends at the first closing bracket, so "[abc]] x" gives "abc". An empty pair with text
  // after it gives an empty tag, while a bare "[]" or an unclosed bracket falls back to "an
  // empire".
  for (const tag& c : {tag{"[ABC] Fort", "ABC"}, tag{"[]x", ""}, tag{"Fort", "an empire"}, tag{"[A", "an empire"},
                       tag{"[]", "an empire"}, tag{"[abc]] x", "abc"}, tag{"[ÄÖ] Hall", "ÄÖ"}})
    EXPECT_EQ(empireTagOf(c.name), c.want) << c.name;
  struct owner {
    int64_t id;
    bool empire;
  };
  // Both edges are tested from either side: 4026531841 (0xF0000001) and 4294967293 (0xFFFFFFFD)
  // belong to empires, the values just below and just above them do not. They exceed a signed
  // 32-bit integer, hence int64_t.
  for (const owner& c : {owner{4026531841, true}, owner{4294967293, true}, owner{4026531840, false},
                         owner{4294967294, false}, owner{0, false}, owner{1001, false}})
    EXPECT_EQ(isEmpireOwner(c.id), c.empire) << c.id;
  // Fractions are cut off, not rounded: 35.9 shows as 35, so the text never promises more than the
  // pool holds. A missing reply reads as zero of each resource.
  EXPECT_EQ(resText(json{{"food", 1200}, {"iron", 0}, {"gold", 35.9}, {"wood", 7}}), "food 1,200, iron 0, gold 35, wood 7");
  EXPECT_EQ(resText(nullptr), "food 0, iron 0, gold 0, wood 0");
  struct zone {
    std::string typed;
    int64_t want;
  };
  // Zero stands for "no valid zone", so a typed "0" is refused like any other bad input. Outer
  // spaces are accepted, but a sign or a trailing letter spoils the whole text: "+3" and "3a" both
  // give 0.
  for (const zone& c : {zone{"3", 3}, zone{" 3 ", 3}, zone{"", 0}, zone{"3a", 0}, zone{"-1", 0}, zone{"0", 0},
                        zone{"+3", 0}, zone{"9999", 9999}})
    EXPECT_EQ(empZone(c.typed), c.want) << c.typed;
}

TEST_F(empireTest, TheBuildingsPageAndTheLeadersActions) {
  reply(testing::ironPact());
  auto& c = panelOf(*s).soc.emp;
  c.page = "buildings";
  draw();
  EXPECT_FALSE(kit.noted.contains("Found an outpost")) << "no reply yet";
  shot(img, "buildings-none");

  json b = testing::ironBuildings();
  // The panel keeps the buildings reply as text, so a change to b has no effect on the page until
  // it is dumped into c.bld again.
  c.bld = b.dump();
  draw();
  shot(img, "buildings-leader");
  EXPECT_FALSE(kit.noted.contains("Abandon 0")) << "the headquarters stays while outposts stand";
  // The number in these labels is the structure's position in the reply, with the headquarters at
  // 0. "Upgrade 77" below goes by the building's id instead.
  EXPECT_TRUE(kit.noted.contains("Abandon 1") && kit.noted.contains("Abandon 2") && kit.noted.contains("Abandon 3"));
  EXPECT_TRUE(kit.noted.contains("Rebuild 2"));
  EXPECT_FALSE(kit.noted.contains("Rebuild 1"));
  EXPECT_TRUE(kit.noted.contains("Promote 1"));
  EXPECT_FALSE(kit.noted.contains("Found the headquarters")) << "an hq exists";
  EXPECT_TRUE(kit.noted.contains("Found an outpost"));
  {
    // Each structure's economy section comes before the leader's actions on it.
    json withMine = b;
    withMine["structures"][1]["buildings"] = json::parse(R"([{"id": 77, "role": "empire_gold_mine", "level": 1}])");
    c.bld = withMine.dump();
    draw();
    ASSERT_TRUE(kit.noted.contains("Upgrade 77") && kit.noted.contains("Promote 1"));
    EXPECT_LT(kit.noted["Upgrade 77"].y, kit.noted["Promote 1"].y);
    EXPECT_LT(kit.noted["Upgrade 77"].y, kit.noted["Abandon 1"].y);
    c.bld = b.dump();
    draw();
  }

  // The rebuild asks first, with the price and the time.
  press("Rebuild 2");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text,
            "Rebuild the Outpost?\n\nIt costs the empire's pool food 1,000, iron 1,000, gold 400, wood 1,000 and takes "
            "1h 00m. Only one building can be rebuilt at a time.");
  kit.modal->finish(false);

  // The last structure: the headquarters may go.
  b["structures"] = json::array({b["structures"][0]});
  c.bld = b.dump();
  draw();
  EXPECT_TRUE(kit.noted.contains("Abandon 0"));

  // The letter R opens the edit buttons of the overview, but on this page it gives neither
  // abandoning nor founding.
  reply(testing::ironPact("R", false));
  c.bld = testing::ironBuildings().dump();
  draw();
  shot(img, "buildings-member");
  EXPECT_FALSE(kit.noted.contains("Abandon 1"));
  EXPECT_FALSE(kit.noted.contains("Found an outpost"));
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

// Adds nothing to the scene fixture. As gtest names a suite after its class, a type of its own
// lets the directory tests be selected separately.
class empireDirTest : public testing::empireSceneTest {};

TEST_F(empireDirTest, TheDirectoryAsksOnceWaitsAfterAFailureAndEscapesATag) {
  fakeRest();
  // Counts down on the request threads, hence atomic. The first list request sees 1 and fails;
  // later ones see 0 or less and succeed. The path is tested first, so a profile request does not
  // use up the failure.
  std::atomic<int> fails{1};
  std::atomic<bool> empty{false};
  answer = [&](const request& r) -> std::expected<json, game::Failure> {
    if (r.what.starts_with("GET /api/empires?") && fails-- > 0)
      return std::unexpected(game::Failure(game::Error{503, "unavailable", "world: try later"}));
    // The question mark tells the list from a single empire, whose path goes on with a slash and
    // falls through to the profile answer.
    if (r.what.starts_with("GET /api/empires?"))
      return empty ? json{{"empires", json::array()}, {"page", 1}, {"pages", 1}}
                   : json{{"empires", {{{"tag", "S/S?"}, {"name", "Salt and Sea"}, {"leader", "tide"}, {"members", 1},
                                        {"score", 2200.9}}}},
                          {"page", 1},
                          {"pages", 1}};
    return json{{"tag", "S/S?"}, {"name", "Salt and Sea"}};
  };
  reply(testing::twoInvitations());
  auto now = std::chrono::steady_clock::now();
  // The panel's clock is a local variable that moves when the test moves it, so the pause can't
  // run out on a slow machine.
  panelOf(*s).now = [&] { return now; };
  draw();
  press("Empire directory");
  empireTab& t = empireOf(*s);
  EXPECT_TRUE(t.dirOpen);
  EXPECT_TRUE(t.dirBusy) << "page 1 asked for";
  draw();
  shot(img, "directory-loading");
  ASSERT_TRUE(settle([&] { return !t.dirBusy; }));
  EXPECT_EQ(socialOf(*s).msg, "Try later");
  for (int i = 0; i < 3; ++i) draw();
  EXPECT_FALSE(t.dirBusy) << "no new request within the pause";
  // Moves the clock by exactly the pause, so this also checks that the asking resumes at the limit
  // itself and not a moment later.
  now += empireRetryPause;
  draw();
  ASSERT_TRUE(settle([&] { return t.dir.is_object(); }));
  draw();
  // A row asks for its tag as one escaped segment.
  ASSERT_TRUE(kit.noted.contains("Close the directory"));
  empDirProfile(*s, "S/S?");
  ASSERT_TRUE(settle([&] { return t.dirProf.is_object(); }));
  // The tag "S/S?" must arrive as S%2FS%3F. Unescaped, the slash would split it into two segments
  // and the question mark would start a query.
  EXPECT_EQ(sentWhat().back(), "GET /api/empires/S%2FS%3F");
  const std::vector<std::string> what = sentWhat();
  EXPECT_EQ(std::count_if(what.begin(), what.end(), [](const std::string& w) { return w.starts_with("GET /api/empires?"); }),
            2)
      << "the failed page once, then once after the pause";
  EXPECT_NE(std::find(what.begin(), what.end(), "GET /api/empires?page=1&per_page=20"), what.end());
  // No profile room here: the slot is given a stand-in that goes back.
  bool drawn = false;
  playHook.drawEmpireProfileOf = [&](playScene&, pane&, const json& reply, const std::function<void()>& back) {
    // The tag is read before back() is called, because back clears dirProf, and reply may refer to
    // that very value.
    drawn = reply.value("tag", "") == "S/S?";
    back();
  };
  draw();
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(t.dirProf.is_null()) << "back to the list";
  playHook.drawEmpireProfileOf = nullptr;

  empty = true;
  press("Close the directory");
  EXPECT_FALSE(t.dirOpen);
  EXPECT_TRUE(t.dir.is_object()) << "closing keeps the page";
  press("Empire directory");
  // The page kept from before is an object already, so it is dirBusy that makes this wait for the
  // new answer. The empty list checked below shows that reopening asked the server again.
  ASSERT_TRUE(settle([&] { return t.dir.is_object() && !t.dirBusy; }));
  draw();
  shot(img, "directory-empty");
  EXPECT_TRUE(t.dir["empires"].empty());
  panelOf(*s).now = nullptr;
}

}  // namespace
}  // namespace qm::desk
