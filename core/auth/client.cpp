#include "core/auth/client.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace qm::auth {
namespace {

// Replies above this are refused rather than held in memory.
constexpr size_t maxReply = 8 << 20;

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct replyBuf {
  std::string body;
  bool tooLarge = false;
};

size_t onData(char* p, size_t size, size_t n, void* user) {
  auto* r = static_cast<replyBuf*>(user);
  size_t len = size * n;
  if (r->body.size() + len > maxReply) {
    r->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  r->body.append(p, len);
  return len;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Loopback and private-network hosts, where plain http stays on a network the player controls.
bool privateHost(std::string host) {
  host = lower(host);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  unsigned char a4[4];
  if (inet_pton(AF_INET, host.c_str(), a4) == 1) {
    return a4[0] == 127 || a4[0] == 10 || (a4[0] == 172 && (a4[1] & 0xf0) == 16) ||
           (a4[0] == 192 && a4[1] == 168);
  }
  unsigned char a6[16];
  if (inet_pton(AF_INET6, host.c_str(), a6) == 1) {
    static const unsigned char loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::equal(a6, a6 + 16, loop) || (a6[0] & 0xfe) == 0xfc;
  }
  return false;
}

// Scheme and host of an absolute address; empty scheme when it cannot be parsed.
std::pair<std::string, std::string> schemeHost(const std::string& url) {
  std::pair<std::string, std::string> out;
  CURLU* u = curl_url();
  if (!u) return out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      out = {lower(scheme), host};
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return out;
}

std::string jsonText(const nlohmann::json& env, const char* key) {
  auto it = env.find(key);
  if (it == env.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

std::string APIError::text() const { return fmt::format("login server: {} {}: {}", Status, Code, Message); }

std::string Error::text() const {
  if (const APIError* e = api()) return e->text();
  return std::get<std::string>(v_);
}

std::expected<void, Error> Client::do_(std::string_view method, std::string_view path,
                                       const std::optional<std::string>& body, std::string_view token,
                                       std::chrono::milliseconds timeout, nlohmann::json* dest) const {
  std::string base = BaseURL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string url = base + std::string(path);
  auto fail = [&](std::string_view why) {
    return std::unexpected(Error(fmt::format("auth: {} {}: {}", method, path, why)));
  };

  auto [scheme, host] = schemeHost(url);
  if (scheme != "http" && scheme != "https") return fail("the login server's address is not an http or https address");
  if (scheme == "http" && !token.empty() && !privateHost(host)) {
    return fail("refusing to send the session over plain http to a public address");
  }

  globalInit();
  CURL* c = curl_easy_init();
  if (!c) return fail("the request could not be set up");

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept: application/json");
  // Without a body curl would label the empty POST as a form; "Content-Type:" drops the header.
  headers = curl_slist_append(headers, body ? "Content-Type: application/json" : "Content-Type:");
  if (Version > 0) headers = curl_slist_append(headers, fmt::format("X-QM-Client-Version: {}", Version).c_str());
  std::string bearer;
  if (!token.empty()) {
    bearer = fmt::format("Authorization: Bearer {}", token);
    headers = curl_slist_append(headers, bearer.c_str());
  }

  replyBuf reply;
  std::string m(method);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  if (m == "GET" && !body) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    // A POST without a body still sends Content-Length: 0.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body ? body->c_str() : "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body ? body->size() : 0));
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m.c_str());
  }

  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  // Wipe our copy of the header that held the token.
  std::fill(bearer.begin(), bearer.end(), '\0');

  if (reply.tooLarge) return fail("the login server's answer is too large");
  if (rc != CURLE_OK) return fail(curl_easy_strerror(rc));

  if (status < 200 || status > 299) {
    APIError e;
    e.Status = static_cast<int>(status);
    auto env = nlohmann::json::parse(reply.body, nullptr, false);
    if (env.is_object()) {
      e.Code = jsonText(env, "error");
      e.Message = jsonText(env, "message");
      e.Field = jsonText(env, "field");
    }
    return std::unexpected(Error(std::move(e)));
  }
  if (dest) {
    auto v = nlohmann::json::parse(reply.body, nullptr, false);
    if (v.is_discarded()) return fail("the login server's answer could not be read");
    *dest = std::move(v);
  }
  return {};
}

}  // namespace qm::auth
