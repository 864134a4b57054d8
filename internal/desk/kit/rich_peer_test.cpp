// Rich-text pictures against the local peer's world side over loopback.
#include <httplib.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/auth/client.h"
#include "core/auth/signin.h"
#include "internal/desk/kit/events.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/testing.h"
#include "internal/lang/lang.h"
#include "peer.h"
#include "world/server.h"

namespace qm::desk {
namespace {

// Runs picture downloads end to end: a peer started in the test process serves the bytes, and a
// richHost fetches, decodes and draws them. Set-up signs in first, because the world's address and
// the session token feed the host's picture source. Laying out parsed text asks for its pictures,
// background threads fetch them, and each result comes back as a closure in the event queue. The
// test thread plays the UI thread: waitIdle must run those closures before picture state, the
// request log or pixels are checked.
class richPeerTest : public testing::kitTest {
 protected:
  void SetUp() override {
    kitTest::SetUp();
    peer::PeerOptions o;
    o.fixtures = QM_PEER_FIXTURES;
    o.quiet = true;
    o.worldPort = 0;
    peer_ = std::make_unique<peer::Peer>(o);
    ASSERT_NE(peer_->start(0), 0) << peer_->error();
    ASSERT_NE(peer_->world(), nullptr);
    auth::Client c;
    c.BaseURL = "http://127.0.0.1:" + std::to_string(peer_->port());
    auto s = c.LoginWith(auth::Ctx::withTimeout(std::chrono::seconds(30)), "ada", "correct horse battery staple", "",
                         nullptr);
    ASSERT_TRUE(s) << s.error().text();
    token_ = s->Token;
    world_ = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w1//";  // trailing "/" are cut
    host.events = events;
    // Called as each download starts, not once here, so a later change to token_ reaches the next
    // picture. It runs on the thread that asks for pictures or takes their results, so token_
    // needs no lock.
    host.source = [this] { return picSource{world_, token_}; };
  }
  void TearDown() override {
    // Comes before the stop so that downloads under way still get their answers from a running
    // peer.
    waitIdle();
    if (peer_) peer_->stop();
    kitTest::TearDown();
  }
  // Only a queued closure clears a picture's loading flag, so the queue is drained before the
  // flags are read. Those closures also start downloads that were waiting for a place. Returns
  // false if something still loads after 20 seconds.
  bool waitIdle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      while (auto f = events->take()) f();
      bool busy = false;
      // The store is made by the first request for a picture, so it is null until then.
      if (host.store)
        for (auto& [id, p] : host.store->pics) busy = busy || p.loading;
      if (!busy) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Counts requests whatever their answer was, so a refused or missing picture counts too.
  int gets(const std::string& path) {
    int n = 0;
    for (auto& r : peer_->world()->requests())
      if (r["method"] == "GET" && r["path"] == path) ++n;
    return n;
  }

