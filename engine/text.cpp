// Text: HarfBuzz shapes (with the font's own tables, at the exact fractional
// size), FreeType rasterises each glyph once into a per-size atlas, and a
// line is drawn as one triangle list per atlas page.
#include "engine/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "engine/frametime.h"
#include "engine/memory.h"
#include "engine/sdl_internal.h"
#include "platform/platform.h"

namespace qm::engine {

namespace {

// One FreeType library for the process; it is never freed, so that faces kept
// in static objects can still be released at exit.
FT_Library ftLibrary() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// Decodes one code point; a malformed sequence yields U+FFFD and consumes one byte.
uint32_t nextCodePoint(std::string_view s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) {
    i++;
    return c;
  }
  int n = 0;
  uint32_t cp = 0, min = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3, cp = c & 0x07, min = 0x10000;
  } else {
    i++;
    return 0xFFFD;
  }
  for (int k = 1; k <= n; k++) {
    if (i + k >= s.size() || (b(i + k) & 0xC0) != 0x80) {
      i++;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    i++;
    return 0xFFFD;
  }
  i += size_t(n) + 1;
  return cp;
}

// Shaped lines kept per face, so that the same labels drawn every frame are
// shaped once. Bounded; the least recently used line goes first.
constexpr size_t shapeCacheSize = 4096;
constexpr int firstPageSide = 256;
constexpr int largestPageSide = 2048;
constexpr double maxFaceSize = 4096;  // px; larger asks give a null face
// Faces kept alive beyond their last Face (see keepAlive).
constexpr size_t facesKeptAlive = 32;
// Marks a shaped glyph id as one of the fallback face's. Glyph ids are
// 16-bit, so the bit is free, and a marked id is out of range for the main
// face's slots (and an unmarked one for the fallback's once the bit is
// flipped in), which lets one loop serve both atlases.
constexpr uint32_t fallbackGlyph = 0x80000000u;
// How every glyph is loaded, in the frame and aside alike.
constexpr FT_Int32 glyphLoadFlags = FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP;

}  // namespace

// The parts of a face's caches. Named, not anonymous: FaceData, which holds
// them, is declared in the header, and a type with internal linkage inside it
// would differ between translation units.
namespace textcache {

struct Glyph {
  uint32_t gid;
  float x, y;  // pen position plus the shaper's offset, px from the line's origin; y up
};

struct Shaped {
  std::string text;
  std::vector<Glyph> glyphs;
  float advance = 0;
  bool usesFallback = false;  // some glyphs are marked fallbackGlyph
};

struct GlyphSlot {
  int16_t page = -2;  // -2: not rasterised yet, -1: nothing to draw
  uint16_t x = 0, y = 0, w = 0, h = 0;
  int16_t left = 0, top = 0;
};

struct Shelf {
  int y, h, x;
};

// The page's glyphs already in one colour, for the software renderer: SDL
// copies white coverage tinted by a colour through its slow generic blitter,
// and a page made in that colour through its fast one. Its pixels count
// against a budget shared by every page while it lives.
struct TintedPage {
  SDL_Color col{};
  uint64_t lastUse = 0;
  Image img;
  int64_t bytes = 0;
  TintedPage() = default;
  TintedPage(const TintedPage&) = delete;
  TintedPage& operator=(const TintedPage&) = delete;
  ~TintedPage();
};

struct AtlasPage {
  int w = 0, h = 0;
  // Coverage mirror, w wide, as many rows as the shelves reach (rounded up
  // as the texture's are): the texture is rebuilt from it on growth or
  // renderer change.
  std::vector<uint8_t> cov;
  Image img;
  std::vector<Shelf> shelves;
  int nextY = 0;
  std::vector<std::unique_ptr<TintedPage>> tints;
  // The glyphs placed while a frame list was open, not yet in the texture.
  IntRect pending;
};

// A glyph rasterised aside (prepareGlyphs): what FreeType gave for it, its
// coverage rows tight (w bytes each); ok false where the frame's own
// rasterising would have drawn nothing.
struct PreparedGlyph {
  uint32_t gid = 0;
  bool ok = false;
  int w = 0, h = 0, left = 0, top = 0;
  std::vector<uint8_t> cov;
};

// One face's glyphs rasterised aside: glyphs, by glyph id, is the thread's
// until ready is set, and only read after.
struct PreparedGlyphs {
  std::atomic<bool> ready{false};
  std::vector<PreparedGlyph> glyphs;
};

}  // namespace textcache

using textcache::AtlasPage;
using textcache::Glyph;
using textcache::GlyphSlot;
using textcache::Shaped;
using textcache::Shelf;

struct FaceData;

struct FontData {
  std::span<const unsigned char> bytes;
  FT_Face ft = nullptr;
  hb_face_t* hb = nullptr;
  // Faces by size, so that Face(src, 14) made anew finds the caches of the last one.
  std::vector<std::weak_ptr<FaceData>> faces;
  std::shared_ptr<FontData> fallback;  // for the code points this font lacks
  ~FontData() {
    if (hb) hb_face_destroy(hb);
    if (ft) FT_Done_Face(ft);
  }
};

