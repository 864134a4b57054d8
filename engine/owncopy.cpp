// Upright unscaled copies blended by the engine on the software renderer.
// SDL's renderer carries out each copy as a command of its own: a queued
// command, a blit's set-up and a per-pixel loop, which for a sprite of a few
// dozen pixels costs far more than the pixels. A run of such copies into one
// target instead reads the target's pixels they cover back once, blends every
// copy into them with vector code, and writes them once: the bytes SDL's
// blitters give (the formulas below are theirs), at a fraction of the cost.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The filtered stretch is also built for AVX2 and picked at run time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QM_STRETCH_AVX2 1
#include <immintrin.h>
#endif

#include "engine/engine_testing.h"
#include "engine/frametime.h"
#include "engine/memory.h"
#include "engine/pixels.h"
#include "engine/sdl_internal.h"
#include "platform/sysinfo.h"

namespace qm::engine::detail {

namespace {

bool ownOn = true;  // test hook
bool wideOn = true;  // test hook: off, stretches and large blends take the baseline vector code
int64_t blendedHere = 0;  // copies blended here so far, for tests
int64_t filledHere = 0;   // and fills among them
int64_t stretchedHere = 0;  // and filtered stretches
int64_t hiddenHere = 0, cutHere = 0;  // band parts of copies hidden by later writes, and cut by them

// The largest source kept as pixels (in texels), and all of them together.
constexpr int64_t largestSource = int64_t(1024) * 1024;
// Nor are a large source's pixels kept (from a quarter million texels up)
// where it covers three quarters of its target or more: the backdrop, the
// ground's layer at 1280 × 720. Its copy is one whatever makes it, and its
// pixels beside its texture were 3.5 MB at that size (its read-back in the
// map's second frame 6 ms); at 1600 × 900 the bound above leaves it out.
constexpr int64_t nearlyWholeFrom = int64_t(256) * 1024;
// The budget grows with a window larger than 1600 × 900, as the ground drawn
// in every frame does (a busy play frame there keeps some 15 MiB, the map
// at 1280 × 720 some 11.5). Over it, the frames' busiest pictures go to SDL one
// copy at a time; the pixels of pictures the frames no longer draw are let go
// (forgetUnseenPixels), not kept up to it.
constexpr int64_t basePixelBudget = int64_t(16) << 20;
int64_t pixelBudget = basePixelBudget;
int64_t pixelBudgetSet = 0;  // a test's budget, or 0
// Pictures no frame list drew or blended from in this many are let go of at
// once; near the budget, those unseen in the last few.
constexpr uint64_t unseenLists = 60, recentLists = 8;
// The pixels let go since the allocator last gave its free memory back, and
// how many make it worth asking it again: they are freed blocks it keeps
// resident otherwise.
int64_t forgottenSinceTrim = 0;
constexpr int64_t trimAfter = int64_t(4) << 20;
// The pictures read back in one frame list, in bytes: the frame after a
// world's first reads back every picture that one drew (its ground chunks,
// its chrome), some 12 MB, fresh memory and all; spread over the frames
// after it, those not yet read are copied by SDL meanwhile, as in the frame
// before. One picture larger than this is still read, alone in its frame.
// And no more than so many pictures, each read costing the renderer's
// switch of target besides its bytes.
int64_t readBackPerList = int64_t(2) << 20;
constexpr int readBacksPerList = 8;
uint64_t readBackList = 0;   // the list the bytes and reads below were in
int64_t readBackBytes = 0;
int readBacks = 0;

// Sprites this small also keep their texels ready for the plain blend below.
constexpr int64_t largestPremultiplied = int64_t(128) * 128;

// For a small picture, what the plain blend below takes of each row. Per
// row eight numbers (rowSpans): where its texels with some alpha begin,
// where its longest opaque run begins and ends, where the texels with some
// alpha end (four zeros for a row without any), and as two 32-bit numbers
// the first group of the row's texels before that run and of those after
// it, in the groups that follow (on a cache line each). The run itself is
// copied from the picture's bytes; only the texels of the row outside it
// are kept here (a ground diamond keeps a few a row), four to a group: of
// each texel four 16-bit lanes of what the source adds (s·a >> 8 per
// colour, 255·a >> 8 for alpha; the texel itself where opaque, nothing
// where clear), then four of what the target is scaled by (255 − a; 0
// where opaque, 256 where clear). A group's texels past the part add
// nothing and keep all, so that a copy of whole rows blends whole groups.
constexpr size_t rowSpanLanes = 8;
constexpr size_t groupLanes = 32;  // four texels' lanes to add, then four to keep

// Where a picture's groups begin in its premultiplied numbers: after the
// row spans, on a cache line of their own.
const uint16_t* keptGroups(const std::vector<uint16_t>& premul, int h) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(premul.data() + size_t(h) * rowSpanLanes);
  return premul.data() + size_t(h) * rowSpanLanes + ((64 - at % 64) % 64) / 2;
}

// The pictures holding pixels or premultiplied texels for the engine's own
// copies, so that those no frame has drawn lately can let them go. Never
// destroyed: a picture may outlive the engine's state at the program's end.
std::vector<ImageData*>& keptPictures() {
  static auto* k = new std::vector<ImageData*>();
  return *k;
}

// The picture joins the kept pictures (once), used in the list being made.
void listKept(ImageData& d) {
  auto& k = keptPictures();
  if (d.keptSlot < 0) {
    d.keptSlot = int32_t(k.size());
    k.push_back(&d);
  }
  d.pixelsUsedIn = state().listSerial;
}

void makePremultiplied(ImageData& src) {
  auto& s = state();
  const int64_t n = int64_t(src.w) * src.h;
  s.pixelCopyBytes -= int64_t(src.premul.size()) * 2;
  src.premul.clear();
  if (n > largestPremultiplied) {
    src.premul.shrink_to_fit();
    return;
  }
  std::vector<uint16_t> spans(size_t(src.h) * rowSpanLanes, 0);
  size_t groups = 0;
  for (int y = 0; y < src.h; y++) {
    const uint8_t* row = src.pixels.data() + size_t(y) * src.w * 4;
    int lo = src.w, hi = 0, o0 = 0, o1 = 0;
    for (int x = 0; x < src.w; x++) {
      if (row[4 * x + 3] == 0) continue;
      lo = std::min(lo, x), hi = x + 1;
      if (row[4 * x + 3] != 255) continue;
      int e = x + 1;
      while (e < src.w && row[4 * e + 3] == 255) e++;
      if (e - x > o1 - o0) o0 = x, o1 = e;
      hi = e, x = e - 1;
    }
    if (hi == 0) continue;
    if (o1 == o0) o0 = o1 = lo;
    uint16_t* r = spans.data() + rowSpanLanes * size_t(y);
    r[0] = uint16_t(lo), r[1] = uint16_t(o0), r[2] = uint16_t(o1), r[3] = uint16_t(hi);
    const uint32_t left = uint32_t(groups), right = uint32_t(groups + size_t(o0 - lo + 3) / 4);
    r[4] = uint16_t(left), r[5] = uint16_t(left >> 16), r[6] = uint16_t(right), r[7] = uint16_t(right >> 16);
    groups = right + size_t(hi - o1 + 3) / 4;
  }
  src.premul.assign(spans.size() + groupLanes * (groups + 1), 0);  // and room to reach a line
  std::copy(spans.begin(), spans.end(), src.premul.begin());
  s.pixelCopyBytes += int64_t(src.premul.size()) * 2;
  uint16_t* g = const_cast<uint16_t*>(keptGroups(src.premul, src.h));
  for (size_t i = 0; i < groups; i++)
    for (int c = 0; c < 16; c++) g[groupLanes * i + 16 + size_t(c)] = 256;  // nothing added, all kept
  for (int y = 0; y < src.h; y++) {
    const uint16_t* r = spans.data() + rowSpanLanes * size_t(y);
    const uint8_t* row = src.pixels.data() + size_t(y) * src.w * 4;
    auto put = [&](int x0, int x1, size_t group) {
      for (int x = x0; x < x1; x++) {
        const uint8_t* t = row + 4 * x;
        const unsigned a = t[3];
        uint16_t* add = g + groupLanes * (group + size_t(x - x0) / 4) + 4 * size_t((x - x0) % 4);
        for (int c = 0; c < 4; c++) {
          add[c] = uint16_t(a == 255 ? t[c] : a == 0 ? 0 : c == 3 ? (255 * a) >> 8 : (t[c] * a) >> 8);
          add[16 + c] = uint16_t(a == 255 ? 0 : a == 0 ? 256 : 255 - a);
        }
      }
    };
    put(r[0], r[1], size_t(r[4] | uint32_t(r[5]) << 16));
    put(r[2], r[3], size_t(r[6] | uint32_t(r[7]) << 16));
  }
}

// The pixels of src's only tile as straight RGBA, read back when a version
// is copied in a second frame, so that a picture drawn anew for a frame
// costs nothing here; null when not (yet) kept, and for a large source
// copied into a target of targetTexels that it nearly covers (nearlyWholeFrom).
const uint8_t* pixelsOf(ImageData& src, int64_t targetTexels) {
  auto& s = state();
  if (src.keepDrawn && src.drawnValid) return src.pixels.data();
  if (src.pixelsVersion == src.version && !src.pixels.empty()) {
    src.pixelsUsedIn = s.listSerial;
    return src.pixels.data();
  }
  // A version is read when a later frame copies it again: a picture that
  // changes every frame (a page of shapes drawn anew) stays with SDL.
  if (src.pixelsSeen != src.version) {
    src.pixelsSeen = src.version;
    src.pixelsSeenIn = s.listSerial;
    return nullptr;
  }
  if (src.pixelsSeenIn == s.listSerial) return nullptr;
  const int64_t bytes = int64_t(src.w) * src.h * 4;
  // An image kept as drawn is read whatever its size: its owner asked.
  const int64_t texels = bytes / 4;
  if ((texels > largestSource || (texels >= nearlyWholeFrom && texels * 4 >= targetTexels * 3)) && !src.keepDrawn)
    return nullptr;
  // eachRow reads up to 16 bytes past the last texel.
  const int64_t had = int64_t(src.pixels.size()), size = bytes + 16;
  if (s.pixelCopyBytes - had + size > pixelBudget && !src.keepDrawn) return nullptr;
  if (readBackList != s.listSerial) readBackList = s.listSerial, readBackBytes = 0, readBacks = 0;
  if (!src.keepDrawn && readBackBytes > 0 && (readBackBytes + size > readBackPerList || readBacks >= readBacksPerList))
    return nullptr;
  readBackBytes += size;
  readBacks++;
  static const int readBack = workKind("pictures read back");
  const TimedWork timed(readBack);
  src.pixels.resize(size_t(size));
  s.pixelCopyBytes += size - had;
  listKept(src);
  setTarget(src.tiles[0].tex);
  const SDL_Rect all{0, 0, src.w, src.h};
  if (SDL_RenderReadPixels(s.renderer, &all, SDL_PIXELFORMAT_RGBA32, src.pixels.data(), src.w * 4) != 0) {
    s.pixelCopyBytes -= size;
    src.pixels.clear();
    src.pixels.shrink_to_fit();
    return nullptr;
  }
  src.pixelsVersion = src.version;
  makePremultiplied(src);
  return src.pixels.data();
}

typedef uint8_t u8x16 __attribute__((vector_size(16)));
typedef uint16_t u16x8 __attribute__((vector_size(16)));
typedef uint64_t u64x2 __attribute__((vector_size(16)));

// Two pixels at a time in 16-bit lanes: the widths the baseline vector unit
// has, which GCC keeps in registers (wider ones it splits lane by lane).
inline u16x8 lowHalf(u8x16 v) {
  return u16x8(__builtin_shuffle(v, u8x16{}, u8x16{0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23}));
}
inline u16x8 highHalf(u8x16 v) {
  return u16x8(__builtin_shuffle(v, u8x16{}, u8x16{8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31}));
}
inline u8x16 joined(u16x8 lo, u16x8 hi) {
  return __builtin_shuffle(u8x16(lo), u8x16(hi), u8x16{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30});
}

// ⌊x / 255⌋ for every product of two bytes.
inline u16x8 div255(u16x8 x) { return (x + 1 + (x >> 8)) >> 8; }

// Each pixel's alpha in its colour lanes, and in its alpha lane too (every).
inline u64x2 colourAlpha(u16x8 s) {
  const u64x2 a = u64x2(s) >> 48;
  return a | (a << 16) | (a << 32);
}

// Two pixels of a blended copy without tint, as SDL blends a picture with
// alpha onto one of the same byte order: a clear texel leaves the target, an
// opaque one replaces it, any other gives (s·a >> 8) + (d·(255 − a) >> 8) per
// colour and (255·a >> 8) + (dA·(255 − a) >> 8) for alpha.
inline u16x8 blendPlain2(u16x8 s, u16x8 d) {
  const u64x2 rgb = colourAlpha(s);
  const u16x8 every = u16x8(rgb | (u64x2(s) >> 48 << 48));
  const u16x8 sm = u16x8(rgb | (u64x2{} + (uint64_t(255) << 48)));
  const u16x8 out = ((s * sm) >> 8) + ((d * (every ^ 255)) >> 8);
  const u16x8 opaque = u16x8(every == 255), clear = u16x8(every == 0);
  return (s & opaque) | (d & clear) | (out & ~(opaque | clear));
}
inline u8x16 blendPlain(u8x16 sv, u8x16 dv) {
  // Most texels of a sprite are clear or opaque: four at once.
  const u64x2 alpha = u64x2(sv) & 0xFF000000FF000000ull;
  if ((alpha[0] | alpha[1]) == 0) return dv;
  if ((alpha[0] & alpha[1]) == 0xFF000000FF000000ull) return sv;
  return joined(blendPlain2(lowHalf(sv), lowHalf(dv)), blendPlain2(highHalf(sv), highHalf(dv)));
}

// Two pixels of a tinted blended copy, as SDL's generic blitters do it: the
// texel scaled by the tint (⌊s·m / 255⌋, alpha too), its colour by its alpha
// a, then c' = s + ⌊(255 − a)·d / 255⌋ per channel, alpha included.
inline u16x8 blendTinted2(u16x8 s, u16x8 d, u16x8 tint) {
  s = div255(s * tint);
  const u64x2 rgb = colourAlpha(s);
  const u16x8 by = u16x8(rgb | (u64x2{} + (uint64_t(255) << 48)));
  const u16x8 inv = u16x8(rgb | (u64x2(s) >> 48 << 48)) ^ 255;
  return div255(s * by) + div255(d * inv);
}

// Four pixels of a copy multiplied over its target, as SDL's blitters
// multiply: per colour ⌊(s·d + d·(255 − a)) / 255⌋ at most 255, alpha
// likewise, which keeps the target's. Where all four texels are opaque that
// is ⌊s·d / 255⌋ with the target's alpha (a light map over the screen).
inline u8x16 multiply4(u8x16 sv, u8x16 dv) {
  const u64x2 alpha = u64x2(sv) & 0xFF000000FF000000ull;
  if ((alpha[0] & alpha[1]) == 0xFF000000FF000000ull) {
    const u8x16 colour = u8x16(u64x2{} + 0x00FFFFFF00FFFFFFull);
    const u8x16 out = joined(div255(lowHalf(sv) * lowHalf(dv)), div255(highHalf(sv) * highHalf(dv)));
    return (out & colour) | (dv & ~colour);
  }
  u8x16 out;
  for (int p = 0; p < 16; p += 4) {
    const unsigned a = sv[p + 3];
    for (int c = 0; c < 4; c++) {
      const unsigned d = dv[p + c];
      out[p + c] = uint8_t(std::min(255u, (unsigned(sv[p + c]) * d + d * (255 - a)) / 255));
    }
  }
  return out;
}


// The bytes of the first n pixels of a group of four.
const u8x16 firstPixels[4] = {
    u8x16{},
    u8x16{255, 255, 255, 255},
    u8x16{255, 255, 255, 255, 255, 255, 255, 255},
    u8x16{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
};

#if defined(QM_STRETCH_AVX2)
// multiply4 over a row of n pixels, eight at a time where all eight texels
// are opaque (the same ⌊s·d / 255⌋ with the target's alpha), else four by
// four; both buffers reach 16 bytes past the row, and the part past n is
// written back as it was.
// The pixels a wide row function leaves at its row's end (under eight), four
// at a time by the baseline vectors; the last four only where the row has them.
template <class Op>
inline void tailFours(const uint8_t* s, uint8_t* d, int x, int n, Op op) {
  for (; x < n; x += 4) {
    u8x16 a, b;
    std::memcpy(&a, s + 4 * x, 16);
    std::memcpy(&b, d + 4 * x, 16);
    const u8x16 out = op(a, b);
    b = x + 4 <= n ? out : (out & firstPixels[n & 3]) | (b & ~firstPixels[n & 3]);
    std::memcpy(d + 4 * x, &b, 16);
  }
}

// ⌊x / 255⌋ as div255 works it out, sixteen lanes: for every product of two
// bytes (at most 65025) that is (x·0x8081) >> 23, the high half of the
// product shifted by seven.
__attribute__((target("avx2"))) inline __m256i div255Wide(__m256i x) {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(int16_t(0x8081))), 7);
}

