#include "internal/desk/kit/rich.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <span>
#include <thread>

#include "engine/jpeg/testing.h"
#include "engine/pixels.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/emoji_net.h"
#include "internal/desk/kit/events.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/kit/utf8.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using testing::kitTest;

std::string fixture(const std::string& name) {
  std::ifstream in(QM_SOURCE_DIR "/tools/peer/fixtures/images/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A line as one readable text: "text|kind:target@from-to" per span, or "pic:id/alt".
std::string describe(const richLine& l) {
  if (!l.imgID.empty()) return "pic:" + l.imgID + "/" + l.imgAlt;
  std::string s = utf8::encode(l.text);
  for (const richSpan& sp : l.spans) {
    s += "|" + sp.kind + ":" + sp.target + "@" + std::to_string(sp.from) + "-" + std::to_string(sp.to);
    if (sp.kind == "coord") s += "=" + std::to_string(sp.x) + "," + std::to_string(sp.y);
  }
  return s;
}

std::vector<std::string> describeAll(std::string_view src) {
  std::vector<std::string> out;
  for (const richLine& l : parseRich(src)) out.push_back(describe(l));
  return out;
}

TEST(RichMarkup, ParsesEveryConstructAndKeepsWhatDoesNotParseAsTyped) {
  struct tc {
    std::string src;
    std::vector<std::string> want;
  };
  const std::vector<tc> cases = {
      {"See [our site](https://example.com/a) for more",
       {"See our site for more|web:https://example.com/a@4-12"}},
      {"[  ](https://example.com)", {"https://example.com|web:https://example.com@0-19"}},
      {"[x](http://example.com)", {"[x](http://example.com)"}},
      {"![x](https://example.com)", {"![x](https://example.com)"}},
      {"![a cat](img:0a1b2c3d)", {"pic:0a1b2c3d/a cat"}},
      {"![a cat](img:0A1B2C3D)", {"![a cat](img:0A1B2C3D)"}},
      {"![a cat](img:0a1b2c3)", {"![a cat](img:0a1b2c3)"}},
      {"before ![p]( img:0a1b2c3d ) after", {"before ", "pic:0a1b2c3d/p", " after"}},
      {"Go to { 12 , -34 } now", {"Go to {12,-34} now|coord:@6-14=12,-34"}},
      {"{123456,1}", {"{123456,1}"}},
      {"[Mail](app:mail)", {"Mail|app:mail@0-4"}},
      {"[](app:forum)", {"forum|app:forum@0-5"}},
      {"[Shop](app:shop)", {"[Shop](app:shop)"}},
      {"[a](https://x.example) [b](app:chat)", {"a b|web:https://x.example@0-1|app:chat@2-3"}},
      {"héllo [wörld](https://example.com) ✓", {"héllo wörld ✓|web:https://example.com@6-11"}},
      {"one\r\ntwo\n\nthree", {"one", "two", "", "three"}},
      {"", {""}},
      {"[no](https://example.com\n)", {"[no](https://example.com", ")"}},
  };
  for (const tc& c : cases) EXPECT_EQ(describeAll(c.src), c.want) << c.src;
}

TEST(RichMarkup, WebTargetsAreHttpsOfBoundedLengthWithoutUnsafeCharacters) {
  const std::string base = "https://example.com/";
  const std::string at300 = base + std::string(300 - base.size(), 'a');
  struct tc {
    std::string t;
    bool ok;
  };
  const std::vector<tc> cases = {
      {at300, true},          {at300 + "a", false},         {"https://abc", true},
      {"https://ab", false},  {"http://example.com", false}, {"https://exa mple.com", false},
      {"https://e.com/\"x", false}, {"https://e.com/'x", false}, {"https://e.com/<x>", false},
      {"https://e.com/\\x", false}, {"https://e.com/\tx", false}, {"HTTPS://example.com", false},
  };
  for (const tc& c : cases) EXPECT_EQ(okWebTarget(c.t), c.ok) << c.t;
}

TEST(RichPictures, HeaderSizeOfEachFormat) {
  auto png = [](uint32_t w, uint32_t h) {
    std::string b = "\x89PNG\r\n\x1a\n";
    b += std::string("\0\0\0\x0dIHDR", 8);
    for (uint32_t v : {w, h})
      for (int s = 24; s >= 0; s -= 8) b += static_cast<char>((v >> s) & 0xff);
    return b + std::string(5, '\0');
  };
  auto gif = [](int w, int h, int fw, int fh) {
    std::string b = "GIF89a";
    for (int v : {w, h}) b += std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
    b += std::string("\x80\0\0", 3) + std::string(6, '\0');             // a 2-colour global table
    b += std::string("\x21\xf9\x04\0\0\0\0\0", 8);                      // a graphic control extension
    b += '\x2c';
    for (int v : {0, 0, fw, fh}) b += std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
    return b + '\0';
  };
  auto jpeg = [](unsigned char sof, int w, int h) {
    namespace jt = engine::testing;
    // An APP0 segment to skip, then the frame, the tables and a scan.
    return jt::jpegWith(jt::jpegSegment(0xE0, "JFIF") + jt::jpegFrame(sof, w, h), 3, sof == 0xC2);
  };
  using size = std::optional<std::pair<int, int>>;
  EXPECT_EQ(pictureSize(png(40, 30)), size({40, 30}));
  EXPECT_EQ(pictureSize(png(0xffffffffu, 1)), size({0x7fffffff, 1}));
  EXPECT_EQ(pictureSize(gif(10, 10, 10, 10)), size({10, 10}));
  // A first frame larger than the screen it claims is what the decoder allocates.
  EXPECT_EQ(pictureSize(gif(10, 10, 3000, 5)), size({3000, 10}));
  EXPECT_EQ(pictureSize(jpeg(0xC0, 640, 480)), size({640, 480}));
  EXPECT_EQ(pictureSize(jpeg(0xC2, 2049, 7)), size({2049, 7}));
  EXPECT_EQ(pictureSize(png(40, 30).substr(0, 20)), std::nullopt);
  EXPECT_EQ(pictureSize(jpeg(0xC0, 1, 1).substr(0, 13)), std::nullopt);
  // A JPEG's size is the frame libjpeg reads (engine/jpeg/header_test.cpp
  // has the table): not the fake one of the fake-frame file.
  EXPECT_EQ(pictureSize(engine::testing::fakeFrameJpeg()), size({30000, 30000}));
  EXPECT_EQ(pictureSize("BM not one of ours"), std::nullopt);
  EXPECT_EQ(pictureSize(""), std::nullopt);
}

class richTest : public kitTest {
 protected:
  void SetUp() override {
    kitTest::SetUp();
    host.events = events;
    host.source = [] { return picSource{"https://world.example/", "tok"}; };
    host.showDialog = [this](dialog d) { shown = std::move(d); };
    host.hideWelcome = [this] { ++hidden; };
    host.openSocial = [this](int tab) { social.push_back(tab); };
    host.goToLink = [this](int x, int y, std::function<void()> done) {
      gone.push_back({x, y});
      moved = std::move(done);
    };
    openURL = [this](const std::string& u) { opened.push_back(u); };
    picFetch = [this](const picSource& src, const std::string& id,
                      std::stop_token) -> std::expected<std::string, std::string> {
      {
        // Downloads run on their own threads, several at once.
        std::lock_guard lock(fetchMu);
        ++fetches[id];
      }
      EXPECT_EQ(src.token, "tok");
      auto it = files.find(id);
      if (it == files.end()) return std::unexpected(std::string("HTTP 404"));
      return it->second;
    };
  }
  void TearDown() override {
    waitIdle();
    openURL = openURLDefault;
    picFetch = fetchPicture;
    kitTest::TearDown();
  }
  // Runs posted closures until no picture is loading.
  void waitIdle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      while (auto f = events->take()) f();
      bool busy = false;
      if (host.store)
        for (auto& [id, p] : host.store->pics) busy = busy || p.loading;
      if (!busy || std::chrono::steady_clock::now() > end) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::shared_ptr<eventQueue> events = std::make_shared<eventQueue>(64);
  richHost host;
  std::map<std::string, std::string> files = {{"c0ffee01", fixture("c0ffee01.png")},
                                              {"b16b16b1", fixture("b16b16b1.png")},
                                              {"a0002049", fixture("a0002049.png")}};
  std::mutex fetchMu;
  std::map<std::string, int> fetches;
  std::optional<dialog> shown;
  int hidden = 0;
  std::vector<int> social;
  std::vector<std::pair<int, int>> gone;
  std::function<void()> moved;
  std::vector<std::string> opened;
};

// A text of many pictures downloads a few at a time, and the pictures held
// stay within their byte budget, the ones used longest ago going first.
TEST_F(richTest, PicturesDownloadAFewAtATimeAndTheOldestGoPastTheBudget) {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int running = 0, most = 0;
  picFetch = [&](const picSource&, const std::string& id, std::stop_token) -> std::expected<std::string, std::string> {
    std::unique_lock lock(mu);
    most = std::max(most, ++running);
    cv.notify_all();  // the test waits for the first few to run
    cv.wait(lock, [&] { return open; });
    --running;
    std::lock_guard count(fetchMu);
    ++fetches[id];
    return files.at("c0ffee01");  // 40 × 30: 4,800 bytes decoded
  };
  std::string text;
  // Picture ids are eight hexadecimal digits.
  auto idOf = [](int i) { return "cafe000" + std::string(1, "0123456789"[i]); };
  for (int i = 0; i < 10; ++i) text += "![p](img:" + idOf(i) + ")\n";
  auto lines = parseRich(text);
  host.richLayout(lines, 300);
  ASSERT_TRUE(host.store);
  host.store->keepBytes = 3 * 4800;
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return running == picInFlight; }));
  }
  EXPECT_EQ(host.store->waiting.size(), 10u - picInFlight);
  {
    std::lock_guard lock(mu);
    open = true;
  }
  cv.notify_all();
  waitIdle();
  EXPECT_EQ(most, picInFlight);
  EXPECT_EQ(host.store->running, 0);
  EXPECT_LE(host.store->heldBytes, 3u * 4800);
  int held = 0;
  for (auto& [id, p] : host.store->pics) held += p.img ? 1 : 0;
  EXPECT_EQ(held, 3);
  // Asked for again, a dropped picture downloads anew; a held one does not.
  std::string last;
  for (auto& [id, p] : host.store->pics)
    if (p.img) last = id;
  host.pic(idOf(0));
  host.pic(last);
  waitIdle();
  EXPECT_EQ(fetches[idOf(0)], 2);
  EXPECT_EQ(fetches[last], 1);
  EXPECT_TRUE(host.pic(idOf(0)).img);
}

