/*
 * Checks the export against real folders below the system's temporary directory. The first test
 * goes from the naming rules to files written by exportDownload, including a taken name, a
 * symbolic link and a path that tries to leave the folder. The second changes the process's
 * environment to walk through the sources of downloadsDir, then puts it back.
 */
#include "internal/desk/console/frame/export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace qm::desk {
namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Plain names only; a taken name gets the next number before its
// extension; nothing is ever written over.
TEST(exportDownload, NamesNumbersAndNoOverwrite) {
  struct Case {
    const char* name;
    bool plain;
  };
  for (auto c : {Case{"report.pdf", true}, Case{"..", false}, Case{".", false}, Case{"", false},
                 Case{"a/b.pdf", false}, Case{"a\\b.pdf", false}, Case{"..report", true}, Case{"../x", false}})
    EXPECT_EQ(plainName(c.name), c.plain) << c.name;
  // The explicit length keeps the NUL inside the view; as a plain literal the name would end after
  // "a" and pass.
  EXPECT_FALSE(plainName(std::string_view("a\0b", 3)));
  EXPECT_EQ(numberedName("report.pdf", 1), "report.pdf");
  EXPECT_EQ(numberedName("report.pdf", 2), "report (2).pdf");
  EXPECT_EQ(numberedName("logs.tar.gz", 3), "logs.tar (3).gz");
  EXPECT_EQ(numberedName("README", 2), "README (2)");
  EXPECT_EQ(numberedName(".hidden", 2), ".hidden (2)");

  fs::path dir = fs::temp_directory_path() / ("qm-export-" + std::to_string(::getpid()));
  // Files left by an earlier run with the same process id would shift the expected numbers.
  fs::remove_all(dir);
  auto a = exportDownload("report.pdf", "one", dir.string());
  ASSERT_TRUE(a) << a.error();
  auto b = exportDownload("report.pdf", "two", dir.string());
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(fs::path(*a).filename(), "report.pdf");
  EXPECT_EQ(fs::path(*b).filename(), "report (2).pdf");
  EXPECT_EQ(readAll(*a), "one");
  EXPECT_EQ(readAll(*b), "two");
  struct stat st {};
  ASSERT_EQ(::stat(b->c_str(), &st), 0);
  // The mask 0777 drops the file type bits, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A link at the name counts as taken and is not followed.
  fs::create_symlink(dir / "elsewhere", dir / "x.txt");
  auto c = exportDownload("x.txt", "three", dir.string());
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(fs::path(*c).filename(), "x (2).txt");
  // Had the link been followed, "three" would have created this file.
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  EXPECT_FALSE(exportDownload("../escape.txt", "x", dir.string()));
  EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.txt"));
  fs::remove_all(dir);
}

// The download folder: the environment's, else user-dirs.dirs, else ~/Downloads.
TEST(exportDownload, DownloadFolder) {
  fs::path home = fs::temp_directory_path() / ("qm-home-" + std::to_string(::getpid()));
  fs::create_directories(home / ".config");
  std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  const char* oldX = getenv("XDG_DOWNLOAD_DIR");
  // The value is copied because the pointer from getenv may not outlive the changes below; oldX
  // itself then serves only to tell unset from empty.
  std::string keptX = oldX ? oldX : "";
  const char* oldC = getenv("XDG_CONFIG_HOME");
  std::string keptC = oldC ? oldC : "";
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_DOWNLOAD_DIR");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(downloadsDir(), home.string() + "/Downloads");
  // The comment line comes first to show that lines without the key are skipped.
  std::ofstream(home / ".config/user-dirs.dirs") << "# made by the desktop\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  EXPECT_EQ(downloadsDir(), home.string() + "/Fetched");
  // The user-dirs.dirs file is still in place, so this shows that the environment wins over it.
  setenv("XDG_DOWNLOAD_DIR", "/srv/drop", 1);
  EXPECT_EQ(downloadsDir(), "/srv/drop");
  setenv("HOME", oldHome.c_str(), 1);
  if (oldX) setenv("XDG_DOWNLOAD_DIR", keptX.c_str(), 1); else unsetenv("XDG_DOWNLOAD_DIR");
  if (oldC) setenv("XDG_CONFIG_HOME", keptC.c_str(), 1);
  fs::remove_all(home);
}

}  // namespace
}  // namespace qm::desk
