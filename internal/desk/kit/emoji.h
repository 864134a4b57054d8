// Emoji inside text: a text is cut into plain runs and emoji pieces so that
// the kit can draw emoji as pictures beside the font's glyphs. Two forms
// exist: a named emoji written as U+E000 name U+E001, and a single code
// point of U+203C or above that has a built-in picture.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/image.h"

namespace qm::desk {

// The draw size of one emoji: both w and h above 0 is an explicit box in
// logical pixels; source draws at the picture's own size (at most 96 px);
// the zero value is font-sized.
struct emojiSize {
  int64_t w = 0, h = 0;
  bool source = false;
};

// A ready picture of the text layer: its frames, each frame's delay (ms)
// and their total; a still picture has one frame and no delays.
struct emojiPic {
  std::vector<engine::Image> frames;
  std::vector<int> delays;
  int total = 0;
  // The frame to show at a moment in Unix ms: the same everywhere on the
  // screen at the same moment, whenever the picture arrived.
  const engine::Image& frame(int64_t nowMs) const;
};
// The picture of a named emoji whose name begins "res:", given the part
// after it (a resource or picture word); set by the room that owns the
// resource pictures. Unset, or none for the word: the marker draws as an
// emoji without a picture.
inline std::function<std::optional<emojiPic>(std::string_view word)> resPicHook;

// One run of a split text: a text run exactly when text is not empty.
struct richPiece {
  std::string text;    // plain text of a text run
  std::string stem;    // built-in picture stem ("1f44d")
  std::string custom;  // name of a named emoji
  emojiSize sz;
};

// The pieces of s in order; empty when s has no byte of 0x80 or above or no emoji.
std::vector<richPiece> splitEmoji(std::string_view s);
// Advance width of plain text at the logical size, in the font of the moment.
double rawWidth(std::string_view s, double size);
// How far an emoji piece moves the pen: its box width + 4 for an explicit or
// large box, else 1.2 × size.
double pieceAdvance(const richPiece& p, double size);
// Sum of rawWidth over text pieces and pieceAdvance over emoji pieces.
double richWidth(const std::vector<richPiece>& pieces, double size);
// The picture a piece shows at this moment (its frame of now); null while missing.
engine::Image pieceImage(const richPiece& p);
// Draws one emoji piece whose line top-left is (x, y); nothing while its picture is missing.
void drawEmojiPic(engine::Image& dst, const richPiece& p, double x, double y, double size);
// The built-in stem of the first code point of u other than U+FE0F; none
// when it has no built-in picture (or u has no such code point).
std::optional<std::string> stemOf(std::string_view u);
// s with each named emoji written back as ":name:" (copying a text out).
std::string plainEmoji(std::string_view s);
// Height of a line that may hold emoji: size + 5, raised for large emoji boxes.
double lineHeight(std::string_view line, double size);

}  // namespace qm::desk
