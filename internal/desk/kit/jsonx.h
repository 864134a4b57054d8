// Loose readers of decoded JSON and the shared text formatters for numbers,
// sizes, dates, durations and rates.
//
// Most world and console replies are read as generic JSON rather than typed
// records; these readers never fail: a missing or wrong value gives the empty
// result of its kind, so a server that drops or retypes a field shows a blank
// instead of breaking a panel.
//
//   auto row = jm(reply["rows"][0]);
//   drawText(js(row["name"]) + " " + commas(jn(row["gold"])), ...);
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/auth/jsonread.h"

namespace qm::desk {

using json = nlohmann::json;

// Text of a value: a text as it is, true/false, a whole number without a
// point, any other number in its shortest exact decimal form (never with an
// exponent), lists and objects in a generic form ("[a b]", "map[k:v]");
// null or missing: "".
std::string js(const json& v);
// Number of a value: a number, or a text that reads entirely as one (also
// "Inf" and "NaN" in any case); anything else 0.
double jn(const json& v);
// A number from outside as a whole number of type T, cut toward zero: NaN is
// 0, and a value past T's range (an infinity too) is held at T's limit on
// its side, so a negative one is 0 for an unsigned T. Every double that
// comes from a server or a file becomes an integer through here: a plain
// cast of one past the type's range is undefined behaviour.
//   wholeOf(jn(row["gold"]))   wholeOf<int>(jn(item["days"]))
template <class T = int64_t>
constexpr T wholeOf(double d) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  if (d != d) return 0;
  // 2^digits is the first value past max, and min is 0 or -2^digits: both
  // are exact doubles, so the comparisons round nothing.
  double past = 1;
  for (int i = 0; i < std::numeric_limits<T>::digits; ++i) past *= 2;
  if (d >= past) return std::numeric_limits<T>::max();
  if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  return static_cast<T>(d);
}
// A member of a reply as a whole number: an integer exactly (one past
// int64 held at its limit), any other number or a numeric text as
// wholeOf(jn(v)); anything else 0.
//   wholeOf(row["count"])
int64_t wholeOf(const json& v);
// The value when it is an object (or a list), else an empty one.
json jm(const json& v);
json ja(const json& v);

// Loose readers of one member of a decoded object: j's member under key,
// read as its kind. A j that is not an object, a missing member or one of
// another kind reads as the empty value of the kind (null, "", 0, false, an
// empty list or record), so a server that drops or retypes a field shows a
// blank. Only text is copied out; the member, list and record are read in
// place.
//   for (const json& row : loose::list(reply, "rows"))
//     drawText(loose::text(row, "name") + " " + commas(loose::number(row, "gold")), ...);
namespace loose {
// The member itself; null when there is none.
const json& at(const json& j, std::string_view key);
// Whether j holds key at all (null included).
inline bool has(const json& j, std::string_view key) { return j.is_object() && j.contains(key); }
// The member's text as js gives it (a number's digits, true/false, ...).
inline std::string text(const json& j, std::string_view key) { return js(at(j, key)); }
// The member as a number as jn gives it (a numeric text too).
inline double number(const json& j, std::string_view key) { return jn(at(j, key)); }
// The member's number cut to a whole T as wholeOf(double) does: read
// through a double, so an integer past 2^53 comes back rounded.
template <class T = int64_t>
T whole(const json& j, std::string_view key) {
  return wholeOf<T>(number(j, key));
}
// The member as wholeOf(json) reads it: an integer exactly.
inline int64_t exactWhole(const json& j, std::string_view key) { return wholeOf(at(j, key)); }
// The stricter readers, for replies whose members are typed: only a JSON
// text is a string, only a JSON number a number ("12" reads as 0).
inline std::string stringOnly(const json& j, std::string_view key) {
  const json& v = at(j, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}
inline double numberOnly(const json& j, std::string_view key) {
  const json& v = at(j, key);
  return v.is_number() ? v.get<double>() : 0.0;
}
// A JSON number as a whole T: an integer exactly (never through a double,
// so ids past 2^53 survive), held at T's limits; a real one cut as
// wholeOf(double) does; anything else, a numeric text too, 0. Of a value,
// or of j's member under key.
template <class T = int64_t>
T integer(const json& v) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    return u > uint64_t(std::numeric_limits<T>::max()) ? std::numeric_limits<T>::max() : T(u);
  }
  if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    if (std::is_unsigned_v<T> && i < 0) return 0;
    if (std::is_signed_v<T> && i < int64_t(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (i > 0 && uint64_t(i) > uint64_t(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return T(i);
  }
  if (v.is_number_float()) return wholeOf<T>(v.get<double>());
  return 0;
}
template <class T = int64_t>
T integer(const json& j, std::string_view key) {
  return integer<T>(at(j, key));
}
// True only for a JSON true.
inline bool flag(const json& j, std::string_view key) {
  const json& v = at(j, key);
  return v.is_boolean() && v.get<bool>();
}
// The value, or the member, when it is a list (a record), else an empty one.
const json& list(const json& v);
const json& record(const json& v);
inline const json& list(const json& j, std::string_view key) { return list(at(j, key)); }
inline const json& record(const json& j, std::string_view key) { return record(at(j, key)); }
}  // namespace loose

// Local date and time "2006-01-02 15:04" of epoch milliseconds; "-" for 0 or below.
std::string fmtMs(double ms);
// Local date "2006-01-02" of epoch milliseconds; "-" for 0 or below.
std::string dayMs(double ms);
// The number cut toward zero, with "," between groups of three digits.
std::string commas(double n);
// "1 word" for exactly one, else "<n> words".
std::string plural(int64_t n, std::string_view one, std::string_view many);
// The text as one URL path segment: letters, digits and -_.~$&+:=@ stay,
// every other byte becomes %XX. A text made only of dots would climb out of
// its place in the path once the server resolves it, so it gives "" (a
// request naming no resource, which the server refuses).
std::string esc(std::string_view text);
// A byte count in B, KiB, MiB, GiB or TiB ("1.5 KiB", "100 KiB"); "0" for none.
std::string bytesFmt(double bytes);
// A number with no, one or two decimals by size.
std::string num1(double v);
// Milliseconds as "1.25 s", "250 ms", "2.5 ms", "0.25 ms"; "-" for none.
std::string msFmt(double ms);
// A rate with no, one or two decimals, "<0.01" for a tiny one, "0" for none.
std::string rateFmt(double v);
// Seconds as "2d 3h", "3h 4m", "4m 5s" or "5s".
std::string durFmt(double seconds);

// Typed reading of one member, on the login client's rules: member takes
// j's value under key only when j is an object that holds key with a value
// of member's kind (a whole number that fits, a text, a bool, a list or map
// of such); otherwise member keeps the value it had. (In a namespace of its
// own: the name field is the kit's text field's.)
//   jsonx::field(reply, "total", page.total);
namespace jsonx {
template <class T>
void field(const json& j, std::string_view key, T& member) {
  if (!j.is_object()) return;
  if (auto it = j.find(std::string(key)); it != j.end()) auth::jsonread::rd(*it, member);
}
}  // namespace jsonx

}  // namespace qm::desk