__attribute__((target("avx2"))) void multiplyRowWide(const uint8_t* s, uint8_t* d, int n) {
  const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * x));
    if (!_mm256_testc_si256(sv, alpha)) {  // not all opaque
      for (int h = 0; h < 8; h += 4) {
        u8x16 a, b;
        std::memcpy(&a, s + 4 * (x + h), 16);
        std::memcpy(&b, d + 4 * (x + h), 16);
        b = multiply4(a, b);
        std::memcpy(d + 4 * (x + h), &b, 16);
      }
      continue;
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i pl = _mm256_mullo_epi16(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero));
    const __m256i ph = _mm256_mullo_epi16(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero));
    // The texels' alpha of 255 keeps the target's: ⌊255·d / 255⌋ is d.
    const __m256i out = _mm256_packus_epi16(div255Wide(pl), div255Wide(ph));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), out);
  }
  tailFours(s, d, x, n, [](u8x16 a, u8x16 b) { return multiply4(a, b); });
}

// Each pixel's alpha lane spread over its four 16-bit lanes, four pixels.
__attribute__((target("avx2"))) inline __m256i alphaLanes4(__m256i v) {
  const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6,
                                          7, 14, 15, 14, 15, 14, 15, 14, 15);
  return _mm256_shuffle_epi8(v, spread);
}

// blendPlain2 of four pixels' lanes over four of the target's.
__attribute__((target("avx2"))) inline __m256i blendPlain4(__m256i sv, __m256i dv) {
  const __m256i ff = _mm256_set1_epi16(255);
  const __m256i a = alphaLanes4(sv);
  const __m256i by = _mm256_blend_epi16(a, ff, 0x88);  // the alpha lanes by 255
  const __m256i out = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(sv, by), 8),
                                       _mm256_srli_epi16(_mm256_mullo_epi16(dv, _mm256_xor_si256(a, ff)), 8));
  return _mm256_blendv_epi8(_mm256_blendv_epi8(out, sv, _mm256_cmpeq_epi16(a, ff)), dv,
                            _mm256_cmpeq_epi16(a, _mm256_setzero_si256()));
}

// addTinted2 of four pixels' lanes over four of the target's.
__attribute__((target("avx2"))) inline __m256i addTinted4(__m256i s, __m256i d, __m256i tint) {
  s = div255Wide(_mm256_mullo_epi16(s, tint));
  const __m256i colour = _mm256_set1_epi64x(0x0000FFFFFFFFFFFFll);
  const __m256i sum = _mm256_add_epi16(_mm256_and_si256(div255Wide(_mm256_mullo_epi16(s, alphaLanes4(s))), colour), d);
  return _mm256_min_epu16(sum, _mm256_set1_epi16(255));
}

// A tint in the lanes of four pixels.
__attribute__((target("avx2"))) inline __m256i tintLanes4(SDL_Color c) {
  return _mm256_set1_epi64x(int64_t(uint64_t(c.r) | uint64_t(c.g) << 16 | uint64_t(c.b) << 32 | uint64_t(c.a) << 48));
}

// Four pixels' 16-bit lanes as sixteen bytes.
__attribute__((target("avx2"))) inline __m128i bytesOf4(__m256i v) {
  return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// blendPlain over a row of n pixels, eight at a time: eight clear texels
// leave the target, eight opaque ones replace it, any other eight are
// blended pixel by pixel with blendPlain2's formulas in 16-bit lanes (which
// give the target for a clear texel and the texel for an opaque one, as
// blendPlain's groups of four do); the last pixels four by four as eachRow
// takes them. Both buffers reach 16 bytes past the row.
__attribute__((target("avx2"))) void blendRowWide(const uint8_t* s, uint8_t* d, int n) {
  const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
  const __m256i zero = _mm256_setzero_si256();
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
    if (_mm256_testz_si256(sv, alpha)) continue;  // all clear
    if (_mm256_testc_si256(sv, alpha)) {          // all opaque
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), sv);
      continue;
    }
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * x));
    const __m256i lo = blendPlain4(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero));
    const __m256i hi = blendPlain4(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), _mm256_packus_epi16(lo, hi));
  }
  tailFours(s, d, x, n, [](u8x16 a, u8x16 b) { return blendPlain(a, b); });
}

