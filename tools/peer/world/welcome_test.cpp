// The world's welcome message on the peer: every player reads it, only
// two-factor staff of level 2 (or super administrators) change it.
#include "world/orders_testing.h"

#include "engine/jpeg/testing.h"

namespace qm::peer {
namespace {

class WorldWelcome : public WorldOrders {
 protected:
  // grace signed in with two-factor, her roles set first.
  std::unique_ptr<orderSocket> grace(const json& set) {
    setAccount("grace", set);
    auto secret = unbase32(kOrdersGraceSecret);
    const std::string code = totpAt(*secret, peer_->nowMs() / 30000 - 1 + step_++);
    return std::make_unique<orderSocket>(peer_->worldPort(), signIn("grace", "two factors are better", code));
  }
  // grace's token as world staff of level 2, signed in with two-factor.
  std::string staffToken() {
    setAccount("grace", {{"world_roles", {{"w1", 2}}}});
    const std::string code = totpAt(*unbase32(kOrdersGraceSecret), peer_->nowMs() / 30000 - 1 + step_++);
    return signIn("grace", "two factors are better", code);
  }
  void SetUp() override {
    WorldOrders::SetUp();
    // The sign-ins take the steps one before now, now and one after: start
    // early enough in a step that they all fit the peer's window.
    roomInStep();
  }
  int step_ = 0;
};

TEST_F(WorldWelcome, SetChangeAndRemoveUnderTheStaffRule) {
  const json none = ada_->order("welcome", json::object());
  ASSERT_TRUE(none.value("ok", false)) << none.dump();
  EXPECT_FALSE(none["data"].value("set", true));

  // A player, a level-3 staff member and a super administrator without
  // two-factor are refused.
  EXPECT_EQ(ada_->order("welcome_set", {{"text", "Hi"}}).value("error", ""), "forbidden");
  orderSocket mira(peer_->worldPort(), signIn("mira", "staff keys open doors"));
  ASSERT_TRUE(mira.open());
  EXPECT_EQ(mira.order("welcome_set", {{"text", "Hi"}}).value("error", ""), "forbidden");
  auto three = grace({{"world_roles", {{"w1", 3}}}});
  ASSERT_TRUE(three->open());
  EXPECT_EQ(three->order("welcome_set", {{"text", "Hi"}}).value("error", ""), "forbidden");

  auto two = grace({{"world_roles", {{"w1", 2}}}});
  ASSERT_TRUE(two->open());
  const json a = two->order("welcome_set", {{"text", "Welcome, {10,12}!"}});
  ASSERT_TRUE(a.value("ok", false)) << a.dump();
  EXPECT_TRUE(a["data"].value("set", false));
  const std::string h1 = a["data"].value("hash", "");
  EXPECT_FALSE(h1.empty());
  const json read = ada_->order("welcome", json::object());
  EXPECT_EQ(read["data"].value("text", ""), "Welcome, {10,12}!");
  EXPECT_EQ(read["data"].value("hash", ""), h1);
  // The same text again is still a change: a new hash.
  const json again = two->order("welcome_set", {{"text", "Welcome, {10,12}!"}});
  EXPECT_NE(again["data"].value("hash", ""), h1);

  // 4000 code points pass, 4001 do not (counted as characters, not bytes).
  std::string full;
  for (int i = 0; i < 4000; ++i) full += "\xc3\xa9";
  EXPECT_TRUE(two->order("welcome_set", {{"text", full}}).value("ok", false));
  const json over = two->order("welcome_set", {{"text", full + "x"}});
  EXPECT_EQ(over.value("error", ""), "too_long");
  EXPECT_TRUE(over.value("message", "").starts_with("world: ")) << over.dump();
  EXPECT_EQ(ada_->order("welcome", json::object())["data"].value("text", ""), full);

  const json gone = two->order("welcome_set", {{"text", ""}});
  ASSERT_TRUE(gone.value("ok", false));
  EXPECT_FALSE(gone["data"].value("set", true));
  EXPECT_FALSE(ada_->order("welcome", json::object())["data"].value("set", true));
  EXPECT_EQ(two->order("welcome_set", json::object()).value("error", ""), "bad_request");
}

TEST_F(WorldWelcome, PicturesAreForLevelTwoSniffedCappedAndKeptWhileUsed) {
  const std::string token = staffToken();
  ASSERT_FALSE(token.empty());
  httplib::Client w("127.0.0.1", peer_->worldPort());
  const httplib::Headers staff{{"Authorization", "Bearer " + token}};
  const httplib::Headers player{{"Authorization", "Bearer " + signIn("ada", "correct horse battery staple")}};
  auto status = [](const httplib::Result& r) { return r ? r->status : 0; };

  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x20\0\0\0\x10", 24);
  EXPECT_EQ(status(w.Get("/w1/api/images", player)), 403) << "a player manages no pictures";
  EXPECT_EQ(status(w.Post("/w1/api/images", player, png, "image/png")), 403);
  EXPECT_EQ(status(w.Post("/w1/api/images/prune", player, "{}", "application/json")), 403);

  // The bytes decide the type; a GIF is refused whatever it claims to be.
  auto gif = w.Post("/w1/api/images", staff, std::string("GIF89a\x01\0\x01\0", 10), "image/png");
  EXPECT_EQ(status(gif), 415);
  EXPECT_TRUE(json::parse(gif->body).value("message", "").starts_with("images: "));
  EXPECT_EQ(status(w.Post("/w1/api/images", staff, png + std::string(512 * 1024 + 1 - png.size(), '\0'), "image/png")),
            413);
  auto a = w.Post("/w1/api/images", staff, png + std::string(512 * 1024 - png.size(), '\0'), "image/jpeg");
  ASSERT_EQ(status(a), 200) << (a ? a->body : "");
  const std::string idA = json::parse(a->body).value("id", "");
  auto b = w.Post("/w1/api/images", staff, std::string("\xFF\xD8\xFF\xE0", 4) + std::string(100, '\0'), "image/jpeg");
  ASSERT_EQ(status(b), 200);
  const std::string idB = json::parse(b->body).value("id", "");
  // "max_bytes" holds: 2 MiB in all.
  int full = 0;
  for (int i = 0; i < 4; ++i)
    full = status(w.Post("/w1/api/images", staff, png + std::string(512 * 1024 - png.size(), '\0'), "image/png"));
  EXPECT_EQ(full, 413);

  orderSocket two(peer_->worldPort(), token);
  ASSERT_TRUE(two.open());
  ASSERT_TRUE(two.order("welcome_set", {{"text", "Look: ![x](img:" + idA + ")"}}).value("ok", false));
  const json list = json::parse(w.Get("/w1/api/images", staff)->body);
  EXPECT_EQ(list.value("max_bytes", 0), 2 << 20);
  for (const json& e : list["images"]) {
    EXPECT_EQ(e.value("in_use", false), e["id"] == idA) << e.dump();
    if (e["id"] == idA) {
      EXPECT_EQ(std::pair(e.value("w", 0), e.value("h", 0)), std::pair(32, 16));
    }
  }
  // Every player sees a picture; the used one stays through DELETE and prune.
  EXPECT_EQ(status(w.Get("/w1/api/images/" + idA, player)), 200);
  EXPECT_EQ(status(w.Delete("/w1/api/images/" + idA, staff)), 409);
  EXPECT_EQ(status(w.Delete("/w1/api/images/..%2Fprune", staff)), 404);
  EXPECT_EQ(status(w.Delete("/w1/api/images/" + idB, staff)), 200);
  EXPECT_EQ(status(w.Get("/w1/api/images/" + idB, player)), 404);
  auto pruned = w.Post("/w1/api/images/prune", staff, "{}", "application/json");
  ASSERT_EQ(status(pruned), 200);
  EXPECT_EQ(json::parse(pruned->body).value("deleted", -1), 2);
  EXPECT_EQ(json::parse(w.Get("/w1/api/images", staff)->body)["images"].size(), 1u);
}

// A JPEG's size is the one libjpeg reads (the clients' decoder): the
// fake-frame file, whose fake 16 × 16 frame header the peer's own marker walk
// read, is 30000 × 30000 and refused; a JPEG's true size is listed.
TEST_F(WorldWelcome, AJpegIsSizedAsTheDecoderReadsItAndRefusedPastTheClientsSide) {
  const std::string token = staffToken();
  ASSERT_FALSE(token.empty());
  httplib::Client w("127.0.0.1", peer_->worldPort());
  const httplib::Headers staff{{"Authorization", "Bearer " + token}};
  namespace jt = engine::testing;

  auto fake = w.Post("/w1/api/images", staff, jt::fakeFrameJpeg(), "image/jpeg");
  ASSERT_TRUE(fake);
  EXPECT_EQ(fake->status, 413) << fake->body;
  EXPECT_EQ(json::parse(fake->body).value("error", ""), "too_many_pixels");
  EXPECT_EQ(json::parse(fake->body).value("message", ""), "images: a picture can be at most 2048 x 2048 pixels");
  // Past the side, however its markers are laid: a stuffed FF 00, fill
  // bytes and a marker without a length before the frame.
  const std::string frame = jt::jpegFrame(0xC0, 2049, 9);
  for (const std::string& before : {std::string("\xFF\0", 2), std::string("\xFF\xFF\xFF"), std::string("\xFF\xD0")}) {
    auto r = w.Post("/w1/api/images", staff, jt::jpegWith(before + frame), "image/jpeg");
    EXPECT_EQ(r ? r->status : 0, 413);
  }
  // The largest side passes, and a JPEG's size is the frame libjpeg reads,
  // not the one inside a comment before it.
  auto edge = w.Post("/w1/api/images", staff, jt::jpegWith(jt::jpegFrame(0xC0, 2048, 5)), "image/jpeg");
  ASSERT_EQ(edge ? edge->status : 0, 200);
  auto ok = w.Post("/w1/api/images", staff,
                   jt::jpegWith(std::string("\xFF\0", 2) + jt::jpegSegment(0xFE, jt::jpegFrame(0xC0, 16, 16)) +
                                jt::jpegFrame(0xC2, 40, 30), 3, true),
                   "image/jpeg");
  ASSERT_EQ(ok ? ok->status : 0, 200) << (ok ? ok->body : "");
  const std::string id = json::parse(ok->body).value("id", "");
  int seen = 0;
  const json listed = json::parse(w.Get("/w1/api/images", staff)->body);
  for (const json& e : listed["images"]) {
    if (e.value("id", "") != id) continue;
    ++seen;
    EXPECT_EQ(std::pair(e.value("w", 0), e.value("h", 0)), std::pair(40, 30));
  }
  EXPECT_EQ(seen, 1) << listed.dump();
}

TEST_F(WorldWelcome, TheHintsCatalogIsServedWithoutAToken) {
  httplib::Client c("127.0.0.1", peer_->port());
  auto r = c.Get("/api/hints");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  const json j = json::parse(r->body);
  int militia = 0;
  for (const json& h : j["hints"]) militia += h.value("id", "") == "militia";
  EXPECT_EQ(militia, 2) << "a repeated id";
  EXPECT_FALSE(j.value("version", "").empty());
}

}  // namespace
}  // namespace qm::peer
