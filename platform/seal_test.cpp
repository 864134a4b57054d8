#include "platform/testing_files.h"
#include "platform/seal.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/machine.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

fs::path freshDir(const std::string& name) { return platform::testing::freshDir("qm-seal-", name); }

using platform::testing::readAll;

using platform::testing::modeOf;

constexpr std::string_view entropy = "test entropy";

TEST(Seal, RoundTripsAndMakesAPrivateKeyOnce) {
  fs::path d = freshDir("roundtrip") / "nested";
  auto a = Seal("secret token", d.string(), entropy);
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(a->find("secret"), std::string::npos);
  EXPECT_EQ(modeOf(d), 0700u);
  EXPECT_EQ(modeOf(d.parent_path()), 0700u);
  EXPECT_EQ(modeOf(d / "seal.key"), 0600u);
  EXPECT_EQ(fs::file_size(d / "seal.key"), 32u);
  const std::string key = readAll(d / "seal.key");

  auto b = Seal("secret token", d.string(), entropy);
  ASSERT_TRUE(b.has_value());
  EXPECT_NE(*a, *b) << "every seal takes a new nonce";
  EXPECT_EQ(readAll(d / "seal.key"), key) << "the key is made once";

  for (const auto& blob : {*a, *b}) {
    auto p = Unseal(blob, d.string(), entropy);
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_EQ(*p, "secret token");
  }
  fs::remove_all(d.parent_path());
}

TEST(Seal, RefusesOtherInstallationsAlterationsAndOtherEntropy) {
  fs::path base = freshDir("refuse");
  fs::path mine = base / "mine", other = base / "other", empty = base / "empty";
  auto blob = Seal("payload", mine.string(), entropy);
  ASSERT_TRUE(blob.has_value());
  ASSERT_TRUE(Seal("x", other.string(), entropy).has_value());  // another key

  auto r = Unseal(*blob, other.string(), entropy);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "platform: the sealed data was altered or sealed by another installation");

  EXPECT_FALSE(Unseal(*blob, mine.string(), "other entropy").has_value());

  // Unsealing never makes a key where there is none.
  fs::create_directories(empty);
  r = Unseal(*blob, empty.string(), entropy);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "platform: this installation has no sealing key");
  EXPECT_FALSE(fs::exists(empty / "seal.key"));

  // Every byte of the blob is covered: the version, the nonce, the text, the tag.
  for (size_t i = 0; i < blob->size(); ++i) {
    std::string t = *blob;
    t[i] = static_cast<char>(t[i] ^ 0x01);
    EXPECT_FALSE(Unseal(t, mine.string(), entropy).has_value()) << "byte " << i;
  }
  EXPECT_FALSE(Unseal(blob->substr(0, blob->size() - 1), mine.string(), entropy).has_value());
  EXPECT_FALSE(Unseal("", mine.string(), entropy).has_value());
  // The original still opens: a refused blob costs nothing else.
  EXPECT_TRUE(Unseal(*blob, mine.string(), entropy).has_value());
  fs::remove_all(base);
}

TEST(Seal, ReplacesADamagedKeyOnSealOnly) {
  fs::path d = freshDir("damaged");
  fs::create_directories(d);
  std::ofstream(d / "seal.key") << "short";
  EXPECT_EQ(Unseal(std::string(40, '\x01'), d.string(), entropy).error(), "platform: the sealing key is damaged");
  EXPECT_EQ(readAll(d / "seal.key"), "short");
  auto blob = Seal("p", d.string(), entropy);
  ASSERT_TRUE(blob.has_value()) << blob.error();
  EXPECT_EQ(fs::file_size(d / "seal.key"), 32u);
  EXPECT_EQ(modeOf(d / "seal.key"), 0600u);
  EXPECT_EQ(*Unseal(*blob, d.string(), entropy), "p");

  fs::permissions(d / "seal.key", fs::perms(0644));
  EXPECT_EQ(*Unseal(*blob, d.string(), entropy), "p");
  EXPECT_EQ(modeOf(d / "seal.key"), 0600u) << "a key open to others is made private again";
  fs::remove_all(d);
}

