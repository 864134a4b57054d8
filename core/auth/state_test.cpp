#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/auth/saved.h"
#include "core/auth/statedir.h"

namespace qm::auth {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class envGuard {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name, value, 1); else ::unsetenv(name);
  }
  ~envGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1); else ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

fs::path freshDir(const std::string& name) {
  fs::path d = fs::temp_directory_path() / ("qm-auth-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

TEST(StateDir, ResolvesLikeTheXDGRules) {
  struct tc {
    const char* configured;
    const char* xdg;
    const char* home;
    const char* tmp;
    std::string want;
  } cases[] = {
      {"/given", "/xdg", "/home/u", nullptr, "/given"},
      {"", "/xdg", "/home/u", nullptr, "/xdg/Quellmarch"},
      {"", "", "/home/u", nullptr, "/home/u/.config/Quellmarch"},
  };
  for (const auto& t : cases) {
    envGuard env;
    env.set("XDG_CONFIG_HOME", t.xdg);
    env.set("HOME", t.home);
    env.set("TMPDIR", t.tmp);
    EXPECT_EQ(StateDir(t.configured), t.want) << "configured '" << t.configured << "'";
  }
}

// Without a home a fixed folder in the shared temporary directory could be
// made first by another user: the process makes a private one of its own.
TEST(StateDir, WithoutAHomeMakesAPrivateFolderOncePerProcess) {
  fs::path scratch = freshDir("nohome");
  envGuard env;
  env.set("XDG_CONFIG_HOME", nullptr);
  env.set("HOME", "");
  env.set("TMPDIR", scratch.c_str());
  (void)fs::create_directory(scratch / "Quellmarch");  // planted by someone else
  std::string d = StateDir("");
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(fs::path(d).parent_path(), scratch);
  EXPECT_NE(fs::path(d).filename(), "Quellmarch");
  EXPECT_EQ(fs::path(d).filename().string().rfind("Quellmarch-", 0), 0u) << d;
  struct stat st {};
  ASSERT_EQ(::stat(d.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(StateDir(""), d);  // the same folder for the whole run
  env.set("TMPDIR", (scratch / "missing").c_str());
  EXPECT_EQ(StateDir(""), "");  // nowhere private to go
  fs::remove_all(scratch);
}

TEST(SavedSignIn, ClearRemovesTheFileAndIgnoresAMissingOne) {
  fs::path d = freshDir("saved");
  touch(d / "signin.json");
  touch(d / "settings.json");
  ClearSaved(d.string());
  EXPECT_FALSE(fs::exists(d / "signin.json"));
  EXPECT_TRUE(fs::exists(d / "settings.json"));
  ClearSaved(d.string());                  // already gone
  ClearSaved((d / "no-such-dir").string());  // no folder either
  EXPECT_FALSE(LoadSaved(d.string()).has_value());
  fs::remove_all(d);
}

}  // namespace
}  // namespace qm::auth
