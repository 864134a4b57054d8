#include "internal/lang/printf.h"

#include <fmt/core.h>
#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/jsontext/utf8.h"

namespace qm::lang {
namespace {

// One width or precision above this is refused, as is a run of them whose
// sum exceeds kPadBudget: formats can come from a server, and "%999999d"
// repeated must not grow the result without bound.
constexpr int kMaxNum = 1000000;
constexpr int kPadBudget = 2 * kMaxNum;

// Beyond these precisions every further digit of a double is zero, so the
// conversion stops there and the zeros are appended (keeps huge precisions cheap).
constexpr int kMaxSigDigits = 800;    // a double has at most 767 significant digits
constexpr int kMaxFracDigits = 1100;  // and at most 1074 digits after the point
// {fmt} 9 loses the last digit of a fixed form longer than about 767 digits;
// longer ones go through std::to_chars, which is exact at any precision.
constexpr int kFmtFixedMax = 450;

constexpr char32_t kRuneError = 0xFFFD;
constexpr char32_t kMaxRune = 0x10FFFF;

constexpr std::string_view kLowerHex = "0123456789abcdefx";
constexpr std::string_view kUpperHex = "0123456789ABCDEFX";

struct Decoded {
  char32_t r;
  size_t size;
};

// Decodes one UTF-8 sequence; an invalid or cut sequence counts as one byte
// of kRuneError, so every byte of any input is consumed exactly once.
Decoded decodeRune(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  size_t need;
  char32_t r;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, r = b0 & 0x07, min = 0x10000;
  } else {
    return {kRuneError, 1};
  }
  if (s.size() < need + 1) return {kRuneError, 1};
  for (size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    if ((b & 0xC0) != 0x80) return {kRuneError, 1};
    r = (r << 6) | (b & 0x3F);
  }
  if (r < min || r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) return {kRuneError, 1};
  return {r, need + 1};
}

bool validRune(char32_t r) { return r <= kMaxRune && !(r >= 0xD800 && r <= 0xDFFF); }

void appendRune(std::string& out, char32_t r) {
  jsontext::appendUtf8(out, validRune(r) ? r : kRuneError);
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += decodeRune(s.substr(i)).size) ++n;
  return n;
}

// Letters, marks, numbers, punctuation, symbols and the ASCII space are shown
// as they are inside quotes; everything else is escaped.
bool isPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(r));
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_SO;
}

void appendHex(std::string& out, uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kLowerHex[(v >> shift) & 0xF];
}

void appendEscapedRune(std::string& out, char32_t r, char quote, bool asciiOnly) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (asciiOnly ? (r < 0x80 && isPrint(r)) : isPrint(r)) {
    appendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    appendHex(out, r, 2);
  } else {
    if (!validRune(r)) r = kRuneError;
    if (r < 0x10000) {
      out += "\\u";
      appendHex(out, r, 4);
    } else {
      out += "\\U";
      appendHex(out, r, 8);
    }
  }
}

std::string quote(std::string_view s, bool asciiOnly) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const auto [r, size] = decodeRune(s.substr(i));
    if (size == 1 && r == kRuneError) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
    } else {
      appendEscapedRune(out, r, '"', asciiOnly);
    }
    i += size;
  }
  out += '"';
  return out;
}

// Whether s can stand between backquotes unchanged (the '#' form of %q).
bool canBackquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto [r, size] = decodeRune(s.substr(i));
    i += size;
    if (size > 1) {
      if (r == 0xFEFF) return false;
      continue;
    }
    if (r == kRuneError) return false;
    if ((r < ' ' && r != '\t') || r == '`' || r == 0x7F) return false;
  }
  return true;
}

std::string_view typeName(const Arg& a) {
  switch (a.kind()) {
    case Arg::Kind::Int: return "int";
    case Arg::Kind::Uint: return "uint";
    case Arg::Kind::Real: return a.single() ? "float32" : "float64";
    case Arg::Kind::Text: return "string";
    case Arg::Kind::Bool: return "bool";
  }
  return "?";
}

// The decimal digits of a real and the place of its point: value = 0.digits × 10^dp.
struct Digits {
  std::string d;
  int dp = 0;
};

