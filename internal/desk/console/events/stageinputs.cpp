/*
 * Carries values between the kit's inputs, which are looked up by string id, and the stage form.
 * Text goes in through put and comes back raw or through the strict number readers, which give
 * nullopt rather than a partial result. The last two functions turn numbers into JSON and stored
 * JSON into box text.
 */
#include "internal/desk/console/events/stageinputs.h"

#include <charconv>
#include <cmath>

#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk::stagein {

void put(const std::string& id, std::string_view t, int max) {
  desk::field& f = kit.field(id, "", max);
  // Counted in characters, not bytes, so a cut never splits a multi-byte character.
  if (max > 0 && utf8::count(t) > max) {
    f.value = utf8::encode(utf8::decode(t), 0, static_cast<size_t>(max));
  } else {
    f.value = std::string(t);
  }
}

std::string text(const std::string& id) { return kit.value(id); }

std::string choice(const std::string& id, const std::string& def) {
  auto it = kit.sel.find(id);
  return it == kit.sel.end() ? def : it->second;
}

bool checked(const std::string& id) {
  auto it = kit.checks.find(id);
  return it != kit.checks.end() && it->second;
}

std::optional<double> decimal(std::string_view t) {
  t = trimSpace(t);
  std::string_view body = t;
  if (!body.empty() && (body.front() == '-' || body.front() == '+')) body.remove_prefix(1);
  int digitsSeen = 0, points = 0;
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      ++digitsSeen;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  // "5." and ".5" pass, "-" and "." do not. Blank text also stops here, so t.front() below has a
  // character to read.
  if (digitsSeen == 0 || points > 1) return std::nullopt;
  // from_chars takes no leading "+".
  std::string_view num = t.front() == '+' ? t.substr(1) : t;
  double v = 0;
  auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
  if (ec != std::errc() || end != num.data() + num.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::int64_t> digits(std::string_view t) {
  t = trimSpace(t);
  if (t.empty()) return std::nullopt;
  for (char c : t)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

nlohmann::json number(double v) {
  // Below 9.0e15 a double holds whole numbers exactly, so the cast loses nothing: 30.0 is written
  // as 30, 2.5 stays a fraction.
  if (std::trunc(v) == v && std::fabs(v) < 9.0e15) return static_cast<std::int64_t>(v);
  return v;
}

std::string wholeText(const nlohmann::json& v, bool blankZero) {
  const std::int64_t n = wholeOf(jn(v));
  if (n == 0 && blankZero) return "";
  return std::to_string(n);
}

}  // namespace qm::desk::stagein
