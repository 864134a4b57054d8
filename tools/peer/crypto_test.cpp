#include "crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::peer {
namespace {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// RFC 6238 appendix B, SHA-1 key, cut to six digits.
TEST(Totp, MatchesTheRfcVectors) {
  Bytes key = bytesOf("12345678901234567890");
  struct Case {
    std::int64_t unix;
    const char* code;
  } cases[] = {{59, "287082"}, {1111111109, "081804"}, {1111111111, "050471"},
               {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"}};
  for (auto& c : cases) EXPECT_EQ(totpAt(key, c.unix / 30), c.code) << c.unix;
}

TEST(Totp, AcceptsOneStepEitherSideOnly) {
  Bytes key = bytesOf("12345678901234567890");
  std::int64_t ms = 1111111109LL * 1000;
  std::int64_t step = ms / 30000;
  EXPECT_EQ(totpMatch(key, totpAt(key, step - 1), ms), step - 1);
  EXPECT_EQ(totpMatch(key, totpAt(key, step + 1), ms), step + 1);
  EXPECT_FALSE(totpMatch(key, totpAt(key, step - 2), ms));
  EXPECT_FALSE(totpMatch(key, totpAt(key, step + 2), ms));
  EXPECT_FALSE(totpMatch(key, "08180", ms));
  EXPECT_FALSE(totpMatch(key, "０８１８０４", ms));  // full-width digits are not digits here
}

TEST(Base32, RoundTripsAndIgnoresCaseBlanksAndPadding) {
  Bytes b = bytesOf("foobar");
  EXPECT_EQ(base32(b), "MZXW6YTBOI");
  EXPECT_EQ(unbase32("mzxw 6ytb oi======"), b);
  EXPECT_FALSE(unbase32("MZXW1"));  // "1" is not in the alphabet
}

TEST(Base64url, HasNoPaddingAndRefusesOtherAlphabets) {
  Bytes b = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(b64url(b), "-_-_");
  EXPECT_EQ(unb64url("-_-_"), b);
  EXPECT_EQ(b64url(Bytes(16, 0)).size(), 22u);
  EXPECT_EQ(b64url(Bytes(32, 0)).size(), 43u);
  EXPECT_FALSE(unb64url("+/+/"));
  EXPECT_FALSE(unb64url("AAA="));
  EXPECT_FALSE(unb64url("AAAAA"));  // a length no byte string has
  EXPECT_FALSE(unb64url("AB"));     // leftover bits set: not the canonical form
}

TEST(Credential, RefusesWhatTheClientRefuses) {
  Bytes salt(16, 7);
  EXPECT_TRUE(deriveCredential("password1", salt, kMinParams));
  EXPECT_FALSE(deriveCredential("password1", Bytes(15, 7), kMinParams));
  EXPECT_FALSE(deriveCredential("password1", Bytes(65, 7), kMinParams));
  EXPECT_TRUE(deriveCredential("password1", Bytes(64, 7), kMinParams));
  EXPECT_FALSE(deriveCredential("", salt, kMinParams));
  EXPECT_FALSE(deriveCredential(std::string(513, 'a'), salt, kMinParams));
  for (Params p : {Params{19455, 2, 1}, Params{19456, 1, 1}, Params{19456, 2, 0}, Params{19456, 11, 1},
                   Params{19456, 2, 17}})
    EXPECT_FALSE(paramsValid(p)) << p.m << " " << p.t << " " << p.p;
  EXPECT_TRUE(paramsValid(kMaxParams));
}

// A pinned vector of the whole scheme (NFKC, HMAC-SHA256 under the fixed key,
// Argon2id v0x13), for the client's own derivation to be compared with. The
// ligature and the full-width letters normalise to the plain text.
TEST(Credential, IsTheSchemeOfNormalisedPasswords) {
  Bytes salt = bytesOf("quellmarch-salt!");
  auto plain = deriveCredential("fine password", salt, kMinParams);
  ASSERT_TRUE(plain);
  EXPECT_EQ(b64url(*plain), "UXR12pjNxlEnNXRGxaMCnFXyQvtbufnm6-t4ssycey4");
  EXPECT_EQ(deriveCredential("\xef\xac\x81ne password", salt, kMinParams), plain);              // "ﬁ"
  EXPECT_EQ(deriveCredential("\xef\xbd\x86ine password", salt, kMinParams), plain);             // full-width "f"
  EXPECT_NE(deriveCredential("fine password", salt, Params{19456, 3, 1}), plain);
}

// Counts checked against SHA-256 computed elsewhere; "30m" and "1ln" are the
// first base-36 counters reaching 12 bits for their challenges.
TEST(ProofOfWork, CountsLeadingZeroBitsOfTheDigest) {
  EXPECT_EQ(powBits("abc", "0"), 1);
  EXPECT_EQ(powBits("quellmarch", "0"), 0);
  EXPECT_EQ(powBits("abc", "30m"), 12);
  EXPECT_EQ(powBits("quellmarch", "1ln"), 12);
}

}  // namespace
}  // namespace qm::peer
