#include "internal/desk/kit/mask.h"

#include <re2/re2.h>

namespace qm::desk {

namespace {

constexpr std::string_view kHidden = "[hidden]";

// Patterns are compiled once; RE2 runs in linear time, so a long log line
// in the console cannot stall a frame.
const RE2& userAgentRE() {
  // A product token of a known client followed by its comments and further
  // product tokens: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 ...".
  static const RE2 re(
      R"((?i)\b(?:Mozilla|Opera|Dalvik|okhttp|curl|Wget|python-requests|Go-http-client|Java|Apache-HttpClient|PostmanRuntime)/[\w.+-]+(?:\s*\([^)]*\)|\s+[A-Za-z][\w.-]*/[\w.+-]+)*)");
  return re;
}

const RE2& emailRE() {
  static const RE2 re(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,})");
  return re;
}

const RE2& ipv4RE() {
  static const RE2 re(
      R"(\b(?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(?:/\d{1,2})?(?::\d{1,5})?\b)");
  return re;
}

const RE2& ipv6CandidateRE() {
  static const RE2 re(R"(([0-9A-Fa-f]{0,4}(?::[0-9A-Fa-f]{0,4}){2,7}))");
  return re;
}

const RE2& keyedValueRE() {
  // The word and its separator stay; only the value goes.
  static const RE2 re(
      R"re((?i)\b(device(?:[ _-]?id)?|user[ _-]?agent|ua|fingerprint|machine[ _-]?id)("?\s*[:=]\s*"?)[^\s",;&]+)re");
  return re;
}

bool wordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Colon groups count as an address only when they cannot be a clock time or
// a ratio: they hold "::", a hex letter, or at least five colons.
bool looksLikeIPv6(std::string_view m) {
  if (m.find("::") != std::string_view::npos) return true;
  int colons = 0;
  bool letter = false;
  for (char c : m) {
    if (c == ':') ++colons;
    else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) letter = true;
  }
  return letter || colons >= 5;
}

void maskIPv6(std::string& s) {
  std::string out;
  out.reserve(s.size());
  std::string_view in(s);
  size_t copied = 0;
  re2::StringPiece rest(in.data(), in.size());
  re2::StringPiece piece;
  while (RE2::FindAndConsume(&rest, ipv6CandidateRE(), &piece)) {
    std::string_view m(piece.data(), piece.size());
    size_t at = static_cast<size_t>(m.data() - in.data());
    size_t end = at + m.size();
    bool hex = false;
    for (char c : m) hex |= c != ':';
    bool before = at > 0 && (wordChar(in[at - 1]) || in[at - 1] == ':' || in[at - 1] == '.');
    bool after = end < in.size() && (wordChar(in[end]) || in[end] == ':');
    if (hex && !before && !after && looksLikeIPv6(m)) {
      out.append(in.substr(copied, at - copied));
      out.append(kHidden);
      copied = end;
    }
  }
  if (copied == 0) return;
  out.append(in.substr(copied));
  s = std::move(out);
}

}  // namespace

bool maskNeeded(std::string_view s) {
  if (!hideOn || s.empty()) return false;
  return s.find_first_of("@.:/=") != std::string_view::npos;
}

std::string mask(std::string_view s) {
  if (!maskNeeded(s)) return std::string(s);
  std::string t(s);
  RE2::GlobalReplace(&t, userAgentRE(), "[hidden]");
  RE2::GlobalReplace(&t, emailRE(), "[hidden]");
  RE2::GlobalReplace(&t, ipv4RE(), "[hidden]");
  maskIPv6(t);
  RE2::GlobalReplace(&t, keyedValueRE(), "\\1\\2[hidden]");
  return t;
}

}  // namespace qm::desk
