// The embedded art tree holds every file the client names, and every picture
// decodes through the program's own decoder at the size the code expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "engine/embed.h"
#include "engine/engine.h"
#include "engine/image.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/lang/lang.h"

namespace qm::embed {
const qm::engine::EmbeddedFS& assets();
}

namespace {

struct expected {
  std::string path;
  int w = 0, h = 0;  // 0: any size
};

std::vector<expected> readList() {
  std::ifstream in(QM_SOURCE_DIR "/tools/art/expected_paths.txt");
  std::vector<expected> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    expected e;
    std::string size;
    ls >> e.path >> size;
    if (auto x = size.find('x'); x != std::string::npos) {
      e.w = std::stoi(size.substr(0, x));
      e.h = std::stoi(size.substr(x + 1));
    }
    out.push_back(e);
  }
  return out;
}

bool endsWith(const std::string& s, std::string_view tail) { return s.ends_with(tail); }

TEST(EmbeddedAssets, EveryNamedFileIsThereAndDecodes) {
  ASSERT_TRUE(qm::engine::init().has_value());
  auto list = readList();
  ASSERT_GT(list.size(), 900u) << "the list of expected art files could not be read";
  const auto& fs = qm::embed::assets();
  int pictures = 0;
  for (const auto& e : list) {
    auto bytes = fs.open(e.path);
    ASSERT_TRUE(bytes.has_value()) << e.path << " is not embedded";
    ASSERT_FALSE(bytes->empty()) << e.path << " is empty";
    if (endsWith(e.path, ".png") || endsWith(e.path, ".gif")) {
      auto img = qm::engine::Image::decode(*bytes);
      ASSERT_TRUE(img.has_value()) << e.path << ": " << img.error();
      if (e.w > 0) {
        EXPECT_EQ(img->width(), e.w) << e.path;
        EXPECT_EQ(img->height(), e.h) << e.path;
      }
      ++pictures;
    } else if (endsWith(e.path, ".mp3")) {
      // An MPEG audio frame starts with eleven set bits (after an optional ID3 tag).
      auto b = *bytes;
      size_t at = 0;
      if (b.size() > 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
        at = 10 + ((b[6] & 0x7f) << 21 | (b[7] & 0x7f) << 14 | (b[8] & 0x7f) << 7 | (b[9] & 0x7f));
      }
      ASSERT_LT(at + 1, b.size()) << e.path;
      EXPECT_TRUE(b[at] == 0xff && (b[at + 1] & 0xe0) == 0xe0) << e.path << " does not start with an audio frame";
    }
  }
  EXPECT_GT(pictures, 800);
}

TEST(EmbeddedAssets, NothingIsEmbeddedThatTheListDoesNotName) {
  std::set<std::string> named;
  for (const auto& e : readList()) named.insert(e.path);
  for (const auto& f : qm::embed::assets().files) {
    EXPECT_TRUE(named.count(std::string(f.path))) << f.path << " is embedded but not in the list";
  }
}

}  // namespace

// ---- the picture store ----


namespace qm::desk {
namespace {

class AssetStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine::init().has_value());
    auto made = LoadAssets();
    ASSERT_TRUE(made.has_value()) << made.error();
    a = *made;
  }
  void TearDown() override { codeArt = nullptr; }
  std::shared_ptr<Assets> a;
};

TEST(CellHash, PicksTheSameTreeForTheSameCell) {
  struct tc {
    int x, y;
    uint32_t h;
    const char* original;
    const char* beta;
  } cases[] = {
      {0, 0, 0u, "1_1", "tree1"},          {1, 0, 1715284708u, "1_2", "tree5"},
      {0, 1, 2841770059u, "1_2", "tree4"}, {1, 1, 3799915182u, "1_1", "tree7"},
      {-1, 0, 2326278069u, "1_1", "tree6"},  // negative cells hash as two's complement
  };
  Assets a;
  for (const auto& t : cases) {
    SCOPED_TRACE(::testing::Message() << t.x << "," << t.y);
    EXPECT_EQ(cellHash(t.x, t.y), t.h);
    a.look.beta = false;
    EXPECT_EQ(a.TreePicture(t.x, t.y), t.original);
    a.look.beta = true;
    EXPECT_EQ(a.TreePicture(t.x, t.y), t.beta);
  }
}

