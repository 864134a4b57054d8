#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/update/internal.h"
#include "core/update/testing.h"
#include "platform/swap.h"
#include "platform/testing_files.h"

namespace qm::update {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using platform::testing::readAll;

struct SwapTest : ::testing::Test {
  fs::path d = platform::testing::freshDir("qm-swap-", ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::string exe = (d / "qmdesktop").string();
  void SetUp() override {
    fs::create_directories(d);
    put(exe, "old build");
    put(exe + ".new", "new build");
  }
  void TearDown() override { fs::remove_all(d); }
  static void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
};

TEST_F(SwapTest, TheNewBuildTakesTheNameAndTheOldOneMovesAside) {
  put(exe + ".old", "an earlier build");
  ASSERT_TRUE(Swap(exe, exe + ".new"));
  EXPECT_EQ(readAll(exe), "new build");
  EXPECT_EQ(readAll(exe + ".old"), "old build");
  EXPECT_FALSE(fs::exists(exe + ".new"));
}

TEST_F(SwapTest, AFailedSwapLeavesTheExecutableInPlace) {
  auto gone = Swap((d / "missing").string(), exe + ".new");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().text.starts_with(
      "update: the game cannot replace itself in this folder (move the game to a folder of your own): cannot rename "))
      << gone.error().text;

  auto noNew = Swap(exe, (d / "no-such-build").string());
  ASSERT_FALSE(noNew);
  EXPECT_EQ(readAll(exe), "old build");
  EXPECT_FALSE(fs::exists(exe + ".old"));
}

TEST_F(SwapTest, ANewBuildThatCannotStartIsTakenOutAgain) {
  std::vector<std::string> startedWith;
  auto started = applyAt(exe, exe + ".new", {"-no-update", "two words"},
                         [&](const std::string& path, const std::vector<std::string>& args)
                             -> std::expected<void, std::string> {
                           EXPECT_EQ(readAll(path), "new build");
                           startedWith = args;
                           return {};
                         });
  ASSERT_TRUE(started) << started.error().text;
  EXPECT_EQ(startedWith, (std::vector<std::string>{"-no-update", "two words"}));

  // The system refuses to run the new file (it is no program, and not
  // executable): the old build is back under its name, the new one gone.
  put(exe + ".new", "another new build");
  auto failed = applyAt(exe, exe + ".new", {}, platform::startProgram);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text.starts_with("update: the new build cannot be started: ")) << failed.error().text;
  EXPECT_EQ(readAll(exe), "new build");
  EXPECT_FALSE(fs::exists(exe + ".old"));
  EXPECT_FALSE(fs::exists(exe + ".new"));
}

TEST_F(SwapTest, CleanupRemovesTheDownloadAtOnceAndTheOldBuildOnceItIsFree) {
  put(exe + ".new.0123456789abcdef.tmp", "a download cut short");
  put(exe + ".new.tmp", "not an unfinished download");
  // A folder that is not empty cannot be removed: it stands for an old
  // executable still held by the process that is ending.
  fs::create_directories(exe + ".old");
  put(exe + ".old/busy", "");

  cleanupBeside(exe, 200, 10ms);
  EXPECT_FALSE(fs::exists(exe + ".new"));
  EXPECT_FALSE(fs::exists(exe + ".new.0123456789abcdef.tmp"));
  EXPECT_TRUE(fs::exists(exe + ".new.tmp"));
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(fs::exists(exe + ".old"));
  fs::remove(exe + ".old/busy");  // the old process let go
  for (int i = 0; i < 200 && fs::exists(exe + ".old"); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(fs::exists(exe + ".old"));
  EXPECT_EQ(readAll(exe), "old build");
}

// The whole path with real programs: the old build, copied into a folder
// of its own, finds the peer's newer build, downloads it, swaps it in and
// starts it; the new build reports how it started.
TEST(SelfUpdate, TheOldBuildInstallsTheNewOneWhichRestartsWithTheSameArguments) {
  fs::path d = platform::testing::freshDir("qm-selfupdate-", "probe");
  fs::create_directories(d);
  const fs::path exe = d / "qmprobe";
  fs::copy_file(QM_UPDATE_OLD_BUILD, exe);
  const std::string newBuild = readAll(QM_UPDATE_NEW_BUILD);
  ASSERT_FALSE(newBuild.empty());

  peer::PeerOptions o = testing::peerOptions();
  o.releaseVersion = 2;
  o.releaseFile = QM_UPDATE_NEW_BUILD;
  peer::Peer p(o);
  ASSERT_NE(p.start(0), 0) << p.error();
  // The old build trusts the test keys the peer signs with, whatever anchors
  // this build carries.
  std::ofstream(d / "probe.json") << json{{"server", "http://127.0.0.1:" + std::to_string(p.port())},
                                          {"build", 1},
                                          {"release_keys", testing::releaseKeys()},
                                          {"hardware_keys", testing::trustedLines()},
                                          {"namespace", std::string(testsign::TestNamespace)}}
                                         .dump();

  const std::vector<std::string> args = {"-no-update", "two words", ""};
  // Made before the fork: the child of a process with threads only execs.
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << readAll(d / "result.json");

  // The new build runs on by itself; it writes its report when done.
  for (int i = 0; i < 3000 && !fs::exists(d / "result.json"); ++i) std::this_thread::sleep_for(10ms);
  json result = json::parse(readAll(d / "result.json"), nullptr, false);
  ASSERT_TRUE(result.is_object()) << readAll(d / "result.json");
  ASSERT_FALSE(result.contains("error")) << result.dump();
  EXPECT_EQ(result["args"], json(args));
  EXPECT_EQ(result["exe"], exe.string());
  EXPECT_TRUE(result["old_gone"].get<bool>());
  EXPECT_TRUE(result["new_gone"].get<bool>());
  EXPECT_TRUE(readAll(exe) == newBuild) << "the executable is not the downloaded build";
  // The old build still took its own path for its own after the swap,
  // where the system by then named the file moved aside.
  json old = json::parse(readAll(d / "old.json"), nullptr, false);
  ASSERT_TRUE(old.is_object()) << readAll(d / "old.json");
  EXPECT_EQ(old["exe"], exe.string());
  EXPECT_TRUE(old["proc"].get<std::string>().starts_with(exe.string() + ".old")) << old.dump();
  EXPECT_EQ(platform::testing::modeOf(exe), 0755u);
  fs::remove_all(d);
}

}  // namespace
}  // namespace qm::update
