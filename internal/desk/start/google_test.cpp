#include "internal/desk/start/google.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "internal/desk/shell/agent.h"
#include "internal/desk/start/google_window.h"
#include "internal/desk/start/signin_testing.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

// ---- which addresses are opened ----

struct openedURLs {
  std::vector<std::string> seen;
  bool works = true;
};

class googleOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    googleAppWindow = false;
    googleOpenURL = [this](const std::string& a) {
      opened.seen.push_back(a);
      return opened.works;
    };
  }
  void TearDown() override {
    googleAppWindow = true;
    googleOpenURL = googleOpenURLDefault;
  }
  openedURLs opened;
};

// Only https pages of the provider's host itself, without a port, are opened.
TEST_F(googleOpenTest, OpenGoogleTakesOnlyTheProvidersHttpsPages) {
  struct Case {
    const char* address;
    bool opened;
  } cases[] = {
      {"https://accounts.google.com/o/oauth2/v2/auth?state=s1", true},
      {"http://accounts.google.com/o/oauth2/v2/auth?state=s1", false},
      {"https://accounts.google.com:443/o/oauth2/v2/auth", false},
      {"https://accounts.google.com.example.org/auth", false},
      {"https://example.org/accounts.google.com", false},
      {"javascript:alert(1)", false},
      {"", false},
      // A browser ends the host at the backslash and opens evil.example.
      {"https://evil.example\\@accounts.google.com/", false},
      {"https://evil.example@accounts.google.com/", false},
      {"https://@accounts.google.com/", false},
      {"https://:x@accounts.google.com/", false},
      {"https://accounts.google.com\\.evil.example/", false},
      {"https://accounts.google.com/o/oauth2\\auth", false},
      {"https://accounts.google.com/auth?state=a b", false},
      {"https://accounts.google.com/auth?state=a\tb", false},
      {"https://accounts.google.com/auth\n?state=s1", false},
      {" https://accounts.google.com/auth", false},
      {"https://accounts.google.com/auth\x7f", false},
  };
  for (const auto& c : cases) {
    opened.seen.clear();
    EXPECT_EQ(openGoogle(c.address), c.opened) << c.address;
    EXPECT_EQ(opened.seen.size(), c.opened ? 1u : 0u) << c.address;
  }
  EXPECT_FALSE(openGoogle(std::string("https://accounts.google.com/\0x", 30))) << "a NUL";
  // A page nothing could open is not opened either.
  opened.works = false;
  EXPECT_FALSE(openGoogle("https://accounts.google.com/o/oauth2/v2/auth"));
}

// The browser gets the address as the parser writes it, never the text that
// came in: escapes in the host decoded, dot segments gone, a bare host given
// its "/".
TEST_F(googleOpenTest, TheBrowserGetsTheParsersWritingOfTheAddress) {
  struct Case {
    const char* address;
    const char* opened;
  } cases[] = {
      {"https://accounts.google.com/o/oauth2/v2/auth?state=s1#f", "https://accounts.google.com/o/oauth2/v2/auth?state=s1#f"},
      {"https://accounts%2egoogle.com/auth?s=1", "https://accounts.google.com/auth?s=1"},
      {"https://accounts.google.com/x/../auth", "https://accounts.google.com/auth"},
      {"https://accounts.google.com", "https://accounts.google.com/"},
  };
  for (const auto& c : cases) {
    opened.seen.clear();
    EXPECT_TRUE(openGoogle(c.address)) << c.address;
    EXPECT_EQ(opened.seen, std::vector<std::string>{c.opened}) << c.address;
  }
  opened.seen.clear();
  ASSERT_TRUE(openGoogleLauncher("http://127.0.0.1:8080/api/x/../google/launch?s=1", "http://127.0.0.1:8080"));
  EXPECT_EQ(opened.seen, std::vector<std::string>{"http://127.0.0.1:8080/api/google/launch?s=1"});
}

