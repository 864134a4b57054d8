#include "platform/browser.h"

#include <gtest/gtest.h>
#include <signal.h>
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

  // Ended: gone, or a zombie its parent (not this program) has yet to reap.
  static bool ended(int pid) {
    for (int i = 0; i < 300; ++i) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      if (!std::getline(in, line)) return true;
      auto close = line.rfind(')');
      if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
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

// The end of a profile takes the processes it had when they were held: a
// browser started with the same profile afterwards stays.
TEST_F(browserTest, AHeldEndSparesAProcessStartedAfterTheHold) {
  const std::string folder = (dir_ / "profile").string();
  auto loop = [&] {
    return startProgram({"/bin/sh", "-c", "while :; do sleep 1; done", "sh", "--user-data-dir=" + folder}, true);
  };
  auto first = loop();
  ASSERT_TRUE(first);
  for (int i = 0; i < 200 && profileProcesses(folder).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  heldProcesses held = holdProfileProcesses(folder);
  EXPECT_EQ(held.alive(), std::vector<int>{first->pid});
  auto second = loop();
  ASSERT_TRUE(second);
  for (int i = 0; i < 200 && profileProcesses(folder).size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

  endHeldProcesses(held, true);
  EXPECT_TRUE(gone(first->pid));
  EXPECT_TRUE(held.alive().empty());
  EXPECT_EQ(profileProcesses(folder), std::vector<int>{second->pid});
  killProcess(*second);
  EXPECT_TRUE(gone(second->pid));
}

// A group is killed while its first process lives; once the reaper saw that
// process end, its id (the group's) may be another's, and nothing is sent.
TEST_F(browserTest, AGroupKillStopsOnceTheLeaderHasEnded) {
  // The group's other member writes its id once it listens, and says when a
  // termination signal reached it; a kill sent before that signal would have
  // ended it first.
  const fs::path member = dir_ / "member.sh", childFile = dir_ / "child", termFile = dir_ / "term";
  write(member,
        "#!/bin/sh\ntrap 'echo term > \"$1\"; exit 0' TERM\necho $$ > \"$2\"\nwhile :; do sleep 0.05; done\n", true);
  auto group = [&](const std::string& leaderThen) {
    fs::remove(childFile);
    return startProgram({"/bin/sh", "-c", "\"$0\" \"$1\" \"$2\" & " + leaderThen, member.string(),
                         termFile.string(), childFile.string()},
                        true);
  };
  auto childOf = [&] {
    for (int i = 0; i < 400; ++i) {
      std::ifstream in(childFile);
      int pid = 0;
      if (in >> pid && pid > 0) return pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
  };

  auto living = group("wait");
  ASSERT_TRUE(living);
  int child = childOf();
  ASSERT_GT(child, 0);
  killProcess(*living);
  EXPECT_TRUE(gone(living->pid));
  EXPECT_TRUE(ended(child));

  auto left = group("exit 0");
  ASSERT_TRUE(left);
  child = childOf();
  ASSERT_GT(child, 0);
  ASSERT_TRUE(gone(left->pid));  // reaped, so the reaper has marked the end
  killProcess(*left);
  // A process this program did not start is never signalled either.
  killProcess(process{child, false, nullptr});
  ASSERT_EQ(kill(child, SIGTERM), 0);
  bool answered = false;
  for (int i = 0; i < 400 && !answered; ++i) {
    answered = fs::exists(termFile);
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(answered) << "the group was killed after its leader ended";
  kill(child, SIGKILL);
  EXPECT_TRUE(ended(child));
}

TEST_F(browserTest, StartProgramNeedsAProgram) {
  EXPECT_FALSE(startProgram({}, false));
  EXPECT_FALSE(startProgram({(dir_ / "missing").string()}, false));
}

}  // namespace
}  // namespace qm::platform
