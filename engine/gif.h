// The frames of an animated GIF, decoded into memory on any thread (no
// renderer is touched): each frame composed on the picture's logical screen
// with the GIF's disposal methods applied, and its delay. The caller turns
// them into images on the thread that draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace qm::engine {

struct GifFrame {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;  // straight RGBA, row after row
  int delayMs = 0;            // the frame's delay in ms; 0 for none (the decoder reads one under 20 ms as 100)
};

// The number of images in a GIF and the size its frames are decoded at, read
// from the block structure without decoding any pixels: the logical screen
// grown to hold every image (the largest x + w and y + h of the image
// descriptors), so no image is cut. An error when it is no GIF or its blocks
// do not read.
struct GifShape {
  int w = 0, h = 0;
  size_t frames = 0;
};
std::expected<GifShape, std::string> gifShape(std::span<const unsigned char> bytes);

// Every frame of a GIF, each as large as gifShape says. Refused before
// anything is allocated when it holds more than maxFrames images or its
// frames would take more than maxBytes of memory; an error when it is no
// GIF, has no frame or an image's code size is not 1 to 11. Pixel data that
// end early leave the rest of that image undrawn.
std::expected<std::vector<GifFrame>, std::string> decodeGifFrames(std::span<const unsigned char> bytes,
                                                                  size_t maxFrames, size_t maxBytes);

}  // namespace qm::engine