// The launcher page: the login server's own host, scheme and port, the path
// exactly, and plain http only when the host as a whole is this computer.
TEST_F(googleOpenTest, LauncherRule) {
  struct Case {
    const char* address;
    const char* login;
    bool ok;
  } cases[] = {
      {"https://login.example.org/api/google/launch?state=x", "https://login.example.org", true},
      {"https://login.example.org/api/google/launch?state=x", "  https://login.example.org//  ", true},
      {"https://login.example.org/api/google/launch/?state=x", "https://login.example.org", false},
      {"https://login.example.org/api/google/launcher", "https://login.example.org", false},
      {"https://other.example.org/api/google/launch", "https://login.example.org", false},
      {"https://login.example.org:8443/api/google/launch", "https://login.example.org", false},
      {"http://login.example.org/api/google/launch", "https://login.example.org", false},
      {"http://login.example.org/api/google/launch", "http://login.example.org", false},
      {"http://127.0.0.1:8080/api/google/launch?state=x", "http://127.0.0.1:8080/", true},
      {"http://127.4.5.6/api/google/launch", "http://127.4.5.6", true},
      {"http://[::1]:9000/api/google/launch", "http://[::1]:9000", true},
      {"http://localhost:9000/api/google/launch", "http://localhost:9000", true},
      {"http://localhost.example.org/api/google/launch", "http://localhost.example.org", false},
      {"http://127.0.0.1.example.org/api/google/launch", "http://127.0.0.1.example.org", false},
      {"https://login.example.org/api/google/launch", "", false},
      {"not an address", "https://login.example.org", false},
      {"https://evil.example\\@login.example.org/api/google/launch", "https://login.example.org", false},
      {"https://ann@login.example.org/api/google/launch", "https://login.example.org", false},
      {"https://login.example.org/api/google/launch?s=a b", "https://login.example.org", false},
  };
  for (const auto& c : cases) {
    opened.seen.clear();
    EXPECT_EQ(googleLauncherAddress(c.address, c.login), c.ok) << c.address << " from " << c.login;
    EXPECT_EQ(openGoogleLauncher(c.address, c.login), c.ok) << c.address;
    EXPECT_EQ(opened.seen.size(), c.ok ? 1u : 0u) << c.address;
  }
}

// A flow opens the launcher page where the switch allows and it qualifies,
// else the provider's page.
TEST_F(googleOpenTest, OpenGoogleFlowPrefersAQualifyingLauncher) {
  Game g;
  auth::GoogleFlow f{"t", "https://accounts.google.com/auth?s=1", "https://login.example.org/api/google/launch?s=1", 0};
  ASSERT_TRUE(openGoogleFlow(g, f, "https://login.example.org"));
  EXPECT_EQ(opened.seen, std::vector<std::string>{f.LaunchURL});
  opened.seen.clear();
  ASSERT_TRUE(openGoogleFlow(g, f, "https://elsewhere.example.org"));
  EXPECT_EQ(opened.seen, std::vector<std::string>{f.URL});
  opened.seen.clear();
  googleLauncherOn = false;
  ASSERT_TRUE(openGoogleFlow(g, f, "https://login.example.org"));
  googleLauncherOn = testBuild;
  EXPECT_EQ(opened.seen, std::vector<std::string>{f.URL});
}

// The button picture follows the UI scale: the 4× one above 1.5.
TEST(googleButton, PictureForTheScale) {
  uk = 1;
  auto [small, w1] = googleButtonImage();
  uk = 2;
  auto [large, w2] = googleButtonImage();
  uk = 1;
  ASSERT_TRUE(small && large);
  EXPECT_EQ(w1, 360);
  EXPECT_EQ(small.width(), 360);
  EXPECT_EQ(w2, 720);
  EXPECT_EQ(large.width(), 720);
}

// ---- the browser window, with fake starters and window lists ----

// The names of an app window of the sign-in page, as Chrome gives them, and
// of an ordinary window of the player's.
const platform::browserWindow pageWindow{"accounts.google.com__auth", "Sign in - Google Accounts"};
const platform::browserWindow playersWindow{"google-chrome", "News - Google Chrome"};

// What the fakes saw; shared with watchers that may outlive a test.
struct fakeDesktop {
  std::mutex mu;
  std::map<platform::windowID, platform::browserWindow> windows;
  std::vector<platform::windowID> closed;
  std::vector<std::vector<std::string>> started;
  std::vector<bool> ownGroup;
  std::vector<std::pair<std::string, bool>> ended;
  platform::windowID appearsOnStart = 0;  // a window of the page that shows with a start
  std::map<platform::windowID, platform::browserWindow> alsoOnStart;  // others that show with it
  int lists = 0;  // the window lists asked for
  std::string handler;
  // The own-profile browsers running, by id, and what happened in order.
  std::set<int> running;
  int nextPid = 100;
  std::vector<std::string> events;
  bool slowToEnd = false;  // a gentle end waits for the hurry
};

class googleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = desk;
    httpsHandler = [d] {
      std::lock_guard l(d->mu);
      return d->handler;
    };
    startBrowser = [d](const std::vector<std::string>& argv, bool group) -> std::expected<platform::process, std::string> {
      std::lock_guard l(d->mu);
      d->started.push_back(argv);
      d->ownGroup.push_back(group);
      if (d->appearsOnStart) d->windows[d->appearsOnStart] = pageWindow;
      d->windows.insert(d->alsoOnStart.begin(), d->alsoOnStart.end());
      if (std::any_of(argv.begin(), argv.end(), [](const std::string& a) { return a.starts_with("--user-data-dir="); })) {
        d->running.insert(d->nextPid);
        d->events.push_back("start " + std::to_string(d->nextPid++));
      }
      return platform::process{0, group};
    };
    browserWindows = [d] {
      std::lock_guard l(d->mu);
      ++d->lists;
      return d->windows;
    };
    postWindowClose = [d](platform::windowID w) {
      std::lock_guard l(d->mu);
      d->closed.push_back(w);
      d->windows.erase(w);
      return true;
    };
    // The profile's processes as they are at the hold; the end takes those.
    holdProfile = [d](const std::string& dir) -> profileEnder {
      std::set<int> held;
      {
        std::lock_guard l(d->mu);
        held = d->running;
      }
      return [d, dir, held](bool gently, const std::function<bool()>& hurry) {
        bool slow;
        {
          std::lock_guard l(d->mu);
          d->ended.emplace_back(dir, gently);
          slow = d->slowToEnd;
        }
        // A browser slow to end: only the hurry of the next open ends the wait.
        for (int i = 0; gently && slow && i < 10000 && !hurry(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard l(d->mu);
        for (int pid : held)
          if (d->running.erase(pid)) d->events.push_back("end " + std::to_string(pid));
      };
    };
    googleLookEvery = std::chrono::milliseconds(3);
    dir_ = platform::testing::freshDir("qm-gwin-", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "bin");
    oldPath_ = std::getenv("PATH");
    const char* cache = std::getenv("XDG_CACHE_HOME");
    oldCache_ = cache ? cache : "";
    setenv("PATH", (dir_ / "bin").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  }
  void TearDown() override {
    closeGoogleWindow();
    // Watchers and clean-ups finish with the fakes they hold; the real
    // operations come back for the next test.
    httpsHandler = platform::httpsHandler;
    startBrowser = platform::startProgram;
    browserWindows = platform::browserWindows;
    postWindowClose = platform::closeWindow;
    holdProfile = holdProfileDefault;
    googleLookEvery = std::chrono::milliseconds(150);
    setenv("PATH", oldPath_.c_str(), 1);
    if (oldCache_.empty())
      unsetenv("XDG_CACHE_HOME");
    else
      setenv("XDG_CACHE_HOME", oldCache_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  void installBrowser(const char* name) {
    auto p = dir_ / "bin" / name;
    std::ofstream(p) << "#!/bin/sh\n";
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }
  bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  platform::windowID hwnd() {
    std::lock_guard l(googleWin.mu);
    return googleWin.hwnd;
  }
  std::vector<platform::windowID> closed() {
    std::lock_guard l(desk->mu);
    return desk->closed;
  }

  std::shared_ptr<fakeDesktop> desk = std::make_shared<fakeDesktop>();
  std::filesystem::path dir_;
  std::string oldPath_, oldCache_;
};

// Default browser Chrome, already running: the page opens as an app window,
// the new window is found among the browser's windows and gets the close
// message when the sign-in ends.
TEST_F(googleWindowTest, SharedWindowIsFoundAndClosed) {
  desk->handler = "/usr/bin/google-chrome-stable";
  desk->windows = {{100, playersWindow}, {101, pageWindow}};
  desk->appearsOnStart = 7;
  ASSERT_TRUE(openGoogleWindow("https://accounts.google.com/auth?s=1"));
  EXPECT_EQ(desk->started.at(0), (std::vector<std::string>{"/usr/bin/google-chrome-stable",
                                                            "--app=https://accounts.google.com/auth?s=1",
                                                            "--window-size=520,760"}));
  EXPECT_FALSE(desk->ownGroup.at(0));
  ASSERT_TRUE(waitFor([&] { return hwnd() == 7; }));
  closeGoogleWindow();
  EXPECT_EQ(closed(), std::vector<platform::windowID>{7});
  EXPECT_EQ(hwnd(), 0u);
}

// Cancelled before the window showed: the watcher finds it after the
// generation moved on and closes it instead of keeping it.
TEST_F(googleWindowTest, WindowThatShowsAfterTheCloseIsClosed) {
  desk->handler = "chromium";
  ASSERT_TRUE(openGoogleWindow("https://accounts.google.com/auth"));
  closeGoogleWindow();
  {
    std::lock_guard l(desk->mu);
    desk->windows[42] = pageWindow;
  }
  ASSERT_TRUE(waitFor([&] { return closed() == std::vector<platform::windowID>{42}; }));
  EXPECT_EQ(hwnd(), 0u);
}

// A second open closes the first window before its own starts; each window
// is closed once and the second is the one kept.
TEST_F(googleWindowTest, ReopeningClosesTheEarlierWindowFirst) {
  desk->handler = "vivaldi-stable";
  desk->appearsOnStart = 1;
  ASSERT_TRUE(openGoogleWindow("https://accounts.google.com/a"));
  ASSERT_TRUE(waitFor([&] { return hwnd() == 1; }));
  desk->appearsOnStart = 2;
  ASSERT_TRUE(openGoogleWindow("https://accounts.google.com/b"));
  ASSERT_TRUE(waitFor([&] { return hwnd() == 2; }));
  EXPECT_EQ(closed(), std::vector<platform::windowID>{1});
}

// A window the player opens while the page's is looked for is never taken
// (nor closed at the end); the page's window, named by its instance or its
// title, is.
TEST_F(googleWindowTest, OnlyAWindowThatNamesThePagesHostIsTaken) {
  desk->handler = "google-chrome";
  desk->alsoOnStart = {{5, playersWindow}};
  googleLooks = 20;
  ASSERT_TRUE(openGoogleWindow("https://accounts.google.com/auth"));
  // Every look is taken, so the watcher has found nothing to keep.
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard l(desk->mu);
    return desk->lists == 1 + googleLooks;
  }));
  EXPECT_EQ(hwnd(), 0u);
  closeGoogleWindow();
  EXPECT_TRUE(closed().empty());
  googleLooks = 80;

  for (const auto& page : {pageWindow, platform::browserWindow{"google-chrome", "ACCOUNTS.GOOGLE.COM - sign in"}}) {
    {
      std::lock_guard l(desk->mu);
      desk->windows.clear();
      desk->alsoOnStart = {{6, playersWindow}, {9, page}};
    }
    ASSERT_TRUE(openGoogleWindow("https://accounts.google.com/auth"));
    ASSERT_TRUE(waitFor([&] { return hwnd() == 9; })) << page.title;
    closeGoogleWindow();
  }
  EXPECT_EQ(closed(), (std::vector<platform::windowID>{9, 9}));
}

