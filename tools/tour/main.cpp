// qmtour: runs the client's screenshot tour against a login server. The
// desktop program never fills the tour's settings; this launcher does, from
// its flags, and exits with the tour's code.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/app/run.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/game.h"

namespace {

constexpr const char* kUsage =
    "Usage: qmtour --login URL --shots DIR --user NAME (--password-file FILE | --password PASS) [flags]\n"
    "  --login URL           the login server\n"
    "  --shots DIR           the folder of the pictures (made private to this user)\n"
    "  --user NAME           the account's user name\n"
    "  --password-file FILE  a file whose first line is its password\n"
    "  --password PASS       its password (seen by every user in the process list)\n"
    "  --state DIR           the state folder (settings, log); default: a new one,\n"
    "                        removed at the end, never the player's own\n"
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

// The first line of a password file, without its line end; false when the
// file cannot be read or the line is empty.
bool readPassword(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::getline(in, out);
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return !out.empty();
}

// A new private folder (0700) in the temporary folder; empty when it cannot
// be made.
std::string freshStateDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = (std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "qmtour-state-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  return ::mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qm::desk;
  Config cfg;
  std::string login, passwordFile;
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
    else if (a == "--password-file") passwordFile = v;
    else if (a == "--state") cfg.StateDir = v;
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
  if (!passwordFile.empty() && !cfg.Auto.Password.empty())
    return usage("--password and --password-file cannot both be given");
  if (!passwordFile.empty() && !readPassword(passwordFile, cfg.Auto.Password))
    return usage(("the password file cannot be read or is empty: " + passwordFile).c_str());
  if (login.empty() || cfg.ShotDir.empty() || cfg.Auto.Login.empty() || cfg.Auto.Password.empty())
    return usage("--login, --shots, --user and --password-file (or --password) are needed");
  // The tour reads and writes settings as a player would: never the
  // player's own, so a state folder of its own, new for this run.
  std::string ownState;
  if (cfg.StateDir.empty()) {
    ownState = freshStateDir();
    if (ownState.empty()) {
      std::fprintf(stderr, "qmtour: no state folder could be made in the temporary folder\n");
      return 1;
    }
    cfg.StateDir = ownState;
  }
  cfg.Server = loginServerFor(login);
  cfg.NoUpdate = true;
  auto code = Run(cfg);
  if (!ownState.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(ownState, ec);
  }
  if (!code) {
    std::fprintf(stderr, "qmtour: %s\n", code.error().c_str());
    return 1;
  }
  return *code;
}
