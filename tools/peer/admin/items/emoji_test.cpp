/*
 * Sends made-up pictures and edits to the staff emoji route and checks the error code, the list
 * and the served bytes. The picture helpers write little more than the header the server reads,
 * b64 wraps the bytes for the JSON body, and add posts them. The route checks an upload in a fixed
 * order (name form, name taken, Base64, byte count, signature, pixels, number of emoji), so each
 * bad upload must pass all the checks before the one it is meant to fail.
 */
#include "peer_testing.h"

#include "engine/jpeg/testing.h"

namespace qm::peer {
namespace {

// Standard Base64 of bytes, for the bodies of the tests.
std::string b64(const std::string& in) {
  static const char* d = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    unsigned v = unsigned((unsigned char)in[i]) << 16;
    // The cast matters where char is signed: a byte of 128 or more, such as 0xFF, would widen to a
    // negative number, and its high bits would overwrite the byte before it in v.
    if (i + 1 < in.size()) v |= unsigned((unsigned char)in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= unsigned((unsigned char)in[i + 2]);
    out += d[v >> 18 & 63];
    out += d[v >> 12 & 63];
    // A last group short of three bytes is filled up with "=", since the server refuses a length
    // that is not a multiple of 4. The single byte "P" (0x50) becomes "UA==".
    out += i + 1 < in.size() ? d[v >> 6 & 63] : '=';
    out += i + 2 < in.size() ? d[v & 63] : '=';
  }
  return out;
}

// The header of a w × h GIF: what the checks read.
std::string gifOf(int w, int h) {
  std::string s = "GIF89a";
  // A GIF stores its sides low byte first: a width of 257 is the bytes 1, 1. The three zeros
  // finish the screen descriptor.
  s += {char(w), char(w >> 8), char(h), char(h >> 8), 0, 0, 0};
  return s + ";";
}
std::string pngOf(int w, int h) {
  // The length is given because the text holds zero bytes; without it the string would end before
  // "IHDR". 16 is the signature (8), the chunk length (4) and the chunk name (4), so the width
  // starts at byte 16, where the server looks.
  std::string s("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
  // A PNG stores its sides high byte first, four bytes each: 300 is 0, 0, 1, 44.
  for (int v : {w, h}) s += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  return s + std::string(5, '\0');
}

class Emoji : public SigridPeerTest {
 protected:
  Reply add(const std::string& name, const std::string& bytes) {
    return call("POST", "/api/admin/emoji", {{"action", "add"}, {"name", name}, {"premium", false}, {"data_b64", b64(bytes)}},
                sigrid);
  }
};

TEST_F(Emoji, AnUploadIsCheckedForSignatureBytesPixelsNameAndCount) {
  struct Case {
    const char* what;
    std::string name, bytes;
    const char* error;
  };
  // The padded GIF keeps a good signature and size, so only its 14 + 262,144 bytes can fail it.
  // The empty upload is "too_big" as well, since one code covers both ends of the byte range.
  for (const auto& c : {
           Case{"text", "words", "just text", "bad_type"},
           Case{"empty", "nothing", "", "too_big"},
           Case{"over 256 KB", "huge", gifOf(8, 8) + std::string(262144, '\0'), "too_big"},
           Case{"257 wide", "wide", gifOf(257, 8), "too_large"},
           Case{"a PNG 300 high", "tall", pngOf(8, 300), "too_large"},
           Case{"0 wide", "thin", pngOf(0, 8), "too_large"},
           // A JPEG's size is the frame libjpeg reads: the fake-frame file
           // holds a fake 16 x 16 one where the old walk of the markers
           // landed, and is 30000 x 30000.
           Case{"the fake-frame JPEG", "fake_frame", engine::testing::fakeFrameJpeg(), "too_large"},
           Case{"a JPEG 257 wide after fill bytes", "filled",
                engine::testing::jpegWith("\xFF\xFF" + engine::testing::jpegFrame(0xC0, 257, 8)), "too_large"},
           Case{"a JPEG with no frame", "frameless", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(64, '\0'),
                "bad_type"},
           Case{"a capital", "Smile", gifOf(8, 8), "bad_name"},
           Case{"one letter", "a", gifOf(8, 8), "bad_name"},
           Case{"25 letters", std::string(25, 'a'), gifOf(8, 8), "bad_name"},
           Case{"a taken name", "leaf", gifOf(8, 8), "taken"},
       }) {
    SCOPED_TRACE(c.what);
    auto r = add(c.name, c.bytes);
    EXPECT_GE(r.status, 400) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), c.error) << r.raw;
  }
  // Posted without add, which would encode the text properly. Four characters pass the length
  // check, so it is the "!" itself that is refused.
  auto bad = call("POST", "/api/admin/emoji", {{"action", "add"}, {"name", "x_y"}, {"premium", false}, {"data_b64", "!!!!"}},
                  sigrid);
  EXPECT_EQ(bad.body.value("error", ""), "bad_data");

