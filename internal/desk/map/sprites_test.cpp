#include <set>
#include <utility>

#include <fmt/core.h>

#include "internal/desk/kit/spritereg.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/map/ground_files.h"
#include "internal/desk/map/spritestate.h"

namespace qm::desk {
namespace {

// A small art tree in memory: PNG pictures of given sizes by path.
struct memArt {
  std::map<std::string, std::vector<unsigned char>> bytes;  // sorted, as the tree must be
  std::vector<engine::EmbeddedFile> files;
  engine::EmbeddedFS fs;
  void add(const std::string& path, int w, int h, RGBA c = {200, 100, 50, 255}) {
    Image img = Image::create(w, h);
    img.fill(c);
    auto png = img.encodePNG();
    bytes[path] = *png;
  }
  void addRaw(const std::string& path, std::string text) { bytes[path] = {text.begin(), text.end()}; }
  void install() {
    files.clear();
    for (auto& [p, b] : bytes) files.push_back({p, b});
    fs = engine::EmbeddedFS{"test", files};
    assetTree = &fs;
  }
};

constexpr const char* kObjects = R"([
  {"id": 99, "name": "Human Castle", "sprite": "99.gif", "race": 3, "race_name": "Human", "kind": "building", "role": "castle"},
  {"id": 12, "name": "Rider", "sprite": "12.gif", "race": 3, "race_name": "Human", "kind": "unit", "role": "mounted"},
  {"id": 104, "name": "Lab", "sprite": "104.gif", "race": 3, "race_name": "Night Elf", "kind": "building", "role": "lab"}
])";

class mapSprites : public testing::kitTest {
 protected:
  memArt art;
  std::shared_ptr<Assets> a;
  void TearDown() override {
    assetTree = nullptr;
    spriteClock = nullptr;
    spriteSourceFn = nullptr;
    spriteNotes = nullptr;
    spriteView = Image();
    clearSpriteRegistry();
    testing::kitTest::TearDown();
  }
  Assets& store() {
    art.install();
    a = *LoadAssetsFrom(kObjects);
    return *a;
  }
};

TEST(mapSpriteSuffixes, OrderFollowsTheState) {
  struct row {
    int level;
    bool working;
    int ritual;
    std::vector<std::string> want;
  } rows[] = {
      {2, true, 4, {"_L2_ritual4", "_ritual4", "_L2_active", "_L2", "_active"}},
      {1, true, 0, {"_active"}},
      {3, false, 0, {"_L3"}},
      {1, false, 2, {"_ritual2"}},
      {1, false, 0, {}},
      {0, true, 0, {"_active"}},
  };
  for (const auto& r : rows) EXPECT_EQ(variantSuffixes(r.level, r.working, false, r.ritual), r.want) << r.level;
  EXPECT_EQ(variantSuffixes(2, false, true, 0), variantSuffixes(2, false, false, 0));  // moving plays no part
}

TEST_F(mapSprites, FolderIndexNamesStripsAndPlainPictures) {
  art.add("f/tower_anim4.png", 40, 10);
  art.add("f/tower.png", 10, 10);
  art.add("f/keep_anim4_fps12.png", 40, 10);
  art.add("f/gate_anim3_fps0.png", 30, 10);
  art.add("f/wall_anim0.png", 10, 10);
  art.add("f/wall_animx.png", 10, 10);
  art.add("f/_anim3.png", 30, 10);
  art.add("f/well.gif", 10, 10);
  art.add("f/well.png", 12, 12);
  art.addRaw("f/notes.txt", "x");
  art.add("f/sub/inner.png", 10, 10);
  Assets& s = store();
  const auto& idx = animIndex(s, "f");
  struct row {
    const char* key;
    const char* file;
    int frames;
    double fps;
  } rows[] = {
      {"tower", "tower_anim4.png", 4, 8},        {"keep", "keep_anim4_fps12.png", 4, 12},
      {"gate", "gate_anim3_fps0.png", 3, 8},     {"wall_anim0", "wall_anim0.png", 1, 8},
      {"wall_animx", "wall_animx.png", 1, 8},    {"_anim3", "_anim3.png", 1, 8},
      {"well", "well.png", 1, 8},
  };
  for (const auto& r : rows) {
    auto it = idx.find(r.key);
    ASSERT_NE(it, idx.end()) << r.key;
    EXPECT_EQ(it->second.file, r.file);
    EXPECT_EQ(it->second.frames, r.frames) << r.key;
    EXPECT_EQ(it->second.fps, r.fps) << r.key;
  }
  EXPECT_EQ(idx.size(), std::size(rows));  // no text file, no sub-folder
  EXPECT_TRUE(animIndex(s, "missing").empty());
  EXPECT_TRUE(s.animDirs.contains("missing"));  // kept all the same
}

