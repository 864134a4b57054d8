// The client's state files against a killed writer and a full disk. A saver
// process (testing/state_saver.cpp) writes one file through the client's own
// writer in a tight loop, reporting each finished write on a pipe, and is
// killed with SIGKILL at a random moment. Whatever the moment, every file
// must read back whole (the sealed one must open) and hold the last write
// reported or the one after it, which may have finished unreported.
//
// QM_KILL_ROUNDS sets the kills per file (24 unless set); a long run:
//   QM_KILL_ROUNDS=1000 qm_desk_shell_tests --gtest_filter='*StateFiles*'
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/auth/device.h"
#include "core/auth/saved.h"
#include "internal/desk/shell/settings.h"
#include "platform/testing_files.h"

namespace qm::desk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::testing::freshDir;
using platform::testing::readAll;

constexpr int64_t torn = -1;

// The count of the last complete write that the folder holds (0 for none),
// or torn, with the reason in why, when a file is damaged.
int64_t settingsHeld(const fs::path& dir, int64_t, std::string& why) {
  const fs::path f = dir / "settings.json";
  if (fs::exists(f.string() + ".broken")) return why = "a file was moved aside as broken", torn;
  if (!fs::exists(f)) return 0;
  const std::string text = readAll(f);
  json j = json::parse(text, nullptr, false);
  if (!j.is_object() || !j["win_w"].is_number_integer() || j["events_read"].size() != 300)
    return why = "settings.json: " + text.substr(0, 80), torn;
  return j["win_w"].get<int64_t>();
}

int64_t signInHeld(const fs::path& dir, int64_t, std::string& why) {
  const fs::path f = dir / auth::savedFileName;
  if (!fs::exists(f)) return 0;
  auto s = auth::LoadSaved(dir.string());
  if (!s) return why = "signin.json does not open: " + readAll(f).substr(0, 80), torn;
  const std::string& t = s->Token;
  const size_t dash = t.find('-', 4);
  if (!t.starts_with("tok-") || dash == std::string::npos || t.size() != dash + 1001)
    return why = "the token read back is not one written", torn;
  return std::strtoll(t.c_str() + 4, nullptr, 10);
}

// Write n makes device.id in the fresh folder d<n>; only the one after the
// last reported may be missing.
int64_t deviceHeld(const fs::path& dir, int64_t last, std::string& why) {
  for (int64_t n : {last + 1, last}) {
    if (n == 0) break;
    const fs::path sub = dir / ("d" + std::to_string(n));
    const fs::path f = sub / auth::deviceFileName;
    if (!fs::exists(f)) {
      if (n == last) return why = "the reported identity is missing", torn;
      continue;
    }
    const std::string text = readAll(f);
    if (text.size() != 33 || text.back() != '\n') return why = "device.id: " + text, torn;
    // The client reads it back as it is instead of making another.
    if (auth::installID(sub.string()) != text.substr(0, 32)) return why = "device.id is not taken back", torn;
    return n;
  }
  return 0;
}

struct fileKind {
  const char* name;
  int64_t (*held)(const fs::path& dir, int64_t last, std::string& why);
};
const fileKind kinds[] = {{"settings", settingsHeld}, {"signin", signInHeld}, {"device", deviceHeld}};

int killRounds() {
  const char* v = std::getenv("QM_KILL_ROUNDS");
  int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 ? n : 24;
}

// The writers' temporary files left in dir by killed savers.
int leftovers(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".tmp") ++n;
  return n;
}

