// Code-point helpers for the kit: the editor and the cutters count runes,
// never bytes. Invalid UTF-8 decodes as U+FFFD one byte at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/jsontext/utf8.h"

namespace qm::desk::utf8 {

// s with A to Z lowered; every other byte (UTF-8 too) as it is.
inline std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Decodes the code point at s[i] and moves i past it.
inline char32_t next(std::string_view s, size_t& i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (n < 0 || c > 0xF4 || i + static_cast<size_t>(n) >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = c & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    unsigned char t = b(i + k);
    if ((t & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (t & 0x3F);
  }
  static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += n + 1;
  return cp;
}

inline void append(std::string& out, char32_t cp) { jsontext::appendUtf8(out, cp); }

inline std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(next(s, i));
  return out;
}

inline std::string encode(const char32_t* p, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t k = 0; k < n; ++k) append(out, p[k]);
  return out;
}

inline std::string encode(const std::vector<char32_t>& r, size_t from = 0, size_t to = SIZE_MAX) {
  if (to > r.size()) to = r.size();
  if (from >= to) return {};
  return encode(r.data() + from, to - from);
}

inline int count(std::string_view s) {
  int n = 0;
  for (size_t i = 0; i < s.size();) {
    next(s, i);
    ++n;
  }
  return n;
}

// Byte offsets of every code point start, plus the end: size() = runes + 1.
inline std::vector<size_t> starts(std::string_view s) {
  std::vector<size_t> out;
  for (size_t i = 0; i < s.size();) {
    out.push_back(i);
    next(s, i);
  }
  out.push_back(s.size());
  return out;
}

}  // namespace qm::desk::utf8

namespace qm::desk {

// s without the ASCII white space at either end.
inline std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  size_t a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

}  // namespace qm::desk
