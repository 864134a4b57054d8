// libFuzzer target: arbitrary text as a player's or a server's text. The
// emoji splitter gives pieces that are each one thing (a run of text, a
// built-in picture or a named emoji of at most 25 code points) and lose no
// text; rich text gives lines with their links in order, inside the line and
// never overlapping, and picture lines with a proper id; the formatter, fed
// the text as its format, with the first bytes choosing the arguments, never
// grows its result past its padding budget plus the escaped text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/image.h"
#include "engine/text.h"
#include "fuzz/check.h"
#include "internal/desk/kit/emoji.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/utf8.h"
#include "internal/lang/printf.h"

// Drawing and measuring need the window's fonts: the splitter and the
// mark-up reach none of them.
namespace qm::desk {
engine::Face textFace(double) { std::abort(); }
double textWidth(std::string_view, double) { std::abort(); }
void drawImg(Image&, const Image&, engine::DrawImageOptions*) { std::abort(); }
}  // namespace qm::desk
namespace qm::engine {
double Face::advance(std::string_view) const { std::abort(); }
void GeoM::scale(double, double) { std::abort(); }
void GeoM::translate(double, double) { std::abort(); }
std::expected<Image, std::string> Image::decode(std::span<const unsigned char>) { std::abort(); }
}  // namespace qm::engine

namespace {

using qm::fuzz::check;
using qm::fuzz::codePoints;

bool lowerHex(std::string_view s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  namespace desk = qm::desk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  size_t runBytes = 0;
  for (const desk::richPiece& p : desk::splitEmoji(text)) {
    check(int(!p.text.empty()) + int(!p.stem.empty()) + int(!p.custom.empty()) == 1);
    if (!p.custom.empty()) check(codePoints(p.custom) <= 25);
    runBytes += p.text.size();
  }
  // Invalid bytes come out as U+FFFD: three bytes for each at most.
  check(runBytes <= 3 * size);

  // A picture inside a line stands on a line of its own.
  for (const desk::richLine& l : desk::parseRich(text)) {
    if (!l.imgID.empty()) check(lowerHex(l.imgID) && l.text.empty() && l.spans.empty());
    int end = 0;
    for (const desk::richSpan& s : l.spans) {
      check(s.from >= end && s.from < s.to && s.to <= int(l.text.size()));
      end = s.to;
    }
  }

  // The first byte picks the arguments' kinds (two bits each), the rest is
  // the format; the texts among the arguments are the format itself.
  if (size > 0) {
    const std::string_view format = text.substr(1);
    std::vector<qm::lang::Arg> args;
    const unsigned char pick = data[0];
    for (int i = 0; i < 4; ++i) {
      switch ((pick >> (2 * i)) & 3) {
        case 0: args.emplace_back(int64_t(-1234567) * (i + 1)); break;
        case 1: args.emplace_back(uint64_t(0xFFFFFFFFFFFFFFFFull) >> i); break;
        case 2: args.emplace_back(i == 3 ? 1e308 : -0.1 / (i + 1)); break;
        default: args.emplace_back(format); break;
      }
    }
    const std::string out = qm::lang::Sprintf(format, std::span(args.data(), args.size()));
    // The padding budget, each byte of the format or of an argument escaped
    // into at most ten, and the numbers' own digits.
    check(out.size() <= 2000000 + 10 * 5 * format.size() + 4096);
  }
  return 0;
}
