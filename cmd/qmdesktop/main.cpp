// The desktop client: reads its one flag, fills the configuration and runs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal/desk/shell/build_info.h"
#include "internal/desk/app/flags.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/app/run.h"

int main(int argc, char** argv) {
  using namespace qm::desk;

  auto flags = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (flags.exit) {
    std::fputs(flags.message.c_str(), stderr);
    return flags.code;
  }

  Config cfg;
  // A test build may be pointed at a local login server; a release build
  // always uses the built-in one.
  const char* env = testBuild ? std::getenv("QM_LOGIN") : nullptr;
  cfg.Server = loginServerFor(env ? env : "");
  cfg.NoUpdate = flags.noUpdate;

  auto code = Run(cfg);
  if (!code) {
    std::fprintf(stderr, "qmdesktop: %s\n", code.error().c_str());
    return 1;
  }
  return *code;
}
