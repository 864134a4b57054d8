#include "internal/desk/kit/mask.h"

#include <re2/re2.h>

namespace qm::desk {

namespace {

constexpr std::string_view kHidden = "[hidden]";

// The five patterns, compiled once; RE2 runs in linear time, so a long log
// line in the console cannot stall a frame.
const RE2& reAgent() {
  static const RE2 re(R"(Mozilla/\d\S*(?:\s+\([^)]*\))?(?:\s+[A-Za-z][\w.\-]*/[\w.\-]+(?:\s+\([^)]*\))?)*)");
  return re;
}

const RE2& reEmail() {
  static const RE2 re(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)+)");
  return re;
}

const RE2& reIPv4() {
  static const RE2 re(R"(\b(?:\d{1,3}\.){3}\d{1,3}(?:/\d{1,2})?(?::\d{1,5})?\b)");
  return re;
}

const RE2& reIPv6() {
  static const RE2 re(R"(\b(?:[0-9A-Fa-f]{0,4}:){2,7}[0-9A-Fa-f]{0,4}\b)");
  return re;
}

const RE2& reDevice() {
  // Group 1 is the key, group 2 the separator; both stay.
  static const RE2 re(R"((?i)\b(device|user[_-]?agent|ua|fingerprint|machine[_-]?id)(=|:\s*)[^\s,;]+)");
  return re;
}

// A match of reIPv6 is an address only when it cannot be a clock time: it
// holds "::", a hexadecimal letter, or at least five colons.
bool looksLikeIPv6(std::string_view m) {
  if (m.find("::") != std::string_view::npos) return true;
  int colons = 0;
  for (char c : m) {
    if (c == ':') ++colons;
    else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) return true;
  }
  return colons >= 5;
}

void maskIPv6(std::string& s) {
  std::string out;
  size_t copied = 0, pos = 0;
  re2::StringPiece in(s);
  re2::StringPiece m;
  while (pos <= s.size() && reIPv6().Match(in, pos, s.size(), RE2::UNANCHORED, &m, 1)) {
    size_t at = static_cast<size_t>(m.data() - s.data());
    size_t end = at + m.size();
    if (looksLikeIPv6(std::string_view(m.data(), m.size()))) {
      out.append(s, copied, at - copied);
      out.append(kHidden);
      copied = end;
    }
    pos = end > at ? end : at + 1;
  }
  if (copied == 0) return;
  out.append(s, copied, std::string::npos);
  s = std::move(out);
}

}  // namespace

maskGuard::~maskGuard() { restore(); }

void maskGuard::restore() {
  if (!armed) return;
  hideOn = was;
  armed = false;
}

maskGuard withMask(bool on) {
  maskGuard g(hideOn);
  hideOn = on;
  return g;
}

bool maskNeeded(std::string_view s) {
  if (!hideOn || s.empty()) return false;
  return s.find_first_of("@.:/=") != std::string_view::npos;
}

std::string mask(std::string_view s) {
  if (!maskNeeded(s)) return std::string(s);
  std::string t(s);
  RE2::GlobalReplace(&t, reAgent(), "[hidden]");
  RE2::GlobalReplace(&t, reEmail(), "[hidden]");
  RE2::GlobalReplace(&t, reIPv4(), "[hidden]");
  maskIPv6(t);
  RE2::GlobalReplace(&t, reDevice(), "\\1\\2[hidden]");
  return t;
}

}  // namespace qm::desk