// The shortest digits that read back as the same value (of a float when single).
Digits shortestDigits(double a, bool single) {
  const std::string s = single ? fmt::format("{}", static_cast<float>(a)) : fmt::format("{}", a);
  std::string_view m = s;
  int exp10 = 0;
  if (const auto e = m.find('e'); e != std::string_view::npos) {
    exp10 = std::atoi(s.c_str() + e + 1);
    m = m.substr(0, e);
  }
  Digits out;
  const auto dot = m.find('.');
  const std::string_view ip = m.substr(0, dot);
  out.d.assign(ip);
  if (dot != std::string_view::npos) out.d.append(m.substr(dot + 1));
  out.dp = static_cast<int>(ip.size()) + exp10;
  size_t lead = 0;
  while (lead < out.d.size() && out.d[lead] == '0') ++lead;
  out.d.erase(0, lead);
  out.dp -= static_cast<int>(lead);
  while (!out.d.empty() && out.d.back() == '0') out.d.pop_back();
  if (out.d.empty()) out.dp = 0;
  return out;
}

// %e of the digits with prec digits after the point.
std::string digitsE(const Digits& g, int prec) {
  std::string out;
  const int nd = static_cast<int>(g.d.size());
  out += nd == 0 ? '0' : g.d[0];
  if (prec > 0) {
    out += '.';
    int i = 1;
    for (; i < nd && i <= prec; ++i) out += g.d[i];
    for (; i <= prec; ++i) out += '0';
  }
  out += 'e';
  int exp = nd == 0 ? 0 : g.dp - 1;
  out += exp < 0 ? '-' : '+';
  exp = std::abs(exp);
  if (exp < 10) out += '0';
  out += std::to_string(exp);
  return out;
}

// %f of the digits with prec digits after the point.
std::string digitsF(const Digits& g, int prec) {
  std::string out;
  const int nd = static_cast<int>(g.d.size());
  if (g.dp > 0) {
    const int m = std::min(nd, g.dp);
    out.append(g.d, 0, m);
    out.append(g.dp - m, '0');
  } else {
    out += '0';
  }
  if (prec > 0) {
    out += '.';
    for (int i = 1; i <= prec; ++i) {
      const int j = g.dp + i - 1;
      out += (j >= 0 && j < nd) ? g.d[j] : '0';
    }
  }
  return out;
}

// The unsigned text of a finite, non-negative real for 'g', 'e' or 'f'
// (prec -1: the shortest digits that read back as the same value, in the
// exponent form when the decimal exponent is below -4 or 6 and above).
std::string realText(double a, bool single, char verb, int prec) {
  if (verb == 'g' && prec < 0) {
    const Digits g = shortestDigits(a, single);
    const int nd = static_cast<int>(g.d.size());
    const int exp = g.dp - 1;
    if (exp < -4 || exp >= 6) return digitsE(g, nd - 1);
    return digitsF(g, std::max(nd - g.dp, 0));
  }
  switch (verb) {
    case 'e': {
      std::string s = fmt::format("{:.{}e}", a, std::min(prec, kMaxSigDigits));
      if (prec > kMaxSigDigits) s.insert(s.find('e'), static_cast<size_t>(prec - kMaxSigDigits), '0');
      return s;
    }
    case 'f': {
      const int p = std::min(prec, kMaxFracDigits);
      std::string s;
      if (p <= kFmtFixedMax) {
        s = fmt::format("{:.{}f}", a, p);
      } else {
        char buf[kMaxFracDigits + 400];  // 309 integer digits, the point, the fraction
        const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, p);
        s.assign(buf, r.ptr);
      }
      if (prec > kMaxFracDigits) s.append(static_cast<size_t>(prec - kMaxFracDigits), '0');
      return s;
    }
    default:
      // Trailing zeros are dropped by 'g', so a cut precision gives the same text.
      return fmt::format("{:.{}g}", a, std::min(prec, kMaxSigDigits));
  }
}

struct Flags {
  bool plus = false;
  bool minus = false;
  bool sharp = false;
  bool space = false;
  bool zero = false;
  bool widPresent = false;
  bool precPresent = false;
  int wid = 0;
  int prec = 0;
};

class Printer {
 public:
  std::string run(std::string_view format, Args args);

 private:
  void writePadding(int n);
  void pad(std::string_view b);
  void fmtInteger(uint64_t u, int base, bool isSigned, std::string_view digits);
  void fmtFloat(double v, bool single, char verb, int prec);
  void fmtS(std::string_view s);
  void fmtSbx(std::string_view s, std::string_view digits);
  void fmtQ(std::string_view s);
  void fmtC(uint64_t c);
  void fmtQc(uint64_t c);
  void printArg(const Arg& a, char32_t verb);
  void badVerb(const Arg& a, char32_t verb);
  bool charge(int n);

  std::string out_;
  Flags f_;
  int budget_ = kPadBudget;
};

void Printer::writePadding(int n) {
  if (n <= 0) return;
  out_.append(static_cast<size_t>(n), f_.zero ? '0' : ' ');
}

