// The page bar under a paged list: Previous, the page numbers around the
// shown page with gaps, Next, "page n of m" and a box to jump to a page.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qm::desk {

struct pane;

// The entries of the page list for the shown page of pages: 1, the last
// page and the pages within 2 of the shown one, in order, with 0 standing
// for a gap between two listed numbers that do not follow each other.
std::vector<int> pagerPages(int page, int pages);
// Draws the page bar along p's row and ends the row; go gets the page
// chosen this frame. Nothing for fewer than 2 pages. A page below 1 shows
// as page 1; the jump box (kit field "pager." + id) takes a whole number
// above 0, a number past the end opening the last page; other text stays.
void pager(pane& p, const std::string& id, int page, int pages, const std::function<void(int)>& go);

}  // namespace qm::desk
