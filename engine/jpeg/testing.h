// JPEG headers made byte by byte for tests: segments, and the fake-frame
// file, whose fake frame header fooled the marker walks the client and the
// peer had of their own. Tests only.
#pragma once

#include <sys/resource.h>

#include <string>
#include <string_view>

namespace qm::engine::testing {

// One marker segment: FF, the marker, the length (payload + 2, big-endian), the payload.
inline std::string jpegSegment(unsigned char marker, std::string_view payload) {
  const size_t n = payload.size() + 2;
  std::string s{'\xFF', static_cast<char>(marker), static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
  return s + std::string(payload);
}

// A frame header (SOF0 baseline, SOF2 progressive, ...) of w × h, 8 bits,
// components 1 (grey) or 3 (4:2:0 YCbCr), every one on quantisation table 0.
inline std::string jpegFrame(unsigned char sof, int w, int h, int components = 3) {
  std::string p{8, static_cast<char>(h >> 8), static_cast<char>(h & 0xFF), static_cast<char>(w >> 8),
                static_cast<char>(w & 0xFF), static_cast<char>(components)};
  for (int c = 1; c <= components; ++c) p += std::string{static_cast<char>(c), c == 1 && components > 1 ? '\x22' : '\x11', 0};
  return jpegSegment(sof, p);
}

// Quantisation table 0, 8-bit, every step 1.
inline std::string jpegTables() { return jpegSegment(0xDB, std::string(1, '\0') + std::string(64, '\x01')); }

// Huffman table DC 0, the standard luminance one: a progressive scan needs
// its tables given, a sequential one falls back on the library's standard
// tables.
inline std::string jpegHuffmanDC() {
  std::string p{0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  for (char v = 0; v < 12; ++v) p += v;
  return jpegSegment(0xC4, p);
}

// A scan of every component, on Huffman tables 0. Progressive: the first DC scan (Ss = Se = 0).
inline std::string jpegScan(int components = 3, bool progressive = false) {
  std::string p{static_cast<char>(components)};
  for (int c = 1; c <= components; ++c) p += std::string{static_cast<char>(c), 0};
  p += progressive ? std::string{0, 0, 0} : std::string{0, 63, 0};
  return jpegSegment(0xDA, p);
}

inline const std::string jpegStart = "\xFF\xD8";
inline const std::string jpegEnd = "\xFF\xD9";

// SOI, then what, then the tables, a scan of a few entropy-coded bytes and EOI.
inline std::string jpegWith(std::string_view what, int components = 3, bool progressive = false) {
  return jpegStart + std::string(what) + jpegTables() + jpegHuffmanDC() + jpegScan(components, progressive) +
         std::string(53, '\0') + jpegEnd;
}

// The fake-frame file, 65,665 bytes: SOI; a stuffed "FF 00"; the real frame
// header, 30000 × 30000; a comment segment whose payload holds, at the
// offset 65,476 of the file, a fake frame header of 16 × 16; the tables, a
// scan, 53 bytes of entropy-coded data and EOI. A walk that takes "FF 00"
// for a marker reads the real frame header's first two bytes (FF C0) as its
// length, 65,472, and lands on the fake one; libjpeg skips the stuffed pair,
// reads the real frame and skips the comment by its length. The image
// library then makes a 30000 × 30000 picture (2.6 GB).
inline constexpr int fakeHeaderSide = 30000;
inline constexpr size_t fakeHeaderLanding = 65476;  // where the naive walks read a frame header
inline std::string fakeFrameJpeg() {
  std::string b = jpegStart + "\xFF" + std::string(1, '\0') + jpegFrame(0xC0, fakeHeaderSide, fakeHeaderSide);
  const size_t payloadAt = b.size() + 4;
  std::string comment(65500, 'q');
  comment.replace(fakeHeaderLanding - payloadAt, 19, jpegFrame(0xC0, 16, 16));
  b += jpegSegment(0xFE, comment);
  return b + jpegTables() + jpegScan() + std::string(53, '\0') + jpegEnd;
}

// This process's peak resident memory so far, in MB: a picture refused
// before it was decoded leaves it far below the 2.6 GB that the image
// library takes for the fake-frame file.
inline long peakResidentMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}
inline constexpr long fakeFrameDecodeMB = 2600;

}  // namespace qm::engine::testing