// Pads b to the width, counted in code points.
void Printer::pad(std::string_view b) {
  if (!f_.widPresent || f_.wid == 0) {
    out_ += b;
    return;
  }
  const size_t n = runeCount(b);
  const int width = n >= static_cast<size_t>(f_.wid) ? 0 : f_.wid - static_cast<int>(n);
  if (!f_.minus) {
    writePadding(width);
    out_ += b;
  } else {
    out_ += b;
    writePadding(width);
  }
}

void Printer::fmtInteger(uint64_t u, int base, bool isSigned, std::string_view digits) {
  const bool negative = isSigned && static_cast<int64_t>(u) < 0;
  if (negative) u = 0 - u;
  // Two ways ask for leading zeros: %.3d and %03d; with both, the precision
  // wins and the width pads with spaces.
  int prec = 0;
  if (f_.precPresent) {
    prec = f_.prec;
    if (prec == 0 && u == 0) {  // nothing but the padding
      const bool oldZero = f_.zero;
      f_.zero = false;
      writePadding(f_.wid);
      f_.zero = oldZero;
      return;
    }
  } else if (f_.zero && f_.widPresent) {
    prec = f_.wid;
    if (negative || f_.plus || f_.space) --prec;  // room for the sign
  }
  char buf[64];
  int n = 0;
  do {
    buf[n++] = digits[u % static_cast<unsigned>(base)];
    u /= static_cast<unsigned>(base);
  } while (u != 0);
  std::string s;
  s.reserve(static_cast<size_t>(std::max(n, prec)) + 3);
  if (negative) {
    s += '-';
  } else if (f_.plus) {
    s += '+';
  } else if (f_.space) {
    s += ' ';
  }
  if (f_.sharp && base == 16) {
    s += '0';
    s += digits[16];
  }
  if (prec > n) s.append(static_cast<size_t>(prec - n), '0');
  while (n > 0) s += buf[--n];
  // Zero padding was done as precision above, or is off because of one.
  const bool oldZero = f_.zero;
  f_.zero = false;
  pad(s);
  f_.zero = oldZero;
}

void Printer::fmtFloat(double v, bool single, char verb, int prec) {
  if (f_.precPresent) prec = f_.prec;
  std::string num;
  if (std::isnan(v)) {
    num = "+NaN";
  } else if (std::isinf(v)) {
    num = v > 0 ? "+Inf" : "-Inf";
  } else {
    num = std::signbit(v) ? "-" : "+";
    num += realText(std::fabs(v), single, verb, prec);
  }
  if (f_.space && num[0] == '+' && !f_.plus) num[0] = ' ';
  // Infinities and NaN are not numbers to pad with zeros.
  if (num[1] == 'I' || num[1] == 'N') {
    const bool oldZero = f_.zero;
    f_.zero = false;
    if (num[1] == 'N' && !f_.space && !f_.plus) num.erase(0, 1);
    pad(num);
    f_.zero = oldZero;
    return;
  }
  // '#' keeps the point, and for 'g' the trailing zeros up to the precision.
  if (f_.sharp) {
    int digits = 0;
    if (verb == 'g') digits = prec < 0 ? 6 : prec;
    std::string tail;
    bool hasPoint = false;
    bool sawNonzero = false;
    for (size_t i = 1; i < num.size(); ++i) {
      const char c = num[i];
      if (c == '.') {
        hasPoint = true;
      } else if (c == 'e') {
        tail = num.substr(i);
        num.resize(i);
        break;
      } else {
        if (c != '0') sawNonzero = true;
        if (sawNonzero) --digits;
      }
    }
    if (!hasPoint) {
      if (num.size() == 2 && num[1] == '0') --digits;  // a lone 0 counts once
      num += '.';
    }
    if (digits > 0) num.append(static_cast<size_t>(digits), '0');
    num += tail;
  }
  if (f_.plus || num[0] != '+') {
    // Zero padding goes between the sign and the digits.
    if (f_.zero && f_.widPresent && f_.wid > static_cast<int>(num.size())) {
      out_ += num[0];
      writePadding(f_.wid - static_cast<int>(num.size()));
      out_.append(num, 1);
      return;
    }
    pad(num);
    return;
  }
  pad(std::string_view(num).substr(1));
}

// A precision cuts a text to that many code points.
void Printer::fmtS(std::string_view s) {
  if (f_.precPresent) {
    size_t i = 0;
    for (int n = 0; n < f_.prec && i < s.size(); ++n) i += decodeRune(s.substr(i)).size;
    s = s.substr(0, i);
  }
  pad(s);
}

