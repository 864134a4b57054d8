// The welcome editor's picture panel: the world's pictures with a thumbnail,
// size and whether the message uses them; uploads from a typed path or from
// files dropped on the window (PNG or JPEG by their bytes, at most 512 KiB);
// a picture's link put into the text at the caret; deleting one unused
// picture or all of them. Every outcome goes to the panel's status line.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/game/errors.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct playScene;

inline constexpr std::size_t picMaxUpload = 524288;  // bytes of one picture
inline constexpr int picPathMax = 300;               // characters of the path field

// The world and token an upload goes to, taken on the UI thread.
struct picTarget {
  std::string world;
  std::string token;
  std::stop_token stop;  // the scene's: its end ends the upload
};
// The upload request: POST "/api/images" with the bytes under the content
// type, 60 s; the decoded answer. Replaceable in tests.
using picPostFn = std::function<std::expected<nlohmann::json, game::Failure>(const picTarget& to,
                                                                             const std::string& type,
                                                                             const std::string& bytes)>;
std::expected<nlohmann::json, game::Failure> postPicture(const picTarget& to, const std::string& type,
                                                         const std::string& bytes);
inline picPostFn picPost = postPicture;

// "image/png" for the PNG signature, "image/jpeg" for FF D8 FF, else "".
std::string picType(std::string_view bytes);
// The alternative text of a picture link made from a file name or path.
std::string picAlt(std::string_view name);
// The path of the DELETE of a picture: the id escaped as one path segment;
// none for an empty id or one holding "/", "?", "#" or "..".
std::optional<std::string> picDeletePath(std::string_view id);
// A file's bytes when it is a regular file of at most limit bytes (its size
// looked at first, at most limit + 1 bytes read); else the status line's
// refusal (its translation key) in the error.
std::expected<std::string, std::string> readPicture(const std::string& path, std::size_t limit = picMaxUpload);

void picSay(playScene& s, std::string text, bool bad);
// GET "/api/images" unless one is under way.
void loadPicList(playScene& s);
// Checks size and type and starts the upload of bytes named name.
void uploadPicture(playScene& s, const std::string& name, std::string bytes);
// The path field's text: quotes and blanks around it removed, then read and uploaded.
void addPictureFromPath(playScene& s, std::string_view text);
// Uploads every file dropped on the window in this frame.
void takeDroppedPictures(playScene& s);
// Puts link into the text box at its caret, replacing the selection, whole
// or not at all; false (with the status line's refusal) when it does not fit.
bool insertPictureLink(playScene& s, const std::string& link);
void askDeletePicture(playScene& s, const std::string& id);
void askPrunePictures(playScene& s, int unused);
// The panel in the editor's right-hand column (logical pixels).
void drawPicturePanel(playScene& s, Image& dst, double x, double y, double w, double h);

}  // namespace qm::desk
