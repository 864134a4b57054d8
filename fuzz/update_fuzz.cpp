// libFuzzer target: arbitrary bytes, after a first byte that picks the
// check, as an update manifest signed with a key of the run (so that its
// reading and its bounds are reached), as a manifest with a signature of
// its own, as an authorized-keys line and as a manifest with a hardware
// co-signature. A manifest that passes keeps to its bounds; a key line that
// parses names a type this package verifies and parses again from its own
// type and wire bytes.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/update/update.h"
#include "fuzz/check.h"

namespace {

namespace update = qm::update;

using qm::fuzz::check;
std::string base64(std::string_view raw) {
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// The run's own release key: its private half signs each manifest.
EVP_PKEY* runKey = nullptr;
std::string runPublic;

std::string sign(std::string_view msg) {
  std::string sig(64, '\0');
  size_t n = sig.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, runKey) == 1 &&
                  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                                 reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
  EVP_MD_CTX_free(ctx);
  check(ok && n == 64);
  return base64(sig);
}

bool hex64(std::string_view s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// The text before the first NUL byte and the text after it.
std::pair<std::string_view, std::string_view> halves(std::string_view s) {
  const size_t cut = s.find('\0');
  if (cut == std::string_view::npos) return {s, {}};
  return {s.substr(0, cut), s.substr(cut + 1)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  check(ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &runKey) == 1);
  EVP_PKEY_CTX_free(ctx);
  std::string pub(32, '\0');
  size_t n = pub.size();
  check(EVP_PKEY_get_raw_public_key(runKey, reinterpret_cast<unsigned char*>(pub.data()), &n) == 1 && n == 32);
  runPublic = base64(pub);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      auto m = update::Desktop.Verify(text, sign(text), {runPublic});
      if (m) {
        check(m->Version >= 1 && m->Size >= 1 && m->Size <= update::MaxSize && hex64(m->SHA256));
        check(m->File == update::Desktop.FileFor(m->Version));
      }
      break;
    }
    case 1: {
      // The built-in release keys are the test signer's in this build.
      auto [manifest, sig] = halves(text);
      (void)update::Desktop.Verify(manifest, sig, update::PublicKeys);
      break;
    }
    case 2: {
      if (auto k = update::ParseAuthorizedKey(text)) {
        check(k->Type == "ssh-ed25519" || k->Type == "ecdsa-sha2-nistp256" || k->Type == "sk-ssh-ed25519@openssh.com" ||
              k->Type == "sk-ecdsa-sha2-nistp256@openssh.com");
        auto again = update::ParseAuthorizedKey(k->Type + " " + base64(k->Wire));
        check(again && again->Type == k->Type && again->Wire == k->Wire && again->Comment.empty());
      }
      break;
    }
    default: {
      static const std::vector<update::SSHPublicKey> trusted = update::ParseHardwareKeys(update::HardwareKeysInUse());
      auto [manifest, sig] = halves(text);
      (void)update::VerifyHardware(manifest, sig, trusted);
    }
  }
  return 0;
}
