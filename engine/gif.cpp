#include "engine/gif.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace qm::engine {

namespace {

// Skips a run of data sub-blocks from i; false when they run past the end.
bool skipBlocks(std::span<const unsigned char> b, size_t& i) {
  while (i < b.size()) {
    const size_t n = b[i++];
    if (n == 0) return true;
    i += n;
  }
  return false;
}

}  // namespace

std::expected<GifShape, std::string> gifShape(std::span<const unsigned char> b) {
  if (b.size() < 13 || (std::memcmp(b.data(), "GIF87a", 6) != 0 && std::memcmp(b.data(), "GIF89a", 6) != 0))
    return std::unexpected(std::string("engine: gif: not a GIF"));
  GifShape s;
  s.w = b[6] | (b[7] << 8);
  s.h = b[8] | (b[9] << 8);
  size_t i = 13;
  if (b[10] & 0x80) i += 3u * (2u << (b[10] & 7));
  while (i < b.size()) {
    const unsigned char kind = b[i++];
    if (kind == 0x3B) return s;  // trailer
    if (kind == 0x21) {          // extension: label, then sub-blocks
      if (++i > b.size() || !skipBlocks(b, i)) break;
      continue;
    }
    if (kind != 0x2C || i + 9 > b.size()) break;
    // The image's left, top, width and height.
    s.w = std::max(s.w, (b[i] | (b[i + 1] << 8)) + (b[i + 4] | (b[i + 5] << 8)));
    s.h = std::max(s.h, (b[i + 2] | (b[i + 3] << 8)) + (b[i + 6] | (b[i + 7] << 8)));
    const unsigned char flags = b[i + 8];
    i += 9;
    if (flags & 0x80) i += 3u * (2u << (flags & 7));
    if (++i > b.size() || !skipBlocks(b, i)) break;  // LZW minimum code size, then the data
    ++s.frames;
  }
  // A file cut after its last whole image still shows those images.
  if (s.frames > 0) return s;
  return std::unexpected(std::string("engine: gif: the blocks do not read"));
}

namespace {

// The indexes of one image's pixels from its LZW data (the sub-blocks'
// bytes run together), row after row as stored, and how many of them the
// data reached: data that stop early, or a code the table does not hold
// yet, end the image there, as browsers' decoders do.
std::pair<std::vector<uint8_t>, size_t> unLZW(std::span<const unsigned char> data, int minCode, size_t pixels) {
  std::vector<uint8_t> out(pixels, 0);
  constexpr int tableMax = 4096;
  std::array<uint16_t, tableMax> prefix{};
  std::array<uint8_t, tableMax> suffix{}, first{};
  std::array<uint16_t, tableMax> length{};
  const int clear = 1 << minCode, end = clear + 1;
  for (int c = 0; c < clear; ++c) {
    suffix[c] = first[c] = static_cast<uint8_t>(c);
    length[c] = 1;
  }
  int size = minCode + 1, next = clear + 2, prev = -1;
  size_t at = 0, bit = 0;
  const size_t bits = data.size() * 8;
  while (at < pixels && bit + size <= bits) {
    int code = 0;
    for (int k = 0; k < size; ++k, ++bit) code |= ((data[bit >> 3] >> (bit & 7)) & 1) << k;
    if (code == clear) {
      size = minCode + 1;
      next = clear + 2;
      prev = -1;
      continue;
    }
    if (code == end) break;
    int emit = code;
    if (prev < 0) {
      if (code >= clear) break;
    } else if (code < next) {
      if (next < tableMax) {
        prefix[next] = static_cast<uint16_t>(prev);
        suffix[next] = first[code];
        first[next] = first[prev];
        length[next] = static_cast<uint16_t>(length[prev] + 1);
        ++next;
      }
    } else if (code == next && next < tableMax) {
      prefix[next] = static_cast<uint16_t>(prev);
      suffix[next] = first[prev];
      first[next] = first[prev];
      length[next] = static_cast<uint16_t>(length[prev] + 1);
      ++next;
    } else {
      break;  // a code the table does not hold yet
    }
    // The string of emit, written from its end; a string past the last
    // pixel is cut.
    const size_t n = length[emit];
    for (size_t k = n; k-- > 0;) {
      if (at + k < pixels) out[at + k] = suffix[emit];
      emit = prefix[emit];
    }
    at += n;
    if (next == (1 << size) && size < 12) ++size;
    prev = code;
  }
  return {std::move(out), std::min(at, pixels)};
}

// The row of the canvas the i-th stored row of an interlaced image goes to.
int interlacedRow(int i, int h) {
  const int p1 = (h + 7) / 8, p2 = (h + 3) / 8, p3 = (h + 1) / 4;
  if (i < p1) return i * 8;
  i -= p1;
  if (i < p2) return 4 + i * 8;
  i -= p2;
  if (i < p3) return 2 + i * 4;
  return 1 + (i - p3) * 2;
}

}  // namespace

