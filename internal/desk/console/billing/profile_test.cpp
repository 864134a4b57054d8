// The profile's billing pieces that need no server: the legal lines, the
// audit's message, the hold reason and the membership's words and bodies.
#include <gtest/gtest.h>

#include "internal/desk/console/billing/legal.h"
#include "internal/desk/console/billing/profile.h"
#include "internal/desk/kit/jsonx.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// legalLines takes a pointer, so a missing record (null) and an empty one can differ: the first
// gives no lines at all, the second still gives the age line.
TEST(LegalLines, NotesDocumentsAndTheAgeLine) {
  // No object at all: nothing.
  legalView none = legalLines(nullptr);
  EXPECT_FALSE(none.note);
  EXPECT_TRUE(none.lines.empty());

  // An empty one: the note of a server that asks nothing, and the age line.
  const json blank = json::object();
  legalView empty = legalLines(&blank);
  ASSERT_TRUE(empty.note);
  EXPECT_EQ(*empty.note, "The server is not asking for acceptance at the moment.");
  ASSERT_EQ(empty.lines.size(), 1u);
  EXPECT_EQ(empty.lines[0].name, "Age");
  EXPECT_FALSE(empty.lines[0].current);
  EXPECT_EQ(empty.lines[0].detail, "13 or older: not confirmed");

  // The expected texts pass this same value through fmtMs, so the test does not depend on how a
  // time is printed.
  const double at = 1765950000000;
  // Four entries in docs and the age line, which comes last, make the five lines expected below.
  // The entries differ on purpose: one has a time, one has none, one was never accepted and has a
  // numeric latest, and the bare 7 is not an object.
  const json legal = {{"required", true},
                      {"follows", "owner#7"},
                      {"age13", true},
                      {"age13_at", at},
                      {"docs",
                       {{{"name", "Terms"}, {"current", true}, {"accepted", "3"}, {"accepted_at", at}, {"latest", "3"}},
                        {{"name", "License"}, {"current", false}, {"accepted", "1"}, {"latest", "2"}},
                        {{"name", "Privacy"}, {"accepted", ""}, {"latest", 4}},
                        7}}};
  legalView v = legalLines(&legal);
  ASSERT_TRUE(v.note);
  EXPECT_EQ(*v.note, "Follows the account that owns it: owner#7");  // even while required
  ASSERT_EQ(v.lines.size(), 5u);
  EXPECT_TRUE(v.lines[0].current);
  EXPECT_EQ(v.lines[0].detail, "Accepted version 3 on " + fmtMs(at) + "   |   Most recent version 3");
  EXPECT_EQ(v.lines[1].detail, "Accepted version 1   |   Most recent version 2");  // no time: no " on "
  EXPECT_EQ(v.lines[2].detail, "Never accepted   |   Most recent version 4");
  EXPECT_EQ(v.lines[3].name, "");  // not an object: an empty document
  EXPECT_EQ(v.lines[3].detail, "Never accepted   |   Most recent version ");
  EXPECT_TRUE(v.lines[4].current);
  EXPECT_EQ(v.lines[4].detail, "13 or older: confirmed on " + fmtMs(at));

  // With required set and no owner to follow, there is nothing to note.
  json asked = {{"required", true}};
  EXPECT_FALSE(legalLines(&asked).note);
}

TEST(BillingPartWords, AuditAndHoldReason) {
  // Each case pairs a reply with its exact sentence and flag. The last one has no problems list
  // and must still be reported as bad.
  struct {
    json r;
    std::string text;
    bool bad;
  } cases[] = {
      {{{"ok", true}},
       "The audit passed: the QMC log, the item log and the billing log are sound and agree with each other.", false},
      {{{"ok", false}, {"problems", {"a", "b", "c"}}}, "The audit found 3 problem(s): a; b; c", true},
      {{{"ok", false}}, "The audit found 0 problem(s): ", true},
  };
  for (const auto& c : cases) {
    auto [text, bad] = auditMessage(c.r);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(bad, c.bad);
  }
  // Eight characters as typed but four once trimmed, so the spaces must not help to reach five.
  EXPECT_FALSE(holdReasonOk("  abcd  "));
  EXPECT_TRUE(holdReasonOk("abcde"));
  EXPECT_TRUE(holdReasonOk("ééééé"));  // characters, not bytes
  EXPECT_FALSE(holdReasonOk("éé"));
}

TEST(MembershipWords, StatusChoicesAndBodies) {
  // Here active contradicts permanent, which fixes the order of the two tests in membershipStatus.
  EXPECT_EQ(membershipStatus({{"permanent", true}, {"active", false}}), "Active, permanent");
  EXPECT_EQ(membershipStatus(json::object()), "Not active");
  EXPECT_EQ(membershipStatus({{"active", true}, {"until", 1765950000000}}), "Active until " + fmtMs(1765950000000));
  // Twelve month choices and the permanent one make 13. The place is the month count minus one, so
  // "12 months" stands at 11 and permanent comes last at 12.
  auto o = membershipOptions();
  ASSERT_EQ(o.size(), 13u);
  EXPECT_EQ(o[0].t, "1 month");
  EXPECT_EQ(o[11].t, "12 months");
  EXPECT_EQ(o[12].v, "permanent");
  EXPECT_EQ(membershipBody("permanent"), json({{"mode", "permanent"}}));
  // The choice is text but the body must carry months as a number, 3 and not "3".
  EXPECT_EQ(membershipBody("3"), json({{"mode", "months"}, {"months", 3}}));
  EXPECT_EQ(membershipWords("3"), "3 month(s) of membership");
  EXPECT_EQ(membershipWords("permanent"), "a permanent membership");
  // The count of terms is always named, while the permanent part appears only when its flag is
  // true.
  EXPECT_EQ(removalDone({{"removed_terms", 2}, {"removed_permanent", true}}),
            "Done: 2 term(s) removed and the permanent membership.");
  EXPECT_EQ(removalDone({{"removed_terms", 2}, {"removed_permanent", false}}), "Done: 2 term(s) removed.");
}

}  // namespace
}  // namespace qm::desk
