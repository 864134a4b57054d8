// The one ban record, the sign-in policy's checks and the world row's tags.
#include "internal/desk/console/accounts/bans.h"

#include <gtest/gtest.h>

#include "internal/desk/console/accounts/security.h"
#include "internal/desk/console/frame/frame.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/profile/banrecord.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The world's ban book and the console's list read the same eight members
// the same way; the console's list adds its own; a member of another kind
// keeps its zero value, an id past 2^63 stays exact.
TEST(banRecordTest, OneRecordReadByBothRooms) {
  // One row serves both readers. The members from account on are checked only through
  // readWorldBan, after the loop.
  const json full = {{"id", 401},         {"at", 1765000000000},    {"by_name", "grace"},  {"state", "waiting"},
                     {"public", "Spam."}, {"private", "Same device."}, {"decided_by_name", "mira"},
                     {"reason", "A mistake."}, {"account", 1201}, {"username", "rook"}, {"world", "spring cup"},
                     {"world_name", "Ironmarsh Spring Cup"}, {"towns", 2}, {"units", 40.7}};
  struct Case {
    const char* name;
    json in;
    banRecord want;
  };
  // The second and third cases want a default record: the text "401" does not become the number
  // 401, and an array has no members to read. Each bad member falls back on its own and the read
  // still returns a record.
  for (const auto& c : {
           Case{"full", full, {401, 1765000000000, "grace", "waiting", "Spam.", "Same device.", "mira", "A mistake."}},
           Case{"wrong kinds", {{"id", "401"}, {"at", "soon"}, {"by_name", 7}, {"state", nullptr}, {"public", false}},
                {}},
           Case{"not an object", json::array({1, 2}), {}},
           Case{"an id past 2^63", {{"id", 18446744073709551000ull}}, {18446744073709551000ull}},
       }) {
    SCOPED_TRACE(c.name);
    // The cast keeps just the banRecord part of the world ban. The braced list needs one type, and
    // both results then meet the same expectations.
    for (const banRecord& got : {readBan(c.in), static_cast<banRecord>(readWorldBan(c.in))}) {
      EXPECT_EQ(got.id, c.want.id);
      EXPECT_EQ(got.at, c.want.at);
      EXPECT_EQ(got.byName, c.want.byName);
      EXPECT_EQ(got.state, c.want.state);
      EXPECT_EQ(got.publicText, c.want.publicText);
      EXPECT_EQ(got.privateText, c.want.privateText);
      EXPECT_EQ(got.decidedByName, c.want.decidedByName);
      EXPECT_EQ(got.reason, c.want.reason);
    }
  }
  const worldBan w = readWorldBan(full);
  EXPECT_EQ(w.account, 1201);
  EXPECT_EQ(w.username, "rook");
  EXPECT_EQ(w.world, "spring cup");
  EXPECT_EQ(w.worldName, "Ironmarsh Spring Cup");
  // towns and units are compared through wholeOf, which cuts instead of rounding: 40.7 units count
  // as 40, not 41.
  EXPECT_EQ(wholeOf(w.towns), 2);
  EXPECT_EQ(wholeOf(w.units), 40);
}

// Builds a policy reply with two kinds. A null maxDays leaves "max_days" out altogether instead of
// storing a null, which the last two cases of the test below rely on.
json policy(json maxDays) {
  json p = {{"supported", true},
            {"kinds", json::array({{{"key", "staff"}, {"label", "Staff"}}, {{"key", "player"}, {"label", "Players"}}})}};
  if (!maxDays.is_null()) p["max_days"] = maxDays;
  return p;
}

