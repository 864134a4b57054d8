/*
 * These tests follow a welcome-message picture from a path or a dropped file to a link in the
 * editor's text. The first three check pure functions by table: file name to alt text, id to
 * delete path, leading bytes to type. The others run a scene whose two network hooks are replaced
 * by fakes that record what was sent. An upload sets its status message at once and finishes in
 * the background, so a test must drain UI events through settle before it looks at the outcome.
 */
#include "internal/desk/tutorial/welcome_pics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/input.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/shell/scene_testing.h"
#include "internal/desk/tutorial/welcome.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The explicit length of 24 is needed because the literal holds zero bytes, at the first of which
// a plain conversion would stop. It counts 8 signature bytes, 4 of chunk length, 4 of chunk name,
// then width 16 and height 8 at 4 bytes each.
const std::string pngHead("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x08", 24);

// The unnamed stream closes at the end of the statement, so the bytes are on disk when a test
// reads them.
void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Folders are cut at either kind of slash and the last extension goes. Brackets, dots and
// exclamation marks are dropped from the rest, while underscores, hyphens, inner spaces and
// non-ASCII letters stay.
TEST(welcomePics, AltTextFromAFileName) {
  struct row {
    const char* name;
    const char* alt;
  } rows[] = {
      {"Summer Fête 2024 (final).png", "Summer Fête 2024 final"},
      {"C:\\Users\\ada\\Pictures\\map_v2-b.jpeg", "map_v2-b"},
      {"/home/ada/.hidden", ""},
      {"/home/ada/!!!.png", ""},
      {"  spaced out .png", "spaced out"},
      {"archive.tar.gz", "archivetar"},
      {"Карта мира.png", "Карта мира"},
      {"no extension", "no extension"},
      // Collecting stops once 40 bytes or more are in.
      {"abcdefghijabcdefghijabcdefghijabcdefghiXYZ.png", "abcdefghijabcdefghijabcdefghijabcdefghiX"},
  };
  // In the long row 39 letters come before X, so X is the 40th byte and YZ is left out.
  for (const row& r : rows) EXPECT_EQ(picAlt(r.name), r.alt) << r.name;
}

TEST(welcomePics, DeleteEscapesTheIdAsOneSegmentAndSendsNothingForAnotherRoute) {
  struct row {
    const char* id;
    // No value means that no path is formed, as for an empty id or one that would change the
    // route.
    std::optional<std::string> path;
  } rows[] = {
      {"c0ffee01", "/api/images/c0ffee01"},
      {"a b&c", "/api/images/a%20b%26c"},
      {"50%", "/api/images/50%25"},
      {"x.y", "/api/images/x.y"},
      {"", std::nullopt},
      {"../prune", std::nullopt},
      {"a/b", std::nullopt},
      {"a?b", std::nullopt},
      {"a#b", std::nullopt},
      {"..", std::nullopt},
  };
  for (const row& r : rows) EXPECT_EQ(picDeletePath(r.id), r.path) << r.id;
}

TEST(welcomePics, TypeBySignatureOnly) {
  EXPECT_EQ(picType(pngHead), "image/png");
  EXPECT_EQ(picType(std::string("\xFF\xD8\xFF\xE0", 4)), "image/jpeg");
  EXPECT_EQ(picType("GIF89a\x01\x00\x01\x00"), "");
  // A PNG signature has eight bytes, so seven matching ones are not enough.
  EXPECT_EQ(picType(std::string("\x89PNG\r\n\x1a", 7)), "");
  EXPECT_EQ(picType("<svg></svg>"), "");
}

