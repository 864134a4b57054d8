// Images over SDL render-target textures. Pixels are stored as straight RGBA;
// SDL's BLEND mode then gives exact source-over onto an opaque destination.
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fmt/format.h>
#include <zlib.h>

#include "engine/bigblocks.h"
#include "engine/drawrun.h"
#include "engine/engine.h"
#include "engine/frametime.h"
#include "engine/image_write.h"
#include "engine/memory.h"
#include "engine/pixels.h"
#include "engine/sdl_internal.h"
#include "platform/atomic_file.h"

namespace qm::engine {

using detail::state;

// ---- geometry and colour values ----

void GeoM::translate(double dx, double dy) {
  tx += dx;
  ty += dy;
}

void GeoM::scale(double sx, double sy) {
  a *= sx;
  b *= sx;
  tx *= sx;
  c *= sy;
  d *= sy;
  ty *= sy;
}

void GeoM::rotate(double radians) {
  const double cs = std::cos(radians), sn = std::sin(radians);
  GeoM r{cs, -sn, sn, cs, 0, 0};
  concat(r);
}

void GeoM::concat(const GeoM& o) {
  const GeoM m = *this;
  a = o.a * m.a + o.b * m.c;
  b = o.a * m.b + o.b * m.d;
  tx = o.a * m.tx + o.b * m.ty + o.tx;
  c = o.c * m.a + o.d * m.c;
  d = o.c * m.b + o.d * m.d;
  ty = o.c * m.tx + o.d * m.ty + o.ty;
}

std::pair<double, double> GeoM::apply(double x, double y) const { return {a * x + b * y + tx, c * x + d * y + ty}; }

void ColorScale::scale(float rr, float gg, float bb, float aa) {
  r *= rr;
  g *= gg;
  b *= bb;
  a *= aa;
}

void ColorScale::scaleAlpha(float aa) { a *= aa; }

void ColorScale::scaleWithColor(Color col) { scale(col.r / 255.0f, col.g / 255.0f, col.b / 255.0f, col.a / 255.0f); }

ColorM ColorM::greyscale() {
  ColorM m;
  for (int i = 0; i < 3; i++) {
    m.m[i][0] = 0.299f;
    m.m[i][1] = 0.587f;
    m.m[i][2] = 0.114f;
    m.m[i][3] = 0;
    m.m[i][4] = 0;
  }
  return m;
}

// ---- the store ----

namespace {
thread_local uint8_t pictureKindNow = 0;  // the PictureKind of the pictures this thread makes
}  // namespace

PictureKindScope::PictureKindScope(PictureKind kind) : before_(PictureKind(pictureKindNow)) {
  pictureKindNow = uint8_t(kind);
}
PictureKindScope::~PictureKindScope() { pictureKindNow = uint8_t(before_); }

bool ImageData::alive() const {
  const auto& s = state();
  return s.renderer != nullptr && gen == s.gen;
}

ImageData::~ImageData() {
  auto& s = state();
  const bool live = alive();  // else the renderer that owned the textures is gone, and took them along
  // Draws waiting in the frame list still use these textures; sending them
  // may keep pixels of this picture for the engine's copies, let go below.
  if (live && s.listActive && listedIn == s.listSerial) detail::flushFrameList();
  s.pixelCopyBytes -= int64_t(pixels.size()) + int64_t(premul.size()) * 2;
  detail::unlistKept(*this);
  for (const auto& c : scaledCopies) {
    s.scaledCopyBytes -= int64_t(c.dw) * c.dh * 4;
    if (detail::largeCopy(c.dw, c.dh)) s.largeCopyBytes -= int64_t(c.dw) * c.dh * 4;
  }
  if (!live) return;
  for (auto& t : tiles) {
    if (!t.tex) continue;
    if (s.curTarget == t.tex) s.targetKnown = false;
    SDL_DestroyTexture(t.tex);
    s.texBytes -= int64_t(t.r.width()) * t.r.height() * 4;
    s.texBytesBy[kind] -= int64_t(t.r.width()) * t.r.height() * 4;
  }
}

namespace detail {

IntRect intersect(const IntRect& a, const IntRect& b) {
  IntRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  if (r.empty()) return {};
  return r;
}

void forgetRenderState() {
  auto& s = state();
  s.targetKnown = false;
  s.clipKnown = false;
}

void setTarget(SDL_Texture* t) {
  auto& s = state();
  if (s.targetKnown && s.curTarget == t) return;
  SDL_SetRenderTarget(s.renderer, t);
  s.curTarget = t;
  s.targetKnown = true;
  s.clipKnown = false;  // SDL keeps a clip per target
}

void setClip(const SDL_Rect& r) {
  auto& s = state();
  if (s.clipKnown && s.curClip.x == r.x && s.curClip.y == r.y && s.curClip.w == r.w && s.curClip.h == r.h) return;
  SDL_RenderSetClipRect(s.renderer, &r);
  s.curClip = r;
  s.clipKnown = true;
}

SDL_BlendMode sdlBlend(Blend b) {
  switch (b) {
    case Blend::additive: return SDL_BLENDMODE_ADD;
    // MUL: dst·src + dst·(1 − srcA); the only multiply the software renderer has.
    case Blend::multiply: return SDL_BLENDMODE_MUL;
    case Blend::normal: break;
  }
  return SDL_BLENDMODE_BLEND;
}

void setTileScale(Tile& t, Filter f) {
  const SDL_ScaleMode m = f == Filter::linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest;
  if (t.scale == m) return;
  // Queued draws read the texture's filter when they run, not when queued.
  SDL_RenderFlush(state().renderer);
  SDL_SetTextureScaleMode(t.tex, m);
  t.scale = m;
}

void submitGeometry(ImageData& dst, const IntRect& clip, SDL_Texture* tex, const SDL_Vertex* v, int nv,
                    const int* idx, int ni, SDL_BlendMode bm, bool quads) {
  auto& s = state();
  if (clip.empty() || nv <= 0 || ni < 3 || !dst.alive()) return;
  if (recording) recordGeometry(dst, clip, tex, v, nv, idx, ni, bm, quads);
  if (s.skipGeometry) {
    touched(dst);
    return;
  }
  if (listing()) {
    listGeometry(dst, clip, tex, v, nv, idx, ni, bm, quads);
    return;
  }
  touched(dst);
  beforeWrite(dst);
  if (ImageData* from = ownerOf(tex)) beforeRead(*from);
  submitNow(dst, clip, tex, v, nv, idx, ni, bm);
}

namespace {

bool directCopies = true;  // test hook

// On the software renderer SDL turns each upright quad of a textured triangle
// list into a copy of a rectangle, tinted by the quad's colour, but only after
// checking and converting every index and corner of the list, which costs
// about as much as a small sprite's blend. A list of whole upright quads in
// quadIndexOrder, each of one colour and not flipped, goes to that copy at
// once here, with the source rectangle and the tint worked out as SDL works
// them out. Corners must already be on whole pixels. False when any quad is
// not such a quad: then nothing was sent.
bool copyQuads(SDL_Renderer* r, SDL_Texture* tex, const SDL_Vertex* v, int nv, const int* idx, int ni) {
  if (!directCopies || nv % 4 != 0 || ni != nv / 4 * 6) return false;
  for (int q = 0; q < nv / 4; q++) {
    const int* k = idx + 6 * q;
    for (int j = 0; j < 6; j++)
      if (k[j] != 4 * q + quadIndexOrder[j]) return false;
    const SDL_Vertex* c = v + 4 * q;
    const SDL_Color col = c[0].color;
    for (int j = 1; j < 4; j++)
      if (c[j].color.r != col.r || c[j].color.g != col.g || c[j].color.b != col.b || c[j].color.a != col.a) return false;
    if (c[1].position.y != c[0].position.y || c[2].position.x != c[0].position.x ||
        c[3].position.x != c[1].position.x || c[3].position.y != c[2].position.y || !(c[1].position.x > c[0].position.x) ||
        !(c[2].position.y > c[0].position.y))
      return false;
    if (c[1].tex_coord.y != c[0].tex_coord.y || c[2].tex_coord.x != c[0].tex_coord.x ||
        c[3].tex_coord.x != c[1].tex_coord.x || c[3].tex_coord.y != c[2].tex_coord.y ||
        !(c[1].tex_coord.x > c[0].tex_coord.x) || !(c[2].tex_coord.y > c[0].tex_coord.y))
      return false;
  }
  int tw = 0, th = 0;
  if (SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th) != 0) return false;
  Uint8 r0 = 255, g0 = 255, b0 = 255, a0 = 255;
  SDL_GetTextureColorMod(tex, &r0, &g0, &b0);
  SDL_GetTextureAlphaMod(tex, &a0);
  Uint8 cr = r0, cg = g0, cb = b0, ca = a0;
  for (int q = 0; q < nv / 4; q++) {
    const SDL_Vertex* c = v + 4 * q;
    SDL_Rect src;
    src.x = int(c[0].tex_coord.x * float(tw));
    src.y = int(c[0].tex_coord.y * float(th));
    src.w = int(c[3].tex_coord.x * float(tw) - float(src.x));
    src.h = int(c[3].tex_coord.y * float(th) - float(src.y));
    const SDL_FRect to{c[0].position.x, c[0].position.y, c[3].position.x - c[0].position.x,
                       c[3].position.y - c[0].position.y};
    const SDL_Color col = c[0].color;
    // The tint travels with each queued copy: set only when it changes.
    if (col.r != cr || col.g != cg || col.b != cb) {
      SDL_SetTextureColorMod(tex, col.r, col.g, col.b);
      cr = col.r, cg = col.g, cb = col.b;
    }
    if (col.a != ca) {
      SDL_SetTextureAlphaMod(tex, col.a);
      ca = col.a;
    }
    SDL_RenderCopyF(r, tex, &src, &to);
  }
  if (cr != r0 || cg != g0 || cb != b0) SDL_SetTextureColorMod(tex, r0, g0, b0);
  if (ca != a0) SDL_SetTextureAlphaMod(tex, a0);
  return true;
}

}  // namespace

void submitNow(ImageData& dst, const IntRect& clip, SDL_Texture* tex, const SDL_Vertex* v, int nv, const int* idx,
               int ni, SDL_BlendMode bm) {
  auto& s = state();
  forgetDrawn(dst);
  if (tex) {
    if (ImageData* from = ownerOf(tex)) syncDrawn(*from);
    SDL_SetTextureBlendMode(tex, bm);
  } else {
    SDL_SetRenderDrawBlendMode(s.renderer, bm);
  }
  if (s.cpuGL.flush) noteSource(tex);
  if (s.software) {
    thread_local std::vector<SDL_Vertex> snapped;
    snapToPixels(snapped, v, nv);
    v = snapped.data();
  }
  if (dst.tiles.size() == 1) {
    const IntRect c = intersect(clip, dst.tiles[0].r);
    if (c.empty()) return;
    setTarget(dst.tiles[0].tex);
    setClip(SDL_Rect{c.x0, c.y0, c.width(), c.height()});
    if (s.software && tex && copyQuads(s.renderer, tex, v, nv, idx, ni)) return;
    SDL_RenderGeometry(s.renderer, tex, v, nv, idx, ni);
    return;
  }
  // A tiled target: each tile gets the triangles moved into its own origin.
  float minX = v[0].position.x, maxX = minX, minY = v[0].position.y, maxY = minY;
  for (int i = 1; i < nv; i++) {
    minX = std::min(minX, v[i].position.x);
    maxX = std::max(maxX, v[i].position.x);
    minY = std::min(minY, v[i].position.y);
    maxY = std::max(maxY, v[i].position.y);
  }
  thread_local std::vector<SDL_Vertex> moved;
  for (auto& t : dst.tiles) {
    const IntRect c = intersect(clip, t.r);
    if (c.empty() || maxX < c.x0 || minX > c.x1 || maxY < c.y0 || minY > c.y1) continue;
    moved.assign(v, v + nv);
    for (auto& m : moved) {
      m.position.x -= float(t.r.x0);
      m.position.y -= float(t.r.y0);
    }
    setTarget(t.tex);
    setClip(SDL_Rect{c.x0 - t.r.x0, c.y0 - t.r.y0, c.width(), c.height()});
    if (s.software && tex && copyQuads(s.renderer, tex, moved.data(), nv, idx, ni)) continue;
    SDL_RenderGeometry(s.renderer, tex, moved.data(), nv, idx, ni);
  }
}

void uploadRGBA(ImageData& d, const IntRect& r, const uint8_t* rgba, int pitch) {
  if (!d.alive()) return;
  forgetDrawn(d);
  if (recording) recordBreak();
  beforeWrite(d);
  // SDL flushes queued draws before an upload only where the texture is their
  // source; a queued draw into it (its clear, say) would land on top otherwise.
  SDL_RenderFlush(state().renderer);
  for (auto& t : d.tiles) {
    const IntRect c = intersect(r, t.r);
    if (c.empty()) continue;
    const SDL_Rect local{c.x0 - t.r.x0, c.y0 - t.r.y0, c.width(), c.height()};
    const uint8_t* p = rgba + size_t(c.y0 - r.y0) * pitch + size_t(c.x0 - r.x0) * 4;
    SDL_UpdateTexture(t.tex, &local, p, pitch);
  }
  touched(d);
}

void fillNow(ImageData& d, const IntRect& area, Color c) {
  forgetDrawn(d);
  auto& s = state();
  for (auto& t : d.tiles) {
    const IntRect in = intersect(area, t.r);
    if (in.empty()) continue;
    setTarget(t.tex);
    const SDL_Rect local{in.x0 - t.r.x0, in.y0 - t.r.y0, in.width(), in.height()};
    setClip(local);
    SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(s.renderer, c.r, c.g, c.b, c.a);
    SDL_RenderFillRect(s.renderer, &local);
  }
}

namespace {

// The least pixels a translucent fill covers before the software renderer's
// blend is done here (a test hook moves it).
int64_t tableFillMinimum = 512;

// Source over a translucent colour as SDL's software renderer blends a fill
// into a target of this format (blendFillRGBA). SDL does it through its
// generic per-pixel path for this byte order (dozens of instructions a
// pixel); here the pixels are read back, blended sixteen bytes at a time and
// written again: the same bytes at a fraction of the cost. A band of rows at
// a time, so that a veil over the whole window holds no copy of the window.
constexpr size_t fillBandBytes = size_t(256) << 10;

bool blendFillHere(Tile& t, const SDL_Rect& r, Color c) {
  auto& s = state();
  // Never cleared (the read below writes every byte), and from SDL's
  // allocator, so that grown in a frame of many new pictures it comes from
  // the memory made resident for that frame rather than fresh pages.
  struct scratch {
    uint8_t* p = nullptr;
    size_t n = 0;
    ~scratch() { SDL_free(p); }
  };
  thread_local scratch px;
  const size_t pitch = size_t(r.w) * 4;
  const int band = int(std::clamp<size_t>(fillBandBytes / pitch, 1, size_t(r.h)));
  const size_t want = (pitch * size_t(band) + 15) & ~size_t(15);
  if (px.n < want) {
    SDL_free(px.p);
    px.p = static_cast<uint8_t*>(SDL_malloc(want));
    px.n = px.p ? want : 0;
    if (!px.p) return false;
  }
  setTarget(t.tex);
  for (int y = 0; y < r.h; y += band) {
    const SDL_Rect part{r.x, r.y + y, r.w, std::min(band, r.h - y)};
    // Nothing waits in SDL's queue after the read: it ran it.
    bool done = SDL_RenderReadPixels(s.renderer, &part, SDL_PIXELFORMAT_RGBA32, px.p, int(pitch)) == 0;
    if (done) {
      blendFillRGBA(px.p, pitch * size_t(part.h), c.r, c.g, c.b, c.a);
      done = SDL_UpdateTexture(t.tex, &part, px.p, int(pitch)) == 0;
    }
    if (done) continue;
    // The bands blended stay; SDL fills the rest (all of it when none was).
    if (y == 0) return false;
    const SDL_FRect rest{float(part.x), float(part.y), float(part.w), float(r.y + r.h - part.y)};
    SDL_RenderFillRectF(s.renderer, &rest);
    return true;
  }
  return true;
}

}  // namespace

void fillRectNow(ImageData& d, const IntRect& clip, const SDL_FRect& r, Color c) {
  forgetDrawn(d);
  auto& s = state();
  // Source over an opaque colour leaves nothing of the destination: a plain write.
  SDL_SetRenderDrawBlendMode(s.renderer, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(s.renderer, c.r, c.g, c.b, c.a);
  const float fx1 = r.x + r.w, fy1 = r.y + r.h;
  for (auto& t : d.tiles) {
    const IntRect in = intersect(clip, t.r);
    if (in.empty() || fx1 <= float(in.x0) || r.x >= float(in.x1) || fy1 <= float(in.y0) || r.y >= float(in.y1)) continue;
    setTarget(t.tex);
    setClip(SDL_Rect{in.x0 - t.r.x0, in.y0 - t.r.y0, in.width(), in.height()});
    // Cut to the clip first: the same pixels, and no huge sizes for SDL's integers.
    const float x0 = std::max(r.x, float(in.x0)), y0 = std::max(r.y, float(in.y0));
    const float x1 = std::min(fx1, float(in.x1)), y1 = std::min(fy1, float(in.y1));
    const SDL_FRect local{x0 - float(t.r.x0), y0 - float(t.r.y0), x1 - x0, y1 - y0};
    if (s.software && c.a != 255) {
      // The pixels SDL's fill covers: the corner and the size each made
      // whole by truncation (at least one), inside the clip.
      const int ix = int(local.x), iy = int(local.y);
      const int cx0 = in.x0 - t.r.x0, cy0 = in.y0 - t.r.y0, cx1 = in.x1 - t.r.x0, cy1 = in.y1 - t.r.y0;
      const int fx0 = std::max(ix, cx0), fy0 = std::max(iy, cy0);
      const int fx1 = std::min(ix + std::max(int(local.w), 1), cx1), fy1 = std::min(iy + std::max(int(local.h), 1), cy1);
      if (fx1 <= fx0 || fy1 <= fy0) continue;
      if (int64_t(fx1 - fx0) * (fy1 - fy0) >= tableFillMinimum &&
          blendFillHere(t, SDL_Rect{fx0, fy0, fx1 - fx0, fy1 - fy0}, c))
        continue;
    }
    SDL_RenderFillRectF(s.renderer, &local);
  }
}

}  // namespace detail

using detail::intersect;
using detail::quadIndexOrder;
using detail::setTarget;
using detail::submitGeometry;
using detail::texCoord;
using detail::uploadRGBA;

// ---- making images ----

namespace {

// On a GPU renderer a new target texture's content is undefined, so a new
// image is cleared to transparent, unless its maker writes every pixel at
// once (fromRGBA, decode): under Mesa's llvmpipe a clear is drawing queued
// into the texture, and an upload into it must then wait until everything
// queued before it is rasterised, a stall per picture that a frame making
// many new pictures pays many times over.
bool clearNew = true;

}  // namespace

Image detail::createUncleared(int w, int h) {
  clearNew = false;
  Image img = Image::create(w, h);
  clearNew = true;
  return img;
}

Image Image::create(int w, int h) {
  if (w <= 0 || h <= 0 || !detail::ensureInit()) return {};
  static const int made = workKind("pictures made");
  const TimedWork timed(made);
  auto& s = state();
  if (s.listActive) detail::listSawNewImage();
  auto d = std::make_shared<ImageData>();
  d->kind = pictureKindNow;
  d->w = w;
  d->h = h;
  d->gen = s.gen;
  const int m = maxTextureSize();
  for (int y = 0; y < h; y += m) {
    for (int x = 0; x < w; x += m) {
      Tile t;
      t.r = IntRect{x, y, std::min(x + m, w), std::min(y + m, h)};
      detail::notePictureSize(t.r.width(), t.r.height());
      // Its pixels may come from the memory made resident for a frame of many new pictures.
      detail::pictureBlocks(true);
      t.tex = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, t.r.width(), t.r.height());
      detail::pictureBlocks(false);
      if (!t.tex) {
        SDL_Log("engine: cannot make a %dx%d texture: %s", t.r.width(), t.r.height(), SDL_GetError());
        return {};  // the tiles made so far go with d
      }
      SDL_SetTextureBlendMode(t.tex, SDL_BLENDMODE_BLEND);
      SDL_SetTextureScaleMode(t.tex, SDL_ScaleModeNearest);
      SDL_SetTextureUserData(t.tex, d.get());
      s.texBytes += int64_t(t.r.width()) * t.r.height() * 4;
      s.texBytesBy[d->kind] += int64_t(t.r.width()) * t.r.height() * 4;
      // The software renderer's texture is a surface SDL made zeroed: transparent already.
      if (clearNew && !s.software) {
        detail::setTarget(t.tex);
        SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 0);
        SDL_RenderClear(s.renderer);
      }
      d->tiles.push_back(t);
    }
  }
  Image img;
  img.data_ = std::move(d);
  img.rect_ = IntRect{0, 0, w, h};
  return img;
}

