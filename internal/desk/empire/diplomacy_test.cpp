// The Tax, Diplomacy, Marks and Log pages without a server: the hourly
// income and the tax's validity, the row that refills from the next
// buildings reply, the pact dialog's buttons, the rows' texts, the war
// list's one confirmation with a refused entry put back, the pending
// lists, the mark locks and the log's first 100; and the pages' pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/empire_testing.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/slider.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/social/social.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The Iron Pact at war both ways, in an alliance with an invitation waiting,
// a non-aggression pact one member is leaving, a forming alliance, two offers.
json atWar(const std::string& powers = "IDKFPX", bool leader = true) {
  // Each call builds a fresh document, so a test may change its own copy, as the log test does
  // with log. The powers and the leader flag go to ironPact unchanged; everything set below is the
  // same for every caller.
  json d = testing::ironPact(powers, leader);
  json& e = d["empire"];
  e["diplomacy"] = json::parse(R"([{"tag": "FOE", "name": "Foe Host"}])");
  // FOE stands in both lists and RAID in this one only, so one document gives both kinds of row
  // for FOE: the link "At war with [FOE] Foe Host" and the plain line "is at war with us".
  e["at_war_with_us"] = json::parse(R"([{"tag": "FOE", "name": "Foe Host"}, {"tag": "RAID", "name": "Raiders"}])");
  // Keys are left out on purpose in places: IRON has no leaving in 23002, and 23009 has neither
  // forming, active nor invites, so the readers must cope with a missing key. CALM's nonzero
  // leaving is what gives "(leaving)" in its row text, while OAK's 0 gives nothing.
  e["pacts"] = json::parse(R"([
    {"id": 23001, "kind": "alliance", "forming": false, "active": true,
     "members": [{"tag": "IRON", "leaving": 0}, {"tag": "OAK", "leaving": 0}],
     "invites": [{"tag": "ELM", "waiting": ["IRON"], "mine_approved": false},
                 {"tag": "ASH", "waiting": [], "mine_approved": true}]},
    {"id": 23002, "kind": "nap", "forming": false, "active": true,
     "members": [{"tag": "IRON"}, {"tag": "CALM", "leaving": 1765003600000}], "invites": []},
    {"id": 23003, "kind": "alliance", "forming": true, "active": false, "members": [{"tag": "IRON"}],
     "invites": [{"tag": "FORM", "waiting": [], "mine_approved": true}]},
    {"id": 23009, "kind": "truce", "members": [{"tag": "ODD"}]}])");
  // The second id is 2^32 - 1, the largest that fits uint32_t. The offer test follows it from this
  // reply through the dialog into the request body.
  e["pact_offers"] = json::parse(R"([
    {"pact": 23004, "kind": "alliance", "forming": true, "sender": "OFFR", "members": ["OFFR"], "invited": ["IRON", "PINE"]},
    {"pact": 4294967295, "kind": "nap", "forming": false, "sender": "PINE", "members": ["OFFR", "PINE"], "invited": ["IRON"]}])");
  // The first mark names an empire by its tag, the second a player by handle and number, without a
  // tag. Removing the second has to send the number 1003.
  e["marks"] = json::parse(R"([{"tag": "FERN", "name": "Fern Hollow", "handle": "", "mark": "hostile"},
    {"handle": "mira", "player": 1003, "mark": "do_not_attack"}])");
  return d;
}