class welcomePicsTest : public testing::orderedPlayTest {
 protected:
  struct posted {
    std::string type, bytes;
  };
  std::vector<posted> posts;
  void SetUp() override {
    orderedPlayTest::SetUp();
    std::filesystem::create_directories(dir);
    s->w.URL = "https://w1.quellmarch.example/w1";
    // Records the call and answers with an empty picture list, so a test can tell whether the list
    // was asked for again.
    s->restFn = [this](const game::Ctx&, std::string_view method, std::string_view path, const json*, json* out) {
      rests.push_back(std::string(method) + " " + std::string(path));
      *out = {{"images", json::array()}, {"bytes", 0}, {"max_bytes", 2097152}};
      return std::expected<void, game::Failure>{};
    };
    // This hook lives outside the fixture. Its fixed id is why the links below read img:f00d.
    picPost = [this](const picTarget&, const std::string& type, const std::string& bytes) {
      posts.push_back({type, bytes});
      return std::expected<json, game::Failure>(json{{"id", "f00d"}});
    };
    g.me.TwoFactor = true;
    g.me.Roles.Worlds["w1"] = 2;
    // Comes last, so that a request made on opening would already meet the fakes.
    openWelcomeEditor(*s);
  }
  void TearDown() override {
    // Without this the fake, which holds a pointer to this fixture, would outlive it.
    picPost = postPicture;
    orderedPlayTest::TearDown();
  }
  // Runs what the scene's tasks handed to the UI thread until done holds.
  bool settle(const std::function<bool()>& done) {
    // Gives up after ten seconds and returns false; callers assert on it before they index posts.
    return testing::drainEventsUntil(g, done, std::chrono::seconds(10));
  }
  welcomeState& wel() { return panelOf(*s).wel; }
  std::vector<std::string> rests;
};

TEST_F(welcomePicsTest, TheSizeLimitAndTheTypeComeBeforeAnythingIsSent) {
  const auto& d = dir;
  // 524288 is 512 * 1024. The head counts towards the size, so the padding is shortened by its
  // length; over.png is one byte longer.
  writeFile(d / "exact.png", pngHead + std::string(524288 - pngHead.size(), '\0'));
  writeFile(d / "over.png", pngHead + std::string(524289 - pngHead.size(), '\0'));
  writeFile(d / "anim.png", "GIF89a\x01\x00\x01\x00" + std::string(100, '\0'));
  writeFile(d / "photo.jpg", pngHead);
  std::filesystem::create_directory(d / "folder");
  // Opening a pipe to read normally blocks until a writer comes, and none does here, so the pipe
  // has to be refused without waiting on it.
  ASSERT_EQ(mkfifo((d / "pipe.png").c_str(), 0600), 0);

  struct row {
    std::string typed;
    std::string msg;
    bool bad;
    std::string type;  // what was posted, empty for nothing
  } rows[] = {
      {"  \"" + (d / "exact.png").string() + "\"  ", "Uploading...", false, "image/png"},
      {(d / "over.png").string(), "A picture can be at most 512 KB.", true, ""},
      {(d / "anim.png").string(), "Only PNG and JPEG pictures can be added.", true, ""},
      {(d / "photo.jpg").string(), "Uploading...", false, "image/png"},  // judged by its bytes
      {(d / "missing.png").string(), "That file cannot be found.", true, ""},
      {(d / "folder").string(), "That file cannot be found.", true, ""},
      {(d / "pipe.png").string(), "That file cannot be read.", true, ""},
      {"  \"\" ", "Type the path of a picture file, or drop one on the window.", true, ""},
  };
  size_t exact = 0;
  for (const row& r : rows) {
    posts.clear();
    addPictureFromPath(*s, r.typed);
    // Checked before any event is drained, so an accepted file still reads "Uploading..." here.
    EXPECT_EQ(wel().picMsg, r.msg) << r.typed;
    EXPECT_EQ(wel().picBad, r.bad) << r.typed;
    if (r.type.empty()) continue;
    ASSERT_TRUE(settle([&] { return wel().picMsg == "Added."; })) << r.typed;
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].type, r.type);
    // Keeps the size from the first accepted row, which is exact.png.
    if (!exact) exact = posts[0].bytes.size();
  }
  EXPECT_EQ(exact, 524288u) << "exactly 512 KiB is taken";
  EXPECT_EQ(readPicture((d / "over.png").string()).error(), "welcomepics.a_picture_can_be_at_most");
  // Zero bytes are refused with the same message as too many.
  uploadPicture(*s, "empty.png", "");
  EXPECT_EQ(wel().picMsg, "A picture can be at most 512 KB.");
}

