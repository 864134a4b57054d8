// The libcurl transport. Each request runs on its own easy handle inside a
// multi handle, so that a stop request wakes the wait at once instead of at
// curl's next progress tick.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <mutex>

#include <fmt/core.h>

#include "core/netretry/transport.h"

namespace qm::netretry {
namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct reply {
  Response res;
  size_t max = 0;
  size_t seen = 0;  // body bytes taken so far, into body or the sink
  CURL* c = nullptr;
  const std::function<bool(int, std::string_view)>* sink = nullptr;
};

size_t onData(char* p, size_t size, size_t n, void* user) {
  auto* r = static_cast<reply*>(user);
  size_t len = size * n;
  size_t room = r->max - r->seen;
  // Keep what fits and end the transfer: the rest is not read.
  size_t take = std::min(len, room);
  if (take < len) r->res.cut = true;
  r->seen += take;
  if (r->sink && *r->sink) {
    long status = 0;
    curl_easy_getinfo(r->c, CURLINFO_RESPONSE_CODE, &status);
    if (take > 0 && !(*r->sink)(static_cast<int>(status), std::string_view(p, take))) {
      r->res.cut = true;
      return 0;
    }
  } else {
    r->res.body.append(p, take);
  }
  return take < len ? 0 : len;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

size_t onHeader(char* p, size_t size, size_t n, void* user) {
  auto* r = static_cast<reply*>(user);
  std::string_view line(p, size * n);
  if (line.starts_with("HTTP/")) {
    // A new answer begins (after a "100 Continue"): only the last one counts.
    r->res.headers.clear();
    return size * n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    r->res.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return size * n;
}

bool cleanHeaderText(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

Error::Kind kindOf(CURLcode rc) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return Error::Kind::Invalid;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Error::Kind::Lookup;
    case CURLE_COULDNT_CONNECT:
      return Error::Kind::Dial;
    case CURLE_OPERATION_TIMEDOUT:
      return Error::Kind::Timeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return Error::Kind::Certificate;
    default:
      return Error::Kind::Other;
  }
}

// The failure's text: curl's own sentence names at most the host and port.
// Words are added where curl's wording would not say what happened plainly.
std::string failText(CURLcode rc, const char* buf) {
  std::string detail = buf && *buf ? std::string(buf) : std::string(curl_easy_strerror(rc));
  switch (kindOf(rc)) {
    case Error::Kind::Lookup:
      return "no such host: " + detail;
    case Error::Kind::Certificate:
      return "certificate refused: " + detail;
    case Error::Kind::Timeout:
      return "timed out: " + detail;
    default:
      return detail;
  }
}

struct handles {
  CURLM* m = nullptr;
  CURL* c = nullptr;
  curl_slist* headers = nullptr;
  ~handles() {
    if (m && c) curl_multi_remove_handle(m, c);
    if (c) curl_easy_cleanup(c);
    if (m) curl_multi_cleanup(m);
    curl_slist_free_all(headers);
  }
};

class curlTransportImpl : public RoundTripper {
 public:
  std::expected<Response, Error> RoundTrip(const Request& req) const override;
};

std::expected<Response, Error> curlTransportImpl::RoundTrip(const Request& req) const {
  auto fail = [](Error::Kind k, std::string text) { return std::unexpected(Error{k, std::move(text)}); };
  if (req.stop.stop_requested()) return fail(Error::Kind::Cancelled, "the request was cancelled");
  auto now = Clock::now();
  if (now >= req.deadline) return fail(Error::Kind::Timeout, "timed out before the request was sent");

  std::string method = req.method.empty() ? std::string("GET") : req.method;
  for (char ch : method) {
    if (!std::isupper(static_cast<unsigned char>(ch))) return fail(Error::Kind::Invalid, "the request's method is malformed");
  }
  for (const auto& [k, v] : req.headers) {
    if (k.empty() || k.find(':') != std::string::npos || !cleanHeaderText(k) || !cleanHeaderText(v)) {
      return fail(Error::Kind::Invalid, "a request header holds a line break or is malformed");
    }
  }

  globalInit();
  handles h;
  h.m = curl_multi_init();
  h.c = curl_easy_init();
  if (!h.m || !h.c) return fail(Error::Kind::Other, "the request could not be set up");

  bool hasType = false;
  for (const auto& [k, v] : req.headers) {
    std::string line = v.empty() ? k + ";" : k + ": " + v;  // "Name;" sends a header with an empty value
    h.headers = curl_slist_append(h.headers, line.c_str());
    std::fill(line.begin(), line.end(), '\0');  // the value may be a bearer token
    if (strcasecmp(k.c_str(), "Content-Type") == 0) hasType = true;
  }
  // curl would otherwise label a body as a form and hold large bodies for a "100 Continue".
  if (!hasType) h.headers = curl_slist_append(h.headers, "Content-Type:");
  h.headers = curl_slist_append(h.headers, "Expect:");

  reply r;
  r.max = req.maxReply;
  r.c = h.c;
  r.sink = &req.sink;
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = h.c;
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // any encoding curl can decode; maxReply counts decoded bytes
  if (req.deadline != Clock::time_point::max()) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(req.deadline - now).count();
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::clamp<long long>(ms, 1, 0x7fffffff)));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
  if (method == "GET" && !req.body) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD" && !req.body) {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    if (req.body) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body->data());
    }
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  curl_multi_add_handle(h.m, c);
  bool stopped = false;
  {
    CURLM* m = h.m;
    std::stop_callback wake(req.stop, [m] { curl_multi_wakeup(m); });
    int running = 1;
    while (running) {
      if (req.stop.stop_requested()) {
        stopped = true;
        break;
      }
      CURLMcode mc = curl_multi_perform(m, &running);
      if (mc != CURLM_OK) return fail(Error::Kind::Other, curl_multi_strerror(mc));
      if (!running) break;
      // The poll's own time-out only bounds how late a missed wake-up is noticed.
      mc = curl_multi_poll(m, nullptr, 0, 200, nullptr);
      if (mc != CURLM_OK) return fail(Error::Kind::Other, curl_multi_strerror(mc));
    }
  }
  if (stopped) return fail(Error::Kind::Cancelled, "the request was cancelled");

  CURLcode rc = CURLE_OK;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(h.m, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) rc = msg->data.result;
  }
  if (rc == CURLE_WRITE_ERROR && r.res.cut) rc = CURLE_OK;  // we ended the transfer (maxReply or the sink)
  if (rc != CURLE_OK) {
    std::string text = failText(rc, errbuf);
    // curl's sentence for a failed dial does not say why; the system's does ("Connection refused").
    long osErr = 0;
    if (kindOf(rc) == Error::Kind::Dial && curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErr) == CURLE_OK && osErr != 0) {
      text += fmt::format(" ({})", std::strerror(static_cast<int>(osErr)));
    }
    return fail(kindOf(rc), std::move(text));
  }

  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  r.res.status = static_cast<int>(status);
  return std::move(r.res);
}

}  // namespace

TransportPtr curlTransport() { return std::make_shared<curlTransportImpl>(); }

}  // namespace qm::netretry
