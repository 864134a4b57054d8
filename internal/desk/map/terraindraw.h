// The ground and the water under everything else on the map: the resource
// cells near the view turned into a grid of ground kinds, one blended ground
// picture per distinct neighbourhood (a few new ones a frame), and the
// animated water pieces cut from the look's atlases. The flat pass lives
// here; the isometric pass reads the same art.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/pixels.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/terrain/terrain.h"

namespace qm::desk {

// The water, iron and gold cells of the view (the map pass fills them).
using tileSets = resourceSets;
bool isWater(const tileSets& s, int x, int y);
bool isIron(const tileSets& s, int x, int y);
bool isGold(const tileSets& s, int x, int y);
// The raw autotile mask of the water cell (x, y); a cell outside the sets is land.
uint8_t waterMask(const tileSets& s, int x, int y);

// The ground kinds of a rectangle of cells, row by row from y0 (north up).
struct kindGrid {
  int x0 = 0, y0 = 0, w = 0, h = 0;
  std::vector<terrain::Kind> k;
  // Grass outside the grid.
  terrain::Kind at(int x, int y) const;
  // The kind at a picture offset (dx, dy) from the cell (dy grows south).
  terrain::kindFn neighbours(int x, int y) const;
};
// The grid of the inclusive rectangle x0..x1, y0..y1.
kindGrid buildKinds(const tileSets& s, int x0, int y0, int x1, int y1);

// colGrassA (the kit's) is the plain ground where there is no art or the cells are too small.
// New blended ground pictures a pass may make; the rest show their plain tile.
inline constexpr int blendBudget = 8;
// New water pieces a pass may cut, each with its other frame's twin (every
// one a texture, and on the software renderer a stretched copy at its first
// draw): at the smallest zoom a new view meets hundreds, too many for one
// frame. Those over the budget are left out of that pass and cut in the next.
// (Not constant: a test lifts both budgets to see a view drawn unrationed.)
inline int pieceBudget = 24;
// Chunks of flat ground a pass may bake into their pictures; the others are
// drawn cell by cell meanwhile, which shows the same pixels.
inline int chunkBakeBudget = 3;
// The same for chunks baked from their cells' bytes (the software renderer
// at the UI's own scale, see drawChunks), a fraction of a bake drawn cell by
// cell: enough for every chunk of a view at the smallest zoom.
inline int byteChunkBakeBudget = 40;
// Whether chunks may be baked from their cells' bytes (off: always drawn cell
// by cell, for tests that compare the two).
inline bool chunkBakesFromBytes = true;
// The cell hash that picks a water cell's variant (both projections).
uint32_t waterHash(int x, int y);
// The water frame (0 or 1) of the application's tick: it turns every 32 ticks.
inline int waterFrame(int64_t tick) { return int(((tick / 32) % 2 + 2) % 2); }

// Whether the look's water atlases are decoded and packed on a thread of
// their own (the application's way: a frame never waits the 100-odd ms they
// take, and the map shows no water until they are ready); off, a pass packs
// them where it first needs a piece, as tests that draw a frame expect.
inline bool waterAside = false;
// A projection's water pieces packed from its atlases (terraindraw.cpp).
struct waterSheet;

// The art of one look (pack and season): the water pieces packed from its
// atlases, the pieces made from them, and the ground pictures baked so far.
// Shared by the looks' cache; UI thread only.
struct terrainArt {
  bool beta = false;
  std::string season;
  std::string set;  // "winter" for the Beta pack in winter, else "standard"
  // The flat and the isometric water sheet: null until the projection's
  // first piece, or when the look lacks its atlases.
  std::array<std::shared_ptr<waterSheet>, 2> water;
  // 161 · 3 piece slots per frame (piece + 161 · variant), empty until used;
  // no isometric slots when either isometric atlas is missing.
  std::array<std::vector<Image>, 2> pieces, isoPieces;
  // Baked ground pictures by variant and neighbourhood; isometric keys set the top bit.
  std::unordered_map<uint32_t, Image> ground;
  // The keys of those pictures without a transparent pixel.
  std::unordered_set<uint32_t> solid;
  // The bytes of the flat ones among them that are whole tiles, on the
  // software renderer, by key: a chunk of the flat ground is baked from them.
  std::unordered_map<uint32_t, terrain::Pic> groundPix;
  // The flat ground picture of key stretched over dw × dh pixels, as the
  // software renderer stretches it when it is drawn filtered at that size;
  // null when its bytes are not kept or img is not that picture. The bytes
  // stay valid until the next call.
  const std::vector<uint8_t>* cellBytes(uint32_t key, const Image& img, int dw, int dh);
  // Changes whenever cellBytes lets go of the stretches it gave so far.
  uint64_t cellBytesEpoch() const { return cellPixEpoch_; }
  // The bytes kept beside the pictures: the flat ground's and its stretches.
  int64_t keptBytes() const;
  int baked = 0;  // blends made in this pass
  int cut = 0;     // water pieces cut in this pass
  int held = 0;    // water pieces and ground chunks this pass left for a later one