// The bytes of a text in hex: '#' adds 0x, ' ' separates the bytes.
void Printer::fmtSbx(std::string_view s, std::string_view digits) {
  size_t length = s.size();
  if (f_.precPresent && static_cast<size_t>(f_.prec) < length) length = static_cast<size_t>(f_.prec);
  if (length == 0) {
    if (f_.widPresent) writePadding(f_.wid);
    return;
  }
  size_t width = 2 * length;
  if (f_.space) {
    if (f_.sharp) width *= 2;
    width += length - 1;
  } else if (f_.sharp) {
    width += 2;
  }
  const bool padded = f_.widPresent && static_cast<size_t>(f_.wid) > width;
  if (padded && !f_.minus) writePadding(f_.wid - static_cast<int>(width));
  if (f_.sharp) {
    out_ += '0';
    out_ += digits[16];
  }
  for (size_t i = 0; i < length; ++i) {
    if (f_.space && i > 0) {
      out_ += ' ';
      if (f_.sharp) {
        out_ += '0';
        out_ += digits[16];
      }
    }
    const auto c = static_cast<unsigned char>(s[i]);
    out_ += digits[c >> 4];
    out_ += digits[c & 0xF];
  }
  if (padded && f_.minus) writePadding(f_.wid - static_cast<int>(width));
}

void Printer::fmtQ(std::string_view s) {
  if (f_.precPresent) {
    size_t i = 0;
    for (int n = 0; n < f_.prec && i < s.size(); ++n) i += decodeRune(s.substr(i)).size;
    s = s.substr(0, i);
  }
  if (f_.sharp && canBackquote(s)) {
    std::string b;
    b.reserve(s.size() + 2);
    b += '`';
    b += s;
    b += '`';
    pad(b);
    return;
  }
  pad(quote(s, f_.plus));
}

void Printer::fmtC(uint64_t c) {
  std::string b;
  appendRune(b, c > kMaxRune ? kRuneError : static_cast<char32_t>(c));
  pad(b);
}

void Printer::fmtQc(uint64_t c) {
  char32_t r = c > kMaxRune ? kRuneError : static_cast<char32_t>(c);
  if (!validRune(r)) r = kRuneError;
  std::string b = "'";
  appendEscapedRune(b, r, '\'', f_.plus);
  b += '\'';
  pad(b);
}

void Printer::printArg(const Arg& a, char32_t verb) {
  switch (a.kind()) {
    case Arg::Kind::Bool:
      if (verb == 't' || verb == 'v') return pad(a.b() ? "true" : "false");
      break;
    case Arg::Kind::Int:
    case Arg::Kind::Uint: {
      const bool isSigned = a.kind() == Arg::Kind::Int;
      const uint64_t u = isSigned ? static_cast<uint64_t>(a.i()) : a.u();
      switch (verb) {
        case 'v':
        case 'd': return fmtInteger(u, 10, isSigned, kLowerHex);
        case 'x': return fmtInteger(u, 16, isSigned, kLowerHex);
        case 'X': return fmtInteger(u, 16, isSigned, kUpperHex);
        // A negative code reads as a huge one and shows as U+FFFD.
        case 'c': return fmtC(u);
        case 'q': return fmtQc(u);
        default: break;
      }
      break;
    }
    case Arg::Kind::Real:
      switch (verb) {
        case 'v':
        case 'g': return fmtFloat(a.d(), a.single(), 'g', -1);
        case 'e':
        case 'f': return fmtFloat(a.d(), a.single(), static_cast<char>(verb), 6);
        default: break;
      }
      break;
    case Arg::Kind::Text:
      switch (verb) {
        case 'v':
        case 's': return fmtS(a.s());
        case 'x': return fmtSbx(a.s(), kLowerHex);
        case 'X': return fmtSbx(a.s(), kUpperHex);
        case 'q': return fmtQ(a.s());
        default: break;
      }
      break;
  }
  badVerb(a, verb);
}

// "%!d(string=abc)": the verb and the argument's kind and value.
void Printer::badVerb(const Arg& a, char32_t verb) {
  out_ += "%!";
  appendRune(out_, verb);
  out_ += '(';
  out_ += typeName(a);
  out_ += '=';
  printArg(a, 'v');  // every kind has a 'v' form, so this never recurses further
  out_ += ')';
}

// Takes n from the call's padding budget; false when it is used up.
bool Printer::charge(int n) {
  if (n > budget_) return false;
  budget_ -= n;
  return true;
}

struct Num {
  int n = 0;
  bool ok = false;
  size_t next = 0;
};

