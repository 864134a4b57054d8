// The wording of an account's book entries, the entry paths and the
// shortened chain predecessor.
#include <gtest/gtest.h>

#include "internal/desk/console/billing/books.h"
#include "internal/desk/console/billing/ledger.h"
#include "internal/desk/kit/jsonx.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Pins the exact paths and texts that the ledger's helpers give, and two pieces of the log views:
// the line for held items and the page cursor. Most tests run a table of small JSON entries
// through the functions and print the failing input, so a broken row can be found at once. No
// server or scene is needed, as the functions under test work on plain values. A changed word in
// the ledger's tables has to be changed here too.
TEST(LedgerEntryPath, TheBookFollowsThePrefixAndTheIdStaysOneSegment) {
  struct {
    const char* id;
    const char* path;
  } cases[] = {
      {"I-17", "/api/admin/item-entry/I-17"},
      {"B-5", "/api/admin/billing-entry/B-5"},
      {"42", "/api/admin/qmc-entry/42"},
      {"I7", "/api/admin/qmc-entry/I7"},  // no dash: a QMC entry
      {"i-7", "/api/admin/qmc-entry/i-7"},
      {"I-a/b c", "/api/admin/item-entry/I-a%2Fb%20c"},
      {"..", "/api/admin/qmc-entry/%2E%2E"},
  };
  // In "I-a/b c" the slash must come out as %2F, or the id would spread over two path segments.
  for (const auto& c : cases) EXPECT_EQ(ledgerEntryPath(c.id), c.path) << c.id;
}