// A fill's row of n pixels, eight at a time: written as add (fillRows's
// colour), or with blend each byte ⌊d·by / 255⌋ + add, as fillRows works it
// out. The count of pixels done: those it leaves (under eight) are past it.
__attribute__((target("avx2"))) int fillRowWide(uint8_t* d, int n, const uint8_t* add4, bool blend, uint16_t by) {
  uint32_t px;
  std::memcpy(&px, add4, 4);
  const __m256i add = _mm256_set1_epi32(int32_t(px));
  int x = 0;
  if (!blend) {
    for (; x + 8 <= n; x += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), add);
    return x;
  }
  const __m256i zero = _mm256_setzero_si256(), k = _mm256_set1_epi16(int16_t(by));
  for (; x + 8 <= n; x += 8) {
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * x));
    const __m256i lo = div255Wide(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero), k));
    const __m256i hi = div255Wide(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero), k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), _mm256_add_epi8(_mm256_packus_epi16(lo, hi), add));
  }
  return x;
}
#endif

// Blends each row of a copy four pixels at a time. Both buffers reach 16
// bytes past their last pixel, so that the last group of a row is read whole
// and written back with the pixels past the copy as they were.
template <class F>
void eachRow(const OwnCopy& c, uint8_t* base, int pitch, const IntRect& box, F blend4) {
  const int w = c.to.width(), whole = w & ~3;
  const u8x16 k = firstPixels[w & 3];
  for (int y = 0; y < c.to.height(); y++) {
    const uint8_t* s = c.src + size_t(y) * c.srcPitch;
    uint8_t* d = base + size_t(c.to.y0 - box.y0 + y) * pitch + size_t(c.to.x0 - box.x0) * 4;
    int x = 0;
    for (; x < whole; x += 4) {
      u8x16 sv, dv;
      std::memcpy(&sv, s + 4 * x, 16);
      std::memcpy(&dv, d + 4 * x, 16);
      dv = blend4(sv, dv);
      std::memcpy(d + 4 * x, &dv, 16);
    }
    if (x < w) {
      u8x16 sv, dv;
      std::memcpy(&sv, s + 4 * x, 16);
      std::memcpy(&dv, d + 4 * x, 16);
      dv = (blend4(sv, dv) & k) | (dv & ~k);
      std::memcpy(d + 4 * x, &dv, 16);
    }
  }
}

// The plain blend of groups of a picture's kept texels into d, four pixels
// a group: per channel add + (d·keep >> 8), the same bytes as blendPlain
// in a third of the work (a texel past the part leaves its pixel as it is).
inline void blendGroups(const uint16_t* g, uint8_t* d, int groups) {
  for (int i = 0; i < groups; i++, g += groupLanes, d += 16) {
    u8x16 dv;
    std::memcpy(&dv, d, 16);
    u16x8 a0, a1, m0, m1;
    std::memcpy(&a0, g, 16);
    std::memcpy(&a1, g + 8, 16);
    std::memcpy(&m0, g + 16, 16);
    std::memcpy(&m1, g + 24, 16);
    dv = joined(a0 + ((lowHalf(dv) * m0) >> 8), a1 + ((highHalf(dv) * m1) >> 8));
    std::memcpy(d, &dv, 16);
  }
}

// n bytes copied as they are, 16 at a time (the last 16 overlapping), for
// the short opaque runs of sprite rows; both buffers reach 16 bytes past.
inline void copyRun(uint8_t* d, const uint8_t* s, size_t n) {
  if (n < 16) {
    if (n >= 8) {
      uint64_t a, b;
      std::memcpy(&a, s, 8), std::memcpy(&b, s + n - 8, 8);
      std::memcpy(d, &a, 8), std::memcpy(d + n - 8, &b, 8);
    } else if (n) {
      uint32_t a, b;  // n is a multiple of four
      std::memcpy(&a, s, 4), std::memcpy(&b, s + n - 4, 4);
      std::memcpy(d, &a, 4), std::memcpy(d + n - 4, &b, 4);
    }
    return;
  }
  size_t i = 0;
  for (; i + 16 < n; i += 16) {
    u8x16 v;
    std::memcpy(&v, s + i, 16);
    std::memcpy(d + i, &v, 16);
  }
  u8x16 v;
  std::memcpy(&v, s + n - 16, 16);
  std::memcpy(d + n - 16, &v, 16);
}

#if defined(QM_STRETCH_AVX2)
// blendGroups a group a step in one register: the same lanes and sums (the
// sums are at most 255, so packing them keeps them as they are).
__attribute__((target("avx2"))) inline void blendGroupsWide(const uint16_t* g, uint8_t* d, int groups) {
  for (int i = 0; i < groups; i++, g += groupLanes, d += 16) {
    const __m256i dv = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)));
    const __m256i add = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g));
    const __m256i keep = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + 16));
    const __m256i out = _mm256_add_epi16(add, _mm256_srli_epi16(_mm256_mullo_epi16(dv, keep), 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), bytesOf4(out));
  }
}

// copyRun 32 bytes a step (the last 32 overlapping) where the run has them.
__attribute__((target("avx2"))) inline void copyRunWide(uint8_t* d, const uint8_t* s, size_t n) {
  if (n < 32) return copyRun(d, s, n);
  size_t i = 0;
  for (; i + 32 < n; i += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 32),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + n - 32)));
}

// The whole rows of eachRowPremultiplied with the wide vectors.
__attribute__((target("avx2"))) void wholeRowsPremultipliedWide(const OwnCopy& c, uint8_t* base, int pitch,
                                                               const IntRect& box) {
  for (int y = 0; y < c.to.height(); y++) {
    uint8_t* d = base + size_t(c.to.y0 - box.y0 + y) * pitch + size_t(c.to.x0 - box.x0) * 4;
    const uint8_t* s = c.src + size_t(y) * c.srcPitch;
    const uint16_t* r = c.spans + rowSpanLanes * size_t(y);
    blendGroupsWide(c.pre + groupLanes * (r[4] | uint32_t(r[5]) << 16), d + 4 * r[0], (r[1] - r[0] + 3) / 4);
    copyRunWide(d + 4 * r[1], s + 4 * r[1], 4 * size_t(r[2] - r[1]));
    blendGroupsWide(c.pre + groupLanes * (r[6] | uint32_t(r[7]) << 16), d + 4 * r[2], (r[3] - r[2] + 3) / 4);
  }
}
#endif

// A copy from a picture's row spans, row by row: the clear texels at
// either end left out, the longest opaque run copied as it is (the blend
// gives the texel there), the rest blended. A ground diamond is half clear
// and mostly opaque inside: a few texels a row are left to blend, from the
// kept groups where the copy takes whole rows, else from the picture's
// texels (a copy cut at the target's edge).
void eachRowPremultiplied(const OwnCopy& c, uint8_t* base, int pitch, const IntRect& box) {
  const int w = c.to.width(), sx = c.spanX;
  const bool whole = sx == 0 && 4 * w == c.srcPitch;
#if defined(QM_STRETCH_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (whole && avx2 && wideOn) return wholeRowsPremultipliedWide(c, base, pitch, box);
#endif
  for (int y = 0; y < c.to.height(); y++) {
    uint8_t* d = base + size_t(c.to.y0 - box.y0 + y) * pitch + size_t(c.to.x0 - box.x0) * 4;
    const uint8_t* s = c.src + size_t(y) * c.srcPitch;
    const uint16_t* r = c.spans + rowSpanLanes * size_t(y);
    if (whole) {
      // The left part's last group reaches into the run, which is copied after it.
      blendGroups(c.pre + groupLanes * (r[4] | uint32_t(r[5]) << 16), d + 4 * r[0], (r[1] - r[0] + 3) / 4);
      copyRun(d + 4 * r[1], s + 4 * r[1], 4 * size_t(r[2] - r[1]));
      blendGroups(c.pre + groupLanes * (r[6] | uint32_t(r[7]) << 16), d + 4 * r[2], (r[3] - r[2] + 3) / 4);
      continue;
    }
    const int lo = std::clamp(r[0] - sx, 0, w), hi = std::clamp(r[3] - sx, lo, w);
    const int o0 = std::clamp(r[1] - sx, lo, hi), o1 = std::clamp(r[2] - sx, o0, hi);
    auto edge = [&](int x0, int x1) {
      for (int x = x0; x < x1; x += 4) {
        u8x16 sv, dv;
        std::memcpy(&sv, s + 4 * x, 16);
        std::memcpy(&dv, d + 4 * x, 16);
        const u8x16 out = blendPlain(sv, dv);
        dv = x + 4 <= x1 ? out : (out & firstPixels[(x1 - x) & 3]) | (dv & ~firstPixels[(x1 - x) & 3]);
        std::memcpy(d + 4 * x, &dv, 16);
      }
    };
    edge(lo, o0);
    copyRun(d + 4 * o0, s + 4 * size_t(o0), 4 * size_t(o1 - o0));
    edge(o1, hi);
  }
}

// A fill of a run, eight pixels at a time where the processor has the wide
// vectors, else four (the buffer reaches 16 bytes past
// its last pixel): written as its colour, or its colour blended over as
// blendFillRGBA blends, d' = ⌊(255 − a)·d / 255⌋ + ⌊c·a / 255⌋ (a for alpha).
void fillRows(const OwnCopy& c, uint8_t* base, int pitch, const IntRect& box) {
  const int w = c.to.width();
  const u8x16 k = firstPixels[w & 3];
  const bool blend = c.fill == OwnCopy::Fill::blend;
  const unsigned a = c.col.a;
  const uint8_t pre[4] = {uint8_t(blend ? c.col.r * a / 255 : c.col.r), uint8_t(blend ? c.col.g * a / 255 : c.col.g),
                          uint8_t(blend ? c.col.b * a / 255 : c.col.b), uint8_t(a)};
  u8x16 add;
  for (int i = 0; i < 16; i++) add[i] = pre[i % 4];
  const u16x8 by = u16x8{} + uint16_t(255 - a);
#if defined(QM_STRETCH_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const bool wide = avx2 && wideOn && w >= 8;
#endif
  for (int y = c.to.y0; y < c.to.y1; y++) {
    uint8_t* d = base + size_t(y - box.y0) * pitch + size_t(c.to.x0 - box.x0) * 4;
    int left = w;  // the pixels of the row still to do, from d on
#if defined(QM_STRETCH_AVX2)
    // Eight pixels a step; the last few (as many as w leaves past fours) below.
    if (wide) {
      const int done = fillRowWide(d, w, pre, blend, uint16_t(255 - a));
      d += 4 * done, left -= done;
    }
#endif
    if (!blend) {
      // Written as it is: whole groups stored without reading them first.
      int x = 0;
      for (; x + 4 <= left; x += 4) std::memcpy(d + 4 * x, &add, 16);
      if (x < left) {
        u8x16 dv;
        std::memcpy(&dv, d + 4 * x, 16);
        dv = (add & k) | (dv & ~k);
        std::memcpy(d + 4 * x, &dv, 16);
      }
      continue;
    }
    for (int x = 0; x < left; x += 4) {
      u8x16 dv;
      std::memcpy(&dv, d + 4 * x, 16);
      const u8x16 out = joined(div255(lowHalf(dv) * by), div255(highHalf(dv) * by)) + add;
      dv = x + 4 <= left ? out : (out & k) | (dv & ~k);
      std::memcpy(d + 4 * x, &dv, 16);
    }
  }
}