// Digits of a width or precision; a number that grows too large eats the
// rest of the format, which then ends without a verb.
Num parseNum(std::string_view s, size_t i) {
  Num r;
  r.next = i;
  for (; r.next < s.size() && s[r.next] >= '0' && s[r.next] <= '9'; ++r.next) {
    if (r.n > kMaxNum) return {0, false, s.size()};
    r.n = r.n * 10 + (s[r.next] - '0');
    r.ok = true;
  }
  return r;
}

// A '*' width or precision: the next argument when it is an integer in range.
// The argument is used up even when it is not one.
Num intFromArg(Args args, size_t& argNum) {
  Num r;
  if (argNum >= args.size()) return r;
  const Arg& a = args[argNum++];
  if (a.kind() == Arg::Kind::Int && a.i() >= -kMaxNum && a.i() <= kMaxNum) {
    r.n = static_cast<int>(a.i());
    r.ok = true;
  } else if (a.kind() == Arg::Kind::Uint && a.u() <= static_cast<uint64_t>(kMaxNum)) {
    r.n = static_cast<int>(a.u());
    r.ok = true;
  }
  return r;
}

std::string Printer::run(std::string_view format, Args args) {
  out_.reserve(format.size() + 16 * args.size());
  size_t argNum = 0;
  const size_t end = format.size();
  size_t i = 0;
  while (i < end) {
    const size_t lasti = i;
    while (i < end && format[i] != '%') ++i;
    if (i > lasti) out_.append(format.substr(lasti, i - lasti));
    if (i >= end) break;
    ++i;  // the '%'

    f_ = Flags{};
    for (; i < end; ++i) {
      const char c = format[i];
      if (c == '#') {
        f_.sharp = true;
      } else if (c == '0') {
        f_.zero = !f_.minus;  // zeros only pad on the left
      } else if (c == '+') {
        f_.plus = true;
      } else if (c == '-') {
        f_.minus = true;
        f_.zero = false;
      } else if (c == ' ') {
        f_.space = true;
      } else {
        break;
      }
    }

    if (i < end && format[i] == '*') {
      ++i;
      const Num w = intFromArg(args, argNum);
      f_.wid = w.n;
      f_.widPresent = w.ok;
      if (!w.ok) out_ += "%!(BADWIDTH)";
      if (f_.wid < 0) {  // a negative width pads on the right
        f_.wid = -f_.wid;
        f_.minus = true;
        f_.zero = false;
      }
    } else {
      const Num w = parseNum(format, i);
      f_.wid = w.n;
      f_.widPresent = w.ok;
      i = w.next;
    }
    if (f_.widPresent && !charge(f_.wid)) {
      out_ += "%!(BADWIDTH)";
      f_.wid = 0;
      f_.widPresent = false;
    }

    if (i < end && format[i] == '.') {
      ++i;
      if (i < end && format[i] == '*') {
        ++i;
        const Num p = intFromArg(args, argNum);
        f_.prec = p.n;
        f_.precPresent = p.ok;
        if (f_.prec < 0) {
          f_.prec = 0;
          f_.precPresent = false;
        }
        if (!f_.precPresent) out_ += "%!(BADPREC)";
      } else {
        const Num p = parseNum(format, i);
        f_.prec = p.n;
        f_.precPresent = true;  // "%.d" is precision 0
        i = p.next;
      }
      if (f_.precPresent && !charge(f_.prec)) {
        out_ += "%!(BADPREC)";
        f_.prec = 0;
        f_.precPresent = false;
      }
    }

    if (i >= end) {
      out_ += "%!(NOVERB)";
      break;
    }
    const auto [verb, size] = decodeRune(format.substr(i));
    i += size;

    if (verb == '%') {  // takes no argument and ignores width and precision
      out_ += '%';
      continue;
    }
    if (argNum >= args.size()) {
      out_ += "%!";
      appendRune(out_, verb);
      out_ += "(MISSING)";
      continue;
    }
    // There is no alternate form of %v here: '#' means nothing to it.
    if (verb == 'v') f_.sharp = false;
    printArg(args[argNum++], verb);
  }

  if (argNum < args.size()) {
    f_ = Flags{};
    out_ += "%!(EXTRA ";
    for (size_t k = argNum; k < args.size(); ++k) {
      if (k > argNum) out_ += ", ";
      out_ += typeName(args[k]);
      out_ += '=';
      printArg(args[k], 'v');
    }
    out_ += ')';
  }
  return std::move(out_);
}

}  // namespace

std::string Sprintf(std::string_view format, Args args) {
  Printer p;
  return p.run(format, args);
}

}  // namespace qm::lang