TEST_F(richTest, DecodesAPictureOnlyWithinTheSizeLimits) {
  auto ok = decodePicture(fixture("c0ffee01.png"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->w, 40);
  EXPECT_EQ(ok->h, 30);
  EXPECT_EQ(ok->rgba[0], 200);                  // left half red
  EXPECT_EQ(ok->rgba[(39) * 4 + 2], 200);       // right half blue
  EXPECT_TRUE(decodePicture(fixture("b16b16b1.png")));
  for (const char* bad : {"a0002049.png", "0000dead.png"}) {
    auto r = decodePicture(fixture(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), pictureError) << bad;
  }
}

// A GIF89a of a 2 × 1 screen with a 4-colour table (black, red, green, blue)
// and the given frames, each 2 × 1 at the origin, its two palette indexes as
// literal 3-bit LZW codes (clear, index, clear, index, end).
std::string twoPixelGif(const std::vector<std::array<int, 2>>& frames) {
  std::string g("GIF89a\x02\0\x01\0\x81\0\0", 13);
  g += std::string("\0\0\0\xff\0\0\0\xff\0\0\0\xff", 12);
  for (auto [a, b] : frames) {
    g += std::string("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8);
    g += std::string("\x2c\0\0\0\0\x02\0\x01\0\0\x02", 11);
    const uint32_t codes = 4u | uint32_t(a) << 3 | 4u << 6 | uint32_t(b) << 9 | 5u << 12;
    g += std::string{'\x02', static_cast<char>(codes & 0xff), static_cast<char>(codes >> 8 & 0xff), '\0'};
  }
  return g + ';';
}

TEST_F(richTest, AGifDecodesItsFirstFrameWithOurOwnDecoder) {
  // Red and green first, then blue twice: the first frame is the picture.
  auto first = decodePicture(twoPixelGif({{1, 2}, {3, 3}}));
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->w, 2);
  ASSERT_EQ(first->h, 1);
  EXPECT_EQ(std::vector<uint8_t>(first->rgba.begin(), first->rgba.end()),
            (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255}));
  // A 193-byte GIF whose pixel data hold a stray image descriptor: the image
  // library's reader allocated about 1 GB for it before the size check
  // refused the result. Now it is read by its blocks: the picture the first
  // descriptor gives (4 wide, 1295 high) or a refusal, never more.
  const std::string stray(
      "\107\111\106\070\071\141\004\000\004\000\201\000\000\000\000\000\377\000\000\000\004\000\000\000\377\041\371\004"
      "\005\005\000\000\000\054\000\000\005\005\000\000\012\000\000\000\000\054\006\000\003\000\003\000\173\042\164\171"
      "\160\145\042\072\042\143\150\141\164\042\054\042\155\145\163\163\141\147\145\042\072\133\173\042\151\144\042\072"
      "\061\070\064\064\066\067\064\064\060\067\063\067\064\054\042\150\151\156\144\154\145\042\072\000\000\000\000\000"
      "\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\135\000\000\000"
      "\000\000\000\015\000\000\000\000\054\002\000\002\000\002\000\002\000\000\002\003\334\270\025\000\060\060\061\062"
      "\063\054\042\172\157\156\145\042\072\060\175\175\003\000\000\002\006\224\050\121\242\104\025\000\073",
      193);
  ASSERT_EQ(pictureSize(stray), (std::optional<std::pair<int, int>>{{4, 1295}}));
  if (auto r = decodePicture(stray)) {
    EXPECT_TRUE(r->w <= 4 && r->h <= 1295) << r->w << "x" << r->h;
  }
  // Blocks that end before the first image's data do: nothing to show.
  const std::string cut = twoPixelGif({{1, 2}}).substr(0, 46);
  EXPECT_EQ(decodePicture(cut).error(), pictureError);
}

