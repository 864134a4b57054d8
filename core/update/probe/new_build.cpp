// The self-update test's new build: runs the start-up clean-up, waits for
// the old build's ".old" file to go, and reports in result.json how it was
// started (its arguments and executable) and whether ".old" and ".new" went.
// It is built from the clean-up's own source alone, so that the file the
// test serves as the new build stays small.
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/update/probe/report.h"
#include "core/update/update.h"
#include "platform/platform.h"

int main() {
  namespace fs = std::filesystem;
  auto exe = qm::platform::executablePath();
  if (!exe) return 2;
  qm::update::CleanupOld();
  const fs::path old = *exe + ".old";
  for (int i = 0; i < 500 && fs::exists(old); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return qm::update::probe::report(fs::path(*exe).parent_path(), {{"args", qm::platform::startArguments()},
                                                                  {"exe", *exe},
                                                                  {"old_gone", !fs::exists(old)},
                                                                  {"new_gone", !fs::exists(*exe + ".new")}});
}
