// The empire's gate, bunker and tower and the areas on the map, with a
// scene whose requests are answered here: which gate holds a cell, who is
// asked before a move, the gate's lines and switch, stationing and "Take
// out", the towers offered and their questions, the side-panel sections,
// the areas' asking on a fake clock and the list built from the map, and
// their pictures under empire/ of the test output.
#include "internal/desk/empire/empire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/game/errors.h"
#include "core/game/map.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/map/squares.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/orders/orders_testing.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using restAnswer = std::expected<json, game::Failure>;

// building() gives this owner to each entity it makes, whatever the tag, so own and foreign
// structures differ by the bracketed tag in the name alone.
constexpr int64_t kIron = 4026531847LL;  // the empire owner id 0xF0000007

// Requests end in restFn, which records them in reqs and then takes its reply from answer. Their
// results reach the scene when drain() runs the posted work, so a test presses something, calls
// settle() and then checks the requests, the toast and the state. Replies can also be put in place
// directly with empire() and buildings(), with no request at all.
class empireStructuresTest : public testing::ordersTest {
 protected:
  void SetUp() override {
    ordersTest::SetUp();
    installEmpire();
    // Has to equal the tag in names such as "[IRON] Gate" for a structure to count as the player's
    // own.
    me->Empire = "IRON";
    // An area reaches this many cells to each side of its site: around (6, 6) it covers 3 to 9 on
    // both axes.
    cat->Book.Castle.Radius = 3;
    s->m->SetSkew(0);
    s->restFn = [this](const game::Ctx&, std::string_view method, std::string_view path, const json* body,
                       json* out) -> std::expected<void, game::Failure> {
      std::function<restAnswer(const std::string&)> a;
      {
        // The answer is copied under the lock but called after it is released. Some tests give an
        // answer that blocks on a mutex of their own; with mu still held, count() on the test's
        // thread would wait for it and the two would deadlock.
        std::lock_guard lk(mu);
        reqs.push_back({std::string(method) + " " + std::string(path), body ? *body : json()});
        a = answer;
      }
      // With no answer set, a request succeeds with an empty object, which is enough for the tests
      // that check only what was sent.
      restAnswer got = a ? a(std::string(path)) : restAnswer(json::object());
      if (!got) return std::unexpected(got.error());
      *out = *got;
      return {};
    };
  }
  // The empire reply: the leader, or a member with these letters.
  void empire(const std::string& powers, bool leader) {
    // The data and the loaded flag are separate, and both are needed before the powers count. A
    // test of the unloaded case has to undo both.
    empireOf(*s).data = {{"empire", {{"tag", "IRON"}, {"my_powers", powers}, {"is_leader", leader}}}};
    panelOf(*s).soc.emp.loaded = true;
  }
  // The scene keeps this reply as text, hence the dump.
  void buildings(const json& b) { panelOf(*s).soc.emp.bld = b.dump(); }
  // Runs the UI thread's posts until done holds (or 5 s pass).
  bool settle(const std::function<bool()>& done) {
    // The 5 s are a limit, not a wait: done is checked first, so a condition that already holds
    // returns at once. It runs on the same thread as drain(), between two drains, and can read the
    // scene without a lock.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      drain();
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  std::vector<std::string> what() {
    // Hands out a copy, so callers can compare it while further requests arrive. The entries stand
    // in the order in which restFn took them.
    std::lock_guard lk(mu);
    std::vector<std::string> out;
    for (const auto& [w, b] : reqs) out.push_back(w);
    return out;
  }
  // The body of the last request of that kind ("POST /api/empire/gate_use").
  json bodyOf(const std::string& w) {
    std::lock_guard lk(mu);
    // Searched from the back, so the newest request wins. With none of that kind the result is a
    // JSON null, which makes the comparison with an expected body fail.
    for (auto it = reqs.rbegin(); it != reqs.rend(); ++it)
      if (it->first == w) return it->second;
    return nullptr;
  }
  size_t count(const std::string& w) {
    // Goes through what(), which locks mu itself. Locking here as well would deadlock, as
    // std::mutex is not recursive.
    const auto all = what();
    return static_cast<size_t>(std::count(all.begin(), all.end(), w));
  }
  // Presses the dialog's button with that label (closing the dialog first).
  void pressDialog(const std::string& label) {
    ASSERT_TRUE(s->dlg);
    // This second owner keeps the dialog alive after the reset below; b refers to one of its
    // buttons, and b.fn still has to run.
    std::shared_ptr<dialog> d = s->dlg;
    for (const dialogButton& b : d->buttons)
      if (b.label == label) {
        // The reset has to come before the call: a button may open the next dialog, as the choice
        // of a tower does, and a later reset would throw that one away.
        s->dlg.reset();
        if (b.fn) b.fn();
        return;
      }
    FAIL() << "no button " << label;
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    if (s->dlg)
      for (const dialogButton& b : s->dlg->buttons) out.push_back(b.label);
    return out;
  }
  void dialogShot(const std::string& name) {
    // The pointer at -100, -100 is outside the picture, so no button is drawn as hovered or
    // pressed.
    frame(-100, -100, false, [&] { s->drawDialog(g, img); });
    testing::saveShot(img, "empire/" + name);
  }
  // One frame of a side-panel section 300 px wide; its picture when named.
  void section(const std::function<void(panel&)>& draw, const std::string& name = "", int cx = -100, int cy = -100,
               bool click = false) {
    // Cleared before each frame, so that a text found afterwards was noted by this frame and not
    // left over from an earlier one.
    kit.noted.clear();
    frame(cx, cy, click, [&] {
      fillRect(img, 0, 0, 340, 420, {28, 24, 20, 255});
      panel p;
      p.s = &*s;
      p.dst = img;
      p.clip = {0, 0, 340, 420};
      p.x = 20, p.w = 300, p.y = 10;
      p.me = me;
      draw(p);
    });
    if (!name.empty()) testing::saveShot(img.subImage({0, 0, 340, 420}), "empire/" + name);
  }
  void pressIn(const std::function<void(panel&)>& draw, const std::string& label) {
    // Two frames: the first finds where the label lies, the second clicks the middle of that
    // rectangle. It works as long as both lay the section out alike, and where a label occurs more
    // than once kit.noted holds one place for it.
    section(draw);
    ASSERT_TRUE(kit.noted.contains(label)) << label;
    const rect r = kit.noted[label];
    section(draw, "", int(r.x + r.w / 2), int(r.y + r.h / 2), true);
  }
  // Level 1 stands for a built structure; the tests pass 0 for one that must not count yet.
  static json building(int64_t id, int type, int x, int y, const std::string& name, int level = 1) {
    json e = ent(id, type, "building", kIron, x, y, level);
    e["name"] = name;
    return e;
  }

  // Held by restFn while it adds to reqs and copies answer, and by the helpers that read reqs.
  std::mutex mu;
  // The method and path as one string, then the body, null for a request without one.
  std::vector<std::pair<std::string, json>> reqs;
  // May be empty, which means success with {}. One that captures a test's locals by reference must
  // not run after that test has ended.
  std::function<restAnswer(const std::string&)> answer;
};

// ---- the gate ----

json gateReply(int64_t charges) {
  // The ids 900 and 902 are those of the outpost and the gate in the snapshots, which is how the
  // charges are matched to the gate on the map.
  return {{"enabled", true},
          {"structures",
           json::array({{{"id", 900}, {"state", "standing"}, {"buildings",
                                                            json::array({{{"id", 902}, {"role", "empire_gate"},
                                                                          {"charges", charges}, {"max_charges", 3}}})}}})}};
}

TEST_F(empireStructuresTest, TheGateOfACellIsTheEmpiresBuiltGateAroundABuiltSite) {
  // Each structure after the first pair breaks one condition: gate 903 is unfinished, outpost 910
  // has level 0, 920 belongs to another empire, and gate 932 stands 4 cells from its headquarters
  // with a radius of 3.
  snapshot(json::array({building(900, 318, 6, 6, "[IRON] Outpost"), building(902, 331, 8, 6, "[IRON] Gate"),
                        [] {
                          json g = building(903, 331, 4, 4, "[IRON] Gate");
                          g["ready_at"] = 5000;  // still being built
                          return g;
                        }(),
                        building(910, 318, 20, 6, "[IRON] Outpost", 0), building(912, 331, 21, 6, "[IRON] Gate"),
                        building(920, 317, 6, 20, "[SALT] Headquarters"), building(922, 331, 7, 20, "[SALT] Gate"),
                        building(930, 317, 30, 20, "[IRON] Headquarters"), building(932, 331, 34, 20, "[IRON] Gate")}));
  struct cell {
    int x, y;
    int64_t gate;  // 0: none
    const char* why;
  };
  // The area is a square: (9, 9) is 3 away from (6, 6) on both axes and still inside, while (10,
  // 6) is 4 away on one and outside. (31, 20) lies next to headquarters 930, so it is the distance
  // of gate 932 from that site that rules it out.
  for (const cell& c : {cell{6, 6, 902, "the site's own cell"}, cell{9, 9, 902, "a corner of the area"},
                        cell{10, 6, 0, "one beyond the radius"}, cell{3, 3, 902, "the other corner"},
                        cell{21, 7, 0, "an outpost of level 0"}, cell{7, 21, 0, "another empire's site"},
                        cell{31, 20, 0, "a gate beyond the radius of its site"}}) {
    const auto g = gateAt(*s, c.x, c.y);
    EXPECT_EQ(g ? g->ID : 0, c.gate) << c.why;
  }
  me->Empire = "iron";
  EXPECT_FALSE(gateAt(*s, 6, 6)) << "tags compare byte for byte";
  me->Empire = "";
  EXPECT_FALSE(gateAt(*s, 6, 6)) << "no empire";
  me->Empire = "IRON";
  // The radius comes from the catalogue, so without it no cell can be placed in an area.
  s->cat = nullptr;
  EXPECT_FALSE(gateAt(*s, 6, 6)) << "no rules yet";
  s->cat = cat;

  // -1 means the count is unknown, which is different from 0 charges: the question to the player
  // leaves the count out for the first and states it for the second.
  EXPECT_EQ(gateCharges(*s, 902), -1) << "no buildings reply";
  buildings(gateReply(2));
  EXPECT_EQ(gateCharges(*s, 902), 2);
  // Gate 903 stands on the map but not in the reply, so its charges are unknown as well.
  EXPECT_EQ(gateCharges(*s, 903), -1);
}

TEST_F(empireStructuresTest, OnlyATroopThatMayUseTheGateIsAskedAndTheAnswerIsShown) {
  snapshot(json::array({building(900, 318, 6, 6, "[IRON] Outpost"), building(902, 331, 8, 6, "[IRON] Gate")}));
  game::Entity troop;
  // The starting troop passes the conditions; the cases below edit a copy of it, one property at a
  // time.
  troop.ID = 77, troop.Class = "unit", troop.Type = 50, troop.Owner = 1001, troop.X = 1, troop.Y = 1, troop.XPMax = 100;
  struct unitCase {
    const char* why;
    std::function<void(game::Entity&)> edit;
    int x, y;
    bool asked;
  };
  // An XPMax from 1 to 1499 lets the troop be asked, with 0 and 1500 just outside on either side.
  // The last case leaves the troop alone and moves the target: x = 12 is 6 cells from the outpost,
  // beyond the radius of 3.
  for (const unitCase& c : std::vector<unitCase>{
           {"a troop that may", [](game::Entity&) {}, 7, 7, true},
           {"XPMax 1499", [](game::Entity& u) { u.XPMax = 1499; }, 7, 7, true},
           {"XPMax 0", [](game::Entity& u) { u.XPMax = 0; }, 7, 7, false},
           {"XPMax 1500", [](game::Entity& u) { u.XPMax = 1500; }, 7, 7, false},
           {"on the march", [](game::Entity& u) { u.Move = game::Move{9, 9, 1}; }, 7, 7, false},
           {"outside every area", [](game::Entity&) {}, 12, 7, false},
       }) {
    game::Entity u = troop;
    c.edit(u);
    // Both are emptied for each case, as a dialog or an order left from the one before would
    // decide the result.
    out.clear();
    s->dlg.reset();
    slot(playHook.moveOrGate, *s, c.x, c.y, u);
    EXPECT_EQ(s->dlg != nullptr, c.asked) << c.why;
    // Exactly one of the two has to happen, the question or the ordinary move; a click that did
    // neither would be lost.
    EXPECT_EQ(!out.empty() && out.back().op == "move_options", !c.asked) << c.why << ": the ordinary move";
  }

  // The question's first line by the charges the buildings reply holds.
  s->dlg.reset();
  moveOrGate(*s, 7, 7, troop);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Use the empire's gate?");
  EXPECT_EQ(s->dlg->lines[0], "This cell is in the area of your empire's gate.") << "the gate is not in any reply";
  EXPECT_EQ(s->dlg->lines, dialogLines({"This cell is in the area of your empire's gate.",
                                        "A charge puts the troop there at once, for no energy. Or it can travel there "
                                        "normally."}))
      << "wrapped as dialog lines";
  EXPECT_EQ(labels(), (std::vector<std::string>{"Use a charge", "Travel normally", "Cancel"}));
  dialogShot("gate-ask-nocount");
  // Covers the singular and the plural, and 0, where the count is known and so still stated.
  for (auto [n, want] : {std::pair{1, "This cell is in the area of your empire's gate, which holds 1 charge."},
                         std::pair{0, "This cell is in the area of your empire's gate, which holds 0 charges."},
                         std::pair{3, "This cell is in the area of your empire's gate, which holds 3 charges."}}) {
    buildings(gateReply(n));
    moveOrGate(*s, 7, 7, troop);
    ASSERT_TRUE(s->dlg);
    // The expected sentence is wrapped in the same way as the dialog's text, and its first line
    // compared.
    EXPECT_EQ(s->dlg->lines[0], dialogLines({want})[0]);
  }
  dialogShot("gate-ask");

  // "Use a charge": the request, its toast, the buildings again and the player record.
  out.clear();
  pressDialog("Use a charge");
  // The buildings are read again after the charge is spent, so once this GET is recorded the POST
  // is known to stand before it.
  ASSERT_TRUE(settle([&] { return count("GET /api/empire/buildings") == 1; }));
  EXPECT_EQ(what()[0], "POST /api/empire/gate_use");
  // x and y are the cell the player chose, (7, 7), not the gate's own cell (8, 6).
  EXPECT_EQ(reqs[0].second, (json{{"unit", 77}, {"structure", 902}, {"x", 7}, {"y", 7}}));
  EXPECT_EQ(s->toast.text, "The troop came through the gate.");
  // A refusal shows the world's words and asks for nothing more.
  answer = [](const std::string&) -> restAnswer {
    // The toast is made from the message: the leading "world: " goes and the first letter becomes
    // a capital.
    return std::unexpected(game::Failure(game::Error{409, "gate_disabled", "world: the gate is switched off"}));
  };
  moveOrGate(*s, 7, 7, troop);
  pressDialog("Use a charge");
  ASSERT_TRUE(settle([&] { return s->toast.bad; }));
  EXPECT_EQ(s->toast.text, "The gate is switched off");
  // Still the one from the successful use: a refusal changes nothing, so nothing is read again.
  EXPECT_EQ(count("GET /api/empire/buildings"), 1u);
  // "Travel normally" is the ordinary move to the same cell.
  moveOrGate(*s, 7, 7, troop);
  // Emptied after the dialog has opened, so the order counted below can come from the button
  // alone.
  out.clear();
  pressDialog("Travel normally");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].op, "move_options");
  EXPECT_EQ(out[0].fields["x"], 7);
}