struct FaceData : std::enable_shared_from_this<FaceData> {
  std::shared_ptr<FontData> font;  // a face keeps its font, whatever became of the FontSource
  double size = 0;
  FT_Size ftSize = nullptr;
  hb_font_t* hb = nullptr;
  FaceMetrics m;
  // By glyph id, as far as the highest id placed so far: a font holds
  // thousands of glyphs, and a face most screens use draws a few dozen.
  std::vector<GlyphSlot> slots;
  size_t glyphCount = 0;  // the font's
  std::vector<AtlasPage> pages;
  std::list<Shaped> lru;
  std::unordered_map<std::string_view, std::list<Shaped>::iterator> byText;
  hb_buffer_t* buf = nullptr;
  // The fallback font at the same size, made when a text first needs it.
  std::shared_ptr<FaceData> fallback;
  // Its glyphs rasterised aside, when asked for (prepareGlyphs).
  std::shared_ptr<textcache::PreparedGlyphs> prepared;

  ~FaceData() {
    if (buf) hb_buffer_destroy(buf);
    if (hb) hb_font_destroy(hb);
    if (ftSize) FT_Done_Size(ftSize);  // before font lets the FT_Face go
  }
};

namespace {

// The faces made last stay alive even when no Face holds them, so that code
// which makes its Face anew each frame keeps its atlas and shaping cache.
void keepAlive(const std::shared_ptr<FaceData>& f) {
  static std::vector<std::shared_ptr<FaceData>> recent;
  auto it = std::find(recent.begin(), recent.end(), f);
  if (it != recent.end()) recent.erase(it);
  if (recent.size() >= facesKeptAlive) recent.erase(recent.begin());
  recent.push_back(f);
}

}  // namespace

std::expected<std::shared_ptr<FontSource>, std::string> FontSource::fromBytes(std::span<const unsigned char> bytes) {
  FT_Library lib = ftLibrary();
  if (!lib) return std::unexpected(std::string("engine: font: FreeType did not start"));
  auto fd = std::make_shared<FontData>();
  fd->bytes = bytes;
  if (FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &fd->ft) != 0 || !fd->ft) {
    fd->ft = nullptr;
    return std::unexpected(std::string("engine: font: not a font file FreeType reads"));
  }
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  fd->hb = hb_face_create(blob, 0);
  hb_blob_destroy(blob);
  auto src = std::make_shared<FontSource>();
  src->data_ = std::move(fd);
  return src;
}

void FontSource::setFallback(std::shared_ptr<FontSource> fallback) {
  if (!data_) return;
  std::shared_ptr<FontData> fd = fallback ? fallback->data() : nullptr;
  if (fd == data_) fd = nullptr;  // would hold itself alive and never help
  data_->fallback = std::move(fd);
}

namespace {

// Every face alive, for the count of the glyph pages' memory.
std::vector<std::weak_ptr<FaceData>>& allFaces() {
  static auto* faces = new std::vector<std::weak_ptr<FaceData>>;  // never freed: faces outlive the statics
  return *faces;
}

// The caches of one font at one size; null when FreeType refuses the size.
std::shared_ptr<FaceData> makeFace(const std::shared_ptr<FontData>& fd, double sizePx) {
  static const int opened = workKind("font sizes opened");
  const TimedWork timed(opened);
  auto d = std::make_shared<FaceData>();
  std::erase_if(allFaces(), [](const auto& w) { return w.expired(); });
  allFaces().push_back(d);
  d->font = fd;
  d->size = sizePx;
  const FT_F26Dot6 s26 = std::max<FT_F26Dot6>(FT_F26Dot6(std::lround(sizePx * 64)), 1);
  if (FT_New_Size(fd->ft, &d->ftSize) != 0) return nullptr;
  FT_Activate_Size(d->ftSize);
  FT_Set_Char_Size(fd->ft, 0, s26, 72, 72);
  d->hb = hb_font_create(fd->hb);
  hb_font_set_scale(d->hb, int(s26), int(s26));
  hb_font_extents_t ext{};
  hb_font_get_h_extents(d->hb, &ext);
  d->m.ascent = ext.ascender / 64.0;
  d->m.descent = -ext.descender / 64.0;
  d->m.lineHeight = d->m.ascent + d->m.descent + ext.line_gap / 64.0;
  d->glyphCount = size_t(std::max<FT_Long>(fd->ft->num_glyphs, 1));
  d->buf = hb_buffer_create();
  return d;
}

}  // namespace

Face::Face(std::shared_ptr<FontSource> src, double sizePx) {
  if (!src || !src->data() || !(sizePx > 0) || !(sizePx <= maxFaceSize)) return;
  const std::shared_ptr<FontData>& fd = src->data();
  std::erase_if(fd->faces, [](const auto& w) { return w.expired(); });
  for (auto& w : fd->faces) {
    auto f = w.lock();
    if (f && f->size == sizePx) {
      keepAlive(f);
      data_ = std::move(f);
      return;
    }
  }
  auto d = makeFace(fd, sizePx);
  if (!d) return;
  fd->faces.push_back(d);
  keepAlive(d);
  data_ = std::move(d);
}

double Face::size() const { return data_ ? data_->size : 0; }

FaceMetrics Face::metrics() const { return data_ ? data_->m : FaceMetrics{}; }