uint64_t runSerial = 0;  // blendCopiesHere's calls, for what a run's stretches keep between its bands

// The pixels [x0, x0 + w) of a stretch's rows: per pixel the first texel it
// takes and the weights of it and the next, eight 16-bit lanes (128 − f four
// times, then f). They follow from the four numbers alone.
struct stretchAxis {
  int sw = 0, dw = 0, x0 = 0, w = 0;
  std::vector<int> at, frac;
  std::vector<u16x8> weigh;
  // For the wide vectors, per group of four pixels how its texels are
  // gathered (kind): near, all within four of the first one's, which of
  // those sixteen bytes each of the group's sixteen lanes weighs (pick), as
  // pairs (the texel's channel, the next's); within eight (spread), which of
  // those eight texels each pixel weighs, twice (pick again, eight 32-bit
  // numbers); else farther apart (far). Then the pairs' weights (a weight
  // of 128 as 64 on the same byte twice).
  enum kind : uint8_t { far, near, spread };
  std::vector<uint8_t> pick, kinds;
  std::vector<int8_t> weight;
};

// A source row weighed across, four 16-bit lanes a pixel ((128 − f)·t0 + f·t1,
// at most 32640), for the run that made it.
struct acrossRow {
  uint64_t run = 0;
  int row = -1;
  std::vector<uint16_t> px;
};

// What a stretch of a run works out once for all its bands (a light map's
// lights each cross many, one after another in every band): its axis across,
// and the last two source rows weighed across, of its source.
struct stretchWork {
  const uint8_t* src = nullptr;
  uint64_t used = 0;  // the run that last took it
  stretchAxis ax;
  acrossRow across[2];
};

// Two pixels a step down the column: the rows' lanes side by side, each pair
// weighed by (128 − f, f) and summed, then over 16384, truncated.
inline u16x8 downTwo(const uint16_t* a, const uint16_t* b, int f) {
#if defined(__SSE2__)
  const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i wv = _mm_set1_epi32(int32_t(uint32_t(f) << 16 | uint32_t(128 - f)));
  const __m128i lo = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(va, vb), wv), 14);
  const __m128i hi = _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(va, vb), wv), 14);
  return u16x8(_mm_packs_epi32(lo, hi));
#else
  u16x8 out;
  for (int k = 0; k < 8; k++) out[k] = uint16_t((uint32_t(128 - f) * a[k] + uint32_t(f) * b[k]) >> 14);
  return out;
#endif
}

// blendPlain2 of two pixels whose lanes hold bytes: each pixel's alpha
// spread over its lanes by one shuffle a half.
inline u16x8 blendStraight2(u16x8 s, u16x8 d) {
  const u16x8 a = __builtin_shuffle(s, u16x8{3, 3, 3, 3, 7, 7, 7, 7});
  const u16x8 colour{0xffff, 0xffff, 0xffff, 0, 0xffff, 0xffff, 0xffff, 0};
  const u16x8 by = (a & colour) | (~colour & 255);
  const u16x8 out = ((s * by) >> 8) + ((d * (a ^ 255)) >> 8);
  const u16x8 opaque = u16x8(a == 255), clear = u16x8(a == 0);
  return (s & opaque) | (d & clear) | (out & ~(opaque | clear));
}

// Two stretched pixels (lanes holding bytes) added over two of the target
// as SDL's blitters add a tinted picture: the texel scaled by the tint
// (⌊s·m / 255⌋, alpha too), its colour by its alpha, then d' = min(255, d + s)
// per colour; the target's alpha stays.
inline u16x8 addTinted2(u16x8 s, u16x8 d, u16x8 tint) {
  s = div255(s * tint);
  const u16x8 a = __builtin_shuffle(s, u16x8{3, 3, 3, 3, 7, 7, 7, 7});
  const u16x8 colour{0xffff, 0xffff, 0xffff, 0, 0xffff, 0xffff, 0xffff, 0};
  const u16x8 sum = (div255(s * a) & colour) + d;
  const u16x8 over = u16x8(sum > 255);
  return (over & 255) | (sum & ~over);
}

// Two halves of lanes that hold bytes, as sixteen bytes.
inline u8x16 packed(u16x8 lo, u16x8 hi) {
#if defined(__SSE2__)
  return u8x16(_mm_packus_epi16(__m128i(lo), __m128i(hi)));
#else
  return joined(lo, hi);
#endif
}

#if defined(QM_STRETCH_AVX2)
// The groups of four pixels of an axis (n of them, a multiple of four) for
// acrossWide.
void groupPicks(stretchAxis& ax, int n) {
  const size_t groups = size_t(n) / 4;
  ax.pick.assign(32 * groups, 0), ax.weight.assign(32 * groups, 0), ax.kinds.assign(groups, stretchAxis::far);
  for (size_t g = 0; g < groups; g++) {
    const int from = ax.at[4 * g], span = ax.at[4 * g + 3] - from;
    // A spread group's load of eight texels stays within its row.
    const auto kind = span <= 2                           ? stretchAxis::near
                      : span <= 6 && from + 8 <= ax.sw ? stretchAxis::spread
                                                       : stretchAxis::far;
    if (kind == stretchAxis::far) continue;
    ax.kinds[g] = kind;
    uint8_t* pk = ax.pick.data() + 32 * g;
    int8_t* wt = ax.weight.data() + 32 * g;
    for (size_t p = 0; p < 4; p++) {
      const int rel = ax.at[4 * g + p] - from, f = ax.frac[4 * g + p];
      // The texels weighed (one of them twice where it has all the weight).
      const int t0 = f == 128 ? rel + 1 : rel, t1 = f == 0 ? rel : rel + 1;
      const bool whole = f == 0 || f == 128;
      for (size_t c = 0; c < 4; c++) {
        wt[8 * p + 2 * c] = int8_t(whole ? 64 : 128 - f), wt[8 * p + 2 * c + 1] = int8_t(whole ? 64 : f);
        if (kind == stretchAxis::near) pk[8 * p + 2 * c] = uint8_t(4 * t0 + int(c)), pk[8 * p + 2 * c + 1] = uint8_t(4 * t1 + int(c));
      }
      if (kind == stretchAxis::spread) {
        const int32_t two[2] = {t0, t1};
        std::memcpy(pk + 8 * p, two, 8);
      }
    }
  }
}

// A source row weighed across as rowAcross does. A group of four pixels
// whose texels lie near takes them in one load of sixteen bytes, laid out
// by one shuffle as pairs that one multiply-add weighs and sums (at most
// 255·128, short of the signed lanes' limit); a spread group in one load of
// eight texels, each pixel's two put side by side in its half of the
// register by one permute, then laid out and weighed alike; any other group
// two pixels a step, each pixel's texel and the next widened to 16-bit
// lanes, weighed, the two halves summed. A near group's load reaches up to
// eight bytes past a row's last texel, within the 16 that the kept pixels
// reach past their last.
__attribute__((target("avx2"))) void acrossWide(const uint8_t* row, const stretchAxis& ax, int n, uint16_t* out) {
  // In locals: the stores (which may alias anything) leave them in registers.
  const int* at = ax.at.data();
  const u16x8* weigh = ax.weigh.data();
  const uint8_t* picks = ax.pick.data();
  const int8_t* weights = ax.weight.data();
  const uint8_t* kinds = ax.kinds.data();
  // Per pixel its two texels' channels as pairs, in each half of the register.
  const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3, 7,
                                         8, 12, 9, 13, 10, 14, 11, 15);
  for (int x = 0; x < n; x += 4) {
    const size_t g = size_t(x) / 4;
    const __m256i pick = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(picks + 32 * g));
    const __m256i weight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 32 * g));
    if (kinds[g] == stretchAxis::near) {
      const __m256i t = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * size_t(at[x]))));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * size_t(x)), _mm256_maddubs_epi16(_mm256_shuffle_epi8(t, pick), weight));
      continue;
    }
    if (kinds[g] == stretchAxis::spread) {
      const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * size_t(at[x])));
      const __m256i v = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(t, pick), pairs);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * size_t(x)), _mm256_maddubs_epi16(v, weight));
      continue;
    }
    for (int i = x; i < x + 4; i += 2) {
      uint64_t t0, t1;
      std::memcpy(&t0, row + 4 * size_t(at[i]), 8);
      std::memcpy(&t1, row + 4 * size_t(at[i + 1]), 8);
      const __m256i t = _mm256_cvtepu8_epi16(_mm_set_epi64x(int64_t(t1), int64_t(t0)));
      const __m256i m = _mm256_mullo_epi16(t, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weigh + i)));
      const __m256i sum = _mm256_add_epi16(m, _mm256_srli_si256(m, 8));
      const __m128i both = _mm256_castsi256_si128(_mm256_permute4x64_epi64(sum, 0x08));  // qwords 0 and 2
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * size_t(i)), both);
    }
  }
}