// Cancel, then Google again at once: the end of the first browser takes the
// processes it had at the close, is hurried by the second open and is over
// before the second browser starts, which stays.
TEST_F(googleWindowTest, CloseThenReopenKeepsTheNewBrowser) {
  desk->handler = "firefox";
  installBrowser("chromium");
  ASSERT_TRUE(openGoogleWindow("https://accounts.google.com/a"));
  desk->slowToEnd = true;
  closeGoogleWindow();
  ASSERT_TRUE(openGoogleWindow("https://accounts.google.com/b"));
  {
    std::lock_guard l(desk->mu);
    EXPECT_EQ(desk->events, (std::vector<std::string>{"start 100", "end 100", "start 101"}));
    EXPECT_EQ(desk->running, std::set<int>{101});
  }
  desk->slowToEnd = false;
  closeGoogleWindow();
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard l(desk->mu);
    return desk->running.empty();
  }));
}

// Without a cache folder the profile is in the state folder's private one,
// never at a fixed name in the shared temporary folder; a profile folder that
// is a link is refused, not followed.
TEST_F(googleWindowTest, TheProfileFolderIsPrivateAndNoLink) {
  desk->handler = "firefox";
  installBrowser("chromium");
  const char* keep[] = {"HOME", "XDG_CONFIG_HOME", "TMPDIR"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* k : keep) {
    const char* v = std::getenv(k);
    saved.emplace_back(k, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::filesystem::create_directories(dir_ / "tmp");
  unsetenv("XDG_CACHE_HOME");
  unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  const std::filesystem::path profile = googleProfileDir();
  for (auto& [k, v] : saved) {
    if (v)
      setenv(k.c_str(), v->c_str(), 1);
    else
      unsetenv(k.c_str());
  }
  setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  EXPECT_EQ(profile.filename(), "google-profile");
  EXPECT_EQ(profile.parent_path().parent_path(), dir_ / "tmp");
  EXPECT_TRUE(profile.parent_path().filename().string().starts_with("Quellmarch-")) << profile;
  EXPECT_EQ(platform::testing::modeOf(profile.parent_path()) & 0777, 0700u);

  // The cache folder's profile is a link to a folder others may open.
  std::filesystem::create_directories(dir_ / "cache" / "Quellmarch");
  std::filesystem::create_directories(dir_ / "elsewhere");
  std::filesystem::permissions(dir_ / "elsewhere", std::filesystem::perms(0755));
  std::filesystem::create_directory_symlink(dir_ / "elsewhere", dir_ / "cache" / "Quellmarch" / "google-profile");
  EXPECT_FALSE(openGoogleWindow("https://accounts.google.com/auth"));
  EXPECT_TRUE(desk->started.empty());
  EXPECT_EQ(platform::testing::modeOf(dir_ / "elsewhere") & 0777, 0755u);
}

// Default browser Firefox: no shared window; the own-profile window starts
// the first browser in PATH with the nine arguments, in its own process
// group, after the stale profile processes went; its close ends the profile.
TEST_F(googleWindowTest, OwnProfileWindowWhenTheDefaultIsNotChromium) {
  desk->handler = "/usr/lib/firefox/firefox";
  installBrowser("chromium");
  installBrowser("google-chrome");
  ASSERT_TRUE(openGoogleWindow("https://accounts.google.com/auth"));
  const std::string profile = (dir_ / "cache" / "Quellmarch" / "google-profile").string();
  ASSERT_EQ(desk->started.size(), 1u);
  EXPECT_EQ(desk->started[0],
            (std::vector<std::string>{(dir_ / "bin" / "google-chrome").string(), "--user-data-dir=" + profile,
                                      "--no-first-run", "--no-default-browser-check", "--disable-sync",
                                      "--disable-extensions",
                                      "--disable-features=msImplicitSignin,msEdgeSyncConsent,ImplicitSignin,"
                                      "msEdgeOnRampFRE",
                                      "--disable-background-networking", "--window-size=520,760",
                                      "--app=https://accounts.google.com/auth"}));
  EXPECT_TRUE(desk->ownGroup[0]);
  EXPECT_EQ(platform::testing::modeOf(profile) & 0777, 0700u);
  EXPECT_EQ(desk->ended, (std::vector<std::pair<std::string, bool>>{{profile, false}}));
  closeGoogleWindow();
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard l(desk->mu);
    return desk->ended.size() == 2;
  }));
  EXPECT_EQ(desk->ended[1], (std::pair<std::string, bool>{profile, true}));
}