TEST_F(empireStructuresTest, TheGateLinesShowItsChargesAndMilitaryPowerSwitchesIt) {
  phoneStyle = false;
  const int64_t now = s->m->ServerNow();
  // The time left is rounded up to whole seconds, so the text stays at 1h 00m as long as less than
  // 500 ms pass between taking now and drawing the frame.
  json on = {{"id", 902}, {"role", "empire_gate"}, {"charges", 1}, {"max_charges", 3},
             {"next_charge_at", now + 3'599'500}, {"disabled", false}};
  // Has no next_charge_at, so its line ends after "2 of 3" with no time.
  json off = {{"id", 903}, {"role", "empire_gate"}, {"charges", 2}, {"max_charges", 3}, {"disabled", true}};
  empire("M", false);
  // Draws one gate in a pane of its own. The military flag is passed in by hand, which lets the
  // same reply be drawn with and without the switch.
  auto page = [&](const json& gate, bool military, const std::string& name, int cx = -100, int cy = -100,
                  bool click = false) {
    kit.noted.clear();
    frame(cx, cy, click, [&] {
      pane p = beginPane(img, "gate.page", rect{10, 10, 600, 160});
      drawGate(*s, p, gate, military);
      p.end();
    });
    if (!name.empty()) testing::saveShot(img.subImage({0, 0, 620, 180}), "empire/" + name);
  };
  page(on, true, "gate-lines");
  // The noted text of the switch ends in the gate's id, which keeps the switches of two gates on
  // one page apart.
  EXPECT_TRUE(kit.noted.contains("Disable gate 902"));
  EXPECT_FALSE(kit.noted.contains("Enable gate 902"));
  EXPECT_TRUE(kit.noted.contains("      Charges: 1 of 3, the next in 1h 00m")) << "3,599.5 s rounded up";
  page(off, true, "gate-disabled");
  EXPECT_TRUE(kit.noted.contains("Enable gate 903"));
  page(off, false, "");
  EXPECT_TRUE(kit.noted.contains("      Charges: 2 of 3   (DISABLED)"));
  EXPECT_FALSE(kit.noted.contains("Enable gate 903")) << "the line alone without M";

  // Disabling asks first (a danger box), enabling goes at once.
  page(on, true, "");
  // Taken as a copy, because the next page() clears kit.noted before it draws.
  rect r = kit.noted["Disable gate 902"];
  page(on, true, "", int(r.x + r.w / 2), int(r.y + r.h / 2), true);
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, "Disable the gate?\n\nNo charge can be used until it is enabled again.");
  EXPECT_EQ(kit.modal->ok, "Disable");
  EXPECT_EQ(kit.modal->kind, "danger");
  // Opening the box must send nothing; the request waits for the finish(true) below.
  EXPECT_TRUE(what().empty());
  kit.modal->finish(true);
  ASSERT_TRUE(settle([&] { return !what().empty(); }));
  EXPECT_EQ(what()[0], "POST /api/empire/gate_toggle");
  // "on" is the state wanted after the press, not the present one: false to disable, true to
  // enable.
  EXPECT_EQ(bodyOf("POST /api/empire/gate_toggle"), (json{{"structure", 902}, {"on", false}}));
  page(off, true, "");
  r = kit.noted["Enable gate 903"];
  page(off, true, "", int(r.x + r.w / 2), int(r.y + r.h / 2), true);
  EXPECT_FALSE(kit.modal);
  // Waits for the second toggle, the first being the one that disabled gate 902.
  ASSERT_TRUE(settle([&] { return count("POST /api/empire/gate_toggle") == 2; }));
  EXPECT_EQ(bodyOf("POST /api/empire/gate_toggle"), (json{{"structure", 903}, {"on", true}}));
}