// A downloaded picture is read only as the format its header was checked
// as: a JPEG header (260 × 260, no NUL byte in it) followed by an SVG was
// read by the image library as the SVG, a 4 × 4 picture.
TEST_F(richTest, APictureIsReadOnlyAsTheFormatItsHeaderNames) {
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)"
                          R"(<rect width="4" height="4" fill="red"/></svg>)";
  // The frame and a scan, but no quantisation table: libjpeg reads the
  // header and its decoder then gives up.
  namespace jt = engine::testing;
  const std::string jpegThenSvg = jt::jpegStart + jt::jpegFrame(0xC0, 260, 260, 1) + jt::jpegScan(1) + svg;
  ASSERT_EQ(pictureSize(jpegThenSvg), (std::optional<std::pair<int, int>>{{260, 260}}));
  EXPECT_FALSE(decodePicture(jpegThenSvg));
  EXPECT_FALSE(decodePicture(svg));
  const auto bytes = [](const std::string& s) { return std::span(reinterpret_cast<const unsigned char*>(s.data()), s.size()); };
  EXPECT_FALSE(decodeEmoji(bytes(jpegThenSvg)));
  // A true PNG still reads, as a picture and as an emoji.
  const std::string png = fixture("c0ffee01.png");
  EXPECT_TRUE(decodePicture(png));
  EXPECT_TRUE(decodeEmoji(bytes(png)));
}

