// libFuzzer target: the console operations room's readers: typed minutes,
// and the records of the agents, backups, builds, world histories, progress,
// servers' overviews and updates.
#include <cmath>

#include "fuzz/console_common.h"
#include "internal/desk/console/ops/agents.h"
#include "internal/desk/console/ops/autoupdate.h"
#include "internal/desk/console/ops/backups.h"
#include "internal/desk/console/ops/build.h"
#include "internal/desk/console/ops/history.h"
#include "internal/desk/console/ops/progress.h"
#include "internal/desk/console/ops/servers.h"
#include "internal/desk/console/ops/update.h"
#include "internal/desk/console/ops/words.h"

namespace {
namespace desk = qm::desk;
using qm::fuzz::check;
using qm::fuzz::recordReader;
using qm::fuzz::textReader;
// A fixed clock keeps a run repeatable: the readers that take the time get the same one whenever
// an input is replayed.
constexpr std::int64_t now = 1766000000000;

const textReader texts[] = {
    [](std::string_view t) { (void)desk::readMinutes(t); },
};
// Readers in one entry share one parsed value, passed as const, so an earlier call leaves it
// unchanged for the next.
const recordReader records[] = {
    [](const nlohmann::json& j) {
      (void)desk::agentHasOrder(j);
      (void)desk::agentsPeriod(j);
      (void)desk::agentPct(j);
      (void)desk::agentOrderWarning(j);
    },
    [](const nlohmann::json& j) { (void)desk::autoStateLine(j); },
    [](const nlohmann::json& j) {
      (void)desk::thingState(j);
      (void)desk::runResult(j);
    },
    [](const nlohmann::json& j) {
      (void)desk::buildCancelWords(j);
      (void)desk::shapesOffered(j);
      (void)desk::offerRows(j);
      // nlohmann loops over an array by element, so offers of [3, {}] hand both readers a bare 3
      // first, then an object.
      for (const auto& o : qm::fuzz::memberOr(j, "offers")) {
        (void)desk::offerWords(o);
        (void)desk::offerDetails(o);
      }
    },
    [](const nlohmann::json& j) {
      (void)desk::historyEnd(j);
      (void)desk::historyRows(j);
      (void)desk::historyMachineRows(j);
    },
    [](const nlohmann::json& j) {
      // Both ends are allowed: 0 and 1 pass, 1.01 stops the run, and so does NaN, which fails
      // either comparison.
      const desk::stepLook l = desk::stepBar(j, now);
      check(l.fraction >= 0 && l.fraction <= 1);
    },
    [](const nlohmann::json& j) {
      // The groups hold pointers, which are tested for null but not followed; a group without
      // instances passes.
      for (const auto& g : desk::groupByRole(j))
        for (const auto* i : g.instances) check(i != nullptr);
    },
    [](const nlohmann::json& j) {
      (void)desk::eventCells(j);
      // The isnan result is dropped, so NaN is accepted here; the loop just reads each number.
      for (double d : desk::floats(j)) (void)std::isnan(d);
      (void)desk::timingCells(j);
    },
    [](const nlohmann::json& j) {
      (void)desk::updateBusy(j);
      (void)desk::hasProgress(j);
      (void)desk::versionLine(j);
      (void)desk::agentAge(j);
      (void)desk::machineLine(j);
    },
    [](const nlohmann::json& j) {
      (void)desk::stateLine(j, now);
      // No share at all is a valid answer; one that is given must lie within 0..1, ends included.
      if (auto s = desk::warningShare(j, now)) check(*s >= 0 && *s <= 1);
      (void)desk::updatingLine(j);
      (void)desk::trailLines(j);
      (void)desk::logLines(qm::fuzz::memberOr(j, "log"));
    },
    [](const nlohmann::json& j) { (void)desk::pickUpdateAll(j); },
    [](const nlohmann::json& j) { (void)desk::stampOf(j); },
};
}  // namespace

// libFuzzer looks this function up by its unmangled C name and calls it many times in one process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  return qm::fuzz::consoleOne(data, size, texts, records);
}