class pagesTest : public testing::empireSceneTest {
 protected:
  void page(const std::string& key) { panelOf(*s).soc.emp.page = key; }
  // Puts a buildings reply straight into the held text, with no request made. That lets a test put
  // an old reply back after a Set and see that the row ignores it.
  void bld(const json& b) { panelOf(*s).soc.emp.bld = b.dump(); }
  // The social window and the open dialog, one frame.
  void withDialog() {
    // The mouse is parked far outside the window so that nothing is hovered or clicked. The dialog
    // is drawn after the window and so lies over it.
    frame(-1000, -1000, false, [&] {
      drawSocial(*s, g, img);
      if (s->dlg) s->drawDialog(g, img);
    });
  }
  // The tab alone in a body w wide (the narrow layouts).
  void drawIn(double w) {
    // Rectangles noted by an earlier, wider drawing are dropped first, so a later lookup by label
    // can only find this layout's.
    kit.noted.clear();
    frame(-1000, -1000, false, [&] {
      fillRect(img, 0, 0, g.w, g.h, colBG);
      drawEmpire(*s, g, img, rect{10, 10, w, 980});
    });
  }
  // press, the pane first scrolled so that label's widget is in view.
  void pressIn(const std::string& label) {
    // Drawn first so that the rectangles belong to the page and data just set. A failing ASSERT
    // here leaves only this helper, not the test that called it.
    draw();
    ASSERT_TRUE(kit.noted.contains(label)) << label;
    const rect r = kit.noted[label];
    // The scroll moves the widget's top to about y = 400: one noted at 1000 scrolls the pane by
    // 600. The second draw is needed because r is then out of date, and for the same reason press
    // gets the label and not r.
    if (r.y + r.h > 880 || r.y < 120) {
      kit.scroll("soc.empire").y += r.y - 400;
      draw();
    }
    press(label);
  }
  std::vector<request> sentCopy() {
    // The list is copied while mu is held, so a caller can index and loop over the result without
    // holding the lock itself.
    std::lock_guard lk(mu);
    return sent;
  }
};

// A pact's or an empire's number that does not fit 32 bits names nothing:
// wrapped round, 2^32 + 1 would act on pact 1.
TEST(empireNumbers, ThirtyTwoBitsOrNothingAndTagsAnyCase) {
  // The edges are 4294967295, which is kept, and 4294967296, which gives 0. Text is read as a
  // number with the same limit, a fraction is cut (2.9 gives 2), and negative, null or unreadable
  // values give 0.
  const std::vector<std::pair<nlohmann::json, uint32_t>> cases = {
      {1, 1u}, {4294967295LL, 4294967295u}, {4294967296LL, 0u}, {4294967297LL, 0u}, {-1, 0u},
      {"23004", 23004u}, {"99999999999", 0u}, {2.9, 2u}, {nullptr, 0u}, {"x1", 0u}};
  for (const auto& [v, want] : cases) EXPECT_EQ(empU32(v), want) << v.dump();
  EXPECT_TRUE(empSameTag("IRON", "iron"));
  EXPECT_FALSE(empSameTag("IRON", "IRONS"));
  // Case is ignored, but letters are not simplified: Ö does not count as O.
  EXPECT_FALSE(empSameTag("IRÖN", "IRON"));
}

TEST(empireTax, HourlyIncomeAndTheTaxesValidity) {
  struct hour {
    double perCycle, cycle;
    int64_t want;
  };
  // Both inputs are cut to whole numbers before the sum. 12.9 per 900 s is 12 * 3600 / 900 = 48,
  // not 51, and 1 per 900.9 s is 4 because the cycle counts as 900; uncut it would be 3.99 and
  // give 3. A cycle of 0 or less counts as 900 s, so nothing is divided by zero. 5 per 7 s is
  // 2571.4, cut to 2571.
  for (const hour& h : std::vector<hour>{{12.9, 900, 48}, {12, 0, 48}, {12, -5, 48}, {30, 3600, 30}, {5, 7, 2571},
                                         {0.9, 900, 0}, {1, 900.9, 4}})
    EXPECT_EQ(empHourly(h.perCycle, h.cycle), h.want) << h.perCycle << " per " << h.cycle << " s";
  struct typed {
    const char* text;
    std::optional<int> want;
  };
  // Spaces around the number are allowed and both ends of the range count, 0 and the maximum of
  // 20. An empty optional stands for text that may not be sent, which keeps it apart from a valid
  // 0.
  for (const typed& t : std::vector<typed>{{"20", 20}, {" 7 ", 7}, {"0", 0}, {"21", std::nullopt}, {"-1", std::nullopt},
                                           {"2.5", std::nullopt}, {"", std::nullopt}, {"x1", std::nullopt}})
    EXPECT_EQ(empTaxValue(t.text, 20), t.want) << '"' << t.text << '"';
}