  // Starts a pass: its budgets are whole again.
  void startPass() { baked = cut = held = 0; }
  // Whether the last pass used up a budget, so that a later one will show
  // more of the same view (a rationed blend, a piece or chunk left out).
  bool busy() const { return baked >= blendBudget || held > 0; }
  // Whether no water sheet of the art is still being packed aside.
  bool waterReady() const;
  Image piece(int frame, int piece, int variant);
  // Null while that frame's isometric atlas is missing.
  Image isoPiece(int frame, int piece, int variant);
  // A pass's piece of either projection: as piece and isoPiece, but a piece
  // not cut yet is cut only within the pass's budget (null past it).
  Image passPiece(int frame, int piece, int variant, bool iso);
  // A piece from a file of its own ("flat" or "iso"), or null.
  Image pieceFile(const std::string& view, int frame, int piece, int variant);
  Image groundImage(int variant, const terrain::kindFn& kindAt);
  Image groundIsoImage(int variant, const terrain::kindFn& kindAt);
  // The same for a neighbourhood already read.
  Image groundOf(int variant, const terrain::hood& h, bool iso);
  // The file the sprite registry shows for a ground picture.
  std::string tileName(terrain::Kind k, int variant, bool iso) const;

 private:
  std::unordered_map<uint64_t, std::vector<uint8_t>> cellPix_;  // cellBytes' stretches by key and size
  uint64_t cellPixEpoch_ = 0;
  Image cut_(int frame, int piece, int variant, bool iso, bool rationed);
  Image make_(int frame, int piece, int variant, bool iso);
};

// The ground of the view of one projection as the passes last worked it out:
// the kind grid, each drawn cell's ground key and the water cells with their
// pieces. It follows from the resource cells around the grid alone (and
// whether pack strips pick the variants), so it is kept while those stay the
// same, as they do while the camera stays within its cells and the map does
// not change; the pictures are looked up afresh in every pass. UI thread only.
struct groundView {
  struct water {
    int x, y;
    int piece, variant;
  };
  // The grid's inclusive rectangle; the drawn cells are that inset by one.
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  kindGrid kg;
  std::vector<water> waters;  // the drawn range's water cells, row by row

  // Starts a pass (every picture is looked up again) and brings the view up
  // to the resource cells of the sets for the grid gx0..gx1, gy0..gy1; the
  // kinds only when asked (the water needs none).
  void update(const tileSets& sets, int gx0, int gy0, int gx1, int gy1, bool kinds);
  // The ground picture of the drawn cell (x, y), fetched (or baked, within
  // the art's budget) at its first use in the pass, as groundImage would.
  const Image& ground(terrainArt& art, int x, int y, bool iso) {
    keyOf& k = keys_[cellKey_[size_t(y - y0 - 1) * size_t(x1 - x0 - 1) + size_t(x - x0 - 1)]];
    return k.pass == pass_ ? k.img : fetch_(k, art, iso);  // (thousands of cells a pass: inline)
  }
  // Whether the drawn cell's picture, as fetched in this pass, is final: its
  // own neighbourhood's (not a stand-in while the blends are rationed),
  // opaque and a whole flat tile, so that it may go into a chunk's picture.
  bool final(int x, int y) const;
  // What the drawn cell's picture is: its key and its pixel store.
  uint64_t cellSig(int x, int y) const {
    const keyOf& k = keyAt_(x, y);
    return uint64_t(k.key) << 32 ^ uint64_t(reinterpret_cast<uintptr_t>(k.img.data().get()));
  }
  // The ground key of the drawn cell's neighbourhood (groundKey, flat).
  uint32_t keyAt(int x, int y) const { return keyAt_(x, y).key; }
  // The key under which the art keeps the picture the drawn cell was given
  // in this pass: its own neighbourhood's, or while the blends are rationed
  // its kind's plain tile's (UINT32_MAX: neither).
  uint32_t shownKeyAt(int x, int y) const { return keyAt_(x, y).shown; }

