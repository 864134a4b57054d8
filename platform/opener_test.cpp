/*
 * Checks that web addresses reach the program starter unchanged and that the real starter works
 * without a shell. The fixture swaps the global spawnOpener for a recorder that starts nothing and
 * puts spawnDetached back afterwards, so that later tests in the process find the real one. The
 * second test calls spawnDetached directly, past the recorder.
 */
#include "platform/opener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/testing_files.h"

namespace qm::platform {
namespace {

class openerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spawnOpener = [this](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
      calls.push_back(argv);
      return {};
    };
  }
  void TearDown() override { spawnOpener = spawnDetached; }
  std::vector<std::vector<std::string>> calls;
};

TEST_F(openerTest, OnlyWebAddressesReachTheHandlerAsOneArgument) {
  const std::string tricky = "https://example.com/a;b&c=$(x)|`y`?q='1'";
  ASSERT_TRUE(openWebAddress(tricky));
  // The scheme is lowered only in a copy for the comparison, so the handler must still get the
  // capitals.
  ASSERT_TRUE(openWebAddress("HTTP://localhost:8080/"));
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"xdg-open", tricky}, {"xdg-open", "HTTP://localhost:8080/"}}));

  calls.clear();
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "https://", "https:///x",
                          "-https://example.com", "https://exa mple.com", "https://e.com/\n--help", "https://e.com\\x",
                          "//example.com", ""}) {
    auto r = openWebAddress(bad);
    EXPECT_FALSE(r) << bad;
    if (!r) {
      EXPECT_TRUE(r.error().starts_with("platform: ")) << r.error();
    }
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(openerTest, SpawnDetachedPassesArgumentsWithoutAShell) {
  auto dir = testing::freshDir("qm-opener-", "spawn");
  std::filesystem::create_directories(dir);
  // A shell would split this name and run what follows the semicolon.
  const auto file = dir / "a b; touch pwned";
  ASSERT_TRUE(spawnDetached({"touch", file.string()}));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // spawnDetached returns without waiting for touch to finish, so the file is polled for, at most
  // 10 seconds.
  while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  // A shell would run "touch pwned" in the working directory the child inherits, not in dir, so
  // both places are checked.
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  auto missing = spawnDetached({"qm-no-such-program-here"});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("qm-no-such-program-here"), std::string::npos);
  EXPECT_FALSE(spawnDetached({}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qm::platform
