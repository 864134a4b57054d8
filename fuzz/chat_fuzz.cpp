// libFuzzer target: arbitrary bytes as a pushed chat line and as an animated
// GIF. A line either decodes or is skipped, and its text never passes the
// named limit nor ends inside a named emoji; filing it keeps a channel sorted
// by id without repeats and within its size. The GIF's frames either fail or
// come within the limits asked for (their bytes added up, and each within the
// size of the GIF's images), each as large as its pixels say.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/jsontext/parse.h"
#include "engine/gif.h"
#include "engine/input.h"
#include "fuzz/check.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/social/chat_records.h"

// The kit's headers (the chat model's) name these input functions in their
// hooks' defaults; the fuzz run has no input, so they answer nothing.
namespace qm::desk {
std::pair<int, int> scaledCursor() { return {0, 0}; }
std::pair<int, int> inCursorPosition() { return {0, 0}; }
}  // namespace qm::desk
namespace qm::engine {
bool isKeyJustPressed(Key) { return false; }
}  // namespace qm::engine

namespace {

using qm::fuzz::check;
using qm::fuzz::codePoints;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  namespace desk = qm::desk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json j = qm::jsontext::Parse(text);
  desk::chatTab c;
  for (const nlohmann::json* m : {&j, &desk::loose::at(j, "message")}) {
    if (!m->is_object()) continue;
    auto [msg, channel] = desk::chatMsgOf(*m);
    check(codePoints(msg.Text) <= desk::chatTextMax);
    const size_t open = msg.Text.rfind("\xEE\x80\x80"), close = msg.Text.rfind("\xEE\x80\x81");
    if (codePoints(msg.Text) == desk::chatTextMax && open != std::string::npos)
      check(close != std::string::npos && close > open);
    const std::string key = desk::chatKeyOf(channel, msg, "ada");
    c.put(key, msg);
    c.put(key, msg);
    const auto& list = c.msgs[key];
    check(list.size() <= desk::chatKeep);
    for (size_t i = 1; i < list.size(); ++i) check(list[i - 1].ID <= list[i].ID && (list[i].ID == 0 || list[i - 1].ID != list[i].ID));
  }
  // Whatever its image descriptors say, the frames keep to the byte limit
  // and to the size the blocks give.
  constexpr size_t maxBytes = 1 << 20;
  auto frames = qm::engine::decodeGifFrames(std::span(data, size), 8, maxBytes);
  if (frames) {
    const auto shape = qm::engine::gifShape(std::span(data, size));
    check(shape.has_value());
    check(!frames->empty() && frames->size() <= 8);
    size_t total = 0;
    for (const auto& f : *frames) {
      check(f.rgba.size() == size_t(f.w) * size_t(f.h) * 4);
      check(f.w <= std::max(shape->w, 1) && f.h <= std::max(shape->h, 1));
      total += f.rgba.size();
    }
    check(total <= maxBytes);
  }
  return 0;
}
