#include "core/game/url.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace qm::game {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::optional<std::string> part(CURLU* u, CURLUPart which) {
  char* v = nullptr;
  if (curl_url_get(u, which, &v, 0) != CURLUE_OK) return std::nullopt;
  std::string out(v ? v : "");
  curl_free(v);
  return out;
}

}  // namespace

std::optional<URLParts> parseURL(std::string_view address) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<URLParts> out;
  std::string a(address);
  // Any scheme parses, so that the caller can refuse it by name; a relative
  // address (no scheme) does not.
  if (a.find('\0') == std::string::npos && curl_url_set(u, CURLUPART_URL, a.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    auto scheme = part(u, CURLUPART_SCHEME);
    auto host = part(u, CURLUPART_HOST);
    if (scheme && host && !host->empty()) {
      URLParts p;
      p.scheme = lower(*scheme);
      p.host = *host;
      if (p.host.size() > 2 && p.host.front() == '[' && p.host.back() == ']') p.host = p.host.substr(1, p.host.size() - 2);
      p.port = part(u, CURLUPART_PORT).value_or("");
      p.path = part(u, CURLUPART_PATH).value_or("/");
      if (p.path.empty()) p.path = "/";
      out = std::move(p);
    }
  }
  curl_url_cleanup(u);
  return out;
}

bool loopbackHost(std::string_view h) {
  std::string host = lower(h);
  if (host.ends_with('.')) host.pop_back();
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  unsigned char a4[4];
  if (inet_pton(AF_INET, host.c_str(), a4) == 1) return a4[0] == 127;
  unsigned char a6[16];
  if (inet_pton(AF_INET6, host.c_str(), a6) == 1) {
    static const unsigned char loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::equal(a6, a6 + 16, loop);
  }
  return false;
}

std::string queryEscape(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace qm::game
