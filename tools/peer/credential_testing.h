// The peer's tests sign in as a client does, deriving the credential from the
// password with the parameters the peer hands out (Argon2id with 19 MiB): the
// same password, salt and parameters give the same bytes, so a test program
// derives each once and sends the very bytes a client would. The peer still
// checks every credential it is sent.
#pragma once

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

}  // namespace qm::peer