namespace {

// Runs HarfBuzz over text; clusters are code point indices.
void shapeInto(FaceData& f, std::string_view text, size_t* nCodePoints) {
  hb_buffer_t* buf = f.buf;
  hb_buffer_clear_contents(buf);
  size_t i = 0, n = 0;
  while (i < text.size()) {
    hb_buffer_add(buf, nextCodePoint(text, i), unsigned(n));
    n++;
  }
  if (nCodePoints) *nCodePoints = n;
  hb_buffer_set_content_type(buf, HB_BUFFER_CONTENT_TYPE_UNICODE);
  hb_buffer_guess_segment_properties(buf);
  // Lines are laid out left to right; the caret arithmetic relies on it.
  hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
  hb_shape(f.hb, buf, nullptr, 0);
}

// Runs HarfBuzz over cps[from, to) with the face, the rest of cps as context;
// clusters are indices into cps.
void shapeRun(FaceData& f, const std::vector<uint32_t>& cps, size_t from, size_t to) {
  hb_buffer_t* buf = f.buf;
  hb_buffer_clear_contents(buf);
  hb_buffer_add_codepoints(buf, cps.data(), int(cps.size()), unsigned(from), int(to - from));
  hb_buffer_set_content_type(buf, HB_BUFFER_CONTENT_TYPE_UNICODE);
  hb_buffer_guess_segment_properties(buf);
  hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
  hb_shape(f.hb, buf, nullptr, 0);
}

// The fallback font at f's size; null when f's font has none.
FaceData* fallbackFace(FaceData& f) {
  if (!f.font || !f.font->fallback) return nullptr;
  if (!f.fallback) f.fallback = makeFace(f.font->fallback, f.size);
  return f.fallback && f.fallback->hb ? f.fallback.get() : nullptr;
}

// Lays the text out in one line: emit(glyph, cluster, pen, position) for each
// glyph in order, pen in 26.6 before the glyph; returns the pen after the
// last. Clusters are code point indices. The code points whose clusters the
// face's font has no glyph for (and its fallback has) are shaped with the
// fallback face, their glyph ids marked fallbackGlyph; text the font covers
// takes one shaping and nothing else.
template <class Emit>
int64_t layOut(FaceData& f, std::string_view text, size_t* nCodePoints, Emit&& emit) {
  size_t n = 0;
  shapeInto(f, text, &n);
  if (nCodePoints) *nCodePoints = n;
  unsigned g = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(f.buf, &g);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(f.buf, &g);
  const auto emitAll = [&](uint32_t mark, int64_t pen) {
    for (unsigned k = 0; k < g; k++) {
      emit(info[k].codepoint | mark, info[k].cluster, pen, pos[k]);
      pen += pos[k].x_advance;
    }
    return pen;
  };
  bool lacks = false;
  if (f.font && f.font->fallback) {
    for (unsigned k = 0; k < g && !lacks; k++) lacks = info[k].codepoint == 0;
  }
  FaceData* fb = lacks ? fallbackFace(f) : nullptr;
  if (!fb) return emitAll(0, 0);

  thread_local std::vector<uint32_t> cps;
  thread_local std::vector<uint8_t> useFallback;
  cps.clear();
  for (size_t i = 0; i < text.size();) cps.push_back(nextCodePoint(text, i));
  useFallback.assign(n, 0);
  // Clusters rise along a left-to-right line; one holding .notdef goes to
  // the fallback whole, for each of its code points the fallback has.
  bool any = false;
  for (unsigned k = 0; k < g;) {
    const unsigned c = info[k].cluster;
    bool notdef = false;
    unsigned j = k;
    for (; j < g && info[j].cluster == c; j++) notdef = notdef || info[j].codepoint == 0;
    const size_t end = j < g ? info[j].cluster : n;
    for (size_t i = c; notdef && i < end && i < n; i++) {
      hb_codepoint_t fg = 0;
      if (hb_font_get_nominal_glyph(fb->hb, cps[i], &fg) && fg != 0) useFallback[i] = 1, any = true;
    }
    k = j;
  }
  if (!any) return emitAll(0, 0);

  int64_t pen = 0;
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && useFallback[j] == useFallback[i]) j++;
    FaceData& rf = useFallback[i] ? *fb : f;
    shapeRun(rf, cps, i, j);
    const hb_glyph_info_t* ri = hb_buffer_get_glyph_infos(rf.buf, &g);
    const hb_glyph_position_t* rp = hb_buffer_get_glyph_positions(rf.buf, &g);
    const uint32_t mark = useFallback[i] ? fallbackGlyph : 0;
    for (unsigned k = 0; k < g; k++) {
      emit(ri[k].codepoint | mark, ri[k].cluster, pen, rp[k]);
      pen += rp[k].x_advance;
    }
    i = j;
  }
  return pen;
}

const Shaped* shaped(FaceData& f, std::string_view text) {
  if (!f.hb) return nullptr;
  if (auto it = f.byText.find(text); it != f.byText.end()) {
    f.lru.splice(f.lru.begin(), f.lru, it->second);
    return &*it->second;
  }
  Shaped s;
  s.text.assign(text);
  // 26.6 pen, exact
  const int64_t pen = layOut(f, text, nullptr, [&](uint32_t gid, unsigned, int64_t at, const hb_glyph_position_t& p) {
    s.glyphs.push_back(Glyph{gid, float((at + p.x_offset) / 64.0), float(p.y_offset / 64.0)});
    if (gid & fallbackGlyph) s.usesFallback = true;
  });
  s.advance = float(pen / 64.0);
  if (f.lru.size() >= shapeCacheSize) {
    f.byText.erase(std::string_view(f.lru.back().text));
    f.lru.pop_back();
  }
  f.lru.push_front(std::move(s));
  f.byText.emplace(std::string_view(f.lru.front().text), f.lru.begin());
  return &f.lru.front();
}

// ---- the atlas ----