Image Image::fromRGBA(int w, int h, std::span<const uint8_t> rgba) {
  if (w <= 0 || h <= 0 || rgba.size() < size_t(w) * size_t(h) * 4) return {};
  Image img = detail::createUncleared(w, h);
  if (img) detail::uploadRGBA(*img.data_, img.rect_, rgba.data(), w * 4);
  return img;
}

std::expected<Image, std::string> Image::decode(std::span<const unsigned char> bytes) {
  if (!detail::ensureInit()) return std::unexpected(std::string("engine: decode: no renderer"));
  static const int decoded = workKind("pictures decoded");
  const TimedWork timed(decoded);
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
  if (!rw) return std::unexpected(std::string("engine: decode: ") + SDL_GetError());
  SDL_Surface* raw = IMG_Load_RW(rw, 1);
  if (!raw) return std::unexpected(std::string("engine: decode: ") + IMG_GetError());
  SDL_Surface* conv = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(raw);
  if (!conv) return std::unexpected(std::string("engine: decode: ") + SDL_GetError());
  Image img = detail::createUncleared(conv->w, conv->h);
  if (img) {
    SDL_LockSurface(conv);
    detail::uploadRGBA(*img.data_, img.rect_, static_cast<const uint8_t*>(conv->pixels), conv->pitch);
    SDL_UnlockSurface(conv);
  }
  const int w = conv->w, h = conv->h;
  SDL_FreeSurface(conv);
  if (!img) return std::unexpected(fmt::format("engine: decode: cannot make a {}x{} image", w, h));
  return img;
}

