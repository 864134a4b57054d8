#include "internal/desk/shell/computerdetails.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <thread>

#if defined(QM_SANITIZED)
#include <sanitizer/asan_interface.h>
#endif

#include "internal/desk/shell/agent.h"
#include "internal/desk/shell/framestats.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/shell/peer_testing.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Memory that no code may touch until lifted: poisoned in the sanitizer
// build, a no-op elsewhere. Lifted at the latest when it goes out of scope.
struct fenced {
  void* at;
  size_t n;
  bool on = true;
  fenced(void* p, size_t size) : at(p), n(size) {
#if defined(QM_SANITIZED)
    __asan_poison_memory_region(at, n);
#endif
  }
  void lift() {
#if defined(QM_SANITIZED)
    if (on) __asan_unpoison_memory_region(at, n);
#endif
    on = false;
  }
  ~fenced() { lift(); }
};

TEST(FrameStats, GapsUnderTwoSecondsAreHeldInARingOf180) {
  frameStats f;
  EXPECT_EQ(f.meanMs(), 0);
  EXPECT_EQ(f.slowestMs(), 0);
  Clock::time_point t = Clock::now();
  f.tick(t);
  EXPECT_EQ(f.n, 0) << "the first frame has no time before it";
  f.tick(t += 10ms);
  f.tick(t += 30ms);
  f.tick(t += 2s);  // a stall: not a frame time
  f.tick(t += 1999ms);
  EXPECT_EQ(f.n, 3);
  EXPECT_DOUBLE_EQ(f.meanMs(), (10 + 30 + 1999) / 3.0);
  EXPECT_DOUBLE_EQ(f.slowestMs(), 1999);

  // 200 more frames of 5 ms: only the last 180 are held.
  for (int i = 0; i < 200; ++i) f.tick(t += 5ms);
  EXPECT_EQ(f.n, 203);
  EXPECT_DOUBLE_EQ(f.meanMs(), 5);
  EXPECT_DOUBLE_EQ(f.slowestMs(), 5);
}

TEST(ComputerDetails, TheDisplayTextNamesModeSizesAndScale) {
  struct Case {
    std::string mode;
    int nw, nh;
    double k;
    int mw, mh;
    const char* want;
  };
  const Case cases[] = {
      {"windowed", 1280, 720, 1, 0, 0, "1280x720 window, interface 1x"},
      {"", 1600, 900, 1.25, 1920, 1080, "1600x900 window, interface 1.25x, monitor 1920x1080"},
      {"fullscreen", 3840, 2160, 2, 3840, 2160, "3840x2160 fullscreen, interface 2x, monitor 3840x2160"},
      {"borderless", 1920, 1080, 0.5, 1920, 0, "1920x1080 borderless window, interface 1x"},
  };
  for (const auto& c : cases) {
    Game g;
    g.disp.mode = c.mode;
    g.nw = c.nw;
    g.nh = c.nh;
    g.k = c.k;
    g.disp.mw = c.mw;
    g.disp.mh = c.mh;
    EXPECT_EQ(g.displayText(), c.want) << c.mode;
  }
}

TEST(ComputerDetails, TheGameAddsItsOwnFiguresButNotTheRoundTrip) {
  Game g;
  g.nw = 1280;
  g.nh = 720;
  Clock::time_point t = Clock::now();
  g.fr.tick(t);
  g.fr.tick(t += 10ms);
  g.fr.tick(t += 20ms);
  sysinfo::Specs s = g.computerDetails();
  EXPECT_FALSE(s.OS.empty());
  EXPECT_GT(s.RAMTotalMB, 0);
  EXPECT_EQ(s.Display, g.displayText());
  EXPECT_DOUBLE_EQ(s.FrameMs, 15);
  EXPECT_DOUBLE_EQ(s.SlowMs, 20);
  EXPECT_EQ(s.PingMs, 0);
}

TEST(ComputerDetails, ARoundTripIsWholeMillisecondsAndAtLeastOne) {
  struct Case {
    std::chrono::nanoseconds d;
    int64_t want;
  };
  for (auto c : {Case{0ns, 1}, Case{300us, 1}, Case{1999us, 1}, Case{2ms, 2}, Case{42900us, 42}})
    EXPECT_EQ(roundTripMs(c.d), c.want) << c.d.count();
}

// ---- against the local peer ----

using PingPeer = testing::DeskPeer;

TEST_F(PingPeer, TheRoundTripIsAGetOfTheLegalTermsWithTheClientsHeaders) {
  installAgent();
  EXPECT_GE(pingServer(url()), 1);
  EXPECT_GE(pingServer(url() + "//"), 1) << "trailing slashes are dropped";
  auto reqs = requestsTo("GET", "/api/legal");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0]["headers"].value("User-Agent", "").rfind("Quellmarch/", 0), 0u) << reqs[0].dump();

  // Any status is an answer; no answer, or no request, is 0.
  script({{"path", "/api/legal"}, {"method", "GET"}, {"answer", "unavailable"}, {"times", 1}});
  EXPECT_GE(pingServer(url()), 1);
  EXPECT_EQ(pingServer("ftp://127.0.0.1:1"), 0);
  EXPECT_EQ(pingServer(""), 0);
  std::string gone = url();
  peer_->stop();
  EXPECT_EQ(pingServer(gone), 0);
}