TEST_F(pagesTest, TaxPageRowsReadOnlyNarrowAndTheRefillAfterSet) {
  fakeRest();
  json b = testing::ironBuildings();
  b["cycle_seconds"] = 900;
  b["worker_income"] = {12.9, 10, 5, 20};
  b["tax_income"] = {0, 0, 12, 0};
  b["tax_max"] = 20;
  // Index 2 is the gold row's entry: the box is expected to show its 10, and the rate after the
  // Set is put at the same index.
  b["tax"] = json::parse(R"([{"pct": 0}, {"pct": 0}, {"gradual": true, "pct": 10}, {"pct": 0}])");
  bld(b);
  reply(testing::ironPact());
  page("tax");
  draw();
  ASSERT_TRUE(kit.noted.contains("emp.tax.gold.set"));
  EXPECT_EQ(kit.value("emp.tax.gold"), "10") << "filled from the server's rate";
  const rect flat = kit.noted["emp.tax.gold.flat"], grad = kit.noted["emp.tax.gold.gradual"];
  EXPECT_EQ(grad.x - flat.x, 98);
  EXPECT_EQ(kit.noted["emp.tax.food.row"].h, 84) << "wide rows";
  {
    // The slider runs from 36 px in to 30 px before the percent box.
    const rect row = kit.noted["emp.tax.gold.row"], box = kit.noted["emp.tax.gold"], sl = kit.noted["emp.tax.gold.slider"];
    EXPECT_EQ(sl.x, row.x + 36);
    EXPECT_EQ(sl.x + sl.w, box.x - 30);
  }
  shot(img, "tax-wide");

  // 21 over a maximum of 20 disables Set; the slider's end puts 20 in the box.
  kit.setValue("emp.tax.gold", "21");
  press("emp.tax.gold.set");
  EXPECT_TRUE(sentWhat().empty());
  const rect sl = kit.noted["emp.tax.gold.slider"];
  // The button is held for the one frame that clicks the track, then reported released for another
  // frame so that the drag ends. Setting sliderDown back to nullptr removes the fake before the
  // next presses. The click lies one pixel inside the right end, and the value there must still
  // come out as the full 20.
  sliderDown = [] { return true; };
  draw(static_cast<int>(sl.x + sl.w - 1), static_cast<int>(sl.y + sl.h / 2), true);
  sliderDown = [] { return false; };
  draw();
  sliderDown = nullptr;
  EXPECT_EQ(kit.value("emp.tax.gold"), "20");

  // Set: the row keeps what was typed until the buildings reply after the
  // action comes, then shows the new rate.
  json after = b;
  // Differs from b in gold's entry alone, so a row that shows 20 and flat after the reload can
  // only have taken them from this reply.
  after["tax"][2] = {{"gradual", false}, {"pct", 20}};
  answer = [&](const request& r) -> std::expected<json, game::Failure> {
    if (r.what == "GET /api/empire/buildings") return after;
    if (r.what == "GET /api/empire") return testing::ironPact();
    return json::object();
  };
  // The server's rate was gradual, so Flat has to be pressed before Set for the body to carry
  // gradual false.
  press("emp.tax.gold.flat");
  press("emp.tax.gold.set");
  {
    // Read straight after the press, without settle: the POST must be recorded by the time press
    // returns. It is the first entry because the refused 21 sent nothing.
    const auto got = sentCopy();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].what, "POST /api/empire/tax");
    EXPECT_EQ(got[0].body, (json{{"resource", "gold"}, {"gradual", false}, {"pct", 20}}));
  }
  bld(b);  // the old reply is still the one held this frame
  draw();
  EXPECT_EQ(kit.value("emp.tax.gold"), "20") << "not refilled from the reply the Set replaced";
  kit.setValue("emp.tax.gold", "20");
  // answered rises above 0 only once a buildings reply has come through a request; the ones placed
  // by bld() do not count. Waiting for busy to end as well makes sure that the held reply is the
  // new one.
  ASSERT_TRUE(settle([&] { return empireOf(*s).bld.answered > 0 && !empireOf(*s).bld.busy; }));
  // A different number is typed first, because a box already at 20 would pass the next check even
  // without a refill.
  kit.setValue("emp.tax.gold", "3");
  draw();
  EXPECT_EQ(kit.value("emp.tax.gold"), "20") << "refilled from the new reply";
  // The refill covers the Flat or Gradual choice as well as the number.
  EXPECT_FALSE(empireOf(*s).taxGradual[2]);

  // A member without T reads four lines.
  reply(testing::ironPact("IDK", false));
  draw();
  EXPECT_FALSE(kit.noted.contains("emp.tax.food.set"));
  shot(img, "tax-readonly");

  // Narrow: 118 px rows, Flat and Gradual on a line of their own.
  reply(testing::ironPact());
  // 560 px is narrow enough for the stacked layout, where a row grows from 84 to 118 px to make
  // room for the extra line.
  drawIn(560);
  const rect nrow = kit.noted["emp.tax.food.row"], nflat = kit.noted["emp.tax.food.flat"];
  EXPECT_EQ(nrow.h, 118);
  EXPECT_EQ(nflat.y - nrow.y, 40) << "Flat and Gradual on a line of their own";
  EXPECT_EQ(nflat.x - nrow.x, 10);
  shot(img, "tax-narrow");

  // The rates are still in the reply, but with economy false the page must offer no Set at all.
  b["economy"] = false;
  bld(b);
  draw();
  EXPECT_FALSE(kit.noted.contains("emp.tax.food.set"));
  shot(img, "tax-none");
}

