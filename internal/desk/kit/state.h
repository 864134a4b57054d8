// Widget state kept across frames (fields, focus, Tab order, choices,
// checks, scroll positions, the modal dialog, the wrap cache), the scrolling
// pane that lays widgets out in rows, and the one modal dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/input.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/editor.h"

namespace qm::desk {

// One single-line text input, kept by the kit by id.
struct field {
  std::string id;
  std::string label;
  std::string value;
  std::string hint;  // drawn in the dim colour while the value is empty
  bool masked = false;
  bool focused = false;
  int max = 0;
  editor ed;
  const void* owner = nullptr;  // the screen that drew it last (kitState::scope)

  // Keyboard handling for one frame (the kit calls it for the focused field).
  void update();
  // Draws the field in r and handles its mouse input; blink is the caret's phase.
  void draw(Image& dst, rect r, bool blink);
};

struct scrollState {
  double y = 0;  // offset, 0 at the top
  double h = 0;  // content height measured by the last frame
};

struct modalState {
  std::string text;
  std::string ok;
  std::string kind;  // "", "good" or "danger"
  bool input = false;
  bool secret = false;  // the input is a code or a password: drawn masked under the hide switch, kept nowhere
  std::string hint;
  std::function<void(bool ok, const std::string& text)> done;
  bool armed = false;
  const void* owner = nullptr;  // the screen that asked it (kitState::scope)

  void update();
  void finish(bool ok);
};

// The wrap cache's key: the text, its size, the whole width and the mask
// switch. Looked up by a view of the text, so that a hit copies nothing; the
// hash is made once per lookup and kept in the stored key.
struct wrapKeyView {
  std::string_view s;
  double size = 0;
  int w = 0;
  bool hide = false;
  size_t hash = 0;
};
struct wrapKey {
  std::string s;
  double size = 0;
  int w = 0;
  bool hide = false;
  size_t hash = 0;
  wrapKeyView view() const { return {s, size, w, hide, hash}; }
};
size_t wrapHash(std::string_view s, double size, int w, bool hide);
struct wrapKeyHash {
  using is_transparent = void;
  size_t operator()(const wrapKey& k) const { return k.hash; }
  size_t operator()(const wrapKeyView& k) const { return k.hash; }
};
struct wrapKeyEq {
  using is_transparent = void;
  static bool same(const wrapKeyView& a, const wrapKeyView& b) {
    return a.hash == b.hash && a.size == b.size && a.w == b.w && a.hide == b.hide && a.s == b.s;
  }
  bool operator()(const wrapKey& a, const wrapKey& b) const { return same(a.view(), b.view()); }
  bool operator()(const wrapKeyView& a, const wrapKey& b) const { return same(a, b.view()); }
  bool operator()(const wrapKey& a, const wrapKeyView& b) const { return same(a.view(), b); }
};
// A text wrapped to a width: its lines and, once a text block has drawn it,
// each line's height and the block's, so that a block outside the pane is
// passed over without a look at its lines.
struct wrappedText {
  std::vector<std::string> lines;
  std::vector<double> heights;  // empty until measured
  double height = 0;
};

struct kitState {
  std::string section;
  std::unordered_map<std::string, desk::field> fields;  // element references stay valid
  std::string focus;
  std::unordered_map<std::string, rect> focusRects;
  rect lastFocusRect;
  bool keepFocus = false;
  bool skipTab = false;
  std::vector<std::string> order;
  std::vector<std::string> lastOrder;
  std::string enterID;
  std::unordered_map<std::string, bool> open;
  std::unordered_map<std::string, std::string> sel;
  std::unordered_map<std::string, bool> checks;
  std::unordered_map<std::string, scrollState> scrolls;
  std::unordered_map<wrapKey, wrappedText, wrapKeyHash, wrapKeyEq> wrap;
  bool hold = false;
  std::unique_ptr<modalState> modal;
  // Keys a widget has answered this tick (an Escape that closed a drop-down
  // list): keyJust no longer reports them, so that the screen below does
  // not act on the same press. Emptied at the start of every tick and at the
  // end of every drawn frame.
  std::vector<engine::Key> taken;
  // The screen the kit serves now: a dialog asked or a box made belongs to
  // it. The shell sets it to the current scene, and to none while one scene
  // hands over to the next; a dialog lives no longer than its screen.
  const void* scope = nullptr;
  bool consumed = false;
  // The record of labelled rectangles (tests and the screenshot tour find
  // widgets by it): while recording is on, note files r under its label.
  bool recording = false;
  std::unordered_map<std::string, rect> noted;
  void note(std::string_view label, rect r);