namespace {

// The blocks of a picture's bytes (renewedBoxes), texels a side.
constexpr int renewedBlock = 16;

// Where the bytes now differ from those before (both w × h, RGBA), as
// rectangles of whole blocks: each row's runs of changed blocks, a run
// joined to the one above it where their ends are the same. A block whose
// texels and those a texel around it are clear in both leaves every pixel
// of a draw as it was, whatever its colours (a filtered pixel reads only its
// texel's neighbours, and blends nothing where all of them are clear): it
// counts as unchanged.
void renewedBoxes(const uint8_t* before, const uint8_t* now, int w, int h, std::vector<IntRect>& out) {
  out.clear();
  const int nx = (w + renewedBlock - 1) / renewedBlock, ny = (h + renewedBlock - 1) / renewedBlock;
  thread_local std::vector<uint8_t> marks, alpha;
  marks.assign(size_t(nx) * ny, 0);
  alpha.assign(size_t(nx) * h, 0);  // per row and block: some alpha in its columns or one beside
  for (int y = 0; y < h; y++) {
    const size_t row = size_t(y) * w * 4;
    uint8_t* m = marks.data() + size_t(y / renewedBlock) * nx;
    uint8_t* a = alpha.data() + size_t(y) * nx;
    for (int bx = 0; bx < nx; bx++) {
      const int x0 = bx * renewedBlock, n = std::min(renewedBlock, w - x0);
      if (!m[bx]) m[bx] = std::memcmp(before + row + size_t(x0) * 4, now + row + size_t(x0) * 4, size_t(n) * 4) != 0;
      uint8_t any = 0;
      for (int x = std::max(0, x0 - 1), x1 = std::min(w, x0 + n + 1); x < x1; x++)
        any |= before[row + size_t(x) * 4 + 3] | now[row + size_t(x) * 4 + 3];
      a[bx] = any;
    }
  }
  for (int by = 0; by < ny; by++)
    for (int bx = 0; bx < nx; bx++) {
      uint8_t& m = marks[size_t(by) * nx + bx];
      if (!m) continue;
      uint8_t any = 0;
      for (int y = std::max(0, by * renewedBlock - 1), y1 = std::min(h, (by + 1) * renewedBlock + 1); y < y1 && !any; y++)
        any |= alpha[size_t(y) * nx + bx];
      m = any != 0;
    }
  for (int by = 0; by < ny; by++) {
    for (int bx = 0; bx < nx;) {
      if (!marks[size_t(by) * nx + bx]) {
        bx++;
        continue;
      }
      int bx1 = bx + 1;
      while (bx1 < nx && marks[size_t(by) * nx + bx1]) bx1++;
      const IntRect run{bx * renewedBlock, by * renewedBlock, std::min(w, bx1 * renewedBlock),
                        std::min(h, (by + 1) * renewedBlock)};
      auto above = std::find_if(out.begin(), out.end(),
                                [&](const IntRect& o) { return o.x0 == run.x0 && o.x1 == run.x1 && o.y1 == run.y0; });
      if (above != out.end())
        above->y1 = run.y1;
      else
        out.push_back(run);
      bx = bx1;
    }
  }
}

}  // namespace

void rewritePixels(Image& img, std::span<const uint8_t> rgba) {
  const IntRect r = img.bounds();
  if (!img || r.empty() || rgba.size() < size_t(r.width()) * size_t(r.height()) * 4) return;
  ImageData& d = *img.data();
  const bool whole = r.x0 == 0 && r.y0 == 0 && r.width() == d.w && r.height() == d.h;
  // The bytes kept of the version before tell where this one differs.
  const uint64_t was = d.version;
  // Rewritten for the frame before too (the fog while the camera moves),
  // it is drawn anew with everything around it: where this version differs
  // from the last tells nothing, and finding it costs a pass over the bytes.
  const uint64_t serial = detail::state().listSerial;
  const bool everyFrame = d.rewrittenIn != 0 && d.rewrittenIn + 1 >= serial;
  d.rewrittenIn = serial;
  const bool known = !everyFrame && whole && d.alive() && d.pixelsVersion == was && !d.pixels.empty() &&
                     d.pixels.size() >= size_t(d.w) * size_t(d.h) * 4;
  if (known) renewedBoxes(d.pixels.data(), rgba.data(), d.w, d.h, d.renewed);
  detail::uploadRGBA(d, r, rgba.data(), r.width() * 4);
  d.renewedFrom = known ? was : 0;
  d.renewedTo = known ? d.version : 0;
  if (!d.alive() || !whole) return;
  // A picture rewritten from bytes is one the engine stretches as it blends
  // (the fog): its bytes are kept from the first rewrite, or its first draw
  // would make a stretched copy of the target's size (megabytes of fresh
  // pages for the map's first frame) that no later frame uses.
  d.keepBytes = true;
  detail::keepPixels(d, rgba.data());
  // The box of the pixels with some alpha: a draw of the picture can leave out the rest.
  const int w = r.width(), h = r.height();
  int x0 = w, y0 = h, x1 = 0, y1 = 0;
  for (int y = 0; y < h; y++) {
    const uint8_t* row = rgba.data() + size_t(y) * w * 4;
    int first = 0;
    while (first < w && row[4 * first + 3] == 0) first++;
    if (first == w) continue;
    int last = w - 1;
    while (row[4 * last + 3] == 0) last--;
    x0 = std::min(x0, first), x1 = std::max(x1, last + 1);
    y0 = std::min(y0, y), y1 = y + 1;
  }
  d.shown = x0 < x1 ? IntRect{x0, y0, x1, y1} : IntRect{};
  d.shownVersion = d.version;
}