// One row of the stretch blended as the baseline loop below blends it, four
// pixels a step in one register: the rows weighed down (pairs of lanes
// multiplied and added, within each half of the register as the baseline
// does it for each pair of pixels), then blendStraight2 of all four.
__attribute__((target("avx2"))) void stretchRowWide(const uint16_t* h0, const uint16_t* h1, int f, uint8_t* d, int w,
                                                   u8x16 k) {
  const __m256i wv = _mm256_set1_epi32(int32_t(uint32_t(f) << 16 | uint32_t(128 - f)));
  const __m256i alphaLanes = _mm256_set1_epi64x(int64_t(uint64_t(0xFFFF) << 48));
  const __m256i ff = _mm256_set1_epi16(255), zero = _mm256_setzero_si256();
  const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6,
                                          7, 14, 15, 14, 15, 14, 15, 14, 15);
  __m128i keep;
  std::memcpy(&keep, &k, 16);
  for (int x = 0; x < w; x += 4) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0 + 4 * x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h1 + 4 * x));
    if (_mm256_testz_si256(_mm256_or_si256(a, b), alphaLanes)) continue;  // every texel clear
    const __m256i lo = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), wv), 14);
    const __m256i hi = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), wv), 14);
    const __m256i p = _mm256_packs_epi32(lo, hi);
    if (_mm256_testz_si256(p, alphaLanes)) continue;  // four clear pixels leave the target as it is
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * x));
    const __m256i t = _mm256_cvtepu8_epi16(dv);
    const __m256i al = _mm256_shuffle_epi8(p, spread);
    const __m256i by = _mm256_blend_epi16(al, ff, 0x88);  // the alpha lanes by 255
    const __m256i out = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(p, by), 8),
                                         _mm256_srli_epi16(_mm256_mullo_epi16(t, _mm256_xor_si256(al, ff)), 8));
    const __m256i opaque = _mm256_cmpeq_epi16(al, ff), clear = _mm256_cmpeq_epi16(al, zero);
    const __m256i px = _mm256_blendv_epi8(_mm256_blendv_epi8(out, p, opaque), t, clear);
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(px), _mm256_extracti128_si256(px, 1));
    dv = x + 4 <= w ? bytes : _mm_or_si128(_mm_and_si128(bytes, keep), _mm_andnot_si128(keep, dv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), dv);
  }
}

// One row of an added stretch as the baseline loop below adds it, four
// pixels a step: the rows weighed down as stretchRowWide weighs them, then
// addTinted2 of all four over the target, and again at the second tint
// where there is one; four clear ones left out.
__attribute__((target("avx2"))) void stretchAddRowWide(const uint16_t* h0, const uint16_t* h1, int f, uint8_t* d,
                                                      int w, u8x16 k, SDL_Color col, const SDL_Color* again) {
  const __m256i tint = tintLanes4(col), tint2 = tintLanes4(again ? *again : col);
  const __m256i wv = _mm256_set1_epi32(int32_t(uint32_t(f) << 16 | uint32_t(128 - f)));
  const __m256i alphaLanes = _mm256_set1_epi64x(int64_t(uint64_t(0xFFFF) << 48));
  __m128i last;
  std::memcpy(&last, &k, 16);
  for (int x = 0; x < w; x += 4) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0 + 4 * x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h1 + 4 * x));
    const __m256i lo = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), wv), 14);
    const __m256i hi = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), wv), 14);
    const __m256i p = _mm256_packs_epi32(lo, hi);
    if (_mm256_testz_si256(p, alphaLanes)) continue;  // four clear pixels leave the target as it is
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * x));
    __m256i sum = addTinted4(p, _mm256_cvtepu8_epi16(dv), tint);
    if (again) sum = addTinted4(p, sum, tint2);
    const __m128i bytes = bytesOf4(sum);
    dv = x + 4 <= w ? bytes : _mm_or_si128(_mm_and_si128(bytes, last), _mm_andnot_si128(last, dv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), dv);
  }
}
#endif

// The work of a stretch of this run of x0, w over its pixels: found, or
// made in the place of one no copy of this run took (else in turn).
stretchWork& workOf(const OwnCopy& c, int x0, int w) {
  constexpr size_t most = 64;
  thread_local std::vector<stretchWork> works;
  thread_local size_t next = 0;
  auto fits = [&](const stretchAxis& ax) { return ax.sw == c.sw && ax.dw == c.dw && ax.x0 == x0 && ax.w == w; };
  for (stretchWork& e : works)
    if (e.src == c.src && fits(e.ax)) {
      e.used = runSerial;
      return e;
    }
  stretchWork* e = nullptr;
  for (stretchWork& o : works)
    if (o.used != runSerial && (!e || o.used < e->used)) e = &o;
  if (!e && works.size() < most) e = &works.emplace_back();
  if (!e) e = &works[next++ % most];
  e->src = c.src, e->used = runSerial;
  for (acrossRow& a : e->across) a.run = 0;
  stretchAxis& ax = e->ax;
  if (fits(ax)) return *e;  // the axis follows from its numbers alone
  const int w4 = (w + 3) & ~3;
  ax.sw = c.sw, ax.dw = c.dw, ax.x0 = x0, ax.w = w;
  linearStretchAxis(c.sw, c.dw, x0, x0 + w, ax.at, ax.frac);
  ax.at.resize(size_t(w4), ax.at.back()), ax.frac.resize(size_t(w4), ax.frac.back());
  ax.weigh.resize(size_t(w4));
  for (int x = 0; x < w4; x++) {
    const uint16_t f = uint16_t(ax.frac[size_t(x)]), g = uint16_t(128 - f);
    ax.weigh[size_t(x)] = u16x8{g, g, g, g, f, f, f, f};
  }
#if defined(QM_STRETCH_AVX2)
  groupPicks(ax, w4);
#endif
  return *e;
}

// A filtered stretch blended over the rows of c.to. Each pixel is SDL's
// stretch of it (pixels.cpp): its four texels weighed down the column, then
// across, and truncated over 16384; the sum is the same whole number in
// either order, so each source row is weighed across first, once for the
// rows that take it, and pairs of those rows down. Then the pixel is blended
// as blendPlain blends, four clear ones left out at once; or added, and
// where again is not null added once more at that tint (a light drawn
// twice in a row at two tints: its stretch and its pixels' trip through the
// cache once; SDL's saturating adds one after the other, as they are).
void stretchRows(const OwnCopy& c, uint8_t* base, int pitch, const IntRect& box, const SDL_Color* again) {
  thread_local std::vector<int> ay, fy;
#if defined(QM_STRETCH_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const bool wide = avx2 && wideOn;
#endif
  const int x0 = c.to.x0 - c.ox, w = c.to.width(), w4 = (w + 3) & ~3;
  stretchWork& work = workOf(c, x0, w);
  const stretchAxis& ax = work.ax;
  linearStretchAxis(c.sh, c.dh, c.to.y0 - c.oy, c.to.y1 - c.oy, ay, fy);
  auto ours = [&](const acrossRow& a, int r) { return a.run == runSerial && a.row == r; };
  auto rowAcross = [&](int r, int keep) -> const uint16_t* {
    for (acrossRow& a : work.across)
      if (ours(a, r)) return a.px.data();
    acrossRow& a = ours(work.across[0], keep) ? work.across[1] : work.across[0];
    a.run = runSerial, a.row = r;
    a.px.resize(size_t(w4) * 4 + 8);  // the last step reads a pixel past
    const uint8_t* row = c.src + size_t(r) * size_t(c.srcPitch);
#if defined(QM_STRETCH_AVX2)
    if (wide) {
      acrossWide(row, ax, w4, a.px.data());
      return a.px.data();
    }
#endif
    for (int x = 0; x < w4; x++) {
      uint64_t two;  // the texel and the next, loaded whole (not through memory into a vector)
      std::memcpy(&two, row + 4 * size_t(ax.at[size_t(x)]), 8);
      const u16x8 m = lowHalf(u8x16(u64x2{two, 0})) * ax.weigh[size_t(x)];
      const u16x8 sum = m + u16x8(u64x2{u64x2(m)[1], 0});
      std::memcpy(a.px.data() + 4 * size_t(x), &sum, 8);
    }
    return a.px.data();
  };
  const u8x16 k = firstPixels[w & 3];
  const u16x8 tint{c.col.r, c.col.g, c.col.b, c.col.a, c.col.r, c.col.g, c.col.b, c.col.a};
  const SDL_Color t2 = again ? *again : c.col;
  const u16x8 tint2{t2.r, t2.g, t2.b, t2.a, t2.r, t2.g, t2.b, t2.a};
  for (int j = 0; j < c.to.height(); j++) {
    const int r = ay[size_t(j)], f = fy[size_t(j)];
    const uint16_t* h0 = rowAcross(r, r + 1);
    const uint16_t* h1 = rowAcross(r + 1, r);
    uint8_t* d = base + size_t(c.to.y0 - box.y0 + j) * pitch + size_t(c.to.x0 - box.x0) * 4;
#if defined(QM_STRETCH_AVX2)
    if (wide && !c.add) {
      stretchRowWide(h0, h1, f, d, w, k);
      continue;
    }
    if (wide) {
      stretchAddRowWide(h0, h1, f, d, w, k, c.col, again);
      continue;
    }
#endif
    for (int x = 0; x < w; x += 4) {
      const u16x8 p01 = downTwo(h0 + 4 * x, h1 + 4 * x, f), p23 = downTwo(h0 + 4 * x + 8, h1 + 4 * x + 8, f);
      const u16x8 alpha = p01 | p23;
      if ((alpha[3] | alpha[7]) == 0) continue;  // four clear pixels leave the target as it is
      u8x16 dv;
      std::memcpy(&dv, d + 4 * x, 16);
      u8x16 out;
      if (!c.add) {
        out = packed(blendStraight2(p01, lowHalf(dv)), blendStraight2(p23, highHalf(dv)));
      } else {
        u16x8 lo = addTinted2(p01, lowHalf(dv), tint), hi = addTinted2(p23, highHalf(dv), tint);
        if (again) lo = addTinted2(p01, lo, tint2), hi = addTinted2(p23, hi, tint2);
        out = packed(lo, hi);
      }
      dv = x + 4 <= w ? out : (out & k) | (dv & ~k);
      std::memcpy(d + 4 * x, &dv, 16);
    }
  }
}

// An upright, unflipped quad's source rectangle (x, y, w, h) as the renderer
// truncates texture coordinates, of a tw × th texture, and its target's as it
// truncates corners; false for any other quad, or one too far out.
bool quadRects(const SDL_Vertex* c, int tw, int th, int& sx, int& sy, int& sw, int& sh, int& dx, int& dy, int& dw,
               int& dh) {
  if (c[1].position.y != c[0].position.y || c[2].position.x != c[0].position.x ||
      c[3].position.x != c[1].position.x || c[3].position.y != c[2].position.y ||
      c[1].tex_coord.y != c[0].tex_coord.y || c[2].tex_coord.x != c[0].tex_coord.x ||
      c[3].tex_coord.x != c[1].tex_coord.x || c[3].tex_coord.y != c[2].tex_coord.y)
    return false;
  sx = int(c[0].tex_coord.x * float(tw)), sy = int(c[0].tex_coord.y * float(th));
  sw = int(c[3].tex_coord.x * float(tw) - float(sx)), sh = int(c[3].tex_coord.y * float(th) - float(sy));
  const float fx = c[0].position.x, fy = c[0].position.y;
  const float fw = c[3].position.x - fx, fh = c[3].position.y - fy;
  if (!(fx > -1e8f && fx < 1e8f && fy > -1e8f && fy < 1e8f && fw > 0 && fh > 0 && fw < 1e8f && fh < 1e8f))
    return false;
  dx = int(fx), dy = int(fy), dw = int(fw), dh = int(fh);
  return true;
}

}  // namespace