// A rectangle of the page's coverage into img, in colour col: the colour's
// channels, and coverage times its alpha as SDL's colour modulation works it
// out (white coverage, untinted, is col 255, 255, 255, 255).
void coverageRGBA(const AtlasPage& p, const IntRect& r, SDL_Color col, std::vector<uint8_t>& rgba) {
  rgba.resize(size_t(r.width()) * r.height() * 4);
  const unsigned a = col.a;
  for (int y = r.y0; y < r.y1; y++) {
    const uint8_t* c = p.cov.data() + size_t(y) * p.w + r.x0;
    uint8_t* o = rgba.data() + size_t(y - r.y0) * r.width() * 4;
    for (int x = 0; x < r.width(); x++) {
      o[4 * x] = col.r;
      o[4 * x + 1] = col.g;
      o[4 * x + 2] = col.b;
      o[4 * x + 3] = uint8_t(c[x] * a / 255);
    }
  }
}

void uploadCoverage(const AtlasPage& p, Image& img, const IntRect& r, SDL_Color col) {
  thread_local std::vector<uint8_t> rgba;
  coverageRGBA(p, r, col, rgba);
  detail::uploadRGBA(*img.data(), r, rgba.data(), r.width() * 4);
}

// What a page's new texture gets at once: the rows its shelves hold so far.
// Below them nothing is drawn from until a glyph goes there, and each glyph
// goes up with a texel around it (rasterise), so the rest is left as the
// texture was made: a page that grows to 2048 × 2048 holds a quarter of
// that, and writing the whole (16 MB, each page of it touched for the first
// time) took one frame of the map 70 ms under llvmpipe.
IntRect usedRows(const AtlasPage& p) { return IntRect{0, 0, p.w, std::min(p.h, p.nextY)}; }

// A page's texture (and each tinted copy) is only as tall as its shelves
// need, rounded up to a power of two: a page holds a few rows of glyphs for
// most sizes a screen uses, and each 256 × 256 texture the software renderer
// makes is zero-filled whole, its pages touched for the first time (the
// session's first frame made eight pages and fourteen tinted copies so, of
// 2 to 27 rows each). Grown as shelves are added; the texture coordinates
// follow its height, and a power of two keeps them exact.
constexpr int fewestTextureRows = 16;
bool fittedOn = true;  // test hook

// The rows that hold the page's shelves, rounded up to a power of two.
int shelfRows(const AtlasPage& p) {
  int n = fewestTextureRows;
  while (n < p.nextY && n < p.h) n *= 2;
  return std::min(n, p.h);
}

int textureRows(const AtlasPage& p) { return fittedOn ? shelfRows(p) : p.h; }

// Whether img is a picture of the page as it now stands: of this renderer
// and of the page's texture size.
bool fits(const AtlasPage& p, const Image& img) {
  return img && img.data()->alive() && img.width() == p.w && img.height() == textureRows(p);
}

// A page's picture that the frame being listed has drawn from, put aside
// when the page's picture is made anew at another size: the draws listed
// from it still read it when the list is sent, with the glyphs placed for
// them this frame (up at the send, as in deferUpload). Let go at the next
// list's send, when nothing reads it any more.
struct HeldPicture {
  Image img;
  IntRect r;  // the glyphs still to go up, and their pixels
  std::vector<uint8_t> rgba;
};
std::vector<HeldPicture> heldPictures, sentPictures;

// Lets a picture of p (in colour col) go: at once, or at the list's send
// when the frame being listed has drawn from it.
void letGo(const AtlasPage& p, Image& img, SDL_Color col) {
  auto& s = detail::state();
  if (img && img.data()->alive() && s.listActive && img.data()->listedIn == s.listSerial) {
    HeldPicture h;
    h.r = detail::intersect(p.pending, IntRect{0, 0, img.width(), img.height()});
    if (!h.r.empty()) coverageRGBA(p, h.r, col, h.rgba);
    h.img = std::move(img);
    heldPictures.push_back(std::move(h));
  }
  img = Image();
}

void uploadPage(AtlasPage& p, const IntRect& r) {
  if (!fits(p, p.img)) return;
  uploadCoverage(p, p.img, r, SDL_Color{255, 255, 255, 255});
  for (auto& t : p.tints)
    if (fits(p, t->img)) uploadCoverage(p, t->img, r, t->col);
}

// Tinted pages: how many a page keeps (the least recently used goes first),
// the largest page tinted, and the pixels of all of them together.
constexpr size_t tintsPerPage = 12;
constexpr int64_t largestTintedPage = int64_t(1024) * 1024;
constexpr int64_t tintBudget = int64_t(24) << 20;
int64_t tintBytes = 0;
uint64_t tintUses = 0;
bool tintsOn = true;  // test hook

}  // namespace

textcache::TintedPage::~TintedPage() { tintBytes -= bytes; }