Image Image::subImage(IntRect r) const {
  Image s = *this;
  if (!data_) return s;
  s.rect_ = intersect(r, rect_);
  return s;
}

// ---- drawing ----

void Image::fill(Color c) {
  if (!data_ || rect_.empty() || !data_->alive()) return;
  if (detail::recording) detail::recordFill(*data_, rect_, c);
  detail::fillArea(*data_, rect_, c);
}


void Image::clear() { fill(Color{0, 0, 0, 0}); }

void Image::fillRect(double x, double y, double w, double h, Color c) {
  if (!data_ || rect_.empty() || !data_->alive() || c.a == 0 || !(w > 0) || !(h > 0)) return;
  auto& s = state();
  // The corners a scaled picture's quad would get, rounded as submitGeometry
  // rounds them for the software renderer, so that the edges land alike.
  float fx0 = float(x), fy0 = float(y), fx1 = float(x + w), fy1 = float(y + h);
  if (s.software) {
    fx0 = std::floor(fx0 + 0.5f);
    fy0 = std::floor(fy0 + 0.5f);
    fx1 = std::floor(fx1 + 0.5f);
    fy1 = std::floor(fy1 + 0.5f);
  }
  if (!(fx1 > fx0) || !(fy1 > fy0)) return;
  const SDL_FRect r{fx0, fy0, fx1 - fx0, fy1 - fy0};
  if (detail::recording) detail::recordFillRect(*data_, rect_, r, c);
  detail::fillRectArea(*data_, rect_, r, c);
}