// A JPEG is decoded at the size its header was checked at: for every
// layout of the markers that once parted the old walk from the library, the
// decoder's picture is as large as the header reader said.
TEST_F(richTest, AJpegDecodesAtTheSizeItsHeaderWasCheckedAt) {
  namespace jt = engine::testing;
  const std::string frame = jt::jpegFrame(0xC0, 40, 30);
  struct layout {
    const char* what;
    std::string bytes;
  };
  const std::vector<layout> cases = {
      {"plain", jt::jpegWith(frame)},
      {"stuffed FF 00 before the frame", jt::jpegWith(std::string("\xFF\0", 2) + frame)},
      {"fill bytes before the frame", jt::jpegWith("\xFF\xFF\xFF" + frame)},
      {"RST0 without a length", jt::jpegWith("\xFF\xD0" + frame)},
      {"TEM without a length", jt::jpegWith(std::string("\xFF\x01", 2) + frame)},
      {"a fake frame in a comment first", jt::jpegWith(jt::jpegSegment(0xFE, jt::jpegFrame(0xC0, 16, 16)) + frame)},
      {"progressive", jt::jpegWith(jt::jpegFrame(0xC2, 40, 30), 3, true)},
      {"grey", jt::jpegWith(jt::jpegFrame(0xC0, 40, 30, 1), 1)},
  };
  for (const layout& c : cases) {
    ASSERT_EQ(pictureSize(c.bytes), (std::optional<std::pair<int, int>>{{40, 30}})) << c.what;
    auto px = decodePicture(c.bytes);
    ASSERT_TRUE(px) << c.what << ": " << px.error();
    EXPECT_EQ(std::pair(px->w, px->h), std::pair(40, 30)) << c.what;
    EXPECT_EQ(px->rgba.size(), 40u * 30 * 4) << c.what;
  }
  // One past the side is refused, however the markers lie.
  EXPECT_EQ(decodePicture(jt::jpegWith(std::string("\xFF\0", 2) + jt::jpegFrame(0xC0, 2049, 8))).error(), pictureError);
  EXPECT_EQ(decodePicture(jt::jpegWith("\xFF\xD0" + jt::jpegFrame(0xC2, 8, 2049), 3, true)).error(), pictureError);
}

