// qmtour: runs the client's screenshot tour against a login server. The
// desktop program never fills the tour's settings; this launcher does, from
// its flags, and exits with the tour's code.
#include <cstdio>
#include <string>
#include <string_view>

#include "internal/desk/app/run.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/game.h"

namespace {

constexpr const char* kUsage =
    "Usage: qmtour --login URL --shots DIR --user NAME --password PASS [flags]\n"
    "  --login URL           the login server\n"
    "  --shots DIR           the folder of the pictures\n"
    "  --user NAME           the account's user name\n"
    "  --password PASS       its password\n"
    "  --email ADDR          the e-mail address for --register\n"
    "  --register            create the account through the registration form first\n"
    "  --race N              the race to join a world as (1 to 5; other values: 1)\n"
    "  --allow-unverified    treat an account with an unconfirmed address as open\n"
    "  --account-tour        walk the account settings (two-factor, password, e-mail) too\n"
    "  --tick-limit N        wait N ticks instead of 2400 at each step (tests)\n"
    "  --help                this text\n";

int usage(const char* problem) {
  if (problem) std::fprintf(stderr, "qmtour: %s\n", problem);
  std::fputs(kUsage, problem ? stderr : stdout);
  return problem ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qm::desk;
  Config cfg;
  std::string login;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") return usage(nullptr);
    if (a == "--register") { cfg.Auto.Register = true; continue; }
    if (a == "--allow-unverified") { cfg.Auto.AllowUnverified = true; continue; }
    if (a == "--account-tour") { cfg.Auto.AccountTour = true; continue; }
    if (!value(v)) return usage(("missing value or unknown flag: " + std::string(a)).c_str());
    if (a == "--login") login = v;
    else if (a == "--shots") cfg.ShotDir = v;
    else if (a == "--user") cfg.Auto.Login = v;
    else if (a == "--password") cfg.Auto.Password = v;
    else if (a == "--email") cfg.Auto.Email = v;
    else if (a == "--race" || a == "--tick-limit") {
      int n = 0;
      try {
        n = std::stoi(v);
      } catch (...) {
        return usage(("not a number: " + v).c_str());
      }
      (a == "--race" ? cfg.Auto.Race : cfg.TourTicks) = n;
    } else {
      return usage(("unknown flag: " + std::string(a)).c_str());
    }
  }
  if (login.empty() || cfg.ShotDir.empty() || cfg.Auto.Login.empty() || cfg.Auto.Password.empty())
    return usage("--login, --shots, --user and --password are needed");
  cfg.Server = loginServerFor(login);
  cfg.NoUpdate = true;
  auto code = Run(cfg);
  if (!code) {
    std::fprintf(stderr, "qmtour: %s\n", code.error().c_str());
    return 1;
  }
  return *code;
}