  std::unique_ptr<peer::Peer> peer_;
  std::string token_, world_;
  // Shared because every download's job holds the queue as well and may outlive the host.
  std::shared_ptr<eventQueue> events = std::make_shared<eventQueue>(64);
  richHost host;
};

TEST_F(richPeerTest, APictureShownByTwoTextsIsFetchedOnceAndDrawn) {
  auto welcome = parseRich("Welcome!\n![our castle](img:c0ffee01)");
  auto news = parseRich("![the castle again](img:c0ffee01)");
  host.richLayout(welcome, 300);
  // The first layout already entered this id in the store, so this one finds the entry and queues
  // nothing.
  host.richLayout(news, 300);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(gets("/w1/api/images/c0ffee01"), 1);
  EXPECT_EQ(host.picVer(), 1);
  const picState& p = host.pic("c0ffee01");
  ASSERT_TRUE(p.img);
  EXPECT_EQ(p.w, 40);
  EXPECT_EQ(p.h, 30);

  // Laid out again because the earlier blocks were sized for the loading placeholder.
  auto [blocks, total] = host.richLayout(welcome, 300);
  EXPECT_EQ(total, 21 + 30 + 8);
  Image img = canvas(320, 80);
  host.drawRich(img, welcome, blocks, true, {0, 0, 312, total}, 0);
  testing::saveShot(img, "rich_peer_picture");
  // The 40 wide picture is centred in 300, so it starts at x = (300 - 40) / 2 = 130. Its top is 4
  // below the 21 high text line, and 15 further down is its middle row.
  EXPECT_EQ(img.at(130 + 2, 21 + 4 + 15), (RGBA{200, 40, 40, 255}));
  EXPECT_EQ(img.at(130 + 37, 21 + 4 + 15), (RGBA{40, 60, 200, 255}));
}

TEST_F(richPeerTest, OversizeTooLargeBrokenAndMissingPicturesShowNotAvailable) {
  // 2049 × 10 by its header; a small picture in a file over 600 KiB; no
  // picture at all; an id the world does not have.
  const std::vector<std::string> ids = {"a0002049", "f1a7f1a7", "0000dead", "12345678"};
  std::string src;
  for (auto& id : ids) src += "![x](img:" + id + ")\n";
  auto lines = parseRich(src);
  host.richLayout(lines, 300);
  ASSERT_TRUE(waitIdle());
  for (auto& id : ids) {
    EXPECT_TRUE(host.pic(id).failed) << id;
    EXPECT_EQ(gets("/w1/api/images/" + id), 1) << id;
  }
  // Each ended download raises the version once, failed or not.
  EXPECT_EQ(host.picVer(), 4);

  auto [blocks, total] = host.richLayout(lines, 300);
  Image img = canvas(320, static_cast<int>(total));
  host.drawRich(img, lines, blocks, true, {0, 0, 312, total}, 0);
  testing::saveShot(img, "rich_peer_not_available");
  Image ref = canvas(320, 80);
  fillRect(ref, 0, 4, 300, 72, colBG);
  strokeRect(ref, 0, 4, 300, 72, 1, colLine);
  drawText(ref, lang::T("richtext.picture_not_available"), 12, 4 + (72 - 16) / 2.0, 14, colDim);
  const auto want = ref.subImage({0, 0, 312, 80}).readPixels();
  ASSERT_EQ(blocks.size(), ids.size() + 1);  // and the empty line after the last
  for (size_t i = 0; i < ids.size(); ++i) {
    // A placeholder block is 80 high, so the four start at y = 0, 80, 160 and 240.
    const int y = static_cast<int>(blocks[i].y);
    EXPECT_EQ(img.subImage({0, y, 312, y + 80}).readPixels(), want) << ids[i];
  }
}

TEST_F(richPeerTest, ThePictureRouteChecksTheTokenAndServesOnlyPlainIds) {
  httplib::Client c("127.0.0.1", peer_->worldPort());
  httplib::Headers bearer = {{"Authorization", "Bearer " + token_}};
  auto ok = c.Get("/w1/api/images/c0ffee01", bearer);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->get_header_value("Content-Type"), "image/png");
  EXPECT_TRUE(ok->body.starts_with("\x89PNG"));

  auto none = c.Get("/w1/api/images/c0ffee01");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 401);
  auto wrong = c.Get("/w1/api/images/c0ffee01", {{"Authorization", "Bearer not-a-session"}});
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  for (const char* bad : {"/w1/api/images/..%2Fworlds", "/w1/api/images/C0FFEE01", "/w1/api/images/",
                          "/w1/api/images/c0ffee01.png"}) {
    // Sent with the valid token, so the 404 comes from the path and not from the sign-in check.
    auto r = c.Get(bad, bearer);
    ASSERT_TRUE(r) << bad;
    EXPECT_EQ(r->status, 404) << bad;
  }

  // Without a token the client's fetch fails too: the picture is not shown.
  token_.clear();
  host.richLayout(parseRich("![x](img:b16b16b1)"), 300);
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(host.pic("b16b16b1").failed);
}

}  // namespace
}  // namespace qm::desk
