// The small shared pieces of the events pop-up: UTC dates as staff type
// them, stories, the tag of a planned event and the timeline bar.
#include <algorithm>
#include <chrono>
#include <charconv>

#include <fmt/core.h>

#include "internal/desk/console/events/empire_form.h"
#include "internal/desk/console/events/evform.h"
#include "internal/desk/console/events/stagelist.h"
#include "internal/desk/economy/loyalty.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Returns a view into the caller's text, not a copy, so that text must outlive the result. Text of
// blanks alone comes back empty.
std::string_view blankTrimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Exactly n decimal digits at s[at...].
std::optional<int> fixedDigits(std::string_view s, std::size_t at, std::size_t n) {
  // Checked before any character is read, so a short text gives none instead of a read past its
  // end.
  if (at + n > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    // Testing each character refuses signs and spaces that a general number parser might let
    // through, so "+1" is no two-digit number.
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

std::string utcDateTime(std::int64_t ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> t{milliseconds(ms)};
  // floor rounds down for moments before 1970 too: -1 ms belongs to 1969-12-31 and shows 23:59. A
  // cast would round toward zero and leave a negative time of day.
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const auto tod = duration_cast<minutes>(t - day);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()),
                     tod.count() / 60, tod.count() % 60);
}

std::optional<std::int64_t> readUTCDateTime(std::string_view text) {
  using namespace std::chrono;
  // "YYYY-MM-DD HH:MM", nothing more and nothing less.
  if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':') return std::nullopt;
  auto y = fixedDigits(text, 0, 4), mo = fixedDigits(text, 5, 2), d = fixedDigits(text, 8, 2), h = fixedDigits(text, 11, 2),
       mi = fixedDigits(text, 14, 2);
  if (!y || !mo || !d || !h || !mi || *h > 23 || *mi > 59) return std::nullopt;
  const year_month_day ymd{year(*y), month(unsigned(*mo)), day(unsigned(*d))};
  // Digits alone can still name a day that does not exist, such as 2026-02-30.
  if (!ymd.ok()) return std::nullopt;
  const auto t = sys_days(ymd) + hours(*h) + minutes(*mi);
  return duration_cast<milliseconds>(t.time_since_epoch()).count();
}

// An empty line between paragraphs gives two separators in a row; storyText drops the empty piece
// between them, so "a\n\nb" comes back as "a\nb".
std::string storyEdit(std::string_view text) {
  std::string out;
  for (char c : blankTrimmed(text)) {
    if (c == '\n')
      out += " || ";
    else
      out += c;
  }
  return out;
}

std::string storyText(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  // At the last piece at is the text's size, so from moves past it and the loop ends. A text
  // ending in "||" makes one more round with from equal to the size, where substr gives an empty
  // piece.
  while (from <= text.size()) {
    std::size_t at = text.find("||", from);
    if (at == std::string_view::npos) at = text.size();
    std::string_view piece = blankTrimmed(text.substr(from, at - from));
    if (!piece.empty()) {
      if (!out.empty()) out += '\n';
      out += piece;
    }
    from = at + 2;
  }
  return out;
}

std::string scheduledTag(const json& event, std::int64_t nowMs) {
  // Cancelling outranks the clock, whether or not the start has passed.
  if (inv::yes(event, "cancelled")) return "CANCELLED";
  if (nowMs < wholeOf(inv::key(event, "start_ms"))) return "SCHEDULED";
  return "BEGUN";
}

std::vector<barPart> runTimelineParts(std::string_view kind, std::int64_t start, std::int64_t middle, std::int64_t end,
                                      const std::string& first, const std::string& middleLabel,
                                      const std::string& last, std::int64_t nowMs) {
  // Also keeps the division by span below away from zero.
  if (end - start <= 0) return {};
  const double span = double(end - start);
  constexpr RGBA dim{74, 61, 36, 255}, dark{42, 35, 24, 255};
  const RGBA accent = nodeStyleOf(kind).accent;
  // A share of the whole bar, never below 0. With start 0, middle 40 and end 100, moment 10 gives
  // 0.1, 0.3 and 0.6, and moment 70 gives 0.4, 0.3 and 0.3.
  auto frac = [&](std::int64_t a, std::int64_t b) { return std::max(0.0, double(b - a) / span); };
  if (nowMs < middle) {
    // Before the start the accent part has no width; likewise, after the end the last part shrinks
    // to nothing. The moment middle itself belongs to the second phase.
    const std::int64_t n = std::max(nowMs, start);
    return {{frac(start, n), accent, first}, {frac(n, middle), dim, ""}, {frac(middle, end), dark, middleLabel}};
  }
  const std::int64_t n = std::min(nowMs, end);
  return {{frac(start, middle), dim, first}, {frac(middle, n), accent, middleLabel}, {frac(n, end), dark, last}};
}

void drawRunTimeline(pane& p, std::string_view kind, std::int64_t start, std::int64_t middle, std::int64_t end,
                     const std::string& first, const std::string& middleLabel, const std::string& last) {
  auto parts = runTimelineParts(kind, start, middle, end, first, middleLabel, last, consoleNowMs());
  if (!parts.empty()) p.timeline(parts);
}

}  // namespace qm::desk
