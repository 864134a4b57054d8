// Pictures decoded into plain memory, for work that must stay off the UI
// thread: no renderer, no texture. An Image is made from the result on the
// UI thread with Image::fromRGBA.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::engine {

struct Pixels {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;  // straight RGBA, 4 bytes a pixel, row after row
};

// Decodes PNG, GIF (first frame) or JPEG bytes. Safe on any thread once the
// engine is initialised. Fails with an "engine: decode: ..." text.
std::expected<Pixels, std::string> decodePixels(std::span<const unsigned char> bytes);
// Decodes bytes as decodePixels does and hands the picture over rows rows at
// a time, top to bottom (band.h rows, the last band perhaps fewer, starting
// at row y0), each band the same bytes as those rows of decodePixels' result.
// A paletted picture is expanded band by band: its straight RGBA is never
// held whole, so a tall atlas costs a band's memory rather than the
// picture's, each page of which the system would zero on its first touch.
// Fails as decodePixels does, before the first band.
std::expected<void, std::string> decodePixelBands(std::span<const unsigned char> bytes, int rows,
                                                  const std::function<void(const Pixels& band, int y0)>& fn);
// As decodePixelBands, but a paletted picture's indices are handed over
// instead, one byte a pixel (band.w × band.h indices in band.rgba, packed),
// with each index's straight RGBA as decodePixels gives it in palette (4
// bytes an index): a quarter of the bytes to keep or deflate. The bytes a
// pixel that the bands hold (1 or 4), or the error, before the first band.
std::expected<int, std::string> decodeIndexBands(std::span<const unsigned char> bytes, int rows,
                                                 std::array<uint8_t, 1024>& palette,
                                                 const std::function<void(const Pixels& band, int y0)>& fn);
// Decodes the bytes only as the format named ("PNG" or "JPG"): bytes from
// outside whose header was checked for one format are never tried as
// another (the image library would find an SVG, a TGA, ... anywhere in them).
std::expected<Pixels, std::string> decodePixelsAs(std::span<const unsigned char> bytes, std::string_view format);
// Encodes straight RGBA as PNG bytes. Safe on any thread once the engine is
// initialised. Fails with an "engine: encode: ..." text.
std::expected<std::vector<uint8_t>, std::string> encodePixelsPNG(const Pixels& p);
// The same, handing the PNG's bytes to sink in order as they are made
// rather than holding them (a screenshot's: 1.6 MB beside its 3.7 MB of
// pixels); a sink that returns false ends it, a failure.
std::expected<void, std::string> encodePixelsPNG(const Pixels& p,
                                                 const std::function<bool(std::span<const uint8_t>)>& sink);
// Source over the translucent colour (r, g, b, a) into n bytes of straight
// RGBA (n a multiple of 4), as SDL's software renderer blends a fill into its
// targets, per channel: d' = ⌊(255 − a)·d / 255⌋ + p, where p is ⌊c·a / 255⌋
// for the colour channels and a for alpha. The same bytes as that renderer's
// fill, so a picture dimmed here matches one dimmed on its target.
void blendFillRGBA(uint8_t* px, size_t n, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// SDL's filtered stretch of sw × sh texels of straight RGBA (pitch bytes a
// row) over dw × dh pixels, as its software renderer stretches a picture
// drawn filtered at another size: the pixels [x0, x1) × [y0, y1) of that
// stretch into out, (x1 − x0) pixels a row. The same bytes as the stretch of
// the whole for any part of it, which a stretch of a part of the source
// would not give. False when it cannot: a side of fewer than 2 texels, or an
// SDL that stretches otherwise (asked of SDL itself once).
bool stretchLinearRGBA(const uint8_t* src, int sw, int sh, size_t pitch, int dw, int dh, int x0, int y0, int x1,
                       int y1, uint8_t* out);
// One axis of that stretch of n texels over m pixels: for each of the pixels
// [from, to), the first of the two texels it mixes (at) and the second's
// weight in 128ths (frac); a pixel is (128 − frac)·first + frac·second down
// the column, then the same across, over 16384, truncated.
void linearStretchAxis(int n, int m, int from, int to, std::vector<int>& at, std::vector<int>& frac);
// Whether this SDL stretches so (asked of it once).
bool linearStretchLikeSDL();

}  // namespace qm::engine