TEST_F(pagesTest, PactButtonsAndRowTexts) {
  struct row {
    const char* what;
    json invites;
    std::vector<std::string> want;
  };
  // These two come first whatever the invitations are, and Close comes last, so buttons[0] of a
  // pact's dialog is the invite button, as the click further down relies on.
  const std::vector<std::string> head = {"Invite more empires", "Leave this pact"};
  // Withdraw is there for each invitation. Approve shows while our own approval is missing. Reject
  // goes away only when we have approved and nobody else is waiting: with OAK still waiting it
  // stays, with an empty list it does not. The last row has no waiting key, which reads as nobody
  // waiting.
  const std::vector<row> rows = {
      {"no invitations", json::array(), {}},
      {"waiting for us", json::parse(R"([{"tag": "ELM", "waiting": ["IRON"], "mine_approved": false}])"),
       {"Approve ELM", "Reject ELM", "Withdraw the invitation to ELM"}},
      {"approved, others wait", json::parse(R"([{"tag": "ELM", "waiting": ["OAK"], "mine_approved": true}])"),
       {"Reject ELM", "Withdraw the invitation to ELM"}},
      {"approved, nobody waits", json::parse(R"([{"tag": "ASH", "waiting": [], "mine_approved": true}])"),
       {"Withdraw the invitation to ASH"}},
      {"not approved, nobody waits", json::parse(R"([{"tag": "ASH", "mine_approved": false}])"),
       {"Approve ASH", "Reject ASH", "Withdraw the invitation to ASH"}},
  };
  for (const row& r : rows) {
    std::vector<std::string> want = head;
    want.insert(want.end(), r.want.begin(), r.want.end());
    want.push_back("Close");
    std::vector<std::string> got;
    for (const pactChoice& c : pactButtons({{"invites", r.invites}})) got.push_back(c.label);
    EXPECT_EQ(got, want) << r.what;
  }
  const json war = atWar();
  const json& e = war["empire"];
  EXPECT_EQ(pactRowText(e["pacts"][0]), "[IRON]  [OAK]  (in force)");
  EXPECT_EQ(pactRowText(e["pacts"][1]), "[IRON]  [CALM] (leaving)  (in force)");
  // The row lists members only, so the invited FORM does not appear in it.
  EXPECT_EQ(pactRowText(e["pacts"][2]), "[IRON]  (forming (binds nobody until all agree))");
  // With neither forming nor active given, a pact counts as not in force.
  EXPECT_EQ(pactRowText(json{{"members", {{{"tag", "A"}}}}}), "[A]  (not in force)");
  // The forming flag picks the wording: true gives "proposed by", for a pact that is yet to start,
  // and false gives "invited by", for one that already exists.
  EXPECT_EQ(offerRowText(e["pact_offers"][0]), "alliance proposed by OFFR: in it OFFR; still to answer IRON, PINE");
  EXPECT_EQ(offerRowText(e["pact_offers"][1]), "nap invited by PINE: in it OFFR, PINE; still to answer IRON");

  // The pact dialog as clicked, and its first button.
  reply(atWar());
  page("diplomacy");
  draw();
  press("[IRON]  [OAK]  (in force)");
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "ALLIANCE [IRON] [OAK]");
  withDialog();
  shot(img, "pact-dialog");
  // d keeps the dialog and its buttons alive while the scene's own pointer is cleared, so the
  // function being called is not destroyed under itself.
  auto d = s->dlg;
  s->dlg.reset();
  d->buttons[0].fn();
  // The first button sends nothing yet: it remembers the pact's id, and that makes the search card
  // offer "Invite to the pact".
  EXPECT_EQ(empireOf(*s).invPact, 23001u);
  EXPECT_EQ(socialOf(*s).msg, "Search for the empires to invite.");
  // An offer whose id is the largest 32-bit number.
  draw();
  press("nap invited by PINE: in it OFFR, PINE; still to answer IRON");
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "An offer");
  withDialog();
  shot(img, "offer-dialog");
  // Needed before the next button is called, since accepting the offer is the first step here that
  // sends a request.
  fakeRest();
  d = s->dlg;
  s->dlg.reset();
  d->buttons[0].fn();
  ASSERT_TRUE(settle([&] { return !sentWhat().empty(); }));
  EXPECT_EQ(sentCopy()[0].body, (json{{"pact", 4294967295u}}));
}