namespace {

bool wholeStretch = false;  // test hook: every scaled copy goes to SDL as it is
int partsStretched = 0;

// The upright rectangle SDL makes of a quad, its corners rounded as
// submitGeometry rounds them, and the source texels it reads in a texture
// texw × texh, the texture coordinates truncated as SDL truncates them.
// None when the quad is not such a rectangle.
struct quadCopy {
  float x0, y0, x1, y1;
  int sx, sy, sw, sh;
};
std::optional<quadCopy> copyOfQuad(const SDL_Vertex* v, int texw, int texh) {
  auto snap = [](float f) { return std::floor(f + 0.5f); };
  const float x0 = snap(v[0].position.x), y0 = snap(v[0].position.y);
  const float x1 = snap(v[3].position.x), y1 = snap(v[3].position.y);
  if (snap(v[2].position.x) != x0 || snap(v[1].position.x) != x1 || snap(v[1].position.y) != y0 ||
      snap(v[2].position.y) != y1 || !(x1 > x0) || !(y1 > y0))
    return std::nullopt;
  const int sx = int(v[0].tex_coord.x * texw), sy = int(v[0].tex_coord.y * texh);
  const int sw = int(v[3].tex_coord.x * texw - sx), sh = int(v[3].tex_coord.y * texh - sy);
  return quadCopy{x0, y0, x1, y1, sx, sy, sw, sh};
}

// The source texel, counted from the first, that SDL's nearest-neighbour
// stretch of n texels over m pixels takes for each pixel in [from, to): asked
// from SDL itself on a one-row picture of indices, so that it is the stepping
// of the renderer's own stretch, whatever its fixed-point arithmetic.
bool sdlStretchSteps(int n, int m, int from, int to, std::vector<int>& out) {
  struct steps {
    int n, m;
    std::vector<int> at;
  };
  thread_local std::vector<steps> known;
  const steps* hit = nullptr;
  for (const auto& k : known)
    if (k.n == n && k.m == m) hit = &k;
  if (!hit) {
    SDL_Surface* a = SDL_CreateRGBSurfaceWithFormat(0, n, 1, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Surface* b = SDL_CreateRGBSurfaceWithFormat(0, m, 1, 32, SDL_PIXELFORMAT_RGBA32);
    bool ok = a && b;
    if (ok) {
      auto* p = static_cast<uint32_t*>(a->pixels);
      for (int i = 0; i < n; i++) p[i] = uint32_t(i);
      SDL_SetSurfaceBlendMode(a, SDL_BLENDMODE_NONE);
      SDL_Rect sr{0, 0, n, 1}, dr{0, 0, m, 1};
      ok = SDL_BlitScaled(a, &sr, b, &dr) == 0;
    }
    if (ok) {
      if (known.size() >= 8) known.clear();
      const auto* q = static_cast<const uint32_t*>(b->pixels);
      known.push_back({n, m, std::vector<int>(q, q + m)});
      hit = &known.back();
    }
    SDL_FreeSurface(a);
    SDL_FreeSurface(b);
    if (!ok) return false;
  }
  out.assign(hit->at.begin() + from, hit->at.begin() + to);
  for (int i : out)
    if (i < 0 || i >= n) return false;
  return true;
}

// The software renderer copies a scaled picture whose target rectangle leaves
// the target texture by first stretching all of it into a temporary surface,
// a cost that grows with the whole picture however little of it the clip lets
// through: seconds a frame for a big map zoomed in. This makes the same
// pixels from the part inside the clip: SDL's own stepping picks the texels
// of the visible pixels, and they are copied unscaled with the draw's colour
// and blend, as SDL copies its temporary surface. False: the draw is not such
// a copy and goes to SDL as it is.
bool drawStretchedPart(ImageData& dst, const IntRect& clip, const Tile& src, const SDL_Vertex* v, SDL_BlendMode bm) {
  auto& s = state();
  if (!s.software || wholeStretch || s.skipGeometry || src.scale != SDL_ScaleModeNearest || dst.tiles.size() != 1)
    return false;
  const std::optional<quadCopy> box = copyOfQuad(v, src.r.width(), src.r.height());
  if (!box) return false;
  const auto [x0, y0, x1, y1, sx, sy, sw, sh] = *box;
  const int dx = int(x0), dy = int(y0), dw = int(x1 - x0), dh = int(y1 - y0);
  const Tile& to = dst.tiles[0];
  if (sw <= 0 || sh <= 0 || (sw == dw && sh == dh)) return false;
  if (dx >= 0 && dy >= 0 && dx + dw <= to.r.width() && dy + dh <= to.r.height()) return false;  // SDL clips it cheaply
  const IntRect win = intersect(intersect(clip, to.r), IntRect{dx, dy, dx + dw, dy + dh});
  if (win.empty()) {
    if (!detail::listing()) detail::touched(dst);
    return true;
  }
  thread_local std::vector<int> cols, rows;
  if (!sdlStretchSteps(sw, dw, win.x0 - dx, win.x1 - dx, cols) || !sdlStretchSteps(sh, dh, win.y0 - dy, win.y1 - dy, rows))
    return false;
  // The texels those pixels take, read back, then laid out pixel by pixel.
  const SDL_Rect from{sx + cols.front(), sy + rows.front(), cols.back() - cols.front() + 1,
                      rows.back() - rows.front() + 1};
  thread_local std::vector<uint32_t> texels, out;
  texels.resize(size_t(from.w) * from.h);
  if (ImageData* from = detail::ownerOf(src.tex)) {
    detail::beforeRead(*from);
    detail::syncDrawn(*from);
  }
  setTarget(src.tex);
  if (SDL_RenderReadPixels(s.renderer, &from, SDL_PIXELFORMAT_RGBA32, texels.data(), from.w * 4) != 0) return false;
  const int ww = win.width(), wh = win.height();
  out.resize(size_t(ww) * wh);
  for (int j = 0; j < wh; j++) {
    const uint32_t* row = texels.data() + size_t(rows[j] - rows.front()) * from.w - cols.front();
    uint32_t* o = out.data() + size_t(j) * ww;
    for (int i = 0; i < ww; i++) o[i] = row[cols[i]];
  }
  static Image scratch;
  if (!scratch || !scratch.data()->alive() || scratch.width() < ww || scratch.height() < wh) {
    scratch = Image::create(std::max(ww, scratch ? scratch.width() : 0), std::max(wh, scratch ? scratch.height() : 0));
    if (!scratch || scratch.data()->tiles.size() != 1) return false;
  }
  uploadRGBA(*scratch.data(), IntRect{0, 0, ww, wh}, reinterpret_cast<const uint8_t*>(out.data()), ww * 4);
  const Tile& t = scratch.data()->tiles[0];
  const float u1 = texCoord(ww, t.r.width()), v1 = texCoord(wh, t.r.height());
  const float u0 = texCoord(0, t.r.width()), v0 = texCoord(0, t.r.height());
  SDL_Vertex q[4];
  const float xs[4] = {float(win.x0), float(win.x1), float(win.x0), float(win.x1)};
  const float ys[4] = {float(win.y0), float(win.y0), float(win.y1), float(win.y1)};
  const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
  for (int i = 0; i < 4; i++) q[i] = {SDL_FPoint{xs[i], ys[i]}, v[0].color, SDL_FPoint{us[i], vs[i]}};
  submitGeometry(dst, clip, t.tex, q, 4, quadIndexOrder, 6, bm, true);
  partsStretched++;
  return true;
}

bool scaledCopies = true;  // test hook: off, every filtered scaled copy goes to SDL as it is

// The scaled copies of src let go (a layer the engine now stretches as it blends).
void dropScaledCopies(ImageData& src) {
  auto& s = state();
  for (const ScaledCopy& c : src.scaledCopies) {
    s.scaledCopyBytes -= int64_t(c.dw) * c.dh * 4;
    if (detail::largeCopy(c.dw, c.dh)) s.largeCopyBytes -= int64_t(c.dw) * c.dh * 4;
  }
  src.scaledCopies.clear();
}
// Scaled copies kept per source image (the least recently used goes beyond
// this many), the largest side of one, and the bytes of all together. A
// layer stretched over the whole map (the fog) is such a copy too: kept, a
// frame that draws it unchanged blends it without stretching 1.4 M pixels.
// Large copies have a budget of their own within that: one layer over a
// full-HD map, not a handful of megabytes-large pictures.
constexpr size_t maxScaledCopies = 4;
constexpr int maxScaledCopySide = 2048;
constexpr int64_t scaledCopyBudget = int64_t(32) << 20;
constexpr int64_t largeCopyBudget = int64_t(9) << 20;

// The software renderer draws a filtered scaled copy that blends by first
// stretching the source part into a temporary surface of the target
// rectangle's size, then blending that 1:1; one that leaves its target
// texture goes the same way. Each such draw of a sprite thus pays for an
// allocation and the stretch. This keeps the stretched picture per source
// part and size and blends it 1:1, the same two steps with the first done
// once. A rectangle inside the target that the clip cuts is left to SDL:
// there SDL cuts the source before stretching, which gives other pixels.
// False: the draw is not such a copy and goes to SDL as it is.
bool drawScaledCopy(ImageData& dst, const IntRect& clip, ImageData& src, const Tile& t, const SDL_Vertex* v,
                    SDL_BlendMode bm) {
  auto& s = state();
  if (!s.software || !scaledCopies || s.skipGeometry || t.scale != SDL_ScaleModeLinear || bm != SDL_BLENDMODE_BLEND ||
      dst.tiles.size() != 1 || &src == &dst)
    return false;
  // Written by the frame being listed: its version is not yet its pixels'.
  if (s.listActive && src.writtenIn == s.listSerial) return false;
  const std::optional<quadCopy> box = copyOfQuad(v, t.r.width(), t.r.height());
  if (!box) return false;
  const auto [x0, y0, x1, y1, sx, sy, sw, sh] = *box;
  if (!(x1 - x0 <= maxScaledCopySide) || !(y1 - y0 <= maxScaledCopySide)) return false;
  const int dx = int(x0), dy = int(y0), dw = int(x1 - x0), dh = int(y1 - y0);
  if (sw <= 0 || sh <= 0 || (sw == dw && sh == dh)) return false;
  const Tile& to = dst.tiles[0];
  if (dx >= 0 && dy >= 0 && dx + dw <= to.r.width() && dy + dh <= to.r.height()) {
    const IntRect c = intersect(clip, to.r);
    if (dx < c.x0 || dy < c.y0 || dx + dw > c.x1 || dy + dh > c.y1) return false;
  }
  // Where the source is clear the copy is too, and blending that changes
  // nothing: the copy goes only over the box of the source's pixels with
  // some alpha, two texels wider each way for the filter's reach, so that a
  // frame where a layer changes only there (the fog at the view's edge) is
  // redrawn there alone.
  int cx0 = 0, cy0 = 0, cx1 = dw, cy1 = dh;
  if (src.shownVersion == src.version) {
    const IntRect& b = src.shown;
    auto lo = [](int texel, int d, int n) { return std::clamp(int(std::floor(double(texel - 2) * d / n)), 0, d); };
    auto hi = [](int texel, int d, int n) { return std::clamp(int(std::ceil(double(texel + 2) * d / n)), 0, d); };
    if (!b.empty()) {
      cx0 = lo(b.x0 - t.r.x0 - sx, dw, sw), cx1 = hi(b.x1 - t.r.x0 - sx, dw, sw);
      cy0 = lo(b.y0 - t.r.y0 - sy, dh, sh), cy1 = hi(b.y1 - t.r.y0 - sy, dh, sh);
    }
    if (b.empty() || cx0 >= cx1 || cy0 >= cy1) return true;
  }
  // A layer rewritten from bytes the engine keeps (the fog over the map,
  // painted anew as the camera moves) is listed as it is, over the box that
  // has some alpha, and the frame's run of own copies stretches it as it
  // blends it (owncopy.cpp): no stretched copy made (millions of pixels for
  // the fog) and then blended again. Where SDL stretches the whole: inside
  // the target and clip (a clip that cuts it there went to SDL above), or
  // leaving the target (the flat map's fog reaches past the view's edge by a
  // few pixels: SDL stretches it whole into a temporary surface, then copies
  // the part inside); untinted, as that stretch blends. A kept copy made
  // instead is a new picture of the map's size: in a world's first frame its
  // zeroing and page faults were half of that frame's.
  const bool white = (v[0].color.r & v[0].color.g & v[0].color.b & v[0].color.a) == 255;
  if (white && s.listActive && detail::ownCopiesOn() && src.tiles.size() == 1) {
    src.keepBytes = true;
    if (detail::stretchedSource(src)) {
      dropScaledCopies(src);
      submitGeometry(dst, intersect(clip, IntRect{dx + cx0, dy + cy0, dx + cx1, dy + cy1}), t.tex, v, 4, quadIndexOrder,
                     6, bm, true);
      return true;
    }
  }
  ScaledCopy* hit = nullptr;
  for (auto& c : src.scaledCopies)
    if (c.sx == sx && c.sy == sy && c.sw == sw && c.sh == sh && c.dw == dw && c.dh == dh) hit = &c;
  if (!hit || hit->version != src.version || !hit->img || !hit->img.data()->alive()) {
    const int64_t bytes = int64_t(dw) * dh * 4;
    // A picture whose owner asked for its copies kept (keepScaledPixels) has
    // them whatever the budget.
    if (!hit && !src.keepScaled &&
        (s.scaledCopyBytes + bytes > scaledCopyBudget ||
         (detail::largeCopy(dw, dh) && s.largeCopyBytes + bytes > largeCopyBudget)))
      return false;
    // A copy of an older version is stretched again in place, unless this
    // frame's list already reads it: a new picture costs its page faults
    // again, megabytes for a layer over the map.
    Image img;
    if (hit && hit->img && hit->img.data()->alive() && !(s.listActive && hit->img.data()->listedIn == s.listSerial)) {
      img = std::move(hit->img);
    } else {
      img = Image::create(dw, dh);
    }
    if (!img || img.data()->tiles.size() != 1) return false;
    if (src.keepScaled) img.data()->keepDrawn = true;
    // A recording keeps only draws from pictures that exist already.
    if (detail::recording) detail::recordBreak();
    ImageData& made = *img.data();
    detail::touched(made);
    // Only the part that is blended is needed. Where that is under a quarter
    // of the copy (a layer that shows along the view's edge), it is worked
    // out here, byte for byte as SDL stretches the whole; a larger part goes
    // to SDL's stretch, faster per pixel, into its temporary surface: the
    // source part over all of the copy, replacing, untinted (the tint comes
    // with the blend). Either is made at once rather than through the frame
    // list (the source is not drawn into by it), so that the copy has its
    // lasting version already in this frame's list and the next frame can
    // repeat it.
    bool own = false;
    if (int64_t(cx1 - cx0) * (cy1 - cy0) * 4 < int64_t(dw) * dh) {
      thread_local std::vector<uint8_t> texels, out;
      texels.resize(size_t(sw) * sh * 4);
      out.resize(size_t(cx1 - cx0) * (cy1 - cy0) * 4);
      const SDL_Rect from{sx, sy, sw, sh};
      detail::syncDrawn(src);
      setTarget(t.tex);
      own = SDL_RenderReadPixels(s.renderer, &from, SDL_PIXELFORMAT_RGBA32, texels.data(), sw * 4) == 0 &&
            stretchLinearRGBA(texels.data(), sw, sh, size_t(sw) * 4, dw, dh, cx0, cy0, cx1, cy1, out.data());
      if (own) uploadRGBA(made, IntRect{cx0, cy0, cx1, cy1}, out.data(), (cx1 - cx0) * 4);
    }
    if (!own) {
      const SDL_Color white{255, 255, 255, 255};
      const float fw = float(dw), fh = float(dh);
      const SDL_Vertex q[4] = {{{0, 0}, white, v[0].tex_coord}, {{fw, 0}, white, v[1].tex_coord},
                               {{0, fh}, white, v[2].tex_coord}, {{fw, fh}, white, v[3].tex_coord}};
      detail::submitNow(made, IntRect{0, 0, dw, dh}, t.tex, q, 4, quadIndexOrder, 6, SDL_BLENDMODE_NONE);
    }
    if (!hit) {
      auto& copies = src.scaledCopies;
      if (src.keepScaled) {
        // Kept outside the budget, with their pixels: only the latest, so
        // that zooming through sizes does not pile up screen-sized copies.
        dropScaledCopies(src);
      } else if (copies.size() >= maxScaledCopies) {
        auto old = std::min_element(copies.begin(), copies.end(),
                                    [](const ScaledCopy& a, const ScaledCopy& b) { return a.lastUse < b.lastUse; });
        s.scaledCopyBytes -= int64_t(old->dw) * old->dh * 4;
        if (detail::largeCopy(old->dw, old->dh)) s.largeCopyBytes -= int64_t(old->dw) * old->dh * 4;
        copies.erase(old);
      }
      copies.push_back(ScaledCopy{sx, sy, sw, sh, dw, dh, 0, 0, Image{}});
      hit = &copies.back();
      s.scaledCopyBytes += bytes;
      if (detail::largeCopy(dw, dh)) s.largeCopyBytes += bytes;
    }
    hit->img = std::move(img);
    hit->version = src.version;
  }
  hit->lastUse = ++s.useCounter;
  if (detail::recording) detail::recordSource(hit->img.data());
  const Tile& ct = hit->img.data()->tiles[0];
  const float u0 = texCoord(cx0, dw), v0 = texCoord(cy0, dh), u1 = texCoord(cx1, dw), v1 = texCoord(cy1, dh);
  const float qx0 = x0 + float(cx0), qy0 = y0 + float(cy0), qx1 = x0 + float(cx1), qy1 = y0 + float(cy1);
  const SDL_Color col = v[0].color;
  const SDL_Vertex q[4] = {{{qx0, qy0}, col, {u0, v0}}, {{qx1, qy0}, col, {u1, v0}}, {{qx0, qy1}, col, {u0, v1}},
                           {{qx1, qy1}, col, {u1, v1}}};
  submitGeometry(dst, clip, ct.tex, q, 4, quadIndexOrder, 6, bm, true);
  return true;
}

bool opaqueParts = true;  // test hook

// The rows of the picture cut into runs of opaque pixels, of pixels with
// some alpha, and clear ones (left out), where rows of the same runs make one
// rectangle; empty when the picture has too many to pay, or is opaque nowhere.
std::vector<CopyPart> partsOf(const std::vector<uint8_t>& px, const IntRect& r) {
  // An opaque run this short is blended with what is round it, and a picture
  // of more rectangles than this is copied whole: each copy has its set-up.
  constexpr int shortest = 16;
  constexpr size_t most = 48;
  const int w = r.width(), h = r.height();
  struct Run {
    int x0, x1;
    bool opaque;
    bool operator==(const Run&) const = default;
  };
  std::vector<Run> runs, last;
  std::vector<CopyPart> out;
  std::vector<size_t> openParts;  // out's rectangles that the last row's runs extend
  bool anyOpaque = false;
  for (int y = 0; y <= h; y++) {
    runs.clear();
    if (y < h) {
      const uint8_t* row = px.data() + size_t(y) * w * 4;
      auto kind = [&](int x) { return row[4 * x + 3] == 255 ? 2 : row[4 * x + 3] == 0 ? 0 : 1; };
      for (int x = 0; x < w;) {
        const int k = kind(x);
        int e = x + 1;
        while (e < w && kind(e) == k) e++;
        if (k != 0) {
          const bool opaque = k == 2 && e - x >= shortest;
          if (!runs.empty() && runs.back().x1 == x && !opaque && !runs.back().opaque) {
            runs.back().x1 = e;  // one blended run
          } else {
            runs.push_back(Run{x, e, opaque});
          }
          anyOpaque = anyOpaque || opaque;
        }
        x = e;
      }
    }
    if (y > 0 && runs == last) {
      for (size_t i : openParts) out[i].r.y1 = r.y0 + y + 1;
      continue;
    }
    openParts.clear();
    for (const Run& q : runs) {
      openParts.push_back(out.size());
      out.push_back(CopyPart{IntRect{r.x0 + q.x0, r.y0 + y, r.x0 + q.x1, r.y0 + y + 1}, q.opaque});
      if (out.size() > most) return {};
    }
    last = runs;
  }
  if (!anyOpaque) return {};
  return out;
}

// An unscaled blended copy of a picture that is opaque in large parts, on
// the software renderer: SDL's blend reads and mixes every pixel even where
// the source is opaque and leaves nothing of the destination, so those parts
// go as plain copies (the same pixels at a fraction of the cost), the parts
// with some alpha are blended and clear ones left out. The parts are worked
// out once a version of the picture is copied a second time, so that a
// picture drawn anew every frame pays nothing. False: copy it as it is.
bool drawOpaqueParts(ImageData& dst, const IntRect& clip, ImageData& src, const IntRect& p, const Tile& t,
                     const SDL_Vertex* v, SDL_BlendMode bm) {
  auto& s = state();
  if (!s.software || !opaqueParts || s.skipGeometry || bm != SDL_BLENDMODE_BLEND || v[0].color.a != 255 ||
      src.tiles.size() != 1 || &src == &dst)
    return false;
  // Written by the frame being listed: its version is not yet its pixels'.
  if (s.listActive && src.writtenIn == s.listSerial) return false;
  auto snap = [](float f) { return std::floor(f + 0.5f); };
  const float x0 = snap(v[0].position.x), y0 = snap(v[0].position.y);
  if (snap(v[3].position.x) - x0 != float(p.width()) || snap(v[3].position.y) - y0 != float(p.height()) ||
      snap(v[1].position.y) != y0 || snap(v[2].position.x) != x0)
    return false;
  if (int64_t(p.width()) * p.height() < 64 * 64) return false;  // small sprites: nothing to win
  if (src.partsVersion != src.version) {
    if (src.seenVersion != src.version) {
      src.seenVersion = src.version;
      return false;
    }
    src.partsVersion = src.version;
    src.parts.clear();
    std::vector<uint8_t> px(size_t(src.w) * src.h * 4);
    detail::syncDrawn(src);
    setTarget(t.tex);
    const SDL_Rect all{0, 0, src.w, src.h};
    if (SDL_RenderReadPixels(s.renderer, &all, SDL_PIXELFORMAT_RGBA32, px.data(), src.w * 4) != 0) return false;
    src.parts = partsOf(px, IntRect{0, 0, src.w, src.h});
  }
  if (src.parts.empty()) return false;
  const int tw = t.r.width(), th = t.r.height();
  for (const CopyPart& part : src.parts) {
    const IntRect q = intersect(part.r, p);
    if (q.empty()) continue;
    const float qx0 = x0 + float(q.x0 - p.x0), qy0 = y0 + float(q.y0 - p.y0);
    const float qx1 = qx0 + float(q.width()), qy1 = qy0 + float(q.height());
    const float u0 = texCoord(q.x0 - t.r.x0, tw), v0 = texCoord(q.y0 - t.r.y0, th);
    const float u1 = texCoord(q.x1 - t.r.x0, tw), v1 = texCoord(q.y1 - t.r.y0, th);
    const SDL_Color col = v[0].color;
    const SDL_Vertex quad[4] = {{{qx0, qy0}, col, {u0, v0}}, {{qx1, qy0}, col, {u1, v0}}, {{qx0, qy1}, col, {u0, v1}},
                                {{qx1, qy1}, col, {u1, v1}}};
    submitGeometry(dst, clip, t.tex, quad, 4, quadIndexOrder, 6, part.opaque ? SDL_BLENDMODE_NONE : bm, true);
  }
  return true;
}

}  // namespace

namespace testing {
void setOpaqueParts(bool on) { opaqueParts = on; }
void setDirectCopies(bool on) { detail::directCopies = on; }
void setWholeStretch(bool on) { wholeStretch = on; }
void setScaledCopies(bool on) { scaledCopies = on; }
void setTableFillMinimum(int64_t pixels) { detail::tableFillMinimum = pixels; }
int stretchedParts() { return partsStretched; }
}  // namespace testing

namespace {

// What an upright draw takes of its source: its only texture, the part of
// it the source's bounds cover, that part's size and its texture
// coordinates. False: the source has several textures, or nothing of it
// lies in its texture.
struct UprightSource {
  ImageData* data = nullptr;
  Tile* tile = nullptr;
  double w = 0, h = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  IntRect p;
};
bool uprightSource(const Image& src, UprightSource& out) {
  ImageData* d = src.data().get();
  if (d->tiles.size() != 1) return false;
  Tile& t = d->tiles[0];
  const IntRect p = intersect(src.bounds(), t.r);
  if (p.empty()) return false;
  const int tw = t.r.width(), th = t.r.height();
  out.data = d, out.tile = &t, out.p = p;
  out.w = p.x1 - p.x0, out.h = p.y1 - p.y0;
  out.u0 = detail::texCoord(p.x0 - t.r.x0, tw), out.v0 = detail::texCoord(p.y0 - t.r.y0, th);
  out.u1 = detail::texCoord(p.x1 - t.r.x0, tw), out.v1 = detail::texCoord(p.y1 - t.r.y0, th);
  return true;
}

// The common draw: one texture, neither rotated nor sheared (m.b and m.c
// zero). The corners are the ones the general path gives (b·y and c·x add a
// zero), found with two products instead of sixteen.
void drawUpright(ImageData& dst, const IntRect& clip, const UprightSource& src, const GeoM& m, SDL_Color col,
                 Filter filter, SDL_BlendMode bm) {
  const float x0 = float(m.tx), y0 = float(m.ty), x1 = float(m.a * src.w + m.tx), y1 = float(m.d * src.h + m.ty);
  const SDL_Vertex v[4] = {{{x0, y0}, col, {src.u0, src.v0}}, {{x1, y0}, col, {src.u1, src.v0}},
                           {{x0, y1}, col, {src.u0, src.v1}}, {{x1, y1}, col, {src.u1, src.v1}}};
  Tile& t = *src.tile;
  detail::setTileScale(t, filter);
  if (drawStretchedPart(dst, clip, t, v, bm)) return;
  if (drawScaledCopy(dst, clip, *src.data, t, v, bm)) return;
  if (drawOpaqueParts(dst, clip, *src.data, src.p, t, v, bm)) return;
  detail::submitGeometry(dst, clip, t.tex, v, 4, detail::quadIndexOrder, 6, bm, true);
}

// drawImage with the renderer's blend mode given.
void drawImageAs(Image& dstImg, const Image& src, const DrawImageOptions& op, SDL_BlendMode bm) {
  ImageData* const data_ = dstImg.data().get();
  const IntRect rect_ = dstImg.bounds();
  if (!data_ || !src.data() || rect_.empty() || src.bounds().empty() || !data_->alive() || !src.data()->alive()) return;
  if (detail::recording) detail::recordSource(src.data());
  if (src.data().get() == data_) {
    // SDL cannot read a texture while drawing into it: go through an exact copy.
    Image tmp = Image::fromRGBA(src.width(), src.height(), src.readPixels());
    if (tmp) drawImageAs(dstImg, tmp, op, bm);
    return;
  }
  const SDL_Color col{detail::toByte(op.colorScale.r), detail::toByte(op.colorScale.g),
                      detail::toByte(op.colorScale.b), detail::toByte(op.colorScale.a)};
  if (col.a == 0 && bm != SDL_BLENDMODE_MUL && bm != SDL_BLENDMODE_NONE) return;
  const int* quad = detail::quadIndexOrder;
  const IntRect sr = src.bounds();
  const GeoM& m = op.geoM;
  if (src.data()->tiles.size() == 1 && m.b == 0 && m.c == 0) {
    UprightSource from;
    if (uprightSource(src, from)) drawUpright(*data_, rect_, from, m, col, op.filter, bm);
    return;
  }
  for (auto& t : src.data()->tiles) {
    const IntRect p = intersect(sr, t.r);
    if (p.empty()) continue;
    const double lx0 = p.x0 - sr.x0, ly0 = p.y0 - sr.y0, lx1 = p.x1 - sr.x0, ly1 = p.y1 - sr.y0;
    const int tw = t.r.width(), th = t.r.height();
    const float u0 = detail::texCoord(p.x0 - t.r.x0, tw), v0 = detail::texCoord(p.y0 - t.r.y0, th);
    const float u1 = detail::texCoord(p.x1 - t.r.x0, tw), v1 = detail::texCoord(p.y1 - t.r.y0, th);
    SDL_Vertex v[4];
    const double xs[4] = {lx0, lx1, lx0, lx1}, ys[4] = {ly0, ly0, ly1, ly1};
    const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; i++) {
      const auto [x, y] = op.geoM.apply(xs[i], ys[i]);
      v[i].position = SDL_FPoint{float(x), float(y)};
      v[i].color = col;
      v[i].tex_coord = SDL_FPoint{us[i], vs[i]};
    }
    detail::setTileScale(t, op.filter);
    if (drawStretchedPart(*data_, rect_, t, v, bm)) continue;
    detail::submitGeometry(*data_, rect_, t.tex, v, 4, quad, 6, bm, true);
  }
}

}  // namespace