// ---- the bunker ----

json bunkerReply(const json& stored) {
  // The stored value goes in unchecked, so a test can also pass one of the wrong type, such as a
  // plain string.
  return {{"structures", json::array({{{"id", 900}, {"state", "standing"},
                                       {"buildings", json::array({{{"id", 905}, {"role", "empire_bunker"},
                                                                   {"stored", stored}}})}}})}};
}

TEST_F(empireStructuresTest, TroopsGoIntoTheBunkerAndTheirOwnersOrMilitaryPowerTakeThemOut) {
  // Both bunkers have the same owner id and differ only by tag, so isMyEmpireBunker has to read
  // the name.
  snapshot(json::array({building(905, 333, 6, 6, "[IRON] Bunker"), building(906, 333, 9, 9, "[SALT] Bunker")}));
  const game::Entity bunker = *s->m->Get(905);
  EXPECT_TRUE(isMyEmpireBunker(*s, bunker));
  EXPECT_FALSE(isMyEmpireBunker(*s, *s->m->Get(906)));
  me->Empire = "";
  EXPECT_FALSE(isMyEmpireBunker(*s, bunker));
  me->Empire = "IRON";

  game::Entity troop;
  troop.ID = 77, troop.Class = "unit", troop.Type = 50, troop.Owner = 1001;
  // Differs from the troop in its type alone, so the refusal rests on 328 and nothing else.
  game::Entity hero = troop;
  hero.Type = 328;
  stationAsk(*s, hero, bunker);
  EXPECT_FALSE(s->dlg);
  EXPECT_EQ(s->toast.text, "A hero cannot be stationed in a bunker.");
  // A hero is refused with a toast, while something that is no unit is passed over with no dialog.
  stationAsk(*s, bunker, bunker);
  EXPECT_FALSE(s->dlg) << "a building is no troop";
  stationAsk(*s, troop, bunker);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Put the troop in the bunker?");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Put it inside", "Cancel"}));
  dialogShot("bunker-ask");
  pressDialog("Put it inside");
  ASSERT_TRUE(settle([&] { return count("GET /api/empire/buildings") == 1; }));
  EXPECT_EQ(what()[0], "POST /api/empire/bunker_station");
  // Unit 77 and bunker 905, with no cell: the troop goes into the structure, not to a place.
  EXPECT_EQ(reqs[0].second, (json{{"unit", 77}, {"structure", 905}}));
  EXPECT_EQ(s->toast.text, "The troop is inside the bunker.");

  // The list: the first entry with the id, members that are no objects count as empty.
  EXPECT_TRUE(bunkerStored(*s, 905).empty()) << "no reply";
  buildings(bunkerReply("none"));
  EXPECT_TRUE(bunkerStored(*s, 905).empty());
  const json two = json::array({{{"id", 31}, {"name", "Militia"}, {"owner", "ada"}, {"hp", 50.7}, {"max_hp", 60},
                                 {"attack", 8}},
                                {{"id", 32}, {"name", "Bowman"}, {"owner", "learner"}, {"hp", 45}, {"max_hp", 45},
                                 {"attack", 9}}});
  // The 5 is not dropped but becomes an empty object, so the list keeps its length and the troops
  // after such an entry keep their index.
  buildings(bunkerReply(json::array({two[0], 5})));
  ASSERT_EQ(bunkerStored(*s, 905).size(), 2u);
  EXPECT_EQ(bunkerStored(*s, 905)[1], json::object());

  // Who sees "Take out": the owner by exact name, M or the leader beside every troop.
  buildings(bunkerReply(two));
  int buttons = 0;
  // Counts the buttons as they are drawn. kit.noted could not do it: it is keyed by text, so two
  // "Take out" buttons would show there as one.
  sceneTutMark = [&](playScene&, std::string_view mark, rect) { buttons += mark == "btn:Take out"; };
  struct who {
    const char* why;
    std::string powers;
    bool leader, loaded;
    std::string handle;
    int buttons;
  };
  // The list holds a troop of ada's and one of learner's. An owner sees one button, M or the
  // leader sees two, and "IDK" without M sees none. In the last case M is set but the empire is
  // not loaded, so what counts is that learner owns the second troop.
  for (const who& w : {who{"the owner of the first", "", false, true, "ada", 1}, who{"M", "M", false, true, "rook", 2},
                       who{"the leader", "", true, true, "rook", 2}, who{"neither", "IDK", false, true, "rook", 0},
                       who{"names compare exactly", "", false, true, "Ada", 0},
                       who{"not loaded: the owner's only", "M", false, false, "learner", 1}}) {
    empire(w.powers, w.leader);
    // Comes after empire(), which sets the flag to true.
    panelOf(*s).soc.emp.loaded = w.loaded;
    if (!w.loaded) empireOf(*s).data = nullptr;
    me->Handle = w.handle;
    // Set back to 0 right before the frame, so the count belongs to this case alone.
    buttons = 0;
    section([&](panel& p) { bunkerPanel(*s, p, bunker); });
    EXPECT_EQ(buttons, w.buttons) << w.why;
  }
  // The hook holds a reference to the local buttons and must not outlive the test.
  sceneTutMark = nullptr;
  me->Handle = "ada";
  // With no powers ada has one button, for her own Militia, so the press by label below cannot hit
  // the other troop.
  empire("", false);
  section([&](panel& p) { bunkerPanel(*s, p, bunker); }, "bunker-inside");
  pressIn([&](panel& p) { bunkerPanel(*s, p, bunker); }, "Take out");
  ASSERT_TRUE(settle([&] { return count("POST /api/empire/bunker_release") == 1; }));
  // The target is the stored troop's id from the reply, 31, and the structure is the bunker that
  // holds it.
  EXPECT_EQ(bodyOf("POST /api/empire/bunker_release"), (json{{"structure", 905}, {"target", 31}}));
  ASSERT_TRUE(settle([&] { return s->toast.text == "Militia is out of the bunker."; }));
  buildings(bunkerReply(json::array()));
  section([&](panel& p) { bunkerPanel(*s, p, bunker); }, "bunker-empty");
  EXPECT_TRUE(kit.noted.contains(
      "Nobody is inside. Select a troop of yours next to it and right-click the bunker to put it inside."));
}