// The fake-frame file: 65 KB whose real frame is 30000 × 30000
// behind a stuffed FF 00, with a fake 16 × 16 frame in a comment where the old
// walk landed. It is refused before the image library makes its 2.6 GB
// picture, directly and through a download of the store.
TEST_F(richTest, AFakeFrameJpegIsRefusedBeforeItIsDecoded) {
  namespace jt = engine::testing;
  const long before = jt::peakResidentMB();
  const auto r = decodePicture(jt::fakeFrameJpeg());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), pictureError);
  files["fa4ef4a3"] = jt::fakeFrameJpeg();
  auto lines = parseRich("![fake](img:fa4ef4a3)");
  host.richLayout(lines, 300);
  waitIdle();
  const picState& p = host.pic("fa4ef4a3");
  EXPECT_TRUE(p.failed);
  EXPECT_FALSE(p.img);
  EXPECT_LT(jt::peakResidentMB() - before, jt::fakeFrameDecodeMB / 3) << "nothing of its size was made";
}

// Memory that runs out in a picture's thread refuses that picture; the
// process goes on, and so do the other downloads.
TEST_F(richTest, AnAllocationFailureInAPictureThreadIsARefusedPicture) {
  picFetch = [this](const picSource&, const std::string& id, std::stop_token) -> std::expected<std::string, std::string> {
    if (id == "0000b10b") throw std::bad_alloc();
    if (id == "0000ba11") throw 7;  // not even a std::exception
    return files.at("c0ffee01");
  };
  auto lines = parseRich("![a](img:0000b10b)\n![b](img:0000ba11)\n![c](img:c0ffee01)");
  host.richLayout(lines, 300);
  waitIdle();
  for (const char* id : {"0000b10b", "0000ba11"}) {
    const picState& p = host.pic(id);
    EXPECT_TRUE(p.failed) << id;
    EXPECT_FALSE(p.loading) << id;
  }
  EXPECT_TRUE(host.pic("c0ffee01").img);
  EXPECT_EQ(host.store->running, 0) << "every download handed its place back";
}

TEST_F(richTest, WrapAnywhereCutsAtAnyCharacterAndKeepsEveryRune) {
  EXPECT_TRUE(wrapAnywhere("", 15, 100).empty());
  EXPECT_EQ(wrapAnywhere("abc", 15, 1000), std::vector<std::string>{"abc"});
  EXPECT_EQ(wrapAnywhere("Wé", 15, 1), (std::vector<std::string>{"W", "é"}));  // each rune wider than w
  const std::string url = "https://example.com/a/very/long/path/that/cannot/fit/on/one/line?q=1";
  auto parts = wrapAnywhere(url, 15, 100);
  ASSERT_GT(parts.size(), 2u);
  std::string joined;
  for (const auto& p : parts) {
    EXPECT_LE(textWidth(p, 15), 100) << p;
    joined += p;
  }
  EXPECT_EQ(joined, url);
  // Each piece but the last is full: one more rune would not fit.
  for (size_t i = 0; i + 1 < parts.size(); ++i)
    EXPECT_GT(textWidth(parts[i] + parts[i + 1].substr(0, 1), 15), 100) << parts[i];
}