// Each entry goes through all three functions whatever book it would belong to, so a row shows how
// the same kind and method read in each. A row without an amount expects "+0".
TEST(LedgerWords, ItemQmcAndMoney) {
  struct {
    json e;
    std::string item, qmc, sign;
  } cases[] = {
      // A title wins over the table; a pair in the table; one missing from it.
      {{{"title", "Ready words"}, {"kind", "use"}, {"method", "use"}}, "Ready words", "use: use", "+0"},
      {{{"kind", "use"}, {"method", "use"}}, "used", "use: use", "+0"},
      {{{"kind", "acquire"}, {"method", "mailbox"}}, "acquire: mailbox", "acquire: mailbox", "+0"},
      // QMC methods match exactly: capitals are shown as sent, kind not lowered.
      {{{"kind", "CREDIT"}, {"method", "PAID"}, {"amount", 1500}}, "CREDIT: PAID", "CREDIT: PAID", "+1,500"},
      {{{"kind", "Credit"}, {"method", "paid"}}, "Credit: paid", "credit: paid for", "+0"},
      // An empty method matches the first row.
      {{{"kind", "Credit"}, {"method", ""}}, "Credit: ", "credit: all methods", "+0"},
      {{{"kind", "debit"}, {"method", "item"}, {"amount", 1500}}, "debit: item", "debit: item bought", "-1,500"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(itemWhat(c.e), c.item) << c.e.dump();
    EXPECT_EQ(qmcWhat(c.e), c.qmc) << c.e.dump();
    EXPECT_EQ(qmcSigned(c.e), c.sign) << c.e.dump();
  }
  // Five cents checks the leading zero and the padding to two decimals; 100000 checks that no
  // thousands separator is put in.
  EXPECT_EQ(billMoney("", 1999), "19.99 USD");
  EXPECT_EQ(billMoney("", 5), "0.05 USD");
  EXPECT_EQ(billMoney("EUR", 100000), "1000.00 EUR");
}

// A row's braces of name and value pairs become a JSON object. The last row spells out
// json::object() because empty braces would make a null instead.
TEST(LedgerWords, BillingByKind) {
  // The expected text calls fmtMs on this same value, so the test checks the sentence around the
  // time and not how a time is written.
  const std::int64_t end = 1767225600000;  // a term's end
  struct {
    json e;
    std::string words;
  } cases[] = {
      {{{"kind", "hold"}, {"status", "on"}, {"reason", "chargeback pending"}}, "Hold on: chargeback pending"},
      {{{"kind", "term"}, {"product", "account_membership"}, {"months", 3}, {"term_end", end}},
       "Term: account membership, 3 month(s) until " + fmtMs(double(end))},
      {{{"kind", "result"}, {"status", "paid"}, {"product", "member_1m"}, {"cents", 499}},
       "Payment paid: member_1m, 4.99 USD"},
      {{{"kind", "attempt"}, {"what", "1,200 QMC"}, {"product", "qmc"}, {"cents", 999}, {"currency", "EUR"}},
       "Charge attempt: 1,200 QMC, 9.99 EUR"},
      {{{"kind", "reversal"}, {"status", "chargeback"}, {"what", "x"}, {"cents", 100}}, "Chargeback: x, 1.00 USD"},
      {{{"kind", "reversal"}, {"status", "unprocessed"}, {"what", "x"}},
       "NOT processed (needs a manual refund): x, 0.00 USD"},
      {{{"kind", "reversal"}, {"status", "other"}, {"what", "x"}}, ": x, 0.00 USD"},
      {{{"kind", "acceptance"}, {"details", {{"version", "2026-09"}}}},
       "Accepted the Terms, License and Privacy Policy (version 2026-09)"},
      {{{"kind", "subscription"}, {"status", "ended"}, {"what", "plan"}}, "Subscription ended at the payment service: plan"},
      {{{"kind", "subscription"}, {"status", "paused"}, {"what", "plan"}}, "Subscription : plan"},
      {{{"kind", "refund_request"}, {"status", "open"}, {"cents", 250}}, "Refund request open: 2.50 USD"},
      {{{"kind", "novel"}}, "novel"},
      {json::object(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(billingWhat(c.e), c.words) << c.e.dump();
}

TEST(LedgerWords, ChainPredecessorIsCutPastTwelveCharacters) {
  EXPECT_EQ(shownPrev(""), "nothing, this is the first entry");
  EXPECT_EQ(shownPrev("abcdefghijkl"), "abcdefghijkl");
  EXPECT_EQ(shownPrev("abcdefghijklm"), "abcdefghijkl...");
}

TEST(LogViewWords, HoldingsAndTheQuery) {
  // The place "account" wins over the world's name, which is given here but must not show.
  EXPECT_EQ(heldLine({{"world_name", "Aldermoor"}, {"place", "account"}, {"n", 1200}, {"item_name", "Orb"},
                      {"paid", 3000}, {"free", 0}}),
            "The account: 1,200 x Orb (bought with 3,000 paid QMC and 0 earned QMC)");
  // With no world name the place itself is shown.
  EXPECT_EQ(heldLine({{"place", "w3"}, {"n", 2}, {"item_name", "Orb"}, {"paid", 1}, {"free", 2}}),
            "w3: 2 x Orb (bought with 1 paid QMC and 2 earned QMC)");
  // Here the name replaces the place, and the missing QMC counts read as 0.
  EXPECT_EQ(heldLine({{"world_name", "Aldermoor"}, {"place", "w3"}, {"n", 1}, {"item_name", "Orb"}}),
            "Aldermoor: 1 x Orb (bought with 0 paid QMC and 0 earned QMC)");
}

// A page's "next" cursor: a whole count as sent; none when it is not above
// 0, not finite or past 64 bits (such a cursor was cast out of range).
TEST(LogViewWords, TheNextCursorOfAPage) {
  // 1e30 is finite but far above the 64-bit limit of about 1.8e19. "Inf" and "NaN" are texts
  // because JSON has no such numbers. The last value, 2 to the 53rd, arrives as a floating-point
  // number and must come back exact.
  const struct {
    json next;
    std::uint64_t want;
  } cases[] = {
      {25, 25u},       {0, 0u},         {-3, 0u},         {"x", 0u},
      {1e30, 0u},      {"Inf", 0u},     {"NaN", 0u},      {9007199254740992.0, 9007199254740992u},
  };
  // Every case gets a new view, so a cursor left by the row before cannot make a failing one pass.
  for (const auto& c : cases) {
    logView v;
    v.apply({{"entries", json::array()}, {"next", c.next}}, 0);
    EXPECT_EQ(v.next, c.want) << c.next.dump();
  }
}

}  // namespace
}  // namespace qm::desk
