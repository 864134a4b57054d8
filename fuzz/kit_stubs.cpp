// The kit's functions that its headers name in their hooks' defaults, or
// that hand a decoded picture to the UI thread: the fuzz targets have no
// window, no input and no UI thread, and the decoders they drive reach none
// of these, so any call is a finding.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "engine/image.h"
#include "internal/desk/kit/events.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/rich.h"

namespace qm::desk {
std::pair<int, int> scaledCursor() { std::abort(); }
std::pair<int, int> inCursorPosition() { std::abort(); }
void openURLDefault(const std::string&) { std::abort(); }
void eventQueue::put(std::function<void()>) { std::abort(); }
}  // namespace qm::desk
namespace qm::engine {
Image Image::fromRGBA(int, int, std::span<const uint8_t>) { std::abort(); }
}  // namespace qm::engine
