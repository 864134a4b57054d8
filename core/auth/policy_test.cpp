/*
 * Runs a table of passwords through ValidatePassword and preset breach answers through
 * CheckNewPassword to pin down which error each rule yields. The length and weakness rules need
 * only the password, user name and e-mail, so their tests make no context. For the last test
 * fakeBreach takes the place of a real checker and records its calls and deadline, which lets the
 * test show that the policy runs first and that the checker gets a shorter time limit.
 */
#include "core/auth/policy.h"

#include <atomic>

#include <gtest/gtest.h>

namespace qm::auth {
namespace {

using namespace std::chrono_literals;

// The expected outcome of a table row: ok is a value, length means ErrPassword and weak means
// ErrWeak.
enum class want { ok, length, weak };

TEST(ValidatePassword, LengthAndWeaknessRules) {
  // These are 16 bytes for 8 characters. Dropping two bytes with substr(2) removes one whole
  // letter, so 7 characters remain and the text is still valid UTF-8.
  const std::string e8 = "\xC3\xA9\xC3\xA0\xC3\xB6\xC3\xBC\xC3\xA7\xC3\xB1\xC3\xA5\xC3\xB8";  // 8 two-byte letters
  const std::string grin = "\xF0\x9F\x98\x80";
  // Six bytes for three digits. With five ASCII digits that makes 11 bytes and is weak; with six
  // it makes 12 bytes and passes although it has only 9 digits, so the all-digits limit is
  // measured in bytes.
  const std::string arabic3 = "\xD9\xA3\xD9\xA7\xD9\xA9";  // three Arabic-Indic digits
  struct tc {
    std::string password;
    std::string user, email;
    want w;
  } cases[] = {
      {"abcdefg", "", "", want::length},                                   // 7 characters
      {std::string(100, 'a') + std::string(29, 'b'), "", "", want::length},  // 129
      {std::string(100, 'a') + std::string(28, 'b'), "", "", want::ok},      // 128
      {e8, "", "", want::ok},                                              // counted in characters, not bytes
      {e8.substr(2), "", "", want::length},
      {std::string(124, 'q') + grin + grin + grin + grin, "", "", want::ok},  // 128 characters, 140 bytes
      {"ab\xFF" "defghij", "", "", want::length},                           // not UTF-8
      {"aaaaaaaa", "", "", want::weak},
      {"\xC3\xA9\xC3\x89\xC3\xA9\xC3\x89\xC3\xA9\xC3\x89\xC3\xA9\xC3\x89", "", "", want::weak},  // é É ... one letter
      {"PassWord123", "", "", want::weak},                                  // list entry in another case
      {"QUELLMARCH", "", "", want::weak},                                   // the game's own name
      {"xxBobbyxx-77", "BOBBY", "", want::weak},                            // contains the user name
      {"xxBobxx-7781", "bob", "", want::weak},                              // a 3-byte name counts
      {"xxBoxx-77812", "bo", "", want::ok},                                 // a 2-letter name never does
      {"my-tomas-pass", "", "Tomas@example.org", want::weak},               // e-mail local part
      {"my-tom-pass1", "", "tom@example.org", want::ok},                    // a 3-letter local part never does
      {"my-toma-pass", "", "toma@x@y", want::weak},                         // part before the first "@"
      {"my-toma-pass", "", "toma.example.org", want::ok},                   // no "@": no local part
      {"73920481736", "", "", want::weak},                                  // 11 digits
      {"739204817365", "", "", want::ok},                                   // 12 digits
      {arabic3 + "48173", "", "", want::weak},                              // any decimal digit, 11 bytes
      {arabic3 + "481736", "", "", want::ok},                               // 12 bytes
      {"correct horse", "", "", want::ok},
  };
  for (const auto& c : cases) {
    auto r = ValidatePassword(c.password, c.user, c.email);
    switch (c.w) {
      // The streamed message is evaluated only when the check fails, so r.error() is not touched
      // while r holds a value.
      case want::ok: EXPECT_TRUE(r.has_value()) << c.password << ": " << r.error().text(); break;
      case want::length:
        ASSERT_FALSE(r.has_value()) << c.password;
        EXPECT_TRUE(r.error().is(ErrPassword)) << c.password;
        EXPECT_EQ(r.error().text(), "password must be 8-128 characters");
        break;
      case want::weak:
        ASSERT_FALSE(r.has_value()) << c.password;
        EXPECT_TRUE(r.error().is(ErrWeak)) << c.password;
        break;
    }
  }
}

TEST(Common, EveryEntryIsWeakInAnyCase) {
  EXPECT_EQ(common().size(), 60u);
  for (const auto& w : common()) {
    // A shorter entry would be refused by the length rule first and could never yield ErrWeak.
    EXPECT_GE(w.size(), 8u);
    EXPECT_LE(w.size(), 13u);
    std::string upper = w;
    // toupper needs a value in the unsigned char range; a negative char would be undefined
    // behaviour.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto r = ValidatePassword(upper, "", "");
    ASSERT_FALSE(r.has_value()) << w;
    EXPECT_TRUE(r.error().is(ErrWeak)) << w;
  }
}

// A checker with a preset answer. Pwned is const, so the call counter and the last deadline are
// mutable to let it record what it was given.
struct fakeBreach : BreachChecker {
  std::expected<int64_t, Error> result;
  mutable std::atomic<int> calls{0};
  mutable std::chrono::steady_clock::time_point deadline;
  explicit fakeBreach(std::expected<int64_t, Error> r) : result(std::move(r)) {}
  std::expected<int64_t, Error> Pwned(const Ctx& ctx, std::string_view) const override {
    ++calls;
    deadline = ctx.deadline;
    return result;
  }
};

TEST(CheckNewPassword, BreachCountsRefuseButFailuresNeverBlock) {
  const Ctx ctx = Ctx::withTimeout(60s);
  fakeBreach seen(3), clean(0), broken(std::unexpected(Error(std::string("auth: checker down"))));

  auto r = CheckNewPassword(ctx, "correct horse", "", "", &seen);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrBreached));
  EXPECT_EQ(r.error().text(), "that password has appeared in a known data breach; choose a different one");
  // The checker gets at most 2.5 s of the caller's minute.
  EXPECT_LE(seen.deadline, std::chrono::steady_clock::now() + 2500ms);
  // A deadline already past would also meet the upper bound, so this shows that the checker still
  // had time left.
  EXPECT_GT(seen.deadline, std::chrono::steady_clock::now());

  EXPECT_TRUE(CheckNewPassword(ctx, "correct horse", "", "", &clean).has_value());
  EXPECT_TRUE(CheckNewPassword(ctx, "correct horse", "", "", &broken).has_value());
  EXPECT_TRUE(CheckNewPassword(ctx, "correct horse", "", "", nullptr).has_value());

  // The policy comes first: a weak password never reaches the checker.
  EXPECT_TRUE(CheckNewPassword(ctx, "password", "", "", &seen).error().is(ErrWeak));
  EXPECT_TRUE(CheckNewPassword(ctx, "short", "", "", &seen).error().is(ErrPassword));
  // Only the first call above reached this checker; the two refused passwords added nothing to the
  // count.
  EXPECT_EQ(seen.calls, 1);
}

}  // namespace
}  // namespace qm::auth