// Every kind's trimmed text must be a whole decimal from 0 to the largest.
TEST(securityPolicyTest, EachKindWholeDaysFromZeroToTheLargest) {
  struct Case {
    const char* staff;
    const char* player;
    json maxDays;
    bool ok;
  };
  // One bad field refuses the whole form: "3" for staff is fine, but with "31" for players and a
  // largest of 30 nothing comes back.
  for (const auto& c : {
           Case{"3", "7", 90, true},
           Case{" 90 ", "0", 90, true},  // the largest, blanks around
           Case{"91", "7", 90, false},
           Case{"", "7", 90, false},
           Case{"1.5", "7", 90, false},
           Case{"-1", "7", 90, false},
           Case{"+3", "7", 90, false},
           Case{"3", "99999999999999", 90, false},
           Case{"3", "31", 30.9, false},  // the largest cut to 30
           Case{"0", "0", nullptr, true},  // no "max_days": only 0
           Case{"1", "0", nullptr, false},
       }) {
    SCOPED_TRACE(std::string(c.staff) + " / " + c.player);
    // Stands in for the form's fields, which policyDays asks for by "sec." and the kind's key.
    // Another id gets "?", which is no number, so a wrongly built id would fail the cases that
    // should pass.
    auto days = policyDays(policy(c.maxDays), [&](const std::string& id) -> std::string {
      return id == "sec.staff" ? c.staff : id == "sec.player" ? c.player : "?";
    });
    // Only whether days come back is compared here, not their values.
    EXPECT_EQ(days.has_value(), c.ok);
  }
  EXPECT_EQ(policyMaxDays(policy(30.9)), 30);
  // The lines stand in the order of the policy's kinds, staff before player, under their labels. 1
  // gives "1 day", 0 gives "never" and larger values the plural.
  EXPECT_EQ(policyConfirmText(policy(90), {{"staff", 1}, {"player", 0}}),
            "Save this remember-device policy?\n\nStaff: 1 day\nPlayers: never");
  EXPECT_EQ(policyConfirmText(policy(90), {{"staff", 7}, {"player", 90}}),
            "Save this remember-device policy?\n\nStaff: 7 days\nPlayers: 90 days");
}

// The second argument is also the prefix of the members read: "actor" leads to actor_role,
// "target" to target_name and target_role. The first case has no name and so shows the id.
TEST(staffActionsTest, ActorsByNameOrIdWithTheirRole) {
  EXPECT_EQ(staffActor({{"actor", 17}, {"actor_role", "server_admin"}}, "actor"), "#17 (server admin)");
  EXPECT_EQ(staffActor({{"target", 9}, {"target_name", "moss"}, {"target_role", "moderator"}}, "target"),
            "moss (moderator)");
}

class worldTagsTest : public testing::kitTest {};

// 1 ban: the icon and "1 ban waits"; 2: "2 bans wait"; staff actions unseen
// in gold; none of either: nothing.
TEST_F(worldTagsTest, BanAndStaffActionTags) {
  Image dst = canvas(520, 150);
  kit.recording = true;
  pane p = beginPane(dst, "tags", {0, 0, 520, 150});
  // Taken before anything is drawn, to show that a row without tags moves the pane's cursor
  // neither across nor down.
  const double y0 = p.cy;
  banMark(p, json{{"bans_waiting", 0}, {"staff_alerts", 0}});
  EXPECT_EQ(p.cx, 0) << "no tags";
  EXPECT_EQ(p.cy, y0);
  // This row draws both tags. The next one waits with 2.9 bans, cut to 2, and its "x" is no count,
  // so it draws no staff tag; the gold pixels counted below therefore come from this row.
  banMark(p, json{{"bans_waiting", 1}, {"staff_alerts", 2}});
  p.nl();
  banMark(p, json{{"bans_waiting", 2.9}, {"staff_alerts", "x"}});
  p.end();
  testing::saveShot(dst, "console/accounts/world-tags");
  struct Case {
    json row;
    const char* bans;
    const char* staff;
  };
  // Counts are cut to whole numbers and must be above zero to show: 0.5 becomes 0 and -2 is below
  // it, so the last row has neither text.
  for (const auto& c : {Case{{{"bans_waiting", 1}}, "1 ban waits", ""}, Case{{{"bans_waiting", 2}}, "2 bans wait", ""},
                        Case{{{"staff_alerts", 0}}, "", ""}, Case{{{"staff_alerts", 3}}, "", "3 staff action(s) unseen"},
                        Case{{{"bans_waiting", -2}, {"staff_alerts", 0.5}}, "", ""}}) {
    EXPECT_EQ(banWaitTag(c.row), c.bans) << c.row.dump();
    EXPECT_EQ(staffUnseenTag(c.row), c.staff) << c.row.dump();
  }
  // Counts over the whole canvas the pixels that match a colour exactly; the comma lets one pass
  // add to both sums. The red threshold of 40 asks for more than a few stray pixels.
  int red = 0, gold = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 520; ++x) red += dst.at(x, y) == colBad, gold += dst.at(x, y) == colGold;
  EXPECT_GT(red, 40) << "the ban icons";
  EXPECT_GT(gold, 0) << "the staff tag";
}

}  // namespace
}  // namespace qm::desk
