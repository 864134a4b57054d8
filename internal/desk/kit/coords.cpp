/*
 * Finds coordinate pairs, map links and mentions in text and draws them as clickable pieces.
 * normCoords brings links and spaced pairs into one bracket form, which splitBraces then
 * recognises. splitCoords runs splitBraces first and searches only the remaining plain pieces for
 * mentions. drawRichLine walks the resulting pieces from left to right, draws each one and tests
 * the links against the pending click. The hooks coordGo and mentionGo decide at draw time which
 * pieces act as links.
 */
#include "internal/desk/kit/coords.h"

#include <re2/re2.h>

#include <charconv>

namespace qm::desk {

namespace {

// A link's colour while the pointer is over it.

// Compiled once; every use after the first only matches.
const RE2& coordRe() {
  // The closing bracket must follow the second number, so a number of eight digits makes the whole
  // pair fail instead of being cut.
  static const RE2 re(R"(\{\s*(-?\d{1,7})\s*,\s*(-?\d{1,7})\s*\})");
  return re;
}
const RE2& mapLinkRe() {
  static const RE2 re(R"(qm://map\?x=(-?\d{1,7})&y=(-?\d{1,7}))");
  return re;
}
const RE2& mentionRe() {
  // The first group demands the start of the text or a character that cannot belong to a name,
  // which keeps mail addresses out. It also excludes "@", so "@@bob" holds no mention.
  static const RE2 re(R"((^|[^\p{L}\p{N}_@])@([\p{L}\p{N}_]{2,}))");
  return re;
}

// Reads digits the expressions have already checked: "007" gives 7 and "-0" gives 0.
int readInt(re2::StringPiece s) {
  int v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);  // at most 7 digits: always fits
  return v;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Map links in the bracket form. A link whose y runs on past seven digits
// is left as written: taking its first seven would name another cell.
std::string rewriteMapLinks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  re2::StringPiece text(s.data(), s.size());
  size_t pos = 0;
  re2::StringPiece m[3];
  while (pos < s.size() && mapLinkRe().Match(text, pos, s.size(), RE2::UNANCHORED, m, 3)) {
    size_t start = static_cast<size_t>(m[0].data() - s.data());
    size_t end = start + m[0].size();
    // Only y needs this check, since x must be followed by "&". For "y=12345678" the match ends
    // after the 7 and the 8 is seen here.
    if (end < s.size() && isDigit(s[end])) {
      // Copies the text up to and including the link's first character and searches on from the
      // next one, so the loop always advances and the rejected link comes out unchanged.
      out.append(s.substr(pos, start + 1 - pos));
      pos = start + 1;
      continue;
    }
    out.append(s.substr(pos, start - pos));
    out += '{';
    out.append(m[1].data(), m[1].size());
    out += ',';
    out.append(m[2].data(), m[2].size());
    out += '}';
    pos = end;
  }
  if (pos < s.size()) out.append(s.substr(pos));
  return out;
}

coordSeg plainSeg(std::string_view s) { return coordSeg{std::string(s), 0, 0, false, {}}; }

bool isPlain(const coordSeg& g) { return !g.link && g.name.empty(); }

}  // namespace

std::string normCoords(std::string_view s) {
  std::string out = s.find("qm://map?") != std::string_view::npos ? rewriteMapLinks(s) : std::string(s);
  if (out.find('{') != std::string::npos) RE2::GlobalReplace(&out, coordRe(), R"({\1,\2})");
  return out;
}

std::vector<coordSeg> splitBraces(std::string_view line) {
  std::vector<coordSeg> out;
  if (line.find('{') == std::string_view::npos) {
    out.push_back(plainSeg(line));
    return out;
  }
  re2::StringPiece text(line.data(), line.size());
  re2::StringPiece m[3];
  size_t pos = 0;
  while (pos < line.size() && coordRe().Match(text, pos, line.size(), RE2::UNANCHORED, m, 3)) {
    size_t start = static_cast<size_t>(m[0].data() - line.data());
    if (start > pos) out.push_back(plainSeg(line.substr(pos, start - pos)));
    // The text keeps its spacing as written, while x and y hold the parsed numbers: "{ 3 ,4 }"
    // stays so and yields 3 and 4.
    out.push_back(coordSeg{std::string(m[0].data(), m[0].size()), readInt(m[1]), readInt(m[2]), true, {}});
    pos = start + m[0].size();
  }
  if (pos < line.size()) out.push_back(plainSeg(line.substr(pos)));
  if (out.empty()) out.push_back(plainSeg(line));
  return out;
}

