#include "internal/desk/shell/trace.h"

#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "core/auth/statedir.h"
#include "core/game/request.h"
#include "core/netretry/testing_server.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/log.h"
#include "internal/desk/kit/testing.h"
#include "platform/testing_files.h"

namespace qm::desk {
namespace {

namespace fs = std::filesystem;
namespace net = qm::netretry;
using namespace std::chrono_literals;

// A fixed end time, so the report's file name is known in advance.
const traceWall::time_point wallEnd = traceWall::from_time_t(1700000000);

using platform::testing::readAll;

void resetTracer() {
  std::lock_guard lock(tr.mu);
  tr.enabled = false;
  tr.on = false;
  tr.evs.clear();
  tr.wheel = tr.dragPx = tr.moved = 0;
  tr.drags = 0;
  tr.dragging = false;
  tr.lx = tr.ly = 0;
  tr.status.clear();
  tr.statusAt = {};
}

class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    resetTracer();
    dir = fs::temp_directory_path() /
          ("qm-trace-test-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("QM_TRACE", dir.c_str(), 1);
    ::unsetenv("QM_TRACE_ALL");
    tr.enabled = true;
  }
  void TearDown() override {
    resetTracer();
    ::unsetenv("QM_TRACE");
    ::unsetenv("QM_TRACE_ALL");
    fs::remove_all(dir);
  }
  fs::path report() const { return dir / traceFileName(wallEnd); }
  void at(traceClock::time_point now, traceInput in = {}) { tr.step(in, false, now, wallEnd); }

  fs::path dir;
  traceClock::time_point t0 = traceClock::now();
};

TEST(TraceSwitch, EnvironmentAndFolder) {
  resetTracer();
  struct Case {
    const char* env;  // null: unset
    bool on;
  } cases[] = {{nullptr, false}, {"", false}, {"1", true}, {"1", true}};
  // The other tests of this program must keep the transport they expect.
  auto saved = net::defaultTransport();
  for (const auto& c : cases) {
    resetTracer();
    if (c.env) ::setenv("QM_TRACE", c.env, 1); else ::unsetenv("QM_TRACE");
    EXPECT_EQ(enableTrace(), c.on) << (c.env ? c.env : "(unset)");
    EXPECT_EQ(tr.enabled.load(), c.on);
    auto now = net::defaultTransport();
    if (c.on) {
      // In front of the transport it found, once however often it is called.
      auto* w = dynamic_cast<const traceTransport*>(now.get());
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->next, saved);
    } else {
      EXPECT_EQ(now, saved);
    }
  }
  net::setDefaultTransport(saved);
  ::unsetenv("QM_TRACE");
  resetTracer();
  // Not the shared temporary folder, where another user could read the
  // report or take its name first: the player's state folder.
  const std::string state = keeperDir().empty() ? auth::StateDir("") : keeperDir();
  EXPECT_EQ(traceFolder("1"), state);
  EXPECT_EQ(traceFolder(""), state);
  EXPECT_NE(traceFolder("1"), fs::temp_directory_path().string());
  EXPECT_EQ(traceFolder("/var/qm/traces"), "/var/qm/traces");
  // Four-digit year, two-digit month, day, hours, minutes and seconds.
  EXPECT_TRUE(std::regex_match(traceFileName(wallEnd), std::regex(R"(qm-trace-\d{8}-\d{6}\.txt)")))
      << traceFileName(wallEnd);
}

// The world link's hook is installed only with the trace on; it records the
// link's messages, while the link's requests reach the capture through the
// transport wrapper alone (each once).
TEST_F(Trace, WorldLinkHookRecordsMessagesOnly) {
  auto saved = net::defaultTransport();
  game::Trace = nullptr;
  ::unsetenv("QM_TRACE");
  EXPECT_FALSE(enableTrace());
  EXPECT_FALSE(game::Trace);
  ::setenv("QM_TRACE", dir.c_str(), 1);
  ASSERT_TRUE(enableTrace());
  ASSERT_TRUE(game::Trace);

  game::Trace("ws-out", "early", 1);  // no capture yet
  at(t0, {.f9 = true});
  game::Trace("ws-out", "view 12x9 cells", 40);
  game::Trace("ws-in", "town_update", 900);
  game::Trace("http", "GET /w1/api/me", 5);
  {
    std::lock_guard lock(tr.mu);
    ASSERT_EQ(tr.evs.size(), 2u);
    EXPECT_EQ(tr.evs[0].kind, "ws-out");
    EXPECT_EQ(tr.evs[0].what, "view 12x9 cells");
    EXPECT_EQ(tr.evs[0].n, 40);
    EXPECT_EQ(tr.evs[1].kind, "ws-in");
    EXPECT_EQ(tr.evs[1].n, 900);
  }
  game::Trace = nullptr;
  net::setDefaultTransport(saved);
}