bool ownCopiesOn() { return ownOn && state().software; }

void unlistKept(ImageData& d) {
  auto& k = keptPictures();
  if (d.keptSlot < 0 || size_t(d.keptSlot) >= k.size() || k[size_t(d.keptSlot)] != &d) return;
  k[size_t(d.keptSlot)] = k.back();
  k[size_t(d.keptSlot)]->keptSlot = d.keptSlot;
  k.pop_back();
  d.keptSlot = -1;
}

namespace {

// The last list that drew the picture or used its kept pixels.
uint64_t lastSeen(const ImageData& d) { return std::max(d.listedIn, d.pixelsUsedIn); }

// Lets d's kept pixels go: its next copies are SDL's until a later frame
// reads them back again. Pixels kept as drawn hold what the texture may
// lack, and stay.
bool forgetPixels(ImageData& d) {
  if (d.keepDrawn) return false;
  auto& s = state();
  const int64_t bytes = int64_t(d.pixels.size()) + int64_t(d.premul.size()) * 2;
  s.pixelCopyBytes -= bytes;
  // Pixels of a mapping of their own go back to the system as they go; only
  // the allocator's blocks wait for a trim.
  if (!mapped(d.pixels.capacity())) forgottenSinceTrim += int64_t(d.pixels.capacity());
  forgottenSinceTrim += int64_t(d.premul.capacity()) * 2;
  decltype(d.pixels)().swap(d.pixels);
  std::vector<uint16_t>().swap(d.premul);
  d.pixelsVersion = d.pixelsSeen = d.pixelsSeenIn = 0;
  unlistKept(d);
  return true;
}

}  // namespace

void forgetUnseenPixels() {
  auto& s = state();
  auto& k = keptPictures();
  int w = 0, h = 0;
  if (SDL_Window* win = s.renderer ? SDL_RenderGetWindow(s.renderer) : nullptr) SDL_GetWindowSizeInPixels(win, &w, &h);
  pixelBudget = pixelBudgetSet > 0 ? pixelBudgetSet
                                   : std::max(basePixelBudget, basePixelBudget * int64_t(w) * h / (1600 * 900));
  const uint64_t now = s.listSerial;  // the list sent last
  // Those unseen for long go whatever the budget: a screen's pictures stay
  // alive beside another's for a while, a pop-up's until it opens again.
  for (size_t i = 0; i < k.size();) {
    ImageData& d = *k[i];
    if (lastSeen(d) + unseenLists <= now && forgetPixels(d)) continue;  // k[i] is another now
    i++;
  }
  // Near the budget, the pictures none of the last few lists drew make room
  // for those the next lists draw, the longest unseen first (a picture drawn
  // every other frame or so keeps its pixels).
  if (s.pixelCopyBytes <= pixelBudget / 4 * 3) return;
  thread_local std::vector<ImageData*> unseen;
  unseen.clear();
  for (ImageData* d : k)
    if (!d->keepDrawn && lastSeen(*d) + recentLists <= now) unseen.push_back(d);
  std::sort(unseen.begin(), unseen.end(), [](const ImageData* a, const ImageData* b) { return lastSeen(*a) < lastSeen(*b); });
  for (ImageData* d : unseen) {
    if (s.pixelCopyBytes <= pixelBudget / 2) break;
    forgetPixels(*d);
  }
}

namespace {

// Besides the pixels let go, the allocator's own count is looked at every
// so often: a screen left, a window closed or a burst of answers parsed leave
// freed blocks it keeps resident too. Asked only once what it holds has moved
// since it last gave memory back, so that a still screen asks nothing.
constexpr uint64_t heapLookEveryMs = 1000;
constexpr int64_t heapMoved = int64_t(1) << 20;
uint64_t heapLookedAt = 0;
platform::HeapInfo heapAtTrim;
std::atomic<bool> trimAsked{false};  // releaseFreeMemorySoon, from any thread

bool heapMovedSinceTrim(const platform::HeapInfo& h) {
  const auto apart = [](uint64_t a, uint64_t b) { return (a > b ? a - b : b - a) >= uint64_t(heapMoved); };
  return apart(h.inUse, heapAtTrim.inUse) || apart(h.fromSystem, heapAtTrim.fromSystem);
}

}  // namespace

bool heapTrimDue() {
  if (forgottenSinceTrim >= trimAfter || trimAsked) return true;
  const uint64_t now = SDL_GetTicks64();
  if (now - heapLookedAt < heapLookEveryMs) return false;
  heapLookedAt = now;
  const platform::HeapInfo h = platform::HeapStats();
  return h.fromSystem >= h.inUse + uint64_t(trimAfter) && heapMovedSinceTrim(h);
}

void trimHeap() {
  forgottenSinceTrim = 0;
  trimAsked = false;
  platform::ReleaseFreeHeap();
  heapAtTrim = platform::HeapStats();
  heapLookedAt = SDL_GetTicks64();
}

void uploadDrawn(ImageData& d) {
  const IntRect r = d.drawnAhead;
  d.drawnAhead = IntRect{};
  if (!d.drawnValid || !d.alive() || d.tiles.size() != 1) return;
  const SDL_Rect to{r.x0, r.y0, r.width(), r.height()};
  // Queued draws that read the texture run first (SDL flushes for them).
  if (SDL_UpdateTexture(d.tiles[0].tex, &to, d.pixels.data() + (size_t(r.y0) * size_t(d.w) + size_t(r.x0)) * 4,
                        d.w * 4) != 0)
    d.drawnValid = false;
}

void keepPixels(ImageData& d, const uint8_t* rgba) {
  auto& s = state();
  const int64_t bytes = int64_t(d.w) * d.h * 4, had = int64_t(d.pixels.size()), size = bytes + 16;
  // An image kept as drawn keeps its bytes whatever its size: its owner asked.
  if (d.tiles.size() != 1 || (!d.keepDrawn && (bytes > largestSource * 4 || s.pixelCopyBytes - had + size > pixelBudget)))
    return;
  d.pixels.resize(size_t(size));
  s.pixelCopyBytes += size - had;
  listKept(d);
  std::memcpy(d.pixels.data(), rgba, size_t(bytes));
  d.pixelsVersion = d.pixelsSeen = d.version;
  makePremultiplied(d);
}

bool stretchedSource(const ImageData& src) {
  return src.tiles.size() == 1 && src.w >= 2 && src.h >= 2 && src.pixelsVersion == src.version &&
         !src.pixels.empty() && linearStretchLikeSDL();
}

bool ownStretchOf(const ImageData& dst, const Tile& t, const IntRect& clip, SDL_Texture* tex, const SDL_Vertex* v,
                  int nv, const int* idx, int ni, SDL_BlendMode bm, std::vector<OwnCopy>& out, IntRect& box,
                  int64_t& stretched) {
  if (!tex || nv <= 0 || nv % 4 != 0 || ni != nv / 4 * 6) return false;
  if (bm != SDL_BLENDMODE_BLEND && bm != SDL_BLENDMODE_ADD) return false;
  const bool add = bm == SDL_BLENDMODE_ADD;
  ImageData* from = ownerOf(tex);
  auto& s = state();
  if (!from || from == &dst || !from->alive() || from->tiles.size() != 1 || from->tiles[0].tex != tex ||
      !stretchedSource(*from))
    return false;
  if (s.listActive && from->writtenIn == s.listSerial) return false;
  const int tw = from->w, th = from->h;
  const size_t had = out.size();
  IntRect b = box;
  int64_t n = stretched;
  for (int q = 0; q < nv / 4; q++) {
    for (int j = 0; j < 6; j++)
      if (idx[6 * q + j] != 4 * q + quadIndexOrder[j]) return out.resize(had), false;
    const SDL_Vertex* c = v + 4 * q;
    // Blended untinted; added with one tint over the quad.
    const SDL_Color col = c[0].color;
    for (int j = 0; j < 4; j++) {
      const SDL_Color k = c[j].color;
      if (add ? (k.r != col.r || k.g != col.g || k.b != col.b || k.a != col.a) : (k.r & k.g & k.b & k.a) != 255)
        return out.resize(had), false;
    }
    int sx, sy, sw, sh, dx, dy, dw, dh;
    if (!quadRects(c, tw, th, sx, sy, sw, sh, dx, dy, dw, dh)) return out.resize(had), false;
    if (sw < 2 || sh < 2 || sx < 0 || sy < 0 || sx + sw > tw || sy + sh > th || (sw == dw && sh == dh))
      return out.resize(had), false;
    const IntRect whole{dx, dy, dx + dw, dy + dh}, cut = intersect(clip, t.r);
    // SDL stretches the whole quad where it leaves the target; inside it, a
    // clip that cuts the quad cuts the source first (other pixels).
    if (add && dx >= t.r.x0 && dy >= t.r.y0 && dx + dw <= t.r.x1 && dy + dh <= t.r.y1 &&
        !intersect(whole, cut).empty() && intersect(whole, cut) != whole)
      return out.resize(had), false;
    const IntRect to = intersect(cut, whole);
    if (to.empty()) continue;
    OwnCopy oc;
    oc.stretch = true;
    oc.add = add;
    oc.col = col;
    oc.srcPitch = tw * 4;
    oc.src = from->pixels.data() + size_t(sy) * size_t(oc.srcPitch) + size_t(sx) * 4;
    oc.sw = sw, oc.sh = sh, oc.dw = dw, oc.dh = dh, oc.ox = dx, oc.oy = dy;
    oc.to = to;
    out.push_back(oc);
    b = b.empty() ? to
                  : IntRect{std::min(b.x0, to.x0), std::min(b.y0, to.y0), std::max(b.x1, to.x1), std::max(b.y1, to.y1)};
    n += int64_t(to.width()) * to.height();
  }
  box = b, stretched = n;
  return true;
}

