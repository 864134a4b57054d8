/*
 * Turns decoded JSON values into text and numbers, and plain numbers into display text. js and jn
 * switch on the kind of the value, passing numeric texts to parseNumber and lists and objects to
 * the recursive generic. wholeOf leans on jn for whatever is not already an integer. The loose
 * readers hand back references, into the caller's value or to a static empty one, while jm and ja
 * return copies. Both date formatters go through localTime, so their output follows the process's
 * time zone.
 */
#include "internal/desk/kit/jsonx.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// 2^63: doubles at or above it no longer fit a signed 64-bit integer.
constexpr double kTwo63 = 9223372036854775808.0;

// NaN fails the first comparison; the infinities pass it but fail the range. -2^63 itself is in
// range, 2^63 is not.
bool wholeInt64(double d) { return std::trunc(d) == d && d >= -kTwo63 && d < kTwo63; }

std::string specialFloat(double d) {
  if (std::isnan(d)) return "NaN";
  return d > 0 ? "+Inf" : "-Inf";
}

// Shortest text that reads back to d, in plain decimal form.
std::string shortestFixed(double d) {
  if (!std::isfinite(d)) return specialFloat(d);
  if (d == 0) return "0";
  // The longest fixed forms, doubles near the bottom of the range, take under 330 characters, so
  // 400 hold any. to_chars writes no terminator, hence the length from r.ptr.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Shortest text that reads back to d, with an exponent for magnitudes of a
// million and more or below 0.0001 ("1e+06", "2.5e-05"), as the generic
// form of a list shows numbers.
std::string shortestGeneral(double d) {
  if (!std::isfinite(d)) return specialFloat(d);
  if (d == 0) return "0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  auto e = sci.find('e');
  // atoi reads the signed exponent after the 'e': 999999 is "9.99999e+05", so 5 and the plain
  // form; 1000000 is "1e+06", so 6 and the exponent form.
  int exp = std::atoi(sci.c_str() + e + 1);
  if (exp < -4 || exp >= 6) return sci;  // to_chars writes at least two exponent digits, like printf
  return shortestFixed(d);
}

// Unsigned is asked first: nlohmann counts it as an integer too, and a value above INT64_MAX read
// as int64_t would come out negative.
std::string intText(const json& v) {
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  return std::to_string(v.get<int64_t>());
}

// Calls itself for every element. Texts go in without quotes, so ["a b"] and ["a","b"] both give
// "[a b]": the result is for show and cannot be parsed back.
std::string generic(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "<nil>";
    case json::value_t::string:
      return v.get_ref<const std::string&>();
    case json::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return intText(v);
    case json::value_t::number_float:
      return shortestGeneral(v.get<double>());
    case json::value_t::array: {
      std::string out = "[";
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ' ';
        first = false;
        out += generic(e);
      }
      return out + "]";
    }
    case json::value_t::object: {
      std::string out = "map[";
      bool first = true;
      for (const auto& [k, e] : v.items()) {  // nlohmann keeps keys sorted
        if (!first) out += ' ';
        first = false;
        out += k;
        out += ':';
        out += generic(e);
      }
      return out + "]";
    }
    default:
      return "";
  }
}

bool equalsFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

double parseNumber(std::string_view s) {
  if (s.empty()) return 0;
  double sign = 1;
  std::string_view body = s;
  // The sign is taken off here because from_chars accepts no leading '+'.
  if (body[0] == '+' || body[0] == '-') {
    if (body[0] == '-') sign = -1;
    body.remove_prefix(1);
  }
  if (equalsFold(body, "inf") || equalsFold(body, "infinity")) return sign * HUGE_VAL;
  if (equalsFold(body, "nan")) return std::nan("");
  // Without this, from_chars would take a second minus: "--5" would leave "-5" and come out as 5.
  if (body.empty() || body[0] == '+' || body[0] == '-') return 0;
  double d = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), d, std::chars_format::general);
  if (r.ptr != body.data() + body.size()) return 0;  // blanks or other text around the number
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves d unset out of range; strtod tells an overflow
    // (an infinity) from an underflow (zero).
    std::string copy(body);
    d = std::strtod(copy.c_str(), nullptr);
  } else if (r.ec != std::errc()) {
    return 0;
  }
  return sign * d;
}

// The negated test turns NaN away along with zero and below. The upper bound comes before the cast
// because casting a double past int64_t is undefined. Milliseconds are dropped: 1764547259999
// becomes 1764547259 seconds.
bool localTime(double ms, std::tm& out) {
  if (!(ms > 0)) return false;
  double whole = std::trunc(ms);
  if (whole >= kTwo63) return false;
  auto m = static_cast<int64_t>(whole);
  std::time_t secs = static_cast<std::time_t>(m / 1000);
  return localtime_r(&secs, &out) != nullptr;
}

}  // namespace

std::string js(const json& v) {
  switch (v.type()) {
    case json::value_t::string:
      return v.get_ref<const std::string&>();
    case json::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return intText(v);
    case json::value_t::number_float: {
      double d = v.get<double>();
      // 7.0 prints as "7" this way; 9.3e18 is whole but past int64_t, so it goes on to
      // shortestFixed.
      if (wholeInt64(d)) return std::to_string(static_cast<int64_t>(d));  // minus zero too: "0"
      return shortestFixed(d);
    }
    // A null inside shows as "<nil>", though a null given to js itself is "".
    case json::value_t::array:
    case json::value_t::object:
      return generic(v);
    default:
      return "";
  }
}

