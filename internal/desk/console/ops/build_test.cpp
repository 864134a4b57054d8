// The server build's texts and rules, as tables of worked cases.
#include "internal/desk/console/ops/build.h"

#include <gtest/gtest.h>

#include <limits>

#include "internal/desk/console/worlds/tab.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// atoiTrim gives an empty optional for text it can't read as a whole number, and the rows try that
// edge on both sides: 9223372036854775807 still parses, while one more gives nothing instead of a
// wrapped or clamped value. A sign needs at least one digit after it, and digit count alone
// refuses nothing, as the 22-digit 42 shows.
TEST(buildRules, WholeNumbersAsTyped) {
  // The lowest value can't be written as a plain literal: C++ reads -9223372036854775808 as a
  // minus applied to 9223372036854775808, which doesn't fit a signed 64-bit type.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max(), kMin = std::numeric_limits<std::int64_t>::min();
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"250", 250},
      {" 250 ", 250},
      {"\t\n 7\r\n", 7},  // any white space around it
      {"+12", 12},
      {"-3", -3},
      {"0007", 7},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"0000000000000000000042", 42},  // many digits, still in range
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"1 2", std::nullopt},
      {"12a", std::nullopt},
      {"1,000", std::nullopt},
      {"1.5", std::nullopt},
      {"--1", std::nullopt},
  };
  // The quotes in the failure text make the empty and all-blank cases visible.
  for (auto& [text, want] : cases) EXPECT_EQ(atoiTrim(text), want) << '"' << text << '"';
}

TEST(buildRules, EachStagesPage) {
  struct row {
    const char* stage;
    buildPage page;
    std::string heading;
    bool polled;
  };
  // The polled flag can't be worked out from the page or the heading: "created" and "repairing"
  // share both, yet only the first is polled.
  const row rows[] = {
      {"", buildPage::start, "", false},
      {"sized", buildPage::sized, "", false},
      {"offers", buildPage::offers, "", false},
      {"launching", buildPage::progress, "Starting the machine", true},
      {"booting", buildPage::progress, "Preparing the server", true},
      {"wiping", buildPage::progress, "Wiping the world", true},
      {"created", buildPage::progress, "Starting the world", true},
      {"ready", buildPage::ready, "", false},
      {"failed", buildPage::failed, "", false},
      {"started", buildPage::dropped, "", false},
      {"cancelled", buildPage::dropped, "", false},
      {"repairing", buildPage::progress, "Starting the world", false},  // unknown: shown, never polled
  };
  for (auto& r : rows) {
    const stageLook l = lookOfStage(r.stage);
    EXPECT_EQ(l.page, r.page) << r.stage;
    EXPECT_EQ(l.heading, r.heading) << r.stage;
    EXPECT_EQ(l.polled, r.polled) << r.stage;
  }
}

// startProblem reports one problem at a time. A missing or outdated answer comes first, then the
// id, the name, the most players, the first players and last the speed, so a row must be right in
// all the earlier parts to reach the message it tests.
TEST(buildRules, StepOnesProblemInOrder) {
  const json free = {{"available", true}, {"name_available", true}};
  struct row {
    // nullopt stands for no answer yet; forTyped set to false makes even a good answer count as
    // still waiting.
    std::optional<json> answer;
    bool forTyped;
    const char *most, *first, *speed;
    std::string want;
  };
  // With both flags false the id's message wins over the name's, and a missing name_available
  // counts as a taken name. The first players are bounded by the most players, not by 50,000: 100
  // of 100 passes and 101 of 100 doesn't. Blanks around a number are accepted, but "5,000" is
  // refused although the message itself prints a comma.
  const row rows[] = {
      {std::nullopt, true, "100", "10", "1", "Waiting for the id and name to be checked."},
      {free, false, "100", "10", "1", "Waiting for the id and name to be checked."},
      {json{{"available", false}, {"name_available", false}}, true, "100", "10", "1", "Choose a world id that is free."},
      {json{{"available", true}}, true, "100", "10", "1", "Choose a world name that is free."},
      {free, true, "50000", "50000", "4", ""},
      {free, true, " 250 ", " 250 ", "1", ""},
      {free, true, "50001", "10", "1", "The most players must be a whole number from 1 to 50,000."},
      {free, true, "0", "1", "1", "The most players must be a whole number from 1 to 50,000."},
      {free, true, "", "1", "1", "The most players must be a whole number from 1 to 50,000."},
      {free, true, "5,000", "1", "1", "The most players must be a whole number from 1 to 50,000."},
      {free, true, "100", "101", "1",
       "The players expected at the start must be a whole number from 1 to the most players."},
      {free, true, "100", "0", "1",
       "The players expected at the start must be a whole number from 1 to the most players."},
      {free, true, "100", "100", "5", "Choose a speed."},
      {free, true, "100", "100", "", "Choose a speed."},
  };
  for (auto& r : rows)
    EXPECT_EQ(startProblem(r.answer, r.forTyped, r.most, r.first, r.speed), r.want) << r.most << "/" << r.first;
}

