// What the fuzz targets share: a broken invariant ends the run as a crash
// (libFuzzer keeps the input), and the code points of UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace qm::fuzz {

inline void check(bool ok) {
  if (!ok) std::abort();
}

// The code points of s: the bytes that do not continue a sequence.
inline std::size_t codePoints(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace qm::fuzz