// No Chromium-family default and no browser in PATH, or app windows off:
// the caller falls back to the system's handler.
TEST_F(googleWindowTest, NoBrowserDeclines) {
  desk->handler = "firefox";
  EXPECT_FALSE(openGoogleWindow("https://accounts.google.com/auth"));
  installBrowser("brave-browser");
  googleAppWindow = false;
  EXPECT_FALSE(openGoogleWindow("https://accounts.google.com/auth"));
  googleAppWindow = true;
  EXPECT_TRUE(desk->started.empty());
}

TEST(googleWindow, ChromiumFamilyByFileName) {
  for (const char* yes : {"/usr/bin/google-chrome-stable", "chromium", "/opt/brave/brave-browser",
                          "/usr/bin/microsoft-edge", "vivaldi-stable", "/usr/bin/Chromium-Browser"})
    EXPECT_TRUE(chromiumFamily(yes)) << yes;
  for (const char* no : {"firefox", "/usr/bin/chromium-wrapper.sh", "", "/usr/bin/env", "epiphany"})
    EXPECT_FALSE(chromiumFamily(no)) << no;
}

// ---- the sign-in scene against the peer ----

class googleSignInTest : public testing::signInTest {
 protected:
  void SetUp() override {
    signInTest::SetUp();
    googlePollEvery = std::chrono::milliseconds(20);
    googleAppWindow = false;
    auto seen = opened;
    googleOpenURL = [seen](const std::string& a) {
      std::lock_guard l(seen->mu);
      seen->urls.push_back(a);
      return true;
    };
  }
  void TearDown() override {
    signInTest::TearDown();
    googlePollEvery = std::chrono::milliseconds(2000);
    googleFlowTimeout = std::chrono::seconds(960);
    googleAppWindow = true;
    googleOpenURL = googleOpenURLDefault;
  }

  // The sign-in scene once the peer said it offers Google.
  void openWithGoogle() {
    openSignIn();
    frame();
    ASSERT_TRUE(drainUntil([&] { return login().google; }));
    frame();
  }
  // Ticks every row of the legal step and continues past it.
  void tickLegal() {
    ASSERT_TRUE(login().legal);
    login().legal->ticks.fill(true);
    enter();
  }
  rect googleRow() {
    loginLayout l = login().layout(g);
    return {l.panel.x + (l.panel.w - 180) / 2, l.main.y + 53, 180, 40};
  }
  // Presses the Google button and waits for the page to be opened.
  std::string startFlow() {
    const size_t had = openedURLs().size();
    clickIn(googleRow());
    EXPECT_TRUE(login().gCancel);
    EXPECT_TRUE(drainUntil([&] { return openedURLs().size() > had; }));
    auto seen = openedURLs();
    return seen.empty() ? std::string() : seen.back();
  }
  std::vector<std::string> openedURLs() {
    std::lock_guard l(opened->mu);
    return opened->urls;
  }
  // Plays the browser step: the provider (the peer's stand-in) vouches for
  // the identity and sends the browser back to the login server.
  void finishBrowser(const std::string& page, const char* email, const char* sub) {
    auto at = page.find("state=");
    ASSERT_NE(at, std::string::npos) << page;
    auto code = ctl_->Post("/__peer/google/code", json{{"email", email}, {"sub", sub}}.dump(), "application/json");
    ASSERT_TRUE(code && code->status == 200);
    std::string c = json::parse(code->body)["code"];
    auto r = ctl_->Get("/api/google/callback?" + page.substr(at) + "&code=" + c);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
  }
  // How many light pixels (the button picture's) lie in r.
  int light(rect r) const {
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) {
        RGBA c = screen.at(x, y);
        n += c.r > 200 && c.g > 200 && c.b > 200;
      }
    return n;
  }
  std::string hanaCode() {
    auto secret = qm::peer::unbase32("4O6OCAGCTMPJFF5ZLYJMEVU2KB3OO6FC");
    return qm::peer::totpAt(*secret, peer_->nowMs() / 30000);
  }

  struct seenURLs {
    std::mutex mu;
    std::vector<std::string> urls;
  };
  std::shared_ptr<seenURLs> opened = std::make_shared<seenURLs>();
};

