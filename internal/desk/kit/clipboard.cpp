#include "internal/desk/kit/clipboard.h"

#include "engine/clipboard.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

// s as valid UTF-8 of at most maxUnits UTF-16 units.
std::string cleanText(std::string_view s, int maxUnits) {
  std::string out;
  out.reserve(s.size());
  int units = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t c = utf8::next(s, i);
    int u = c > 0xFFFF ? 2 : 1;
    if (units + u > maxUnits) break;
    units += u;
    utf8::append(out, c);
  }
  return out;
}

}  // namespace

std::string clipboardText() {
  auto r = engine::clipboardGet();
  if (!r) return {};
  return cleanText(*r, clipMaxUnits);
}

void setClipboardText(std::string_view text) {
  // The system's text must be valid Unicode; a failure leaves the clipboard as it was.
  (void)engine::clipboardSet(cleanText(text, INT32_MAX));
}

}  // namespace qm::desk
