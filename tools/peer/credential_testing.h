// The peer's tests sign in as a client does, deriving the credential from the
// password with the parameters the peer hands out (Argon2id with 19 MiB): the
// same password, salt and parameters give the same bytes, so a test program
// derives each once and sends the very bytes a client would. The peer still
// checks every credential it is sent. The tests sign in through signIn
// below, but for those that try the login route's own refusals.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "crypto.h"

namespace qm::peer {

inline std::optional<Bytes> clientCredential(std::string_view password, const Bytes& salt, const Params& p) {
  using Key = std::tuple<std::string, Bytes, std::uint32_t, std::uint32_t, std::uint32_t>;
  static std::mutex mu;
  static std::map<Key, Bytes> kept;
  Key key{std::string(password), salt, p.m, p.t, p.p};
  {
    std::lock_guard lock(mu);
    if (auto it = kept.find(key); it != kept.end()) return it->second;
  }
  auto c = deriveCredential(password, salt, p);
  if (c) {
    std::lock_guard lock(mu);
    kept.emplace(std::move(key), *c);
  }
  return c;
}

// The credential of password for login, made as a client makes it from the
// salt and parameters the peer's prelogin hands out; empty when the prelogin
// gives none.
inline std::string credentialFor(httplib::Client& c, const std::string& login, std::string_view password) {
  using nlohmann::json;
  auto r = c.Post("/api/prelogin", json{{"login", login}}.dump(), "application/json");
  const json pre = r ? json::parse(r->body, nullptr, false) : json();
  if (!pre.is_object() || !pre.contains("salt") || !pre.contains("params")) return "";
  auto salt = unb64url(pre["salt"].get<std::string>());
  const json& p = pre["params"];
  auto cred = salt ? clientCredential(password, *salt, Params{p["m"], p["t"], p["p"]}) : std::nullopt;
  return cred ? b64url(*cred) : "";
}

// Signs in as a client does: the prelogin, then "/api/login" with the
// credential, the authenticator code ("" unless extra names one) and the
// other members of extra. The login's answer, as it came.
inline httplib::Result signIn(httplib::Client& c, const std::string& login, std::string_view password,
                              nlohmann::json extra = nlohmann::json::object()) {
  extra["login"] = login;
  extra["credential"] = credentialFor(c, login, password);
  if (!extra.contains("code")) extra["code"] = "";
  return c.Post("/api/login", extra.dump(), "application/json");
}

// The session token of a sign-in at the login side on port (code: the
// authenticator's, "" for none); empty when the sign-in failed.
inline std::string signInToken(int port, const std::string& login, std::string_view password,
                               const std::string& code = "") {
  httplib::Client c("127.0.0.1", port);
  auto r = signIn(c, login, password, {{"code", code}});
  const auto body = r && r->status == 200 ? nlohmann::json::parse(r->body, nullptr, false) : nlohmann::json();
  return body.is_object() ? body.value("token", "") : "";
}

}  // namespace qm::peer
