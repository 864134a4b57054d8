// A JPEG's size as the decoder will see it, read before anything is decoded:
// the frame header that libjpeg (libjpeg-turbo, the JPEG reader under the
// image library) reads itself, never a walk of the markers of our own. Such a
// walk and the library part ways on a stuffed "FF 00", on fill bytes and on
// markers without a length, and then a size is checked that is not the one
// decoded. A small library of its own (no SDL), so that the test peer's
// upload checks read sizes with it too.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace qm::engine {

struct JpegHeader {
  int w = 0, h = 0;
  int components = 0;        // colour components of the frame (1 grey, 3 YCbCr, 4 CMYK)
  bool progressive = false;  // a progressive frame (SOF2, SOF6, SOF10, SOF14)
};

// The frame header of a JPEG, read by libjpeg's jpeg_read_header up to the
// first scan, as the decoder reads it before it allocates any pixel; nothing
// is decoded and no pixel memory is taken. None when libjpeg refuses the
// header: no SOI first, a file cut before its first scan, a second frame
// header, a frame it cannot decode (lossless, 0 or more than 65500 pixels a
// side), a scan that names no component of the frame, and any other error
// the library raises. Warnings (bytes skipped between markers) do not
// refuse: the decoder skips them the same way. Safe on any thread.
std::optional<JpegHeader> readJpegHeader(std::span<const unsigned char> bytes);
std::optional<JpegHeader> readJpegHeader(std::string_view bytes);

}  // namespace qm::engine
