// The screenshot tour as a person runs it: the launcher in its own process,
// headless, against the local test peer (in this process, on free loopback
// ports), ending with the tour's exit code and its pictures.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "engine/image.h"
#include "peer.h"
#include "platform/testing_files.h"
#include "world/server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTourist = "tourist";
constexpr const char* kTouristPassword = "a tour of every screen";

struct runResult {
  int code = -1;  // the exit code; -1 when it had to be killed
  std::string out;
};

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// An Xvfb of this test's own on a display no other server holds, ready once
// its socket answers.
struct xServer {
  pid_t pid = 0;
  std::string display, problem;

  bool start(const fs::path& dir) {
    // -displayfd: the server picks a free display itself and writes its number
    // to the descriptor once it takes connections.
    int fds[2];
    if (pipe(fds) != 0) return fail("no pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, (dir / "xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> xa = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x900x24",
                                   "-nolisten", "tcp"};
    std::vector<char*> xv;
    for (auto& a : xa) xv.push_back(a.data());
    xv.push_back(nullptr);
    int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, xv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid = 0;
      return fail("Xvfb did not start");
    }
    std::string number;
    char c;
    // The read ends at the line's end, or at end of file when the server died.
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
      return fail("Xvfb gave no display: " + slurp(dir / "xvfb.log"));
    display = ":" + number;
    // Its socket is there and takes a connection.
    const std::string sock = "/tmp/.X11-unix/X" + number;
    for (int i = 0; i < 200; ++i) {
      if (connects(sock)) return true;
      std::this_thread::sleep_for(25ms);
    }
    return fail("the socket " + sock + " never answered");
  }
  static bool connects(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
  }
  bool fail(std::string why) {
    problem = std::move(why);
    return false;
  }
  ~xServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

class tourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qm::platform::testing::freshDir("qm-tour-", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    shots_ = dir_ / "shots";
    fs::create_directories(dir_);
    // A player's own state folder, with the settings of someone who plays in
    // the strategy view: the tour must neither read nor change it.
    fs::create_directories(playerState());
    std::ofstream(playerState() / "settings.json") << R"({"view":"strategy","language":"de"})";
  }
  fs::path playerState() const { return dir_ / "home" / ".config" / "Quellmarch"; }
  void expectPlayersStateUntouched() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(playerState())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
    EXPECT_EQ(slurp(playerState() / "settings.json"), R"({"view":"strategy","language":"de"})");
  }
  // The pictures show secrets: private files in a private folder.
  void expectPrivateShots() const {
    EXPECT_EQ(qm::platform::testing::modeOf(shots_) & 0777, 0700u);
    for (const auto& e : fs::directory_iterator(shots_))
      EXPECT_EQ(qm::platform::testing::modeOf(e.path()) & 0777, 0600u) << e.path();
  }
  void TearDown() override {
    if (peer_) peer_->stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void startPeer(const std::string& fixtures = QM_PEER_FIXTURES, bool worlds = true, bool control = false) {
    qm::peer::PeerOptions o;
    o.fixtures = fixtures;
    o.quiet = true;
    o.control = control;
    o.worldPort = worlds ? 0 : -1;
    peer_ = std::make_unique<qm::peer::Peer>(o);
    ASSERT_NE(peer_->start(0), 0) << peer_->error();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(peer_->port()); }

  // Runs qmtour with args and the shots folder, headless, for at most limit.
  runResult tour(std::vector<std::string> args, const std::string& login, const char* video = "dummy",
                 const std::string& display = "", std::chrono::seconds limit = 240s) {
    std::vector<std::string> argv = {QM_TOUR_PROGRAM, "--login", login, "--shots", shots_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.starts_with("SDL_VIDEODRIVER=") || v.starts_with("HOME=") || v.starts_with("XDG_CONFIG_HOME=") ||
          v.starts_with("XDG_CACHE_HOME=") || v.starts_with("DISPLAY="))
        continue;
      env.push_back(v);
    }
    env.push_back(std::string("SDL_VIDEODRIVER=") + video);
    env.push_back("HOME=" + (dir_ / "home").string());
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    // Under X11 the display libraries keep buffers to the end of the
    // process; the dummy run checks the client's own leaks.
    if (std::string_view(video) != "dummy") {
      bool set = false;
      for (auto& v : env)
        if (v.starts_with("ASAN_OPTIONS=")) v += ":detect_leaks=0", set = true;
      if (!set) env.push_back("ASAN_OPTIONS=detect_leaks=0");
    }
    std::vector<char*> av, ev;
    for (auto& s : argv) av.push_back(s.data());
    av.push_back(nullptr);
    for (auto& s : env) ev.push_back(s.data());
    ev.push_back(nullptr);

    fs::path outFile = dir_ / "out.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, av[0], &fa, nullptr, av.data(), ev.data());
    posix_spawn_file_actions_destroy(&fa);
    runResult r;
    if (rc != 0) {
      ADD_FAILURE() << "qmtour did not start: " << rc;
      return r;
    }
    auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "qmtour did not end in time";
        r.out = slurp(outFile);
        return r;
      }
      std::this_thread::sleep_for(50ms);
    }
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(outFile);
    return r;
  }

  // The progress lines appear in this order (others may come between).
  static void expectInOrder(const std::string& out, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const auto& p : parts) {
      size_t f = out.find(p, at);
      ASSERT_NE(f, std::string::npos) << "missing or out of order: " << p << "\nin:\n" << out;
      at = f + p.size();
    }
  }

  // A picture of the window's size that is not one flat colour.
  void expectPicture(const std::string& name) {
    std::string bytes = slurp(shots_ / name);
    ASSERT_FALSE(bytes.empty()) << name;
    auto img = qm::engine::Image::decode(
        std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(img) << name;
    EXPECT_EQ(img->width(), 1280) << name;
    EXPECT_EQ(img->height(), 720) << name;
    auto first = img->at(0, 0);
    bool varied = false;
    for (int y = 0; y < img->height() && !varied; y += 7)
      for (int x = 0; x < img->width() && !varied; x += 7) varied = !(img->at(x, y) == first);
    EXPECT_TRUE(varied) << name << " is one flat colour";
  }

  fs::path dir_, shots_;
  std::unique_ptr<qm::peer::Peer> peer_;
};

