// The credential operations of Client: the prelogin call and the two ways an
// operation obtains the credential it sends. Kept apart from the derivation,
// which needs no call frame.
#include <openssl/crypto.h>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/auth/client.h"
#include "core/auth/credential.h"

namespace qm::auth {

std::expected<PreloginInfo, Error> Client::Prelogin(const Ctx& ctx, std::string_view login) const {
  nlohmann::json body{{"login", std::string(login)}};
  nlohmann::json reply;
  if (auto r = do_(ctx, "POST", "/api/prelogin", &body, "", &reply); !r) return std::unexpected(r.error());
  PreloginInfo info;
  from_json(reply, info);
  for (const Params* p : {&info.Params, &info.Current}) {
    if (auto v = p->Valid(); !v) {
      return std::unexpected(Error(ErrServerParams, fmt::format("{}: {}", ErrServerParams.text, v.error().text())));
    }
  }
  return info;
}

std::expected<NewCredential, Error> Client::newCredential(std::string_view password, const Params& p) const {
  if (auto v = p.Valid(); !v) return std::unexpected(v.error());
  auto salt = NewSalt();
  if (!salt) return std::unexpected(salt.error());
  auto cred = Derive(password, *salt, p);
  if (!cred) return std::unexpected(cred.error());
  NewCredential out{B64::encode({reinterpret_cast<const char*>(cred->data()), cred->size()}), B64::encode(*salt)};
  OPENSSL_cleanse(cred->data(), cred->size());
  return out;
}

std::expected<std::string, Error> Client::credentialFor(const Ctx& ctx, std::string_view login,
                                                        std::string_view password) const {
  // Under a Google confirmation the header carries the proof instead.
  if (!GoogleConfirm.empty()) return std::string();
  auto info = Prelogin(ctx, login);
  if (!info) return std::unexpected(info.error());
  if (info->Scheme != "qmc1") return std::unexpected(Error(ErrLegacyAccount));
  auto salt = B64::decode(info->Salt);
  if (!salt) return std::unexpected(salt.error());
  auto cred = Derive(password, *salt, info->Params);
  if (!cred) return std::unexpected(cred.error());
  std::string out = B64::encode({reinterpret_cast<const char*>(cred->data()), cred->size()});
  OPENSSL_cleanse(cred->data(), cred->size());
  return out;
}

}  // namespace qm::auth