TEST_F(empireStructuresTest, TheBunkerSectionAsksForMissingRepliesOneAtATime) {
  snapshot(json::array({building(905, 333, 6, 6, "[IRON] Bunker")}));
  const game::Entity bunker = *s->m->Get(905);
  std::mutex gate;
  gate.lock();  // the answers wait until the frames are drawn
  // The request is recorded in reqs before this waits, so count() sees it while the reply is still
  // held back.
  answer = [&](const std::string&) -> restAnswer {
    std::lock_guard lk(gate);
    return json::object();
  };
  // Five frames with both replies still out: a section that did not look at the busy state would
  // send five requests of each kind.
  for (int i = 0; i < 5; ++i) section([&](panel& p) { bunkerPanel(*s, p, bunker); });
  EXPECT_EQ(count("GET /api/empire"), 1u);
  EXPECT_EQ(count("GET /api/empire/buildings"), 1u);
  gate.unlock();
  // Also makes sure that both answers have finished with the local mutex before the test ends.
  ASSERT_TRUE(settle([&] { return panelOf(*s).soc.emp.loaded && !empireOf(*s).bld.busy && !empireOf(*s).emp.busy; }));
  // Both replies were empty objects, and these frames check that an empty reply counts as held and
  // is not asked for again.
  for (int i = 0; i < 3; ++i) section([&](panel& p) { bunkerPanel(*s, p, bunker); });
  EXPECT_EQ(count("GET /api/empire"), 1u) << "held now: asked no more";
  EXPECT_EQ(count("GET /api/empire/buildings"), 1u);
}