TEST_F(tourTest, WalksFromTheSignInToTheMapAndEndsWithZero) {
  startPeer();
  auto r = tour({"--user", kTourist, "--password", kTouristPassword, "--race", "6"}, url());
  EXPECT_EQ(r.code, 0) << r.out;
  expectInOrder(r.out, {"auto: signing in as tourist (registering: false)\n", "auto: opening the world list\n",
                        "auto: choosing ", "auto: joining as race 1\n", "auto: map data arrived: ",
                        "auto: a worker is in training\n",
                        "auto: the map shows: rates yes, payout bar yes, build menu yes, research yes\n",
                        "auto: selected the castle at ", "auto: done: "});
  EXPECT_EQ(r.out.find("failed with code"), std::string::npos) << r.out;
  for (const char* p : {"01_login.png", "02_home.png", "13_options_time.png", "14_options_graphics.png",
                        "15_options_audio.png", "16_premium.png", "02_worlds.png",
                        "03_race.png", "04_map.png", "05_selected.png", "06_zoomed_out.png", "07_far.png"})
    expectPicture(p);
  // The pictures stay for a person to look at.
  fs::path keep = fs::path(QM_TEST_OUT_DEFAULT) / "tour";
  fs::create_directories(keep);
  for (const auto& e : fs::directory_iterator(shots_))
    fs::copy_file(e.path(), keep / e.path().filename(), fs::copy_options::overwrite_existing);

  expectPrivateShots();
  expectPlayersStateUntouched();
}

// The same walk on a real X server, in a suite of its own so that CTest runs
// it beside the others. A machine without Xvfb skips it, said aloud; in CI
// (CI or QM_CI set) that is a failure, since the X half would then never run.
class tourXTest : public tourTest {};

TEST_F(tourXTest, WalksOnARealXServer) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
    if (std::getenv("CI") || std::getenv("QM_CI")) FAIL() << "Xvfb is missing: scripts/install-deps installs it";
    GTEST_SKIP() << "Xvfb is not installed";
  }
  startPeer();
  xServer x;
  ASSERT_TRUE(x.start(dir_)) << x.problem;
  auto rx = tour({"--user", kTourist, "--password", kTouristPassword}, url(), "x11", x.display);
  EXPECT_EQ(rx.code, 0) << rx.out;
  expectPicture("07_far.png");
}

TEST_F(tourTest, RegistersANewAccountFirstWhenAsked) {
  startPeer();
  // The password from a file, as a person runs it (a flag shows in the
  // process list); a shots folder someone made open to others is closed.
  const fs::path passwordFile = dir_ / "password";
  std::ofstream(passwordFile) << "a brand new password\n";
  fs::create_directories(shots_);
  fs::permissions(shots_, fs::perms(0755));
  auto r = tour({"--user", "newcomer", "--password-file", passwordFile.string(), "--email", "newcomer@example.test",
                 "--register", "--allow-unverified"},
                url());
  EXPECT_EQ(r.code, 0) << r.out;
  expectInOrder(r.out, {"auto: signing in as newcomer (registering: true)\n", "auto: opening the world list\n",
                        "auto: map data arrived: ", "auto: done: "});
  expectPicture("01b_register.png");
  expectPrivateShots();
  expectPlayersStateUntouched();
}

// The tour's other ends, in a suite of their own so that CTest runs them
// beside the long walks.
class tourEndsTest : public tourTest {};