TEST_F(mapSprites, StripFramesFollowTheClock) {
  art.add("sprites/12_anim3_fps10.png", 100, 20);
  Assets& s = store();
  Image strip = s.load(s.sprites, "sprites", "12_anim3_fps10.png");
  const auto& frames = frameCache(s, strip, 3);
  ASSERT_EQ(frames.size(), 3u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(frames[i].width(), 33);
    EXPECT_EQ(frames[i].bounds().x0, 33 * i);  // column 99 is never shown
  }
  EXPECT_EQ(&frameCache(s, strip, 3), &frames);
  struct row {
    int64_t ms;
    int frame;
  } rows[] = {{0, 0}, {99, 0}, {100, 1}, {250, 2}, {300, 0}, {1'700'000'000'200, 1}};
  for (const auto& r : rows) {
    spriteClock = [&] { return r.ms; };
    EXPECT_EQ(animated(s, "sprites", "12", true), frames[r.frame]) << r.ms;
  }
  // A plain picture is not a strip.
  art.add("sprites/7.png", 10, 10);
  Assets& t = store();
  EXPECT_FALSE(animated(t, "sprites", "7", true));
  EXPECT_TRUE(animated(t, "sprites", "7", false));
}

// The top-left pixel of a picture, which may be a frame cut from a strip.
RGBA firstPixel(const Image& img) { return img.at(img.bounds().x0, img.bounds().y0); }

game::Entity castleAt(int level) {
  game::Entity e;
  e.ID = 1;
  e.Type = 99;
  e.Class = "building";
  e.Level = level;
  return e;
}

TEST_F(mapSprites, BuildingVariantsFallFromTheSeasonToSummer) {
  art.add("sprites/99.gif", 10, 10, {1, 1, 1, 255});
  art.add("beta/isometric/summer/Human/castle_L3.png", 20, 20, {3, 3, 3, 255});
  art.add("beta/isometric/summer/NightElf/lab_ritual4.png", 20, 20, {4, 4, 4, 255});
  art.add("beta/isometric/winter/Human/castle.png", 20, 20, {5, 5, 5, 255});
  Assets& s = store();
  s.look = {true, "fall", true};
  // Fall lacks the castle: the summer level-3 picture serves.
  EXPECT_EQ(firstPixel(SpriteVar(s, 0, castleAt(3))), (RGBA{3, 3, 3, 255}));
  // Winter has the castle (plain, no strip, no level 3): no fall back, the ordinary picture.
  s.look.season = "winter";
  EXPECT_EQ(SpriteVar(s, 0, castleAt(3)), s.SpriteAt(99, 0, 0));
  // The 2D view never shows variants.
  s.look = {true, "summer", false};
  EXPECT_EQ(SpriteVar(s, 0, castleAt(3)), s.SpriteAt(99, 0, 0));

  // A ritual counts from 1 to 6, and only once the building is ready (by the server clock).
  s.look = {true, "summer", true};
  game::Entity lab = castleAt(1);
  lab.Type = 104;
  lab.Ritual = 4;
  EXPECT_EQ(firstPixel(SpriteVar(s, 0, lab)), (RGBA{4, 4, 4, 255}));
  lab.ReadyAt = 5000;
  EXPECT_EQ(SpriteVar(s, 4999, lab), s.SpriteAt(104, 0, 0));
  EXPECT_EQ(firstPixel(SpriteVar(s, 5000, lab)), (RGBA{4, 4, 4, 255}));
  for (int r : {7, -1}) {
    lab.Ritual = r;
    EXPECT_EQ(SpriteVar(s, 9000, lab), s.SpriteAt(104, 0, 0)) << r;
  }
}

