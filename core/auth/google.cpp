#include "core/auth/google.h"

#include <nlohmann/json.hpp>

#include "core/auth/account.h"
#include "core/auth/client.h"
#include "core/auth/credential.h"
#include "core/auth/device.h"
#include "core/auth/jsonread.h"
#include "core/auth/policy.h"
#include "core/auth/signin.h"

namespace qm::auth {

using nlohmann::json;

namespace {

// A POST whose reply is decoded into T.
template <class T>
std::expected<T, Error> post(const Client& c, const Ctx& ctx, std::string_view path, const json& body,
                             std::string_view token) {
  return wire::fetch<T>(c, ctx, "POST", path, &body, token);
}

// The "enabled" answer; none when the call fails.
std::optional<json> enabledReply(const Client& c, const Ctx& ctx) {
  auto r = wire::call(c, ctx, "GET", "/api/google/enabled", nullptr, "");
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace

void from_json(const json& j, GoogleFlow& v) {
  wire::get(j, "ticket", v.Ticket);
  wire::get(j, "url", v.URL);
  wire::get(j, "launch_url", v.LaunchURL);
  wire::get(j, "expires_in", v.ExpiresIn);
}

void from_json(const json& j, GoogleResult& v) {
  wire::get(j, "status", v.Status);
  wire::get(j, "login", v.Login);
  wire::get(j, "email", v.Email);
  wire::get(j, "confirm", v.Confirm);
  wire::get(j, "code", v.Code);
  wire::get(j, "message", v.Message);
}

std::expected<GoogleFlow, Error> Client::GoogleStart(const Ctx& ctx) const {
  return post<GoogleFlow>(*this, ctx, "/api/google/start", json::object(), "");
}

std::expected<GoogleFlow, Error> Client::GoogleStartAuth(const Ctx& ctx, std::string_view token,
                                                         std::string_view purpose) const {
  return post<GoogleFlow>(*this, ctx, "/api/google/start-auth", json{{"purpose", purpose}}, token);
}

std::expected<GoogleResult, Error> Client::GooglePoll(const Ctx& ctx, std::string_view ticket) const {
  return post<GoogleResult>(*this, ctx, "/api/google/poll", json{{"ticket", ticket}}, "");
}

std::expected<Session, Error> Client::LoginGoogle(const Ctx& ctx, std::string_view login, std::string_view ticket,
                                                  std::string_view code, const DeviceInfo* remember) const {
  json body = {{"login", login}, {"google_ticket", ticket}, {"code", code}};
  if (remember) {
    body["remember_device"] = true;
    body["device"] = json{{"fp", remember->FP}, {"name", remember->Name}};
  }
  return post<Session>(*this, ctx, "/api/login", body, "");
}

std::expected<Session, Error> Client::GoogleRegisterWith(const Ctx& ctx, std::string_view ticket,
                                                         std::string_view username, const LegalAccept* accept,
                                                         std::string_view ref) const {
  json body = {{"ticket", ticket}, {"username", username}};
  if (!ref.empty()) body["ref"] = ref;
  if (accept) to_json(body["accept"], *accept);
  return post<Session>(*this, ctx, "/api/google/register", body, "");
}

std::expected<void, Error> Client::GoogleUnlink(const Ctx& ctx, std::string_view token, std::string_view login,
                                                std::string_view password) const {
  auto cred = credentialFor(ctx, login, password);
  if (!cred) return std::unexpected(cred.error());
  json body = {{"credential", *cred}};
  auto r = wire::call(*this, ctx, "POST", "/api/google/unlink", &body, token);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, Error> Client::AddEmailAndPassword(const Ctx& ctx, std::string_view token,
                                                       std::string_view username, std::string_view email,
                                                       std::string_view password, std::string_view code) const {
  if (auto ok = CheckNewPassword(ctx, password, username, email, Breach); !ok) return std::unexpected(ok.error());
  auto info = Prelogin(ctx, username);
  if (!info) return std::unexpected(info.error());
  auto fresh = newCredential(password, info->Current);
  if (!fresh) return std::unexpected(fresh.error());
  json params;
  to_json(params, info->Current);
  json body = {{"email", email},
               {"credential", fresh->Credential},
               {"salt", fresh->Salt},
               {"params", std::move(params)},
               {"code", code}};
  return do_(ctx, "POST", "/api/google/add-password", &body, token, nullptr);
}

std::string Client::GoogleClientID(const Ctx& ctx) const {
  auto r = enabledReply(*this, ctx);
  if (!r) return {};
  bool on = false;
  std::string id;
  wire::get(*r, "enabled", on);
  wire::get(*r, "client_id", id);
  return on ? id : std::string();
}

bool Client::GoogleEnabled(const Ctx& ctx) const {
  auto r = enabledReply(*this, ctx);
  bool on = false;
  if (r) wire::get(*r, "enabled", on);
  return on;
}

std::expected<GoogleFlow, Error> Client::GoogleNative(const Ctx& ctx, std::string_view idToken) const {
  return post<GoogleFlow>(*this, ctx, "/api/google/native", json{{"id_token", idToken}}, "");
}

}  // namespace qm::auth
