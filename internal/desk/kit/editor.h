// The one text-editing engine behind every text input: caret, selection,
// typed characters, editing keys, clipboard shortcuts, clicks and drags on a
// text the caller owns. It draws nothing. It also holds the word rules, the
// paste filter, the hit test and the breaking of a text into visual lines.
// Every position here is a code-point (rune) index, never a byte offset.
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/input.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

// One visual line of a text, runes [start, end). The newline of a hard break
// belongs to neither line; at a soft break one line ends where the next begins.
struct vline {
  int start = 0;
  int end = 0;
  bool operator==(const vline&) const = default;
};

// Line navigation a multi-line input hands to the editor.
struct lineNav {
  std::function<int(int index)> lineStart;  // start of the visual line holding index
  std::function<int(int index)> lineEnd;    // end of that visual line
  // The index one visual line up (dir −1) or down (+1); may fill *wantX when it is negative.
  std::function<int(int index, int dir, double* wantX)> vertical;
};

// The options of one input, passed on every call.
struct editOpts {
  int max = 0;                  // rune limit; 0 or less: none
  bool multi = false;           // multi-line input
  bool masked = false;          // a password: shown masked, never copied out
  const lineNav* nav = nullptr; // multi-line inputs only
};

using editClock = std::chrono::steady_clock;
using keyTest = std::function<bool(engine::Key)>;

// Caret, selection, scroll and click state of one input; the zero value is
// ready for use.
struct editor {
  int caret = 0;
  int anchor = 0;
  std::string seen;   // the text as the editor last left it
  bool seenOK = false;
  double scrollX = 0; // single-line field: horizontal scroll, kept by its drawing
  int scrollLine = 0; // multi-line area: first visible visual line, kept by its drawing
  double wantX = -1;  // x remembered for Up and Down; −1 none
  bool dragging = false;
  editClock::time_point lastClick{};
  int clickN = 0;     // 1 single, 2 double, 3 or more triple
  int clickX = 0, clickY = 0;

  // The keyboard handling of one frame, while the input has the focus and
  // before it is drawn. Returns whether the text changed.
  bool keys(std::string& text, editOpts o);
  // The mouse handling of one frame, from the input's drawing while it has
  // the focus: r is the input's box, rs the runes as displayed (mask
  // characters for a password), at maps a logical point to a rune index.
  void mouse(rect r, const std::vector<std::string>& rs, const std::function<int(double x, double y)>& at);
  // Replaces the selection with s, keeping the rune limit max (≤ 0: none);
  // runes beyond the limit are dropped. Returns whether the text changed.
  bool insert(std::string& text, std::span<const char32_t> s, int max);
  // The editing keys proper: movement, deletion, clipboard and select-all.
  // rep and once decide what counts as a press. Returns whether the text changed.
  bool edit(std::string& text, editOpts o, bool ctrl, bool shift, const keyTest& rep, const keyTest& once);

  // Caret and anchor to the end when text is not what the editor last left,
  // else clamped to it. The inputs' drawing calls it too.
  void follow(std::string_view text);
};

// ---- word rules ----
// A letter, a decimal digit or the underscore.
bool isWordRune(char32_t r);
// The start of the word at or before i (0 when none).
int wordLeft(std::span<const char32_t> rs, int i);
// The start of the next word after i, or the rune count; i beyond the end is returned as it is.
int wordRight(std::span<const char32_t> rs, int i);
// The run around rune i of one class (word runes, white space, the rest) as [lo, hi); (0, 0) on an empty text.
std::pair<int, int> wordAt(std::span<const char32_t> rs, int i);

// The paste filter: CR LF and lone CR become LF; a newline stays in a
// multi-line input and becomes a space otherwise; a tab becomes a space;
// control characters, DEL and format characters are dropped.
std::vector<char32_t> cleanPaste(std::string_view s, bool multi);

// True in the tick the key went down, then from 27 ticks held every third tick.
bool keyRepeat(engine::Key k);
bool ctrlDown();
bool shiftDown();

// ---- geometry ----
// The caret index nearest to x (logical pixels from the text's start) in the
// runes drawn at size; 0 for x ≤ 0 or no runes.
int indexAtX(const std::vector<std::string>& runes, double size, double x);
// The text broken into visual lines of at most width w at size: hard breaks
// at newlines, soft breaks after the last space that fits, a word wider than
// w cut where it stops fitting; at least one rune a line.
std::vector<vline> layoutText(std::span<const char32_t> rs, double size, double w);
// The visual line that holds the caret; a caret at a soft break belongs to the later line.
int lineOf(const std::vector<vline>& lines, int caret);

// ---- replaceable sources, read on every use ----
// The clock for click timing.
inline std::function<editClock::time_point()> editNow = [] { return editClock::now(); };

}  // namespace qm::desk