TEST_F(richTest, LayoutStacksTextAndPictureBlocksAndFetchesEachPictureOnce) {
  auto lines = parseRich("short\n\n![p](img:c0ffee01)\n![q](img:b16b16b1)\n![r](img:a0002049)\n" +
                         std::string(60, 'w'));
  auto [blocks, total] = host.richLayout(lines, 400);
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks[0].h, 21);
  EXPECT_EQ(blocks[1].h, 21);  // an empty line keeps one visual line
  for (int i : {2, 3, 4}) {
    EXPECT_TRUE(blocks[i].pic);
    EXPECT_EQ(blocks[i].h, 80) << "placeholder while loading";
  }
  EXPECT_GT(blocks[5].vs.size(), 1u);
  EXPECT_EQ(blocks[5].h, 21.0 * blocks[5].vs.size());
  EXPECT_EQ(blocks[3].y, 42 + 80);
  EXPECT_EQ(total, blocks[5].y + blocks[5].h);

  waitIdle();
  EXPECT_EQ(host.picVer(), 3);
  auto again = host.richLayout(lines, 400).first;
  EXPECT_EQ(again[2].h, 30 + 8);                 // 40 × 30 at its own size
  EXPECT_EQ(again[3].h, 260 + 8);                // 2048 × 2048 capped at 260 high
  EXPECT_EQ(again[4].h, 80);                     // failed: still the placeholder
  EXPECT_TRUE(host.pic("a0002049").failed);
  EXPECT_EQ(host.richLayout(lines, 20).first[2].h, 15 + 8);  // narrower than the picture

  // A second text showing the same pictures, and the failed one, fetches nothing more.
  host.richLayout(parseRich("![again](img:c0ffee01) ![x](img:a0002049)"), 300);
  waitIdle();
  EXPECT_EQ(fetches, (std::map<std::string, int>{{"a0002049", 1}, {"b16b16b1", 1}, {"c0ffee01", 1}}));
  EXPECT_EQ(host.picVer(), 3);
}

// At exit the downloads under way are told to stop and their threads are
// waited for: none still runs while the process ends. Downloads go on
// afterwards as before.
TEST_F(richTest, StoppingTheDownloadsEndsAndJoinsThem) {
  std::atomic<int> started = 0, stopped = 0;
  picFetch = [&](const picSource&, const std::string&, std::stop_token stop) -> std::expected<std::string, std::string> {
    ++started;
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++stopped;
    return std::unexpected(std::string("stopped"));
  };
  host.richLayout(parseRich("![a](img:cafe0001) ![b](img:cafe0002)"), 300);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (started < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(started, 2);
  stopPictureFetches();
  EXPECT_EQ(stopped, 2) << "both threads had ended when it returned";
  waitIdle();
  EXPECT_TRUE(host.pic("cafe0001").failed);
  EXPECT_TRUE(host.pic("cafe0002").failed);
  picFetch = [this](const picSource&, const std::string& id, std::stop_token stop) -> std::expected<std::string, std::string> {
    EXPECT_FALSE(stop.stop_requested()) << "a later download is not stopped";
    return files.at(id);
  };
  host.richLayout(parseRich("![c](img:c0ffee01)"), 300);
  waitIdle();
  EXPECT_TRUE(host.pic("c0ffee01").img);
}

TEST_F(richTest, TheDefaultFetchKeepsTheTokenOffPlainLinksToOtherComputers) {
  auto r = fetchPicture({"http://192.0.2.1/w1", "secret-token"}, "c0ffee01");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().find("secret-token"), std::string::npos);
  EXPECT_NE(r.error().find("https"), std::string::npos) << r.error();
}

// A link drawn at (10, 10) in a wide body: its left edge and its width.
struct linkPlace {
  double x, w;
};