TEST_F(AssetStore, TheShippedListIsWhole) {
  EXPECT_EQ(a->objs.size(), 242u);
  std::map<std::string, int> kinds;
  for (const auto& [id, o] : a->objs) kinds[o.Kind]++;
  EXPECT_EQ(kinds["unit"], 126);
  EXPECT_EQ(kinds["building"], 111);
  EXPECT_EQ(kinds["nature"], 5);
  std::map<int, std::string> races{{0, "Empire"}, {1, "Elf"}, {2, "Goblin"}, {3, "Human"},
                                   {4, "Ogre"},   {5, "NightElf"}, {6, "Ruined"}};
  EXPECT_EQ(a->races, races);
  EXPECT_EQ(a->RaceName(9), "?");

  auto [elf, ok] = a->Object(2);
  ASSERT_TRUE(ok);
  EXPECT_EQ(elf.Name, lang::T("obj.2.name"));
  EXPECT_FALSE(a->Object(9999).second);
  EXPECT_EQ(a->Object(9999).first.ID, 0);
}

TEST_F(AssetStore, SpritesComeFromTheirFoldersAndFallBack) {
  // Water has no picture; Ruined and empire art comes from their own folders.
  EXPECT_FALSE(a->Sprite(194));
  EXPECT_FALSE(a->Sprite(9999));
  EXPECT_TRUE(a->Sprite(300));
  EXPECT_TRUE(a->sprites.contains("2d/300.png"));
  a->look.iso = true;
  EXPECT_TRUE(a->Sprite(300));
  EXPECT_TRUE(a->sprites.contains("isometric/300.png"));
  EXPECT_TRUE(a->Sprite(347));
  EXPECT_TRUE(a->sprites.contains("isometric/347.png"));
  a->look.iso = false;

  // The original pack's trees vary by cell.
  EXPECT_EQ(a->SpriteAt(1, 1, 0), a->load(a->sprites, "sprites", "1_2.gif"));
  EXPECT_EQ(a->SpriteAt(1, 0, 0), a->load(a->sprites, "sprites", "1_1.gif"));

  // Beta: fall has no buildings, so a castle falls back to summer; fall trees exist.
  a->look.beta = true;
  a->look.season = "fall";
  EXPECT_EQ(a->Sprite(25), a->load(a->sprites, "beta", "2d/summer/Elf/castle.png"));
  EXPECT_TRUE(a->sprites.contains("2d/fall/Elf/castle.png"));  // tried once, kept as missing
  EXPECT_FALSE(a->sprites.at("2d/fall/Elf/castle.png"));
  EXPECT_EQ(a->SpriteAt(1, 1, 0), a->load(a->sprites, "beta", "2d/fall/trees/tree5.png"));
  // A type without a beta picture (a unit) keeps the original GIF.
  EXPECT_EQ(a->Sprite(2), a->load(a->sprites, "sprites", "2.gif"));
  EXPECT_TRUE(a->Sprite(2));
  // Night Elf buildings drop the blank of the race name.
  EXPECT_EQ(a->Sprite(169), a->load(a->sprites, "beta", "2d/summer/NightElf/archery.png"));
  EXPECT_TRUE(a->Sprite(169));

  // SummerSprite restores the look it changed.
  EXPECT_EQ(a->SummerSprite(186), a->load(a->sprites, "beta", "2d/summer/nodes/iron.png"));
  EXPECT_EQ(a->look.season, "fall");
}

TEST_F(AssetStore, InterfaceIconsAndResourcePictures) {
  a->look.beta = true;
  EXPECT_EQ(a->UI("gold.gif"), a->load(a->sprites, "beta", "icons/gold.png"));
  EXPECT_TRUE(a->UI("gold.gif"));
  EXPECT_EQ(a->UI("heart.png"), a->load(a->ui, "ui", "heart.png"));
  EXPECT_FALSE(a->UI("nothing.png"));
  a->look.beta = false;
  EXPECT_EQ(a->UI("gold.gif"), a->load(a->ui, "ui", "gold.gif"));

  ASSERT_TRUE(resIconSource);
  EXPECT_EQ(resIconSource("gold"), a->UI("gold.gif"));
  EXPECT_FALSE(resIconSource("nature"));
  EXPECT_FALSE(resIconSource("nature1x"));
  EXPECT_FALSE(resIconSource("unknown"));
  EXPECT_EQ(resIconSource("nature186"), a->SummerSprite(186));
  EXPECT_TRUE(resIconSource("nature1"));
  Image drop = resIconSource("water");
  ASSERT_TRUE(drop);
  EXPECT_EQ(drop.width(), 64);
  EXPECT_EQ(drop.at(32, 42), (engine::Color{63, 147, 230, 255}));  // the inner body
  EXPECT_EQ(drop.at(2, 2).a, 0);
  // The hook gives nothing once its store is gone.
  a.reset();
  EXPECT_FALSE(resIconSource("gold"));
}

