#include "core/jsontext/parse.h"

#include <cstddef>
#include <string>

namespace qm::jsontext {

namespace {

using json = nlohmann::json;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The index just past the string that starts at text[i] (a '"'); text.size()
// when it does not end.
std::size_t pastString(std::string_view text, std::size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i + 1;
  }
  return text.size();
}

// The index just past the value that starts at text[i]. Arrays and objects
// are skipped by counting brackets, not by recursion.
std::size_t pastValue(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  if (i >= n) return n;
  if (text[i] == '"') return pastString(text, i);
  if (text[i] != '[' && text[i] != '{') {
    while (i < n && !blank(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
    return i;
  }
  std::size_t depth = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '"') {
      i = pastString(text, i);
      continue;
    }
    if (c == '[' || c == '{') ++depth;
    if ((c == ']' || c == '}') && --depth == 0) return i + 1;
    ++i;
  }
  return n;
}

std::size_t pastBlanks(std::string_view text, std::size_t i) {
  while (i < text.size() && blank(text[i])) ++i;
  return i;
}

// Whether the string token (quotes included) spells key. A key with escapes
// is decoded by the parser; it is one flat string.
bool keyIs(std::string_view token, std::string_view key) {
  if (token.size() < 2) return false;
  const std::string_view inner = token.substr(1, token.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return inner == key;
  const json k = json::parse(token, nullptr, false);
  return k.is_string() && k.get_ref<const std::string&>() == key;
}

}  // namespace

bool TooDeep(std::string_view text, int maxDepth) {
  int depth = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    switch (text[i]) {
      case '"':
        i = pastString(text, i) - 1;
        break;
      case '[':
      case '{':
        if (++depth > maxDepth) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

json Parse(std::string_view text) {
  if (TooDeep(text)) return json(json::value_t::discarded);
  return json::parse(text, nullptr, false);
}

std::optional<std::string_view> Member(std::string_view object, std::string_view key) {
  const std::size_t n = object.size();
  std::size_t i = pastBlanks(object, 0);
  if (i >= n || object[i] != '{') return std::nullopt;
  i = pastBlanks(object, i + 1);
  std::optional<std::string_view> found;
  while (i < n && object[i] == '"') {
    const std::size_t keyEnd = pastString(object, i);
    const bool match = keyIs(object.substr(i, keyEnd - i), key);
    i = pastBlanks(object, keyEnd);
    if (i >= n || object[i] != ':') return std::nullopt;
    const std::size_t start = pastBlanks(object, i + 1);
    const std::size_t end = pastValue(object, start);
    if (end == start) return std::nullopt;
    if (match) found = object.substr(start, end - start);
    i = pastBlanks(object, end);
    if (i < n && object[i] == ',') i = pastBlanks(object, i + 1);
    else break;
  }
  return found;
}

}  // namespace qm::jsontext