// ---- the tower ----

json towerReply() {
  // Of the four towers two can be offered: 930 is built and idle, 931 is built and looking at 230,
  // 40. 933 has a ready_at other than 0 and 932 stands in ruins. Entry 902 is a gate among the
  // towers, there to be passed over by its role.
  return json::parse(R"({"tower_size": 0, "tower_upkeep": {"food": 500, "iron": 9},
    "structures": [
      {"id": 900, "state": "standing", "zone": 11, "buildings": [
        {"id": 930, "role": "empire_tower", "ready_at": 0, "x": 6, "y": 9, "tower": {}},
        {"id": 933, "role": "empire_tower", "ready_at": 1234, "x": 5, "y": 9},
        {"id": 902, "role": "empire_gate", "ready_at": 0}]},
      {"id": 901, "state": "ruins", "zone": 12, "buildings": [
        {"id": 932, "role": "empire_tower", "ready_at": 0, "x": 40, "y": 9}]},
      {"id": 910, "state": "standing", "zone": 15, "buildings": [
        {"id": 931, "role": "empire_tower", "ready_at": 0, "x": 6, "y": 30,
         "tower": {"x": 230, "y": 40, "next_at": 90061000}}]}]})");
}

TEST_F(empireStructuresTest, TowersOfferedTheirSizeAndUpkeep) {
  buildings(towerReply());
  // The buildings alone are not enough: who may point a tower is read from the empire reply.
  EXPECT_TRUE(towerChoices(*s).empty()) << "the empire is not loaded";
  empire("IDK", false);
  EXPECT_TRUE(towerChoices(*s).empty()) << "no military power";
  // The hook gives the number of towers on offer, here 0 and further down 2.
  EXPECT_EQ(slot(playHook.towerChoices, *s), 0);
  empire("M", false);
  const std::vector<towerRow> t = towerChoices(*s);
  ASSERT_EQ(t.size(), 2u) << "built towers of standing structures only";
  EXPECT_EQ(t[0].id, 930);
  EXPECT_FALSE(t[0].looking) << "an empty tower object";
  EXPECT_EQ(t[0].zone, 11);
  EXPECT_EQ(t[1].id, 931);
  EXPECT_TRUE(t[1].looking);
  EXPECT_EQ(t[1].lookX, 230);
  EXPECT_EQ(t[1].nextAt, 90061000);
  EXPECT_EQ(t[1].zone, 15);
  EXPECT_EQ(slot(playHook.towerChoices, *s), 2);

  struct sizeCase {
    json v;
    int want;
  };
  // A size that is missing, 0 or negative falls back to 73; a fraction is cut, so 41.9 gives 41.
  for (const sizeCase& c : {sizeCase{nullptr, 73}, sizeCase{0, 73}, sizeCase{-5, 73}, sizeCase{41.9, 41}}) {
    json b = towerReply();
    // A null in the table stands for a reply without the key, so the key is erased instead of
    // being set to null.
    if (c.v.is_null()) b.erase("tower_size");
    else b["tower_size"] = c.v;
    buildings(b);
    EXPECT_EQ(towerSize(*s), c.want) << c.v.dump();
  }
  struct upkeepCase {
    json v;
    std::string want;
  };
  // The food entry is taken as the price of each resource: iron 9 beside food 500 still gives 500,
  // and iron alone gives 0. With the object missing or empty there is no price to name, and the
  // text says "its upkeep".
  for (const upkeepCase& c : {upkeepCase{nullptr, "its upkeep"}, upkeepCase{json::object(), "its upkeep"},
                              upkeepCase{{{"food", 500}, {"iron", 9}}, "500 of each resource"},
                              upkeepCase{{{"food", 12000}}, "12,000 of each resource"},
                              upkeepCase{{{"iron", 9}}, "0 of each resource"}}) {
    json b = towerReply();
    if (c.v.is_null()) b.erase("tower_upkeep");
    else b["tower_upkeep"] = c.v;
    buildings(b);
    EXPECT_EQ(towerUpkeepText(*s), c.want) << c.v.dump();
  }
}

