// libFuzzer target: the console frame's readers: a typed day of the logs'
// filter, an alert's row and line, a log entry's details.
#include "fuzz/console_common.h"
#include "internal/desk/console/frame/alertbook.h"
#include "internal/desk/console/frame/frame.h"
#include "internal/desk/console/frame/logs.h"
#include "internal/desk/kit/table.h"

namespace {
namespace desk = qm::desk;
using qm::fuzz::recordReader;
using qm::fuzz::textReader;

const textReader texts[] = {
    [](std::string_view t) {
      const std::string from = desk::dateParam(t, false), to = desk::dateParam(t, true);
      qm::fuzz::check(from.empty() == to.empty());
    },
};
const recordReader records[] = {
    [](const nlohmann::json& j) { (void)desk::alertBookRow(j, "a1"); },
    [](const nlohmann::json& j) { (void)desk::alertRowText(j); },
    [](const nlohmann::json& j) { (void)desk::logPanel::details(j); },
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  return qm::fuzz::consoleOne(data, size, texts, records);
}
