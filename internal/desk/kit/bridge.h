// The bridges that take the keyboard work of the focused input in touch mode
// (the phone layout): the host's native text box (`nedit`) when the host
// supplies one, else an engine text-input composer with the on-screen
// keyboard (`mkb`). On the desktop the host hooks stay empty, touch mode is
// off and neither bridge runs; the calls are fixed so that any host can attach.
//
// A masked input (a password) hands no surrounding text to the host's box or
// the input method: they see only what is typed in the session.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/editor.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;

// ---- the host's hooks (set only by the phone host) ----
// Opens the host's text box (again when the program changed the text under
// an open one). The selection is in UTF-16 code units.
inline std::function<void(const std::string& text, int selStart, int selEnd, bool masked, bool multi, int max)>
    nativeEditOpen;
// Closes the host's text box when the program ended the edit.
inline std::function<void()> nativeEditClose;
// Asks the host to show the on-screen keyboard.
inline std::function<void()> showKeyboardFn;
// Set (to non-zero) by the host when the user hid the keyboard; read and cleared once a tick.
inline std::atomic<int32_t> kbPhoneHidden{0};
// A diagnostic text the host may set for the keyboard line.
inline std::atomic<std::shared_ptr<const std::string>> kbDiag;

// ---- package state ----
inline int inputFrame = 0;          // input ticks counted in touch mode
inline bool kbHidden = false;       // the user dismissed the keyboard: keys go to the editor itself
inline std::atomic<int32_t> kbAsks{0};  // how often the keyboard was asked to show

// ---- the native text box ----

// The host's text and selection (UTF-16 code units).
struct nativeTyped {
  std::string text;
  int selStart = 0;
  int selEnd = 0;
};

// Shared with the host's thread: every field is read and written under mu.
// The host's glue fills pending and done.
struct nativeEditor {
  std::mutex mu;
  std::optional<nativeTyped> pending;
  bool done = false;
  bool enter = false;
  bool open = false;
  std::string* target = nullptr;  // the input's text variable; its identity tells inputs apart
  std::string applied;            // the text as last handed to or taken from the host
  int seen = 0;                   // input tick of the last pump
  int closeAt = 0;                // input tick at which the edit closes after done; 0 none
  bool blur = false;              // the edit closed itself this tick: the input drops its focus

  // The focused input's frame while nativeEditOpen is set; always true (handled).
  bool pump(std::string& text, editor& ed, editOpts o);
  // Ends the edit; tell: let the host know through nativeEditClose.
  void close(bool tell);
};

// ---- the engine's text-input composer, as the keyboard bridge sees it ----

// What an input method session starts with.
struct composeSession {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // caret bounds in device pixels
  std::string before, after;          // the text around the caret; empty for a password
};

// Text the input method committed.
struct composeCommit {
  std::string text;
  // The surrounding text it replaces, in runes relative to the caret
  // (replaceFrom ≤ 0 ≤ replaceTo); {0, 0}: it replaces nothing.
  int replaceFrom = 0, replaceTo = 0;
  // With a replacement: the surrounding text before and after the replaced range.
  std::string before, after;
};

struct composerHooks {
  std::function<std::optional<composeSession>()> newSession;
  std::function<void(const std::string& composition)> onComposition;
  std::function<void(const composeCommit& commit)> onCommit;
  std::function<void()> onEndByUser;
};

struct textComposer {
  virtual ~textComposer() = default;
  // One frame: passes the input method's news to the hooks. Returns whether
  // it took this frame's input; an error ends the composer.
  virtual std::expected<bool, std::string> update() = 0;
  // Ends the session, committing a composition in progress through onCommit.
  virtual void finish() = 0;
};

// A composer over the engine's text input and input-method composition.
std::unique_ptr<textComposer> engineComposer(composerHooks h);
// The composer the keyboard bridge makes (replaceable for other hosts and tests).
inline std::function<std::unique_ptr<textComposer>(composerHooks)> newComposer = engineComposer;

// ---- the phone keyboard ----

// UI thread only.
struct mobileKeyboard {
  std::unique_ptr<textComposer> c;
  std::string* target = nullptr;
  editor* ed = nullptr;
  editOpts opts;  // max is used; nav is never kept
  std::string before, after;
  std::string comp;
  std::string applied;
  int seen = 0;
  int showIn = 0;
  bool dropC = false;  // the user ended the session inside the composer's update

  // The focused input's frame; false when the editor must read the keys itself.
  bool pump(std::string& text, editor& ed, editOpts o);
  void close();

  // composer callbacks
  std::optional<composeSession> newSession();
  void onComposition(const std::string& composition);
  void onCommit(const composeCommit& commit);
  void onEndByUser();
  // Writes composition into the text between before and after, caret after it.
  void show(const std::string& composition);
  void maybeShow();
};

inline nativeEditor nedit;
inline mobileKeyboard mkb;

// Once per tick in touch mode, from the input tick: the keyboard first.
void tickMobileKeyboard();
void tickNativeEdit();
// In touch mode: whether the native edit closed itself this tick (and clears it).
bool nativeBlurTaken();
// The phone build's keyboard line, once the keyboard was asked for, near the
// bottom of a w × h screen.
void drawKeyboardDiag(Image& target, int w, int h);
// Forgets both bridges' state without telling the host or committing (for tests).
void resetBridges();

// ---- the web build's text boxes ----

// The host page lays a text box of its own over each text field of a frame.
inline std::function<void(const std::vector<rect>&)> publishBoxes;
inline std::vector<rect> boxRects;  // logical pixels: the fields note theirs as they draw (web build)
inline std::vector<rect> boxesNow;  // page pixels, as last handed to the host
// Hands changed rectangles to the host; the kit's frame end calls it.
void publishBoxesNow();

// A text in double quotes with quotes, backslashes and control characters
// escaped (diagnostic and progress lines).
std::string quoteText(std::string_view s);

}  // namespace qm::desk
