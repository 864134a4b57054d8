// libFuzzer target: the console quests room's readers: the typed zones,
// dates, digits and quest lines, and the records of the quest documents
// (criteria, lines, their starts) and the action packs.
#include "fuzz/console_common.h"
#include "internal/desk/console/quests/editor.h"
#include "internal/desk/console/quests/global.h"
#include "internal/desk/console/quests/packs.h"
#include "internal/desk/console/quests/start.h"
#include "internal/desk/console/quests/worldpacks.h"

namespace {
namespace desk = qm::desk;
using qm::fuzz::check;
using qm::fuzz::memberOr;
using qm::fuzz::recordReader;
using qm::fuzz::textReader;

const textReader texts[] = {
    [](std::string_view t) {
      for (std::int64_t z : desk::apZones(t)) check(z >= 1);
      if (auto z = desk::parseZones(t))
        for (std::int64_t n : *z) (void)n;
    },
    [](std::string_view t) {
      (void)desk::apDate(t);
      (void)desk::lcDigits(t);
    },
    [](std::string_view t) {
      (void)desk::lineTextToBox(t);
      (void)desk::lineTextFromBox(t);
    },
};
const recordReader records[] = {
    [](const nlohmann::json& j) {
      // A pack read, written and read again writes the same.
      const nlohmann::json once = desk::apParse(j).toJSON();
      check(desk::apParse(once).toJSON() == once);
    },
    [](const nlohmann::json& j) {
      const nlohmann::json& doc = memberOr(j, "doc");
      for (const auto& c : memberOr(j, "crits")) {
        (void)desk::altsOf(c, "kill");
        (void)desk::zonesField(c);
        (void)desk::critBase(doc, c);
        (void)desk::critText(doc, c);
      }
    },
    [](const nlohmann::json& j) {
      (void)desk::qChoices(j, "quests", "any");
      (void)desk::usedBy(j, "q1");
      for (const auto& l : memberOr(j, "lines")) (void)desk::lineStartText(j, l);
    },
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  return qm::fuzz::consoleOne(data, size, texts, records);
}