// gwen: the Google row shows, a second press starts nothing more, the
// launcher page of the login server opens, and the answer signs her in.
TEST_F(googleSignInTest, GwenSignsInWithGoogle) {
  openSignIn();
  loginLayout before = login().layout(g);
  openWithGoogle();
  loginLayout l = login().layout(g);
  EXPECT_EQ(l.panel.h - before.panel.h, 52) << "the Google row's room";
  EXPECT_EQ((l.mode.y - l.panel.y) - (before.mode.y - before.panel.y), 52);
  shot("signin-google");
  EXPECT_GT(light(googleRow()), 2000) << "the button picture";

  std::string page = startFlow();
  EXPECT_TRUE(page.starts_with(url() + "/api/google/launch?state=")) << page;
  EXPECT_EQ(login().status, lang::T("scene_login.waiting_for_google_finish_signing_in"));
  clickIn(googleRow());  // now the cancel button; pressed again below
  EXPECT_FALSE(login().gCancel) << "the row's cancel ends the sign-in";
  EXPECT_TRUE(login().status.empty());

  // Poll failures are asked again.
  script({{"path", "/api/google/poll"}, {"times", 2}, {"answer", {{"status", 500}, {"body", {{"error", "oops"}}}}}});
  page = startFlow();
  login().startGoogle(g);  // a second press while it runs does nothing
  shot("google-wait");
  EXPECT_EQ(requestsTo("POST", "/api/google/start").size(), 2u);
  finishBrowser(page, "gwen@gmail.example", "g-gwen");
  ASSERT_TRUE(waitFor("homeScene"));
  EXPECT_EQ(g.sess.Username, "gwen");
  EXPECT_FALSE(g.sess.Token.empty());
}

// hana's account asks for the authenticator code: the code box alone; a
// wrong code keeps the step, the right one signs her in.
TEST_F(googleSignInTest, TwoFactorAccountSignsInWithItsCode) {
  openWithGoogle();
  finishBrowser(startFlow(), "hana@gmail.example", "g-hana");
  ASSERT_TRUE(drainUntil([&] { return login().needCode && !login().busy; }));
  EXPECT_EQ(login().googleStep(), "login");
  EXPECT_EQ(login().fields(), std::vector<std::string>{loginCodeID});
  EXPECT_EQ(kit.value(loginUserID), "hana");
  EXPECT_EQ(login().status, lang::T("scene_login.this_account_uses_two_factor_sign"));
  EXPECT_EQ(kit.focus, loginCodeID);
  shot("google-code");

  kit.setValue(loginCodeID, hanaCode() == "000000" ? "111111" : "000000");
  enter();
  ASSERT_TRUE(settled());
  EXPECT_EQ(login().status, lang::T("scene_login.that_authenticator_code_is_not_valid"));
  EXPECT_EQ(login().googleStep(), "login") << "a wrong code keeps the ticket";

  kit.setValue(loginCodeID, " " + hanaCode() + " ");
  enter();
  ASSERT_TRUE(waitFor("homeScene"));
  EXPECT_EQ(g.sess.Username, "hana");
}

// A refusal that spends the ticket (401, not "invalid_code") returns to
// plain sign-in with the server's sentence.
TEST_F(googleSignInTest, SpentTicketReturnsToSignIn) {
  openWithGoogle();
  script({{"path", "/api/login"},
          {"answer", {{"status", 401}, {"body", {{"error", "session_revoked"}, {"message", "Start again."}}}}}});
  finishBrowser(startFlow(), "gwen@gmail.example", "g-gwen");
  ASSERT_TRUE(drainUntil([&] { return !login().busy && !login().status.empty() && login().statusBad; }));
  EXPECT_EQ(login().status, "Start again.");
  EXPECT_EQ(login().googleStep(), "");
  EXPECT_EQ(login().fields(), (std::vector<std::string>{loginServerID, loginUserID, loginPassID}));
}

