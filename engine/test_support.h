// Shared by the engine's tests: a headless renderer, the built-in font, and
// pictures written to $QM_TEST_OUT for a person to look at.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/embed.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "engine/input.h"
#include "engine/text.h"

namespace qm::embed {
const qm::engine::EmbeddedFS& font();
const qm::engine::EmbeddedFS& fallbackfont();
}

namespace qm::engine::test {

// The engine is initialised again before each test and nothing here shuts it down. ASSERT_TRUE is
// fatal, so when init fails gtest skips the test body but still runs TearDown.
class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = init();
    ASSERT_TRUE(r.has_value()) << r.error();
    resetInput();
  }
  // Keeps a texture limit set by one test from reaching the next.
  void TearDown() override { testing::setMaxTextureSize(0); }
};

// Loaded once; a failure is kept too, as a null pointer that callers must check. All callers share
// the one source, so a fallback set on it stays for later tests.
inline std::shared_ptr<FontSource> builtInFont() {
  static std::shared_ptr<FontSource> src = [] {
    auto bytes = qm::embed::font().open("Mplus1-Regular.otf");
    if (!bytes) return std::shared_ptr<FontSource>();
    // fromBytes keeps a view of the bytes, not a copy, so they must outlive the source and its
    // faces.
    auto s = FontSource::fromBytes(*bytes);
    return s ? *s : std::shared_ptr<FontSource>();
  }();
  return src;
}

// Saves img as <QM_TEST_OUT>/engine/<name>.png when the variable is set.
inline void savePicture(const Image& img, const std::string& name) {
  const char* dir = std::getenv("QM_TEST_OUT");
  if (!dir || !*dir) return;
  std::filesystem::path p = std::filesystem::path(dir) / "engine";
  std::error_code ec;
  // With ec this does not throw; a failure here shows only through savePNG's result.
  std::filesystem::create_directories(p, ec);
  auto r = img.savePNG((p / (name + ".png")).string());
  EXPECT_TRUE(r.has_value()) << r.error();
}

inline Image solid(int w, int h, Color c) {
  Image img = Image::create(w, h);
  img.fill(c);
  return img;
}

// Colours equal within tol per channel.
inline ::testing::AssertionResult near(Color got, Color want, int tol = 1) {
  auto d = [](int a, int b) { return a > b ? a - b : b - a; };
  // The bound is inclusive: with tol 1, 254 matches 255 but 253 does not.
  if (d(got.r, want.r) <= tol && d(got.g, want.g) <= tol && d(got.b, want.b) <= tol && d(got.a, want.a) <= tol) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got (" << int(got.r) << "," << int(got.g) << "," << int(got.b) << ","
                                       << int(got.a) << ") want (" << int(want.r) << "," << int(want.g) << ","
                                       << int(want.b) << "," << int(want.a) << ")";
}

}  // namespace qm::engine::test
