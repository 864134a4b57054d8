/*
 * Percent-encodes text so that it can be put into a query.
 */
#include "core/game/url.h"

#include <cctype>

namespace qm::game {

std::string queryEscape(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, since a negative char would break isalnum and the hex index; a space becomes %20.
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace qm::game
