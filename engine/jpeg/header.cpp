#include "engine/jpeg/header.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

namespace qm::engine {

namespace {

// libjpeg's error manager with a way back: an error jumps to the reader's
// setjmp instead of ending the process (the library's default), and nothing
// is printed.
struct jpegJumpBack {
  jpeg_error_mgr pub;
  std::jmp_buf back;
};

[[noreturn]] void jpegJump(j_common_ptr c) { std::longjmp(reinterpret_cast<jpegJumpBack*>(c->err)->back, 1); }
void jpegQuiet(j_common_ptr) {}

// Only C objects live in this frame, so the jump skips no destructor.
bool readJpegFrame(const unsigned char* data, unsigned long size, JpegHeader& out) {
  jpeg_decompress_struct info{};
  jpegJumpBack err{};
  info.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpegJump;
  err.pub.output_message = jpegQuiet;
  if (setjmp(err.back)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  // Require an image: a file of tables only, or one that ends before its
  // first scan (the library sees the end it makes up), is an error.
  const int got = jpeg_read_header(&info, TRUE);
  const bool ok = got == JPEG_HEADER_OK;
  if (ok) {
    out.w = static_cast<int>(info.image_width);
    out.h = static_cast<int>(info.image_height);
    out.components = info.num_components;
    out.progressive = info.progressive_mode != 0;
  }
  jpeg_destroy_decompress(&info);
  return ok;
}

}  // namespace

std::optional<JpegHeader> readJpegHeader(std::span<const unsigned char> bytes) {
  if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) return std::nullopt;
  JpegHeader h;
  if (!readJpegFrame(bytes.data(), static_cast<unsigned long>(bytes.size()), h)) return std::nullopt;
  return h;
}

std::optional<JpegHeader> readJpegHeader(std::string_view bytes) {
  return readJpegHeader(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

}  // namespace qm::engine
