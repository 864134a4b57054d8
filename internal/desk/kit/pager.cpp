/*
 * Lists the pages worth a button, draws them in one row and reports the page picked. Each control
 * only records its choice, and the callback runs once after the row has ended. Text in the jump
 * box is turned into a number only when its button is pressed.
 */
#include "internal/desk/kit/pager.h"

#include <charconv>
#include <string_view>

#include "internal/desk/kit/state.h"
#include "internal/lang/lang.h"

namespace qm::desk {

std::vector<int> pagerPages(int page, int pages) {
  std::vector<int> out;
  int last = 0;
  for (int n = 1; n <= pages; ++n) {
    if (n != 1 && n != pages && (n < page - 2 || n > page + 2)) continue;
    // A gap is marked even when it hides a single page: page 5 of 10 gives 1, 0, 3, 4, 5, 6, 7, 0,
    // 10, where the first 0 stands for page 2.
    if (last != 0 && n != last + 1) out.push_back(0);
    out.push_back(n);
    last = n;
  }
  return out;
}

namespace {

// A whole number above 0 in the trimmed text; 0 for anything else.
long long pageTyped(std::string_view t) {
  long long n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // The whole text must be used up, so "2x" gives 0, as does a number too large for long long.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || n < 1) return 0;
  return n;
}

}  // namespace

void pager(pane& p, const std::string& id, int page, int pages, const std::function<void(int)>& go) {
  if (pages < 2) return;
  const int shown = page < 1 ? 1 : page;
  int chosen = 0;
  if (p.button(lang::Text("social.previous"), shown > 1)) chosen = shown - 1;
  for (int n : pagerPages(shown, pages)) {
    if (n == 0) p.label("...", colDim);
    else if (n == shown) p.label(std::to_string(n), colGold);
    else if (p.button(std::to_string(n))) chosen = n;
  }
  if (p.button(lang::Text("social.next"), shown < pages)) chosen = shown + 1;
  p.label(lang::T("social.page_d_of_d", static_cast<int64_t>(shown), static_cast<int64_t>(pages)), colDim);
  const std::string fid = "pager." + id;
  p.input(fid, lang::Text("social.go_to_page"), 56, 6);
  if (p.button(lang::Text("social.go"))) {
    if (const long long n = pageTyped(kit.value(fid)); n > 0) {
      kit.setValue(fid, "");
      // Capped while still a long long, so a huge entry cannot overflow the cast to int.
      chosen = n > pages ? pages : static_cast<int>(n);
    }
  }
  p.nl();
  if (chosen > 0 && go) go(chosen);
}

}  // namespace qm::desk