TEST_F(tourEndsTest, AServerWithoutWorldsEndsTheTourWithZero) {
  // The fixtures with an empty world list.
  fs::path fx = dir_ / "fixtures";
  fs::copy(QM_PEER_FIXTURES, fx, fs::copy_options::recursive);
  auto worlds = nlohmann::json::parse(slurp(fx / "worlds.json"));
  worlds["worlds"] = nlohmann::json::array();
  std::ofstream(fx / "worlds.json") << worlds.dump();
  startPeer(fx.string(), false);
  auto r = tour({"--user", kTourist, "--password", kTouristPassword}, url());
  EXPECT_EQ(r.code, 0) << r.out;
  expectInOrder(r.out, {"auto: opening the world list\n", "auto: the server has no worlds: the tour ends here\n"});
  expectPicture("02_worlds_empty.png");
}

TEST_F(tourEndsTest, APremiumSummaryRefusedEndsWith46) {
  startPeer(QM_PEER_FIXTURES, true, true);
  httplib::Client ctl("127.0.0.1", peer_->port());
  auto s = ctl.Post("/__peer/script",
                    nlohmann::json{{"path", "/api/premium"},
                                   {"times", 5},
                                   {"answer", {{"status", 503}, {"body", {{"error", "down"}, {"message", "Resting."}}}}}}
                        .dump(),
                    "application/json");
  ASSERT_TRUE(s && s->status == 200);
  auto r = tour({"--user", kTourist, "--password", kTouristPassword}, url());
  EXPECT_EQ(r.code, 46) << r.out;
  expectInOrder(r.out, {"auto: screens tour: opening Options, then Premium\n",
                        "auto: the premium screen did not get the account's summary or the shop: ",
                        "auto: failed with code 46\n"});
  expectPicture("99_premium_failed.png");
}

// The account tour turns two-factor login on, changes the password and asks
// for a new address (which, unconfirmed, closes the worlds), and ends with 0.
TEST_F(tourTest, TheAccountTourEndsWithZero) {
  startPeer();
  auto r = tour({"--user", kTourist, "--password", kTouristPassword, "--race", "6", "--account-tour"}, url());
  EXPECT_EQ(r.code, 0) << r.out;
  expectInOrder(r.out, {"auto: account tour: opening the account settings\n", "auto: the setup key is ",
                        "auto: recovery codes shown: ", "auto: password changed\n", "auto: email change requested\n",
                        "auto: account tour done: back to the home screen\n"});
  for (const char* p : {"03_account.png", "04_2fa_start.png", "05_2fa_qr.png", "06_recovery_codes.png",
                        "07_account_2fa_on.png", "08_change_password.png", "09_password_changed.png",
                        "10_account_after_password.png", "11_change_email.png", "12_email_requested.png"})
    expectPicture(p);
  fs::path keep = fs::path(QM_TEST_OUT_DEFAULT) / "tour";
  fs::create_directories(keep);
  for (const auto& e : fs::directory_iterator(shots_))
    if (e.path().filename().string() < "13")
      fs::copy_file(e.path(), keep / e.path().filename(), fs::copy_options::overwrite_existing);
}

TEST_F(tourEndsTest, RefusedDisplayChoicesEndWith45) {
  startPeer(QM_PEER_FIXTURES, true, true);
  httplib::Client ctl("127.0.0.1", peer_->port());
  auto s = ctl.Post("/__peer/script",
                    nlohmann::json{{"path", "/api/account/prefs"},
                                   {"method", "GET"},
                                   {"times", 5},
                                   {"answer", {{"status", 503}, {"body", {{"error", "down"}, {"message", "Resting."}}}}}}
                        .dump(),
                    "application/json");
  ASSERT_TRUE(s && s->status == 200);
  auto r = tour({"--user", kTourist, "--password", kTouristPassword}, url());
  EXPECT_EQ(r.code, 45) << r.out;
  expectInOrder(r.out, {"auto: screens tour: opening Options, then Premium\n",
                        "auto: the options screen shows a problem: ", "auto: failed with code 45\n"});
  expectPicture("99_options_failed.png");
}

TEST_F(tourEndsTest, ASignInThatNeverAnswersEndsWith40AndAWorldWithoutAMapWith41) {
  // A login server that takes the connection and never answers.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 16), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::string mute = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  auto r = tour({"--user", kTourist, "--password", kTouristPassword, "--tick-limit", "90"}, mute);
  close(fd);
  EXPECT_EQ(r.code, 40) << r.out;
  expectInOrder(r.out, {"auto: signing in as tourist", "auto: the sign-in did not finish: ",
                        "auto: failed with code 40\n"});
  EXPECT_TRUE(fs::exists(shots_ / "01_login_stuck.png"));

  // The world server keeps its socket silent: no snapshot ever comes.
  startPeer();
  peer_->world()->silence(true);
  auto m = tour({"--user", kTourist, "--password", kTouristPassword, "--tick-limit", "150"}, url());
  EXPECT_EQ(m.code, 41) << m.out;
  expectInOrder(m.out, {"auto: joining as race 1\n", "auto: no map data: status ", "auto: failed with code 41\n"});
  EXPECT_TRUE(fs::exists(shots_ / "04_map_timeout.png"));
}

}  // namespace
