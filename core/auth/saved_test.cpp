/*
 * Exercises Save and LoadSaved on real files, each test in a directory of its own, and checks both
 * the returned record and what is left on disk. Most tests save a sample, disturb the file or the
 * key next to it, and then load or save again and compare the bytes. That shows which failures
 * leave the file untouched and that an expired record is removed. Where the error itself matters,
 * the tests call protect and unprotect directly.
 */
#include "platform/testing_files.h"
#include "core/auth/saved.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qm::auth {
namespace {

namespace fs = std::filesystem;

constexpr const char* token = "tok-7Hq9-SECRET-session";

fs::path savedDir(const std::string& name) { return platform::testing::freshDir("qm-saved-", name); }

using platform::testing::readAll;

void writeAll(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary | std::ios::trunc) << s; }

using platform::testing::modeOf;

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Saved sample(int64_t expires) { return Saved{"https://login.example", token, "Alice", expires}; }

// base is named after the running test. dir is not created here, so the first Save has to make it.
// The members are built from one another, so their order of declaration matters.
class SavedTest : public ::testing::Test {
 protected:
  fs::path base = savedDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path dir = base / "state";
  fs::path file = dir / "signin.json";
  ~SavedTest() override { fs::remove_all(base); }
};

TEST_F(SavedTest, SealedOnDiskPrivateAndExact) {
  // This is 2^53 + 1; a detour through a double would turn it into 9007199254740992 and the last
  // check would fail.
  const int64_t far = 9007199254740993;  // beyond a double's exact integers
  ASSERT_TRUE(sample(far).Save(dir.string()).has_value());
  const std::string disk = readAll(file);
  EXPECT_EQ(disk.find(token), std::string::npos);
  EXPECT_EQ(disk.find("SECRET"), std::string::npos);
  EXPECT_EQ(disk.find("Alice"), std::string::npos);
  auto j = nlohmann::json::parse(disk, nullptr, false);
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["v"], 2);
  EXPECT_FALSE(j["dpapi"].get<std::string>().empty());
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(base), 0700u);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

  auto s = LoadSaved(dir.string());
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->Token, token);
  EXPECT_EQ(s->LoginURL, "https://login.example");
  EXPECT_EQ(s->Username, "Alice");
  EXPECT_EQ(s->Expires, far);
}

TEST_F(SavedTest, ACopyOnAnotherInstallationDoesNotOpen) {
  ASSERT_TRUE(sample(0).Save(dir.string()).has_value());
  // Two targets: one directory with no sealing key, and one where a Save of its own has already
  // made a key and a signin.json.
  for (bool otherHasKey : {false, true}) {
    fs::path other = base / (otherHasKey ? "keyed" : "bare");
    fs::create_directories(other);
    if (otherHasKey) {
      ASSERT_TRUE((Saved{"https://x", "t", "u", 0}.Save(other.string()).has_value()));
    }
    fs::copy_file(file, other / "signin.json", fs::copy_options::overwrite_existing);
    EXPECT_FALSE(LoadSaved(other.string()).has_value());
    EXPECT_EQ(readAll(other / "signin.json"), readAll(file)) << "left in place";
  }
  EXPECT_TRUE(LoadSaved(dir.string()).has_value());
}