  std::string value(const std::string& id) const;
  void setValue(const std::string& id, std::string_view text);
  desk::field& field(const std::string& id, std::string_view label, int max);
  // Drops the box id whole, its value and the editor's copy of it, so that a
  // password leaves nothing behind; the box takes the focus no more.
  void forget(const std::string& id);
  // Forgets every box made for the screen owner, as forget does.
  void forgetBoxesOf(const void* owner);
  // Forgets every box: nothing one person typed is left for the next.
  void forgetAllBoxes();
  // Drops every wrapped text that holds secret, so that a secret let go of
  // leaves no copy behind in the wrap cache.
  void forgetWrapped(std::string_view secret);
  void focusOn(const std::string& id);
  // Puts s at the caret of field id (replacing a selection), whole or not
  // at all when the field's limit leaves no room for all of it, and gives
  // the field the focus; nothing without the field.
  void insertAtCaret(const std::string& id, std::string_view s);
  bool submitted(const std::string& id) const;
  std::string choice(const std::string& id) const;
  void setChoice(const std::string& id, std::string_view v);
  void setCheck(const std::string& id, bool v);
  scrollState& scroll(const std::string& id);
  void resetScroll(const std::string& id);
  void noteFocus(const std::string& id, rect r);
  void releaseFocusAfterClick(int x, int y);
  bool modalOn() const;
  // Marks k as answered for the rest of this tick.
  void takeKey(engine::Key k);
  // The kit's per-tick input: the open dialog, else the focused box (its
  // typing, Tab and Enter). Escape with a drop-down list open and no dialog
  // closes the list and is taken: one Escape closes only the top-most thing.
  void update();
  void endFrame();
};

// The one kit of the program.
inline kitState kit;

// The open drop-down: its id (marked in the kit's open map while open) and
// its list's rectangle. A click on an open list reaches no widget under it.
inline std::string dropID;
inline rect dropList;


// Layout values; the play scene's layout step switches them for the phone.
inline double inputBoxH = 30;
inline double inputCellH = 52;
inline double inputLabelH = 20;
inline double paneBtnH = 30;
inline double paneLinkH = 24;
inline double paneCheckH = 26;
// Panes draw even what lies outside their clip (node blocks and timelines).
inline bool paneShowAll = false;

struct opt;
struct dropResult;
struct sliderResult;
struct trow;
struct tableClick;
struct chartSeries;
struct barPart;

struct boxMark {
  double y0 = 0;
  double ind = 0;
  double w = 0;
  RGBA edge{};  // zero alpha means gold
};

// A scrolling rectangle that lays widgets out in rows; made fresh each frame.
struct pane {
  std::string id;
  rect lastBtn;
  rect r;
  Image dst;
  scrollState* sc = nullptr;
  double w = 0;
  double cx = 0, cy = 12;
  double rowH = 0;
  double dy = 0;
  bool rowBox = false;
  double ind = 0;
  std::string kind;
  int boxDepth = 0;
  std::optional<boxMark> autoBox;  // the open automatic node (pics.h)
  bool tight = false;
  rect port;

  void end();
  rect place(double w, double h);
  void nl();
  void gap(double n);
  rect abs(double x, double y, double w, double h) const;
  bool vis(rect rr) const;
  bool hit(rect rr);

  // text rows
  rect textBlockW(std::string_view text, double size, RGBA c, double width);
  rect textBlock(std::string_view text, double size, RGBA c);
  rect text(std::string_view text, double size, RGBA c);
  void body(std::string_view t);
  void good(std::string_view t);
  void bad(std::string_view t);
  void dim(std::string_view t);
  void h2(std::string_view t);
  void h3(std::string_view t);
  void h3W(std::string_view t, double width);
  void status(std::string_view t, bool isBad);
  // A message under a box that comes and goes as the person types (a
  // check's answer, a warning): while empty it keeps the room of one line of
  // size 14, so that the boxes below stay where the pointer aims.
  void message(std::string_view t, RGBA c, double size = 14);
  // A tag alone on its row that comes and goes the same way: shown or not,
  // the row keeps its room.
  void tagRow(std::string_view t, RGBA c, bool shown);
  void kv(std::string_view key, std::string_view value);
  void tag(std::string_view t, RGBA c);
  void label(std::string_view t, RGBA c);

