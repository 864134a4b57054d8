#include "platform/browser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/testing_files.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

class browserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::freshDir("qm-browser-", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "data" / "applications");
    saved_ = {{"PATH", env("PATH")}, {"XDG_DATA_HOME", env("XDG_DATA_HOME")}, {"XDG_DATA_DIRS", env("XDG_DATA_DIRS")}};
  }
  void TearDown() override {
    for (auto& [k, v] : saved_) {
      if (v.empty())
        unsetenv(k.c_str());
      else
        setenv(k.c_str(), v.c_str(), 1);
    }
    fs::remove_all(dir_);
  }
  static std::string env(const char* k) {
    const char* v = std::getenv(k);
    return v ? v : "";
  }
  void write(const fs::path& p, const std::string& text, bool exe = false) {
    std::ofstream(p) << text;
    if (exe) fs::permissions(p, fs::perms::owner_all);
  }
  // The desktop's answer for https and the .desktop file it names.
  void handler(const std::string& answer, const std::string& desktopName, const std::string& desktopText) {
    write(dir_ / "bin" / "xdg-mime", "#!/bin/sh\necho '" + answer + "'\n", true);
    write(dir_ / "data" / "applications" / desktopName, desktopText);
    setenv("PATH", (dir_ / "bin").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir_ / "none").c_str(), 1);
  }
  static bool gone(int pid) {
    for (int i = 0; i < 300; ++i) {
      if (!fs::exists("/proc/" + std::to_string(pid))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  fs::path dir_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// The https handler is the "Exec=" program of the .desktop file the desktop
// names; a name that is not a plain .desktop file name gives nothing.
TEST_F(browserTest, HttpsHandlerReadsTheDesktopFile) {
  struct Case {
    std::string answer, exec, want;
  } cases[] = {
      {"chrome.desktop", "Exec=/opt/google/chrome/google-chrome %U", "/opt/google/chrome/google-chrome"},
      {"chrome.desktop", "Exec=\"/opt/with space/chromium\" --flag %U", "/opt/with space/chromium"},
      {"chrome.desktop", "Exec=firefox %u", "firefox"},
      {"../chrome.desktop", "Exec=/opt/google/chrome/google-chrome", ""},
      {"chrome.txt", "Exec=/opt/google/chrome/google-chrome", ""},
  };
  for (const auto& c : cases) {
    handler(c.answer, "chrome.desktop", "[Desktop Action new]\nExec=/wrong\n[Desktop Entry]\nName=x\n" + c.exec + "\n");
    EXPECT_EQ(httpsHandler(), c.want) << c.answer << " " << c.exec;
  }
}

// Ending a profile takes exactly the processes of this user that run with
// that profile folder; a started program may have a process group of its own.
TEST_F(browserTest, EndingAProfileTakesOnlyItsProcesses) {
  const std::string folder = (dir_ / "profile").string();
  auto loop = [](const std::string& arg) {
    return startProgram({"/bin/sh", "-c", "while :; do sleep 1; done", "sh", arg}, true);
  };
  auto mine = loop("--user-data-dir=" + folder);
  auto other = loop("--user-data-dir=" + folder + "-other");
  ASSERT_TRUE(mine && other);
  EXPECT_EQ(getpgid(mine->pid), mine->pid);
  for (int i = 0; i < 200 && profileProcesses(folder).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(profileProcesses(folder), std::vector<int>{mine->pid});

  endProfileProcesses(folder, true);
  EXPECT_TRUE(gone(mine->pid));
  EXPECT_EQ(profileProcesses(folder + "-other"), std::vector<int>{other->pid});
  killProcess(*other);
  EXPECT_TRUE(gone(other->pid));
}

TEST_F(browserTest, StartProgramNeedsAProgram) {
  EXPECT_FALSE(startProgram({}, false));
  EXPECT_FALSE(startProgram({(dir_ / "missing").string()}, false));
}

}  // namespace
}  // namespace qm::platform