double childCPUSeconds() {
  rusage ru{};
  ::getrusage(RUSAGE_CHILDREN, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// A running saver whose standard output is the read end of a pipe.
struct saver {
  pid_t pid = 0;
  int out = -1;
  explicit saver(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<std::string> a{QM_STATE_SAVER};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid, QM_STATE_SAVER, &fa, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    out = fds[0];
  }
  ~saver() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }
  // Waits for the end; the exit status.
  int wait() {
    int status = 0;
    ::waitpid(std::exchange(pid, 0), &status, 0);
    return status;
  }
  std::string text() {
    std::string all;
    char buf[512];
    for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
    return all;
  }
};

struct StateFiles : ::testing::TestWithParam<fileKind> {
  fs::path base;
  void SetUp() override {
    base = freshDir("qm-statefiles-", GetParam().name);
    fs::create_directories(base);
  }
  void TearDown() override { fs::remove_all(base); }
};

TEST_P(StateFiles, AKillAtAnyMomentLeavesTheLastWriteOrTheOneBeforeWhole) {
  const fileKind k = GetParam();
  const int rounds = killRounds();
  std::mt19937 rng(12345);  // only picks kill delays
  const double cpu0 = childCPUSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  int64_t last = 0;
  int afterAWrite = 0, freshFolders = 0, inFirstWrite = 0;
  // How long a folder's first write takes, measured on the first round: the
  // kills that do not wait for a write spread over it.
  std::chrono::microseconds firstWrite{2000};
  fs::path dir;
  for (int r = 0; r < rounds; ++r) {
    // Every fourth round starts in a fresh folder, so that kills also land in
    // the first write (the folder, and for the sign-in the sealing key).
    if (r % 4 == 0) {
      if (!dir.empty()) fs::remove_all(dir);
      dir = base / std::to_string(r);
      last = 0;
      ++freshFolders;
    }
    saver s({k.name, dir.string(), std::to_string(last + 1)});
    ASSERT_GT(s.pid, 0);
    int64_t v = -1, n = 0;
    ASSERT_EQ(::read(s.out, &v, sizeof v), static_cast<ssize_t>(sizeof v)) << "round " << r << ": no start";
    ASSERT_EQ(v, 0);
    const auto started = std::chrono::steady_clock::now();
    // Half the kills wait for a finished write, so they land among writes;
    // the others land in the first write or soon after.
    if (r % 2 == 1 || r == 0) {
      if (::read(s.out, &v, sizeof v) == sizeof v) {
        last = v;
        ++n;
      }
      if (r == 0)
        firstWrite = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % (firstWrite.count() * 3 / 2 + 1)));
    }
    ::kill(s.pid, SIGKILL);
    int status = s.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << r << ": the saver ended by itself (" << status << ")";
    while (::read(s.out, &v, sizeof v) == sizeof v) {
      last = v;
      ++n;
    }
    if (n > 0) ++afterAWrite;
    if (last == 0) ++inFirstWrite;
    std::string why;
    const int64_t held = k.held(dir, last, why);
    ASSERT_NE(held, torn) << k.name << ", round " << r << ": " << why;
    EXPECT_TRUE(held == last || held == last + 1)
        << k.name << ", round " << r << ": holds write " << held << ", the last reported is " << last;
  }
  EXPECT_GE(afterAWrite, rounds / 2) << "the kills must land among writes";
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%s: %d kills (%d fresh folders), %d after a finished write, %d before a folder's first write was reported, "
              "%d leftover temporary files; %.2f s, the savers' CPU %.2f s\n",
              k.name, rounds, freshFolders, afterAWrite, inFirstWrite, leftovers(base), secs, childCPUSeconds() - cpu0);
}

// A full disk, as a file size limit in the saver: one write, then two that
// fail. The old file stays, the failed writes leave nothing behind, and the
// settings tell the player once.
TEST_P(StateFiles, AFullDiskKeepsTheOldFileAndTellsThePlayerOnce) {
  const fileKind k = GetParam();
  const fs::path dir = base / "full";
  saver s({k.name, dir.string(), "1", "full"});
  ASSERT_GT(s.pid, 0);
  const std::string out = s.text();
  const int status = s.wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_TRUE(out.starts_with("saved 1\n")) << out;
  EXPECT_EQ(out.find("saved 2"), std::string::npos) << out;
  size_t failed = 0, told = 0;
  for (size_t at = 0; (at = out.find("failed 2: ", at)) != std::string::npos; ++at) ++failed;
  for (size_t at = 0; (at = out.find("told: ", at)) != std::string::npos; ++at) ++told;
  EXPECT_EQ(failed, 2u) << out;
  if (std::string(k.name) == "settings") {
    EXPECT_EQ(told, 1u) << "once per distinct failure: " << out;
    EXPECT_NE(out.find("File too large"), std::string::npos) << out;
  } else if (std::string(k.name) == "signin") {
    EXPECT_NE(out.find("File too large"), std::string::npos) << "Save returns why: " << out;
  }
  std::string why;
  EXPECT_EQ(k.held(dir, 1, why), 1) << why;
  EXPECT_EQ(leftovers(dir), 0);
}

INSTANTIATE_TEST_SUITE_P(Each, StateFiles, ::testing::ValuesIn(kinds),
                         [](const auto& info) { return std::string(info.param.name); });

// A real full disk where a small tmpfs can be mounted (root outside a
// confined container); skipped elsewhere.
TEST(StateFilesOnATmpfs, AFullDiskKeepsTheOldFilesAndTellsThePlayer) {
  const fs::path dir = freshDir("qm-statefiles-", "tmpfs");
  fs::create_directories(dir);
  if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=128k,mode=0700") != 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  }
  const std::string d = dir.string();
  prefs p;
  p.WinW = 1;
  for (int k = 0; k < 300; ++k) p.EventsRead["w1|ada|" + std::to_string(k)] = true;
  p.save(d);
  const auth::Saved first{"https://login.example/", "tok-1", "ada", 0};
  ASSERT_TRUE(first.Save(d));
  // Fill the rest of it.
  {
    std::ofstream fill(dir / "fill", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && fill; ++i) fill.write(block.data(), block.size()), fill.flush();
  }
  std::vector<std::string> told;
  prefsNotSaved = [&](const std::string& why) { told.push_back(why); };
  p.WinW = 2;
  p.save(d);
  p.save(d);
  prefsNotSaved = nullptr;
  const auth::Saved second{"https://login.example/", "tok-2", "ada", 0};
  auto signIn = second.Save(d);
  EXPECT_EQ(loadPrefs(d).WinW, 1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("No space left on device"), std::string::npos) << told[0];
  EXPECT_FALSE(signIn);
  auto kept = auth::LoadSaved(d);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Token, "tok-1");
  EXPECT_EQ(leftovers(dir), 0);
  ::umount2(dir.c_str(), MNT_DETACH);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qm::desk
