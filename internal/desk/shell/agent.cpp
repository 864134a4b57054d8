/*
 * Stamps outgoing HTTP requests with the client's headers and watches the answers for codes the
 * player must act on. installAgent puts agentTransport in front of the process-wide transport; its
 * RoundTrip copies the request, lets stampClient add the headers, sends it on and calls a hook on
 * 426 or on a 403 with the legal code. Device headers depend on the set of origins filled by
 * allowDeviceHeaders, which has to happen before the first request that needs them. Hooks and
 * origins are shared by all request threads, so they sit behind atomics and a lock. The netProblem
 * functions turn a failure's text into a sentence for the player.
 */
#include "internal/desk/shell/agent.h"

#include "core/game/request.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <shared_mutex>

#include "core/auth/client.h"
#include "core/auth/device.h"
#include "core/auth/errors.h"
#include "core/game/request.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/trace.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using Hook = std::shared_ptr<const std::function<void()>>;
// Each caller loads its own shared pointer, so a hook replaced during a call lives until that call
// returns.
std::atomic<Hook> upgradeHook;
std::atomic<Hook> legalHook;
std::atomic<std::shared_ptr<const std::function<std::string(const std::string&)>>> googleSigner;

// Guards deviceHosts. Lookups happen on every stamped request and share the lock; only changes
// take it alone.
std::shared_mutex hostsMu;
std::set<std::string> deviceHosts;  // origins, "https://login.example:443"

// The bytes of a 403 answer looked at for the legal code.
constexpr size_t legalPeek = 65536;

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast is needed because tolower is undefined for negative char values, which bytes above
  // 127 can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

}  // namespace

std::string originOf(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return {};
  std::string scheme = lower(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return {};
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  std::string_view host = rest, port;
  // A bracketed IPv6 host has colons of its own, so it is split at the bracket: "[::1]:8080" gives
  // host "[::1]" and port "8080".
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return {};
    host = rest.substr(0, close + 1);
    if (close + 1 < rest.size() && rest[close + 1] == ':') port = rest.substr(close + 2);
  } else if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  if (host.empty()) return {};
  std::string p = port.empty() ? (scheme == "https" ? "443" : "80") : std::string(port);
  return scheme + "://" + lower(host) + ":" + p;
}

void setUpgradeHook(std::function<void()> f) {
  // An empty function is stored as a null pointer, so callers need to test only the pointer.
  upgradeHook.store(f ? std::make_shared<const std::function<void()>>(std::move(f)) : nullptr);
}
void setLegalHook(std::function<void()> f) {
  legalHook.store(f ? std::make_shared<const std::function<void()>>(std::move(f)) : nullptr);
}

// Both this and the lookup reduce an address with originOf, so case, path and a written-out
// default port make no difference to a match.
void allowDeviceHeaders(std::string_view address) {
  std::string o = originOf(address);
  if (o.empty()) return;
  std::unique_lock lock(hostsMu);
  deviceHosts.insert(std::move(o));
}

bool deviceHeadersAllowed(std::string_view url) {
  std::string o = originOf(url);
  if (o.empty()) return false;
  std::shared_lock lock(hostsMu);
  return deviceHosts.contains(o);
}

void forgetDeviceHosts() {
  std::unique_lock lock(hostsMu);
  deviceHosts.clear();
}

void stampAndroid(netretry::Request& req) {
  // Read before the lock, so a desktop build never takes it.
  if (!androidGame.load()) return;
  req.setHeader("X-QM-Platform", "android-game");
  std::lock_guard lock(androidIDMu);
  if (!androidIDHash.empty()) req.setHeader("X-QM-Aid", androidIDHash);
  if (!phoneCountry.empty()) req.setHeader("X-QM-Country", phoneCountry);
  if (!playCountry.empty()) req.setHeader("X-QM-Play-Country", playCountry);
}

std::string androidIDTag() {
  std::lock_guard lock(androidIDMu);
  return androidIDHash;
}

void setGoogleSigner(std::function<std::string(const std::string&)> f) {
  googleSigner.store(f ? std::make_shared<const std::function<std::string(const std::string&)>>(std::move(f))
                       : nullptr);
}

bool googleSignerSet() { return googleSigner.load() != nullptr; }

std::string nativeGoogleToken(const std::string& clientID) {
  auto s = googleSigner.load();
  if (!s || clientID.empty()) return {};
  return (*s)(clientID);
}