TEST(buildRules, OfferDetailsAndHourlyPrices) {
  // Prices are rounded to four decimals before the zeros are cut, so 0.12346 becomes 0.1235, and
  // 0.00004 becomes 0.0000 and then "0".
  const std::pair<double, const char*> hourly[] = {
      {0.05, "0.05"}, {1, "1"}, {0.012, "0.012"}, {2.0, "2"}, {0.12346, "0.1235"}, {0.00004, "0"}, {0, "0"}, {10.5, "10.5"},
  };
  for (auto& [usd, text] : hourly) EXPECT_EQ(hourlyText(usd), text) << usd;

  // The fractions are there on purpose: 16.7 GB must read as 16, since sizes drop the fraction,
  // while 45.678 dollars must round to 45.68.
  const json paid = {{"label", "AMD EPYC"}, {"shape", "VM.Standard.E5.Flex"}, {"ocpus", 2},  {"vcpu", 4},
                     {"arch", "x86"},       {"ram_gb", 16.7},               {"disk_gb", 60}, {"monthly_usd", 45.678},
                     {"hourly_usd", 0.0120}};
  const auto d = offerDetails(paid);
  EXPECT_EQ(d[0], "AMD EPYC (VM.Standard.E5.Flex)");
  EXPECT_EQ(d[1], "2 OCPU = 4 vCPU, x86");
  EXPECT_EQ(d[2], "16 GB");
  EXPECT_EQ(d[3], "60 GB boot volume");
  EXPECT_EQ(d[4], "about $45.68 a month ($0.012 an hour). An estimate from Oracle's price list; Oracle's own bill "
                  "decides.");
  json free = paid;
  free["free"] = true;  // whatever its price says
  EXPECT_EQ(offerDetails(free)[4],
            "Free: inside Oracle's Always Free allowance. Oracle may take back a free machine that is idle.");
  // A reply of the wrong shape gives empty parts, never a failure.
  EXPECT_EQ(offerDetails(json("x"))[1], "0 OCPU = 0 vCPU, ");
}

TEST(buildRules, OfferRowsPutTheCustomChoiceFirst) {
  // The offers cover one case each: o1 fits and is free, o2 and o3 share the shape E5 so that it
  // must be listed once, and the bare string is an entry that isn't an object. That string still
  // takes a row, but adds no shape.
  const json rec = {
      {"offers",
       json::array({{{"id", "o1"}, {"label", "Arm"}, {"shape", "A1"}, {"fits", true}, {"free", true}, {"note", "ignored"}},
                    {{"id", "o2"}, {"label", "AMD"}, {"shape", "E5"}, {"fits", false}, {"note", "too small"}},
                    {{"id", "o3"}, {"label", "AMD"}, {"shape", "E5"}, {"fits", true}},
                    "not an offer"})},
      {"custom", {{"id", "custom"}, {"label", "Custom"}, {"shape", "E5"}, {"fits", false}, {"note", "tiny"}}}};
  const auto rows = offerRows(rec);
  // ASSERT stops the test here on a wrong count; the loop below indexes the five wanted entries by
  // row number and would otherwise run past them.
  ASSERT_EQ(rows.size(), 5u);
  const std::pair<std::string, bool> want[] = {
      {"CUSTOM CHOICE - Custom - E5  (tiny)", true},  // chosen even though it does not fit
      {"Arm - A1  [ALWAYS FREE]", true},              // a note of a fitting offer is not shown
      {"AMD - E5  (too small)", false},
      {"AMD - E5", true},
      {" - ", false},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(offerRowName(rows[i]), want[i].first) << i;
    EXPECT_EQ(rows[i].choosable, want[i].second) << i;
  }
  EXPECT_TRUE(rows[0].custom);
  const auto shapes = shapesOffered(rec);
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].v, "A1");
  EXPECT_EQ(shapes[0].t, "Arm (A1)");
  EXPECT_EQ(shapes[1].t, "AMD (E5)");  // the first offer of the type names it
  // With neither a custom choice nor offers there are no rows, the case in which drawOffers says
  // that no machine was offered.
  EXPECT_TRUE(offerRows(json::object()).empty());
}

TEST(buildRules, CancelWordsAndOfferWords) {
  EXPECT_EQ(buildCancelWords({{"name", "Alpha"}, {"world_id", "alpha"}}),
            "Cancel the build of Alpha (alpha)?\n\nNo machine has been made for it, so nothing is billed and nothing "
            "is deleted at the provider. Only the build's record is removed.");
  // A machine_id replaces the "nothing is billed" sentence with the deletion, while registered and
  // draft each add a paragraph. All three are set together, which also fixes the order of the
  // paragraphs.
  EXPECT_EQ(buildCancelWords({{"name", "Alpha"},
                              {"world_id", "alpha"},
                              {"machine_id", "m1"},
                              {"registered", true},
                              {"draft", {{"opens_at_ms", 1}}}}),
            "Cancel the build of Alpha (alpha)?\n\nIts machine is deleted at the provider and its name is removed. "
            "Nothing is kept.\n\nThe world that was registered for it is unregistered too.\n\nThe plan of the "
            "scheduled world that is kept with it (its date, premium stages and rules) goes with it.");
  // An empty record gives a phrase that still fits into a sentence, not "0 vCPU with 0 GB".
  EXPECT_EQ(offerWords(json::object()), "the one that was made for the old world");
  EXPECT_EQ(offerWords({{"vcpu", 4.9}, {"ram_gb", 24}}), "4 vCPU with 24 GB of memory");
}

TEST(buildRules, BuildIdsAreOneSegment) {
  EXPECT_EQ(buildPath("b1", "/cancel"), "/api/admin/builds/b1/cancel");
  // The slashes, the question mark and the hash are escaped, so the id can't add a segment, a
  // query or a fragment. The dots may stay, because with the slashes escaped they no longer form a
  // segment of their own.
  EXPECT_EQ(buildPath("a/../b?x#y"), "/api/admin/builds/a%2F..%2Fb%3Fx%23y");
  // Escaping can't help here: ".." has no character to escape, yet as a whole segment it means the
  // parent path, so no path is built.
  EXPECT_EQ(buildPath(".."), std::nullopt);
  EXPECT_EQ(buildPath(""), std::nullopt);
}

}  // namespace
}  // namespace qm::desk
