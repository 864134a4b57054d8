#include "engine/clipboard.h"

#include <string>

#include "engine/sdl_internal.h"

namespace qm::engine {

std::expected<std::string, std::string> clipboardGet() {
  if (!detail::state().sdlUp || SDL_WasInit(SDL_INIT_VIDEO) == 0) return std::unexpected("engine: the video is not set up");
  // SDL returns an empty text (not null) when the clipboard holds no text;
  // null means it failed.
  char* s = SDL_GetClipboardText();
  if (!s) return std::unexpected(std::string("engine: clipboard: ") + SDL_GetError());
  std::string out(s);
  SDL_free(s);
  return out;
}

std::expected<void, std::string> clipboardSet(std::string_view text) {
  if (!detail::state().sdlUp || SDL_WasInit(SDL_INIT_VIDEO) == 0) return std::unexpected("engine: the video is not set up");
  std::string z(text);  // SDL wants a terminated string; an embedded zero ends the text there
  if (SDL_SetClipboardText(z.c_str()) != 0) return std::unexpected(std::string("engine: clipboard: ") + SDL_GetError());
  return {};
}

}  // namespace qm::engine
