// The login-server client: one request path to the login server.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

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

// A failed call: either the server's refusal or a local failure (network,
// time-out, an answer that cannot be read) with an "auth: ..." text.
class Error {
 public:
  Error(APIError e) : v_(std::move(e)) {}
  explicit Error(std::string text) : v_(std::move(text)) {}

  // The refusal, or null for a local failure.
  const APIError* api() const { return std::get_if<APIError>(&v_); }
  std::string text() const;

 private:
  std::variant<APIError, std::string> v_;
};

// Made per request with the login address and the build number.
struct Client {
  std::string BaseURL;  // trailing "/" are cut before the path is appended
  int Version = 0;      // sent as "X-QM-Client-Version" when above 0

  // Sends method to BaseURL + path with the JSON body when given and the
  // bearer token when not empty, within timeout. A success answer is
  // decoded into dest when dest is given. Fails with an APIError for a
  // refusal, else with an "auth: ..." text; the token never appears in an
  // error text. A token is sent over plain http only to a loopback or
  // private address.
  std::expected<void, Error> do_(std::string_view method, std::string_view path,
                                 const std::optional<std::string>& body, std::string_view token,
                                 std::chrono::milliseconds timeout, nlohmann::json* dest) const;
};

}  // namespace qm::auth