TEST(LoadAssetsFrom, ReadsKeysInAnyCaseAndReportsBadLists) {
  auto a = LoadAssetsFrom(R"([{"ID": 5, "Name": "A", "RACE": 2, "Race_Name": "Goblin", "extra": [1]},
                              {"id": 5, "name": "B", "race": 2, "race_name": "Gob"}])");
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ((*a)->objs.at(5).Name, "B");  // a later entry replaces an earlier one
  EXPECT_EQ((*a)->races.at(2), "Gob");
  for (const char* bad : {"[{\"id\": \"five\"}]", "{\"id\": 1}", "[1, 2", "[{\"name\": 3}]"}) {
    auto r = LoadAssetsFrom(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_TRUE(r.error().starts_with("assets: ")) << r.error();
  }
}

TEST_F(AssetStore, WindowIconsAndCodeArt) {
  auto icons = windowIcons();
  ASSERT_EQ(icons.size(), 5u);
  const int sides[] = {16, 24, 32, 48};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(icons[i].width(), sides[i]);
  EXPECT_GT(icons[4].width(), 48);
  EXPECT_FALSE(loadIcon("assets/icon-99.png"));

  Image dst = Image::create(40, 40);
  EXPECT_FALSE(drawCodeArt(dst, "x", false, 0, 0, 20));
  Image red = Image::create(4, 4);
  red.fill({200, 100, 50, 255});
  codeArt = [&](std::string_view n) { return n == "red" ? red : Image{}; };
  EXPECT_FALSE(drawCodeArt(dst, "blue", false, 0, 0, 20));
  uk = 1;
  EXPECT_TRUE(drawCodeArt(dst, "red", true, 10, 10, 20));
  EXPECT_EQ(dst.at(20, 20), (engine::Color{80, 40, 20, 255}));  // dimmed to 0.4, alpha kept
  EXPECT_EQ(dst.at(29, 29), (engine::Color{80, 40, 20, 255}));  // scaled to 20 × 20
  EXPECT_EQ(dst.at(31, 31).a, 0);
  EXPECT_EQ(dst.at(9, 9).a, 0);
}

// Pictures decoded aside are the loader's own, byte for byte, under each
// look and for each kind of file (the original GIFs, the Beta pack's PNGs
// falling back to summer, the Ruined folder, trees by cell, types without a
// picture): the plan picks the very files the loader then loads, so each one
// is taken from the thread. At most asideLimit are decoded at a time, and
// what is forgotten is decoded by the loader itself, the same.
TEST_F(AssetStore, PicturesDecodedAsideAreTheLoadersOwn) {
  const std::vector<spriteAsk> asks = {{2},          {25},           {169},          {300},          {347},
                                       {1, 0, 0, true}, {1, 1, 0, true}, {1, 0, 1, true}, {1, -1, 0, true},
                                       {186, 3, 4, true}, {25, 7, 7, true}, {194},    {9999}};
  const artLook looks[] = {{false, "summer", false}, {true, "fall", false}, {true, "winter", true}, {false, "", true}};
  for (const artLook& look : looks) {
    SCOPED_TRACE(::testing::Message() << look.beta << " " << look.season << " " << look.iso);
    for (bool forget : {false, true}) {
      auto fast = LoadAssets(), slow = LoadAssets();
      ASSERT_TRUE(fast && slow);
      Assets& f = **fast;
      Assets& s = **slow;
      f.decodeAside(asks, look);
      f.awaitAside();
      if (forget) f.forgetAside();
      f.look = s.look = look;
      for (const spriteAsk& q : asks) {
        SCOPED_TRACE(::testing::Message() << q.id << " at " << q.x << "," << q.y);
        const Image got = q.at ? f.SpriteAt(q.id, q.x, q.y) : f.Sprite(q.id);
        const Image want = q.at ? s.SpriteAt(q.id, q.x, q.y) : s.Sprite(q.id);
        ASSERT_EQ(bool(got), bool(want));
        if (!want) continue;
        ASSERT_EQ(got.bounds(), want.bounds());
        EXPECT_EQ(got.readPixels(), want.readPixels());
      }
      const auto shown = std::count_if(f.sprites.begin(), f.sprites.end(), [](const auto& e) { return bool(e.second); });
      EXPECT_GE(shown, 8);
      EXPECT_EQ(f.takenAside, forget ? 0 : int(shown));
    }
  }

  // Every type at once: no more than the limit is decoded aside.
  std::vector<spriteAsk> all;
  for (const auto& [id, o] : a->objs) all.push_back({id});
  a->decodeAside(all, a->look);
  a->awaitAside();
  for (const auto& q : all) (void)a->Sprite(q.id);
  EXPECT_EQ(a->takenAside, int(Assets::asideLimit));
  a->decodeAside(all, a->look);  // all loaded now: nothing is asked for
  a->awaitAside();
  EXPECT_EQ(a->takenAside, int(Assets::asideLimit));
}

}  // namespace
}  // namespace qm::desk