  // The flat pass's ground of a chunk drawn into one picture: kept while its
  // cells' pictures and their edges on the screen stay the same, dropped when
  // a pass does not draw it.
  struct bakedChunk {
    uint64_t sig = 0;
    std::vector<int> edges;  // the columns' and rows' edges from the chunk's corner
    Image pic;
    uint64_t pass = 0;
    // Whether every cell's picture was final (see final()). A chunk baked
    // from its cells' bytes before that shows their stand-ins, and a pass
    // rewrites the spans of the cells whose pictures changed since, a row of
    // cells at a time (cellSig of each cell, row by row from the north-west).
    bool final = false;
    std::vector<uint64_t> cells;
    // The kinds and the art it was baked from: while both stay, its cells'
    // final pictures stay too, and a pass draws it without asking again.
    uint64_t kinds = 0;
    const terrainArt* art = nullptr;
  };
  std::unordered_map<uint64_t, bakedChunk> chunks;  // by game::cellKey of the chunk
  // The pictures of the chunks the last pass dropped, for the new chunks of
  // the next one to be baked into (software renderer): a new picture there
  // is zeroed memory first. Those the next pass does not take go.
  std::vector<Image> spareChunkPics;
  uint64_t chunksBaked = 0;  // chunk pictures drawn so far
  uint64_t chunksPatched = 0;  // rectangles of chunk pictures rewritten so far
  // The isometric pass's ground and water of the whole view drawn into one
  // picture while the camera rests: what the view drew under it and the
  // pictures of every cell, kept while the pass would draw the same again.
  // A camera that moves by whole pixels, each picture's rectangle with it,
  // shifts the layer and draws only the ground it uncovers.
  struct restingLayer {
    Image pic;
    Image spare;        // the next shifted layer is copied into this
    uint64_t sig = 0;   // what pic holds (0: nothing)
    uint64_t last = 0;  // the camera and place of the last pass
    uint64_t place = 0;  // the place without the camera, of what pic holds
    // What pic holds, draw by draw in the pass's order (the ground by cell,
    // then the water): the cell, the picture and the rectangle in the
    // target's pixels.
    struct drawn {
      bool wet;  // a water piece
      uint64_t cell;
      uint64_t what;
      engine::IntRect r;
    };
    std::vector<drawn> draws;
  };
  uint64_t layersShifted = 0;  // passes that shifted the layer
  uint64_t kindsShifted = 0;   // moves of the grid that kept what they left alike
  restingLayer layer;
  uint64_t layersBaked = 0;  // resting layers drawn so far
  uint64_t pass() const { return pass_; }
  // Changes whenever the kinds are worked out anew.
  uint64_t kindsVersion() const { return kindsVer_; }

