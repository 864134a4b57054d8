// The profile's device watch and vacation pieces: the watch table's words,
// the device ban rule, the vacation tag, the typed end and the reason.
#include <gtest/gtest.h>

#include "internal/desk/console/accounts/devicewatch.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/accounts/vacation.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// A kind without a label of its own comes back as it was given ("phone"), so a new kind still
// shows a name. The tag is cut to its first eight characters after the kind: the sixteen of the
// "hw" row become "hw:9f3ac1d2", while tags of eight or two stay whole.
TEST(watchPure, KindsAndTags) {
  EXPECT_EQ(watchKindLabel("hw"), "Machine");
  EXPECT_EQ(watchKindLabel("ip"), "Address");
  EXPECT_EQ(watchKindLabel("aid"), "Android ID");
  EXPECT_EQ(watchKindLabel("dev"), "Device file");
  EXPECT_EQ(watchKindLabel("phone"), "phone");
  EXPECT_EQ(watchTagText({{"kind", "hw"}, {"tag", "9f3ac1d27be04a55"}}), "hw:9f3ac1d2");
  EXPECT_EQ(watchTagText({{"kind", "dev"}, {"tag", "12345678"}}), "dev:12345678");
  EXPECT_EQ(watchTagText({{"kind", "ip"}, {"tag", "b7"}}), "ip:b7");
}

// One record that is not an address is enough to allow the ban. Three things overrule it: a banned
// record of whichever kind (the banned "ip" row blocks the clean "hw" beside it), the "exempt"
// flag, and a watch with no records at all.
TEST(watchPure, BanThisDeviceRule) {
  auto rec = [](const char* kind, bool banned = false) { return json{{"kind", kind}, {"banned", banned}}; };
  struct Case {
    json watch;
    bool want;
  };
  for (const auto& c : {
           Case{{{"records", {rec("hw"), rec("ip")}}}, true},
           Case{{{"records", {rec("aid")}}}, true},
           Case{{{"records", {rec("ip"), rec("ip")}}}, false},            // addresses only
           Case{{{"records", {rec("ip", true), rec("hw")}}}, false},      // any banned record
           Case{{{"records", {rec("dev")}}, {"exempt", true}}, false},    // left out of the watch
           Case{{{"records", json::array()}}, false},
           Case{json::object(), false},
       })
    EXPECT_EQ(canBanDevice(c.watch), c.want) << c.watch.dump();
}

// An active vacation is tagged with its end_at, a scheduled one with its start_at. A request still
// awaiting its e-mail gets no tag even though it already has a start. The wanted text is built
// with fmtMs, so these rows fix the wording and the chosen time, not the date format.
TEST(vacationPure, TagByState) {
  struct Case {
    json prof;
    std::optional<std::string> want;
  };
  for (const auto& c : {
           Case{json::object(), std::nullopt},
           Case{{{"vacation", "active"}}, std::nullopt},  // not an object
           Case{{{"vacation", {{"state", "none"}}}}, std::nullopt},
           Case{{{"vacation", {{"state", "awaiting_email"}, {"start_at", 1765000000000}}}}, std::nullopt},
           Case{{{"vacation", {{"state", "active"}, {"end_at", 1765000000000}}}},
                "ON VACATION until " + fmtMs(1765000000000)},
           Case{{{"vacation", {{"state", "scheduled"}, {"start_at", 1765000000000}}}},
                "VACATION scheduled " + fmtMs(1765000000000)},
       })
    EXPECT_EQ(vacationTagText(c.prof), c.want) << c.prof.dump();
}

TEST(vacationPure, NewEndInUtc) {
  const std::string refused = "Write the new end as YYYY-MM-DD HH:MM in UTC, like 2026-11-10 15:00.";
  // 2026-11-10 00:00 UTC.
  constexpr std::int64_t day = 1794268800000;
  struct Case {
    const char* text;
    std::int64_t want;  // -1: refused
  };
  // Wanted times are sums from midnight: 15:00 is day + 15 * 3600000 = 1794322800000. Blanks
  // around the text are dropped, but the single space between date and time is exact. The leap day
  // of 2028 passes while 30 February is refused, so a day must exist in its month.
  for (const auto& c : {
           Case{"2026-11-10 15:00", day + 15 * 3600000},
           Case{"2026-11-10 9:05", day + 9 * 3600000 + 5 * 60000},  // a one-digit hour
           Case{"  2026-11-10 23:59 \t", day + 23 * 3600000 + 59 * 60000},
           Case{"2028-02-29 00:00", 1835395200000},
           Case{"2026-11-10 9:5", -1},  // a one-digit minute
           Case{"2026-02-30 10:00", -1},
           Case{"2026-11-10 10:00 UTC", -1},
           Case{"2026-11-10 24:00", -1},
           Case{"2026-11-10 10:60", -1},
           Case{"2026-1-10 10:00", -1},
           Case{"2026-11-10T10:00", -1},
           Case{"2026-11-10  10:00", -1},
           Case{"", -1},
       }) {
    auto got = parseVacationEnd(c.text);
    if (c.want < 0) {
      // The ASSERT leaves the test at the first wrong case, so error() is read only from a refusal
      // and *got only from a parsed time.
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), refused);
    } else {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, c.want) << c.text;
      // What utcMinute writes must parse back to the same instant, however the text was first
      // typed; accepted times are whole minutes, so nothing is lost.
      EXPECT_EQ(parseVacationEnd(utcMinute(*got)), got) << c.text;
    }
  }
}

TEST(vacationPure, ReasonOfFiveCharacters) {
  usersTab u;
  // Seven characters as typed but four once trimmed, so padding cannot make up the length.
  kit.setValue("u.vac.reason", "  four ");
  EXPECT_FALSE(u.vacationReason());
  EXPECT_EQ(u.msg, "Write the reason first (5 characters or more).");
  EXPECT_TRUE(u.msgBad);
  kit.setValue("u.vac.reason", "ééééé");  // five letters, ten bytes
  EXPECT_EQ(u.vacationReason(), "ééééé");
  // kit outlives this test, so the box is emptied to keep the text from reaching a later one.
  kit.setValue("u.vac.reason", "");
}

}  // namespace
}  // namespace qm::desk