void Image::drawImage(const Image& src, const DrawImageOptions& op) {
  drawImageAs(*this, src, op, detail::sdlBlend(op.blend));
}

void drawImages(Image& dst, std::span<const PlacedImage> run, double k, Filter filter, Blend blend) {
  const SDL_BlendMode bm = detail::sdlBlend(blend);
  // The transform drawImage gets for a copy: scaled from the identity (its
  // offset 0 · k), then moved.
  auto placed = [k](const PlacedImage& c) {
    GeoM m;
    m.scale(k, k);
    m.translate(c.x, c.y);
    return m;
  };
  auto each = [&] {
    DrawImageOptions op;
    op.filter = filter, op.blend = blend;
    for (const PlacedImage& c : run) {
      if (!c.src) continue;
      op.geoM = placed(c);
      drawImageAs(dst, *c.src, op, bm);
    }
  };
  ImageData* const to = dst.data().get();
  const IntRect clip = dst.bounds();
  if (!to || clip.empty() || !to->alive()) return;
  // A recording notes each picture a draw reads, and a scale that is no
  // number does not keep the copies upright: drawn one by one.
  if (detail::recording || !std::isfinite(k)) return each();
  // Each picture worked out once: a small table by its store and bounds,
  // a slot per picture (another picture in a taken slot replaces it).
  // The map's ground shows some hundreds of pictures at once.
  struct Seen {
    const ImageData* data = nullptr;
    uint64_t run = 0;  // the call that worked it out
    IntRect r;
    bool upright = false;  // drawn through UprightSource; else one by one
    UprightSource from;
  };
  constexpr size_t slots = 1024;
  thread_local std::vector<Seen> seen(slots);
  thread_local uint64_t runs = 0;
  const uint64_t now = ++runs;
  const SDL_Color white{255, 255, 255, 255};
  const bool skip = state().skipGeometry;
  bool drew = false;  // under skipGeometry: whether a copy reached the target
  for (const PlacedImage& c : run) {
    if (!c.src) continue;
    const Image& src = *c.src;
    ImageData* d = src.data().get();
    const IntRect r = src.bounds();
    if (!d || r.empty()) continue;
    const size_t h = (reinterpret_cast<uintptr_t>(d) >> 4 ^ uint32_t(r.x0) * 0x9E3779B1u ^
                      uint32_t(r.y0) * 0x85EBCA77u) % slots;
    Seen& e = seen[h];
    if (e.run != now || e.data != d || e.r != r) {
      e.data = d, e.r = r, e.run = now;
      e.upright = d->alive() && d != to && uprightSource(src, e.from);
    }
    if (!e.upright) {
      // Not alive, drawn onto itself, tiled or outside its texture: as drawImage does it.
      DrawImageOptions op;
      op.filter = filter, op.blend = blend, op.geoM = placed(c);
      drawImageAs(dst, src, op, bm);
      continue;
    }
    if (skip) {
      // What drawUpright comes to with no rasterising: the source's filter
      // set, the target's version moved on (once for all, below).
      detail::setTileScale(*e.from.tile, filter);
      drew = true;
      continue;
    }
    drawUpright(*to, clip, e.from, placed(c), white, filter, bm);
  }
  if (drew) detail::touched(*to);
}

