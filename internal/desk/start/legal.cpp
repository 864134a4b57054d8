/*
 * Keeps the ticks and document list of the legal acceptance rows and turns a pasted text into a
 * referral code. load fetches on its own thread and hands the answer to the UI thread, where the
 * list and its version are replaced. rows() rebuilds the texts and links from that list on every
 * call, so a new list shows at the next draw. height and drawRows take their lines and row heights
 * from the same two helpers, which keeps measured and drawn sizes equal. The row index 0 to 4 ties
 * together show, ticks, rows() and the arguments of accept.
 */
#include "internal/desk/start/legal.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/auth/client.h"
#include "core/netretry/address.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

constexpr auto legalLoadTimeout = std::chrono::seconds(10);
// The document ids of rows 0 to 2.
constexpr const char* legalRowDocs[] = {"tos", "eula", "privacy"};
// A link's colour under the pointer.
constexpr RGBA legalLinkHover{255, 216, 132, 255};

// The built-in page of a document id; empty for an id of no built-in document.
std::string builtinLegalPage(std::string_view id) {
  for (const auto& d : auth::DefaultLegalDocs(webSite))
    if (d.ID == id) return d.URL;
  return {};
}

}  // namespace

legalBox::legalBox() : docs(auth::DefaultLegalDocs(webSite)), version(legalVersionBuiltin) {}

void legalBox::load(Game& g, const std::string& loginURL) {
  if (loginURL.empty()) return;
  loading = true;
  // The thread works on copies and touches no member. self is a plain pointer, so it may be used
  // only in the posted function, after the lock has shown that the box still exists.
  std::thread([tk = taskGroup::enter(g.tasks), ui = g.ui(), alive = std::weak_ptr<char>(life), self = this, loginURL] {
    auth::Client c{loginURL, clientVersion};
    auto r = c.Legal(auth::Ctx::withTimeout(legalLoadTimeout, tk.stop()));
    ui.post([alive, self, r = std::move(r)](Game&) {
      if (!alive.lock()) return;
      self->loading = false;
      // loading is already false here, so a refused or failed answer also ends the wait and leaves
      // the present list and version in place.
      if (!r || r->Version.empty() || r->Documents.size() != 3) return;
      self->version = r->Version;
      self->docs = r->Documents;
      // A server's address opens only over https; any other would hand the
      // system's browser whatever the answer named.
      for (auto& d : self->docs) {
        auto a = netretry::parseAddress(d.URL);
        if (!a || a->scheme != "https") d.URL = builtinLegalPage(d.ID);
      }
    });
  }).detach();
}

bool legalBox::complete() const {
  for (int i = 0; i < 5; ++i)
    if (show[i] && !ticks[i]) return false;
  return true;
}

auth::LegalAccept legalBox::accept() const {
  auto on = [&](int i) { return show[i] && ticks[i]; };
  return {version, on(0), on(1), on(2), on(3), on(4)};
}

std::array<legalRow, 5> legalBox::rows() const {
  // The first entry with the id wins. load checks the number of documents but not their ids, so an
  // id can be absent or doubled here.
  auto urlOf = [&](std::string_view id) {
    for (const auto& d : docs)
      if (d.ID == id) return d.URL.empty() ? builtinLegalPage(id) : d.URL;
    // A list without this document still links the built-in page: a
    // document link never opens the standards reader.
    return builtinLegalPage(id);
  };
  const std::string agree = lang::T("legalbox.i_agree_to_the");
  return {{
      {agree, lang::T("legalbox.terms_and_conditions"), urlOf(legalRowDocs[0]), "", ""},
      {agree, lang::T("legalbox.license_agreement_eula"), urlOf(legalRowDocs[1]), "", ""},
      {agree, lang::T("legalbox.privacy_policy"), urlOf(legalRowDocs[2]), "", ""},
      {lang::T("legalbox.i_am_13_years_old_or_older"), "", "", "", ""},
      {lang::T("legalbox.i_agree_to_abide_by_the"), lang::T("legalbox.community_standards"), "", ",",
       lang::T("legalbox.and_by_the_decisions_of_the_game_s")},
  }};
}

