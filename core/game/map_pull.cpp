/*
 * Reads JSON strings and numbers, and skips whole values, by moving one cursor, p_, forward
 * through text the reader does not own. string copies plain runs, decodes escapes itself and hands
 * bytes of 0x80 or more to utf8; skip recurses through object and array. A method that meets
 * something it does not take returns false without moving the cursor back, and its output may be
 * half filled, so a caller should give up on the text rather than try again from there.
 */
#include "core/game/map_pull.h"

#include <charconv>
#include <cstring>

#include "core/jsontext/utf8.h"

namespace qm::game::pull {

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// One UTF-8 sequence beginning at p_ (a byte of 0x80 or more): copied when it
// is well formed (no overlong forms, no surrogates, nothing past U+10FFFF).
bool reader::utf8(std::string& out) {
  auto b = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
  unsigned char c = b(0);
  std::ptrdiff_t n;
  // These bounds apply to the second byte alone; later ones take 80 to BF. E0 80 would begin an
  // overlong form, ED A0 a surrogate, and F4 90 a code point past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else return false;
  // Has to precede the reads of b(1) and beyond, which would otherwise run past the end of the
  // text.
  if (end_ - p_ < n) return false;
  if (b(1) < lo || b(1) > hi) return false;
  for (std::ptrdiff_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return false;
  out.append(p_, static_cast<std::size_t>(n));
  p_ += n;
  return true;
}

// White space before the opening quote is skipped. out is cleared once that quote is found, and
// holds the part read so far on a later failure.
bool reader::string(std::string& out) {
  if (!eat('"')) return false;
  out.clear();
  for (;;) {
    // Copy the plain run in one step.
    const char* run = p_;
    while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20 &&
           static_cast<unsigned char>(*p_) < 0x80)
      ++p_;
    out.append(run, static_cast<std::size_t>(p_ - run));
    if (p_ >= end_) return false;
    unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return true;
    }
    // After this test and the next, a backslash is all that c can be.
    if (c < 0x20) return false;
    if (c >= 0x80) {
      if (!utf8(out)) return false;
      continue;
    }
    // An escape.
    if (end_ - p_ < 2) return false;
    char e = p_[1];
    p_ += 2;
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto four = [&](uint32_t& v) {
          if (end_ - p_ < 4) return false;
          v = 0;
          for (int i = 0; i < 4; ++i) {
            int h = hex(p_[i]);
            if (h < 0) return false;
            v = v * 16 + static_cast<uint32_t>(h);
          }
          p_ += 4;
          return true;
        };
        uint32_t cp = 0;
        if (!four(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a lone low surrogate
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          uint32_t low = 0;
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          if (!four(low) || low < 0xDC00 || low > 0xDFFF) return false;
          // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        jsontext::appendUtf8(out, cp);
        break;
      }
      default: return false;
    }
  }
}

// Checks the grammar first and converts afterwards. What follows the number is left to the caller:
// 01 reads as 0 and leaves the 1, where a comma or closing bracket is then expected.
bool reader::number(Number& n) {
  peek();
  const char* start = p_;
  bool neg = false;
  if (p_ < end_ && *p_ == '-') {
    neg = true;
    ++p_;
  }
  if (p_ >= end_) return false;
  if (*p_ == '0') {
    ++p_;
  } else if (*p_ >= '1' && *p_ <= '9') {
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  } else {
    return false;
  }
  bool integral = true;
  if (p_ < end_ && *p_ == '.') {
    integral = false;
    ++p_;
    if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    integral = false;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }
  if (integral) {
    const char* digits = start + (neg ? 1 : 0);
    uint64_t u = 0;
    // The unsigned conversion takes no minus sign, so it starts after it. On overflow ec is set
    // and the number falls through to the real case.
    auto [q, ec] = std::from_chars(digits, p_, u);
    if (ec == std::errc() && q == p_) {
      if (!neg) {
        n.kind = Number::Pos;
        n.pos = u;
        return true;
      }
      // A magnitude of 2^63 is the lowest int64_t but has no positive counterpart, so it is not
      // negated like the rest. -0 becomes Pos 0, which lets integer accept it for unsigned types
      // too.
      if (u <= uint64_t{1} << 63) {
        n.kind = Number::Neg;
        n.neg = u == uint64_t{1} << 63 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(u);
        if (n.neg == 0) n.kind = Number::Pos, n.pos = 0;
        return true;
      }
    }
    // Too large for 64 bits: a real, as any JSON reader would make it.
  }
  n.kind = Number::Real;
  auto [q, ec] = std::from_chars(start, p_, n.real);
  // Beyond what a double holds: refused, as the document reader refuses it.
  return ec == std::errc() && q == p_;
}

// The outermost value has depth 0, so one at depth 256 is still read and one at 257 refused, which
// bounds the recursion. Strings are decoded even though the result is dropped, so a bad escape in
// an ignored value still fails.
bool reader::skip(int depth) {
  if (depth > MaxDepth) return false;
  switch (peek()) {
    case '{': {
      return object([&](std::string_view) { return skip(depth + 1); });
    }
    case '[': return array([&] { return skip(depth + 1); });
    case '"': {
      std::string s;
      return string(s);
    }
    case 't': return literal("true");
    case 'f': return literal("false");
    case 'n': return literal("null");
    default: {
      Number n;
      return number(n);
    }
  }
}

}  // namespace qm::game::pull