TEST_F(richTest, LinksAreGoldUnderlinedLightUnderThePointerAndReactOnlyWhenLive) {
  auto lines = parseRich("ab [link](https://example.com/x) cd");
  auto [blocks, total] = host.richLayout(lines, 300);
  const rect body{10, 10, 300, 40};
  linkPlace lp{10 + textWidth("ab ", 15), textWidth("link", 15)};
  auto underline = [&](const Image& img) { return img.at(static_cast<int>(lp.x + lp.w / 2), 10 + 17); };

  Image img = canvas(320, 60);
  host.drawRich(img, lines, blocks, true, body, 0);
  EXPECT_EQ(underline(img), colGold);
  EXPECT_EQ(img.at(static_cast<int>(lp.x - 2), 10 + 17), colBG) << "plain text is not underlined";

  mouse = {static_cast<int>(lp.x + 3), 15};
  img = canvas(320, 60);
  host.drawRich(img, lines, blocks, true, body, 0);
  EXPECT_EQ(underline(img), (RGBA{255, 216, 132, 255}));
  testing::saveShot(img, "rich_link_hover");

  // While a modal dialog is up the text is drawn with live off: no hover, no click.
  clickAt(static_cast<int>(lp.x + 3), 15);
  img = canvas(320, 60);
  host.drawRich(img, lines, blocks, false, body, 0);
  EXPECT_EQ(underline(img), colGold);
  EXPECT_FALSE(shown);

  host.drawRich(img, lines, blocks, true, body, 0);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(pendingClick.ok) << "the click is not consumed";
  EXPECT_TRUE(opened.empty()) << "nothing opens before the player confirms";
}

TEST_F(richTest, AWebLinkAsksBeforeItOpensAndOnlyForAcceptedAddresses) {
  const std::string url = "https://example.com/" + std::string(120, 'p');
  host.richClick({0, 4, "web", url, 0, 0});
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title, lang::T("richtext.open_website"));
  ASSERT_GE(shown->lines.size(), 3u);
  EXPECT_EQ(shown->lines[0], lang::T("richtext.open_this_website_in_your_browser"));
  std::string joined;
  for (size_t i = 1; i < shown->lines.size(); ++i) joined += shown->lines[i];
  EXPECT_EQ(joined, url);
  ASSERT_EQ(shown->buttons.size(), 2u);
  EXPECT_EQ(shown->buttons[0].label, lang::T("richtext.open"));
  EXPECT_EQ(shown->buttons[1].label, lang::T("richtext.cancel"));
  EXPECT_EQ(shown->enterButton(), 0);

  if (shown->buttons[1].fn) shown->buttons[1].fn();
  EXPECT_TRUE(opened.empty());
  shown->buttons[0].fn();
  EXPECT_EQ(opened, std::vector<std::string>{url});

  // Refused addresses are never offered, also when asked directly.
  shown.reset();
  for (const std::string& bad : std::vector<std::string>{"http://example.com", "https://e.com/ x",
                                                         "javascript:alert(1)", "https://e.com/" + std::string(300, 'a')})
    host.askOpenURL(bad);
  EXPECT_FALSE(shown);
}

TEST_F(richTest, AppAndCoordinateLinksHideTheWelcomeAndAct) {
  auto lines = parseRich("[Mail](app:mail) {12, -34}");
  ASSERT_EQ(lines[0].spans.size(), 2u);
  host.richClick(lines[0].spans[0]);
  EXPECT_EQ(social, std::vector<int>{1});
  EXPECT_EQ(hidden, 1);

  host.richClick(lines[0].spans[1]);
  EXPECT_EQ(gone, (std::vector<std::pair<int, int>>{{12, -34}}));
  EXPECT_EQ(hidden, 1) << "hidden only once the map has moved";
  ASSERT_TRUE(moved);
  moved();
  EXPECT_EQ(hidden, 2);

  // A tab name that slipped past the mark-up still does nothing.
  host.richClick({0, 1, "app", "shop", 0, 0});
  EXPECT_EQ(social, std::vector<int>{1});
}

TEST_F(richTest, ALinkSplitOverTwoVisualLinesIsClickableOnBoth) {
  auto lines = parseRich("[alpha beta gamma delta](app:forum)");
  const double w = textWidth("alpha beta ", 15) + 1;
  auto [blocks, total] = host.richLayout(lines, w);
  ASSERT_GE(blocks[0].vs.size(), 2u);
  const rect body{0, 0, w + 12, 60};
  Image img = canvas(200, 60);
  host.drawRich(img, lines, blocks, true, body, 0);
  EXPECT_EQ(img.at(5, 17), colGold);
  EXPECT_EQ(img.at(5, 21 + 17), colGold);
  clickAt(5, 21 + 5);
  host.drawRich(img, lines, blocks, true, body, 0);
  EXPECT_EQ(social, std::vector<int>{2});
}

