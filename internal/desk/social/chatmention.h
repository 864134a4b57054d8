// Mention completion in the chat input: "@" and the start of a player's
// name opens a list of matching names (asked of the world server with
// "chat_names", once per word) above the input; arrows move through it,
// Tab or Enter puts the name into the text, Escape closes it for that word.
// UI thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct playScene;

// The completion's state (the social state's mn).
struct mentionState {
  std::vector<std::string> names;  // the last answer, in the server's order
  std::string got, asked;          // the lower-case words answered and asked last
  bool busy = false;
  int sel = 0;
  std::string dismissed;  // the lower-case word Escape closed the list on
};

// A letter, a digit or "_".
bool isNameRune(char32_t r);
// The mention at the caret (code points): the index of its "@", the word up
// to the caret, and whether one is active (2 name characters or more after
// an "@" that starts the text or follows no name character).
struct mentionHit {
  int at = 0;
  std::string word;
  bool on = false;
};
mentionHit mentionAt(std::string_view text, int caret);
// The names of the last answer that begin with the word, in any case.
std::vector<std::string> mentionList(const mentionState& m, std::string_view word);
// Asks for names when the word changed; clears the state without a mention.
void mentionTick(playScene& s);
// Writes "@name " in place of the typed word; nothing when it would not fit.
void mentionPick(playScene& s, const std::string& name);
// The list's keys this frame; true when it took them (the kit sees none).
bool mentionKeys(playScene& s);
// Draws the list above the input field f, a row for every shown name; a
// click on a row picks it.
void drawMentionList(playScene& s, Image& dst, rect f);

}  // namespace qm::desk
