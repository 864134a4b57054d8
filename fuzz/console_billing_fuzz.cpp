// libFuzzer target: the console billing room's readers: typed amounts and
// mail texts, and the records of the books (and a book's page), the ledger, the processors, the
// membership rewards, referrals, reports and reviews.
#include <memory>

#include "fuzz/console_common.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/console/billing/books.h"
#include "internal/desk/console/billing/ledger.h"
#include "internal/desk/console/billing/mailtpl.h"
#include "internal/desk/console/billing/memberrewards.h"
#include "internal/desk/console/billing/numbers.h"
#include "internal/desk/console/billing/processors.h"
#include "internal/desk/console/billing/profile.h"
#include "internal/desk/console/billing/readers.h"
#include "internal/desk/console/billing/referrals.h"
#include "internal/desk/console/billing/report.h"
#include "internal/desk/console/billing/reviewlist.h"

namespace {
namespace desk = qm::desk;
using qm::fuzz::check;
using qm::fuzz::recordReader;
using qm::fuzz::textReader;
// Held constant so the deal readers judge the same record the same way in every run.
constexpr std::int64_t now = 1766000000000;

// Four text readers and thirteen record readers make 17 picks: a first byte of 0 to 3 comes here,
// and 17 wraps round to the first of them again.
const textReader texts[] = {
    [](std::string_view t) {
      // A negative result needs a minus sign somewhere in the text, which catches a number that
      // overflows and wraps below zero. The check goes one way only: "-5" read as 5 would pass.
      if (auto n = desk::money::wholeNumber(t)) check(*n >= 0 || t.find('-') != std::string_view::npos);
    },
    [](std::string_view t) { (void)desk::money::blankOrCents(t); },
    [](std::string_view t) { (void)desk::money::dollarsToCents(t); },
    [](std::string_view t) { (void)desk::boxToBreaks(desk::breaksToBox(t)); },
};
// Picks 4 to 16, in this order. The last two entries fill objects that keep state, while the
// others pass the reply straight to free functions.
const recordReader records[] = {
    [](const nlohmann::json& j) { (void)desk::heldLine(j); },
    [](const nlohmann::json& j) {
      (void)desk::itemWhat(j);
      (void)desk::qmcWhat(j);
      (void)desk::qmcSigned(j);
      (void)desk::billingWhat(j);
    },
    [](const nlohmann::json& j) { (void)desk::valueText(j); },
    [](const nlohmann::json& j) {
      (void)desk::rewardItems(j);
      // Without a "deals" member the loop walks the record itself: {"a":1} hands rewardText the
      // number 1. A null gives no turns and a single number or string gives one.
      for (const auto& d : qm::fuzz::memberOr(j, "deals")) (void)desk::rewardText(d);
    },
    [](const nlohmann::json& j) {
      (void)desk::dealStarted(j, now);
      (void)desk::dealStateText(j, now);
    },
    [](const nlohmann::json& j) {
      (void)desk::offWords(j);
      (void)desk::processorOff(j);
    },
    [](const nlohmann::json& j) {
      (void)desk::auditMessage(j);
      (void)desk::membershipStatus(j);
      (void)desk::removalDone(j);
    },
    [](const nlohmann::json& j) {
      (void)desk::looseWholeText(j);
      (void)desk::loose::flag(j, "enabled");
    },
    [](const nlohmann::json& j) {
      (void)desk::referralStateWords(j);
      (void)desk::referralProgress(j);
    },
    [](const nlohmann::json& j) { (void)desk::pilesText(j); },
    [](const nlohmann::json& j) {
      (void)desk::entryLabel(j);
      (void)desk::accountNames(j);
    },
    // The readers inside the tabs: a book's page and a review's activity.
    [](const nlohmann::json& j) {
      // One reply is read as each of the three kinds of book, with a new view each time so that no
      // kind sees rows left by another.
      for (desk::bookKind k : {desk::bookKind::billing, desk::bookKind::qmc, desk::bookKind::item}) {
        auto v = std::make_shared<desk::logView>();
        // Set before the first apply, so the reply is read under this kind and not the default
        // one.
        v->kind = k;
        v->apply(j, 0);
        // The second call meets a view that already took in the same reply, so entries that repeat
        // are covered as well.
        v->apply(j, 1);
      }
    },
    [](const nlohmann::json& j) {
      desk::reviewTab t;
      t.addEvents(j);
      // The flag and the cursor must agree after any reply: a cursor of 25 with more unset aborts,
      // and so does more set with a cursor of 0 or below.
      check(t.more == (t.cursor > 0));
    },
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  return qm::fuzz::consoleOne(data, size, texts, records);
}
