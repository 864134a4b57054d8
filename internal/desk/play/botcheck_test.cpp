// The anti-automation check and the restart banner against the local test
// peer: a real sign-in, a play scene's link, the login side's check with
// its scripted outcomes and the world side's restart announcement.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "core/game/result.h"
#include "engine/jpeg/testing.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/play/botcheck.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/shell/peer_testing.h"
#include "peer.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string botTestB64(const std::string& raw) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < raw.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(raw[i])) << 16;
    if (i + 1 < raw.size()) v |= uint32_t(uint8_t(raw[i + 1])) << 8;
    if (i + 2 < raw.size()) v |= uint8_t(raw[i + 2]);
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
    out += i + 1 < raw.size() ? a[v >> 6 & 63] : '=';
    out += i + 2 < raw.size() ? a[v & 63] : '=';
  }
  return out;
}

std::string botFixture(const char* name) {
  std::ifstream in(std::string(QM_PEER_FIXTURES) + "/images/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(botPicture, LimitsOfRichTextPictures) {
  EXPECT_FALSE(botPicture(""));
  EXPECT_FALSE(botPicture("not base64!"));
  EXPECT_FALSE(botPicture(botTestB64("GIF89a\x01\x00\x01\x00")));           // not a PNG
  EXPECT_FALSE(botPicture(botTestB64(botFixture("a0002049.png"))));          // 2049 px wide
  // The fake-frame JPEG (a 30000 × 30000 frame behind a fake 16 × 16
  // one): a bot check is a PNG, and this is refused before anything decodes.
  const long peak = engine::testing::peakResidentMB();
  EXPECT_FALSE(botPicture(botTestB64(engine::testing::fakeFrameJpeg())));
  EXPECT_LT(engine::testing::peakResidentMB() - peak, engine::testing::fakeFrameDecodeMB / 3);
  EXPECT_FALSE(botPicture(botTestB64(std::string("\x89PNG\r\n\x1a\n") + std::string(614400, 'x'))));  // too long
  auto big = botPicture(botTestB64(botFixture("b16b16b1.png")));            // 2048 a side: the largest
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width(), 2048);
}

