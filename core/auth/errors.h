// Errors of the login-server client. A failure is either the server's typed
// refusal (APIError) or a local failure with an "auth: ..." text. Local
// failures that callers must tell apart carry an identity (ErrId) that stays
// testable when the text is extended ("%w: m=%d ...").
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace qm::auth {

// A refusal of the login server: an answer outside 200..299, read from its
// JSON envelope {"error", "message", "field"} (empty when the body is no JSON).
struct APIError {
  int Status = 0;
  std::string Code;
  std::string Message;
  std::string Field;

  // "login server: <status> <code>: <message>".
  std::string text() const;
};

// The identity of a named local error; compared by address, never by text.
struct ErrId {
  const char* text;
};

class Error {
 public:
  Error(APIError e) : v_(std::move(e)) {}
  // A local failure without an identity.
  explicit Error(std::string text) : v_(Local{nullptr, std::move(text)}) {}
  // A named local failure: its text is the identity's text.
  Error(const ErrId& id) : v_(Local{&id, id.text}) {}
  // A named local failure with a longer text (for example the identity's
  // text followed by ": " and details).
  Error(const ErrId& id, std::string text) : v_(Local{&id, std::move(text)}) {}

  // The refusal, or null for a local failure.
  const APIError* api() const { return std::get_if<APIError>(&v_); }
  // Whether this is the named local failure id.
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
  std::variant<APIError, Local> v_;
};

}  // namespace qm::auth
