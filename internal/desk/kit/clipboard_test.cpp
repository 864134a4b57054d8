#include "internal/desk/kit/clipboard.h"

#include <gtest/gtest.h>

#include "engine/clipboard.h"
#include "engine/engine.h"

namespace qm::desk {
namespace {

// SDL's dummy video driver keeps the clipboard inside the process, so the
// real path through the engine can be walked here.
class clipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = engine::init();
    ASSERT_TRUE(r.has_value()) << r.error();
  }
  void TearDown() override { setClipboardText(""); }
};

TEST_F(clipboardTest, RoundTripThroughTheSystemClipboard) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"h\xc3\xa9llo \xf0\x9f\x98\x80 e\xcc\x81\nline", "h\xc3\xa9llo \xf0\x9f\x98\x80 e\xcc\x81\nline"},
      {"bad \xff\xfe byte", "bad \xef\xbf\xbd\xef\xbf\xbd byte"},  // invalid UTF-8 becomes U+FFFD
  };
  for (const auto& c : cases) {
    setClipboardText(c.in);
    EXPECT_EQ(clipboardText(), c.out) << c.in;
  }
}

TEST_F(clipboardTest, ReadingIsCutAtTheUnitLimitBetweenCharacters) {
  // The emoji needs two UTF-16 units where only one is left: it is not split.
  std::string big(clipMaxUnits - 1, 'a');
  ASSERT_TRUE(engine::clipboardSet(big + "\xf0\x9f\x98\x80" "b").has_value());
  EXPECT_EQ(clipboardText(), big);
  ASSERT_TRUE(engine::clipboardSet(big + "b" "c").has_value());
  EXPECT_EQ(clipboardText(), big + "b");
}

TEST_F(clipboardTest, ReplaceableFunctionsStartAsTheSystemOnes) {
  setClipboardText("x");
  clipSet("from the hook");
  EXPECT_EQ(clipGet(), "from the hook");
  EXPECT_EQ(*engine::clipboardGet(), "from the hook");
}

}  // namespace
}  // namespace qm::desk