TEST_F(welcomePicsTest, DroppedFilesUploadEachAndPassOverWhatCannotBeRead) {
  const auto& d = dir;
  writeFile(d / "a.png", pngHead);
  writeFile(d / "b.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(64, '\0'));
  writeFile(d / "big.png", pngHead + std::string(524289, '\0'));
  for (const char* f : {"a.png", "missing.png", "b.jpg"}) engine::simulateDrop((d / f).string());
  engine::simulateDrop(d.string());  // a folder: passed over
  // One update takes the four drops queued above.
  testing::tick([&] { updateWelcome(*s); });
  // Both run at once, so either may arrive first; the first one's "Added."
  // can stand while the second is still on its way, so wait for both links.
  ASSERT_TRUE(settle([&] {
    const std::string& text = wel().edit.text;
    return posts.size() == 2 && text.find("![a](img:f00d)") != std::string::npos &&
           text.find("![b](img:f00d)") != std::string::npos;
  })) << wel().edit.text;
  EXPECT_EQ(wel().picMsg, "Added.");
  // A multiset compares the two types whichever upload was posted first.
  std::multiset<std::string> types{posts[0].type, posts[1].type};
  EXPECT_EQ(types, (std::multiset<std::string>{"image/jpeg", "image/png"}));
  // The links arrived at the end of the text, each on its own line.
  EXPECT_NE(wel().edit.text.find("\n![a](img:f00d)\n"), std::string::npos) << wel().edit.text;
  EXPECT_NE(wel().edit.text.find("\n![b](img:f00d)\n"), std::string::npos);

  engine::simulateDrop((d / "big.png").string());
  testing::tick([&] { updateWelcome(*s); });
  // Unlike a missing file or a folder, a picture that is too large is reported.
  EXPECT_EQ(wel().picMsg, "A picture can be at most 512 KB.");
  EXPECT_TRUE(wel().picBad);
  EXPECT_EQ(posts.size(), 2u);
}

TEST_F(welcomePicsTest, AServerRefusalLosesItsLeadIn) {
  // The text up to "images: " is cut off; an empty message gets a general sentence instead.
  for (auto [msg, shown] : {std::pair{"images: this world's pictures can take at most 2048 KB",
                                      "this world's pictures can take at most 2048 KB"},
                            std::pair{"", "The picture could not be uploaded."}}) {
    picPost = [msg](const picTarget&, const std::string&, const std::string&) {
      return std::expected<json, game::Failure>(std::unexpected(game::Failure(game::Error{413, "full", msg})));
    };
    uploadPicture(*s, "x.png", pngHead);
    ASSERT_TRUE(settle([&] { return wel().picMsg != "Uploading..."; }));
    EXPECT_EQ(wel().picMsg, shown);
    EXPECT_TRUE(wel().picBad);
  }
  EXPECT_TRUE(rests.empty()) << "a refused upload does not reload the list";
}

TEST_F(welcomePicsTest, InsertGoesToTheCaretWholeOrNotAtAll) {
  wel().edit.text = "Hello world";
  // Set from outside: the link goes to the end.
  ASSERT_TRUE(insertPictureLink(*s, "\n![picture](img:ab)\n"));
  EXPECT_EQ(wel().edit.text, "Hello world\n![picture](img:ab)\n");
  // The player's caret and selection: replaced.
  wel().edit.text = "Hello world";
  // Brings the edit state in line with the new text first, so that the text no longer counts as
  // set from outside. Anchor 6 and caret 11 then select "world".
  wel().edit.ed.follow(wel().edit.text);
  wel().edit.ed.anchor = 6, wel().edit.ed.caret = 11;
  ASSERT_TRUE(insertPictureLink(*s, "[x]"));
  EXPECT_EQ(wel().edit.text, "Hello [x]");
  // At 3990 characters a 22-character link does not fit: nothing changes.
  wel().edit.text = std::string(3990, 'a');
  // 3990 + 22 is 4012, over the limit of 4000. The link is refused whole, since a cut one would be
  // broken markup.
  EXPECT_FALSE(insertPictureLink(*s, "\n![picture](img:abcd)\n"));
  EXPECT_EQ(wel().edit.text.size(), 3990u);
  EXPECT_TRUE(wel().picBad);
  EXPECT_TRUE(insertPictureLink(*s, "0123456789")) << "exactly 4000 fits";
  EXPECT_EQ(wel().edit.text.size(), 4000u);
}

}  // namespace
}  // namespace qm::desk