TEST_F(PingPeer, OpeningTheFormTakesTheDetailsAndTheRoundTripLandsWhileItIsOpen) {
  g.sess.LoginURL = url();
  g.nw = 1280;
  g.nh = 720;
  feedbackState fb;
  fb.open = true;
  fb.showSpecs = true;
  fb.specs.PingMs = 999999;
  startDetails(g, fb);
  EXPECT_TRUE(fb.include);
  EXPECT_FALSE(fb.showSpecs);
  EXPECT_EQ(fb.specs.Display, g.displayText());
  EXPECT_EQ(fb.specs.PingMs, 0) << "the details are taken anew";
  ASSERT_TRUE(drainUntil([&] { return fb.specs.PingMs > 0; }));
  EXPECT_LT(fb.specs.PingMs, 3000);
}

TEST_F(PingPeer, ARoundTripForAClosedOrGoneFormIsDropped) {
  // Closed before the answer: dropped; the next opening measures again.
  g.sess.LoginURL = url();
  feedbackState fb;
  fb.open = true;
  startDetails(g, fb);
  fb.open = false;
  ASSERT_TRUE(drainUntil([&] { return requestsTo("GET", "/api/legal").size() == 1; }));
  drainFor(200ms);
  EXPECT_EQ(fb.specs.PingMs, 0);
  fb.open = true;
  startDetails(g, fb);
  ASSERT_TRUE(drainUntil([&] { return fb.specs.PingMs > 0; }));

  // A form that no longer exists is not written to. It lives in storage the
  // test keeps, filled with a pattern once the form is gone: the late answer
  // must leave every byte of it as it was. The sanitizer build also reports
  // any read of it meanwhile.
  alignas(feedbackState) unsigned char room[sizeof(feedbackState)];
  auto* gone = new (room) feedbackState();
  gone->open = true;
  startDetails(g, *gone);
  gone->~feedbackState();
  std::memset(room, 0xA5, sizeof room);
  fenced fence(room, sizeof room);
  int ran = 0;  // the answer's closure is the only one still to come
  for (auto end = Clock::now() + 10s; ran == 0 && Clock::now() < end; std::this_thread::sleep_for(2ms)) {
    while (auto f = g.events->take()) {
      f();
      ++ran;
    }
  }
  ASSERT_EQ(ran, 1) << "the round trip's answer arrives";
  EXPECT_EQ(requestsTo("GET", "/api/legal").size(), 3u);
  fence.lift();
  EXPECT_TRUE(std::all_of(std::begin(room), std::end(room), [](unsigned char b) { return b == 0xA5; }));
}

// ---- the list of what is sent ----

class SpecsList : public testing::kitTest {};

TEST_F(SpecsList, EveryDrawOfTheGameNotesAFrame) {
  Game g;
  g.w = g.nw = 320;
  g.h = g.nh = 200;
  auto screen = canvas(320, 200);
  g.Draw(screen);
  g.Draw(screen);
  g.Draw(screen);
  EXPECT_EQ(g.fr.n, 2);
  EXPECT_GT(g.computerDetails().FrameMs, 0);
}

TEST_F(SpecsList, TheListSitsCentredOverADarkenedScreenAndClosesOnItsButton) {
  Game g;
  g.w = 800;
  g.h = 600;
  feedbackState fb;
  fb.open = fb.include = fb.showSpecs = true;
  fb.specs.OS = "Windows 11 (build 22631), 64-bit";
  fb.specs.Cores = 8;
  fb.specs.RAMTotalMB = 16300;
  fb.specs.RAMFreeMB = 8200;
  fb.specs.GameMB = 410;
  fb.specs.FPS = 60;
  fb.specs.SessionS = 600;

  size_t wrapped = 0;
  for (const auto& l : sysinfo::Lines(fb.specs)) wrapped += wrap(l, 13, 552).size();
  const double ph = 130 + 18.0 * static_cast<double>(wrapped);
  const int px = 100, py = static_cast<int>((600 - ph) / 2);

  auto img = canvas(800, 600);
  drawSpecsList(g, fb, img);
  testing::saveShot(img, "computerdetails_specs_list");

  auto near = [](engine::Color a, engine::Color b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
  };
  // Black at 184 of 255 over the background.
  auto dim = [](uint8_t v) { return static_cast<uint8_t>(v * (255 - 184) / 255); };
  EXPECT_TRUE(near(img.at(3, 3), engine::Color{dim(colBG.r), dim(colBG.g), dim(colBG.b), 255}));
  EXPECT_TRUE(near(img.at(400, py - 3), img.at(3, 3))) << "above the panel";
  EXPECT_TRUE(near(img.at(400, static_cast<int>(py + ph) + 3), img.at(3, 3))) << "below the panel";
  EXPECT_EQ(img.at(px + 400, static_cast<int>(py + ph) - 12), colPanel) << "inside, beside the button";
  int gold = 0;
  for (int y = py + 16; y < py + 44; ++y)
    for (int x = px + 24; x < px + 300; ++x) gold += near(img.at(x, y), colGold);
  EXPECT_GT(gold, 20) << "the title";
  int text = 0;
  for (int y = py + 78; y < py + 78 + 18; ++y)
    for (int x = px + 24; x < px + 300; ++x) text += near(img.at(x, y), colText);
  EXPECT_GT(text, 10) << "the first line";

  // A click beside the button keeps the list; one on it closes the list.
  clickAt(px + 300, static_cast<int>(py + ph) - 30);
  drawSpecsList(g, fb, img);
  EXPECT_TRUE(fb.showSpecs);
  clickAt(px + 24 + 60, static_cast<int>(py + ph) - 52 + 18);
  drawSpecsList(g, fb, img);
  EXPECT_FALSE(fb.showSpecs);
}

}  // namespace
}  // namespace qm::desk
