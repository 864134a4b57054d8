// libFuzzer target: the console fleet room's readers: typed minutes,
// dollars, a machine's console text and log file names, and the
// records of the hardware keys' answers, the scaling list, machine
// categories, machine cards, the controller and the standby.
#include <cmath>

#include "fuzz/console_common.h"
#include "internal/desk/console/fleet/hwkeys.h"
#include "internal/desk/console/fleet/machinelogs.h"
#include "internal/desk/console/fleet/scaling.h"

namespace {
namespace desk = qm::desk;
using qm::fuzz::check;
using qm::fuzz::recordReader;
using qm::fuzz::textReader;

// Picks 0 to 3 of 12. The console tail is measured in bytes, not code points, so its limit of 40
// holds for text that is not valid UTF-8 too.
const textReader texts[] = {
    [](std::string_view t) { (void)desk::hwMinutes(t); },
    [](std::string_view t) {
      (void)desk::parseUSD(t);
      // Text such as "1e999" is beyond a double's range, so it must be refused or come out finite;
      // infinity or NaN aborts.
      if (auto d = desk::readUSD(t)) check(std::isfinite(*d));
    },
    [](std::string_view t) { check(desk::consoleTail(t, 40).size() <= 40); },
    [](std::string_view t) { (void)desk::fileNameRuns(t); },
};
// Picks 4 to 11. The flags, names and amounts passed beside the record are fixed, so only the
// reply varies; the authorize answer is read with its flag both ways.
const recordReader records[] = {
    [](const nlohmann::json& j) {
      (void)desk::hwAuthorizeResult(j, false);
      (void)desk::hwAuthorizeResult(j, true);
      (void)desk::hwHardenResult(j, "harden");
      (void)desk::hwCleanResult(j, "all");
    },
    [](const nlohmann::json& j) {
      (void)desk::numText(j);
      (void)desk::moneyText(j);
    },
    [](const nlohmann::json& j) {
      (void)desk::budgetText(j);
      (void)desk::budgetVerdicts(j, 100, true, 12.5, 200, 150);
      (void)desk::storagePriceText(j);
      (void)desk::estimateKey(j);
    },
    [](const nlohmann::json& j) {
      (void)desk::sqlSizeText(j);
      (void)desk::diskPct(j);
      (void)desk::cardRows(j);
      // The height is worked out from an arbitrary record, and infinity or NaN would spoil any
      // layout sum it enters.
      check(std::isfinite(desk::cardHeight(j)));
      (void)desk::sqlFactsOf(j);
    },
    [](const nlohmann::json& j) {
      // The two line readers see only what machinesIn returns for "world", so an entry it leaves
      // out does not reach them.
      for (const auto& m : desk::machinesIn(j, "world")) {
        (void)desk::ctlMachineLine(m);
        (void)desk::agentLine(m);
      }
    },
    [](const nlohmann::json& j) {
      (void)desk::componentLabel(j);
      (void)desk::storeCells(j);
    },
    [](const nlohmann::json& j) {
      (void)desk::contactLine(j);
      (void)desk::suggestionPrice(j);
      (void)desk::createStandbyText(j);
      (void)desk::standbyTag(j);
    },
    [](const nlohmann::json& j) { (void)desk::startNowText(j, qm::fuzz::memberOr(j, "category")); },
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // An empty input has no byte to pick with, so consoleOne returns before it looks at either list.
  return qm::fuzz::consoleOne(data, size, texts, records);
}
