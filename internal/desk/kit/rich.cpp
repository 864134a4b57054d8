// The rich-text mark-up and the checks of its link targets.
#include <charconv>
#include <string>

#include <re2/re2.h>

#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

// A link: an optional "!", words in square brackets and a target in round
// brackets; or a coordinate pair in curly brackets. Nothing spans two lines.
constexpr const char* richRe =
    R"re((!?)\[([^\]\n]{0,200})\]\(([^)\n]{1,400})\)|\{\s*(-?\d{1,5})\s*,\s*(-?\d{1,5})\s*\})re";

// The expression is compiled on the first call and kept for the rest of the run, so parsing many
// lines does not compile it again.
const RE2& richPattern() {
  static const RE2 re(richRe);
  return re;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool blank(std::string_view s) { return trimmed(s).empty(); }

// The 12 bytes are "img:" and 8 hexadecimal digits. Capitals are refused: "img:0123abcd" passes,
// "img:0123ABCD" does not.
bool pictureTarget(std::string_view t) {
  if (t.size() != 12 || !t.starts_with("img:")) return false;
  for (char c : t.substr(4))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The pattern hands over an optional minus and one to five digits, so the result lies between
// -99999 and 99999; "-0042" gives -42.
int number(std::string_view s) {
  int v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);  // at most 5 digits: always fits
  return v;
}

// The text line being gathered from one source line.
struct gather {
  richLine cur;
  void add(std::string_view s) {
    for (size_t i = 0; i < s.size();) cur.text.push_back(utf8::next(s, i));
  }
  // The range comes from the text's length before and after the words are added, so it counts
  // runes, not bytes: after "é " a link on "map" covers [2, 5). Appending in source order is what
  // keeps the spans increasing and apart.
  void link(std::string_view words, richSpan sp) {
    sp.from = static_cast<int>(cur.text.size());
    add(words);
    sp.to = static_cast<int>(cur.text.size());
    cur.spans.push_back(std::move(sp));
  }
};

// Walks the matches from left to right and copies the text between them unchanged. A picture ends
// the line gathered so far, so one source line can give several: "a ![p](img:0123abcd) b" becomes
// the text "a ", the picture and the text " b".
void parseLine(std::string_view line, std::vector<richLine>& out) {
  const RE2& re = richPattern();
  gather g;
  bool hadPicture = false;
  re2::StringPiece sm[6];
  std::string_view m[6];
  size_t pos = 0;
  while (pos < line.size() && re.Match(re2::StringPiece(line.data(), line.size()), pos, line.size(), RE2::UNANCHORED, sm, 6)) {
    for (int k = 0; k < 6; ++k) m[k] = std::string_view(sm[k].data(), sm[k].size());
    // The matched pieces point into line itself, so the pointer difference is the match's offset.
    // The pattern cannot match an empty string, so pos grows each round and the loop ends.
    const size_t at = static_cast<size_t>(m[0].data() - line.data());
    g.add(line.substr(pos, at - pos));
    pos = at + m[0].size();
    // Group 4 exists only in the coordinate form; RE2 gives a null pointer for a group that took
    // no part in the match.
    if (m[4].data() != nullptr) {
      richSpan sp;
      sp.kind = "coord";
      sp.x = number(m[4]);
      sp.y = number(m[5]);
      // The label is rebuilt from the numbers, so "{ 007 , -5 }" is shown as "{7,-5}".
      g.link("{" + std::to_string(sp.x) + "," + std::to_string(sp.y) + "}", std::move(sp));
      continue;
    }
    const bool bang = !m[1].empty();
    const std::string_view words = m[2];
    const std::string_view target = trimmed(m[3]);
    if (bang && pictureTarget(target)) {
      if (!g.cur.text.empty()) out.push_back(std::move(g.cur));
      // A moved-from line has no guaranteed content, so it is reset before more text is gathered.
      g.cur = {};
      richLine p;
      p.imgID = std::string(target.substr(4));
      p.imgAlt = std::string(words);
      out.push_back(std::move(p));
      hadPicture = true;
    } else if (!bang && okWebTarget(target)) {
      richSpan sp;
      sp.kind = "web";
      sp.target = std::string(target);
      // Blank words would leave nothing visible to click, so the address itself becomes the label.
      g.link(blank(words) ? target : words, std::move(sp));
    } else if (!bang && target.starts_with("app:") && appTab(target.substr(4)) >= 0) {
      richSpan sp;
      sp.kind = "app";
      sp.target = std::string(target.substr(4));
      g.link(blank(words) ? target.substr(4) : words, std::move(sp));
    } else {
      g.add(m[0]);  // not a link after all: shown as typed
    }
  }
  g.add(line.substr(pos));
  // A line that held only a picture gives just the picture; a line of
  // nothing but links still gives its text.
  if (!g.cur.text.empty() || !hadPicture) out.push_back(std::move(g.cur));
}

}  // namespace

int appTab(std::string_view name) {
  for (const auto& [n, tab] : appTabs)
    if (n == name) return tab;
  return -1;
}

bool okWebTarget(std::string_view t) {
  if (!t.starts_with("https://") || t.size() < 11 || t.size() > 300) return false;
  return t.find_first_of(" \t\"'<>\\") == std::string_view::npos;
}

// Only a CR directly before an LF is dropped; a lone CR stays in the text. An empty source gives
// one empty line, and a final LF adds an empty line after it: "a\n" gives two.
std::vector<richLine> parseRich(std::string_view src) {
  std::string norm;
  norm.reserve(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    if (src[i] == '\r' && i + 1 < src.size() && src[i + 1] == '\n') continue;
    norm += src[i];
  }
  std::vector<richLine> out;
  std::string_view rest = norm;
  for (;;) {
    const size_t nl = rest.find('\n');
    parseLine(rest.substr(0, nl), out);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return out;
}

std::vector<std::string> wrapAnywhere(std::string_view s, double size, double w) {
  std::vector<std::string> out;
  std::string piece, next;
  for (size_t i = 0; i < s.size();) {
    const size_t from = i;
    // Called only to move i past one rune; the bytes are copied from s, so a piece never ends
    // inside a character.
    utf8::next(s, i);
    const std::string_view rune = s.substr(from, i - from);
    next = piece;
    next += rune;
    // Without the check for an empty piece, a rune wider than w would first push an empty string.
    if (!piece.empty() && textWidth(next, size) > w) {
      out.push_back(std::move(piece));
      piece.assign(rune);
    } else {
      piece.swap(next);
    }
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

}  // namespace qm::desk
