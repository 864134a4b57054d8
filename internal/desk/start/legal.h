// The legal acceptance block: five tick rows (the terms, the licence, the
// privacy policy, the age and the community standards) with links to the
// documents, the server's list of documents loaded in the background, and
// the acceptance record it gives. Also the referral code read from a pasted
// text.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth/account.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/start/standards.h"

namespace qm::desk {

struct Game;

// The terms version an acceptance names until the server tells another.
inline constexpr std::string_view legalVersionBuiltin = "2026-11-11";

// One row's text: `before`, then the link in gold with `tail` after it on the
// same line, then `after` on the lines below.
struct legalRow {
  std::string before;
  std::string link;
  std::string url;  // empty: the link opens the community standards reader
  std::string tail;
  std::string after;
};

struct legalBox {
  std::vector<auth::LegalDoc> docs;
  std::string version;
  std::array<bool, 5> ticks{};
  standardsReader reader;
  std::array<bool, 5> show{true, true, true, true, true};
  bool loading = false;  // the server's documents are being asked for
  // Held weakly by load's completion: an answer for a box that is gone is dropped.
  std::shared_ptr<char> life = std::make_shared<char>();

  // The built-in documents and version, all five rows shown, none ticked.
  legalBox();

  // Asks the login server at loginURL for its documents (nothing for an
  // empty address); an answer with a version and exactly three documents
  // replaces the built-in ones. A document address that is not "https" is
  // replaced by the built-in page of its id.
  void load(Game& g, const std::string& loginURL);
  // Every shown row is ticked.
  bool complete() const;
  // The ticks of the shown rows; false for the rows not shown.
  auth::LegalAccept accept() const;
  std::array<legalRow, 5> rows() const;
  // Row i's text lines for a block `width` wide (size 15, to width − 40).
  std::vector<std::string> rowLines(double width, int i) const;
  // The height the shown rows take at width.
  double height(double width) const;
  // Draws the shown rows from (x, y); while enabled, a click on a link
  // opens it (a document with openURL, the standards in the reader) and a
  // click elsewhere on a row's first 28 pixels flips its tick. Returns the
  // y below the last row.
  double drawRows(Image& dst, bool enabled, double x, double y, double width);
};

// A referral code "XXXX-XXXX" out of a pasted text (a referral link or the
// code itself, any case, with or without "-"), or "" when there is none.
std::string referralFromText(std::string_view text);

}  // namespace qm::desk