// g-newcomer has no account: the scene asks for a user name (with the
// referral box), an empty one is refused, a chosen one makes the account.
TEST_F(googleSignInTest, NewcomerPicksANameAndGetsAnAccount) {
  openWithGoogle();
  finishBrowser(startFlow(), "newcomer@gmail.example", "g-newcomer");
  ASSERT_TRUE(drainUntil([&] { return login().googleStep() == "new"; }));
  EXPECT_TRUE(login().registering);
  EXPECT_EQ(login().status, lang::T("scene_login.the_google_account_s_is_ready", "newcomer@gmail.example"));
  // The legal step comes first, and goes only with every tick.
  ASSERT_TRUE(login().legalStep);
  enter();
  EXPECT_TRUE(login().legalStep);
  tickLegal();
  EXPECT_FALSE(login().legalStep);
  EXPECT_EQ(login().fields(), (std::vector<std::string>{loginUserID, loginRefID}));
  EXPECT_EQ(kit.focus, loginUserID);
  kit.setValue(loginRefID, "ada");
  shot("google-new");
  enter();
  EXPECT_EQ(login().status, lang::T("scene_login.choose_a_username"));
  EXPECT_TRUE(requestsTo("POST", "/api/google/register").empty());

  kit.setValue(loginUserID, " newcomer_1 ");
  enter();
  ASSERT_TRUE(waitFor("homeScene"));
  EXPECT_EQ(g.sess.Username, "newcomer_1");
  auto body = requestsTo("POST", "/api/google/register").at(0)["body"];
  EXPECT_EQ(body["username"], "newcomer_1");
  EXPECT_EQ(body["ref"], "ada");
  EXPECT_EQ(body["accept"]["standards"], true);
}

// The ticket of a new Google account ran out: back to sign-in mode with no
// Google step.
TEST_F(googleSignInTest, ExpiredRegistrationReturnsToSignIn) {
  openWithGoogle();
  finishBrowser(startFlow(), "newcomer@gmail.example", "g-newcomer");
  ASSERT_TRUE(drainUntil([&] { return login().googleStep() == "new"; }));
  tickLegal();
  advanceClock(601 * 1000);
  kit.setValue(loginUserID, "newcomer_2");
  enter();
  ASSERT_TRUE(settled());
  EXPECT_FALSE(login().registering);
  EXPECT_EQ(login().googleStep(), "");
  EXPECT_TRUE(login().statusBad);
  EXPECT_EQ(login().status, "This Google sign-in has run out. Start again.");
}

// A flow that cannot start says why and ends.
TEST_F(googleSignInTest, FlowThatCannotStartSaysWhy) {
  openWithGoogle();
  script({{"path", "/api/google/start"},
          {"answer", {{"status", 403}, {"body", {{"error", "google_disabled"}, {"message", "Google is off."}}}}}});
  clickIn(googleRow());
  ASSERT_TRUE(drainUntil([&] { return !login().gCancel; }));
  EXPECT_EQ(login().status, "Google is off.");
  EXPECT_TRUE(login().statusBad);
  EXPECT_TRUE(openedURLs().empty());
}

// A flow whose page is plain http is never opened: the flow ends at once
// with the refusal, and its polling stops.
TEST_F(googleSignInTest, HttpPageEndsTheFlowWithTheRefusal) {
  googleLauncherOn = false;
  openWithGoogle();
  script({{"path", "/api/google/start"},
          {"answer",
           {{"status", 200},
            {"body", {{"ticket", "g-x"}, {"url", "http://accounts.google.com/auth?state=s"}, {"launch_url", ""}}}}}});
  clickIn(googleRow());
  // The flow's task holds its run until it ends.
  std::weak_ptr<googleRun> task = login().gCancel;
  ASSERT_FALSE(task.expired());
  ASSERT_TRUE(drainUntil([&] { return !login().gCancel; }));
  googleLauncherOn = testBuild;
  EXPECT_EQ(login().status, lang::T("scene_login.the_google_sign_in_page_could"));
  EXPECT_TRUE(login().statusBad);
  EXPECT_TRUE(openedURLs().empty());
  shot("google-refused");
  const size_t polled = requestsTo("POST", "/api/google/poll").size();
  ASSERT_TRUE(drainUntil([&] { return task.expired(); })) << "the task ended with the flow";
  // At most the poll that was on its way when the flow ended.
  EXPECT_LE(requestsTo("POST", "/api/google/poll").size(), polled + 1);
}

// Nobody finishes the browser step: the (shortened) time-out ends the flow,
// the cancel button goes and the scene says why.
TEST_F(googleSignInTest, EndlessFlowTimesOut) {
  googleFlowTimeout = std::chrono::milliseconds(250);
  openWithGoogle();
  startFlow();
  ASSERT_TRUE(drainUntil([&] { return !login().gCancel; }));
  EXPECT_EQ(login().status, lang::T("scene_login.the_sign_in_with_google_took"));
  EXPECT_TRUE(login().statusBad);
  EXPECT_GE(requestsTo("POST", "/api/google/poll").size(), 2u);
  shot("google-timeout");
  EXPECT_LT(pixels(googleRow(), colButton), 1000) << "no cancel button left";
}

