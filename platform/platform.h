// Operating-system services the client needs beyond the engine: one
// interface here, one implementation file per system (platform_linux.cpp).
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace qm::platform {

// The absolute path of the running executable, as it was when the program
// started: it is read once, before anything can move the file, so it still
// names the program's own place after a self-update renamed the running
// file aside (where the system would now report the new name). Fails with a
// "platform: ..." text when the system could not tell it.
std::expected<std::string, std::string> executablePath();

// The arguments the program was started with, its own name left out, read
// once at start (so later changes to the argument memory do not show).
// (Windows: both come from the process at start too, the path from the
// module's file name and the arguments from its command line as the C
// runtime splits it.)
const std::vector<std::string>& startArguments();

// Gives the calling thread, and only it, a smaller share of the processor:
// by default the least the system allows an ordinary program (on Linux the
// nice value 19 in the idle scheduling class, which runs only where nothing
// else would), for background work that nothing on screen waits for; where
// cores are few, the frame's own threads then run first. A smaller nice
// value (from 1) lowers it less, for work a screen shows once done.
// Nothing changes where the system refuses.
void lowerThreadPriority(int nice = 19);

}  // namespace qm::platform
