/*
 * Measures, wraps and draws text for the kit. drawText and textWidth first pass the string through
 * the mask, then hand it to drawMasked and widthMasked, which split it alike, at spacers and then
 * at emoji, so that text lands where it was measured. Positions and sizes come in unscaled units,
 * and drawPlain multiplies them by uk just before the engine call. Faces are cached by font source
 * and size. wrap and fitLabel build on textWidth.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "engine/embed.h"
#include "engine/text.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/mask.h"
#include "internal/desk/kit/emoji.h"

namespace qm::embed {
const qm::engine::EmbeddedFS& font();
const qm::engine::EmbeddedFS& fallbackfont();
}

namespace qm::desk {

namespace {
// Declared early because fallbackFont, outside the unnamed namespace, uses it before its
// definition.
std::shared_ptr<engine::FontSource> builtInFont(const engine::EmbeddedFS& fs, const char* name);
}  // namespace

const std::shared_ptr<engine::FontSource>& fallbackFont() {
  static const std::shared_ptr<engine::FontSource> src = builtInFont(embed::fallbackfont(), "DejaVuSans.ttf");
  return src;
}

namespace {

constexpr char kSpacer = '\x1e';  // U+001E: each one leaves 0.2 × size of room

// One of the built-in fonts, parsed. They are part of the program, so a
// failure here is a broken build and the run cannot go on.
std::shared_ptr<engine::FontSource> builtInFont(const engine::EmbeddedFS& fs, const char* name) {
  auto bytes = fs.open(name);
  if (!bytes) {
    std::fprintf(stderr, "desk: the built-in font %s is missing from the program\n", name);
    std::abort();
  }
  auto f = engine::FontSource::fromBytes(*bytes);
  if (!f) {
    std::fprintf(stderr, "desk: the built-in font %s cannot be read: %s\n", name, f.error().c_str());
    std::abort();
  }
  return *f;
}

// The built-in font, parsed on first use, with the fallback font for the
// characters it has no glyph for (arrows and other symbols the texts use).
const std::shared_ptr<engine::FontSource>& fontSource() {
  static const std::shared_ptr<engine::FontSource> src = [] {
    auto f = builtInFont(embed::font(), "Mplus1-Regular.otf");
    f->setFallback(fallbackFont());
    return f;
  }();
  return src;
}

// The size is compared exactly, and it is the scaled one when drawPlain asks: size 14 at uk 1.5 is
// stored under 21.
struct faceKey {
  const engine::FontSource* src;
  double size;
  bool operator==(const faceKey&) const = default;
};
struct faceKeyHash {
  size_t operator()(const faceKey& k) const {
    return std::hash<const void*>()(k.src) * 31 + std::hash<double>()(k.size);
  }
};
struct faceEntry {
  std::shared_ptr<engine::FontSource> src;  // keeps the key's pointer from being reused
  engine::Face face;
};
std::unordered_map<faceKey, faceEntry, faceKeyHash> faces;

// The label font wins over the global one, and the built-in font serves when neither is set.
const std::shared_ptr<engine::FontSource>& chosenFont() {
  if (skinLabelFont) return skinLabelFont;
  if (skinGlobalFontNow) return skinGlobalFontNow;
  return fontSource();
}

bool hasSpacer(std::string_view s) { return s.find(kSpacer) != std::string_view::npos; }

// Calls f with the stretches between spacers, empty ones included, so n spacers give n + 1 parts
// and a text without any gives itself.
template <class F>
void forParts(std::string_view s, F&& f) {
  size_t from = 0;
  for (;;) {
    size_t at = s.find(kSpacer, from);
    f(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return;
    from = at + 1;
  }
}

// Width of an already masked text.
double widthMasked(std::string_view s, double size) {
  // The parts hold no spacer, so the recursion goes one level deep. Two spacers at size 10 make
  // three parts and two gaps of 2, which adds 4.
  if (hasSpacer(s)) {
    double w = 0;
    int parts = 0;
    forParts(s, [&](std::string_view part) {
      w += widthMasked(part, size);
      ++parts;
    });
    return w + (parts - 1) * 0.2 * size;
  }
  std::vector<richPiece> pieces = splitEmoji(s);
  if (pieces.empty()) return rawWidth(s, size);
  return richWidth(pieces, size);
}

void drawMasked(Image& dst, std::string_view s, double x, double y, double size, RGBA c) {
  if (hasSpacer(s)) {
    bool first = true;
    forParts(s, [&](std::string_view part) {
      // The gap goes before each part but the first, which gives the same parts - 1 gaps as
      // widthMasked counts.
      if (!first) x += 0.2 * size;
      first = false;
      drawMasked(dst, part, x, y, size, c);
      x += widthMasked(part, size);
    });
    return;
  }
  std::vector<richPiece> pieces = splitEmoji(s);
  // An empty list means that no emoji was found, and the text is drawn whole.
  if (pieces.empty()) {
    drawPlain(dst, s, x, y, size, c);
    return;
  }
  for (const richPiece& p : pieces) {
    if (!p.text.empty()) {
      drawPlain(dst, p.text, x, y, size, c);
      x += rawWidth(p.text, size);
    } else {
      // A piece with empty text is an emoji. x moves on by its advance whether or not a picture
      // was drawn.
      drawEmojiPic(dst, p, x, y, size);
      x += pieceAdvance(p, size);
    }
  }
}

}  // namespace

engine::Face textFace(double sizePx) {
  const std::shared_ptr<engine::FontSource>& src = chosenFont();
  faceKey key{src.get(), sizePx};
  auto it = faces.find(key);
  // The entry takes its own share of the font source, and the caller gets a copy of the face, so
  // dropFaces leaves faces already handed out alone.
  if (it == faces.end()) it = faces.emplace(key, faceEntry{src, engine::Face(src, sizePx)}).first;
  return it->second.face;
}

void dropFaces() { faces.clear(); }

void drawText(Image& dst, std::string_view s, double x, double y, double size, RGBA c) {
  if (s.empty()) return;
  if (maskNeeded(s)) {
    std::string m = mask(s);
    drawMasked(dst, m, x, y, size, c);
  } else {
    drawMasked(dst, s, x, y, size, c);
  }
}

double textWidth(std::string_view s, double size) {
  if (s.empty()) return 0;
  // The masked string is a temporary that lives until the whole return expression is done, so the
  // view into it stays valid.
  if (maskNeeded(s)) return widthMasked(mask(s), size);
  return widthMasked(s, size);
}

// Does no masking of its own: callers pass text that has been through the mask.
void drawPlain(Image& dst, std::string_view s, double x, double y, double size, RGBA c) {
  if (s.empty() || !dst) return;
  engine::Face face = textFace(size * uk);
  engine::ColorScale cs;
  cs.scaleWithColor(c);
  engine::drawText(dst, s, face, x * uk, y * uk, cs);
  if (layoutNotes) {
    // The letters' band, cap height to baseline: lines set close together
    // touch with their line boxes but not with their letters.
    double base = y + face.metrics().ascent / uk;
    // The face was made at size * uk, so its advance is divided by uk to bring the note back to
    // unscaled units. At size 20 the band is 14 high and ends on the baseline.
    noteLayout(layoutNote::text, {x, base - 0.7 * size, face.advance(s) / uk, 0.7 * size}, clipOf(dst), s);
  }
}

std::vector<std::string> wrap(std::string_view s, double size, double maxW) {
  // The whole text is masked before it is broken, so the mask sees it in one piece and not cut
  // over several lines.
  std::string masked = mask(s);
  std::string_view text(masked);
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    size_t nl = text.find('\n', from);
    std::string_view para = text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    std::string line;
    size_t i = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (i < para.size()) {
      while (i < para.size() && space(para[i])) ++i;
      if (i >= para.size()) break;
      size_t j = i;
      while (j < para.size() && !space(para[j])) ++j;
      std::string_view word = para.substr(i, j - i);
      i = j;
      std::string cand = line.empty() ? std::string(word) : line + " " + std::string(word);
      // Only a line that already holds a word is broken, so a word wider than maxW gets a line to
      // itself, uncut. A candidate exactly maxW wide still fits.
      if (!line.empty() && textWidth(cand, size) > maxW) {
        out.push_back(std::move(line));
        cand = std::string(word);
      }
      line = std::move(cand);
    }
    // Pushed even when empty: a blank paragraph keeps its line, and an empty text gives one empty
    // line.
    out.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    from = nl + 1;
  }
  return out;
}

std::pair<std::string, double> fitLabel(std::string_view label, double size, double minSize, double w) {
  // 12 units of the width are kept free. With w 40 the room is 28: the size drops by 1 at a time
  // while the label is too wide and the size is above minSize, and fit then cuts what is still too
  // long.
  double room = w - 12;
  while (textWidth(label, size) > room && size > minSize) size -= 1;
  return {fit(label, size, room), size};
}

}  // namespace qm::desk
