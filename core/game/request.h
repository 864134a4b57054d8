// Requests to world servers (and the few world endpoints the login server
// serves): one JSON request helper, Do, the secure-address rule that keeps
// the session token off unencrypted links, raw-byte helpers, and thin
// endpoint functions. All are synchronous: run them on a background task.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/game/errors.h"
#include "core/game/world.h"

namespace qm::game {

// Receives (kind, text, bytes) for each traced exchange when set: "http" with
// the method and the address's path, "ws-out" and "ws-in" for websocket
// messages. Never a host, a query, a header or a body. Set once at start-up,
// before any request runs.
extern std::function<void(std::string_view kind, std::string_view text, std::size_t bytes)> Trace;

// The client's own headers (name, value) for a request to address, the way
// the process-wide transport adds them to every HTTP request. The websocket
// dial does not go through that transport, so it asks here and sends them
// with its opening request. Empty (no extra headers) until set; set once at
// start-up, before any link runs.
extern std::function<std::vector<std::pair<std::string, std::string>>(std::string_view address)> HandshakeHeaders;

// Whether address may carry the session token: "https" and "wss" always;
// "http" and "ws" only to this computer (netretry::loopbackHost: the name
// "localhost", 127.0.0.0/8 or ::1, read from the address as the transport
// reads it), since anything else would put the token on a network in the clear.
// Fails with ErrInsecureURL (also for any other scheme and an address without
// one) or ErrBadURL (an address that does not parse).
std::expected<void, Failure> CheckSecureURL(std::string_view address);

// The JSON request helper. Sends method ("GET" or "POST") to address with the
// bearer token (none when empty) and body (JSON; null for none), reads up to
// 4 MiB of the reply and, on a 2xx answer, parses it into out when given.
// Fails with the rule's error before anything is sent; ErrEncode; ErrNetwork
// (the transport's failure); ErrCanceled or ErrDeadline when ctx ends; an
// Error for a refusal; ErrDecode when out is given and the body is no JSON.
std::expected<void, Failure> Do(const Ctx& ctx, std::string_view method, std::string_view address,
                                std::string_view token, const nlohmann::json* body, nlohmann::json* out);

struct Bytes {
  std::string data;
  std::string contentType;
};

// GET of raw bytes (at most max). Fails as Do does, and with ErrTooLarge
// ("the file is larger than <max> bytes") for a longer reply.
std::expected<Bytes, Failure> GetBytes(const Ctx& ctx, std::string_view address, std::string_view token,
                                       std::size_t max);

// POST of raw bytes with their content type; a 60 s client time-out, no trace.
// The reply is parsed into out when given.
std::expected<void, Failure> PostBytes(const Ctx& ctx, std::string_view address, std::string_view token,
                                       std::string_view contentType, std::string_view bytes, nlohmann::json* out);

// The address base (trailing "/" cut) followed by path.
std::string joinURL(std::string_view base, std::string_view path);

// The answer of the who-am-I request.
struct MeAccount {
  std::string ID;  // the "id" as it came (number or text), as JSON text
  std::string Username;
  std::string Role;
};
struct Me {
  MeAccount Account;
  std::string World;
  bool Joined = false;
  std::string Player;  // the player record as raw JSON; "null" when none
};

// Reads the who-am-I answer; ErrDecode when a member has the wrong type.
std::expected<Me, Failure> ParseMe(const nlohmann::json& j);
// GET world + "/api/me" with the token.
std::expected<Me, Failure> WhoAmI(const Ctx& ctx, std::string_view token, std::string_view world);

// Whether a failed join means the account had joined already: a 409 whose
// code holds "already" anywhere. Callers then go on into the world.
bool JoinedBefore(const Failure& f);

// POST world + "/api/join" {"race", "zone" (only when above 0)}. An answer
// 409 whose code holds "already" is (false, no error).
std::expected<bool, Failure> Join(const Ctx& ctx, std::string_view token, int race, int zone, std::string_view world);

// ---- served by the login server ----

// The world list with the login server's clock when it answered (Unix ms;
// 0 when it sent none).
struct WorldList {
  std::vector<World> Worlds;
  int64_t NowMS = 0;
};

// Reads one world record; ErrDecode names the member of the wrong type.
std::expected<World, Failure> ParseWorld(const nlohmann::json& j);

// GET login + "/api/worlds" with the token.
std::expected<WorldList, Failure> WorldsAt(const Ctx& ctx, std::string_view login, std::string_view token);

// GET login + "/api/persona": the staff member's persona, or none.
std::expected<std::optional<Persona>, Failure> GetPersona(const Ctx& ctx, std::string_view login,
                                                          std::string_view token);
// POST login + "/api/persona" {"username"}: makes the persona.
std::expected<Persona, Failure> CreatePersona(const Ctx& ctx, std::string_view login, std::string_view token,
                                              std::string_view username);
// POST login + "/api/persona/session": a session token of the persona.
std::expected<std::string, Failure> PersonaSession(const Ctx& ctx, std::string_view login, std::string_view token);

}  // namespace qm::game
