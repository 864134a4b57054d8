// Starting a program without a shell and without waiting for it, shared by
// the Linux files of this folder. Private to platform/.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace qm::platform {

// Starts file with argv (argv[0] is the name the program sees), looked up in
// PATH when searchPath, else taken as the path it is. The child starts with
// no blocked signals and default handlers, and is reaped in the background.
// Fails with a "platform: ..." text when it cannot start, an executable that
// cannot be run included.
std::expected<void, std::string> spawnAndReap(const std::string& file, bool searchPath,
                                              const std::vector<std::string>& argv);

// The same, answering the child's process id; ownGroup puts the child into a
// process group of its own (its id is the child's).
std::expected<int, std::string> spawnReaped(const std::string& file, bool searchPath,
                                            const std::vector<std::string>& argv, bool ownGroup);

}  // namespace qm::platform
