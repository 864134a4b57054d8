#include "internal/desk/worlds/oldworlds.h"

#include <charconv>
#include <ctime>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// The shortest form of v that reads back exactly, switching to exponent
// form when the decimal exponent is below -4 or at least 6.
std::string shortestNumber(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));  // "-d.ddde+XX"
  const std::size_t e = sci.find('e');
  std::string_view mant = sci.substr(0, e);
  const int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  std::string sign;
  if (!mant.empty() && mant.front() == '-') {
    sign = "-";
    mant.remove_prefix(1);
  }
  if (exp < -4 || exp >= 6) {
    const int a = std::abs(exp);
    return sign + std::string(mant) + (exp < 0 ? "e-" : "e+") + (a < 10 ? "0" : "") + std::to_string(a);
  }
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  std::string out;
  if (exp < 0) {
    out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
  } else {
    const auto whole = static_cast<std::size_t>(exp) + 1;
    if (digits.size() <= whole) {
      out = digits + std::string(whole - digits.size(), '0');
    } else {
      out = digits.substr(0, whole) + "." + digits.substr(whole);
    }
  }
  return sign + out;
}

}  // namespace

std::string jsonValueText(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return "<nil>";
    case nlohmann::json::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::string:
      return v.get<std::string>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return shortestNumber(v.get<double>());
    case nlohmann::json::value_t::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + jsonValueText(v[i]);
      return out + "]";
    }
    case nlohmann::json::value_t::object: {
      // The object keeps its keys in byte order already.
      std::string out = "map[";
      bool first = true;
      for (const auto& [k, item] : v.items()) {
        out += (first ? "" : " ") + k + ":" + jsonValueText(item);
        first = false;
      }
      return out + "]";
    }
    case nlohmann::json::value_t::binary:
      break;
  }
  return "<nil>";
}

std::string oldWorldDate(std::int64_t ms) {
  if (ms <= 0) return "-";
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  if (localtime_r(&secs, &tm) == nullptr) return "-";
  return fmt::format("{} {} {:04}", tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900);
}

std::string oldWorldTags(const auth::OldWorld& w) {
  std::string out = lang::OfF("%dx speed", w.Speed > 0 ? w.Speed : 1);
  if (w.PremiumOnly) out += "  -  " + lang::Of("Premium only");
  return out;
}

}  // namespace qm::desk