TEST_F(empireStructuresTest, PointingATowerAsksWhichThenConfirms) {
  buildings(towerReply());
  // Puts up the offer box for the cell 60, 200; its on flag shows below whether askTower closed
  // it.
  s->orb = {true, 60, 200, 1, false, true};
  askTower(*s, 60, 200);
  EXPECT_FALSE(s->dlg);
  EXPECT_FALSE(s->orb.on) << "nothing to offer: the box closes";

  // No letters at all: being the leader is enough to be offered the towers.
  empire("", true);
  s->orb.on = true;
  askTower(*s, 60, 200);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Which tower?");
  // The numbers count the towers on offer from 1 and are not ids: Tower 2 is structure 931. The
  // zone is that of the structure the tower belongs to.
  EXPECT_EQ(labels(), (std::vector<std::string>{"Tower 1 (zone 11)", "Tower 2 (zone 15) - in use", "Cancel"}));
  dialogShot("tower-which");
  pressDialog("Tower 2 (zone 15) - in use");
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Point the empire tower?");
  // 73 is the fallback for the reply's tower_size of 0, and 500 its food upkeep. The third line is
  // there because tower 931 already looks somewhere and would give that up.
  EXPECT_EQ(s->dlg->lines, dialogLines({"Point the tower at 60, 200 to look at the 73 x 73 area around it?",
                                        "It costs the empire's pool 500 of each resource now and every day; when the "
                                        "pool cannot pay, the tower stops looking.",
                                        "It will stop looking at the area around 230, 40."}));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Look there", "Cancel"}));
  dialogShot("tower-confirm");

  // A refusal keeps the offer box; a success closes it and reads the buildings again.
  answer = [](const std::string&) -> restAnswer {
    return std::unexpected(game::Failure(game::Error{409, "pool_short", "world: the empire's pool lacks 24 food"}));
  };
  pressDialog("Look there");
  ASSERT_TRUE(settle([&] { return s->toast.bad; }));
  EXPECT_EQ(s->toast.text, "The empire's pool lacks 24 food");
  // The box stays after a refusal, so the player can try again with the same cell.
  EXPECT_TRUE(s->orb.on);
  EXPECT_EQ(bodyOf("POST /api/empire/tower_look"), (json{{"structure", 931}, {"x", 60}, {"y", 200}}));
  // Back to plain success for the second half of the test.
  answer = nullptr;
  json one = towerReply();
  // Index 2 is structure 910 with the looking tower 931. Idle tower 930 remains as the single
  // choice, so the question of which tower is skipped.
  one["structures"].erase(2);
  buildings(one);
  askTower(*s, 61, 201);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Point the empire tower?") << "one tower: straight to its question";
  // The number of lines after wrapping is compared: two paragraphs here, where the busy tower had
  // three.
  EXPECT_EQ(s->dlg->lines.size(), dialogLines({"Point the tower at 61, 201 to look at the 73 x 73 area around it?",
                                               "It costs the empire's pool 500 of each resource now and every day; "
                                               "when the pool cannot pay, the tower stops looking."})
                                       .size())
      << "an idle tower: no third line";
  pressDialog("Look there");
  // Waiting for exactly one GET also shows that the refused request before it did not read the
  // buildings again.
  ASSERT_TRUE(settle([&] { return count("GET /api/empire/buildings") == 1; }));
  EXPECT_FALSE(s->orb.on);
  EXPECT_EQ(s->toast.text, "The tower is looking at the area around 61, 201.");
}