IntRect rootBounds(const Image& img) {
  return img.data() ? IntRect{0, 0, img.data()->w, img.data()->h} : IntRect{};
}

void copyOpaque(Image& dst, const Image& src, double x, double y) {
  DrawImageOptions op;
  op.geoM.translate(x, y);
  drawImageAs(dst, src, op, SDL_BLENDMODE_NONE);
}

namespace {

void applyColorM(std::vector<uint8_t>& px, const ColorM& cm) {
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    const float in[4] = {px[i] / 255.0f, px[i + 1] / 255.0f, px[i + 2] / 255.0f, px[i + 3] / 255.0f};
    for (int row = 0; row < 4; row++) {
      const float* m = cm.m[row];
      const float o = m[0] * in[0] + m[1] * in[1] + m[2] * in[2] + m[3] * in[3] + m[4];
      px[i + row] = detail::toByte(o);
    }
  }
}

// Converted copies kept per source image; beyond this many the least recently used goes.
constexpr size_t maxColorMCopies = 32;

}  // namespace

void Image::drawImageColorM(const Image& src, const ColorM& cm, const DrawImageOptions& op) {
  if (!data_ || !src.data_ || src.rect_.empty()) return;
  if (cm == ColorM{}) {
    drawImage(src, op);
    return;
  }
  detail::beforeRead(*src.data_);  // its version must be the one its pixels have
  auto& copies = src.data_->colorMCopies;
  const uint64_t now = ++state().useCounter;
  ColorMCopy* hit = nullptr;
  for (auto& c : copies) {
    if (c.rect == src.rect_ && c.m == cm) {
      hit = &c;
      break;
    }
  }
  if (!hit || hit->version != src.data_->version || !hit->img) {
    std::vector<uint8_t> px = src.readPixels();
    applyColorM(px, cm);
    Image conv = fromRGBA(src.width(), src.height(), px);
    if (!conv) return;
    if (!hit) {
      if (copies.size() >= maxColorMCopies) {
        auto old = std::min_element(copies.begin(), copies.end(),
                                    [](const ColorMCopy& a, const ColorMCopy& b) { return a.lastUse < b.lastUse; });
        copies.erase(old);
      }
      copies.push_back(ColorMCopy{src.rect_, cm, 0, 0, Image{}});
      hit = &copies.back();
    }
    hit->img = std::move(conv);
    hit->version = src.data_->version;
  }
  hit->lastUse = now;
  Image copy = hit->img;  // the draw may not touch copies, but keep it alive regardless
  drawImage(copy, op);
}

