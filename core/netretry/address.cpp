/*
 * Splits addresses with libcurl's URL parser and decides from the resulting host whether an
 * address means this computer. loopbackAddress runs parseAddress first and hands its host to
 * loopbackHost, so the decision rests on the parsed host and not on the raw text.
 */
#include "core/netretry/address.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace qm::netretry {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// nullopt means curl reports no such part, which differs from a part that is present but empty.
// The text is curl's allocation, so it is copied and then released with curl_free.
std::optional<std::string> part(CURLU* u, CURLUPart which) {
  char* v = nullptr;
  if (curl_url_get(u, which, &v, 0) != CURLUE_OK) return std::nullopt;
  std::string out(v ? v : "");
  curl_free(v);
  return out;
}

}  // namespace

std::optional<Address> parseAddress(std::string_view address) {
  // A NUL would end the text curl sees before the text the caller checked.
  if (address.find('\0') != std::string_view::npos) return std::nullopt;
  // The handle is released once at the end, so no return may be added in between without a
  // cleanup.
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<Address> out;
  const std::string a(address);
  // Any scheme parses, so that the caller can refuse it by name; a relative
  // address (no scheme) does not.
  if (curl_url_set(u, CURLUPART_URL, a.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    auto scheme = part(u, CURLUPART_SCHEME);
    auto host = part(u, CURLUPART_HOST);
    if (scheme && host && !host->empty()) {
      Address p;
      p.scheme = lower(*scheme);
      p.host = std::move(*host);
      if (p.host.size() > 2 && p.host.front() == '[' && p.host.back() == ']') p.host = p.host.substr(1, p.host.size() - 2);
      p.port = part(u, CURLUPART_PORT).value_or("");
      p.path = part(u, CURLUPART_PATH).value_or("/");
      if (p.path.empty()) p.path.push_back('/');  // not = "/": GCC 12 misreads that copy as overlapping
      p.userInfo = part(u, CURLUPART_USER) || part(u, CURLUPART_PASSWORD) || part(u, CURLUPART_OPTIONS);
      p.text = part(u, CURLUPART_URL).value_or("");
      out = std::move(p);
    }
  }
  curl_url_cleanup(u);
  return out;
}

bool loopbackHost(std::string_view h) {
  std::string host = lower(h);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "localhost") return true;
  unsigned char a4[4];
  // inet_pton takes only the full four-number form, so "127.1" matches only after parseAddress has
  // normalised it.
  if (inet_pton(AF_INET, host.c_str(), a4) == 1) return a4[0] == 127;
  unsigned char a6[16];
  if (inet_pton(AF_INET6, host.c_str(), a6) == 1) {
    static const unsigned char loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::equal(a6, a6 + 16, loop);
  }
  return false;
}

bool loopbackAddress(std::string_view address) {
  auto p = parseAddress(address);
  return p && loopbackHost(p->host);
}

}  // namespace qm::netretry