TEST_F(empireStructuresTest, TheTowerSectionShowsWhatItLooksAtToMilitaryPower) {
  phoneStyle = false;
  buildings(towerReply());
  snapshot(json::array({building(930, 332, 6, 9, "[IRON] Tower"), building(931, 332, 6, 30, "[IRON] Tower"),
                        building(933, 332, 5, 9, "[IRON] Tower")}));
  // Relies on the skew of 0 from SetUp, so that ServerNow() gives the unshifted clock. After this
  // call the server's time is 86,336,000 ms, which is 3,725 s before next_at. The 5 s above 1h 02m
  // are room for drawing the frames before the text would change.
  s->m->SetSkew(90061000 - 3'725'000 - s->m->ServerNow());  // 1 h 02 m 05 s before the upkeep
  const game::Entity idle = *s->m->Get(930), looking = *s->m->Get(931), young = *s->m->Get(933);
  empire("IDK", false);
  section([&](panel& p) { towerPanel(*s, p, looking); });
  EXPECT_FALSE(kit.noted.contains("Looking")) << "no military power";
  empire("M", false);
  // Tower 933 is on the map like the others; it is its ready_at of 1234 in the buildings reply
  // that keeps the section away, even with M.
  section([&](panel& p) { towerPanel(*s, p, young); });
  EXPECT_FALSE(kit.noted.contains("Looking")) << "still being built";
  section([&](panel& p) { towerPanel(*s, p, looking); }, "tower-panel");
  EXPECT_TRUE(kit.noted.contains("It looks at the 73 x 73 area around 230, 40."));
  EXPECT_TRUE(kit.noted.contains("The next upkeep is due in 1h 02m."));
  EXPECT_TRUE(kit.noted.contains("Go there"));
  section([&](panel& p) { towerPanel(*s, p, idle); }, "tower-idle");
  EXPECT_TRUE(kit.noted.contains(
      "This tower is not looking at anything. Click a spot of the map that the empire cannot see, and choose Tower."));
  // An idle tower has nothing to stop, so that button must be absent.
  EXPECT_FALSE(kit.noted.contains("Stop looking"));
  pressIn([&](panel& p) { towerPanel(*s, p, looking); }, "Stop looking");
  ASSERT_TRUE(settle([&] { return count("POST /api/empire/tower_cancel") == 1; }));
  EXPECT_EQ(bodyOf("POST /api/empire/tower_cancel"), (json{{"structure", 931}}));
}

// ---- the areas on the map ----

TEST_F(empireStructuresTest, TheAreasAreAskedOnceAMinuteAndTheMapStandsInForThem) {
  auto now = std::chrono::steady_clock::now();
  // From here time moves when the test adds to now, so the minute can pass without waiting. The
  // lambda refers to a local and is taken out again on the last line.
  panelOf(*s).now = [&] { return now; };
  EXPECT_EQ(parseEmpAreas(json::parse(R"({"areas": "no"})")).size(), 0u);
  // Coordinates are cut toward zero, so 10.9 gives 10, and negative ones are kept. The 7 is no
  // object but still yields an entry, with an empty tag and relation.
  const auto parsed = parseEmpAreas(json::parse(R"({"areas": [{"tag": "V01", "x": 10.9, "y": -3, "relation": "ally"}, 7]})"));
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].x, 10);
  EXPECT_EQ(parsed[0].y, -3);
  EXPECT_EQ(parsed[1].tag, "");
  EXPECT_EQ(parsed[1].rel, "");

  snapshot(json::array({building(900, 318, 6, 6, "[IRON] Outpost"), building(901, 317, 20, 6, "[SALT] Headquarters"),
                        building(902, 318, 30, 6, "[IRON] Outpost", 0), ent(903, 318, "building", 1001, 30, 20),
                        building(904, 331, 6, 20, "[IRON] Gate")}));
  // Sorted, so that the checks do not depend on the order of the list. An entry reads as tag, x
  // and relation, for example "IRON@6:member".
  auto list = [&] {
    std::vector<std::string> out;
    for (const empArea& a : empAreaList(*s)) out.push_back(a.tag + "@" + std::to_string(a.x) + ":" + a.rel);
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> built = {"IRON@6:member", "SALT@20:neutral"};
  EXPECT_EQ(list(), built) << "level 0, a player's own building and a gate are no areas";
  // Without an empire there is no "member" left, and the former own outpost turns neutral like the
  // other.
  me->Empire = "";
  EXPECT_EQ(list(), (std::vector<std::string>{"IRON@6:neutral", "SALT@20:neutral"})) << "no empire";
  me->Empire = "IRON";

  std::mutex gate;
  gate.lock();
  answer = [&](const std::string&) -> restAnswer {
    std::lock_guard lk(gate);
    return json::parse(R"({"areas": [{"tag": "IRON", "x": 6, "y": 6, "relation": "member"},
                                     {"tag": "V02", "x": 40, "y": 6, "relation": "enemy"},
                                     {"tag": "V03", "x": 40, "y": 20, "relation": "rival"}]})");
  };
  empAreasFresh(*s);
  EXPECT_TRUE(areasOf(*s).busy);
  // A second call while the first request is out; the count after the answer shows that it sent
  // nothing.
  empAreasFresh(*s);
  EXPECT_EQ(list(), built) << "the map's list until the answer";
  gate.unlock();
  ASSERT_TRUE(settle([&] { return areasOf(*s).ok; }));
  EXPECT_EQ(count("GET /api/empire/areas"), 1u) << "one under way: the second frame asked nothing";
  // The reply replaces the map's list and is not merged with it: the headquarters of SALT is on
  // the map but not in the reply, and so it is gone.
  EXPECT_EQ(list(), (std::vector<std::string>{"IRON@6:member", "V02@40:enemy", "V03@40:rival"}));
  now += std::chrono::seconds(59);
  empAreasFresh(*s);
  EXPECT_FALSE(areasOf(*s).busy);
  // 59 + 1 = 60 s since the last request began, the first moment at which a new one is allowed.
  now += std::chrono::seconds(1);
  empAreasFresh(*s);
  EXPECT_TRUE(areasOf(*s).busy) << "60 s after the last one started";
  ASSERT_TRUE(settle([&] { return !areasOf(*s).busy; }));
  EXPECT_EQ(count("GET /api/empire/areas"), 2u);

  // An empire reload asks again at once; a failure falls back to the map.
  answer = [&](const std::string& path) -> restAnswer {
    if (path == "/api/empire/areas") return std::unexpected(game::Failure(game::Error{503, "unavailable", ""}));
    return json{{"empire", {{"tag", "IRON"}}}};
  };
  // The clock has not moved since the last request for the areas, so one that goes out now is due
  // to the reload and not to the minute.
  empireReload(*s);
  ASSERT_TRUE(settle([&] { return panelOf(*s).soc.emp.loaded && !empireOf(*s).emp.busy; }));
  empAreasFresh(*s);
  EXPECT_TRUE(areasOf(*s).busy) << "at once after the reload";
  ASSERT_TRUE(settle([&] { return !areasOf(*s).busy; }));
  EXPECT_EQ(count("GET /api/empire/areas"), 3u);
  // The failure also gives up the earlier good list, which is why the map's own list is back
  // below.
  EXPECT_FALSE(areasOf(*s).ok);
  EXPECT_EQ(list(), built);
  empAreasFresh(*s);
  EXPECT_FALSE(areasOf(*s).busy) << "a failure waits its minute too";
  panelOf(*s).now = nullptr;
}

