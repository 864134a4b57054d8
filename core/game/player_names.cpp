// Names that players give (castle names): which characters they may hold and
// how long they may be.
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/core.h>
#include <utf8proc.h>

#include "core/game/player.h"

namespace qm::game {

namespace {

struct Range {
  char32_t lo, hi;
};

// The blocks of the Latin script that hold letters, below U+FF00 and without
// the modifier letters (U+02B0..U+02FF) and the phonetic extensions
// (U+1D00..U+1DBF). A character must also be a letter by its category.
constexpr Range latin[] = {
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00AA, 0x00AA}, {0x00BA, 0x00BA}, {0x00C0, 0x00D6},
    {0x00D8, 0x00F6}, {0x00F8, 0x02AF}, {0x1E00, 0x1EFF}, {0x2071, 0x2071}, {0x207F, 0x207F},
    {0x2090, 0x209C}, {0x212A, 0x212B}, {0x2132, 0x2132}, {0x214E, 0x214E}, {0x2184, 0x2184},
    {0x2C60, 0x2C7F}, {0xA722, 0xA787}, {0xA78B, 0xA7CA}, {0xA7D0, 0xA7D9}, {0xA7F2, 0xA7FF},
    {0xAB30, 0xAB5A}, {0xAB5C, 0xAB64}, {0xAB66, 0xAB69}, {0xFB00, 0xFB06},
};

bool latinLetter(char32_t c) {
  bool inBlock = false;
  for (const auto& r : latin)
    if (c >= r.lo && c <= r.hi) {
      inBlock = true;
      break;
    }
  if (!inBlock) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO: return true;
    default: return false;
  }
}

bool allowed(char32_t c) {
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case ' ':
    case '!':
    case '&':
    case '\'':
    case ',':
    case '-':
    case '.': return true;
    default: break;
  }
  return latinLetter(c);
}

// Walks name's characters; invalid UTF-8 gives the replacement character,
// which is never allowed. fn returns false to stop.
template <class F>
void eachChar(std::string_view name, F fn) {
  auto p = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
  auto left = static_cast<utf8proc_ssize_t>(name.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      cp = 0xFFFD;
      n = 1;
    }
    if (!fn(static_cast<char32_t>(cp))) return;
    p += n;
    left -= n;
  }
}

}  // namespace

std::string SafeName(std::string_view name) {
  int count = 0;
  bool ok = true;
  eachChar(name, [&](char32_t c) {
    ok = allowed(c) && ++count <= NameMaxChars;
    return ok;
  });
  if (!ok) return {};
  auto b = name.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  auto e = name.find_last_not_of(' ');
  return std::string(name.substr(b, e - b + 1));
}

std::string NameProblem(std::string_view name) {
  int count = 0;
  bool bad = false;
  eachChar(name, [&](char32_t c) {
    if (c == '\t' || c == 0x00A0) return true;
    if (!allowed(c)) {
      bad = true;
      return false;
    }
    ++count;
    return true;
  });
  if (bad) return "Use only letters, numbers, spaces and the marks ' - . , ! &";
  if (count > NameMaxChars) return fmt::format("At most {} characters.", NameMaxChars);
  return {};
}

}  // namespace qm::game