class alertsPeer : public testing::playPeerTest {
 protected:
  void SetUp() override {
    playPeerTest::SetUp();
    resetPlayHooks();
    botTimeout = 400ms;
    g.w = 1280, g.h = 720;
    enter("w1", "ada", testing::kAdaPassword);
  }
  void TearDown() override {
    botTimeout = 20s;
    bannerClock = [] { return std::chrono::steady_clock::now(); };
    bannerAlarm = nullptr;
    g.current.reset();
    resetPlayHooks();
    playPeerTest::TearDown();
  }
  void control(const std::string& path, const json& body) {
    auto r = ctl_->Post(path, body.dump(), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
  }
  std::string code() { return json::parse(ctl_->Get("/__peer/bot")->body)["code"]; }
  int fetches() { return int(requestsTo("POST", "/api/bot/challenge").size()); }
  // Presses Send on the open check with text; waits for the answer.
  void send(const std::string& text) {
    auto d = s->dlg;
    ASSERT_TRUE(d && d->botCheck);
    d->input->value = text;
    s->dlg.reset();
    d->buttons[0].fn();
    EXPECT_EQ(s->toast.text, "Checking...");
    ASSERT_TRUE(pump([&] { return !s->botBusy; }));
  }
  // One order refused with "challenge_required", and the check it opens.
  void refusedOrder() {
    bool done = false;
    s->command("upgrade", {{"entity", 1}}, [&](const game::Result& r) {
      EXPECT_EQ(r.Error, "challenge_required");
      done = true;
    });
    ASSERT_TRUE(pump([&] { return done && !s->botBusy; }));
  }
  Image dialogShot(const std::string& name) {
    Image img = canvas(g.w, g.h);
    testing::tick([&] { s->drawDialog(g, img); });
    testing::saveShot(img, "overlays/" + name);
    return img;
  }

  playScene*& s = scene_;
};

TEST_F(alertsPeer, EveryOutcomeOfTheCheck) {
  peer_->world()->refuseOp("upgrade", "challenge_required");
  // Two refusals in one frame: one fetch, one dialog.
  int refused = 0;
  for (int i = 0; i < 2; ++i)
    s->command("upgrade", {{"entity", 1}}, [&](const game::Result& r) { refused += r.Error == "challenge_required"; });
  ASSERT_TRUE(pump([&] { return refused == 2 && !s->botBusy; }));
  EXPECT_EQ(fetches(), 1);
  ASSERT_TRUE(s->dlg && s->dlg->botCheck);
  EXPECT_EQ(s->dlg->title, "Are you there?");
  EXPECT_EQ(s->dlg->lines.size(), 1u);
  EXPECT_EQ(s->dlg->input->max, 12);
  EXPECT_TRUE(s->dlg->hideCount);
  ASSERT_TRUE(s->dlg->image);
  dialogShot("challenge");
  // Open: another refusal starts nothing.
  refusedOrder();
  EXPECT_EQ(fetches(), 1);

  // Wrong (the second of five): the dialog again with a new picture.
  control("/__peer/bot", {{"wrong", {{"username", "ada"}, {"count", 1}}}});
  send("");
  ASSERT_TRUE(s->dlg && s->dlg->botCheck);
  ASSERT_EQ(s->dlg->lines.size(), 2u);
  EXPECT_EQ(s->dlg->lines[1], "That was not right: 2 of 5 tries used.");
  dialogShot("challenge-wrong");

  control("/__peer/bot", {{"answer", "expired"}});
  send("whatever");
  ASSERT_TRUE(s->dlg && s->dlg->botCheck);
  EXPECT_EQ(s->dlg->lines.back(), "That picture ran out of time. Here is a new one.");

  send(code());
  EXPECT_FALSE(s->dlg);
  EXPECT_EQ(s->toast.text, "Thank you. You can keep playing.");
  EXPECT_FALSE(s->toast.bad);

  struct outcome {
    const char* name;
    json script;
    bool answer;        // the outcome is of the answer (else of the fetch)
    const char* toast;  // empty: the toast stays "Checking..." (or none)
    bool bad;
  } cases[] = {
      {"locked", {{"answer", "locked"}}, true, "Too many wrong answers. The check is locked for an hour.", true},
      {"no longer needed", {{"answer", "not_needed"}}, true, "Checking...", false},
      {"stalled answer", {{"answer", "stall"}, {"delay_ms", 900}}, true, "", true},
      {"not needed at all", {{"challenge", "not_needed"}}, false, "", false},
      {"corrupt picture", {{"challenge", "corrupt"}}, false,
       "The check could not be shown. Try again in a moment.", true},
      // Five wrong answers lock the check: asking again brings no picture to try.
      {"locked for good", {{"wrong", {{"username", "ada"}, {"count", 5}}}}, false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s->toast = {};
    if (c.answer) {
      refusedOrder();
      control("/__peer/bot", c.script);
      send("abc");
    } else {
      control("/__peer/bot", c.script);
      refusedOrder();
    }
    EXPECT_FALSE(s->dlg);
    if (*c.toast) {
      EXPECT_EQ(s->toast.text, c.toast);
    }
    else if (c.bad) EXPECT_FALSE(s->toast.text.empty());
    else EXPECT_TRUE(s->toast.text.empty());
    EXPECT_EQ(s->toast.bad, c.bad);
    EXPECT_FALSE(s->botBusy);
  }

  control("/__peer/bot", {{"wrong", {{"username", "ada"}, {"count", 0}}}});

  // "New picture" fetches again, without a note.
  refusedOrder();
  const int before = fetches();
  auto d = s->dlg;
  ASSERT_TRUE(d);
  s->dlg.reset();
  d->buttons[1].fn();
  ASSERT_TRUE(pump([&] { return !s->botBusy; }));
  EXPECT_EQ(fetches(), before + 1);
  ASSERT_TRUE(s->dlg && s->dlg->botCheck);
  EXPECT_EQ(s->dlg->lines.size(), 1u);
}

TEST_F(alertsPeer, AScriptedRestartCountsDownSoundsOnceAndEnds) {
  int alarms = 0;
  bannerAlarm = [&] { ++alarms; };
  auto offset = 0ms;
  bannerClock = [&] { return std::chrono::steady_clock::now() + offset; };
  control("/__peer/restart", {{"world", "w1"}, {"in_ms", 30 * 60 * 1000}, {"kind", "update"}});
  ASSERT_TRUE(pump([&] { return s->player()->RestartAtMS != 0; }));
  const rect M = mapRect(g);
  const rect r = restartBannerRect(M, g.w, s->restartBannerTop());
  Image img = canvas(g.w, g.h);
  auto frame = [&] {
    img = canvas(g.w, g.h);
    s->drawRestartBanner(g, img, M);
  };
  auto left = [&] { return s->player()->RestartLeft(bannerClock()); };
  // The banner's border: between its bright and its hot red with the pulse.
  auto border = [&](double y) {
    const RGBA c = img.at(int(r.x + r.w / 2), int(y));
    return c.r == 255 && c.g >= bannerBright.g && c.g <= bannerHot.g && c.a == 255;
  };
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(alarms, 1);
  ASSERT_TRUE(left());
  EXPECT_GT(left()->Left, 29min + 58s);
  // A second may pass on a busy machine between the announcement and here.
  const std::string title = restartBannerText(left()->Left, left()->Kind).title;
  EXPECT_TRUE(title == "SERVER IS RESTARTING IN 30:00" || title == "SERVER IS RESTARTING IN 29:59") << title;
  EXPECT_TRUE(border(r.y));

  // The go-to pane open: the banner moves under it.
  s->nav.gotoOpen = true;
  const double top = s->restartBannerTop();
  EXPECT_DOUBLE_EQ(top, gotoPaneRect(*s).y + gotoPaneRect(*s).h + 8);
  img = canvas(g.w, g.h);
  drawGotoPane(*s, g, img);
  s->drawRestartBanner(g, img, M);
  testing::saveShot(img, "overlays/banner-under-goto");
  EXPECT_TRUE(border(top));
  s->nav.gotoOpen = false;

  offset = 30min + 1s;
  frame();
  EXPECT_EQ(left()->Left, 0ms);
  EXPECT_EQ(restartBannerText(left()->Left, left()->Kind).title, "SERVER IS RESTARTING NOW");
  EXPECT_TRUE(border(r.y));
  EXPECT_EQ(alarms, 1);
  EXPECT_TRUE(s->restart.restartAlerted);

  offset = 30min + 181s;
  frame();
  EXPECT_FALSE(left());
  EXPECT_FALSE(s->restart.restartAlerted);
  EXPECT_EQ(img.at(int(r.x + r.w / 2), int(r.y)), colBG);

  // A new announcement sounds again; taking it back removes the banner.
  offset = 0ms;
  frame();
  EXPECT_EQ(alarms, 2);
  control("/__peer/restart", {{"world", "w1"}, {"clear", true}});
  ASSERT_TRUE(pump([&] { return s->player()->RestartAtMS == 0; }));
  frame();
  EXPECT_FALSE(s->restart.restartAlerted);
  EXPECT_EQ(img.at(int(r.x + r.w / 2), int(r.y)), colBG);
}

}  // namespace
}  // namespace qm::desk
