/*
 * Turns the argument list into one commandLine value; it neither prints nor ends the process, but
 * leaves exit, code and message for the caller to act on. A single pass either records the flag
 * and goes on, or returns early for help or an error. Errors pass through failed, which appends
 * the usage text.
 */
#include "internal/desk/app/flags.h"

#include <fmt/core.h>

namespace qm::desk {
namespace {

// The boolean spellings the flag accepts, as strconv.ParseBool-style tools do.
bool parseBool(const std::string& v, bool& out) {
  static const char* yes[] = {"1", "t", "T", "true", "TRUE", "True"};
  static const char* no[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (const char* y : yes) {
    if (v == y) return out = true, true;
  }
  for (const char* n : no) {
    if (v == n) return out = false, true;
  }
  return false;
}

// Starts from a fresh record, so a -no-update read before the bad argument is dropped.
commandLine failed(std::string why) {
  commandLine c;
  c.exit = true;
  c.code = 2;
  c.message = why + "\n" + flagUsage();
  return c;
}

}  // namespace

std::string flagUsage() {
  return "Usage of qmdesktop:\n"
         "  -no-update\n"
         "    \tdo not look for a newer version of the game when it starts\n";
}

commandLine parseCommandLine(const std::vector<std::string>& args) {
  commandLine c;
  for (const std::string& arg : args) {
    if (arg.size() < 2 || arg[0] != '-') break;  // the first argument that is no flag
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;   // "--" ends the flags
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return failed("bad flag syntax: " + arg);
    std::string value;
    bool hasValue = false;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      // Copied out before resize cuts the name; "no-update=a=b" splits at the first '=' and gives
      // "a=b".
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    if (name == "no-update") {
      bool v = true;
      // A bare flag keeps v true, while "-no-update=" has an empty value and is refused.
      if (hasValue && !parseBool(value, v)) {
        return failed(fmt::format("invalid boolean value \"{}\" for -{}: parse error", value, name));
      }
      c.noUpdate = v;
      continue;
    }
    if (name == "h" || name == "help") {
      c.exit = true;
      c.code = 0;
      c.message = flagUsage();
      return c;
    }
    return failed("flag provided but not defined: -" + name);
  }
  return c;
}

}  // namespace qm::desk