  // A true JPEG of the largest side passes, its markers laid as they may be.
  ASSERT_EQ(add("jpeg_edge", engine::testing::jpegWith(std::string("\xFF\0", 2) +
                                                        engine::testing::jpegFrame(0xC0, 256, 256))).status,
            200);
  // Up to 50 uploaded emoji: the fixtures' five, that one and 44 more.
  for (int i = 0; i < 44; ++i) ASSERT_EQ(add("e" + std::to_string(i), pngOf(256, 256)).status, 200) << i;
  // The name and picture are good, so only the count can refuse this one. The sum of 50 also shows
  // that none of the refused uploads above left an entry behind.
  EXPECT_EQ(add("one_more", gifOf(8, 8)).body.value("error", ""), "too_many");
}

TEST_F(Emoji, ANewPictureIsServedWithItsVersionRaisedAndCodesStayUnique) {
  ASSERT_EQ(add("party", gifOf(16, 16)).status, 200);
  // Read with an empty token, from the public list and not the staff one.
  auto list = call("GET", "/api/emoji", json(), "");
  std::string ver;
  for (const json& e : list.body["emoji"])
    if (e["name"] == "party") ver = e["ver"];
  ASSERT_FALSE(ver.empty()) << list.raw;
  auto again = call("POST", "/api/admin/emoji",
                    {{"action", "replace"}, {"name", "party"}, {"premium", false}, {"data_b64", b64(gifOf(20, 20))}}, sigrid);
  ASSERT_EQ(again.status, 200) << again.raw;
  for (const json& e : again.body["emoji"])
    if (e["name"] == "party") {
      // Only a difference is asked for: the version comes from one counter shared by all emoji, so
      // its exact value depends on what was uploaded before.
      EXPECT_NE(e["ver"], ver);
    }
  // Fetched through the HTTP client itself, because the answer is the picture's bytes and not
  // JSON.
  auto pic = cli_->Get("/api/emoji/party");
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->body, gifOf(20, 20));

  auto code = [&](const std::string& name, const std::string& c) {
    return call("POST", "/api/admin/emoji", {{"action", "code"}, {"name", name}, {"code", c}}, sigrid);
  };
  EXPECT_EQ(code("party", "leaf").body.value("error", ""), "code_taken") << "another emoji's name";
  // Wrong twice over: too short, and a capital.
  EXPECT_EQ(code("party", "P").body.value("error", ""), "bad_code");
  EXPECT_EQ(code("party", "hat").status, 200);
  EXPECT_EQ(code("leaf", "hat").body.value("error", ""), "code_taken") << "another emoji's code";
  // An empty code takes the code away. It skips the uniqueness check, so any number of emoji may
  // have none.
  EXPECT_EQ(code("party", "").status, 200);

