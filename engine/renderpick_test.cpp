#include "engine/renderpick.h"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace qm::engine {
namespace {

using detail::RenderPick;

TEST(RenderPick, ANamedRendererIsMadeAndWithoutOneTheProcessorRasteriserGivesWayToSoftware) {
  struct Case {
    std::string_view asked;
    bool gpuDevice;
    std::optional<std::string_view> glName;
    RenderPick want;
  };
  const Case cases[] = {
      // Named: always made, whatever the machine shows.
      {"software", false, std::nullopt, RenderPick::named},
      {"opengl", false, std::nullopt, RenderPick::named},
      {"opengl", true, "llvmpipe (LLVM 15.0.6, 256 bits)", RenderPick::named},
      {"opengles2", true, std::nullopt, RenderPick::named},
      // No GPU device: software at once, nothing made to look at.
      {"", false, std::nullopt, RenderPick::software},
      // A device: SDL's own renderer is made and looked at first.
      {"", true, std::nullopt, RenderPick::look},
      // Mesa drawing on the processor, under each of its names.
      {"", true, "llvmpipe (LLVM 15.0.6, 256 bits)", RenderPick::software},
      {"", true, "softpipe", RenderPick::software},
      {"", true, "Software Rasterizer", RenderPick::software},
      {"", true, "Mesa swrast", RenderPick::software},
      // A GPU's GL, or a renderer of another kind (no GL name): kept as today.
      {"", true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", RenderPick::keep},
      {"", true, "NVIDIA GeForce GTX 1060/PCIe/SSE2", RenderPick::keep},
      {"", true, "virgl (AMD Radeon RX 580)", RenderPick::keep},
      {"", true, "", RenderPick::keep},
  };
  for (const Case& c : cases) {
    detail::RenderFound f;
    f.asked = c.asked;
    f.gpuDevice = c.gpuDevice;
    f.glName = c.glName;
    const RenderPick got = detail::pickRenderer(f);
    EXPECT_EQ(got, c.want) << "asked '" << c.asked << "', device " << c.gpuDevice << ", GL '"
                           << c.glName.value_or("(not made)") << "'";
    EXPECT_FALSE(detail::pickReason(f, got).empty());
  }
}

}  // namespace
}  // namespace qm::engine
