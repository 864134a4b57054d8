// The header wrapper in front of the process-wide HTTP transport: every
// request leaves with the client's name and build and, to the login server
// and the world servers the client was given, the device fingerprint and
// machine tag; every answer is watched for the refused client version (426)
// and for new legal terms to accept (403 "legal_needed"). Also netProblem,
// a failed request as one short sentence for the player.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/netretry/transport.h"

namespace qm::auth { class Error; }

namespace qm::desk {

class agentTransport : public netretry::RoundTripper {
 public:
  explicit agentTransport(netretry::TransportPtr next) : next(std::move(next)) {}
  // Sends req with the client's headers unless it carries a "User-Agent" of
  // its own, and raises the upgrade or legal hook when the answer asks for it.
  // The answer and any error reach the caller unchanged.
  std::expected<netretry::Response, netretry::Error> RoundTrip(const netretry::Request& req) const override;

  netretry::TransportPtr next;  // the transport that really sends
};

// Puts the wrapper in front of the process-wide transport, once: a chain
// that already holds the wrapper (also behind the trace's recorder) is left
// as it is.
void installAgent();

// The hooks, called on the request's thread; empty until installed.
void setUpgradeHook(std::function<void()> f);
void setLegalHook(std::function<void()> f);

// Adds the origin (scheme, host and port) of address to the servers that
// get the device headers: the login server and each world server the client
// was given. An address that is not http or https is ignored.
void allowDeviceHeaders(std::string_view address);
// Whether a request to url gets the device headers.
bool deviceHeadersAllowed(std::string_view url);
// "scheme://host:port" of an http or https address, the host in lower case
// and the default port filled in; empty for anything else.
std::string originOf(std::string_view url);
// Forgets every allowed server (for tests).
void forgetDeviceHosts();

// The phone build's identity, supplied by its host; empty on the desktop.
inline std::atomic<bool> androidGame{false};
inline std::mutex androidIDMu;
inline std::string androidIDHash, phoneCountry, playCountry;  // under androidIDMu
// Adds the phone headers to req when androidGame is set.
void stampAndroid(netretry::Request& req);
std::string androidIDTag();
// The phone's own Google sign-in: an ID token for a client ID.
void setGoogleSigner(std::function<std::string(const std::string&)> f);
// The signer's token; empty without a signer or a client ID.
std::string nativeGoogleToken(const std::string& clientID);
// Whether a signer is installed (only the phone build has one).
bool googleSignerSet();

// A failed request as one short translated sentence that starts with a
// small letter ("the server took too long to answer"). Null: no error.
std::string netProblem(const netretry::Error* err);
std::string netProblem(const auth::Error& err);
// The rule of netProblem on an error's text; timeout says the failure was
// classified as a time-out.
std::string netProblemOf(std::string_view text, bool timeout);

}  // namespace qm::desk
