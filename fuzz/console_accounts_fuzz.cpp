// libFuzzer target: the console accounts room's readers: typed numbers,
// balances, days, counts, notes and vacation ends, and the records of the
// bans, bounces, deletions, device watches, flagged cases, bot checks, mail,
// notes, presence, the retention policy, test accounts, users and
// vacations.
#include "fuzz/console_common.h"
#include "internal/desk/console/accounts/bans.h"
#include "internal/desk/console/accounts/bounces.h"
#include "internal/desk/console/accounts/deletions.h"
#include "internal/desk/console/accounts/devicewatch.h"
#include "internal/desk/console/accounts/flags.h"
#include "internal/desk/console/accounts/mail.h"
#include "internal/desk/console/accounts/notes.h"
#include "internal/desk/console/accounts/presence.h"
#include "internal/desk/console/accounts/security.h"
#include "internal/desk/console/accounts/testaccounts.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/accounts/vacation.h"
#include "internal/desk/kit/table.h"

namespace {
namespace desk = qm::desk;
using qm::fuzz::check;
using qm::fuzz::codePoints;
using qm::fuzz::memberOr;
using qm::fuzz::recordReader;
using qm::fuzz::textReader;
// A fixed time instead of the clock, so an input that crashes once takes the same path when it is
// run again.
constexpr std::int64_t now = 1766000000000;

// The place in this list is the reader's number. With three text readers and eleven record readers
// the first byte is taken modulo 14, so 0 to 2 land here. Adding or moving an entry changes which
// reader a saved input reaches.
const textReader texts[] = {
    [](std::string_view t) {
      (void)desk::wholeNumber(t);
      (void)desk::banDays(t);
      (void)desk::parseBalance(t);
      // An empty answer means the text was refused and is fine. A count that is given must lie in
      // 1 to 1000, so 0 or 1001 aborts.
      if (auto n = desk::mailCount(t)) check(*n >= 1 && *n <= 1000);
    },
    [](std::string_view t) {
      (void)desk::noteValid(t);
      // A cut may add at most one code point to what came in: 30 code points may come back as 31,
      // not 32.
      check(codePoints(desk::cutRunes(t, 20, 8)) <= codePoints(t) + 1);
      (void)desk::cut59(t);
    },
    [](std::string_view t) { (void)desk::parseVacationEnd(t); },
};
// These get whatever parsed, not only objects: a bare number, an array or null must be read
// without a crash too.
const recordReader records[] = {
    [](const nlohmann::json& j) {
      (void)desk::banWaitTag(j);
      (void)desk::staffUnseenTag(j);
      (void)desk::staffActor(j, "by");
    },
    [](const nlohmann::json& j) {
      (void)desk::bounceStateWords(j);
      (void)desk::deletionNextText(j, now);
    },
    [](const nlohmann::json& j) {
      (void)desk::watchTagText(j);
      (void)desk::canBanDevice(j);
    },
    [](const nlohmann::json& j) {
      // A new cell for each run, because the reader fills it in place and nothing may carry over
      // from the input before.
      desk::cell c;
      desk::flagLevelCell(j, c);
      (void)desk::flagAccounts(j);
      (void)desk::caseRow(j, 1);
      (void)desk::caseGrantTag(j);
    },
    [](const nlohmann::json& j) {
      (void)desk::botAccountState(j);
      (void)desk::togetherRows(memberOr(j, "pairs"));
    },
    [](const nlohmann::json& j) {
      (void)desk::mailShortWords(j);
      (void)desk::noteRow(j);
    },
    [](const nlohmann::json& j) {
      (void)desk::activeWorldsText(j);
      (void)desk::presenceOf(j);
    },
    [](const nlohmann::json& j) {
      (void)desk::policyMaxDays(j);
      // The callback answers "30" whatever it is asked, so only the record varies. The confirm
      // text is built only from days that policyDays accepted.
      if (auto days = desk::policyDays(j, [](const std::string&) { return std::string("30"); }))
        (void)desk::policyConfirmText(j, *days);
    },
    [](const nlohmann::json& j) { (void)desk::testOwnerText(j); },
    [](const nlohmann::json& j) {
      (void)desk::noticeText(j);
      (void)desk::playedWorld(j);
      (void)desk::worldRow(j);
    },
    [](const nlohmann::json& j) {
      (void)desk::vacationOf(j);
      (void)desk::vacationTagText(j);
    },
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  return qm::fuzz::consoleOne(data, size, texts, records);
}