// Each row saves over the last one. The first, one second in the past, must be gone from disk
// after loading, while 0 and -5 mean no expiry.
TEST_F(SavedTest, ExpiryDeletesOnlyWhatHasPassed) {
  struct tc {
    int64_t expires;
    bool found;
  } cases[] = {{nowMs() - 1000, false}, {0, true}, {-5, true}, {nowMs() + 3600000, true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(sample(c.expires).Save(dir.string()).has_value());
    EXPECT_EQ(LoadSaved(dir.string()).has_value(), c.found) << c.expires;
    EXPECT_EQ(fs::exists(file), c.found) << c.expires;
  }
}

TEST_F(SavedTest, ATamperedFileIsRefusedAndCostsNothingElse) {
  ASSERT_TRUE(sample(0).Save(dir.string()).has_value());
  const std::string key = readAll(dir / "seal.key");
  auto j = nlohmann::json::parse(readAll(file));
  std::string b64 = j["dpapi"].get<std::string>();
  std::string blob(b64.size(), '\0');
  blob.resize(static_cast<size_t>(EVP_DecodeBlock(reinterpret_cast<unsigned char*>(blob.data()),
                                                  reinterpret_cast<const unsigned char*>(b64.data()),
                                                  static_cast<int>(b64.size()))));
  blob[20] = static_cast<char>(blob[20] ^ 0x40);

  auto r = unprotect(blob, dir.string());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "auth: the sealed data was altered or sealed by another installation");

  // The decoded blob has 3 bytes for every 4 characters, so encoding it again gives b64.size()
  // characters and a closing NUL; the 4 extra bytes make room for that.
  std::string changed(b64.size() + 4, '\0');
  changed.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(changed.data()),
                                                     reinterpret_cast<const unsigned char*>(blob.data()),
                                                     static_cast<int>(blob.size()))));
  // Each value fails for its own reason: the first is proper base64 but does not unseal, the
  // second has 16 characters but some outside the alphabet, and the third has a length that is no
  // multiple of 4.
  for (const std::string& dpapi : {changed, std::string("***not base64***"), b64.substr(1)}) {
    j["dpapi"] = dpapi;
    writeAll(file, j.dump());
    EXPECT_FALSE(LoadSaved(dir.string()).has_value());
    EXPECT_EQ(readAll(file), j.dump()) << "the file stays in place";
    EXPECT_EQ(readAll(dir / "seal.key"), key) << "the key is kept";
  }
  // A new sign-in saves and loads again under the same key.
  ASSERT_TRUE(sample(0).Save(dir.string()).has_value());
  EXPECT_TRUE(LoadSaved(dir.string()).has_value());
  EXPECT_EQ(readAll(dir / "seal.key"), key);
}

TEST_F(SavedTest, TheOlderPlainFormIsReadOnceAndSealed) {
  fs::create_directories(dir);
  writeAll(file, nlohmann::json(sample(0)).dump());
  auto s = LoadSaved(dir.string());
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->Token, token);
  EXPECT_EQ(readAll(file).find(token), std::string::npos) << "rewritten sealed";
  EXPECT_EQ(nlohmann::json::parse(readAll(file))["v"], 2);
  EXPECT_EQ(LoadSaved(dir.string())->Token, token);

  // Plain files that are not a usable sign-in: not found, and left as they are.
  for (const char* bad : {R"({"login_url":"https://x","token":""})", R"({"token":"t"})",
                          R"({"login_url":"https://x","token":"t","expires_at":"soon"})",
                          R"({"login_url":"https://x","token":7})", "not json", R"({"v":2,"dpapi":""})"}) {
    // The last text has the sealed version but an empty blob, so it is taken for the plain form
    // and has no token.
    writeAll(file, bad);
    EXPECT_FALSE(LoadSaved(dir.string()).has_value()) << bad;
    EXPECT_EQ(readAll(file), bad);
  }
}

TEST_F(SavedTest, ASealingFailureWritesNothing) {
  ASSERT_TRUE(sample(0).Save(dir.string()).has_value());
  const std::string before = readAll(file);
  // A key that can be neither read nor replaced.
  fs::remove(dir / "seal.key");
  // A directory with something in it cannot be read as a key file, nor can a rename put a file in
  // its place.
  fs::create_directories(dir / "seal.key" / "x");
  auto r = (Saved{"https://login.example", "other-token", "Bob", 0}).Save(dir.string());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("auth: ")) << r.error().text();
  EXPECT_EQ(r.error().text().find("other-token"), std::string::npos);
  EXPECT_EQ(readAll(file), before);

  // Empty input is refused before the key is needed, so the unusable key from above makes no
  // difference.
  EXPECT_TRUE(protect("", dir.string()).error().is(ErrNothingToProtect));
  EXPECT_TRUE(unprotect("", dir.string()).error().is(ErrEmptyBlob));
}

}  // namespace
}  // namespace qm::auth