TEST_F(Trace, DisabledRecordsAndDrawsNothing) {
  tr.enabled = false;
  at(t0, {.f9 = true});
  tr.add("http", "GET /x", 3);
  EXPECT_FALSE(tr.on);
  EXPECT_TRUE(tr.evs.empty());
  EXPECT_EQ(tr.line(t0), "");
}

// A real request on loopback through the capture wrapper: its path and body
// size are recorded, its query, token and device header never are, and the
// report is private to the player.
TEST_F(Trace, CapturesLoopbackRequestWithoutSecrets) {
  netretry::testing::loopbackServer ls;
  ls.srv.Get("/api/towns/7", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("0123456789", "application/json");
  });
  int port = ls.start();
  ASSERT_GT(port, 0);

  at(t0, {.f9 = true});
  traceTransport wrap(net::curlTransport());
  // The same server under another name is not a world server: the login
  // server's traffic is not what the trace measures.
  forgetTraceWorlds();
  traceWorld("http://127.0.0.1:" + std::to_string(port) + "/w1");
  net::Request other;
  other.url = "http://localhost:" + std::to_string(port) + "/api/towns/7";
  other.deadline = net::Clock::now() + 10s;
  ASSERT_TRUE(wrap.RoundTrip(other));
  net::Request req;
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/api/towns/7?ticket=SECRETTICKET&token=SECRETTOKEN";
  req.setHeader("Authorization", "Bearer SECRETBEARER");
  req.setHeader("X-QM-Device", "SECRETDEVICE");
  req.deadline = net::Clock::now() + 10s;
  auto res = wrap.RoundTrip(req);
  ls.stop();
  forgetTraceWorlds();
  ASSERT_TRUE(res) << res.error().text;
  EXPECT_EQ(res->body, "0123456789");  // handed back unchanged

  traceMessage(true, "move_troops", 42);
  traceMessage(false, "town_update", 900);
  traceMessage(true, "login password=SECRETPASS", 5);

  std::string text = tr.finish(dir.string(), t0 + 5s, wallEnd);
  ASSERT_TRUE(fs::exists(report()));
  EXPECT_EQ(readAll(report()), text);
  struct stat st{};
  ASSERT_EQ(::stat(report().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(report().string() + ".tmp"));

  EXPECT_NE(text.find("GET /api/towns/7"), std::string::npos) << text;
  EXPECT_NE(text.find("10 bytes"), std::string::npos) << text;
  EXPECT_NE(text.find("REQUESTS SENT TO THE SERVER: 3 in 5s (0.6 a second)"), std::string::npos) << text;
  EXPECT_NE(text.find("out  ws-out    move_troops"), std::string::npos) << text;
  EXPECT_NE(text.find(" in  ws-in     town_update"), std::string::npos) << text;
  for (const char* secret : {"SECRETTICKET", "SECRETTOKEN", "SECRETBEARER", "SECRETDEVICE", "SECRETPASS"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
  }
  EXPECT_NE(tr.status.find("Trace done: 3 requests sent in 5 s, 0 drags, 0 wheel ticks. Saved: " + report().string()),
            std::string::npos)
      << tr.status;

  // A late reply after the end is not recorded.
  traceMessage(false, "late", 1);
  EXPECT_TRUE(tr.evs.empty() || tr.evs.back().what != "late");
  EXPECT_FALSE(tr.on);
}

// F9 twice gives one capture; the pointer figures count pixels while a button
// is held and a drag only past 20 pixels; the capture ends on the first tick
// 5 s or more after its start.
TEST_F(Trace, WindowDragsAndSecondPress) {
  at(t0, {.f9 = true, .x = 100, .y = 100});
  ASSERT_TRUE(tr.on);
  at(t0 + 100ms, {.x = 100, .y = 100, .down = true});
  at(t0 + 200ms, {.x = 115, .y = 100, .down = true});  // 15 px: no drag
  at(t0 + 300ms, {.x = 115, .y = 100});
  at(t0 + 1s, {.f9 = true, .wheel = -2, .x = 115, .y = 100});  // second press: same capture
  EXPECT_EQ(tr.start, t0);
  at(t0 + 1100ms, {.wheel = 1, .x = 115, .y = 100, .down = true});
  at(t0 + 1200ms, {.x = 130, .y = 120, .down = true});  // 25 px: a drag
  at(t0 + 1300ms, {.x = 130, .y = 120});
  EXPECT_EQ(tr.line(t0 + 1300ms).rfind("CAPTURING  3.7 s left   requests so far: 0", 0), 0u) << tr.line(t0 + 1300ms);
  at(t0 + 4999ms, {.x = 130, .y = 120});
  EXPECT_TRUE(tr.on);
  EXPECT_FALSE(fs::exists(report()));
  at(t0 + 5001ms, {.x = 130, .y = 120});
  EXPECT_FALSE(tr.on);
  ASSERT_TRUE(fs::exists(report()));
  std::string text = readAll(report());
  EXPECT_NE(text.find("YOU DID: mouse wheel 3 ticks, 1 drags, 40 pixels dragged\n"), std::string::npos) << text;
  EXPECT_NE(text.find("REQUESTS SENT TO THE SERVER: 0 in 5s (0.0 a second)"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  " + std::string(50, '0') + "\n"), std::string::npos) << text;

  // The summary shows for a minute, then the ready line again.
  EXPECT_EQ(tr.line(t0 + 30s).rfind("Trace done: 0 requests sent in 5 s, 1 drags, 3 wheel ticks.", 0), 0u);
  EXPECT_EQ(tr.line(t0 + 70s), "Trace ready: press F9, then drag or zoom the map for 5 seconds");
}

TEST_F(Trace, TimelineDigitsAndOverflow) {
  tr.begin(t0, true);
  {
    std::lock_guard lock(tr.mu);
    for (int i = 0; i < 12; i++) tr.evs.push_back({i * 1'000'000, "http", "GET /a", 1});         // step 0
    for (int i = 0; i < 9; i++) tr.evs.push_back({300'000'000 + i, "ws-out", "ping", 1});        // step 3
    tr.evs.push_back({350'000'000, "ws-in", "pong", 1});                                          // not sent
    tr.evs.push_back({5'000'000'000, "http", "GET /late", 1});                                    // no step
  }
  std::string text = tr.finish(dir.string(), t0 + 5s, wallEnd);
  EXPECT_NE(text.find("\n  +009" + std::string(46, '0') + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("     12 x  GET /a"), std::string::npos) << text;
  // Sums are ordered by count, highest first.
  EXPECT_LT(text.find("GET /a"), text.find("ping"));
  EXPECT_LT(text.find("ping"), text.find("GET /late"));
}

TEST_F(Trace, MissingFolderShowsTheError) {
  tr.begin(t0, true);
  tr.finish((dir / "no" / "such").string(), t0 + 5s, wallEnd);
  EXPECT_NE(tr.status.find("Saved: (could not write: "), std::string::npos) << tr.status;
  EXPECT_GT(tr.status.size(), tr.status.find("write: ") + 8) << "the error's text is missing";
}

// "QM_TRACE_ALL": captures follow one another and the figures add up.
TEST_F(Trace, AllRunsBackToBack) {
  ::setenv("QM_TRACE_ALL", "1", 1);
  tr.step({.x = 0, .y = 0}, true, t0, wallEnd);
  ASSERT_TRUE(tr.on);
  tr.step({.wheel = 3}, true, t0 + 5s, wallEnd);
  EXPECT_FALSE(tr.on);
  EXPECT_TRUE(fs::exists(report()));
  tr.step({.wheel = 2}, true, t0 + 5s + 16ms, wallEnd);
  EXPECT_TRUE(tr.on);
  EXPECT_EQ(tr.wheel, 5);
}

class TraceDraw : public testing::kitTest {
 protected:
  void TearDown() override {
    resetTracer();
    kitTest::TearDown();
  }
};

TEST_F(TraceDraw, CornerLineOnlyWhenEnabled) {
  Game g;
  Image img = canvas(640, 40);
  img.fill(RGBA{255, 255, 255, 255});
  resetTracer();
  drawTrace(g, img);
  EXPECT_EQ(img.at(8, 8), (RGBA{255, 255, 255, 255}));

  tr.enabled = true;
  drawTrace(g, img);
  testing::saveShot(img, "trace_corner");
  RGBA box = img.at(8, 8);  // black at 200 of 255 over white
  EXPECT_NEAR(box.r, 55, 2);
  EXPECT_EQ(img.at(3, 3), (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(img.at(8, 33), (RGBA{255, 255, 255, 255}));  // 26 high from y 6
  bool yellow = false;
  for (int y = 11; y < 30 && !yellow; y++) {
    for (int x = 14; x < 200 && !yellow; x++) {
      RGBA c = img.at(x, y);
      yellow = c.r > 200 && c.g > 150 && c.b < 90;
    }
  }
  EXPECT_TRUE(yellow);
}

// The per-tick step reads the real key: F9 starts a capture only when on.
TEST_F(TraceDraw, F9ThroughTheEngineInput) {
  Game g;
  resetTracer();
  testing::pressKey(engine::Key::F9, [&] { traceUpdate(g); });
  EXPECT_FALSE(tr.on);
  tr.enabled = true;
  testing::pressKey(engine::Key::F9, [&] { traceUpdate(g); });
  EXPECT_TRUE(tr.on);
}

}  // namespace
}  // namespace qm::desk