std::vector<coordSeg> splitMentions(std::string_view s) {
  std::vector<coordSeg> out;
  re2::StringPiece text(s.data(), s.size());
  re2::StringPiece m[3];
  size_t pos = 0;
  while (pos < s.size() && mentionRe().Match(text, pos, s.size(), RE2::UNANCHORED, m, 3)) {
    // The "@" stands right after the character the expression matched before it.
    size_t at = static_cast<size_t>(m[0].data() - s.data()) + m[1].size();
    if (at > pos) out.push_back(plainSeg(s.substr(pos, at - pos)));
    std::string name(m[2].data(), m[2].size());
    out.push_back(coordSeg{"@" + name, 0, 0, false, name});
    pos = at + 1 + m[2].size();
  }
  if (pos < s.size()) out.push_back(plainSeg(s.substr(pos)));
  // An empty text still gives one empty plain piece, so callers never get an empty list.
  if (out.empty()) out.push_back(plainSeg(s));
  return out;
}

std::vector<coordSeg> splitCoords(std::string_view line) {
  std::vector<coordSeg> segs = splitBraces(line);
  if (!mentionGo || line.find('@') == std::string_view::npos) return segs;
  std::vector<coordSeg> out;
  for (coordSeg& g : segs) {
    if (!isPlain(g)) {
      out.push_back(std::move(g));
      continue;
    }
    for (coordSeg& p : splitMentions(g.text)) out.push_back(std::move(p));
  }
  return out;
}

bool hoveringIn(rect r, rect clip) {
  auto [px, py] = pointer();
  return r.has(px, py) && clip.has(px, py);
}

coordHit drawRichLine(Image& dst, std::string_view line, RGBA c, bool live, double x, double y, double size,
                      rect clip) {
  coordHit out;
  // Most lines hold no link at all: keep them to one drawText and no expression.
  bool maybe = (coordGo && line.find('{') != std::string_view::npos) ||
               (mentionGo && line.find('@') != std::string_view::npos);
  if (!maybe) {
    drawText(dst, line, x, y, size, c);
    return out;
  }
  std::vector<coordSeg> segs = splitCoords(line);
  if (segs.size() == 1 && isPlain(segs[0])) {
    drawText(dst, line, x, y, size, c);
    return out;
  }
  for (const coordSeg& g : segs) {
    double w = textWidth(g.text, size);
    // The hooks are asked again for each piece, so if a mention's hook clears itself, later
    // mentions in the line are drawn plain.
    bool mention = !g.name.empty() && mentionGo;
    bool coord = g.link && coordGo;
    if (!mention && !coord) {
      drawText(dst, g.text, x, y, size, c);
      x += w;
      continue;
    }
    // The link's area is taller than its text and includes the underline: at size 14 it is 19
    // high, with the underline at offset 16.
    rect lr{x, y, w, size + 5};
    RGBA col = live && hoveringIn(lr, clip) ? kLinkHover : colGold;
    drawText(dst, g.text, x, y, size, col);
    fillRect(dst, x, y + size + 2, w, 1, col);
    // clicked knows nothing of the clip, so the click's position is tested against it separately.
    if (live && clicked(lr) && clip.has(pendingClick.x, pendingClick.y)) {
      if (mention) {
        // Consumed first, so that nothing the hook opens reacts to the same click.
        pendingClick.ok = false;
        auto go = mentionGo;  // the hook may clear itself while it runs
        go(g.name);
      } else if (!out.hit) {
        out = {g.x, g.y, true};
      }
    }
    x += w;
  }
  return out;
}

}  // namespace qm::desk
