/*
 * Turns the build number text into a positive int and picks the login server address, with a
 * fallback for each.
 */
#include "internal/desk/shell/build_info.h"

#include <charconv>

namespace qm::desk {

int buildNumberOf(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Text left over, an overflow or a value below 1 all give 1: "+7" is 7, but "7a" and "0" are 1.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || n <= 0) {
    return 1;
  }
  return n;
}

int BuildNumber() { return buildNumberOf(buildNumberText); }

std::string loginServerFor(std::string_view configured, bool test) {
  if (test && !configured.empty()) return std::string(configured);
  return std::string(builtinServer);
}

}  // namespace qm::desk