  auto size = [&](const json& b) {
    json body = b;
    body["action"] = "size";
    body["name"] = "party";
    return call("POST", "/api/admin/emoji", body, sigrid);
  };
  // Only the width is wrong, one below the range of 8 to 256; the height is the lowest allowed.
  EXPECT_EQ(size({{"mode", "custom"}, {"w", 7}, {"h", 8}}).status, 400);
  EXPECT_EQ(size({{"mode", "huge"}, {"w", 0}, {"h", 0}}).status, 400);
  EXPECT_EQ(size({{"mode", "custom"}, {"w", 64}, {"h", 32}}).status, 200);
  // The picture of "party" was replaced above, but a replacement marks only a built-in emoji as
  // overridden, and reset needs that mark.
  EXPECT_EQ(call("POST", "/api/admin/emoji", {{"action", "reset"}, {"name", "party"}}, sigrid).status, 400)
      << "an uploaded emoji has no original";
  EXPECT_EQ(call("POST", "/api/admin/emoji", {{"action", "delete"}, {"name", "smile"}}, sigrid).status, 400)
      << "a built-in one is not deleted";
  EXPECT_EQ(call("POST", "/api/admin/emoji", {{"action", "shout"}, {"name", "party"}}, sigrid).status, 400);
}

// A body with a field the route does not know, a field of another kind or
// (emoji) a field its action needs left out is refused as "bad_request"
// before anything changes, on every items write of this folder.
TEST_F(Emoji, EveryItemsWriteRefusesABodyItCannotRead) {
  struct Case {
    const char* path;
    json body;
    // The field the answer must name, so that a refusal for some other reason does not pass.
    const char* field;
  };
  const Case cases[] = {
      {"/api/admin/emoji", {{"action", "add"}, {"name", "leafy"}, {"premium", false}}, "data_b64"},
      {"/api/admin/emoji", {{"action", "replace"}, {"name", "smile"}, {"data_b64", b64(gifOf(8, 8))}}, "premium"},
      {"/api/admin/emoji", {{"action", "code"}, {"name", "smile"}}, "code"},
      {"/api/admin/emoji", {{"action", "size"}, {"name", "smile"}, {"mode", "custom"}, {"w", 20}}, "h"},
      {"/api/admin/emoji", {{"name", "smile"}}, "action"},
      {"/api/admin/emoji", {{"action", "flag"}, {"name", "smile"}, {"premium", "yes"}}, "premium"},
      {"/api/admin/emoji", {{"action", "delete"}, {"name", "smile"}, {"force", true}}, "force"},
      {"/api/admin/items/defaults", {{"items", json::array()}, {"world", "w1"}}, "world"},
      {"/api/admin/items/shop", {{"item", "vision_orb"}, {"price", "5"}}, "price"},
      {"/api/admin/worlds/w1/items/follow", {{"follow", 1}}, "follow"},
      {"/api/admin/worlds/w1/items/sync-global", {{"now", true}}, "now"},
      {"/api/admin/worlds/w1/items", {{"orb_radius", 5}, {"colour", "red"}}, "colour"},
      {"/api/admin/worlds/w1/items", {{"limits", json::array()}}, "limits"},
  };
  // Taken before the refused writes, to be compared with the list after them.
  const json emoji = call("GET", "/api/admin/emoji", nullptr, sigrid).body;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body.dump());
    const Reply r = call("POST", c.path, c.body, sigrid);
    EXPECT_EQ(r.status, 400) << r.raw;
    // The general code, not an action's own: "premium" sent as text is stopped while the body is
    // read, before the flag action could answer "bad_flag".
    EXPECT_EQ(r.body.value("error", ""), "bad_request");
    EXPECT_EQ(r.body.value("field", ""), c.field);
  }
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body, json::array());
  // The whole document is compared, so a changed flag, code, size or version of any emoji would
  // show.
  EXPECT_EQ(call("GET", "/api/admin/emoji", nullptr, sigrid).body, emoji);
}

}  // namespace
}  // namespace qm::peer
