// The desktop program's command line: one boolean flag, "no-update".
#pragma once

#include <string>
#include <vector>

namespace qm::desk {

struct commandLine {
  bool noUpdate = false;
  // Set when the process is to end at once (help or a flag error) with code,
  // after writing message to standard error.
  bool exit = false;
  int code = 0;
  std::string message;
};

// The usage text of the flag set "qmdesktop".
std::string flagUsage();

// Parses the arguments after the program's name. Flags are written -name or
// --name, a boolean also -name=value; parsing stops at the first argument
// that is not a flag or after "--". -h, -help and --help ask for the usage
// (exit code 0); an unknown flag or a bad value is an error (exit code 2).
commandLine parseCommandLine(const std::vector<std::string>& args);

}  // namespace qm::desk