namespace {

// The page in colour col, made when first asked; null where the colour is
// left to SDL's modulation (white, or beyond the budget).
const Image* tintedPage(AtlasPage& p, SDL_Color col) {
  if (!tintsOn || !detail::state().software || detail::state().skipGeometry) return nullptr;
  if (col.r == 255 && col.g == 255 && col.b == 255 && col.a == 255) return nullptr;
  textcache::TintedPage* hit = nullptr;
  for (auto& t : p.tints)
    if (t->col.r == col.r && t->col.g == col.g && t->col.b == col.b && t->col.a == col.a) hit = t.get();
  const int64_t bytes = int64_t(p.w) * textureRows(p) * 4;
  if (!hit) {
    if (int64_t(p.w) * p.h > largestTintedPage) return nullptr;
    if (p.tints.size() >= tintsPerPage) {
      auto old = std::min_element(p.tints.begin(), p.tints.end(),
                                  [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; });
      letGo(p, (*old)->img, (*old)->col);
      p.tints.erase(old);
    }
    if (tintBytes + bytes > tintBudget) return nullptr;
    p.tints.push_back(std::make_unique<textcache::TintedPage>());
    hit = p.tints.back().get();
    hit->col = col;
  }
  hit->lastUse = ++tintUses;
  if (!fits(p, hit->img)) {
    static const int tinted = workKind("glyph pages tinted");
    const TimedWork timed(tinted);
    letGo(p, hit->img, col);
    tintBytes += bytes - hit->bytes;
    hit->bytes = bytes;
    {
      PictureKindScope glyphs(PictureKind::glyphs);
      hit->img = detail::createUncleared(p.w, textureRows(p));
    }
    if (!hit->img) return nullptr;
    uploadCoverage(p, hit->img, usedRows(p), col);
  }
  return &hit->img;
}

// The page's pictures let go (letGo), to be made anew at its size when next drawn from.
void letPicturesGo(AtlasPage& p) {
  letGo(p, p.img, SDL_Color{255, 255, 255, 255});
  for (auto& t : p.tints) letGo(p, t->img, t->col);
  p.pending = {};
}

// (Re)makes the page's texture from its coverage mirror.
bool ensurePageImage(AtlasPage& p) {
  if (fits(p, p.img)) return true;
  static const int made = workKind("glyph pages made");
  const TimedWork timed(made);
  letGo(p, p.img, SDL_Color{255, 255, 255, 255});
  {
    PictureKindScope glyphs(PictureKind::glyphs);
    p.img = detail::createUncleared(p.w, textureRows(p));
  }
  if (!p.img) return false;
  uploadPage(p, usedRows(p));
  p.pending = {};
  return true;
}

// The page's pictures: its own and its tinted ones.
template <class F>
void eachPageImage(AtlasPage& p, F f) {
  if (p.img && p.img.data()) f(*p.img.data());
  for (auto& t : p.tints)
    if (t->img && t->img.data()) f(*t->img.data());
}

// The pages with glyphs waiting to go up when the frame list is sent, by
// face and page number (a face's pages may move as it makes more).
std::vector<std::pair<std::weak_ptr<FaceData>, size_t>> pendingPages;

// A glyph placed at r while a frame list is open goes up when the list is
// sent, before the draws that use it, with every other glyph of the frame:
// an upload into a page the frame has drawn from would make the list go to
// the renderer there and then, and the rest of the frame be drawn
// directly, where under llvmpipe every later upload into a page waits for
// everything drawn before it to be rasterised. At the first such glyph
// since the page's last upload its version changes, as an upload's would,
// for the draws listed from there on; the later ones keep it, since the
// upload at the send renews every draw of the page again (a change for each
// glyph would walk the list once more per glyph and picture).
void deferUpload(FaceData& f, size_t page, AtlasPage& p, const IntRect& r) {
  if (!p.pending.empty()) {
    p.pending = IntRect{std::min(p.pending.x0, r.x0), std::min(p.pending.y0, r.y0), std::max(p.pending.x1, r.x1),
                        std::max(p.pending.y1, r.y1)};
    return;
  }
  pendingPages.emplace_back(f.weak_from_this(), page);
  p.pending = r;
  eachPageImage(p, [](ImageData& d) {
    const uint64_t was = d.version;
    detail::touched(d);
    detail::renewListed(d, was);
  });
}

int largestSide() { return std::min(largestPageSide, maxTextureSize()); }

void growPage(AtlasPage& p) {
  const int nw = std::min(p.w * 2, largestSide()), nh = std::min(p.h * 2, largestSide());
  letPicturesGo(p);  // while the mirror still has the pictures' layout
  const size_t rows = p.cov.size() / size_t(p.w);
  std::vector<uint8_t> cov(size_t(nw) * rows, 0);
  for (size_t y = 0; y < rows; y++) std::copy_n(p.cov.data() + y * size_t(p.w), p.w, cov.data() + y * size_t(nw));
  p.cov = std::move(cov);
  p.w = nw;
  p.h = nh;
  p.tints.clear();  // the new texture gets every glyph placed so far
}

// Finds room for a w×h box (with a pixel of padding); false when the page is full.
bool placeIn(AtlasPage& p, int w, int h, int& ox, int& oy) {
  const int bw = w + 1, bh = h + 1;
  for (;;) {
    for (auto& s : p.shelves) {
      if (bh <= s.h && bh * 3 >= s.h * 2 - 2 && s.x + bw <= p.w) {
        ox = s.x;
        oy = s.y;
        s.x += bw;
        return true;
      }
    }
    if (p.nextY + bh <= p.h && bw <= p.w) {
      p.shelves.push_back(Shelf{p.nextY, bh, bw});
      ox = 0;
      oy = p.nextY;
      p.nextY += bh;
      return true;
    }
    if (p.w >= largestSide() && p.h >= largestSide()) return false;
    growPage(p);
  }
}

int64_t preparedTaken = 0;  // glyphs taken from the thread aside (tests)

// The glyph as rasterised aside for f, once that face's work is done; null otherwise.
const textcache::PreparedGlyph* preparedGlyph(const FaceData& f, uint32_t gid) {
  const textcache::PreparedGlyphs* p = f.prepared.get();
  if (!p || !p->ready.load(std::memory_order_acquire)) return nullptr;
  auto it = std::lower_bound(p->glyphs.begin(), p->glyphs.end(), gid,
                             [](const textcache::PreparedGlyph& g, uint32_t id) { return g.gid < id; });
  return it != p->glyphs.end() && it->gid == gid ? &*it : nullptr;
}

GlyphSlot& rasterise(FaceData& f, uint32_t gid) {
  static GlyphSlot none{-1};
  if (gid >= f.glyphCount) return none;
  if (gid >= f.slots.size()) f.slots.resize(std::min(std::max(size_t(gid) + 1, f.slots.size() * 2), f.glyphCount));
  GlyphSlot& slot = f.slots[gid];
  if (slot.page != -2) return slot;
  slot.page = -1;
  if (!f.font || !f.ftSize) return slot;
  // The coverage: rasterised aside already, or by FreeType now.
  const uint8_t* rows = nullptr;
  ptrdiff_t pitch = 0;
  int w = 0, h = 0, left = 0, top = 0;
  if (const textcache::PreparedGlyph* pg = preparedGlyph(f, gid)) {
    preparedTaken++;
    if (!pg->ok) return slot;
    rows = pg->cov.data(), pitch = pg->w;
    w = pg->w, h = pg->h, left = pg->left, top = pg->top;
  } else {
    static const int rasterised = workKind("glyphs rasterised");
    const TimedWork timed(rasterised);
    FT_Face ft = f.font->ft;
    FT_Activate_Size(f.ftSize);
    if (FT_Load_Glyph(ft, gid, glyphLoadFlags) != 0) return slot;
    if (FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_LIGHT) != 0) return slot;
    const FT_Bitmap& bm = ft->glyph->bitmap;
    w = int(bm.width), h = int(bm.rows);
    if (w <= 0 || h <= 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) return slot;
    rows = bm.buffer, pitch = bm.pitch;
    left = ft->glyph->bitmap_left, top = ft->glyph->bitmap_top;
  }
  if (w + 1 > largestSide() || h + 1 > largestSide()) return slot;
  int page = int(f.pages.size()) - 1, x = 0, y = 0;
  if (page < 0 || !placeIn(f.pages[size_t(page)], w, h, x, y)) {
    AtlasPage np;
    np.w = np.h = std::min(firstPageSide, largestSide());
    while (np.w < w + 1 || np.h < h + 1) np.w = np.h = std::min(np.w * 2, largestSide());
    f.pages.push_back(std::move(np));
    page = int(f.pages.size()) - 1;
    if (!placeIn(f.pages.back(), w, h, x, y)) return slot;
  }
  AtlasPage& p = f.pages[size_t(page)];
  // The mirror's rows as far as the shelves reach, nothing in them yet.
  if (p.cov.size() < size_t(p.w) * size_t(shelfRows(p))) p.cov.resize(size_t(p.w) * size_t(shelfRows(p)), 0);
  for (int r = 0; r < h; r++) {
    const uint8_t* src = rows + ptrdiff_t(r) * pitch;
    std::copy_n(src, w, p.cov.data() + size_t(y + r) * p.w + x);
  }
  slot.page = int16_t(page);
  slot.x = uint16_t(x);
  slot.y = uint16_t(y);
  slot.w = uint16_t(w);
  slot.h = uint16_t(h);
  slot.left = int16_t(left);
  slot.top = int16_t(top);
  // With a texel around it from the mirror: a filtered draw of the glyph
  // reads a texel past its edge, which may lie where nothing went up yet.
  if (p.img && !fits(p, p.img)) {
    // A new shelf below the texture's rows: the pictures are made anew,
    // with this glyph, when next drawn from.
    letPicturesGo(p);
  } else if (p.img) {
    const IntRect box{std::max(x - 1, 0), std::max(y - 1, 0), std::min(x + w + 1, p.w), std::min(y + h + 1, p.h)};
    if (detail::listing())
      deferUpload(f, size_t(page), p, box);
    else
      uploadPage(p, box);
  }
  return slot;
}