// A key file of another user is never used: unsealing refuses it, sealing
// replaces it with a key of our own.
TEST(Seal, NeverUsesAKeyOfAnotherUser) {
  fs::path d = freshDir("foreign");
  fs::create_directories(d);
  auto blob = Seal("p", d.string(), entropy);
  ASSERT_TRUE(blob.has_value()) << blob.error();
  if (::chown((d / "seal.key").c_str(), ::geteuid() + 4242, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "only a superuser can give a file away";
  }
  EXPECT_EQ(Unseal(*blob, d.string(), entropy).error(), "platform: the sealing key belongs to another user");
  auto again = Seal("q", d.string(), entropy);
  ASSERT_TRUE(again.has_value()) << again.error();
  struct stat st {};
  ASSERT_EQ(::stat((d / "seal.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(modeOf(d / "seal.key"), 0600u);
  EXPECT_EQ(*Unseal(*again, d.string(), entropy), "q");
  fs::remove_all(d);
}

TEST(MakePrivateDir, MakesOrClosesTheUsersOwnFolderAndRefusesAnyOther) {
  fs::path d = freshDir("private");
  // New folders and their missing parents are made 0700.
  ASSERT_TRUE(MakePrivateDir((d / "a" / "b").string()).has_value());
  EXPECT_EQ(modeOf(d / "a"), 0700u);
  EXPECT_EQ(modeOf(d / "a" / "b"), 0700u);
  // A folder of ours that others may open is closed.
  fs::create_directory(d / "open");
  fs::permissions(d / "open", fs::perms(0755));
  ASSERT_TRUE(MakePrivateDir((d / "open").string()).has_value());
  EXPECT_EQ(modeOf(d / "open"), 0700u);
  // A link to a folder is not the folder.
  fs::create_directory_symlink(d / "open", d / "link");
  EXPECT_FALSE(MakePrivateDir((d / "link").string()).has_value());
  // Another user's folder is refused (only root can make one to test with).
  if (::geteuid() == 0) {
    fs::create_directory(d / "theirs");
    ASSERT_EQ(::chown((d / "theirs").c_str(), 65534, 65534), 0);
    auto r = MakePrivateDir((d / "theirs").string());
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("another user"), std::string::npos) << r.error();
  }
  fs::remove_all(d);
}

TEST(WritePrivateFile, ReplacesWholeFileWithMode0600) {
  fs::path d = freshDir("write");
  ASSERT_TRUE(MakePrivateDir(d.string()).has_value());
  fs::path f = d / "f.json";
  std::ofstream(f) << "old content that is longer";
  fs::permissions(f, fs::perms(0644));
  // A file at the old fixed temporary name is no obstacle, and not ours to touch.
  std::ofstream(f.string() + ".tmp") << "stale";
  ASSERT_TRUE(WritePrivateFile(f.string(), "new").has_value());
  EXPECT_EQ(readAll(f), "new");
  EXPECT_EQ(modeOf(f), 0600u);
  EXPECT_EQ(readAll(f.string() + ".tmp"), "stale");

  // Into a folder that does not exist: an error naming the path, old file untouched.
  auto r = WritePrivateFile((d / "missing" / "f").string(), "secret-data");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().find("secret-data"), std::string::npos);
  fs::remove_all(d);
}

TEST(Machine, NamesThisSystem) {
  EXPECT_STREQ(OSName(), "linux");
  struct utsname u {};
  ASSERT_EQ(::uname(&u), 0);
  const std::string machine = u.machine;
  const std::string arch = machine == "x86_64" ? "amd64" : machine == "aarch64" ? "arm64" : "";
  if (!arch.empty()) {
    EXPECT_EQ(ArchName(), arch);
  }
  EXPECT_STRNE(ArchName(), "");

  // The host name as the kernel tells it another way.
  EXPECT_EQ(HostName(), std::string(u.nodename));

  // The identifier is the first of the two files that holds one, exactly as
  // stored; empty where neither does.
  std::string want;
  for (const char* p : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::string s = fs::exists(p) ? readAll(p) : "";
    if (s.find_first_not_of(" \t\r\n") != std::string::npos) {
      want = s;
      break;
    }
  }
  EXPECT_EQ(MachineID(), want);
  EXPECT_EQ(MachineID(), MachineID());
}

}  // namespace
}  // namespace qm::platform
