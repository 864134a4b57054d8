// The chat's emoji picker and the world's emoji list: which built-in emoji
// show an uploaded picture, the uploaded pictures' versions and every
// emoji's draw size (the login server's sizes win for the run once they
// came), and the picker above the chat input that puts a clicked code at
// the caret. UI thread, but for the login server's sizes on their task.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "internal/desk/kit/emoji.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct playScene;

// One emoji of the world's list.
struct emojiMeta {
  std::string Name, Code, Unicode;
  bool Custom = false, Animated = false, Override = false, Premium = false, Large = false;
  bool Disabled = false;  // switched off: nobody may send it
  int64_t DrawW = 0, DrawH = 0;
  int64_t Bytes = 0;  // "size": the picture's size in bytes
  std::string Ver;
  // The explicit box when both sides are set, else the picture's own size when large.
  emojiSize size() const;
};
// Reads one entry loosely; a missing code leaves Code empty.
emojiMeta emojiMetaOf(const nlohmann::json& j);
// The size key: a custom emoji's name; else "s:" and the built-in stem of
// unicode when it has one, else the name.
std::string largeKey(const std::string& name, const std::string& unicode, bool custom);
// The login server's size table from its reply; none for another status or
// a body that does not read.
std::optional<std::map<std::string, emojiSize>> decodeEmojiSizes(std::string_view body, int status);
// Applies a world's list: the picker's entries, the overrides, the versions
// and (unless the login server's sizes came) the sizes.
void applyEmojiList(playScene& s, const nlohmann::json& reply);

// Whether the login server's sizes came in this run; forgetting it is for tests.
bool emojiSizesFromLogin();
void forgetEmojiSizesFromLogin();
// Loads the world's list (one request at a time) and the login server's sizes.
void loadEmoji(playScene& s);
void syncEmojiSizes(playScene& s);
// The picker inside r; a click on an emoji puts its code into the chat input.
void drawEmojiPicker(playScene& s, Image& dst, rect r);

}  // namespace qm::desk