// The player cancels while an answer is on its way: it is dropped.
TEST_F(googleSignInTest, AnswerAfterTheCancelIsDropped) {
  openWithGoogle();
  finishBrowser(startFlow(), "gwen@gmail.example", "g-gwen");
  std::weak_ptr<googleRun> task = login().gCancel;
  ASSERT_FALSE(task.expired());
  clickIn(googleRow());  // the cancel button
  // The task ended, and whatever it posted has run: nothing came of it.
  ASSERT_TRUE(drainUntil([&] { return task.expired(); }));
  EXPECT_TRUE(login().status.empty());
  EXPECT_EQ(login().googleStep(), "");
  EXPECT_TRUE(requestsTo("POST", "/api/login").empty());
}

// A server without Google sign-in (or one that fails the question) shows no
// Google row and keeps the panel's height.
TEST_F(googleSignInTest, NoGoogleRowWhenTheServerSaysNo) {
  script({{"path", "/api/google/enabled"}, {"answer", {{"status", 200}, {"body", {{"enabled", false}}}}}});
  openSignIn();
  loginLayout before = login().layout(g);
  frame();
  ASSERT_TRUE(drainUntil([&] { return requestsTo("GET", "/api/google/enabled").size() == 1; }));
  drainFor(std::chrono::milliseconds(50));
  frame();
  EXPECT_FALSE(login().google);
  EXPECT_EQ(login().layout(g).panel.h, before.panel.h);
  EXPECT_EQ(light(googleRow()), 0);
}

// ---- the phone's own signer ----

class googleNativeTest : public googleSignInTest {
 protected:
  void SetUp() override {
    googleSignInTest::SetUp();
    g.cfg.Mobile = true;
  }
  void TearDown() override {
    setGoogleSigner(nullptr);
    g.cfg.Mobile = false;
    googleSignInTest::TearDown();
  }
  // A signer that asks the peer's stand-in Google for gwen's id token (or
  // answers with the given text instead), noting the client ids it was given.
  void signer(std::optional<std::string> answer = std::nullopt) {
    auto ids = asked;
    setGoogleSigner([ids, answer, base = url()](const std::string& id) -> std::string {
      {
        std::lock_guard l(ids->mu);
        ids->urls.push_back(id);
      }
      if (answer) return *answer;
      httplib::Client c(base);
      auto r = c.Post("/__peer/google/code", json{{"email", "gwen@gmail.example"}, {"sub", "g-gwen"}}.dump(),
                      "application/json");
      if (!r || r->status != 200) return "";
      return json::parse(r->body).value("id_token", "");
    });
  }
  std::shared_ptr<seenURLs> asked = std::make_shared<seenURLs>();
};

// With a signer on the phone the id token goes to the login server and no
// page opens; the polled flow signs gwen in.
TEST_F(googleNativeTest, SignerSignsInWithoutAPage) {
  signer();
  openWithGoogle();
  clickIn(googleRow());
  ASSERT_TRUE(waitFor("homeScene"));
  EXPECT_EQ(g.sess.Username, "gwen");
  EXPECT_TRUE(openedURLs().empty()) << "no page is opened";
  EXPECT_EQ(requestsTo("POST", "/api/google/native").size(), 1u);
  EXPECT_TRUE(requestsTo("POST", "/api/google/start").empty());
  std::lock_guard l(asked->mu);
  EXPECT_EQ(asked->urls, std::vector<std::string>{"qmpeer.apps.test"});
}

// Each of the three failures logs its own line and opens the browser flow.
TEST_F(googleNativeTest, EachFailureLogsItsLineAndUsesTheBrowser) {
  struct failCase {
    const char* what;
    std::optional<std::string> answer;
    bool noClientID;
    std::string line;
  };
  const failCase cases[] = {
      {"no client id", std::nullopt, true, "google sign-in: the server gave no client id, using the browser"},
      {"no token", std::string(), false,
       "google sign-in: the in-app chooser gave no token, using the browser (see the QMGoogle log lines for why)"},
      // The log keeper scrubs what follows the word "token" in a line, so the
      // refusal's text does not show there.
      {"a refused token", std::string("not-a-token"), false,
       "google sign-in: the login server did not take the in-app token"},
  };
  openWithGoogle();
  size_t started = 0;
  for (const failCase& c : cases) {
    signer(c.answer);
    if (c.noClientID)
      script({{"path", "/api/google/enabled"}, {"times", 1}, {"answer", {{"status", 200}, {"body", {{"enabled", true}}}}}});
    ::testing::internal::CaptureStderr();
    clickIn(googleRow());
    // The browser flow starts once the native path has given up.
    const bool fellBack = drainUntil([&] { return requestsTo("POST", "/api/google/start").size() > started; });
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(fellBack) << c.what;
    started = requestsTo("POST", "/api/google/start").size();
    EXPECT_NE(err.find(c.line), std::string::npos) << c.what << ":\n" << err;
    EXPECT_EQ(err.find("not-a-token"), std::string::npos) << "the token stays out of the log";
    login().resetGoogle();
  }
  EXPECT_EQ(requestsTo("POST", "/api/google/native").size(), 1u) << "only the token that was given is sent";
}

}  // namespace
}  // namespace qm::desk
