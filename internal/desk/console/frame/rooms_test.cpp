// scripts/check-rooms on small trees: nested rooms in family folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace qm::desk {
namespace {

namespace fs = std::filesystem;

// code stays -1 when the check could not be started or did not exit normally, so it matches
// neither expected result.
struct checked {
  int code = -1;
  std::string out;
};

// Runs the check on a tree with these rooms and files (path -> text).
checked checkRooms(const std::string& rooms, const std::vector<std::pair<std::string, std::string>>& files) {
  // The process id keeps test processes that run at the same time out of each other's trees;
  // leftovers under the same name are removed first.
  fs::path root = fs::temp_directory_path() / ("qm-rooms-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "internal/desk");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // script reads it. The same holds for the files below.
  std::ofstream(root / "internal/desk/CMakeLists.txt") << "set(QM_DESK_ROOMS " << rooms << ")\n";
  for (auto& [path, text] : files) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  }
  // popen reads only standard output, so 2>&1 brings the complaints into it as well.
  std::string cmd = "QM_ROOMS_ROOT='" + root.string() + "' python3 '" QM_SOURCE_DIR "/scripts/check-rooms' 2>&1";
  checked c;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) c.out += buf;
    // pclose returns a wait status, from which the exit code must be unpacked.
    int st = ::pclose(p);
    c.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  fs::remove_all(root);
  return c;
}

std::string inc(const char* path) { return std::string("#include \"internal/desk/") + path + "\"\n"; }

TEST(checkRooms, NestedRoomsInFamilyFolders) {
  // The order of this list is the order of the rooms: one may include those named before it, and
  // an include of a later one is a complaint.
  const std::string rooms = "kit account console/frame console/accounts app";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    bool ok;
    const char* says;  // a part of the complaint
  };
  // Each tree holds just the files that include something or lie in the wrong place. The included
  // headers are not created, so the check has to judge by the include lines; the first case counts
  // 5 rooms though only three have files.
  const std::vector<Case> cases = {
      {"includes go down", {{"internal/desk/console/frame/a.cpp", inc("kit/k.h") + inc("account/x.h")},
                            {"internal/desk/console/accounts/b.cpp", inc("console/frame/a.h")},
                            {"internal/desk/app/run.cpp", inc("console/accounts/b.h")}},
       true, "5 rooms"},
      {"a lower room includes a nested one", {{"internal/desk/account/x.cpp", inc("console/frame/a.h")}}, false,
       "of the higher room console/frame"},
      {"a nested room includes a later one", {{"internal/desk/console/frame/a.cpp", inc("console/accounts/b.h")}},
       false, "of the higher room console/accounts"},
      {"a file in the family folder", {{"internal/desk/console/stray.cpp", ""}}, false, "a file outside the rooms"},
      {"a folder of the family that is no room", {{"internal/desk/console/other/x.cpp", ""}}, false,
       "internal/desk/console/other: a folder that is not a room"},
  };
  for (const auto& c : cases) {
    auto r = checkRooms(rooms, c.files);
    EXPECT_EQ(r.code, c.ok ? 0 : 1) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << "\n" << r.out;
  }
}

}  // namespace
}  // namespace qm::desk
