// The clipboard as plain Unicode text. Copy, cut and paste of the text
// editor and the copy buttons of the screens go through clipGet and clipSet,
// which tests replace with a fake; clipboardText and setClipboardText talk to
// the system's clipboard (through the engine).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qm::desk {

// At most this many UTF-16 code units are read from the clipboard.
inline constexpr int clipMaxUnits = 1 << 20;

// The clipboard's text, or an empty text when it holds none or cannot be
// read. Invalid UTF-8 becomes U+FFFD; a longer text is cut after
// clipMaxUnits UTF-16 units (never inside a character). Fails silently.
std::string clipboardText();
// Replaces the clipboard's content with text (invalid UTF-8 becomes U+FFFD).
// On failure the clipboard keeps what it had; nothing is logged or shown.
void setClipboardText(std::string_view text);

// Replaceable clipboard functions, read on every use.
inline std::function<std::string()> clipGet = clipboardText;
inline std::function<void(std::string_view)> clipSet = setClipboardText;

}  // namespace qm::desk