TEST_F(mapSprites, AMovingUnitShowsItsMovingPicture) {
  art.add("sprites/12.gif", 10, 10, {1, 1, 1, 255});
  art.add("sprites/12_anim2.png", 20, 10, {2, 2, 2, 255});
  art.add("sprites/12_moving.png", 10, 10, {9, 9, 9, 255});
  Assets& s = store();
  s.look = {false, "summer", true};
  game::Entity u;
  u.Type = 12;
  u.Class = "unit";
  EXPECT_EQ(firstPixel(SpriteVar(s, 0, u)), (RGBA{2, 2, 2, 255}));  // the strip of its stem
  u.Move = game::Move{3, 4, 1000};
  EXPECT_EQ(firstPixel(SpriteVar(s, 0, u)), (RGBA{9, 9, 9, 255}));
}

// The picks the store keeps show what looking each entity up afresh shows:
// trees by their cells' hash in both looks, a building's states (its level,
// its work once ready by the server's clock), a unit's strip by the clock
// and its moving picture, through changes of the look and of the clock.
TEST_F(mapSprites, KeptPicksShowWhatAFreshLookupShows) {
  for (int i = 1; i <= 3; i++) art.add(fmt::format("sprites/1_{}.gif", i), 8, 8, {uint8_t(i), 0, 0, 255});
  for (int i = 1; i <= 8; i++)
    art.add(fmt::format("beta/isometric/summer/trees/tree{}.png", i), 8, 8, {0, uint8_t(i), 0, 255});
  art.add("sprites/1.gif", 8, 8);
  art.add("sprites/99.gif", 10, 10);
  art.add("beta/isometric/summer/Human/castle_L2.png", 20, 20);
  art.add("beta/isometric/summer/Human/castle_active.png", 20, 20);
  art.add("beta/isometric/fall/Human/castle.png", 20, 20);
  art.add("sprites/12.gif", 10, 10);
  art.add("sprites/12_anim2.png", 20, 10);
  art.add("sprites/12_moving_anim3.png", 30, 10);
  art.install();
  a = *LoadAssetsFrom(R"([
    {"id": 1, "name": "Tree", "sprite": "1.gif", "race": 0, "race_name": "", "kind": "nature", "role": "tree"},
    {"id": 99, "name": "Human Castle", "sprite": "99.gif", "race": 3, "race_name": "Human", "kind": "building", "role": "castle"},
    {"id": 12, "name": "Rider", "sprite": "12.gif", "race": 3, "race_name": "Human", "kind": "unit", "role": "mounted"}
  ])");
  Assets& s = *a;
  std::vector<game::Entity> ents;
  for (int y = -3; y < 5; y++)
    for (int x = -3; x < 5; x++) {
      game::Entity& t = ents.emplace_back();
      t.Type = 1, t.Class = "nature", t.X = x, t.Y = y;
    }
  for (int level : {1, 2})
    for (int workers : {0, 2}) {
      game::Entity& c = ents.emplace_back(castleAt(level));
      c.Workers = workers, c.ReadyAt = 5000, c.X = level, c.Y = workers;
    }
  for (bool moving : {false, true}) {
    game::Entity& u = ents.emplace_back();
    u.Type = 12, u.Class = "unit";
    if (moving) u.Move = game::Move{3, 4, 1000};
  }
  int64_t clock = 0;
  spriteClock = [&] { return clock; };
  const artLook looks[] = {{false, "summer", true}, {true, "summer", true}, {true, "fall", true},
                           {false, "summer", false}, {false, "summer", true}};
  for (const artLook& look : looks) {
    s.look = look;
    std::set<imageKey> trees;
    for (int64_t now : {4999, 5000})
      for (int64_t ms : {0, 130, 260, 400}) {
        clock = ms;
        for (const game::Entity& e : ents) {
          const std::string at = fmt::format("{} {} at {},{} ({}, {} ms, server {})", e.Class, e.Type, e.X, e.Y,
                                             look.season, ms, now);
          // Afresh: no picks kept, so the folders are walked as for a first
          // sight; then the store as it was, picks and their look.
          auto kept = std::exchange(s.picks, {});
          const artLook keptLook = s.pickLook;
          const Image fresh = SpriteVar(s, now, e);
          s.picks = std::move(kept), s.pickLook = keptLook;
          EXPECT_TRUE(fresh) << at;
          EXPECT_EQ(SpriteVar(s, now, e), fresh) << at;
          EXPECT_EQ(SpriteVar(s, now, e), fresh) << at << ", kept";
          if (e.Type == 1) trees.insert(imageKey::of(fresh));
        }
      }
    // Each tree picture a cell's hash picks is shown (three, or eight in the Beta look).
    EXPECT_EQ(trees.size(), look.beta ? 8u : 3u) << look.season;
    // Kept by type and state, not by entity: the 64 trees share a few picks.
    EXPECT_LT(s.picks.size(), 40u);
  }
}

