// Shared set-up of the console's tests against the local peer: the console
// frame installed at 1600×900 with the kit noting what it draws, a staff
// sign-in with the authenticator's code of the moment, and the helpers the
// pages' tests click and wait with. Included by tests only.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <unistd.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/install.h"
#include "internal/desk/kit/mask.h"
#include "internal/desk/start/signin_testing.h"

namespace qm::desk::testing {

// The peer's two-factor super administrator and the two-factor moderator of w1.
inline constexpr const char* kSigridPassword = "sigrid signs twice";
inline constexpr const char* kSigridSecret = "2GTBIKUHEZBEGJXGF7SDHDZCQSKXDXXK";
inline constexpr const char* kMossPassword = "moss keeps the peace";
inline constexpr const char* kMossSecret = "Y4A5UI5PEAHJ7F6H7XYJL73FNGZ4QWTR";

// A fresh home folder for a test's exports: HOME points at it, with the
// download folder's own settings unset, until the object goes; then the
// folder goes and the settings are as they were.
class tempHome {
 public:
  explicit tempHome(const std::string& tag)
      : path_(std::filesystem::temp_directory_path() / (tag + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    for (const char* k : kKeys)
      if (const char* v = std::getenv(k)) kept_[k] = v;
    setenv("HOME", path_.c_str(), 1);
    unsetenv("XDG_DOWNLOAD_DIR");
    unsetenv("XDG_CONFIG_HOME");
  }
  ~tempHome() {
    for (const char* k : kKeys) {
      if (kept_.count(k))
        setenv(k, kept_[k].c_str(), 1);
      else
        unsetenv(k);
    }
    std::filesystem::remove_all(path_);
  }
  tempHome(const tempHome&) = delete;
  tempHome& operator=(const tempHome&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  static constexpr const char* kKeys[] = {"HOME", "XDG_DOWNLOAD_DIR", "XDG_CONFIG_HOME"};
  std::filesystem::path path_;
  std::map<std::string, std::string> kept_;
};

class consolePeerTest : public signInTest {
 protected:
  void SetUp() override {
    signInTest::SetUp();
    installConsoleFrame();
    g.w = 1600;
    g.h = 900;
    screen = canvas(1600, 900);
    kit.recording = true;
  }
  void TearDown() override {
    adminTabs = {};
    adminAreas = {};
    hideOn = false;
    signInTest::TearDown();
  }
  // Signs in as login with the authenticator's code and makes a console
  // current; its first calls may still be on their way.
  void signInConsole(const char* login, const char* password, const char* secret) {
    roomInStep();
    auto code = qm::peer::totpAt(*qm::peer::unbase32(secret), peer_->nowMs() / 30000);
    auto s = client_.LoginWith(ctx(), login, password, code, nullptr);
    ASSERT_TRUE(s) << s.error().text();
    g.sess = {url(), s->Token, login};
    g.setScene(newAdminScene(g));
  }
  adminScene& console() { return dynamic_cast<adminScene&>(*g.current); }
  // Frames until the console has no call under way.
  bool idle() {
    return drainUntil([&] {
      frame();
      return console().pending == 0;
    });
  }
  // Clicks the button noted under note; with pane given, that scroll area is
  // put at its top first and moved when the button lies below the window.
  void pressIn(const std::string& pane, const std::string& note) {
    if (!pane.empty()) kit.scroll(pane).y = 0;
    kit.noted.clear();
    frame();
    rect r = kit.noted[note];
    ASSERT_GT(r.w, 0) << note;
    if (!pane.empty() && r.y + r.h > g.h - 60) {
      kit.scroll(pane).y += r.y - g.h / 2.0;
      kit.noted.clear();
      frame();
      r = kit.noted[note];
    }
    frame(int(r.x + r.w / 2), int(r.y + r.h / 2));
  }
};

}  // namespace qm::desk::testing