TEST_F(pagesTest, DiplomacyListsRightsSearchAndTheWarList) {
  reply(atWar("IK", false));
  page("diplomacy");
  draw();
  EXPECT_FALSE(kit.noted.contains("At war with [FOE] Foe Host")) << "no links without D";
  EXPECT_FALSE(kit.noted.contains("Search"));
  shot(img, "diplomacy-no-power");

  reply(atWar());
  draw();
  EXPECT_TRUE(kit.noted.contains("At war with [FOE] Foe Host"));
  EXPECT_FALSE(kit.noted.contains("[FOE] Foe Host is at war with us")) << "never a link";
  EXPECT_FALSE(kit.noted.contains("[ODD]  (not in force)")) << "a truce is under neither heading";
  shot(img, "diplomacy-member");

  // The search finds one's own empire: its card, four buttons that add nothing.
  empireTab& t = empireOf(*s);
  // The find is written into dipLook by hand, as if a search had been answered, so no request is
  // needed.
  t.dipLook.kind = "empire";
  // The tag is in lower case while the player's empire is IRON: recognising one's own empire must
  // not depend on case.
  t.dipLook.data = {{"tag", "iron"}, {"name", "Iron Pact"}, {"leader", "ada"}, {"members", 4}};
  auto me = std::make_shared<game::Player>();
  me->Empire = "IRON";
  s->me = me;
  // A nonzero invPact is what brings up the fourth button; Stop sets it back to 0 and the button
  // goes.
  t.invPact = 23001;
  draw();
  for (const char* b : {"Declare war", "Offer non-aggression pact", "Offer alliance", "Invite to the pact"}) {
    ASSERT_TRUE(kit.noted.contains(b)) << b;
    pressIn(b);
  }
  EXPECT_TRUE(t.pend["war"].empty() && t.pend["nap"].empty() && t.pend["pact"].empty());
  shot(img, "diplomacy-search");

  // Foreign ones gather into lists; the same tag in another case once.
  for (const char* tag : {"MOSS", "moss", "REED", "PEACE"}) {
    // The find is replaced on each pass and pressIn draws again before it clicks, so the button
    // acts on the new empire. The four passes leave MOSS, REED and PEACE.
    t.dipLook.data = {{"tag", tag}, {"name", std::string(tag) + " Land"}};
    pressIn("Declare war");
  }
  ASSERT_EQ(t.pend["war"].size(), 3u);
  // The find is still PEACE here, so PEACE alone enters the pact list and the alliance list. That
  // is why the proposal at the end carries a single tag.
  pressIn("Invite to the pact");
  pressIn("Offer alliance");
  EXPECT_TRUE(kit.noted.contains("Send the invitations (pact)"));
  shot(img, "diplomacy-inviting");
  // Stop hides the button and drops the gathered invitations.
  pressIn("Stop");
  EXPECT_EQ(t.invPact, 0u);
  EXPECT_TRUE(t.pend["pact"].empty());
  EXPECT_FALSE(kit.noted.contains("Invite to the pact"));
  shot(img, "diplomacy-pending");

  // Three wars, one confirmation; cancelling keeps the list.
  fakeRest();
  // Only PEACE is refused; the other two wars succeed with an empty object. The reload that
  // follows an action gets the same empire again, so the lists stay comparable.
  answer = [](const request& r) -> std::expected<json, game::Failure> {
    if (r.what == "POST /api/empire/relation" && r.body.value("tag", "") == "PEACE")
      return std::unexpected(game::Failure(game::Error{409, "protected", "world: [PEACE] is under protection"}));
    if (r.what == "GET /api/empire") return atWar();
    return json::object();
  };
  pressIn("Declare war on these (war)");
  ASSERT_TRUE(kit.modal);
  // Each entry's label is already "[TAG] Name" and the message puts the whole list in brackets of
  // its own, hence the double bracket at the start.
  EXPECT_EQ(kit.modal->text, "Declare war on the empire [[MOSS] MOSS Land, [REED] REED Land, [PEACE] PEACE Land]?\n\nIt is "
                             "told, and its members become your enemies.");
  kit.modal->finish(false);
  EXPECT_EQ(t.pend["war"].size(), 3u) << "kept after Cancel";
  draw();
  pressIn("Declare war on these (war)");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  // The list is emptied at once on OK, before any answer, so a second press cannot send the same
  // wars again. A refused entry returns when its answer comes.
  EXPECT_TRUE(t.pend["war"].empty()) << "emptied on OK";
  // Counting three requests is not enough: the third is recorded before its refusal has been
  // handled, so the wait also asks for the entry to be back in the list.
  ASSERT_TRUE(settle([&] {
    int n = 0;
    for (const std::string& w : sentWhat()) n += w == "POST /api/empire/relation";
    return n == 3 && !t.pend["war"].empty();
  }));
  std::vector<std::string> tags;
  for (const request& r : sentCopy())
    if (r.what == "POST /api/empire/relation") tags.push_back(r.body["tag"]);
  EXPECT_EQ(tags, (std::vector<std::string>{"MOSS", "REED", "PEACE"})) << "in the list's order";
  ASSERT_EQ(t.pend["war"].size(), 1u);
  EXPECT_EQ(t.pend["war"][0].key, "PEACE") << "the refused entry is back";
  // The alliance proposal went as one call with every tag.
  draw();
  pressIn("Propose it (alliance)");
  ASSERT_TRUE(settle([&] {
    for (const request& r : sentCopy())
      if (r.what == "POST /api/empire/pact/create") return true;
    return false;
  }));
  // The record also holds the three wars and the reloads, so the proposal is looked up by its path
  // and not by position.
  for (const request& r : sentCopy()) {
    if (r.what == "POST /api/empire/pact/create") {
      EXPECT_EQ(r.body, (json{{"kind", "alliance"}, {"tags", {"PEACE"}}})) << "one call with every tag";
    }
  }
}