  // widgets
  bool button(std::string_view label, bool enabled = true, std::string_view kind = "");
  bool buttonWith(std::string_view label, bool enabled, std::string_view kind, const Image* icon);
  bool link(std::string_view label);
  // A text field; hint, when given, becomes the field's in-box hint.
  desk::field& input(const std::string& id, std::string_view label, double width, int max,
                     std::string_view hint = {});
  bool checkboxNoted(const std::string& id, std::string_view label, std::string_view note, bool def, const Image* icon);
  bool checkbox(const std::string& id, std::string_view label, bool def);
  bool checkboxWith(const std::string& id, std::string_view label, bool def, const Image* icon);
  void meter(double fraction, double width, RGBA c);
  void spark(const std::vector<double>& values, double width);
  // Drop-downs (select.h): the choice lives in the kit's sel under id.
  dropResult dropdownIcons(const std::string& id, std::string_view caption, const std::vector<opt>& opts,
                           const std::string& def, const std::function<Image(const std::string&)>& iconOf);
  dropResult dropdown(const std::string& id, std::string_view caption, const std::vector<opt>& opts,
                      const std::string& def);
  // Sliders (slider.h).
  sliderResult slider(const std::string& id, std::string_view label, int pct);
  sliderResult sliderIn(const std::string& id, rect rt, int val, int lo, int hi);
  // The table and the chart (table.h).
  tableClick table(const std::vector<std::string>& headings, const std::vector<double>& fractions,
                   const std::vector<trow>& rows);
  void chart(std::string_view title, const std::vector<int64_t>& times, const std::vector<chartSeries>& series,
             const std::function<std::string(double)>& format, double floor);
  boxMark beginBox(std::string_view title);
  void endBox(const boxMark& m);
  // Node blocks (pics.h): a coloured header band of a kind opening a
  // block that endBox closes; the automatic node of a sub-heading in a pane
  // with a kind (true: the heading became the node's title); a thin stacked
  // timeline bar with its labels below.
  boxMark beginNode(std::string_view kind, std::string_view title, std::string_view tag);
  bool autoNode(std::string_view title);
  void timeline(const std::vector<barPart>& parts);
};

pane beginPane(Image& dst, const std::string& id, rect r);

const std::vector<std::string>& wrapCached(std::string_view text, double size, double width);
// The cache's whole entry for the text (its line heights not yet measured on first use).
wrappedText& wrapEntry(std::string_view text, double size, double width);
std::string fit(std::string_view text, double size, double width);
double fitSize(std::string_view text, double width, double size);
std::string fitWords(std::string_view text, double size, double width);
bool blinkOn();
void drawIconAt(Image& dst, const Image* icon, double x, double y);

// ---- the tap shield ----
void shield(rect r);
bool clickedIn(rect r, rect clip);
void endShieldFrame(const void* owner);
bool shieldCovers(const void* owner, int x, int y);
inline std::vector<rect> shieldCur;
inline std::vector<rect> shieldPrev;
inline const void* shieldOwner = nullptr;

// ---- the modal dialog ----
inline const std::vector<std::string> cancelWords = {"Cancel", "No", "Stay", "Back", "Not now",
                                                     "Never mind", "Close", "Choose again", "Keep"};
void ask(std::string_view text, std::string_view okLabel, std::string_view kind, bool withInput,
         std::string_view hint, std::function<void(bool, const std::string&)> done);
void confirm(std::string_view text, std::string_view okLabel, std::string_view kind, std::function<void()> yes);
// Answers the open dialog as cancelled, and any its answer opens in turn
// (a few rounds at most; past them the dialog is dropped unanswered).
void cancelDialog();
// ask with an input for a secret (a two-factor or recovery code): its box is
// drawn masked while the confidential-text switch is on, and is emptied,
// the editor's copy with it, when the dialog closes.
void askSecret(std::string_view text, std::string_view okLabel, std::string_view kind, std::string_view hint,
               std::function<void(bool, const std::string&)> done);
void drawModal(Image& dst, double W, double H);
// Where drawModal puts the open dialog's box on a W × H screen, and the
// dialog's text wrapped for it; an empty box when no dialog is open.
struct modalBox {
  rect box;
  std::vector<std::string> lines;
};
modalBox modalLayout(double W, double H);
bool modalButton(Image& dst, rect r, std::string_view label, std::string_view kind);
// The engine's test of a key pressed this frame (replaceable).
inline std::function<bool(engine::Key)> keyJustHook = engine::isKeyJustPressed;
// Whether k was just pressed and no widget has answered it this tick.
inline bool keyJust(engine::Key k) {
  for (engine::Key t : kit.taken)
    if (t == k) return false;
  return keyJustHook ? keyJustHook(k) : engine::isKeyJustPressed(k);
}
bool enterPressed();
bool isCancelLabel(std::string_view label);

}  // namespace qm::desk