TEST_F(empireStructuresTest, TheOverlayOutlinesTheAreasInTheirRelationsColours) {
  installQueueMarks();
  // With a radius of 2 an area is 5 cells wide, so its left edge lies 2.5 cells from the centre,
  // which is where hue() looks.
  cat->Book.Castle.Radius = 2;
  snapshot(json::array({building(900, 318, 5, 4, "[IRON] Outpost"), building(901, 317, 12, 4, "[SALT] Headquarters")}));
  const rect mapN{0, 0, double(g.w), double(g.h)};
  s->cx = 10, s->cy = 7, s->cell = 40;
  auto draw = [&](const std::string& name) {
    frame(-100, -100, false, [&] {
      fillRect(img, 0, 0, g.w, g.h, {0, 0, 0, 255});
      // Nothing else in this test asks for the areas, so it is drawing the overlay that starts the
      // request; its reply is held back until the first picture has been checked.
      mapDraw.drawTerritory(*s, g, img, mapN);
    });
    testing::saveShot(img, "empire/" + name);
  };
  // The hue of the brightest pixel on the left side of an area around (x, y):
  // the overlay is see-through over black, so only the channels' order is sure.
  auto hue = [&](int x, int y) -> std::string {
    const pt p = worldScreen(*s, mapN, x - 2.5, y);
    engine::Color best{0, 0, 0, 0};
    // Looks 2 px to either side of the computed edge and takes the brightest pixel, so rounding of
    // the position cannot miss the line.
    for (int dx = -2; dx <= 2; ++dx) {
      const engine::Color k = img.at(int(p.x) + dx, int(p.y));
      if (k.r + k.g + k.b > best.r + best.g + best.b) best = k;
    }
    // On black ground a sum below 60 over the three channels counts as no line at all.
    if (best.r + best.g + best.b < 60) return "none";
    if (best.b >= best.r && best.b >= best.g) return "blue";
    if (best.g >= best.r) return "green";
    // Red leads at this point, and the share of green decides: with red 100, a green of 80 gives
    // 800 > 600 and yellow, a green of 50 gives 500 and red. Blue and green were settled above, so
    // the order of these tests matters.
    return best.g * 10 > best.r * 6 ? "yellow" : "red";
  };
  std::mutex gate;
  gate.lock();  // the server's list stays away for the first picture
  answer = [&](const std::string&) -> restAnswer {
    // The first picture needs the map's own list, so the reply waits here until gate is unlocked.
    std::lock_guard lk(gate);
    return json::parse(R"({"areas": [{"tag": "IRON", "x": 5, "y": 4, "relation": "member"},
                                     {"tag": "V02", "x": 12, "y": 4, "relation": "enemy"},
                                     {"tag": "V01", "x": 5, "y": 10, "relation": "ally"},
                                     {"tag": "V03", "x": 12, "y": 10, "relation": "rival"}]})");
  };
  draw("areas-fallback");
  EXPECT_EQ(hue(5, 4), "blue") << "the member's colour";
  EXPECT_EQ(hue(12, 4), "yellow") << "another empire, neutral";
  gate.unlock();
  ASSERT_TRUE(settle([&] { return areasOf(*s).ok; }));
  draw("areas-server");
  // The same square as the headquarters of SALT in the first picture: the reply's "enemy" now
  // takes the place of the map's "neutral".
  EXPECT_EQ(hue(12, 4), "red") << "the enemy's colour";
  EXPECT_EQ(hue(5, 10), "green") << "the ally's";
  // "rival" is a relation the overlay has no colour for, and such an area is still outlined.
  EXPECT_EQ(hue(12, 10), "yellow") << "an unknown word in the neutral colour";
  s->setIso(true);
  // Makes a picture of the tilted view with the same areas; its colours are not checked.
  draw("areas-iso");
  s->setIso(false);
}

}  // namespace
}  // namespace qm::desk