std::expected<std::vector<GifFrame>, std::string> decodeGifFrames(std::span<const unsigned char> b, size_t maxFrames,
                                                                  size_t maxBytes) {
  auto shape = gifShape(b);
  if (!shape) return std::unexpected(shape.error());
  if (shape->frames == 0) return std::unexpected(std::string("engine: gif: no frame"));
  if (shape->frames > maxFrames)
    return std::unexpected(fmt::format("engine: gif: {} frames, more than {}", shape->frames, maxFrames));
  const int cw = std::max(shape->w, 1), ch = std::max(shape->h, 1);
  const size_t side = static_cast<size_t>(cw) * static_cast<size_t>(ch);
  if (side * 4 * shape->frames > maxBytes)
    return std::unexpected(fmt::format("engine: gif: its frames would take more than {} bytes", maxBytes));
  // Our own decoder, on the blocks gifShape has just walked: every size is
  // known before anything is allocated. (A lenient decoder that skips
  // unknown bytes can read a stray image descriptor inside the pixel data
  // and allocate for it whatever it says.)
  auto palette = [&](size_t at, unsigned char flags) { return std::span(b.data() + at, 3u * (2u << (flags & 7))); };
  std::span<const unsigned char> global;
  size_t i = 13;
  if (b[10] & 0x80) {
    global = palette(i, b[10]);
    i += global.size();
  }
  std::vector<uint8_t> canvas(side * 4, 0), saved;
  std::vector<GifFrame> out;
  int disposal = 0, delay = -1, transparent = -1;
  while (i < b.size() && out.size() < shape->frames) {
    const unsigned char kind = b[i++];
    if (kind == 0x3B) break;
    if (kind == 0x21) {
      if (i >= b.size()) break;
      const unsigned char label = b[i++];
      if (label == 0xF9 && i + 5 <= b.size() && b[i] >= 4) {
        const unsigned char packed = b[i + 1];
        disposal = (packed >> 2) & 7;
        delay = b[i + 2] | (b[i + 3] << 8);
        transparent = (packed & 1) ? b[i + 4] : -1;
      }
      skipBlocks(b, i);
      continue;
    }
    // An image descriptor; gifShape has checked that its blocks read.
    if (kind != 0x2C || i + 10 > b.size()) break;
    const int x = b[i] | (b[i + 1] << 8), y = b[i + 2] | (b[i + 3] << 8);
    const int w = b[i + 4] | (b[i + 5] << 8), h = b[i + 6] | (b[i + 7] << 8);
    const unsigned char flags = b[i + 8];
    i += 9;
    std::span<const unsigned char> colours = global;
    if (flags & 0x80) {
      colours = palette(i, flags);
      i += colours.size();
    }
    const int minCode = b[i++];
    std::vector<unsigned char> data;
    for (size_t n; i < b.size() && (n = b[i++]) != 0; i += n)
      data.insert(data.end(), b.begin() + i, b.begin() + std::min(i + n, b.size()));
    if (minCode < 1 || minCode > 11)
      return std::unexpected(fmt::format("engine: gif: an image's code size is {}", minCode));
    if (disposal == 3) saved = canvas;
    // A pixel whose index the palette lacks, or that the data never reach,
    // is left as the canvas has it, like a transparent one.
    const auto [idx, reached] = unLZW(data, minCode, size_t(w) * size_t(h));
    for (int r = 0; r < h && size_t(r) * w < reached; ++r) {
      const int row = (flags & 0x40) ? interlacedRow(r, h) : r;
      const int cy = y + row;
      if (cy >= ch) continue;
      for (int c = 0; c < w && x + c < cw && size_t(r) * w + c < reached; ++c) {
        const int p = idx[size_t(r) * w + c];
        if (p == transparent || size_t(p) * 3 + 3 > colours.size()) continue;
        uint8_t* dst = canvas.data() + (size_t(cy) * cw + (x + c)) * 4;
        dst[0] = colours[size_t(p) * 3];
        dst[1] = colours[size_t(p) * 3 + 1];
        dst[2] = colours[size_t(p) * 3 + 2];
        dst[3] = 255;
      }
    }
    GifFrame f;
    f.w = cw;
    f.h = ch;
    f.rgba = canvas;
    f.delayMs = delay < 0 ? 0 : delay * 10 < 20 ? 100 : delay * 10;
    out.push_back(std::move(f));
    if (disposal == 2) {
      for (int r = y; r < std::min(y + h, ch); ++r)
        for (int c = x; c < std::min(x + w, cw); ++c) std::memset(canvas.data() + (size_t(r) * cw + c) * 4, 0, 4);
    } else if (disposal == 3) {
      canvas = saved;
    }
    disposal = 0;
    delay = -1;
    transparent = -1;
  }
  if (out.empty()) return std::unexpected(std::string("engine: gif: no frame"));
  return out;
}

}  // namespace qm::engine