namespace {

// The client's headers on r, for r's address.
void stampClient(netretry::Request& r) {
  if (!clientKind.empty()) r.setHeader("X-QM-Client-Kind", clientKind);
  // Fixed names: a translated header name would break the exchange.
  r.setHeader("User-Agent", "Quellmarch/" + std::string(buildNameText));
  // The device's identity goes only to the servers the client was given.
  if (deviceHeadersAllowed(r.url)) {
    r.setHeader("X-QM-Device", auth::ThisDevice().FP);
    stampAndroid(r);
    // An empty tag sends no header at all, not an empty one.
    if (std::string hw = auth::HardwareTag(); !hw.empty()) r.setHeader("X-QM-Hw", hw);
  }
}

}  // namespace

std::expected<netretry::Response, netretry::Error> agentTransport::RoundTrip(const netretry::Request& req) const {
  const netretry::RoundTripper& t = next ? *next : *netretry::curlTransport();
  // Such a request skips the rest too: its answer raises no hook.
  if (!req.header("User-Agent").empty()) return t.RoundTrip(req);

  // A copy, so that the caller's request stays as it was.
  netretry::Request r = req;
  stampClient(r);

  auto res = t.RoundTrip(r);
  if (!res) return res;
  if (res->status == 426) {
    // The hook runs before the caller gets the answer, so a slow hook delays that request.
    if (auto h = upgradeHook.load()) (*h)();
  } else if (res->status == 403) {
    // The body is held whole, so looking at it takes nothing from the caller.
    std::string_view head = std::string_view(res->body).substr(0, legalPeek);
    // The quotes are part of the search, so the bare words inside a message do not match. The code
    // must lie wholly within the first 65536 bytes.
    if (contains(head, "\"legal_needed\"")) {
      if (auto h = legalHook.load()) (*h)();
    }
  }
  return res;
}

// The lock makes the check and the replacement one step, so two threads cannot both wrap.
void installAgent() {
  static std::mutex mu;
  std::lock_guard lock(mu);
  auto cur = netretry::defaultTransport();
  // Also a wrapper behind the trace's recorder counts: a start-up that runs
  // again must not wrap the transport a second time.
  for (auto t = cur; t;) {
    if (dynamic_cast<const agentTransport*>(t.get())) return;
    const auto* rec = dynamic_cast<const traceTransport*>(t.get());
    if (!rec) break;
    t = rec->next;
  }
  // The old transport becomes next, so a recorder already installed stays in the chain behind the
  // wrapper.
  netretry::setDefaultTransport(std::make_shared<agentTransport>(cur));
  // The world link's websocket opening request is not sent through the
  // transport; it carries the same headers.
  game::HandshakeHeaders = [](std::string_view address) {
    // This request is never sent; it only collects the headers. Device headers are among them only
    // if address has an allowed http or https origin.
    netretry::Request r;
    r.url = std::string(address);
    stampClient(r);
    return r.headers;
  };
}

// The first match wins, so the order counts: "connection refused and closed" is reported as
// refused, because "closed" is tested last. The text is lowered first, so the search words must be
// in lower case.
std::string netProblemOf(std::string_view text, bool timeout) {
  std::string t = lower(text);
  if (timeout || contains(t, "timeout") || contains(t, "timed out")) return lang::T("netmsg.the_server_took_too_long_to");
  if (contains(t, "refused")) return lang::T("netmsg.the_server_is_not_answering");
  if (contains(t, "no such host") || contains(t, "lookup ")) return lang::T("netmsg.the_server_s_name_could_not");
  if (contains(t, "certificate") || contains(t, "tls:") || contains(t, "x509")) {
    return lang::T("netmsg.the_connection_could_not_be_made");
  }
  for (const char* w : {"reset", "forcibly closed", "eof", "broken pipe", "closed"}) {
    if (contains(t, w)) return lang::T("netmsg.the_connection_was_cut");
  }
  return lang::T("netmsg.the_connection_failed");
}

std::string netProblem(const netretry::Error* err) {
  if (!err) return lang::T("netmsg.the_connection_failed");
  return netProblemOf(err->text, err->kind == netretry::Error::Kind::Timeout);
}

std::string netProblem(const auth::Error& err) { return netProblemOf(err.text(), err.is(auth::ErrDeadline)); }

}  // namespace qm::desk
