// Which renderer the engine makes for the window, from what it found on the
// machine. Engine-internal; a pure function so that each case is testable
// without the machine it describes.
#pragma once

#include <optional>
#include <string_view>

namespace qm::engine::detail {

// What the engine knows when it chooses.
struct RenderFound {
  // The renderer the player (or the test set-up) named through
  // SDL_RENDER_DRIVER or its hint; empty when none was named.
  std::string_view asked;
  // A GPU device exists: a node under /dev/dri, or a vendor's own node
  // (/dev/nvidia0, /dev/dxg and the like). True where the system gives no
  // such view of its devices, so that the renderer is looked at instead.
  bool gpuDevice = true;
  // SDL's GL renderer made to look at: the driver's name for it
  // (GL_RENDERER). Unset before one is made; empty when the renderer SDL made
  // is no GL renderer, or its name could not be read.
  std::optional<std::string_view> glName;
};

enum class RenderPick {
  named,     // make the renderer asked for (SDL reads the hint itself)
  look,      // make SDL's own choice and look at it (then choose again)
  keep,      // keep the renderer made to look at
  software,  // SDL's software renderer
};

// The choice: a renderer named is always made; otherwise SDL's software
// renderer where there is no GPU, or where the GPU renderer SDL makes draws
// with Mesa's rasteriser on the processor (which, drawing the engine's
// frames, hitches where the software renderer's own path does not), and
// SDL's own choice everywhere else.
RenderPick pickRenderer(const RenderFound& found);

// GL_RENDERER names a rasteriser that runs on the processor: Mesa's llvmpipe,
// softpipe or swrast.
bool processorRasteriser(std::string_view glRenderer);

// Why the choice was made, a few words for the log ("no GPU device", ...).
std::string_view pickReason(const RenderFound& found, RenderPick pick);

// Whether this machine shows a GPU device (RenderFound::gpuDevice). Reads
// /dev: microseconds, against the quarter second a GL renderer's set-up
// takes on a processor rasteriser.
bool gpuDeviceFound();

}  // namespace qm::engine::detail
