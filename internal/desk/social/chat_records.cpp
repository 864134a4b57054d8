/*
 * Turns the JSON of a chat line into a chatMsg and names the conversation it belongs to, giving
 * empty or limited values for mistyped members. chatMsgOf reads the members and cuts the text; its
 * line and channel then go to chatKeyOf, whose key chatParts can split again. No function keeps
 * state between calls.
 */
#include "internal/desk/social/chat_records.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/jsonx.h"

namespace qm::desk {

using nlohmann::json;

std::string chatString(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }
// An id read exactly: a whole number (or its digits), negative as 0, a
// number past the type held at its limit.
uint64_t chatId(const json& v) {
  // Tested first because is_number_integer is true for unsigned numbers too, and reading those as
  // int64_t would spoil ids above INT64_MAX.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) return v.get<int64_t>() < 0 ? 0 : static_cast<uint64_t>(v.get<int64_t>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // d != d catches NaN. The literal rounds to 2^64, so whatever reaches the cast fits; 7.9
    // becomes 7.
    return d <= 0 || d != d ? 0 : d >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(d);
  }
  if (v.is_string()) {
    const std::string& t = v.get_ref<const std::string&>();
    // strtoull alone would take "-1" or "12ab"; here both give 0.
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); })) return 0;
    errno = 0;
    const unsigned long long n = std::strtoull(t.c_str(), nullptr, 10);
    return errno == ERANGE ? UINT64_MAX : n;
  }
  return 0;
}
int64_t chatInt(const json& v) {
  // Only here do negatives survive: -5 stays -5, but "-5" as a text gives 0 through chatId.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  const uint64_t u = chatId(v);
  return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
}

// s cut after max code points; a cut inside a named emoji (U+E000 name
// U+E001) goes back to before its U+E000.
namespace {

std::string cutText(std::string s, size_t max) {
  size_t n = 0, i = 0, open = std::string::npos;
  for (; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) == 0x80) continue;
    if (n == max) break;
    ++n;
    if (s.compare(i, 3, "\xEE\x80\x80") == 0) open = i;
    else if (s.compare(i, 3, "\xEE\x80\x81") == 0) open = std::string::npos;
  }
  if (i >= s.size()) return s;
  // With max 3, "ab", U+E000, "x", U+E001 stops at x with open at 2, leaving "ab". A text of
  // exactly max code points returned above, uncut.
  s.resize(open != std::string::npos ? open : i);
  return s;
}

}  // namespace


std::string chatKey(std::string_view channel, std::string_view own, std::string_view from, std::string_view to) {
  if (channel == "help" || channel == "empire" || channel == "global" || channel == "system") return std::string(channel);
  return "dm:" + lowerHandle(sameHandle(from, own) ? to : from);
}

std::string chatKeyOf(std::string_view channel, const chatMsg& m, std::string_view own) {
  // Must come before chatKey, which would file a zone line as a private one.
  if (channel == "zone") return "zone:" + std::to_string(m.Zone);
  return chatKey(channel, own, m.From, m.To);
}

std::pair<chatMsg, std::string> chatMsgOf(const json& j) {
  chatMsg m;
  m.ID = chatId(loose::at(j, "id"));
  const json& from = loose::at(j, "from");
  const json& to = loose::at(j, "to");
  m.From = loose::stringOnly(from, "handle");
  m.FromID = chatInt(loose::at(from, "id"));
  m.To = loose::stringOnly(to, "handle");
  m.ToID = chatInt(loose::at(to, "id"));
  m.Text = cutText(loose::stringOnly(j, "text"), chatTextMax);
  m.At = chatInt(loose::at(j, "at"));
  const int64_t z = chatInt(loose::at(j, "zone"));
  m.Zone = z > INT32_MAX ? INT32_MAX : static_cast<int>(z);
  return {std::move(m), loose::stringOnly(j, "channel")};
}

std::pair<std::string, std::string> chatParts(std::string_view key) {
  if (key.starts_with("zone:")) return {"zone", std::string(key.substr(5))};
  if (key.starts_with("dm:")) return {"dm", std::string(key.substr(3))};
  return {std::string(key), ""};
}

}  // namespace qm::desk