bool ownCopiesOf(const ImageData& dst, const Tile& t, const IntRect& clip, SDL_Texture* tex, const SDL_Vertex* v,
                 int nv, const int* idx, int ni, SDL_BlendMode bm, std::vector<OwnCopy>& out, IntRect& box,
                 int64_t& px) {
  if (!tex || nv <= 0 || nv % 4 != 0 || ni != nv / 4 * 6) return false;
  if (bm != SDL_BLENDMODE_BLEND && bm != SDL_BLENDMODE_NONE && bm != SDL_BLENDMODE_MUL) return false;
  ImageData* from = ownerOf(tex);
  auto& s = state();
  if (!from || from == &dst || from->tiles.size() != 1 || from->tiles[0].tex != tex || !from->alive()) return false;
  // Written by the frame being listed: its version is not yet its pixels',
  // unless the engine keeps them as drawn (then they are those of this point).
  if (s.listActive && from->writtenIn == s.listSerial && !(from->keepDrawn && from->drawnValid)) return false;
  const int tw = from->w, th = from->h;
  const IntRect cut = intersect(clip, t.r);
  const size_t had = out.size();
  IntRect b = box;
  int64_t n = px;
  for (int q = 0; q < nv / 4; q++) {
    const int* k = idx + 6 * q;
    for (int j = 0; j < 6; j++)
      if (k[j] != 4 * q + quadIndexOrder[j]) return out.resize(had), false;
    const SDL_Vertex* c = v + 4 * q;
    const SDL_Color col = c[0].color;
    for (int j = 1; j < 4; j++)
      if (c[j].color.r != col.r || c[j].color.g != col.g || c[j].color.b != col.b || c[j].color.a != col.a)
        return out.resize(had), false;
    if (bm != SDL_BLENDMODE_BLEND && (col.r & col.g & col.b & col.a) != 255) return out.resize(had), false;
    // The same size of source and target rectangle, or it stretches.
    int sx, sy, sw, sh, dx, dy, dw, dh;
    if (!quadRects(c, tw, th, sx, sy, sw, sh, dx, dy, dw, dh)) return out.resize(had), false;
    if (sw != dw || sh != dh || sw <= 0 || sh <= 0 || sx < 0 || sy < 0 || sx + sw > tw || sy + sh > th)
      return out.resize(had), false;
    const IntRect to = intersect(cut, IntRect{dx, dy, dx + dw, dy + dh});
    if (to.empty()) continue;
    OwnCopy oc;
    oc.srcPitch = tw * 4;
    oc.off = size_t(sx + (to.x0 - dx)) * 4 + size_t(sy + (to.y0 - dy)) * size_t(oc.srcPitch);
    oc.to = to;
    oc.col = col;
    oc.blend = bm != SDL_BLENDMODE_NONE;
    oc.mul = bm == SDL_BLENDMODE_MUL;
    out.push_back(oc);
    b = b.empty() ? to
                  : IntRect{std::min(b.x0, to.x0), std::min(b.y0, to.y0), std::max(b.x1, to.x1), std::max(b.y1, to.y1)};
    // SDL multiplies in its generic per-pixel loop, several times a blend's cost.
    if (oc.blend) n += (oc.mul ? 4 : 1) * int64_t(to.width()) * to.height();
  }
  if (out.size() == had) {
    box = b, px = n;
    return true;
  }
  // The source's pixels last: a first sight of its version sends it to SDL.
  const uint8_t* p = pixelsOf(*from, int64_t(dst.w) * dst.h);
  if (!p) return out.resize(had), false;
  const uint16_t* pre = from->premul.empty() ? nullptr : from->premul.data();
  const uint16_t* groups = pre ? keptGroups(from->premul, th) : nullptr;
  for (size_t i = had; i < out.size(); i++) {
    OwnCopy& c = out[i];
    c.src = p + c.off;
    if (!pre) continue;
    c.pre = groups;
    c.spans = pre + rowSpanLanes * (c.off / size_t(c.srcPitch));
    c.spanX = int(c.off % size_t(c.srcPitch) / 4);
  }
  box = b, px = n;
  return true;
}

bool ownFillOf(const Tile& t, const IntRect& clip, const SDL_FRect* rect, Color col, std::vector<OwnCopy>& out,
               IntRect& box, int64_t& px) {
  IntRect to = intersect(clip, t.r);
  if (to.empty()) return false;
  OwnCopy f;
  f.col = SDL_Color{col.r, col.g, col.b, col.a};
  f.fill = OwnCopy::Fill::write;
  if (rect) {
    // The pixels fillRectNow hands SDL and SDL's fill covers: the rectangle
    // cut to the clip, its corner and size each made whole by truncation (at
    // least one), inside the clip; source over unless opaque.
    const float fx1 = rect->x + rect->w, fy1 = rect->y + rect->h;
    if (fx1 <= float(to.x0) || rect->x >= float(to.x1) || fy1 <= float(to.y0) || rect->y >= float(to.y1)) return false;
    const float x0 = std::max(rect->x, float(to.x0)), y0 = std::max(rect->y, float(to.y0));
    const float x1 = std::min(fx1, float(to.x1)), y1 = std::min(fy1, float(to.y1));
    const int ix = int(x0), iy = int(y0);
    to = intersect(to, IntRect{ix, iy, ix + std::max(int(x1 - x0), 1), iy + std::max(int(y1 - y0), 1)});
    if (to.empty()) return false;
    if (col.a != 255) f.fill = OwnCopy::Fill::blend;
  }
  f.to = to;
  out.push_back(f);
  box = box.empty() ? to
                    : IntRect{std::min(box.x0, to.x0), std::min(box.y0, to.y0), std::max(box.x1, to.x1),
                              std::max(box.y1, to.y1)};
  // A blended fill alone reads its pixels back and writes them (or SDL
  // blends them one by one), an opaque one writes them: in a run that is
  // work saved, against the box it grows.
  px += (f.fill == OwnCopy::Fill::blend ? 4 : 2) * int64_t(to.width()) * to.height();
  return true;
}

bool ownCopiesPay(size_t n, int64_t px, const IntRect& box) {
  // SDL's copy costs a set-up of some hundreds of plain pixel moves, and its
  // blend per pixel somewhat more than this one's; the read back and the
  // write cost two moves per pixel of the box. Large pictures gain little.
  if (n < 2 || box.empty()) return false;
  return int64_t(box.width()) * box.height() <= int64_t(n) * 400 + px / 2;
}

namespace {

// The rows of the target a band of the run covers: the copies of a band are
// blended while its pixels are in the cache, one band after another (each
// pixel still gets its copies in the run's order).
constexpr int bandRows = 32;

// Copies of a band that the band's later plain writes hide. A pixel comes
// out of the last copy that writes it whatever it held (an opaque fill, a
// copy without blending) and of those after it alone: what any copy before
// that wrote there is lost.
bool writesAll(const OwnCopy& c) {
  return c.fill == OwnCopy::Fill::write || (c.fill == OwnCopy::Fill::none && !c.blend && !c.stretch && !c.mul && c.src);
}

// Fills and copies without blending can be cut on either axis: their pixels
// do not depend on where the copy starts.
bool cutsAnyWay(const OwnCopy& c) {
  return c.fill != OwnCopy::Fill::none || (!c.blend && !c.stretch && !c.mul && c.src);
}

// r less the whole rows or columns of it that the rectangles of cover take,
// again till none takes more; empty when they hold all of it.
IntRect uncovered(IntRect r, const IntRect* cover, int n) {
  for (bool shrunk = true; shrunk && !r.empty();) {
    shrunk = false;
    for (int i = 0; i < n && !r.empty(); i++) {
      const IntRect& c = cover[i];
      if (c.x0 >= r.x1 || c.x1 <= r.x0 || c.y0 >= r.y1 || c.y1 <= r.y0) continue;
      const bool rows = c.x0 <= r.x0 && c.x1 >= r.x1, cols = c.y0 <= r.y0 && c.y1 >= r.y1;
      if (rows && cols) return IntRect{};
      const IntRect was = r;
      if (rows && c.y0 <= r.y0) r.y0 = c.y1;
      else if (rows && c.y1 >= r.y1) r.y1 = c.y0;
      else if (cols && c.x0 <= r.x0) r.x0 = c.x1;
      else if (cols && c.x1 >= r.x1) r.x1 = c.x0;
      shrunk = shrunk || !(r == was);
    }
  }
  return r;
}

// The part of a copy within the rows [y0, y1).
OwnCopy rowsOf(const OwnCopy& c, int y0, int y1) {
  OwnCopy b = c;
  const int skip = std::max(0, y0 - c.to.y0);
  b.to.y0 = c.to.y0 + skip, b.to.y1 = std::min(c.to.y1, y1);
  if (c.src && !c.stretch) b.src += size_t(skip) * size_t(c.srcPitch);  // a fill has no source; a stretch keeps its origin
  if (c.pre) b.spans += rowSpanLanes * size_t(skip);
  return b;
}

#if defined(QM_STRETCH_AVX2)
// Each row of a plain copy through one of the wide row functions, where the
// processor has them and they are on: false when it went to nobody.
template <class Row>
bool rowsWide(const OwnCopy& c, uint8_t* base, int pitch, const IntRect& box, Row row) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (!avx2 || !wideOn) return false;
  for (int y = 0; y < c.to.height(); y++)
    row(c.src + size_t(y) * c.srcPitch, base + size_t(c.to.y0 - box.y0 + y) * pitch + size_t(c.to.x0 - box.x0) * 4,
        c.to.width());
  return true;
}
#endif

// Whether b adds the same stretch over the same pixels as a (at its own tint).
bool sameAdded(const OwnCopy& a, const OwnCopy& b) {
  return a.stretch && a.add && b.stretch && b.add && a.src == b.src && a.srcPitch == b.srcPitch && a.sw == b.sw &&
         a.sh == b.sh && a.dw == b.dw && a.dh == b.dh && a.ox == b.ox && a.oy == b.oy && a.to == b.to;
}

// c blended; an added stretch added once more at again's tint where not null.
void blendOne(const OwnCopy& c, uint8_t* base, int pitch, const IntRect& box, const SDL_Color* again = nullptr) {
  if (c.stretch) {
    stretchRows(c, base, pitch, box, again);
  } else if (c.fill != OwnCopy::Fill::none) {
    fillRows(c, base, pitch, box);
  } else if (c.mul) {
#if defined(QM_STRETCH_AVX2)
    if (rowsWide(c, base, pitch, box, multiplyRowWide)) return;
#endif
    eachRow(c, base, pitch, box, [](u8x16 sv, u8x16 dv) { return multiply4(sv, dv); });
  } else if (!c.blend) {
    for (int y = 0; y < c.to.height(); y++)
      std::memcpy(base + size_t(c.to.y0 - box.y0 + y) * pitch + size_t(c.to.x0 - box.x0) * 4,
                  c.src + size_t(y) * c.srcPitch, size_t(c.to.width()) * 4);
  } else if ((c.col.r & c.col.g & c.col.b & c.col.a) == 255) {
    if (c.pre) {
      eachRowPremultiplied(c, base, pitch, box);
    } else {
#if defined(QM_STRETCH_AVX2)
      if (rowsWide(c, base, pitch, box, blendRowWide)) return;
#endif
      // A lambda, not the function: the blend is inlined in the row loop.
      eachRow(c, base, pitch, box, [](u8x16 sv, u8x16 dv) { return blendPlain(sv, dv); });
    }
  } else {
    const u16x8 tint{c.col.r, c.col.g, c.col.b, c.col.a, c.col.r, c.col.g, c.col.b, c.col.a};
    eachRow(c, base, pitch, box, [tint](u8x16 sv, u8x16 dv) {
      return joined(blendTinted2(lowHalf(sv), lowHalf(dv), tint), blendTinted2(highHalf(sv), highHalf(dv), tint));
    });
  }
}

}  // namespace