TEST_F(richTest, DrawingStaysInsideTheBodyAndFollowsTheScroll) {
  std::string src;
  for (int i = 0; i < 40; ++i) src += "[line " + std::to_string(i) + "](app:chat)\n";
  auto lines = parseRich(src);
  auto [blocks, total] = host.richLayout(lines, 200);
  const rect body{20, 30, 200, 50};
  Image img = canvas(260, 120);
  host.drawRich(img, lines, blocks, true, body, 21 * 10);  // line 10 at the top
  const std::vector<uint8_t> px = img.readPixels();
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 260; ++x) {
      const uint8_t* p = &px[static_cast<size_t>(y * 260 + x) * 4];
      if (!body.has(x, y)) {
        ASSERT_EQ((RGBA{p[0], p[1], p[2], p[3]}), colBG) << x << "," << y;
      }
    }
  // Line 10's underline sits at the body's top + 17; a click there opens the chat.
  EXPECT_EQ(img.at(25, 30 + 17), colGold);
  clickAt(25, 35);
  host.drawRich(img, lines, blocks, true, body, 21 * 10);
  EXPECT_EQ(social, std::vector<int>{0});
  // A click outside the body hits no line scrolled out of it.
  social.clear();
  clickAt(25, 12);
  host.drawRich(img, lines, blocks, true, body, 21 * 10);
  EXPECT_TRUE(social.empty());
}

TEST_F(richTest, PicturesAreDrawnScaledAndCentredAndPlaceholdersSayWhy) {
  auto lines = parseRich("![p](img:c0ffee01)\n![big](img:b16b16b1)\n![bad](img:a0002049)\n![wait](img:0000beef)");
  host.richLayout(lines, 300);
  waitIdle();
  // The fourth picture is held back as if its download were still running.
  host.store->pics["0000beef"] = picState{{}, 0, 0, true, false};
  auto [blocks, total] = host.richLayout(lines, 300);
  const rect body{0, 0, 312, total};
  Image img = canvas(320, static_cast<int>(total) + 4);
  host.drawRich(img, lines, blocks, true, body, 0);
  testing::saveShot(img, "rich_pictures");

  // 40 × 30 centred in the usable width 300, 4 below the block's top.
  const int left = (300 - 40) / 2;
  EXPECT_EQ(img.at(left + 2, 4 + 15), (RGBA{200, 40, 40, 255}));
  EXPECT_EQ(img.at(left + 37, 4 + 15), (RGBA{40, 60, 200, 255}));
  EXPECT_EQ(img.at(left - 2, 4 + 15), colBG);
  // 2048 × 2048 drawn 260 high (and as wide), centred.
  const double top = blocks[1].y + 4;
  EXPECT_EQ(img.at(150, static_cast<int>(top) + 258), (RGBA{40, 160, 80, 255}));
  EXPECT_EQ(img.at(150, static_cast<int>(top) + 262), colBG);
  EXPECT_EQ(img.at(150 - 128, static_cast<int>(top) + 100), (RGBA{40, 160, 80, 255}));
  EXPECT_EQ(img.at(150 - 133, static_cast<int>(top) + 100), colBG);

  // The failed and the loading placeholders carry different words.
  auto box = [&](int i) {
    const richBlock& b = blocks[static_cast<size_t>(i)];
    return img.subImage({0, static_cast<int>(b.y), 312, static_cast<int>(b.y + b.h)}).readPixels();
  };
  auto reference = [&](const std::string& key) {
    Image ref = canvas(320, 80);
    fillRect(ref, 0, 4, 300, 72, colBG);
    strokeRect(ref, 0, 4, 300, 72, 1, colLine);
    drawText(ref, lang::T(key), 12, 4 + (72 - 16) / 2.0, 14, colDim);
    return ref.subImage({0, 0, 312, 80}).readPixels();
  };
  EXPECT_EQ(box(2), reference("richtext.picture_not_available"));
  EXPECT_EQ(box(3), reference("richtext.loading_picture"));
  host.store->pics["0000beef"].loading = false;
}

}  // namespace
}  // namespace qm::desk