int64_t wholeOf(const json& v) {
  if (v.is_number_unsigned())
    return v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                            : int64_t(v.get<uint64_t>());
  if (v.is_number_integer()) return v.get<int64_t>();
  // jn returns a double, so this picks the wholeOf template from the header and does not call
  // itself. A numeric text past 2^53 may therefore be rounded.
  return wholeOf(jn(v));
}

double jn(const json& v) {
  switch (v.type()) {
    case json::value_t::number_integer:
      return static_cast<double>(v.get<int64_t>());
    case json::value_t::number_unsigned:
      return static_cast<double>(v.get<uint64_t>());
    case json::value_t::number_float:
      return v.get<double>();
    case json::value_t::string:
      return parseNumber(v.get_ref<const std::string&>());
    default:
      return 0;
  }
}

namespace loose {

// The reference points into j or to the shared null, so the result must not be kept after j is
// gone, as it would be with a temporary.
const json& at(const json& j, std::string_view key) {
  static const json none;
  if (!j.is_object()) return none;
  auto it = j.find(key);
  return it == j.end() ? none : *it;
}

// Gives v itself, not a copy, so the result is good only as long as v is.
const json& list(const json& v) {
  static const json none = json::array();
  return v.is_array() ? v : none;
}

const json& record(const json& v) {
  static const json none = json::object();
  return v.is_object() ? v : none;
}

}  // namespace loose

json jm(const json& v) { return v.is_object() ? v : json::object(); }
json ja(const json& v) { return v.is_array() ? v : json::array(); }

std::string fmtMs(double ms) {
  std::tm t{};
  if (!localTime(ms, t)) return "-";
  return lang::Format("%04d-%02d-%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
}

std::string dayMs(double ms) {
  std::tm t{};
  if (!localTime(ms, t)) return "-";
  return lang::Format("%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::string commas(double n) {
  int64_t i = 0;
  // NaN compares false with both limits, so unless caught first it would reach the cast, which is
  // undefined for it.
  if (std::isnan(n)) {
    i = 0;
  } else if (n >= kTwo63) {
    i = INT64_MAX;
  } else if (n < -kTwo63) {
    i = INT64_MIN;
  } else {
    i = static_cast<int64_t>(n);  // cuts toward zero
  }
  std::string digits = std::to_string(i);
  std::string sign;
  // The minus must not count as a digit: with it "-999" has four characters and would become
  // "-,999".
  if (!digits.empty() && digits[0] == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  for (size_t k = 0; k < digits.size(); ++k) {
    // A comma goes in wherever the number of digits left is a multiple of three: "1234567" gets
    // one with 6 left and one with 3 left.
    if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return sign + out;
}

std::string plural(int64_t n, std::string_view one, std::string_view many) {
  if (n == 1) return "1 " + std::string(one);
  return std::to_string(n) + " " + std::string(many);
}

std::string esc(std::string_view text) {
  if (!text.empty() && text.find_first_not_of('.') == std::string_view::npos) return "";
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned matters: a negative char would index hex out of bounds. Byte 0xC3 gives hex[12] and
  // hex[3], so "%C3".
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                c == '.' || c == '~' || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string bytesFmt(double bytes) {
  if (!(bytes > 0)) return "0";
  static constexpr const char* keys[] = {"jsonx.kib", "jsonx.mib", "jsonx.gib", "jsonx.tib"};
  int unit = 0;  // 0 is bytes, then the four keys
  // Stops at the last key, so 2^51 bytes read "2048 TiB".
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  std::string name = unit == 0 ? "B" : lang::T(keys[unit - 1]);
  if (unit == 0 || bytes >= 100) return lang::Format("%.0f %s", bytes, name);
  return lang::Format("%.1f %s", bytes, name);
}

// Sizes are compared with the sign on, so a negative number has two decimals: -3 gives "-3.00".
std::string num1(double v) {
  if (v >= 100) return lang::Format("%.0f", v);
  if (v >= 10) return lang::Format("%.1f", v);
  return lang::Format("%.2f", v);
}

// The unit is chosen before rounding, so 999.99 shows as "1000 ms", not in seconds. NaN fails
// every test and gives "-".
std::string msFmt(double ms) {
  if (ms >= 1000) return lang::Format("%.2f s", ms / 1000);
  if (ms >= 100) return lang::T("jsonx.0f_ms", ms);
  if (ms >= 1) return lang::T("jsonx.1f_ms", ms);
  if (ms > 0) return lang::T("jsonx.2f_ms", ms);
  return "-";
}

std::string rateFmt(double v) {
  if (v >= 100) return lang::Format("%.0f", v);
  if (v >= 10) return lang::Format("%.1f", v);
  if (v >= 0.01) return lang::Format("%.2f", v);
  if (v > 0) return "<0.01";
  return "0";
}

std::string durFmt(double seconds) {
  // Rounding to whole seconds comes before the split, so it carries: 59.5 becomes 60 and shows "1m
  // 0s".
  double r = std::trunc(seconds + 0.5);
  int64_t whole = 0;
  if (r > 0) whole = r >= kTwo63 ? INT64_MAX : static_cast<int64_t>(r);  // NaN and negatives stay 0
  int64_t days = whole / 86400, hours = whole % 86400 / 3600, minutes = whole % 3600 / 60, secs = whole % 60;
  // At most the two largest units show: 277259 seconds is 3 days, 5 hours and 59 seconds and gives
  // "3d 5h".
  if (days > 0) return lang::T("jsonx.dd_dh", days, hours);
  if (hours > 0) return lang::T("jsonx.dh_dm", hours, minutes);
  if (minutes > 0) return lang::T("jsonx.dm_ds", minutes, secs);
  return lang::Format("%ds", secs);
}

}  // namespace qm::desk
