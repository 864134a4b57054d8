// The kit against Dear ImGui on one workload, side by side in one run: the
// pane of bench_kit (500 wrapped text rows, a row of three buttons after
// every tenth, scrolled a little each frame) built by the kit with the
// renderer's rasterising switched off, and the same window built by ImGui
// down to its finished draw lists; the rows' texts are made before either
// timing. Neither figure rasterises. Goal: the kit's own code at most 1.0 ×
// ImGui's time.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "bench/headless.h"
#include "bench/kit_pane.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"

namespace {

using namespace qm;

// The kit's frame: the screen cleared and the pane of bench_kit drawn.
void kitFrame(engine::Image& screen, const std::vector<std::string>& rows, int frame) {
  screen.fill(desk::colBG);
  bench::drawPane(screen, rows, frame);
}

void BM_KitPane(benchmark::State& state) {
  if (!bench::headlessEngine(state)) return;
  engine::Image screen = engine::Image::create(1280, 720);
  desk::uk = 1;
  desk::cursorPos = [] { return std::pair{300, 300}; };
  const std::vector<std::string>& texts = bench::paneRows();
  int frame = 0;
  kitFrame(screen, texts, frame++);  // the wrap cache and the glyph atlas filled
  engine::testing::setSkipGeometry(true);
  for (auto _ : state) kitFrame(screen, texts, frame++);
  engine::testing::setSkipGeometry(false);
  desk::cursorPos = desk::scaledCursor;
}

void imguiFrame(const std::vector<std::string>& rows, int frame) {
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60;
  io.MousePos = ImVec2(300, 300);
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(20, 20));
  ImGui::SetNextWindowSize(ImVec2(640, 680));
  ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  for (int i = 0; i < int(rows.size()); ++i) {
    ImGui::TextWrapped("%s", rows[size_t(i)].c_str());
    if (i % 10 == 9) {
      ImGui::PushID(i);
      ImGui::Button("Open");
      ImGui::SameLine();
      ImGui::Button("Details");
      ImGui::SameLine();
      ImGui::BeginDisabled(i % 20 != 19);
      ImGui::Button("Remove");
      ImGui::EndDisabled();
      ImGui::PopID();
    }
  }
  ImGui::SetScrollY(float((frame * 7) % 8000));
  ImGui::End();
  ImGui::Render();
  benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
}

void BM_ImGuiPane(benchmark::State& state) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1280, 720);
  io.IniFilename = nullptr;
  io.Fonts->AddFontDefault();
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  const std::vector<std::string>& texts = bench::paneRows();
  int frame = 0;
  for (int i = 0; i < 2; i++) imguiFrame(texts, frame++);
  for (auto _ : state) imguiFrame(texts, frame++);
  state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
  ImGui::DestroyContext();
}

BENCHMARK(BM_KitPane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImGuiPane)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
