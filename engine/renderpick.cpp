// The engine's choice of renderer (renderpick.h).
#include "engine/renderpick.h"

#include <array>
#include <string_view>

#if defined(__linux__)
#include <dirent.h>
#include <unistd.h>
#endif

namespace qm::engine::detail {

bool processorRasteriser(std::string_view glRenderer) {
  // llvmpipe and softpipe name themselves; swrast, Mesa's older rasteriser,
  // calls itself "Software Rasterizer".
  for (std::string_view n : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (glRenderer.find(n) != std::string_view::npos) return true;
  return false;
}

RenderPick pickRenderer(const RenderFound& found) {
  if (!found.asked.empty()) return RenderPick::named;
  if (!found.gpuDevice) return RenderPick::software;
  if (!found.glName) return RenderPick::look;
  return processorRasteriser(*found.glName) ? RenderPick::software : RenderPick::keep;
}

std::string_view pickReason(const RenderFound& found, RenderPick pick) {
  switch (pick) {
    case RenderPick::named:
      return "named by SDL_RENDER_DRIVER";
    case RenderPick::look:
      return "to be looked at";
    case RenderPick::keep:
      return found.glName && !found.glName->empty() ? "the GPU's" : "SDL's own choice";
    case RenderPick::software:
      return found.gpuDevice ? "GL here draws on the processor" : "no GPU device";
  }
  return "";
}

bool gpuDeviceFound() {
#if defined(__linux__)
  // A GPU that draws shows a render node; a card without one is a display
  // only (a virtual machine's frame buffer). A machine without one may still
  // have a vendor's own device (NVIDIA's older drivers, WSL's GPU bridge,
  // mobile GPUs).
  if (DIR* d = ::opendir("/dev/dri")) {
    bool any = false;
    while (const dirent* e = ::readdir(d)) {
      const std::string_view n = e->d_name;
      if (n.starts_with("renderD")) {
        any = true;
        break;
      }
    }
    ::closedir(d);
    if (any) return true;
  }
  constexpr std::array vendor{"/dev/nvidia0", "/dev/nvidiactl", "/dev/dxg", "/dev/kgsl-3d0", "/dev/mali0"};
  for (const char* path : vendor)
    if (::access(path, F_OK) == 0) return true;
  return false;
#else
  // Elsewhere the renderer SDL makes is looked at.
  return true;
#endif
}

}  // namespace qm::engine::detail
