// libFuzzer target: the console events room's readers: the typed wave rows,
// zones, decimals, dates, minutes and stories, and the records of the
// empire events, the world's end, the event stages and their runs.
#include "fuzz/console_common.h"
#include "internal/desk/console/events/empire.h"
#include "internal/desk/console/events/empire_form.h"
#include "internal/desk/console/events/endworld.h"
#include "internal/desk/console/events/evform.h"
#include "internal/desk/console/events/select.h"
#include "internal/desk/console/events/stageform.h"
#include "internal/desk/console/events/stageinputs.h"
#include "internal/desk/console/events/stagelist.h"
#include "internal/desk/console/events/stagewords.h"

namespace {
namespace desk = qm::desk;
using qm::fuzz::check;
using qm::fuzz::memberOr;
using qm::fuzz::recordReader;
using qm::fuzz::textReader;
// The readers that depend on the time get this constant, so whether something has begun or ended
// depends on the input alone.
constexpr std::int64_t now = 1766000000000;

// Five text readers stand before seven record readers, so the first byte counts modulo 12 and 0 to
// 4 pick from here.
const textReader texts[] = {
    [](std::string_view t) {
      // A row read back from its own text reads as the same row.
      if (auto row = desk::parseWaveRow(t)) {
        // The typed text itself is not compared, since two spellings may mean one row. Only the
        // row has to survive being written out and read again.
        auto again = desk::parseWaveRow(desk::waveRowText(*row));
        // The test for a value comes first: a row whose own text is refused aborts here instead of
        // being read while empty.
        check(again && *again == *row);
      }
    },
    [](std::string_view t) { (void)desk::hillZones(t); },
    [](std::string_view t) {
      (void)desk::plainDecimal(t);
      (void)desk::stagein::decimal(t);
      (void)desk::stagein::digits(t);
    },
    [](std::string_view t) {
      (void)desk::readUTCDateTime(t);
      (void)desk::minutesOf(t);
      (void)desk::atoiOr0(t);
    },
    [](std::string_view t) {
      (void)desk::storyEdit(t);
      (void)desk::storyText(t);
    },
};
// Picks 5 to 11. Where a member is missing, memberOr hands over the record itself, so the inner
// readers also meet values of the wrong shape.
const recordReader records[] = {
    [](const nlohmann::json& j) {
      (void)desk::invasionButtons(j, now);
      (void)desk::hillButtons(j, now);
      (void)desk::apocButtons(j, now);
      (void)desk::tagOf(j);
      (void)desk::scheduledTag(j, now);
    },
    [](const nlohmann::json& j) {
      // An array reply is walked directly, so [1,"x"] gives waveRowText a number and then a
      // string, with no "waves" member needed.
      for (const auto& w : memberOr(j, "waves")) (void)desk::waveRowText(w);
      (void)desk::wholeText(j);
      (void)desk::decimalText(j);
      (void)desk::stagein::wholeText(j, true);
    },
    [](const nlohmann::json& j) {
      (void)desk::hoursText(memberOr(j, "hours"));
      // The prizes are read one by one with nothing checked first, so prizeWords has to bear any
      // kind of value.
      for (const auto& p : memberOr(j, "prizes")) (void)desk::prizeWords(p);
      (void)desk::endedWordsOf(j);
    },
    [](const nlohmann::json& j) {
      (void)desk::stageNotBegun(j, now);
      (void)desk::stageNodeTag(j, now);
      (void)desk::stageWhereText(j);
      (void)desk::stageBeginsText(j);
      (void)desk::stageScheduleText(memberOr(j, "schedule"));
      (void)desk::stageDeleteQuestion(j, now);
      (void)desk::stageKind(j);
    },
    [](const nlohmann::json& j) {
      // For {"runs":[5]} r is 5, and as it has no "empire" member runEmpireText gets the 5 as
      // well. The line text also takes the whole stage, so a run is read together with the record
      // it came in.
      for (const auto& r : memberOr(j, "runs")) {
        (void)desk::runLineText(r, j);
        (void)desk::runPlayerRows(r);
        (void)desk::runEmpireText(memberOr(r, "empire"));
      }
    },
    [](const nlohmann::json& j) {
      (void)desk::stageTrigWords(memberOr(j, "trigger"));
      // With only "actions" in the record, this loop walks the record's values, and stageCondWords
      // gets the whole actions array as one condition.
      for (const auto& c : memberOr(j, "conditions")) (void)desk::stageCondWords(c);
      for (const auto& a : memberOr(j, "actions")) (void)desk::stageActWords(a);
      (void)desk::stageEndWords(memberOr(j, "end"));
    },
    // (A stage's event payload is read from the form's boxes, not a reply.)
    [](const nlohmann::json& j) { (void)desk::stageTypeOf(memberOr(j, "types"), "invasion"); },
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Both arrays turn into spans that carry their own lengths, so a reader added to either list is
  // picked up with no count to change here.
  return qm::fuzz::consoleOne(data, size, texts, records);
}
