/*
 * Percent-encodes text for request paths and queries. Both the segment and the query builders go
 * through one escaping loop, and only segments can be refused.
 */
#include "core/auth/path.h"

namespace qm::auth {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void escInto(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  // The unsigned type keeps bytes from 0x80 up positive, so both table indexes stay within 0 to
  // 15: "/" is 0x2F and gives "%2F".
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
}

template <class Pairs>
std::string buildQuery(const Pairs& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    // An empty result marks the first pair, so {a, "b c"}, {d, ""} gives "?a=b%20c&d=".
    out.push_back(out.empty() ? '?' : '&');
    escInto(out, k);
    out.push_back('=');
    escInto(out, v);
  }
  return out;
}

}  // namespace

std::expected<std::string, Error> pathSeg(std::string_view text) {
  // The search also finds nothing in empty text, so one test covers both refusals.
  if (text.find_first_not_of('.') == std::string_view::npos) return std::unexpected(Error(ErrPathSegment));
  std::string out;
  out.reserve(text.size());
  escInto(out, text);
  return out;
}

std::string queryEsc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  escInto(out, text);
  return out;
}

std::string query(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  return buildQuery(pairs);
}

std::string query(const QueryPairs& pairs) { return buildQuery(pairs); }

}  // namespace qm::auth