namespace {

// A row with a link keeps its first part on one unwrapped line, because drawRows places the link
// right behind that text. The 40 taken off the width are the 30 left of the text for the tick box
// and 10 at the right.
std::vector<std::string> legalLinesOf(const legalRow& r, double width) {
  if (!r.link.empty()) {
    std::vector<std::string> out{r.before};
    if (!r.after.empty())
      for (const auto& l : wrap(r.after, 15, width - 40)) out.push_back(l);
    return out;
  }
  if (textWidth(r.before, 15) <= width - 40) return {r.before};
  return wrap(r.before, 15, width - 40);
}

// One line takes 34 pixels and each further one 20, so three lines take 74.
double legalRowHeight(size_t lines) { return 34 + 20 * (static_cast<double>(lines) - 1); }

}  // namespace

std::vector<std::string> legalBox::rowLines(double width, int i) const { return legalLinesOf(rows()[i], width); }

double legalBox::height(double width) const {
  auto rs = rows();
  double h = 0;
  for (int i = 0; i < 5; ++i)
    if (show[i]) h += legalRowHeight(legalLinesOf(rs[i], width).size());
  return h;
}

double legalBox::drawRows(Image& dst, bool enabled, double x, double y, double width) {
  auto rs = rows();
  auto [mx, my] = pointer();
  const RGBA textCol = enabled ? colText : colDim;
  for (int i = 0; i < 5; ++i) {
    if (!show[i]) continue;
    const legalRow& r = rs[i];
    std::vector<std::string> lines = legalLinesOf(r, width);
    fillRect(dst, x, y + 3, 20, 20, colBG);
    strokeRect(dst, x, y + 3, 20, 20, 1, colLine);
    if (ticks[i]) fillRect(dst, x + 4, y + 7, 12, 12, colGold);
    for (size_t k = 0; k < lines.size(); ++k)
      drawText(dst, lines[k], x + 30, y + 4 + 20.0 * static_cast<double>(k), 15, textCol);
    // The link's area, y + 2 to y + 24, lies inside the row's clickable 28 pixels; without this
    // flag one click could open the link and flip the tick too.
    bool onLink = false;
    if (!r.link.empty()) {
      const double lx = x + 30 + textWidth(r.before, 15), lw = textWidth(r.link, 15);
      const rect area{lx, y + 2, lw, 22};
      const RGBA linkCol = enabled && area.has(mx, my) ? legalLinkHover : colGold;
      drawText(dst, r.link, lx, y + 4, 15, linkCol);
      fillRect(dst, lx, y + 22, lw, 1, linkCol);
      if (!r.tail.empty()) drawText(dst, r.tail, lx + lw, y + 4, 15, textCol);
      if (enabled && !kit.modalOn() && clicked(area)) {
        onLink = true;
        pendingClick.ok = false;
        if (r.url.empty())
          reader.open = true;
        else
          openURL(r.url);
      }
    }
    if (!onLink && enabled && !kit.modalOn() && clicked({x, y, width, 28})) {
      ticks[i] = !ticks[i];
      pendingClick.ok = false;
    }
    y += legalRowHeight(lines.size());
  }
  return y;
}

// Upper case comes first, so "/r/" is found as well. "x/r/abcd-2345/" becomes "X/R/ABCD-2345/",
// then "ABCD-2345/", "ABCD2345" and at last "ABCD-2345".
std::string referralFromText(std::string_view text) {
  std::string s = trimmed(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (auto at = s.rfind("/R/"); at != std::string::npos) {
    // Slashes and blanks around the code, in any order.
    std::string rest = s.substr(at + 3), prev;
    // Taking off a slash can bare a blank and the reverse, as in "ABCD2345/ /", so both are
    // repeated until a pass changes nothing.
    while (rest != prev) {
      prev = rest;
      rest = trimmed(rest);
      while (!rest.empty() && rest.back() == '/') rest.pop_back();
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    }
    s = rest;
  }
  std::erase(s, '-');
  constexpr std::string_view alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  // The alphabet lacks I, L, O and U; a code with one of them gives "", as does a length other
  // than eight.
  if (s.size() != 8 || !std::all_of(s.begin(), s.end(), [&](char c) { return alphabet.find(c) != std::string_view::npos; }))
    return {};
  return s.substr(0, 4) + "-" + s.substr(4);
}

}  // namespace qm::desk
