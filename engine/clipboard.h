// The system clipboard's plain text, through SDL (which also serves the
// clipboard of X11, Wayland and Windows). Needs the video set up by init;
// under the dummy video driver SDL keeps the text inside the process.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qm::engine {

// The clipboard's text as UTF-8, empty when it holds none (or only a
// picture). Fails when the video is not up or SDL cannot read it.
std::expected<std::string, std::string> clipboardGet();
// Replaces the clipboard's content with text (UTF-8). Fails when the video
// is not up or SDL cannot write it; the clipboard then keeps what it had.
std::expected<void, std::string> clipboardSet(std::string_view text);

}  // namespace qm::engine
