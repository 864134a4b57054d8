// The named emoji that staff upload: their pictures downloaded from the
// login server (a name and its version, at most 512 KiB, 1 to 512 pixels a
// side and for every frame, 240 frames), decoded by the store's few download
// workers and made into images on the UI thread, a failure tried again after
// 30 s. The tables are guarded by one mutex; the finished pictures are read
// on the UI thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/gif.h"
#include "internal/desk/kit/emoji.h"

namespace qm::desk {

inline constexpr size_t emojiMaxBytes = 512 * 1024;  // a picture's download
inline constexpr int emojiMaxSide = 512;
inline constexpr size_t emojiMaxFrames = 240;
// What a picture's decoded frames may take: 240 frames of 512 × 512 would be
// 240 MiB, far more than any emoji needs.
inline constexpr size_t emojiMaxFrameBytes = 32u * 1024 * 1024;
inline constexpr std::chrono::seconds emojiRetry{30};
// Downloads at once: more names wait in the store's queue.
inline constexpr size_t emojiMaxFetches = 3;
// Names the table keeps (with their pictures, failures and downloads); the
// name drawn longest ago goes first.
inline constexpr size_t emojiMaxNames = 256;

// The pictures' server, the login server's address (trailing "/" dropped);
// a new one forgets every picture and version. Empty: nothing downloads.
void setEmojiWorld(std::string_view base);
// A name's version: a new one drops the name's picture, so the next use
// downloads it again.
void noteEmojiVersion(const std::string& name, const std::string& ver);
// The picture of a named emoji, or null while it is missing (a download
// may be queued). UI thread; the picture stands until the next call.
const emojiPic* customPic(const std::string& name);
// True while the name's last download failed or its picture could not be
// read, until a later download brings a picture. UI thread.
bool customPicFailed(const std::string& name);
// Stops the downloads: the queued ones are dropped, the running ones
// cancelled, and the workers joined. Run at exit; the store takes new
// downloads again afterwards.
void stopEmojiFetches();
// The store's downloads running and queued, its workers and its names.
struct emojiFetchCounts {
  size_t running = 0, queued = 0, workers = 0, names = 0;
};
emojiFetchCounts emojiFetches();

// The built-in emoji that show an uploaded picture (code point -> name),
// and the draw sizes by size key (a custom name, or "s:" and a built-in
// stem); each replaced whole. A missing key: no override, the zero size.
void setEmojiOverrides(std::map<char32_t, std::string> t);
std::optional<std::string> overrideOf(char32_t r);
void setEmojiLarge(std::map<std::string, emojiSize> t);
emojiSize sizeOfEmoji(const std::string& key);

// 1 to 512 KiB of a PNG, JPEG or GIF whose header says 1 to 512 pixels a
// side; for a GIF, whose every image lies within 512 pixels a side too.
bool emojiSizeOK(std::span<const unsigned char> data);
// The frames of a picture and their delays in ms: a GIF's composed frames
// (a delay under 20 ms, or none, shows for 100 ms; more than 240 frames or
// too many bytes refuse it), else one frame of 1 s; none when it fails.
std::optional<std::pair<std::vector<engine::GifFrame>, std::vector<int>>> decodeEmoji(
    std::span<const unsigned char> data);

// A GET through the pictures' client (20 s, no token, ended early by stop):
// the body, at most max bytes; none for any failure or a status other than 200.
std::optional<std::string> emojiHTTPGet(const std::string& address, size_t max, std::stop_token stop = {});
// The download itself (replaceable in tests): the body of a GET of the
// address, at most max bytes; none for any failure, a status other than 200
// or a stop.
inline std::function<std::optional<std::string>(const std::string& address, size_t max, std::stop_token stop)>
    emojiGet;

}  // namespace qm::desk