TEST_F(pagesTest, MarksLocksListsAndTheLog) {
  struct lock {
    json found;
    bool player, locked;
  };
  // For an empire, each named relation here locks the marks and an empty or missing one leaves
  // them open. For a player only "self" does: "enemy" and "member" stay open. mark_locked set to
  // true locks both kinds, whatever the relation.
  const std::vector<lock> locks = {
      {{{"relation", "self"}}, false, true},           {{{"relation", "alliance"}}, false, true},
      {{{"relation", "nap"}}, false, true},            {{{"relation", "war"}}, false, true},
      {{{"relation", "at_war_with_us"}}, false, true}, {{{"relation", ""}}, false, false},
      {json::object(), false, false},                  {{{"mark_locked", true}}, false, true},
      {{{"relation", "enemy"}}, true, false},          {{{"relation", "self"}}, true, true},
      {{{"mark_locked", true}}, true, true},           {{{"relation", "member"}}, true, false},
  };
  for (const lock& l : locks) EXPECT_EQ(empMarkLocked(l.found, l.player), l.locked) << l.found.dump() << l.player;
  EXPECT_EQ(markWords("do_not_attack"), "do not attack");

  reply(atWar("IK", false));
  page("marks");
  draw();
  EXPECT_FALSE(kit.noted.contains("Remove mira"));
  reply(atWar());
  draw();
  ASSERT_TRUE(kit.noted.contains("Remove mira"));
  ASSERT_TRUE(kit.noted.contains("Remove [FERN] Fern Hollow"));
  shot(img, "marks-list");
  fakeRest();
  answer = [](const request& r) -> std::expected<json, game::Failure> {
    if (r.what == "GET /api/empire") return atWar();
    return json::object();
  };
  // The row is labelled with the handle, but the request must use the player's number from the
  // reply.
  pressIn("Remove mira");
  ASSERT_TRUE(settle([&] { return !sentWhat().empty(); }));
  EXPECT_EQ(sentCopy()[0].body, (json{{"player_id", 1003}, {"mark", "none"}})) << "a player's mark goes by id";

  // A locked find, then friendly and hostile on one empire: two entries, two calls in order.
  empireTab& t = empireOf(*s);
  t.markLook.kind = "empire";
  t.markLook.data = {{"tag", "OAK"}, {"name", "Oak Shield"}, {"relation", "alliance"}};
  draw();
  EXPECT_FALSE(kit.noted.contains("mark friendly"));
  shot(img, "marks-locked");
  t.markLook.data = {{"tag", "MOSS"}, {"name", "Moss Gate"}, {"relation", ""}};
  draw();
  pressIn("mark friendly");
  pressIn("mark hostile");
  pressIn("mark hostile");
  // Three presses give two entries: the second "hostile" is a duplicate and adds nothing, while
  // friendly and hostile on the same empire count as different. Their order matters, as the mark
  // sent last is the one that holds.
  ASSERT_EQ(t.pend["mark"].size(), 2u);
  EXPECT_EQ(t.pend["mark"][0].label, "Friendly: [MOSS] Moss Gate");
  t.markLook.kind = "player";
  // A player found by search has a handle but no number here, so this mark goes out under "player"
  // and not "player_id".
  t.markLook.data = {{"handle", "wanderer"}, {"relation", ""}};
  draw();
  pressIn("mark do_not_attack");
  shot(img, "marks-pending");
  {
    // The removal above was also a POST to the mark path; without clearing it, the count of three
    // below would be reached one call too early.
    std::lock_guard lk(mu);
    sent.clear();
  }
  pressIn("Set the marks (mark)");
  EXPECT_TRUE(t.pend["mark"].empty());
  ASSERT_TRUE(settle([&] {
    int n = 0;
    for (const std::string& w : sentWhat()) n += w == "POST /api/empire/mark";
    return n == 3;
  }));
  std::vector<json> bodies;
  for (const request& r : sentCopy())
    if (r.what == "POST /api/empire/mark") bodies.push_back(r.body);
  // The calls must leave in the order of the presses; with MOSS's two swapped, it would end up
  // friendly.
  EXPECT_EQ(bodies, (std::vector<json>{{{"tag", "MOSS"}, {"mark", "friendly"}},
                                       {{"tag", "MOSS"}, {"mark", "hostile"}},
                                       {{"player", "wanderer"}, {"mark", "do_not_attack"}}}));

  // The log: the first 100 of 150, "-" for an entry at 0, new ones tagged until the page is left.
  json d = atWar();
  json log = json::array();
  // Entry i is i minutes older than the newest, so the list runs from new to old as the page shows
  // it.
  for (int i = 0; i < 150; ++i) log.push_back({{"at", i == 149 ? 0 : 1765000000 - i * 60}, {"text", "entry " + std::to_string(i)}});
  d["empire"]["log"] = log;
  reply(d);
  attnState& a = panelOf(*s).attn;
  a.empOpen = true;
  // The visit starts 30 minutes before the newest entry, in milliseconds, while the log counts
  // seconds. Entries 0 to 29 are newer; entry 30 lies exactly on the start and is not, which gives
  // the 30 tags expected below.
  a.empSince = (1765000000LL - 30 * 60) * 1000;
  int tags = 0;
  // The spy adds to a local variable, so it must be taken away again before the test ends.
  attnSpy = [&](std::string_view kind) { tags += kind == "new"; };
  page("log");
  drawIn(700);
  EXPECT_EQ(tags, 30) << "entries newer than the visit's start";
  shot(img, "log-new");
  // The other page has to be drawn, not just chosen, for the visit to the log to end. tags is set
  // to 0 only after that frame, so the last check counts the return alone.
  page("marks");
  draw();
  page("log");
  tags = 0;
  draw();
  EXPECT_EQ(tags, 0) << "the page was left";
  attnSpy = nullptr;
  d["empire"]["log"] = json::array();
  reply(d);
  draw();
  shot(img, "log-empty");
}

}  // namespace
}  // namespace qm::desk
