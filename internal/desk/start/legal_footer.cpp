// The row of legal links at the foot of the account settings panel.
#include <algorithm>
#include <cmath>

#include "core/auth/account.h"
#include "core/netretry/address.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/standards.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

// footerGap is both the space between two links and the step from one row of links to the next.
constexpr double footerGap = 22, footerSize = 14;
constexpr RGBA footerHover{255, 216, 132, 255};

}  // namespace

std::vector<legalFooterLink> legalFooterLinks() {
  std::vector<legalFooterLink> out;
  static const std::pair<const char*, const char*> docs[] = {{"tos", "scene_legal.terms_and_conditions"},
                                                             {"eula", "scene_legal.license_agreement"},
                                                             {"privacy", "scene_legal.privacy_policy"}};
  auto builtin = auth::DefaultLegalDocs(webSite);
  for (auto [id, key] : docs) {
    std::string url;
    for (const auto& d : builtin)
      if (d.ID == id) url = d.URL;
    out.push_back({lang::T(key), url});
  }
  // The empty address is the mark by which drawLegalFooter opens the reader instead of the
  // browser.
  out.push_back({lang::T("scene_legal.community_standards"), ""});
  return out;
}

// Fills each row with as many links as fit and gives their indexes into legalFooterLinks(). At
// width 300, links 100, 120 and 90 wide give {0, 1} and {2}: 100 + 22 + 120 is 242, and another 22
// + 90 would reach 354. A link wider than the whole width still gets a row of its own.
std::vector<std::vector<int>> legalFooterRows(double width) {
  std::vector<std::vector<int>> rows;
  double used = 0;
  auto links = legalFooterLinks();
  for (int i = 0; i < static_cast<int>(links.size()); ++i) {
    double w = textWidth(links[i].text, footerSize);
    if (rows.empty() || (!rows.back().empty() && used + footerGap + w > width)) {
      rows.push_back({i});
      used = w;
    } else {
      rows.back().push_back(i);
      used += footerGap + w;
    }
  }
  return rows;
}

// width is the room for the links themselves. drawLegalFooter passes its w less 60 to
// legalFooterRows, so a caller must take off the same 60 to get the height that is drawn.
double legalFooterHeight(double width) {
  return footerGap * static_cast<double>(legalFooterRows(width).size()) + 18 + 12;
}

void drawLegalFooter(Image& dst, standardsReader& reader, double x, double y, double w, double h) {
  auto links = legalFooterLinks();
  auto rows = legalFooterRows(w - 60);
  double n = static_cast<double>(rows.size());
  // Measured from the bottom with the same sum as legalFooterHeight. One row puts the rule 46
  // above the bottom edge, two rows 68; the last row of links starts 34 above it either way.
  double rule = y + h - (footerGap * n + 18 + 12) + 6;
  fillRect(dst, x + 30, rule, w - 60, 1, colLine);
  auto [px, py] = pointer();
  double ry = rule + 12;
  for (const auto& row : rows) {
    // A row holds at least one link, so the unsigned size() - 1 can't wrap round.
    double rw = footerGap * static_cast<double>(row.size() - 1);
    for (int i : row) rw += textWidth(links[i].text, footerSize);
    double lx = x + std::floor((w - rw) / 2);
    for (int i : row) {
      double lw = textWidth(links[i].text, footerSize);
      rect area{lx, ry, lw, 18};
      RGBA c = area.has(px, py) ? footerHover : colGold;
      drawText(dst, links[i].text, lx, ry, footerSize, c);
      fillRect(dst, lx, ry + 17, lw, 1, c);
      if (clicked(area)) {
        // The link takes the click, whatever it leads to.
        kit.consumed = true;
        if (links[i].url.empty()) {
          reader.open = true;
          kit.resetScroll("standards.reader");
        } else if (auto a = netretry::parseAddress(links[i].url); a && (a->scheme == "https" || a->scheme == "http")) {
          openURL(links[i].url);
        }
      }
      lx += lw + footerGap;
    }
    ry += footerGap;
  }
}

}  // namespace qm::desk
