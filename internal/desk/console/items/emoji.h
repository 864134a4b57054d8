// The console's Emoji tab: every emoji of the game (uploaded and built-in)
// with its kind, size and switches; uploads from a typed path or from files
// dropped on the window; a row's code, draw size, Rezor Uzevaza mark, on/off
// switch, original picture and delete. Each reply is the whole list again
// and feeds the chat's emoji store, so that every text shows the current
// pictures and sizes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/emoji.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct adminScene;

inline constexpr std::size_t emojiUploadMax = 262144;  // bytes of one uploaded picture
inline constexpr std::chrono::seconds emojiChangeLimit{60};
inline constexpr const char* emojiPictureRule = "A picture is a PNG, JPEG or GIF of at most 256 KB.";

// The file's name as an emoji name: its last element without the
// extension, lower case, every run of other characters than a-z, 0-9 and
// "_" one "_", "_" trimmed from both ends, cut to 24 characters.
std::string emojiNameFor(std::string_view path);
// "48x32" for an exact box, else "source" when large, else "default".
std::string emojiSizeWord(std::int64_t w, std::int64_t h, bool large);
// A typed draw size: "default" (empty too), "source", or w x h from 8 to 256
// a side (×, * and , read as x; one number is a square).
struct emojiSizeChoice {
  std::string mode;
  int w = 0, h = 0;
};
std::optional<emojiSizeChoice> parseEmojiSize(std::string_view text);
// A row's kind words: "uploaded", "built-in, own picture" or "built-in",
// then ", animated" for an animated picture of its own and ", N KB".
std::string emojiKindWords(const struct emojiMeta& m);
// A code as typed in the code dialog: blanks, then colons at both ends
// dropped, lower case (" :Party_Hat: " is "party_hat").
std::string emojiTypedCode(std::string_view typed);
// A path as typed: blanks, then double quotes at both ends dropped.
std::string emojiTypedPath(std::string_view typed);
// The chat's draw sizes of a reply's "emoji": one entry per emoji whose
// size is not the default, under its size key.
std::map<std::string, emojiSize> emojiSizeTable(const nlohmann::json& reply);

struct emojiTab {
  std::optional<nlohmann::json> data;  // the last reply
  std::vector<struct emojiMeta> rows;  // its "emoji", read once per reply
  bool loaded = false;                 // a load has finished
  std::string err;                     // the load's error
  std::string msg;                     // the status line
  bool bad = false;
  // The emoji whose row asked for what msg answers: the line is drawn under
  // that row, where it was pressed; empty: under the upload form.
  std::string msgAt;
  bool busy = false;  // a change is under way: the buttons are off

  void load(adminScene& s);
  void draw(adminScene& s, Image& dst, rect area);
  // Takes a reply as the document and hands its sizes and versions to the
  // chat's emoji store.
  void set(const nlohmann::json& reply);
  // Whether name is in the list, and whether it is not an uploaded one.
  std::pair<bool, bool> has(std::string_view name) const;
  // Sends one change (60 s); its answer replaces the list.
  void post(adminScene& s, nlohmann::json body, std::string done);
  // Checks one picture's size and sends its "add" or "replace".
  void uploadFile(adminScene& s, const std::string& path, const std::string& bytes, std::string name, bool premium);
  // Reads a typed path (blanks, then quotes trimmed) and uploads it under name.
  void uploadPath(adminScene& s, std::string_view typed, std::string name, bool premium);
  // Uploads the files dropped on the window in this frame.
  void takeDropped(adminScene& s);
  void codeAsk(adminScene& s, const std::string& name, const std::string& code);
  void replaceAsk(adminScene& s, const std::string& name);
  void sizeAsk(adminScene& s, const std::string& name, const std::string& code, const std::string& word);
  void say(std::string text, bool isBad) {
    msg = std::move(text);
    bad = isBad;
  }

 private:
  void drawRow(adminScene& s, struct pane& p, const struct emojiMeta& m, std::int64_t nowMs);
  // The widest row drawn so far: a row out of sight is only stepped over
  // while the pane holds rows of that width on one line.
  double rowWide = 0;
};

// Sets the Emoji tab's hooks and its record on each new console.
void installEmojiTab();

}  // namespace qm::desk
