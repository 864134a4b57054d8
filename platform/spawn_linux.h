// Starting a program without a shell and without waiting for it, shared by
// the Linux files of this folder. Private to platform/.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qm::platform {

// The reaper's record of a child. The reaper marks the end while holding mu
// and takes the child's status only then, so that whoever holds mu and sees
// no end knows that the id (and a group of that id) is still the child's.
struct processWatch {
  std::mutex mu;
  bool ended = false;
};

// A started child: its id and its reaper's record.
struct spawnedChild {
  int pid = 0;
  std::shared_ptr<processWatch> watch;
};

// Starts file with argv (argv[0] is the name the program sees), looked up in
// PATH when searchPath, else taken as the path it is. The child starts with
// no blocked signals and default handlers, and is reaped in the background.
// Fails with a "platform: ..." text when it cannot start, an executable that
// cannot be run included.
std::expected<void, std::string> spawnAndReap(const std::string& file, bool searchPath,
                                              const std::vector<std::string>& argv);

// The same, answering the child's process id and its reaper's record; ownGroup puts the child into a
// process group of its own (its id is the child's).
std::expected<spawnedChild, std::string> spawnReaped(const std::string& file, bool searchPath,
                                                     const std::vector<std::string>& argv, bool ownGroup);

}  // namespace qm::platform