// std::lround's rounding (halves away from zero) without the library call.
inline double roundHalfAway(double v) {
  const double t = std::trunc(v);
  const double d = v - t;
  if (d >= 0.5) return t + 1;
  if (d <= -0.5) return t - 1;
  return t;
}

// detail::texCoord with the division by the side done once per page: the
// same float when 1/n is exact, and within an ulp otherwise (far below the
// 1/256 texel nudge it carries).
inline float texCoordBy(int px, float inv) {
  const float u = (float(px) + 1.0f / 256) * inv;
  return u < 1.0f ? u : 1.0f;
}

const std::vector<int>& quadIndices(size_t quads) {
  thread_local std::vector<int> ix;
  while (ix.size() < quads * 6) {
    const int b = int(ix.size() / 6) * 4;
    for (int k : detail::quadIndexOrder) ix.push_back(b + k);
  }
  return ix;
}

}  // namespace

double Face::advance(std::string_view utf8) const {
  if (!data_ || utf8.empty()) return 0;
  const Shaped* s = shaped(*data_, utf8);
  return s ? s->advance : 0;
}

std::vector<double> Face::caretOffsets(std::string_view utf8) const {
  std::vector<double> out(1, 0.0);
  if (!data_ || !data_->hb) {
    size_t i = 0;
    while (i < utf8.size()) {
      nextCodePoint(utf8, i);
      out.push_back(0);
    }
    return out;
  }
  FaceData& f = *data_;
  size_t n = 0;
  for (size_t i = 0; i < utf8.size(); n++) nextCodePoint(utf8, i);
  out.assign(n + 1, -1.0);
  const int64_t pen = layOut(f, utf8, nullptr, [&](uint32_t, unsigned c, int64_t at, const hb_glyph_position_t&) {
    if (c < n && out[c] < 0) out[c] = at / 64.0;
  });
  out[n] = pen / 64.0;
  // Code points inside a cluster (a ligature, a combining mark) share its start.
  double last = 0;
  for (size_t i = 0; i < n; i++) {
    if (out[i] < 0) out[i] = last;
    last = out[i];
  }
  return out;
}