namespace {

// The narrowest plain write that hides others, and the most kept for a band.
constexpr int coverWidth = 64;
constexpr int mostCovers = 8;

// What hidden worked out for a band, per copy of its list: left out, blended
// as it stands, or blended as cut (an index into cut).
constexpr int32_t hideDead = -2, hideWhole = -1;
struct hiding {
  std::vector<int32_t> use;
  std::vector<OwnCopy> cut;
};
thread_local hiding hide;

// The copies order[k0, end) of the band that later plain writes of it hide
// (all their pixels in it), and the fills and plain copies that they leave
// one rectangle of, cut to it: from the band's last copy back, the large
// plain writes met so far (a few) being the cover.
void hidden(const std::vector<OwnCopy>& copies, const std::vector<uint32_t>& order, uint32_t k0, uint32_t end,
            const IntRect& band) {
  hide.use.assign(end - k0, hideWhole);
  hide.cut.clear();
  IntRect cover[mostCovers];
  int n = 0;
  for (uint32_t k = end; k-- > k0;) {
    const OwnCopy& c = copies[order[k]];
    const IntRect r = intersect(c.to, band);
    const IntRect left = uncovered(r, cover, n);
    if (left.empty()) {
      hide.use[k - k0] = hideDead;
      hiddenHere++;
      continue;
    }
    if (!(left == r) && cutsAnyWay(c)) {
      OwnCopy cut = rowsOf(c, band.y0, band.y1);
      if (cut.src) cut.src += size_t(left.y0 - cut.to.y0) * size_t(cut.srcPitch) + size_t(left.x0 - cut.to.x0) * 4;
      cut.to = left;
      hide.use[k - k0] = int32_t(hide.cut.size());
      hide.cut.push_back(cut);
      cutHere++;
    }
    if (!writesAll(c) || c.to.width() < coverWidth) continue;
    // All of r comes from here on, cut or not: the rest of it is hidden too.
    if (n < mostCovers) {
      cover[n++] = r;
    } else {
      int least = 0;
      for (int i = 1; i < n; i++)
        if (int64_t(cover[i].width()) * cover[i].height() < int64_t(cover[least].width()) * cover[least].height())
          least = i;
      if (int64_t(cover[least].width()) * cover[least].height() < int64_t(r.width()) * r.height()) cover[least] = r;
    }
  }
}

}  // namespace

bool blendCopiesHere(Tile& t, const IntRect& box, const std::vector<OwnCopy>& copies) {
  auto& s = state();
  runSerial++;
  thread_local std::vector<uint8_t> px;
  thread_local std::vector<uint32_t> first, order;
  const int pitch = box.width() * 4;
  const int bands = (box.height() + bandRows - 1) / bandRows;
  const size_t n = size_t(pitch) * size_t(std::min(box.height(), bandRows));
  if (px.size() < n + 16) px.resize(n + 16);
  // A copy that writes all of the box as it is (the frame's clear, a kept
  // layer copied back over it) leaves nothing of what the copies before it
  // wrote: the run starts at the last such copy, and reads nothing back.
  auto writesBox = [&](const OwnCopy& c) {
    const bool writes = c.fill == OwnCopy::Fill::write ||
                        (c.fill == OwnCopy::Fill::none && !c.blend && !c.stretch && !c.mul && c.src);
    return writes && c.to.x0 <= box.x0 && c.to.y0 <= box.y0 && c.to.x1 >= box.x1 && c.to.y1 >= box.y1;
  };
  size_t from = copies.size();
  while (from > 0 && !writesBox(copies[from - 1])) from--;
  const bool cleared = from > 0;
  if (cleared) from--;
  // The copies of each band in the run's order, counted out band by band.
  first.assign(size_t(bands) + 1, 0);
  auto bandOf = [&](int y) { return (y - box.y0) / bandRows; };
  // The copies of a run are many (the ground's 6,600 diamonds, more than the
  // cache holds): each pass over them counts, so they are counted here too.
  int64_t kinds[3] = {};  // stretches, copies, fills (those left out too: their pixels are the run's)
  // The bands where a large plain write follows other copies: there the
  // copies it hides are looked for (hidden).
  thread_local std::vector<uint8_t> hides;
  hides.assign(size_t(bands), 0);
  for (size_t i = 0; i < copies.size(); i++) {
    const OwnCopy& c = copies[i];
    kinds[c.stretch ? 0 : c.fill == OwnCopy::Fill::none ? 1 : 2]++;
    if (i < from) continue;
    const bool hider = i > from && writesAll(c) && c.to.width() >= coverWidth;
    for (int b = bandOf(c.to.y0); b <= bandOf(c.to.y1 - 1); b++) {
      first[size_t(b) + 1]++;
      if (hider) hides[size_t(b)] = 1;
    }
  }
  for (int b = 0; b < bands; b++) first[size_t(b) + 1] += first[size_t(b)];
  order.resize(first[size_t(bands)]);
  {
    thread_local std::vector<uint32_t> fill;
    fill.assign(first.begin(), first.end() - 1);
    for (size_t i = from; i < copies.size(); i++)
      for (int b = bandOf(copies[i].to.y0); b <= bandOf(copies[i].to.y1 - 1); b++) order[fill[size_t(b)]++] = uint32_t(i);
  }
  setTarget(t.tex);
  // What SDL still holds queued goes out before the writes.
  if (cleared) SDL_RenderFlush(s.renderer);
  // An image kept as drawn is blended in its kept pixels, read back whole
  // once (not at all when the run writes it whole first).
  ImageData* kept = ownerOf(t.tex);
  if (kept && !(kept->keepDrawn && kept->tiles.size() == 1 && kept->tiles[0].tex == t.tex)) kept = nullptr;
  if (kept && !kept->drawnValid) {
    const int64_t size = int64_t(kept->w) * kept->h * 4 + 16, had = int64_t(kept->pixels.size());
    kept->pixels.resize(size_t(size));
    s.pixelCopyBytes += size - had;
    listKept(*kept);
    kept->pixelsVersion = 0;
    s.pixelCopyBytes -= int64_t(kept->premul.size()) * 2;
    kept->premul.clear();
    const SDL_Rect all{0, 0, kept->w, kept->h};
    const bool whole = cleared && box.x0 <= 0 && box.y0 <= 0 && box.x1 >= kept->w && box.y1 >= kept->h;
    if (!whole && SDL_RenderReadPixels(s.renderer, &all, SDL_PIXELFORMAT_RGBA32, kept->pixels.data(), kept->w * 4) != 0)
      return false;
    kept->drawnValid = true;
  }
  const int keptPitch = kept ? kept->w * 4 : 0;
  uint8_t* base = px.data();
  for (int b = 0; b < bands; b++) {
    const int y0 = box.y0 + b * bandRows, y1 = std::min(box.y1, y0 + bandRows);
    const IntRect band{box.x0, y0, box.x1, y1};
    const SDL_Rect r{box.x0, y0, box.width(), y1 - y0};
    const int bandPitch = kept ? keptPitch : pitch;
    if (kept) base = kept->pixels.data() + (size_t(y0) * size_t(kept->w) + size_t(box.x0)) * 4;
    // The first read runs what waits in SDL's queue; SDL's reads of its own
    // surface do not fail after that.
    if (!kept && !cleared && SDL_RenderReadPixels(s.renderer, &r, SDL_PIXELFORMAT_RGBA32, base, pitch) != 0)
      return false;
    const uint32_t k0 = first[size_t(b)], end = first[size_t(b) + 1];
    const bool hiding = hides[size_t(b)] != 0;
    if (hiding) hidden(copies, order, k0, end, band);
    for (uint32_t k = k0; k < end; k++) {
      const int32_t use = hiding ? hide.use[k - k0] : hideWhole;
      if (use == hideDead) continue;
      const OwnCopy& c = copies[order[k]];
      // A light added twice in a row at two tints (a bright one) is added at
      // both in one pass. A copy of the run between the two is not in the
      // band's list: it leaves the band's pixels alone. (Both are hidden or
      // neither: they cover the same pixels.)
      const SDL_Color* again = k + 1 < end && sameAdded(c, copies[order[k + 1]]) ? &copies[order[++k]].col : nullptr;
      if (use != hideWhole) {
        blendOne(hide.cut[size_t(use)], base, bandPitch, band, again);  // cut to what is not hidden
      } else if (c.to.y0 >= y0 && c.to.y1 <= y1) {
        blendOne(c, base, bandPitch, band, again);  // as it stands, not copied
      } else {
        blendOne(rowsOf(c, y0, y1), base, bandPitch, band, again);
      }
    }
    // An image kept as drawn gets its texture when SDL next uses it.
    if (!kept && SDL_UpdateTexture(t.tex, &r, base, bandPitch) != 0) return false;
  }
  if (kept) {
    IntRect& a = kept->drawnAhead;
    a = a.empty() ? box
                  : IntRect{std::min(a.x0, box.x0), std::min(a.y0, box.y0), std::max(a.x1, box.x1), std::max(a.y1, box.y1)};
  }
  stretchedHere += kinds[0], blendedHere += kinds[1], filledHere += kinds[2];
  return true;
}

}  // namespace qm::engine::detail

namespace qm::engine {

void releaseFreeMemorySoon() { detail::trimAsked = true; }

void keepDrawnPixels(Image& img) {
  if (!img || !img.data()) return;
  img.data()->keepDrawn = true;
}

void keepScaledPixels(Image& img) {
  if (!img || !img.data()) return;
  img.data()->keepScaled = true;
}

}  // namespace qm::engine

namespace qm::engine::testing {
void setOwnCopies(bool on) { detail::ownOn = on; }
void setReadBackPerFrame(int64_t bytes) { detail::readBackPerList = bytes; }
void setPixelBudget(int64_t bytes) { detail::pixelBudgetSet = bytes > 0 ? bytes : 0; }
void setWideStretch(bool on) { detail::wideOn = on; }
std::int64_t ownCopies() { return detail::blendedHere; }
std::int64_t ownFills() { return detail::filledHere; }
std::int64_t ownStretches() { return detail::stretchedHere; }
std::int64_t ownHidden() { return detail::hiddenHere; }
std::int64_t ownCut() { return detail::cutHere; }
}  // namespace qm::engine::testing
