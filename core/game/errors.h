// Failures of the world-server link. A failure is either a world server's
// typed refusal (Error) or a local failure; local failures that callers tell
// apart carry an identity (ErrId) that stays testable when the text grows.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>

namespace qm::game {

// A refusal of a world server (or of the login server through Do): an answer
// outside 200..299 with the reply's "error" and "message" (empty when the body
// is no JSON).
struct Error {
  int Status = 0;
  std::string Code;
  std::string Message;

  // "HTTP <status> <code>: <message>", or "HTTP <status>" when Code is empty.
  std::string text() const;
};

// The identity of a named local failure; compared by address, never by text.
struct ErrId {
  const char* text;
};

// The session token would travel without encryption to another computer.
inline constexpr ErrId ErrInsecureURL{
    "this address does not use a secure connection (https), so the game will not send your sign-in over it"};
// The address does not parse as an absolute address.
inline constexpr ErrId ErrBadURL{"game: the world server's address cannot be read"};
// The caller gave up (its stop token) or its deadline passed.
inline constexpr ErrId ErrCanceled{"game: the request was given up"};
inline constexpr ErrId ErrDeadline{"game: the request timed out"};
// No answer: the transport failed. The text adds the transport's own words,
// which name at most host and port.
inline constexpr ErrId ErrNetwork{"game: the world server could not be reached"};
// A success reply that does not decode into the record asked for.
inline constexpr ErrId ErrDecode{"game: the world server's answer could not be read"};
// A body that does not encode as JSON (for example text that is not UTF-8).
inline constexpr ErrId ErrEncode{"game: the request could not be encoded"};
// GetBytes: the reply is longer than the caller's limit.
inline constexpr ErrId ErrTooLarge{"game: the file is too large"};
// The websocket is closed (by either side) or broke; it cannot be used again.
inline constexpr ErrId ErrClosed{"game: the connection to the world server is closed"};
// A message from the world server was longer than the read limit (8 MiB).
inline constexpr ErrId ErrMessageTooBig{"game: a message from the world server was larger than 8 MiB"};
// An order's fields hold "id" or "op", which would take the order's own.
inline constexpr ErrId ErrReservedField{"game: an order's fields may not be named \"id\" or \"op\""};
// An order's fields are not a JSON object.
inline constexpr ErrId ErrBadFields{"game: an order's fields are not an object"};

class Failure {
 public:
  Failure(Error e) : v_(std::move(e)) {}
  Failure(const ErrId& id) : v_(Local{&id, id.text}) {}
  // A named local failure with a longer text (the identity's text and details).
  Failure(const ErrId& id, std::string text) : v_(Local{&id, std::move(text)}) {}

  // The refusal, or null for a local failure.
  const Error* api() const { return std::get_if<Error>(&v_); }
  bool is(const ErrId& id) const {
    const Local* l = std::get_if<Local>(&v_);
    return l && l->id == &id;
  }
  std::string text() const;

 private:
  struct Local {
    const ErrId* id;
    std::string text;
  };
  std::variant<Error, Local> v_;
};

// The caller's context of one call: a deadline and a way to give up early.
struct Ctx {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  std::stop_token stop;

  static Ctx withTimeout(std::chrono::milliseconds d, std::stop_token st = {}) {
    return Ctx{std::chrono::steady_clock::now() + d, std::move(st)};
  }
  bool done() const { return stop.stop_requested() || std::chrono::steady_clock::now() >= deadline; }
  // ErrCanceled when the stop token fired, else ErrDeadline.
  Failure ended() const { return stop.stop_requested() ? Failure(ErrCanceled) : Failure(ErrDeadline); }
};

}  // namespace qm::game