void Image::drawTriangles(std::span<const Vertex> vertices, std::span<const uint32_t> indices, const Image* src,
                          Blend blend, Filter filter) {
  if (!data_ || rect_.empty() || vertices.empty() || indices.size() < 3 || !data_->alive()) return;
  const size_t nv = vertices.size();
  for (uint32_t i : indices) {
    if (i >= nv) return;  // a bad list draws nothing rather than reading past the end
  }
  const int ni = int(indices.size() / 3 * 3);
  const int* idx = reinterpret_cast<const int*>(indices.data());  // same size, values < nv
  const SDL_BlendMode bm = detail::sdlBlend(blend);
  thread_local std::vector<SDL_Vertex> sv;
  sv.resize(nv);
  const bool textured = src && src->data_ && src->data_->alive() && !src->rect_.empty();
  if (textured && src->data_ == data_) return;  // reading and writing one texture: not supported
  auto fillVerts = [&](const Tile* t) {
    const float ox = t ? float(t->r.x0) : 0, oy = t ? float(t->r.y0) : 0;
    const float iw = t ? 1.0f / float(t->r.width()) : 0, ih = t ? 1.0f / float(t->r.height()) : 0;
    for (size_t i = 0; i < nv; i++) {
      const Vertex& v = vertices[i];
      sv[i].position = SDL_FPoint{v.dstX, v.dstY};
      sv[i].color = SDL_Color{detail::toByte(v.r), detail::toByte(v.g), detail::toByte(v.b), detail::toByte(v.a)};
      sv[i].tex_coord = SDL_FPoint{std::clamp((v.srcX - ox) * iw, 0.0f, 1.0f), std::clamp((v.srcY - oy) * ih, 0.0f, 1.0f)};
    }
  };
  if (!textured) {
    fillVerts(nullptr);
    detail::submitGeometry(*data_, rect_, nullptr, sv.data(), int(nv), idx, ni, bm);
    return;
  }
  auto& tiles = src->data_->tiles;
  if (tiles.size() == 1) {
    detail::setTileScale(tiles[0], filter);
    fillVerts(&tiles[0]);
    detail::submitGeometry(*data_, rect_, tiles[0].tex, sv.data(), int(nv), idx, ni, bm);
    return;
  }
  // A tiled source: each triangle samples the tile that holds its centre.
  for (int k = 0; k + 2 < ni; k += 3) {
    const Vertex* c[3] = {&vertices[idx[k]], &vertices[idx[k + 1]], &vertices[idx[k + 2]]};
    const float cx = (c[0]->srcX + c[1]->srcX + c[2]->srcX) / 3, cy = (c[0]->srcY + c[1]->srcY + c[2]->srcY) / 3;
    Tile* tile = &tiles[0];
    for (auto& t : tiles) {
      if (cx >= t.r.x0 && cx < t.r.x1 && cy >= t.r.y0 && cy < t.r.y1) tile = &t;
    }
    SDL_Vertex tri[3];
    const float iw = 1.0f / float(tile->r.width()), ih = 1.0f / float(tile->r.height());
    for (int j = 0; j < 3; j++) {
      const Vertex& v = *c[j];
      tri[j].position = SDL_FPoint{v.dstX, v.dstY};
      tri[j].color = SDL_Color{detail::toByte(v.r), detail::toByte(v.g), detail::toByte(v.b), detail::toByte(v.a)};
      tri[j].tex_coord = SDL_FPoint{std::clamp((v.srcX - tile->r.x0) * iw, 0.0f, 1.0f),
                                    std::clamp((v.srcY - tile->r.y0) * ih, 0.0f, 1.0f)};
    }
    static const int one[3] = {0, 1, 2};
    detail::setTileScale(*tile, filter);
    detail::submitGeometry(*data_, rect_, tile->tex, tri, 3, one, 3, bm);
  }
}

// ---- reading ----

std::vector<uint8_t> Image::readPixels() const {
  std::vector<uint8_t> out(size_t(std::max(0, width())) * size_t(std::max(0, height())) * 4);
  if (!data_ || rect_.empty() || !data_->alive()) return out;
  detail::beforeRead(*data_);
  detail::syncDrawn(*data_);
  auto& s = state();
  const int pitch = width() * 4;
  for (auto& t : data_->tiles) {
    const IntRect in = intersect(rect_, t.r);
    if (in.empty()) continue;
    detail::setTarget(t.tex);
    const SDL_Rect local{in.x0 - t.r.x0, in.y0 - t.r.y0, in.width(), in.height()};
    uint8_t* p = out.data() + size_t(in.y0 - rect_.y0) * pitch + size_t(in.x0 - rect_.x0) * 4;
    SDL_RenderReadPixels(s.renderer, &local, SDL_PIXELFORMAT_RGBA32, p, pitch);
  }
  return out;
}

Color Image::at(int x, int y) const {
  if (!data_ || x < rect_.x0 || y < rect_.y0 || x >= rect_.x1 || y >= rect_.y1) return {};
  Image one = subImage(IntRect{x, y, x + 1, y + 1});
  const auto px = one.readPixels();
  if (px.size() < 4) return {};
  return Color{px[0], px[1], px[2], px[3]};
}

std::expected<std::vector<uint8_t>, std::string> Image::encodePNG() const {
  if (!data_ || rect_.empty()) return std::unexpected(std::string("engine: encode: empty image"));
  return encodePixelsPNG(Pixels{width(), height(), readPixels()});
}

namespace {

void putBig32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void putChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t n) {
  putBig32(out, uint32_t(n));
  const size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  if (n > 0) out.insert(out.end(), data, data + n);
  putBig32(out, uint32_t(crc32(0, out.data() + from, uInt(n + 4))));
}

// A PNG of the straight RGBA rows, unfiltered and deflated at zlib's fastest
// level: the same picture as encodePixelsPNG's, a larger file, made in a
// fraction of the time (the image library's encoder tries every row filter
// and deflates at the default level). The pictures saved are the ones the
// tests write by the thousand for a person to look at, where that encoding
// was a quarter of a picture-heavy test program's time under the sanitizers.
std::expected<std::vector<uint8_t>, std::string> quickPNG(int w, int h, const std::vector<uint8_t>& rgba) {
  const size_t line = size_t(w) * 4;
  if (w <= 0 || h <= 0 || rgba.size() != line * size_t(h))
    return std::unexpected(std::string("engine: encode: empty image"));
  std::vector<uint8_t> rows((line + 1) * size_t(h));
  for (size_t y = 0; y < size_t(h); y++) {
    rows[y * (line + 1)] = 0;  // filter: none
    std::memcpy(&rows[y * (line + 1) + 1], &rgba[y * line], line);
  }
  uLongf zn = compressBound(uLong(rows.size()));
  std::vector<uint8_t> z(zn);
  if (compress2(z.data(), &zn, rows.data(), uLong(rows.size()), Z_BEST_SPEED) != Z_OK)
    return std::unexpected(std::string("engine: encode: deflate failed"));
  std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.reserve(out.size() + zn + 64);
  std::vector<uint8_t> head;
  putBig32(head, uint32_t(w));
  putBig32(head, uint32_t(h));
  head.insert(head.end(), {8, 6, 0, 0, 0});  // 8 bits a channel, RGBA, deflate, no filter method, not interlaced
  putChunk(out, "IHDR", head.data(), head.size());
  putChunk(out, "IDAT", z.data(), zn);
  putChunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace

std::expected<void, std::string> Image::savePNG(const std::string& path) const {
  if (!data_ || rect_.empty()) return std::unexpected(std::string("engine: encode: empty image"));
  auto png = quickPNG(width(), height(), readPixels());
  if (!png) return std::unexpected(png.error());
  // Pictures may show secrets (a sign-in's recovery codes): for the user
  // alone, and never written through a link planted at a fixed name.
  auto r = platform::WriteFileAtomic(
      path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()), 0600);
  if (!r) return std::unexpected("engine: save " + path + ": " + r.error());
  return {};
}

}  // namespace qm::engine
