/*
 * Searches counters upward from 0 until a SHA-256 digest has enough leading zero bits, then
 * returns the challenge and the counter as text. solvePoW hashes the fixed prefix once, and for
 * each counter it copies that state, adds the base36 text and measures the result with
 * leadingZeroBits.
 */
#include "core/auth/pow.h"

#include <openssl/evp.h>

#include <bit>
#include <memory>

namespace qm::auth {

int leadingZeroBits(std::span<const unsigned char> digest) {
  int n = 0;
  // Zero bytes add 8 each and the first other byte ends the count: 00 1F gives 8 + 3 = 11.
  for (unsigned char b : digest) {
    if (b != 0) return n + std::countl_zero(b);
    n += 8;
  }
  return n;
}

std::string base36(uint64_t n) {
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  char buf[16];
  int i = sizeof buf;
  // The do-while gives 0 its one digit. Digits fill buf from the end: 36 leaves "10", and the
  // largest 64-bit value needs 13 of the 16 places.
  do {
    buf[--i] = digits[n % 36];
    n /= 36;
  } while (n);
  return std::string(buf + i, sizeof buf - i);
}

std::expected<std::string, Error> solvePoW(std::string_view challenge, int64_t difficulty, const Ctx& ctx) {
  if (difficulty > 256) return std::unexpected(Error(ErrPoWImpossible));
  std::string prefix = std::string(challenge) + "~";
  if (difficulty <= 0) return prefix + "0";

  using mdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
  mdCtx base(EVP_MD_CTX_new(), EVP_MD_CTX_free), work(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!base || !work || EVP_DigestInit_ex(base.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(base.get(), challenge.data(), challenge.size()) != 1 || EVP_DigestUpdate(base.get(), ":", 1) != 1) {
    return std::unexpected(Error("auth: the proof of work could not be computed"));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  for (uint64_t n = 0;; ++n) {
    // The caller's context is looked at every few thousand hashes (well under a millisecond).
    if ((n & 0xfff) == 0 && ctx.done()) {
      return std::unexpected(Error(ctx.stop.stop_requested() ? ErrCanceled : ErrDeadline));
    }
    std::string counter = base36(n);
    unsigned int len = 0;
    // Copying the prepared state keeps base reusable, since EVP_DigestFinal_ex finishes the
    // context it is given.
    if (EVP_MD_CTX_copy_ex(work.get(), base.get()) != 1 ||
        EVP_DigestUpdate(work.get(), counter.data(), counter.size()) != 1 ||
        EVP_DigestFinal_ex(work.get(), digest, &len) != 1) {
      return std::unexpected(Error("auth: the proof of work could not be computed"));
    }
    if (leadingZeroBits({digest, len}) >= difficulty) return prefix + counter;
  }
}

}  // namespace qm::auth
