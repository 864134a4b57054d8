/*
 * Runs AtomicFile and its helpers against a real folder and checks what is left on disk after
 * success, failure, a link at the target and a killed writer. Each test starts with "signin.json"
 * holding "old", so an untouched target can be told from a replaced one. Most outcomes are also
 * checked by listing the folder, which shows a forgotten temporary under whatever random name it
 * had.
 */
#include "platform/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "platform/testing_files.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;
using platform::testing::modeOf;
using platform::testing::readAll;

// The names in a folder: after any outcome only the files meant to be there.
std::set<std::string> namesIn(const fs::path& d) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(d)) out.insert(e.path().filename().string());
  return out;
}

struct AtomicFileTest : ::testing::Test {
  fs::path d = platform::testing::freshDir("qm-atomic-", ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Built from d, so it has to be declared after it.
  fs::path f = d / "signin.json";
  void SetUp() override {
    fs::create_directories(d);
    std::ofstream(f) << "old";
  }
  void TearDown() override { fs::remove_all(d); }
};

TEST_F(AtomicFileTest, ReplacesTheFileWholeWithItsModeAndNoLeftovers) {
  ::umask(077);  // a strict umask must not change the mode asked for
  // At creation this umask cuts 0640 down to 0600; the fchmod in Create brings the group's read
  // bit back.
  auto r = WriteFileAtomic(f.string(), "new contents", 0640);
  ::umask(022);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(readAll(f), "new contents");
  EXPECT_EQ(modeOf(f), 0640u);
  // Without a mode the default 0600 applies; the 0640 of the file being replaced is not carried
  // over.
  ASSERT_TRUE(WriteFileAtomic(f.string(), "private").has_value());
  EXPECT_EQ(modeOf(f), 0600u);
  EXPECT_EQ(namesIn(d), std::set<std::string>{"signin.json"});

  // Written in pieces, the file appears only at the commit; until then the
  // temporary is private from its creation.
  auto w = AtomicFile::Create(f.string(), 0600);
  ASSERT_TRUE(w.has_value()) << w.error();
  ASSERT_TRUE(w->Write("one, "));
  ASSERT_TRUE(w->Write("two"));
  EXPECT_EQ(readAll(f), "private");
  for (const auto& name : namesIn(d)) {
    // The temporary's name is random, so it is recognised as whatever is not the target.
    if (name != "signin.json") {
      EXPECT_EQ(modeOf(d / name), 0600u) << name;
    }
  }
  ASSERT_TRUE(w->Commit().has_value());
  EXPECT_EQ(readAll(f), "one, two");
  EXPECT_EQ(namesIn(d), std::set<std::string>{"signin.json"});
}

TEST_F(AtomicFileTest, AFailureKeepsTheOldFileAndLeavesNoTemporary) {
  {
    // A copy given up half-way (a download that failed): never committed.
    auto w = AtomicFile::Create(f.string());
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(w->Write("half of the new"));
  }
  // Leaving the block destroyed w, which removed its temporary.
  EXPECT_EQ(readAll(f), "old");
  EXPECT_EQ(namesIn(d), std::set<std::string>{"signin.json"});

  // The rename fails: a folder holding a file stands at the target's name.
  fs::path busy = d / "busy";
  fs::create_directories(busy / "inside");
  // Create and Write succeed here and only the rename fails, so this covers the cleanup after the
  // file is already synced and closed.
  auto r = WriteFileAtomic(busy.string(), "secret-data");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find(busy.string()), std::string::npos) << r.error();
  EXPECT_EQ(r.error().find("secret-data"), std::string::npos) << r.error();
  EXPECT_TRUE(fs::is_directory(busy / "inside"));
  EXPECT_EQ(namesIn(d), (std::set<std::string>{"busy", "signin.json"}));

  // The folder does not exist.
  EXPECT_FALSE(WriteFileAtomic((d / "missing" / "f").string(), "x").has_value());
  EXPECT_EQ(namesIn(d), (std::set<std::string>{"busy", "signin.json"}));
}

TEST_F(AtomicFileTest, ALinkAtTheTargetIsReplacedNotFollowed) {
  fs::path elsewhere = d / "elsewhere";
  std::ofstream(elsewhere) << "not yours";
  fs::remove(f);
  fs::create_symlink(elsewhere, f);
  // The rename swaps the directory entry, the link itself. Writing through the link would have
  // changed elsewhere instead.
  ASSERT_TRUE(WriteFileAtomic(f.string(), "mine").has_value());
  EXPECT_FALSE(fs::is_symlink(f));
  EXPECT_EQ(readAll(f), "mine");
  EXPECT_EQ(readAll(elsewhere), "not yours");
  EXPECT_EQ(modeOf(f), 0600u);
}

TEST_F(AtomicFileTest, CommitNewNeverReplaces) {
  auto w = AtomicFile::Create(f.string());
  ASSERT_TRUE(w && w->Write("second"));
  auto r = w->CommitNew();
  ASSERT_TRUE(r.has_value()) << r.error();
  // Finding the name taken is a successful call with the answer false, so r has a value and the
  // value is checked separately.
  EXPECT_FALSE(*r);
  EXPECT_EQ(readAll(f), "old");
  EXPECT_EQ(namesIn(d), std::set<std::string>{"signin.json"});

  fs::path fresh = d / "seal.key";
  // Moves a new writer into the old one, which CommitNew has already closed and cleaned up, so the
  // assignment has nothing to discard.
  w = AtomicFile::Create(fresh.string());
  ASSERT_TRUE(w && w->Write("first"));
  r = w->CommitNew();
  ASSERT_TRUE(r.has_value() && *r);
  EXPECT_EQ(readAll(fresh), "first");
  EXPECT_EQ(namesIn(d), (std::set<std::string>{"seal.key", "signin.json"}));
}

TEST_F(AtomicFileTest, LeftoversOfKilledWritersGoAndNothingElse) {
  auto put = [&](const std::string& name) { std::ofstream(d / name) << "x"; };
  // Only the first two names fit the pattern. The others each miss it in one way: upper-case
  // digits, too few digits, none, another target's name, and extra text in front.
  for (const char* name : {"signin.json.0123456789abcdef.tmp", "signin.json.fedcba9876543210.tmp",
                           "signin.json.0123456789ABCDEF.tmp", "signin.json.0123.tmp", "signin.json.tmp",
                           "other.json.0123456789abcdef.tmp", "xsignin.json.0123456789abcdef.tmp"})
    put(name);
  RemoveAtomicLeftovers(f.string());
  EXPECT_EQ(namesIn(d), (std::set<std::string>{"signin.json", "signin.json.0123456789ABCDEF.tmp",
                                                "signin.json.0123.tmp", "signin.json.tmp",
                                                "other.json.0123456789abcdef.tmp",
                                                "xsignin.json.0123456789abcdef.tmp"}));
  RemoveAtomicLeftovers((d / "no-such-folder" / "f").string());  // nothing to do, no failure
}

}  // namespace
}  // namespace qm::platform