TEST_F(mapSprites, RegistryNotesOnlyWhileInstalled) {
  art.add("sprites/5_anim2.png", 20, 10);
  Assets& s = store();
  Image view = canvas(100, 100);
  std::vector<spriteNoted> notes;
  Image strip = s.load(s.sprites, "sprites", "5_anim2.png");
  drawImg(view, strip, nullptr);  // nothing installed: nothing registered or noted
  EXPECT_EQ(spriteRecord(strip), nullptr);

  spriteSourceFn = [](std::string_view p) { return spriteSrc{.Embedded = std::string(p), .Path = "/src/" + std::string(p)}; };
  spriteNotes = &notes;
  spriteView = view;
  Assets& t = store();
  strip = t.load(t.sprites, "sprites", "5_anim2.png");
  ASSERT_NE(spriteRecord(strip), nullptr);
  EXPECT_EQ(spriteRecord(strip)->W, 20);
  const auto& frames = frameCache(t, strip, 2);
  ASSERT_NE(spriteRecord(frames[1]), nullptr);
  EXPECT_EQ(spriteRecord(frames[1])->Note, "frame 2 of 2 of an animation strip");
  EXPECT_EQ(spriteRecord(frames[1])->W, 10);
  uk = 2;
  engine::DrawImageOptions op;
  op.geoM.translate(30, 40);
  drawImg(view, frames[1], &op);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].src.Embedded, "assets/sprites/5_anim2.png");
  EXPECT_DOUBLE_EQ(notes[0].x, 30);
  EXPECT_DOUBLE_EQ(notes[0].y, 40);
  EXPECT_DOUBLE_EQ(notes[0].w, 10);
  EXPECT_TRUE(notes[0].src.Img);
  Image other = canvas(10, 10);
  drawImg(other, frames[0], nullptr);  // another target is not noted
  spriteNoteRect(view, strip, 1, 2, 11, 22);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_DOUBLE_EQ(notes[1].h, 20);
}

TEST_F(mapSprites, ReadyTilesOfTheWrongSizeAreRefused) {
  art.add("terrain/ground/flat/grass_v0.png", 76, 75);
  art.add("terrain/ground/flat/lush_v1.png", 75, 75, {1, 2, 3, 255});
  art.add("terrain/ground/iso/gold_v2.png", 112, 56, {4, 5, 6, 255});
  art.addRaw("terrain/ground/iso/iron_v3.png", "not a picture");
  art.install();
  ::testing::internal::CaptureStderr();
  installGround(false, "summer");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("the ground picture assets/terrain/ground/flat/grass_v0.png is 76 x 75, it must be 75 x 75: it is not used\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("the ground picture assets/terrain/ground/iso/iron_v3.png cannot be read: "), std::string::npos) << err;
  EXPECT_EQ(terrain::GroundTile(0, 0), terrain::DrawnGroundTile(0, 0));
  EXPECT_EQ(terrain::GroundTile(1, 1)->rgba[0], 1);
  EXPECT_EQ(terrain::GroundTileIso(3, 2)->rgba[(28 * 112 + 56) * 4], 4);
  EXPECT_EQ(terrain::GroundTileIso(2, 3), terrain::DrawnGroundTileIso(2, 3));
  EXPECT_FALSE(loadGroundTiles(true).has_value());
  installGround(false, "summer");  // clean up: the test tree is still in place
  assetTree = nullptr;
  installGround(false, "summer");
  EXPECT_EQ(terrain::GroundTile(1, 1), terrain::DrawnGroundTile(1, 1));
}

}  // namespace
}  // namespace qm::desk
