/*
 * Checks the whole-number reader against a table of texts and the drop-down against the kit's
 * stored choice, drawing on a small canvas without a window.
 */
#include "internal/desk/console/events/select.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

// The run of nines overflows 64 bits, and "- 1" fails because only the outer blanks are trimmed.
TEST(ConsoleSelect, WholeNumberReader) {
  struct row {
    const char* in;
    std::int64_t want;
  } rows[] = {{"12", 12},  {"  7 ", 7},     {"-3", -3}, {"+4", 4}, {"", 0},
              {" ", 0},    {"1.5", 0},      {"12a", 0}, {"a", 0},  {"99999999999999999999", 0},
              {"0", 0},    {"\t250\n", 250}, {"- 1", 0}, {"+", 0}};
  for (const row& r : rows) EXPECT_EQ(atoiOr0(r.in), r.want) << '"' << r.in << '"';
}

using ConsoleSelectDraw = testing::kitTest;

// Both draws pass "b" as the default, so getting "gone" from the second shows that the stored
// choice outranks it.
TEST_F(ConsoleSelectDraw, DefaultStoredUntilChosen) {
  Image sheet = canvas(400, 100);
  pane p = beginPane(sheet, "t", rect{0, 0, 400, 100});
  const std::vector<opt> opts = {{"a", "Alpha"}, {"b", "Beta"}};
  EXPECT_EQ(drawSelect(p, "sel.x", "Kind", opts, "b"), "b");
  EXPECT_EQ(kit.sel["sel.x"], "b");
  kit.sel["sel.x"] = "gone";  // a stored value that is no option stays as it is
  EXPECT_EQ(drawSelect(p, "sel.x", "Kind", opts, "b"), "gone");
  p.end();
}

}  // namespace
}  // namespace qm::desk
