/*
 * Checks the skin store from single values up to whole folders: how looks are laid over each other
 * and found, how colour texts and file names are read, and how profiles survive JSON and loading.
 * Most store tests build profiles in memory with the helpers and hand them to a Store through
 * Replace, so a wrong answer there cannot come from the JSON reader. The picture and loading tests
 * need real files and write them below a tempDir, which removes them when the test ends.
 */
#include "internal/skin/skin.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace qm::skin {
namespace {

namespace fs = std::filesystem;

// A folder of its own for one test. The destructor removes it with everything in it, also when a
// failed ASSERT leaves the test early.
struct tempDir {
  fs::path path;
  tempDir() {
    // mkdtemp writes the unique letters over the six X in place, so it gets a local string's
    // buffer and not a constant.
    std::string t = (fs::temp_directory_path() / "qm-skin-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~tempDir() { fs::remove_all(path); }
};

// The parent folders come first because a stream creates a file but no folder. The stream is a
// temporary, so the text is flushed and the file closed before write returns and the test looks
// for it.
void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

State fill(std::string c) {
  State s;
  s.Fill = std::move(c);
  return s;
}

// Name stays empty: the store finds a profile by its key in the map given to Replace. Tests that
// only resolve looks leave dir out, since only file lookups need it.
std::shared_ptr<const Profile> profile(std::map<std::string, Element, std::less<>> els, std::string dir = "") {
  auto p = std::make_shared<Profile>();
  p->Elements = std::move(els);
  p->Dir = std::move(dir);
  return p;
}

TEST(store, EmptyStoreFindsNothing) {
  Store s;
  EXPECT_FALSE(s.Resolve("ui.button", "normal", false).second);
  EXPECT_FALSE(s.Resolve("ui.button", "hover", true).second);
  EXPECT_EQ(s.ImagePath("a.png", false), "");
  // A missing active profile with no default is the same.
  s.Replace({}, "night");
  EXPECT_FALSE(s.Resolve("ui.button", "normal", false).second);
  // Replace raises the revision even when it brings no profiles; the lookups before and after it
  // add nothing.
  EXPECT_EQ(s.Rev(), 1);
}

TEST(store, LayersOverrideFieldByField) {
  State hoverBorder;
  hoverBorder.Border = "#ff0000";
  hoverBorder.BorderW = 2;
  Store s;
  // For "ui.button" the active profile has only a hover look and the default only normal ones, so
  // a hover lookup has to join both profiles to be complete.
  s.Replace({{"night", profile({{"ui.button", {{"hover", hoverBorder}}},
                                {"ui.plate", {{"pressed", fill("#111")}}}})},
             {"default", profile({{"ui.button", {{"normal", fill("#00ff00")}}},
                                  {"ui.button@mobile", {{"normal", fill("#0000ff")}}},
                                  {"ui.input", {{"normal", fill("#222")}}}})}},
            "night");

  auto [st, found] = s.Resolve("ui.button", "hover", false);
  EXPECT_TRUE(found);
  EXPECT_EQ(st.Fill, "#00ff00");  // the default's normal look
  EXPECT_EQ(st.Border, "#ff0000");  // refined by the active profile's hover
  EXPECT_EQ(st.BorderW, 2);

  // The phone view: default's "@mobile" over default's plain look.
  EXPECT_EQ(s.Resolve("ui.button", "normal", true).first.Fill, "#0000ff");
  // A layer that has the element but neither "normal" nor the state gives nothing.
  EXPECT_FALSE(s.Resolve("ui.plate", "hover", false).second);
  // The state's own look is enough for found; "normal" need not exist in any layer.
  EXPECT_TRUE(s.Resolve("ui.plate", "pressed", false).second);
  EXPECT_FALSE(s.Resolve("ui.nothing", "normal", false).second);

  // The active profile's plain look beats the default's "@mobile" one.
  s.Replace({{"night", profile({{"ui.input", {{"normal", fill("#333")}}}})},
             {"default", profile({{"ui.input", {{"normal", fill("#222")}}},
                                  {"ui.input@mobile", {{"normal", fill("#444")}}}})}},
            "night");
  // From the bottom up the layers give #222 (default), #444 (default, mobile) and #333 (night).
  // Night has no mobile form, so #333 is the last one laid on.
  EXPECT_EQ(s.Resolve("ui.input", "normal", true).first.Fill, "#333");
  // With "default" active it is one layer pair, not two.
  s.SetActive("default");
  EXPECT_EQ(s.Resolve("ui.input", "normal", true).first.Fill, "#444");
  // Two calls of Replace and one of SetActive make three; resolving in between does not count.
  EXPECT_EQ(s.Rev(), 3);
}

TEST(store, OverKeepsUnsetFieldsAndMergesSlots) {
  State low;
  low.BorderW = 3;
  low.Slice = {1, 2, 3, 4};
  low.Slots = std::make_shared<std::map<std::string, std::string>>(
      std::map<std::string, std::string>{{"edge.t", "t.png"}, {"center", "c.png"}});
  State high;
  high.Radius = 5;
  high.Slice = {0, 0, 9, 0};  // one value set: all four are taken
  high.Slots = std::make_shared<std::map<std::string, std::string>>(
      std::map<std::string, std::string>{{"edge.t", ""}, {"edge.b", "b.png"}});

  State r = low.Over(high);
  EXPECT_EQ(r.BorderW, 3);  // 0 in the overlay keeps the lower width
  EXPECT_EQ(r.Radius, 5);
  EXPECT_EQ(r.Slice, (std::array<double, 4>{0, 0, 9, 0}));
  // The empty "edge.t" removes the lower layer's entry instead of storing an empty name, "edge.b"
  // is added, and "center" comes through untouched.
  EXPECT_EQ(*r.Slots, (std::map<std::string, std::string>{{"center", "c.png"}, {"edge.b", "b.png"}}));
  // Neither input changed, though copies share their slot maps.
  EXPECT_EQ(low.Slots->size(), 2u);
  EXPECT_EQ(low.Slots->at("edge.t"), "t.png");
  EXPECT_EQ(high.Slots->size(), 2u);
}

TEST(colors, ParseAndFormat) {
  // In the short form each digit is doubled: A, b, C become aa, bb, cc, that is 170, 187, 204.
  // Alpha is 255 unless eight digits give it, as 28 gives 40. "#+12345" and "0x1234" have the
  // right length of six after the optional "#", so only a check of every character refuses them.
  struct row {
    const char* in;
    std::optional<Color> want;
  } rows[] = {
      {"  #AbC \t", Color{170, 187, 204, 255}},
      {"#0a141e28", Color{10, 20, 30, 40}},
      {"ff0010", Color{255, 0, 16, 255}},
      {"#abcd", std::nullopt},
      {"##abc", std::nullopt},
      {"12345g", std::nullopt},
      {"", std::nullopt},
      {"#+12345", std::nullopt},
      {"0x1234", std::nullopt},
  };
  for (const row& r : rows) EXPECT_EQ(ParseColor(r.in), r.want) << r.in;
  EXPECT_EQ(FormatColor(255, 0, 16, 255), "#ff0010");
  // 128 is 80 in hex, appended because it is not 255.
  EXPECT_EQ(FormatColor(255, 0, 16, 128), "#ff001080");
}

TEST(store, StemmedPutsMobileBeforeTheExtension) {
  // A dot in a folder name is not an extension, whichever slash follows it. A name that is all
  // extension, such as ".png", gets the suffix in front.
  struct row {
    const char* in;
    const char* want;
  } rows[] = {
      {"frames/plate.png", "frames/plate@mobile.png"},
      {"a.b.png", "a.b@mobile.png"},
      {"dir.x/edge", "dir.x/edge@mobile"},
      {"dir.x\\edge", "dir.x\\edge@mobile"},
      {".png", "@mobile.png"},
  };
  for (const row& r : rows) EXPECT_EQ(stemmed(r.in), r.want) << r.in;
}

class imagePathTest : public ::testing::Test {
 protected:
  tempDir tmp;
  // Both are built from tmp.path, and members are initialised in the order they are declared, so
  // tmp has to stay above them.
  fs::path night = tmp.path / "night", def = tmp.path / "default";
  Store s;
  void SetUp() override {
    s.Replace({{"night", profile({}, night.string())}, {"default", profile({}, def.string())}}, "night");
  }
};

TEST_F(imagePathTest, SearchesMobileThenPlainActiveThenDefault) {
  fs::path names[] = {night / "images/btn/plate@mobile.png", night / "images/btn/plate.png",
                      def / "images/btn/plate@mobile.png", def / "images/btn/plate.png"};
  for (const auto& n : names) write(n, "x");
  // Each answer found, then removed, uncovers the next in the search order.
  for (const auto& n : names) {
    // Paths are compared as text, so the expected one is put into normal form first.
    EXPECT_EQ(s.ImagePath("btn/plate.png", true), n.lexically_normal().string());
    fs::remove(n);
  }
  EXPECT_EQ(s.ImagePath("btn/plate.png", true), "");
  // A folder with the file's name does not count.
  fs::create_directories(night / "images/btn/plate.png");
  // The loop has removed all four files, so this folder is the only thing left under the name.
  EXPECT_EQ(s.ImagePath("btn/plate.png", false), "");
  // Backslashes separate too, and single dots are cleaned away.
  write(def / "images/btn/edge.png", "x");
  // The name is read as "btn/edge.png"; night has no such file, so the answer comes from the
  // default profile.
  EXPECT_EQ(s.ImagePath("btn\\.\\edge.png", false), (def / "images/btn/edge.png").string());
  EXPECT_EQ(s.ImagePath("", false), "");
}

TEST_F(imagePathTest, RefusesNamesThatLeaveTheImagesFolder) {
  // Files that a climbing or absolute name would otherwise reach.
  write(night / "secret.png", "x");
  write(night / "images/a/ok.png", "x");
  write(tmp.path / "outside.png", "x");
  std::string outside = (tmp.path / "outside.png").string();
  // Seen from night/images, "../secret.png" and "a/../../secret.png" both lead to
  // night/secret.png, which exists, so only refusing the name gives an empty answer. The absolute
  // path also names an existing file, and joining an absolute path to a folder with fs::path drops
  // the folder.
  for (const std::string& bad : {std::string("../secret.png"), std::string("a/../../secret.png"),
                                 std::string("a\\..\\..\\secret.png"), std::string("a/../ok.png"), outside,
                                 std::string("/") + "outside.png", std::string("C:\\outside.png"),
                                 std::string("c:outside.png"), std::string("\\outside.png")}) {
    EXPECT_EQ(s.ImagePath(bad, false), "") << bad;
    EXPECT_EQ(s.ImagePath(bad, true), "") << bad;
  }
  // An ordinary name still works, so the empty answers above do not come from a store that finds
  // nothing.
  EXPECT_NE(s.ImagePath("a/ok.png", false), "");
}

TEST(profiles, JSONRoundTripAndClearErrors) {
  Profile p;
  p.Name = "Night";
  State st;
  st.Fill = "#102030";
  st.Slice = {1, 2, 3, 4};
  st.BorderW = 1.5;
  st.Slots = std::make_shared<std::map<std::string, std::string>>(
      std::map<std::string, std::string>{{"center", "c.png"}});
  p.Elements["ui.button"]["hover"] = st;
  std::string text = ProfileJSON(p);
  EXPECT_EQ(text.find("description"), std::string::npos);  // left out when empty
  EXPECT_NE(text.find("\"border_w\": 1.5"), std::string::npos);
  auto back = ParseProfile(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->Name, "Night");
  // The parsed state owns a slot map of its own, so this holds only while State's comparison looks
  // at the maps' contents and not at the pointers.
  EXPECT_EQ(back->Elements.at("ui.button").at("hover"), st);

  // The rows go from the whole text inwards to single fields; the deeper ones also pin that the
  // message names the element, and the state where there is one.
  struct row {
    const char* json;
    const char* says;
  } bad[] = {
      {"{\"name\": \"x\", ", "not valid JSON"},
      {"[1, 2]", "must be a JSON object"},
      {R"({"elements": {"ui.button": {"hover": {"fill": 5}}}})", R"(element "ui.button", state "hover": "fill" must be a text)"},
      {R"({"elements": {"ui.button": {"hover": {"slice": [1, 2]}}}})", "\"slice\" must be a list of four numbers"},
      {R"({"elements": {"ui.button": {"hover": {"radius": "7"}}}})", "\"radius\" must be a number"},
      {R"({"elements": {"ui.button": []}})", "element \"ui.button\""},
  };
  for (const row& r : bad) {
    auto got = ParseProfile(r.json);
    ASSERT_FALSE(got.has_value()) << r.json;
    EXPECT_NE(got.error().find(r.says), std::string::npos) << got.error();
    // rfind with position 0 can match only at the very start, so this tests the prefix.
    EXPECT_EQ(got.error().rfind("skin: ", 0), 0u) << got.error();
  }
}

TEST(profiles, LoadKeepsGoodProfilesAndNamesTheBadOnes) {
  tempDir tmp;
  write(tmp.path / "night/profile.json", R"({"name": "Night", "elements": {"ui.button": {"normal": {"fill": "#123"}}}})");
  write(tmp.path / "broken/profile.json", "{ not json");
  // Neither a file directly in the root nor a folder without "profile.json" is a profile, and
  // neither may be reported as a problem.
  write(tmp.path / "loose.json", "{}");
  fs::create_directories(tmp.path / "empty");

  Loaded l = Load(tmp.path.string(), "night");
  // Stops here on a wrong count, since the next lines read problems[0].
  ASSERT_EQ(l.problems.size(), 1u);
  EXPECT_NE(l.problems[0].find("\"broken\""), std::string::npos) << l.problems[0];
  EXPECT_NE(l.problems[0].find("not valid JSON"), std::string::npos) << l.problems[0];
  // The profile is active under its folder's name "night", not its JSON name "Night", and hover
  // falls back to its "normal" look.
  auto [st, found] = l.store->Resolve("ui.button", "hover", false);
  EXPECT_TRUE(found);
  EXPECT_EQ(st.Fill, "#123");
  EXPECT_EQ(l.store->profiles.size(), 1u);
  EXPECT_EQ(l.store->profiles.at("night")->Dir, (tmp.path / "night").string());

  // No skins folder at all is the normal case: an empty store, no problem.
  Loaded none = Load((tmp.path / "missing").string(), "night");
  EXPECT_TRUE(none.problems.empty());
  ASSERT_NE(none.store, nullptr);
  EXPECT_FALSE(none.store->Resolve("ui.button", "normal", false).second);
}

}  // namespace
}  // namespace qm::skin
