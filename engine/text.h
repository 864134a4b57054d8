// Text in one OpenType font (plus an optional fallback font for the code
// points it lacks): faces at any fractional pixel size, shaped with
// HarfBuzz, rasterised with FreeType, glyphs cached in an atlas.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/image.h"

namespace qm::engine {

struct FontData;  // the parsed font file, defined by the implementation

// A parsed font file. The bytes must outlive the source (embedded files do).
class FontSource {
 public:
  static std::expected<std::shared_ptr<FontSource>, std::string> fromBytes(std::span<const unsigned char> bytes);
  const std::shared_ptr<FontData>& data() const { return data_; }
  // A second font for the code points this one has no glyph for: such runs
  // are shaped and drawn with it at the same size and on the same baseline,
  // and measured the same way. Set it before the first face draws or
  // measures; a font cannot be its own fallback, and the fallback's own
  // fallback is not consulted.
  void setFallback(std::shared_ptr<FontSource> fallback);

 private:
  std::shared_ptr<FontData> data_;
};

struct FaceData;  // per-size state: metrics, shaping cache, glyph atlas

struct FaceMetrics {
  double ascent = 0, descent = 0;  // both positive, in pixels
  double lineHeight = 0;           // ascent + descent + line gap
};

// The font at one size in pixels. Cheap to copy; copies share the caches.
class Face {
 public:
  Face() = default;
  Face(std::shared_ptr<FontSource> src, double sizePx);
  explicit operator bool() const { return data_ != nullptr; }
  double size() const;
  FaceMetrics metrics() const;
  // The pen advance of the whole text, in pixels, as drawText moves it.
  double advance(std::string_view utf8) const;
  // Pen advance of each code point's cluster start, for caret placement:
  // offsets[i] is the x before code point i; offsets.size() = code points + 1.
  std::vector<double> caretOffsets(std::string_view utf8) const;

  const std::shared_ptr<FaceData>& data() const { return data_; }

 private:
  std::shared_ptr<FaceData> data_;
};

// Draws one line with the top-left of its line box at (x, y) in dst's
// coordinates (the baseline lies ascent below y). The glyphs are white
// coverage multiplied by the colour scale.
void drawText(Image& dst, std::string_view utf8, const Face& face, double x, double y, const ColorScale& cs);

// Rasterises, on a thread of its own with its own handle on the font, the
// glyphs that text's code points map to, at each face's size: a scene's
// common letters at the sizes its first frame draws, asked for as it is
// entered. A face that then draws such a glyph for the first time takes its
// coverage from there (the same bytes) instead of rasterising it in the
// frame; until the thread is done with that face, and for any other glyph,
// the frame rasterises as before, never waiting. The faces of the first
// face's font only; a face done already keeps its glyphs, and a new call
// ends the work of an earlier one still running (its unfinished faces are
// asked for anew).
void prepareGlyphs(std::span<const Face> faces, std::string_view text);

}  // namespace qm::engine