namespace {

// Submits the line's glyphs that live in f's atlas, one triangle list per
// page. flip is xored into the glyph ids: 0 for the main face, fallbackGlyph
// for the fallback (whose ids then come out in range and the others not).
void submitGlyphs(Image& dst, FaceData& f, const Shaped& s, uint32_t flip, double x, double baseY,
                  const SDL_Color& col) {
  for (const Glyph& g : s.glyphs) rasterise(f, g.gid ^ flip);
  thread_local std::vector<SDL_Vertex> verts;
  if (verts.size() < s.glyphs.size() * 4) verts.resize(s.glyphs.size() * 4);
  for (size_t page = 0; page < f.pages.size(); page++) {
    AtlasPage& p = f.pages[page];
    SDL_Vertex* out = verts.data();
    // The picture's size: rasterise above keeps a picture of the page at it.
    const float iw = 1.0f / float(p.w), ih = 1.0f / float(textureRows(p));
    for (const Glyph& g : s.glyphs) {
      const uint32_t gid = g.gid ^ flip;
      if (gid >= f.slots.size()) continue;
      const GlyphSlot& sl = f.slots[gid];
      if (sl.page != int16_t(page)) continue;
      // Origins on whole pixels keep the glyphs as sharp as they were rasterised.
      const float ox = float(roundHalfAway(x + g.x)) + sl.left;
      const float oy = float(roundHalfAway(baseY - g.y)) - sl.top;
      const float u0 = texCoordBy(sl.x, iw), v0 = texCoordBy(sl.y, ih);
      const float u1 = texCoordBy(sl.x + sl.w, iw), v1 = texCoordBy(sl.y + sl.h, ih);
      const float ox1 = ox + sl.w, oy1 = oy + sl.h;
      out[0] = SDL_Vertex{{ox, oy}, col, {u0, v0}};
      out[1] = SDL_Vertex{{ox1, oy}, col, {u1, v0}};
      out[2] = SDL_Vertex{{ox, oy1}, col, {u0, v1}};
      out[3] = SDL_Vertex{{ox1, oy1}, col, {u1, v1}};
      out += 4;
    }
    const size_t nv = size_t(out - verts.data());
    if (nv == 0) continue;
    if (!ensurePageImage(p)) return;
    const Image* from = &p.img;
    if (const Image* tinted = tintedPage(p, col)) {
      from = tinted;
      const SDL_Color white{255, 255, 255, 255};
      for (size_t i = 0; i < nv; i++) verts[i].color = white;
    }
    Tile& t = from->data()->tiles[0];
    detail::setTileScale(t, Filter::nearest);
    const size_t quads = nv / 4;
    const auto& ix = quadIndices(quads);
    detail::submitGeometry(*dst.data(), dst.bounds(), t.tex, verts.data(), int(nv), ix.data(), int(quads * 6),
                           SDL_BLENDMODE_BLEND, true);
  }
}

}  // namespace

void drawText(Image& dst, std::string_view utf8, const Face& face, double x, double y, const ColorScale& cs) {
  if (!dst || utf8.empty() || !face || !dst.data()->alive()) return;
  FaceData& f = *face.data();
  const Shaped* s = shaped(f, utf8);
  if (!s || s->glyphs.empty()) return;
  const SDL_Color col{detail::toByte(cs.r), detail::toByte(cs.g), detail::toByte(cs.b), detail::toByte(cs.a)};
  if (col.a == 0) return;
  // Both faces share the main face's baseline.
  const double baseY = y + f.m.ascent;
  submitGlyphs(dst, f, *s, 0, x, baseY, col);
  if (s->usesFallback && f.fallback) submitGlyphs(dst, *f.fallback, *s, fallbackGlyph, x, baseY, col);
}

namespace {

// The thread that rasterises glyphs aside (prepareGlyphs), with its own
// FreeType library and face over the font's bytes: FreeType's objects are
// not shared between threads. Ended early when asked again or at exit.
struct GlyphsAside {
  std::thread thread;
  std::atomic<bool> stop{false};
  void end() {
    stop.store(true);
    if (thread.joinable()) thread.join();
    stop.store(false);
  }
  ~GlyphsAside() { end(); }
};

GlyphsAside& glyphsAside() {
  static GlyphsAside g;
  return g;
}

struct FaceWork {
  double size;
  std::shared_ptr<textcache::PreparedGlyphs> out;
};

void rasteriseAside(std::span<const unsigned char> bytes, std::vector<FaceWork> work, std::vector<uint32_t> cps,
                    const std::atomic<bool>& stop) {
  // Below the frame's priority: a frame that finds a glyph unfinished
  // rasterises it itself, so this must not take the core from it.
  platform::lowerThreadPriority();
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return;
  FT_Face ft = nullptr;
  if (FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &ft) == 0 && ft) {
    std::vector<uint32_t> gids;
    for (uint32_t cp : cps)
      if (const FT_UInt g = FT_Get_Char_Index(ft, cp); g != 0) gids.push_back(g);
    std::sort(gids.begin(), gids.end());
    gids.erase(std::unique(gids.begin(), gids.end()), gids.end());
    for (FaceWork& fw : work) {
      // The size as makeFace sets it for the frame's face.
      const FT_F26Dot6 s26 = std::max<FT_F26Dot6>(FT_F26Dot6(std::lround(fw.size * 64)), 1);
      if (FT_Set_Char_Size(ft, 0, s26, 72, 72) != 0) continue;
      std::vector<textcache::PreparedGlyph> out;
      out.reserve(gids.size());
      for (uint32_t gid : gids) {
        if (stop.load(std::memory_order_relaxed)) break;
        textcache::PreparedGlyph g;
        g.gid = gid;
        if (FT_Load_Glyph(ft, gid, glyphLoadFlags) == 0 && FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_LIGHT) == 0) {
          const FT_Bitmap& bm = ft->glyph->bitmap;
          g.w = int(bm.width), g.h = int(bm.rows);
          g.ok = g.w > 0 && g.h > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY;
          if (g.ok) {
            g.left = ft->glyph->bitmap_left, g.top = ft->glyph->bitmap_top;
            g.cov.resize(size_t(g.w) * g.h);
            for (int r = 0; r < g.h; r++) std::copy_n(bm.buffer + ptrdiff_t(r) * bm.pitch, g.w, g.cov.data() + size_t(r) * g.w);
          }
        }
        out.push_back(std::move(g));
      }
      if (stop.load(std::memory_order_relaxed)) break;
      fw.out->glyphs = std::move(out);
      fw.out->ready.store(true, std::memory_order_release);
    }
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(lib);
}

}  // namespace

