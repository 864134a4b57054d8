/*
 * Draws a drop-down through the pane and hands back only its value, and reads a typed whole
 * number, giving 0 for text that is not wholly a number.
 */
#include "internal/desk/console/events/select.h"

#include <charconv>

#include "internal/desk/kit/state.h"

namespace qm::desk {

std::string drawSelect(pane& p, const std::string& id, std::string_view caption, const std::vector<opt>& opts,
                       const std::string& def) {
  return p.dropdown(id, caption, opts, def).value;
}

std::int64_t atoiOr0(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // from_chars takes a minus sign but no plus, so a leading plus is dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end check refuses leftovers: "12a" stops after 12 and gives 0.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return v;
}

}  // namespace qm::desk
