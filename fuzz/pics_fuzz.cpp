// libFuzzer target: arbitrary bytes as a downloaded picture of rich text and
// as a downloaded emoji. A header's size is never negative; a picture either
// fails or comes within the side limit, as many bytes as its pixels say, a
// JPEG at the size libjpeg's header reader gave (the seed
// jpeg-fake-frame-30000 holds a fake frame header where a walk of the
// markers of our own once read one); an emoji over the byte limit is
// refused before anything is decoded, and a decoded one keeps to the frame
// count, the side limit and the frames' byte limit, with a delay for every
// frame, a JPEG at its header's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include "engine/jpeg/header.h"
#include "engine/pixels.h"
#include "fuzz/check.h"
#include "internal/desk/kit/emoji_net.h"
#include "internal/desk/kit/rich.h"

namespace {

using qm::fuzz::check;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The still decoder needs the image library's readers only, no window.
  IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  namespace desk = qm::desk;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::span<const unsigned char> span(data, size);

  const auto header = desk::pictureSize(bytes);
  if (header) check(header->first >= 0 && header->second >= 0);
  const auto jpeg = qm::engine::readJpegHeader(span);
  if (auto px = desk::decodePicture(bytes)) {
    check(px->w >= 1 && px->h >= 1 && px->w <= desk::picMaxSide && px->h <= desk::picMaxSide);
    check(px->rgba.size() == std::size_t(px->w) * std::size_t(px->h) * 4);
    // A JPEG is decoded at the size its header was checked at: the header
    // reader and the decoder read the same frame.
    if (bytes.starts_with("\xFF\xD8"))
      check(jpeg && header && *header == std::pair(jpeg->w, jpeg->h) && px->w == jpeg->w && px->h == jpeg->h);
  }

  const bool sizeOK = desk::emojiSizeOK(span);
  if (size == 0 || size > desk::emojiMaxBytes) check(!sizeOK);
  if (auto e = desk::decodeEmoji(span)) {
    check(sizeOK);
    const auto& [frames, delays] = *e;
    check(!frames.empty() && frames.size() <= desk::emojiMaxFrames && delays.size() == frames.size());
    std::size_t total = 0;
    // A still JPEG too, as the emoji's header check read it.
    if (bytes.starts_with("\xFF\xD8"))
      check(jpeg && frames.size() == 1 && frames[0].w == jpeg->w && frames[0].h == jpeg->h);
    for (const auto& f : frames) {
      check(f.w >= 1 && f.h >= 1 && f.w <= desk::emojiMaxSide && f.h <= desk::emojiMaxSide);
      check(f.rgba.size() == std::size_t(f.w) * std::size_t(f.h) * 4);
      total += f.rgba.size();
    }
    check(total <= desk::emojiMaxFrameBytes);
    for (int d : delays) check(d >= 20);
  }
  return 0;
}