void prepareGlyphs(std::span<const Face> faces, std::string_view text) {
  GlyphsAside& g = glyphsAside();
  g.end();
  std::shared_ptr<FontData> font;
  std::vector<FaceWork> work;
  for (const Face& face : faces) {
    if (!face || !face.data()->font || !face.data()->font->ft) continue;
    FaceData& f = *face.data();
    if (!font) font = f.font;
    // One font a call; a face whose glyphs were rasterised aside already
    // keeps them (one whose work an earlier call left unfinished is asked anew).
    if (f.font != font || (f.prepared && f.prepared->ready.load(std::memory_order_acquire))) continue;
    f.prepared = std::make_shared<textcache::PreparedGlyphs>();
    work.push_back({f.size, f.prepared});
  }
  if (work.empty()) return;
  std::vector<uint32_t> cps;
  for (size_t i = 0; i < text.size();) cps.push_back(nextCodePoint(text, i));
  // The thread holds the font, whose bytes its face reads, until it ends.
  g.thread = std::thread([font, work = std::move(work), cps = std::move(cps), &stop = g.stop]() mutable {
    rasteriseAside(font->bytes, std::move(work), std::move(cps), stop);
  });
}

int64_t detail::glyphCoverageBytes() {
  int64_t n = 0;
  for (const auto& w : allFaces())
    if (auto f = w.lock())
      for (const auto& p : f->pages) n += int64_t(p.cov.capacity());
  return n;
}

namespace {

// Tinted pages no frame list drew from in this many go (looked at every
// sixtieth list): the colours of the screens before the map, the sign-in's
// and the home hub's, stayed beside the map's for the run.
constexpr uint64_t unseenTintLists = 120, tintLookEvery = 60;
uint64_t tintsLookedAt = 0;

void forgetUnseenTints() {
  const uint64_t now = detail::state().listSerial;
  if (now < tintsLookedAt + tintLookEvery) return;
  tintsLookedAt = now;
  for (const auto& w : allFaces())
    if (const auto f = w.lock())
      for (AtlasPage& p : f->pages)
        std::erase_if(p.tints, [&](std::unique_ptr<textcache::TintedPage>& t) {
          const ImageData* d = t->img ? t->img.data().get() : nullptr;
          if (d && d->alive() && d->listedIn + unseenTintLists > now) return false;
          letGo(p, t->img, t->col);
          return true;
        });
}

}  // namespace

void detail::uploadPendingGlyphs() {
  forgetUnseenTints();
  // The pictures held for an earlier list: it was sent, nothing reads them now.
  sentPictures.clear();
  for (HeldPicture& h : heldPictures) {
    if (h.r.empty() || !h.img.data()->alive()) continue;
    ImageData& d = *h.img.data();
    const uint64_t was = d.version;
    detail::uploadRGBA(d, h.r, h.rgba.data(), h.r.width() * 4);
    detail::renewListed(d, was);
  }
  std::swap(sentPictures, heldPictures);
  if (pendingPages.empty()) return;
  static const int uploads = workKind("glyph uploads");
  const TimedWork timed(uploads);
  auto pages = std::move(pendingPages);
  pendingPages.clear();
  for (auto& [face, n] : pages) {
    const std::shared_ptr<FaceData> f = face.lock();
    if (!f || n >= f->pages.size()) continue;
    AtlasPage& p = f->pages[n];
    if (!p.pending.empty() && fits(p, p.img)) {
      std::vector<std::pair<ImageData*, uint64_t>> was;
      eachPageImage(p, [&](ImageData& d) { was.emplace_back(&d, d.version); });
      uploadPage(p, p.pending);
      for (auto [d, v] : was) detail::renewListed(*d, v);
    }
    p.pending = {};
  }
}

namespace testing {
void waitPreparedGlyphs() {
  GlyphsAside& g = glyphsAside();
  if (g.thread.joinable()) g.thread.join();
}
int64_t preparedGlyphsTaken() { return preparedTaken; }
void setTintedGlyphs(bool on) { tintsOn = on; }
void setFittedGlyphPages(bool on) { fittedOn = on; }
int64_t tintedGlyphBytes() { return tintBytes; }
}  // namespace testing

}  // namespace qm::engine