 private:
  struct keyOf {
    uint32_t key;
    int variant;
    terrain::hood h;
    uint64_t pass;  // the pass that fetched img
    Image img;
    bool final = false;  // img is final (see final())
    uint32_t shown = UINT32_MAX;  // the art's key of img (see shownKeyAt)
  };
  const keyOf& keyAt_(int x, int y) const {
    return keys_[cellKey_[size_t(y - y0 - 1) * size_t(x1 - x0 - 1) + size_t(x - x0 - 1)]];
  }
  std::vector<uint8_t> res_, scratch_;  // resource bits of the grid and two cells around it
  bool pictured_ = false, kinds_ = false;
  uint64_t pass_ = 0;
  uint64_t stamp_ = 0;  // the stamp of the sets res_ was marked from
  uint64_t kindsVer_ = 0;
  std::vector<uint32_t> cellKey_;  // per drawn cell, an index into keys_
  std::vector<keyOf> keys_;
  // An open-addressing table of keys_ by key (UINT32_MAX: free), at most half full.
  std::vector<uint32_t> table_;
  // Scratch of a move: the cells worked out again, and those whose kind changed.
  std::vector<uint8_t> dirty_, wide_, stale_, changed_;
  std::vector<terrain::Kind> kindsNext_;
  std::vector<uint32_t> cellKeyNext_;
  void rebuildKinds_();
  // The kinds and neighbourhoods after the grid moved from (ox0, oy0) over a
  // grid of the same size, was the resource table of the old grid: what the
  // move leaves alike is kept, the rest worked out as rebuildKinds_ would.
  // False (nothing usable left) when the keys would overfill their table.
  bool shiftKinds_(int ox0, int oy0, const std::vector<uint8_t>& was);
  // Fetches k's picture for this pass (see ground).
  const Image& fetch_(keyOf& k, terrainArt& art, bool iso);
  // The index in keys_ of the drawn cell's neighbourhood, added when new;
  // UINT32_MAX when the table is full.
  uint32_t keyIndex_(int x, int y);
  // The same for the cell's key already worked out.
  uint32_t indexOf_(uint32_t key, int x, int y);
};
// Whether a moved grid keeps what the move leaves alike (false: every move
// works the kinds and neighbourhoods out anew, for tests that compare).
inline bool groundViewShift = true;
// The kept ground view of the flat (false) or isometric (true) pass.
groundView& viewGround(bool iso);

// The key of a cell's ground picture: variant, the nine kinds from picture
// offset (−1, −1) row by row, two bits each; the top bit for the isometric one.
uint32_t groundKey(int variant, const terrain::hood& h, bool iso);

// The art of a look; null when its flat atlases are missing.
std::shared_ptr<terrainArt> loadTerrainArt(bool beta, const std::string& season);
// The cached art of a look, loaded on first use; a failed look is tried again next time.
std::shared_ptr<terrainArt> sharedTerrainArt(bool beta, const std::string& season);
// The art of the application's current look, fetched once per look (null:
// none could be loaded); forgetTerrainArt makes the next pass fetch again.
terrainArt* lookTerrainArt(const Game& g);
void forgetTerrainArt();
// The bytes every cached look keeps beside its pictures (keptBytes), for the
// memory's count by kind.
int64_t terrainArtBytes();
// Starts, when waterAside is on, work a look's first pass would do on its
// frame: its plain ground tiles and the blends' tables painted on the thread
// that works aside, the projection iso names first.
void prepareTerrain(bool beta, const std::string& season, bool iso);
// Runs job on the thread that works aside, after the jobs given before it.
void runAside(std::function<void()> job);
// Runs job on the thread that packs the water aside, at a lower priority,
// after the jobs given it before.
void runWaterAside(std::function<void()> job);
// Waits until both threads that work aside have nothing left to do (tests).
void awaitAside();
// Lets go of every look's art, the decoded atlases and the kept ground views:
// the pictures of the map last drawn, for when no play scene is left.
void forgetTerrainPictures();

// Draws a tile picture (75 px body) on the flat cell centred on (sx, sy):
// cell edges on whole pixels, a larger piece centred so its margin overlaps.
void drawTile(Image& dst, const Image& pic, double sx, double sy, double cell);
// Whether the flat pass at small cells draws its ground a chunk at a time
// (false: every cell on its own, for tests that compare the two).
inline bool groundChunks = true;
// Whether the isometric pass keeps its ground and water in one picture while
// the camera rests (false: every cell drawn each pass, for tests that compare).
inline bool isoGroundLayer = true;
// Whether the flat pass at cells too large for chunks keeps its ground in one
// picture while the camera rests (false: every cell drawn each pass).
inline bool flatGroundLayer = true;
// The flat ground pass: ground tiles, then water.
void drawTerrain(playScene& s, Game& g, Image& dst, rect mapN, const tileSets& sets);

}  // namespace qm::desk
