// What the engine's own files share: the SDL objects, the image store and the
// one path by which every draw reaches the renderer. Never included outside engine/.
#pragma once

#include <SDL2/SDL.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/image.h"
#include "engine/mapped.h"

namespace qm::engine {

// One texture of an image; an image bigger than the renderer's largest
// texture holds several, each covering r (root coordinates).
struct Tile {
  SDL_Texture* tex = nullptr;
  IntRect r;
  SDL_ScaleMode scale = SDL_ScaleModeNearest;
};

// A converted copy of (part of) an image through a colour matrix; valid while
// the source's version is unchanged.
struct ColorMCopy {
  IntRect rect;
  ColorM m;
  uint64_t version = 0;
  uint64_t lastUse = 0;
  Image img;
};

// A stretched copy of part of an image at one size, made on the software
// renderer for a picture drawn filtered at that size again and again; valid
// while the source's version is unchanged.
struct ScaledCopy {
  int sx = 0, sy = 0, sw = 0, sh = 0, dw = 0, dh = 0;  // the source texels and the size
  uint64_t version = 0;
  uint64_t lastUse = 0;
  Image img;
};

// A rectangle of an image (root coordinates) that an unscaled blended copy
// sends on its own: as it is where every pixel is opaque, blended otherwise.
struct CopyPart {
  IntRect r;
  bool opaque = false;
};

struct ImageData {
  int w = 0, h = 0;
  uint32_t gen = 0;      // renderer generation the textures belong to
  uint64_t version = 0;  // a fresh serial at every write, so derived copies know they are stale
  // The frame list (framelist.cpp) by its serial: the last that drew from or
  // into this image, the last that drew into it, and the version it left.
  uint64_t listedIn = 0, writtenIn = 0, listEndVersion = 0;
  // The list that last drew from it and the index of its first command that
  // did: a source's renewal looks at the commands from there on.
  uint64_t firstReadIn = 0;
  size_t firstReadCmd = 0;
  std::vector<Tile> tiles;
  std::vector<ColorMCopy> colorMCopies;
  std::vector<ScaledCopy> scaledCopies;
  // The parts of the picture in the version partsVersion (none: copy it
  // whole); worked out at the second copy of one version (seenVersion).
  uint64_t partsVersion = 0, seenVersion = 0;
  std::vector<CopyPart> parts;
  // The box (root coordinates) of the pixels with some alpha, known for the
  // version shownVersion (a picture rewritten whole from its bytes).
  IntRect shown;
  uint64_t shownVersion = 0;
  // The only tile's pixels as straight RGBA for the engine's own blended
  // copies (owncopy.cpp), read when a frame list after the one that first
  // copied this version (pixelsSeen, in pixelsSeenIn) copies it again;
  // valid while the version is pixelsVersion.
  std::vector<uint8_t, detail::MappedAllocator<uint8_t>> pixels;
  std::vector<uint16_t> premul;  // of a small picture, its texels premultiplied (owncopy.cpp)
  uint64_t pixelsVersion = 0, pixelsSeen = 0, pixelsSeenIn = 0;
  // Drawn stretched over a large part of its target: a rewrite from bytes
  // keeps them as pixels at once, for the engine's stretch (owncopy.cpp).
  bool keepBytes = false;
  // Kept as drawn (keepDrawnPixels): while drawnValid, pixels hold what the
  // image holds at this point of sending the frame, every write since made by
  // the engine's own runs (which blend into them); a write through SDL ends
  // that (forgetDrawn).
  bool keepDrawn = false, drawnValid = false;
  // Where those runs changed the pixels since the texture last had them:
  // uploaded only when SDL is to read or write the texture (syncDrawn), as
  // a light map that only the engine's own runs read needs no texture.
  IntRect drawnAhead;
  // Its kept scaled copies are kept as drawn too (keepScaledPixels).
  bool keepScaled = false;
  uint8_t kind = 0;  // a PictureKind, for memoryUse
  // Its place among the pictures whose pixels are kept (keptPictures), or -1.
  int32_t keptSlot = -1;
  uint64_t pixelsUsedIn = 0;  // the frame list serial that last read or wrote those pixels
  // A rewrite from bytes that changed only some of them (rewritePixels):
  // the version renewedTo differs from renewedFrom only in these boxes
  // (root coordinates), so a frame that draws it as the last one did
  // changes only where they land.
  uint64_t renewedFrom = 0, renewedTo = 0;
  std::vector<IntRect> renewed;
  uint64_t rewrittenIn = 0;  // the frame list serial of its last rewritePixels
  ~ImageData();
  bool alive() const;  // textures still belong to the current renderer
};

namespace detail {

struct Recording;

// The corners v as the software renderer is to get them, into out: it
// truncates positions to whole pixels, which moves every edge up to a pixel
// left and up; rounding first halves the error.
inline void snapToPixels(std::vector<SDL_Vertex>& out, const SDL_Vertex* v, int nv) {
  out.assign(v, v + nv);
  for (auto& q : out) {
    q.position.x = std::floor(q.position.x + 0.5f);
    q.position.y = std::floor(q.position.y + 0.5f);
  }
}

// The GL calls that hand a processor rasteriser a frame in parts (engine.cpp).
struct CpuGL {
  void (*flush)() = nullptr;
  void* (*fenceSync)(unsigned condition, unsigned flags) = nullptr;
  unsigned (*clientWaitSync)(void* sync, unsigned flags, uint64_t timeout) = nullptr;
  void (*deleteSync)(void* sync) = nullptr;
  void* sent = nullptr;  // the fence after the part sent last
};

struct State {
  bool sdlUp = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Surface* fallbackSurface = nullptr;  // target of a surface software renderer
  uint32_t gen = 0;                        // bumped when the renderer is made or destroyed
  bool vsync = false;
  bool software = false;  // SDL's software renderer, with its whole-pixel vertices
  int maxTex = 0;
  int maxTexOverride = 0;  // test hook
  bool skipGeometry = false;
  int64_t texBytes = 0;
  int64_t texBytesBy[8] = {};  // by PictureKind
  int64_t scaledCopyBytes = 0;  // the pixels of every image's scaled copies
  int64_t largeCopyBytes = 0;   // of those, the copies with a side over 256 pixels
  int64_t pixelCopyBytes = 0;   // the pixels read back for the engine's own blended copies
  // The renderer's current target and clip, so repeated draws skip the calls.
  SDL_Texture* curTarget = nullptr;
  bool targetKnown = false;
  SDL_Rect curClip{0, 0, 0, 0};
  bool clipKnown = false;
  uint64_t useCounter = 0;
  uint64_t writeSerial = 0;  // the last version handed out
  // The frame list (framelist.cpp): while active, every draw waits in it.
  bool listActive = false;
  uint64_t listSerial = 0;
  bool redraw = true;  // the window needs a present whatever the frame holds
  bool drawEveryFrame = false;  // test hook: no frame is dropped
  bool wake = false;  // the next pass builds a frame, dropped if it repeats the last
  // A GL renderer that rasterises on the processor (Mesa's llvmpipe): the
  // calls that hand it a frame in parts, and the draws' sources since the
  // last part (engine.cpp).
  CpuGL cpuGL;
  SDL_Texture* lastSource = nullptr;
  int sourceChanges = 0;
};

State& state();
// Counts a draw's source going to a GL renderer that rasterises on the
// processor, and hands the work so far to it after a hundred-odd changes.
void noteSource(SDL_Texture* tex);
void forgetSentPart();
CpuGL cpuGLOf(const SDL_RendererInfo& info);
std::string glRendererName(const SDL_RendererInfo& info);
// The draw recording being made (drawrecord.h), or null: a plain load for the
// checks on every draw.
inline Recording* recording = nullptr;
// Brings SDL and the renderer up when nothing has yet; false when that failed.
bool ensureInit();
SDL_Renderer* renderer();

void setTarget(SDL_Texture* t);
void setClip(const SDL_Rect& r);
void forgetRenderState();

IntRect intersect(const IntRect& a, const IntRect& b);

// Image::create for a maker that uploads every pixel at once next: on a GPU
// renderer its textures are left as made rather than cleared first (image.cpp).
Image createUncleared(int w, int h);

// Marks a write: every write gets a version no image had before, so that a
// version names one content of one image.
inline void touched(ImageData& d) { d.version = ++state().writeSerial; }
// The image a texture belongs to (its user data), or null.
inline ImageData* ownerOf(SDL_Texture* t) { return t ? static_cast<ImageData*>(SDL_GetTextureUserData(t)) : nullptr; }

// The one way a draw reaches SDL: triangles in dst's root coordinates, clipped
// to clip (root coordinates), textured by tex (null: vertex colours alone).
// quads: the list is whole quads in quadIndexOrder, which may share one call
// with the quads drawn before them.
void submitGeometry(ImageData& dst, const IntRect& clip, SDL_Texture* tex, const SDL_Vertex* v, int nv,
                    const int* idx, int ni, SDL_BlendMode bm, bool quads = false);
// The same without the frame list, straight to SDL.
void submitNow(ImageData& dst, const IntRect& clip, SDL_Texture* tex, const SDL_Vertex* v, int nv, const int* idx,
               int ni, SDL_BlendMode bm);
// Solid fills straight to SDL: the area written as it is; a rectangle (root
// coordinates, already rounded where the renderer wants) source-over, clipped.
void fillNow(ImageData& d, const IntRect& area, Color c);
void fillRectNow(ImageData& d, const IntRect& clip, const SDL_FRect& r, Color c);
// What the recording being made (recording, drawrecord.h) is told: a
// picture a draw reads, each draw, and a write it cannot keep.
void recordSource(const std::shared_ptr<ImageData>& d);
void recordGeometry(ImageData& dst, const IntRect& clip, SDL_Texture* tex, const SDL_Vertex* v, int nv,
                    const int* idx, int ni, SDL_BlendMode bm, bool quads);
void recordFill(ImageData& dst, const IntRect& area, Color c);
void recordFillRect(ImageData& dst, const IntRect& clip, const SDL_FRect& r, Color c);
void recordBreak();
SDL_BlendMode sdlBlend(Blend b);
void setTileScale(Tile& t, Filter f);
// A scaled copy that counts against the budget of large ones.
inline bool largeCopy(int w, int h) { return w > 256 || h > 256; }
inline uint8_t toByte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}
// Quads go to SDL as the triangles (TL, TR, BR) and (TL, BR, BL) of corners
// numbered TL 0, TR 1, BL 2, BR 3: the software renderer recognises that shape
// as a rectangle and copies it with SDL's exact (and filtered) blitters, where
// its triangle path would skew texel positions.
inline constexpr int quadIndexOrder[6] = {0, 1, 3, 0, 3, 2};
// A texture coordinate for texel edge px of a side of n texels, nudged by 1/256
// of a texel: the software renderer truncates u·n to find source rectangles, and
// float rounding would otherwise lose a whole texel.
inline float texCoord(int px, int n) {
  const float u = (float(px) + 1.0f / 256) / float(n);
  return u < 1.0f ? u : 1.0f;
}

// ---- the frame list ----
// A frame's draws, into any image, wait in a list that goes to the renderer
// when the frame ends, unless it equals the last frame's list (the same
// commands, the same vertices, and the textures they read in the same
// versions) while every image it draws into still holds what the last list
// left there: then nothing needs rasterising, and the window needs no present.
void beginFrameList();
// Makes the list's buffers ready for a busy frame, once, as the engine starts.
void prepareFrameList();
// Ends the list: true when the frame was drawn (it differed, or went out
// early, or force), false when it was the last frame again and was dropped.
bool endFrameList(bool force);
// Called as a frame list has ended: the memory made resident for a frame of
// many new pictures is given back when that frame asked for it while its
// list was open (engine.cpp).
void frameListEnded();
// A picture of w × h made (a tile of one): the block kept warm for large
// pictures holds the largest so far (engine.cpp, keepPictureBlockWarm).
void notePictureSize(int w, int h);
// The rectangles of dst that the last drawn frame rasterised, when it drew
// dst only there (everything else in dst is as the frame before left it);
// false when it drew dst whole, went out part-way, or drew elsewhere.
bool lastFrameParts(const ImageData& dst, std::vector<IntRect>& out);
// Sends what waits so far and draws the rest of the frame directly: for a
// write into an image the list uses, or a read of one it draws into.
void flushFrameList();
// The list's entries; dst is written, the texture read.
void listGeometry(ImageData& dst, const IntRect& clip, SDL_Texture* tex, const SDL_Vertex* v, int nv,
                  const int* idx, int ni, SDL_BlendMode bm, bool quads);
void listFill(ImageData& dst, const IntRect& area, Color c);
void listFillRect(ImageData& dst, const IntRect& clip, const SDL_FRect& r, Color c);
// Uploads the glyphs placed while the list was open (text.cpp): called as the
// list closes, before anything of it goes to SDL.
void uploadPendingGlyphs();
// The same for the pictures packed into pages while the list was open (packed.cpp).
void uploadPendingPictures();
// The bytes of every glyph page's coverage (text.cpp), for memoryUse.
int64_t glyphCoverageBytes();
// An image made while the list is open: its first content never reached the
// list, so the frame cannot be dropped.
void listSawNewImage();
// d, which waiting draws read, has a new version whose pixels are the same
// where they read it: they are listed as reading the new one.
void listSourceRenewed(const ImageData& d, uint64_t was);
// The same for d, whose version was was, where draws of this list read it:
// for a page that gives out only room no draw has read before (a glyph page,
// a page of packed pictures), whose draws already listed read the same
// pixels after its upload, so that a next frame that draws the same is still
// seen to repeat it (a clock's new digit redraws one frame, not two).
inline void renewListed(const ImageData& d, uint64_t was) {
  if (was != 0 && d.version != was && d.listedIn == state().listSerial) listSourceRenewed(d, was);
}
inline bool listing() { return state().listActive; }
// Before d is written other than through the list.
inline void beforeWrite(const ImageData& d) {
  if (state().listActive && d.listedIn == state().listSerial) flushFrameList();
}
// Before d is read, or its version asked, other than through the list.
inline void beforeRead(const ImageData& d) {
  if (state().listActive && d.writtenIn == state().listSerial) flushFrameList();
}
// Image::fill and Image::fillRect past their checks (the rectangle rounded):
// into the frame list, or straight to SDL.
inline void fillArea(ImageData& d, const IntRect& area, Color c) {
  // With the rasteriser off (a benchmark of our own code) a fill is the
  // renderer's work like any other: a frame's clear of its target is left out
  // as its rectangles are.
  if (state().skipGeometry) {
    touched(d);
    return;
  }
  if (listing()) {
    listFill(d, area, c);
    return;
  }
  touched(d);
  beforeWrite(d);
  fillNow(d, area, c);
}
inline void fillRectArea(ImageData& d, const IntRect& clip, const SDL_FRect& r, Color c) {
  const State& s = state();
  if (s.skipGeometry) {
    touched(d);
    return;
  }
  if (s.listActive) {
    listFillRect(d, clip, r, c);
    return;
  }
  touched(d);
  beforeWrite(d);
  fillRectNow(d, clip, r, c);
}
// ---- copies blended by the engine (owncopy.cpp) ----
// One upright unscaled copy of a rectangle of src's only tile to (dx, dy) of
// a target tile (its own coordinates), cut to clip (the same), tinted by col,
// blended (SDL_BLENDMODE_BLEND) or replacing (SDL_BLENDMODE_NONE, untinted).
struct OwnCopy {
  const uint8_t* src = nullptr;  // the source's first texel of the copy
  size_t off = 0;                // the same, as bytes into the source's pixels
  // Of a small picture, its kept premultiplied texels (owncopy.cpp), or null;
  // then the spans of the copy's first row, and the source column of the
  // copy's first texel they are counted against.
  const uint16_t* pre = nullptr;
  const uint16_t* spans = nullptr;
  int spanX = 0;
  int srcPitch = 0;
  IntRect to;  // the target pixels written, already cut
  SDL_Color col{255, 255, 255, 255};
  bool blend = true;
  // A fill instead of a copy (no source): to written as col, or col blended over it.
  enum class Fill : uint8_t { none, write, blend } fill = Fill::none;
  // A filtered stretch instead, blended untinted: src the source part's
  // first texel (srcPitch bytes a row), its sw × sh texels stretched over
  // dw × dh pixels from (ox, oy), of which to is blended.
  bool stretch = false;
  int sw = 0, sh = 0, dw = 0, dh = 0, ox = 0, oy = 0;
  // A stretch added rather than blended (SDL_BLENDMODE_ADD), tinted by col;
  // a copy multiplied over its target (SDL_BLENDMODE_MUL), untinted.
  bool add = false, mul = false;
};
// Whether the quads of a list are all such copies of tex into the tile t of
// dst, and if so appends them (cut to clip, root coordinates) to out, the box
// of what they write to box and the pixels they blend to px. Corners must already be
// on whole pixels. False: nothing appended.
bool ownCopiesOf(const ImageData& dst, const Tile& t, const IntRect& clip, SDL_Texture* tex, const SDL_Vertex* v,
                 int nv, const int* idx, int ni, SDL_BlendMode bm, std::vector<OwnCopy>& out, IntRect& box,
                 int64_t& px);
// One upright quad of tex drawn filtered at another size, blended untinted,
// from a source whose bytes the engine holds (stretchedSource): appended to
// out as a stretch of the whole quad of which clip is blended, growing box;
// stretched grows by the pixels blended. Corners must already be on whole
// pixels. False: it is no such quad, and nothing was appended.
bool ownStretchOf(const ImageData& dst, const Tile& t, const IntRect& clip, SDL_Texture* tex, const SDL_Vertex* v,
                  int nv, const int* idx, int ni, SDL_BlendMode bm, std::vector<OwnCopy>& out, IntRect& box,
                  int64_t& stretched);
// Whether a large picture drawn filtered at another size over dst can be
// blended by the engine as it stretches (ownStretchOf), its bytes at hand.
bool stretchedSource(const ImageData& src);
// A rewrite of all of d from rgba (straight RGBA, d's size) kept as d's
// pixels for its new version, within the engine's budget for them.
void keepPixels(ImageData& d, const uint8_t* rgba);
// A fill of the tile t (an image's only one) in such a run, as fillNow (rect
// null: clip written as col) or fillRectNow (rect, root coordinates, cut to
// clip) carry it out on the software renderer: appended to out with its
// pixels, growing box and px as ownCopiesOf does. False: it covers nothing.
bool ownFillOf(const Tile& t, const IntRect& clip, const SDL_FRect* rect, Color col, std::vector<OwnCopy>& out,
               IntRect& box, int64_t& px);
// Whether blending n copies (px pixels blended in all) over box here beats SDL's copy by copy.
bool ownCopiesPay(size_t n, int64_t px, const IntRect& box);
// Reads box of tile t back, lays the copies over it as SDL's software
// renderer would, pixel for pixel, and writes it again. False when the read
// failed: nothing was drawn.
bool blendCopiesHere(Tile& t, const IntRect& box, const std::vector<OwnCopy>& copies);
// The engine's own blending of copies is on (a test hook turns it off).
bool ownCopiesOn();
// At the start of a frame list: the pixels kept for pictures no recent list
// drew are let go, the longest unseen first while the kept pixels are over
// the engine's budget, and all of those unseen for long; a picture drawn again
// reads its pixels back as it did the first time.
void forgetUnseenPixels();
// The picture leaves the kept pictures (its pixels already let go or going).
void unlistKept(ImageData& d);
// At the start of a frame list: the shapes' tiles no list drew for long are let go.
void forgetUnseenTiles();
// Whether so many kept pixels were let go since the allocator last gave its
// free memory back, or it keeps so much free after what it holds moved, that
// it is worth asking again (some milliseconds: the loop asks where a tick has
// that much time to spare), and the asking.
bool heapTrimDue();
void trimHeap();

// The pixels kept as drawn that the texture lacks uploaded into it.
void uploadDrawn(ImageData& d);
// Before SDL reads d's texture or writes into it: it gets what the engine's
// runs drew into the kept pixels since.
inline void syncDrawn(ImageData& d) {
  if (!d.drawnAhead.empty()) uploadDrawn(d);
}
// A write to d through SDL: the pixels the engine kept as drawn are stale
// (the texture has them first).
inline void forgetDrawn(ImageData& d) {
  syncDrawn(d);
  d.drawnValid = false;
}

// Replaces a rectangle of an image's pixels (root coordinates) with straight RGBA.
void uploadRGBA(ImageData& d, const IntRect& r, const uint8_t* rgba, int pitch);

// Input: called by the loop. pumpEvents is true when any event came.
bool pumpEvents(bool& quitRequested);
void inputTick();
// How window coordinates map to screen-image pixels.
void setScreenMapping(double offX, double offY, double scaleX, double scaleY, int screenW, int screenH);
void inputInit();

}  // namespace detail
}  // namespace qm::engine
