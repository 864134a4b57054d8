// libFuzzer target: the console worlds room's readers: typed numbers and
// limits, and the records of the world list and its cards, access, queues,
// hunger, rules, ends, inactive players, mass mail, milestones, plans,
// staff, winners and zones.
#include "fuzz/console_common.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/console/worlds/ends.h"
#include "internal/desk/console/worlds/hunger.h"
#include "internal/desk/console/worlds/inactive.h"
#include "internal/desk/console/worlds/massmail.h"
#include "internal/desk/console/worlds/milestones.h"
#include "internal/desk/console/worlds/plan.h"
#include "internal/desk/console/worlds/queues.h"
#include "internal/desk/console/worlds/rules.h"
#include "internal/desk/console/worlds/staff.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/console/worlds/winners.h"
#include "internal/desk/console/worlds/words.h"
#include "internal/desk/console/worlds/zones.h"

namespace {
namespace desk = qm::desk;
using qm::fuzz::check;
using qm::fuzz::memberOr;
using qm::fuzz::recordReader;
using qm::fuzz::textReader;

// The same typed text is read against both limits, so one input tries each limit's rules. A
// string_view need not end in a zero byte, so these readers have to stop at its length.
const textReader texts[] = {
    [](std::string_view t) {
      (void)desk::atoiTrim(t);
      (void)desk::readLimit(desk::capLimit, t);
      (void)desk::readLimit(desk::dormantLimit, t);
    },
};
// Where a reader needs more than the record, the entry supplies fixed arguments such as "w1" or
// "reset_days", and resetNumber is run with its flag both ways. Nested parts are taken from the
// same record through memberOr, so one input can carry both the "world" and the "update" that
// waitingForUpdate compares. In the fingerprint check the parentheses in nlohmann::json(j) matter:
// they copy the value, while braces could wrap it in a one-element array and make the two texts
// differ.
const recordReader records[] = {
    [](const nlohmann::json& j) {
      (void)desk::capText(j);
      (void)desk::speedText(j);
      (void)desk::onlineNow(j);
      (void)desk::fillOf(j);
      (void)desk::cardInfo(j);
      (void)desk::present(j, "name");
      (void)desk::knownWorld(j);
      (void)desk::loose::exactWhole(j, "id");
    },
    [](const nlohmann::json& j) {
      (void)desk::dormantText(j);
      (void)desk::castlesText(j);
      (void)desk::stateDone(j);
    },
    [](const nlohmann::json& j) {
      (void)desk::accessWords(j);
      (void)desk::phasesOf(memberOr(j, "access"));
      (void)desk::queueWords(memberOr(j, "queue"));
      (void)desk::overviewRows(j);
      (void)desk::trainWords(j);
    },
    // (The hunger preview reads the body the form built, not a reply.)
    [](const nlohmann::json& j) { (void)desk::hungerWords(j); },
    [](const nlohmann::json& j) {
      (void)desk::ruleText(j);
      (void)desk::ruleJSON(j);
      (void)desk::ruleName(j);
      (void)desk::rulesUpToDate(j);
      (void)desk::standardLine(j);
      (void)desk::rulesCompare(j);
      (void)desk::waitingForUpdate(memberOr(j, "world"), memberOr(j, "update"));
    },
    [](const nlohmann::json& j) {
      (void)desk::resetNumber(j, "reset_days", false, "days");
      (void)desk::resetNumber(j, "reset_days", true, "days");
    },
    [](const nlohmann::json& j) {
      (void)desk::inactiveStatus(j);
      (void)desk::inactiveRow(j);
      (void)desk::inactiveExplained(memberOr(j, "counts"));
    },
    [](const nlohmann::json& j) {
      (void)desk::massRewardWords(j);
      (void)desk::mileLabelOf(j);
      (void)desk::mileVillage(j);
      (void)desk::planText(j);
    },
    [](const nlohmann::json& j) {
      (void)desk::titleIn(j, "w1");
      (void)desk::staffQuestion(j, "w1", "One", "mod");
      (void)desk::pickerRow(j, "w1", true);
      (void)desk::staffRow(j);
      (void)desk::flaggedRow(j);
    },
    [](const nlohmann::json& j) {
      (void)desk::itemOptsOf(j);
      // Equal values give equal fingerprints.
      check(desk::jsonText(j) == desk::jsonText(nlohmann::json(j)));
    },
    [](const nlohmann::json& j) {
      (void)desk::zoneDetail(j);
      (void)desk::zoneSwitchCell(j, 50, true);
      // One number serves as both coordinates, so the probes are the diagonal cells (0,0), (1,1),
      // (2,2) and (64,64). The answer must be a nonzero character for each of them, whatever the
      // record holds there, so a lookup that finds nothing still has to return some letter.
      for (std::int64_t c : {0, 1, 2, 64}) check(desk::zoneMapAt(j, c, c) != 0);
    },
};
}  // namespace

// The C linkage keeps the name as libFuzzer expects it. Calls follow one another in one process,
// so a reader that kept state between them would make a finding hard to replay from its input
// alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The result goes back to libFuzzer unchanged, where 0 is the ordinary answer.
  return qm::fuzz::consoleOne(data, size, texts, records);
}
