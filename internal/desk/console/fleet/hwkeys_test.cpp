// The hardware-key window's texts: the signing command's quoting, the
// last-signed times, the key-only minutes and the machine orders' results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/update/update.h"
#include "internal/desk/console/fleet/hwkeys.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Each row is compared with the whole command, so a changed tail fails all of them, not just the
// quoting rows.
TEST(HWCommand, EveryQuoteOfTheChallengeIsDoubled) {
  // The namespace is taken from the same constant that the peer test signs approvals with, so the
  // two cannot drift apart here.
  const std::string tail = " | Out-File -NoNewline -Encoding ascii -FilePath $env:TEMP\\qm-approve.txt; ssh-keygen -Y sign -n " +
                           std::string(update::ApprovalNamespace) +
                           " -f $env:USERPROFILE\\.ssh\\qm_hw_1 $env:TEMP\\qm-approve.txt; Get-Content -Path "
                           "$env:TEMP\\qm-approve.txt.sig";
  struct row {
    std::string challenge, quoted;
  };
  // The second and third rows show the rule: it's becomes 'it''s', and two quotes become six, four
  // for the doubled pair and two around them. A dollar sign, a backtick and a backslash stay
  // single because PowerShell expands nothing in a verbatim string. The last row ends after two
  // bytes of a three-byte quote and must come through unchanged.
  for (const row& r : {row{"plain", "'plain'"}, row{"it's", "'it''s'"}, row{"''", "''" "''" "''"},
                       row{"$HOME `id` \"x\" \\n", "'$HOME `id` \"x\" \\n'"}, row{"", "''"},
                       // The typographic single quotes end a verbatim string as well.
                       row{"it\xe2\x80\x99s", "'it\xe2\x80\x99\xe2\x80\x99s'"},
                       row{"\xe2\x80\x98\xe2\x80\x9a\xe2\x80\x9b", "'\xe2\x80\x98\xe2\x80\x98\xe2\x80\x9a\xe2\x80\x9a\xe2\x80\x9b\xe2\x80\x9b'"},
                       // Other quotes and characters stand as they are.
                       row{"\xe2\x80\x9cq\xe2\x80\x9d \xc3\xa9", "'\xe2\x80\x9cq\xe2\x80\x9d \xc3\xa9'"},
                       row{"a\nb", "'a\nb'"}, row{"cut\xe2\x80", "'cut\xe2\x80'"}})
    EXPECT_EQ(hwCommand(r.challenge), r.quoted + tail) << r.challenge;
}

TEST(HWAgo, NeverAndTheLocalLayout) {
  const char* old = std::getenv("TZ");
  // Copied before setenv runs, because the pointer from getenv may no longer hold the old value
  // afterwards.
  const std::string keep = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // The last row ends in .9 of a second before midnight: the fraction is dropped, since rounding
  // up would show Dec 19, 2025 00:00.
  for (const auto& [s, want] : std::vector<std::pair<double, std::string>>{{0, "never"},
                                                                           {-5, "never"},
                                                                           {1, "Jan 1, 1970 00:00"},
                                                                           {1136214245, "Jan 2, 2006 15:04"},
                                                                           {1766102399.9, "Dec 18, 2025 23:59"}})
    EXPECT_EQ(hwAgo(s), want) << s;
  // A TZ that was not set is removed again rather than left empty, and tzset makes the C library
  // take up the restored value for later tests.
  if (old) setenv("TZ", keep.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(HWMinutes, TwoToSixtyWholeMinutes) {
  // Both bounds are included, and spaces around the number are ignored. The whole text must be the
  // number: 5.5 and 5x give nothing instead of being cut to 5.
  for (const auto& [t, want] : std::vector<std::pair<std::string, std::optional<int>>>{
           {"2", 2}, {"60", 60}, {" 10 ", 10}, {"1", std::nullopt}, {"61", std::nullopt}, {"", std::nullopt},
           {"ten", std::nullopt}, {"5.5", std::nullopt}, {"-3", std::nullopt}, {"5x", std::nullopt}})
    EXPECT_EQ(hwMinutes(t), want) << t;
}

TEST(HWResults, LinesAndRefusals) {
  // One reply covers the three kinds of line: a changed file with a user and an sshd state, an
  // unchanged one that names no user and so shows "?", and a refusal.
  const json put = {{"done", 2},
                    {"refused", 1},
                    {"results",
                     {{{"ok", true}, {"name", "edge-1"}, {"results", {{"user", "opc"}, {"changed", true}, {"sshd", "ok"}}}},
                      {{"ok", true}, {"name", "standby-1"}, {"results", {{"changed", false}}}},
                      {{"ok", false}, {"name", "old-3"}, {"error", "agent too old"}}}}};
  hwResult r = hwAuthorizeResult(put, false);
  EXPECT_EQ(r.title, "Put on: 2 machine(s), 1 refused");
  EXPECT_EQ(r.lines, (std::vector<std::string>{"edge-1: keys on for opc (file changed); sshd: ok",
                                               "standby-1: keys on for ? (no change)", "old-3: REFUSED: agent too old"}));
  EXPECT_EQ(hwAuthorizeResult(put, true).lines[0], "edge-1: the block was taken off for opc (file changed); sshd: ok");

  // The reply's fields are given out of order on purpose: the lines follow a fixed order, an empty
  // undo_in gets no line, and the number 3 is written as text.
  r = hwHardenResult({{"name", "edge-1"}, {"ok", true},
                      {"results", {{"next_step", "log in"}, {"state", "armed"}, {"undo_in", ""}, {"sshd", 3}}}},
                     "apply");
  EXPECT_EQ(r.title, "Key-only SSH, apply: edge-1");
  EXPECT_EQ(r.lines, (std::vector<std::string>{"state: armed", "sshd: 3", "next_step: log in"}));
  r = hwHardenResult({{"name", "old-3"}, {"ok", false}, {"error", "no keys"}}, "confirm");
  EXPECT_EQ(r.lines, std::vector<std::string>{"old-3: REFUSED: no keys"});

  // Fields without wording of their own come first, in the JSON object's byte order, so "Opc"
  // stands before "zed". The mode and the empty backup are left out.
  r = hwCleanResult({{"name", "edge-1"}, {"ok", true},
                     {"results", {{"mode", "preview"}, {"total", 2}, {"backup", ""}, {"zed", "1 would go"}, {"Opc", 1}}}},
                    "preview");
  EXPECT_EQ(r.title, "Ordinary keys, preview: edge-1");
  EXPECT_EQ(r.lines, (std::vector<std::string>{"Opc: 1", "zed: 1 would go", "total: 2 ordinary key(s)"}));
  // A total of 0 still gets its line; only empty text is dropped.
  r = hwCleanResult({{"name", "edge-1"}, {"ok", true}, {"results", {{"total", 0}, {"backup", "/b"}}}}, "apply");
  EXPECT_EQ(r.lines, (std::vector<std::string>{"total: 0 ordinary key(s)", "backup on the machine: /b"}));
  // A reply of the wrong shape reads as empty, never as an error.
  r = hwCleanResult(json::array(), "apply");
  // With no fields to read, the reply counts as not ok, and the name and the error on either side
  // of REFUSED are both empty.
  EXPECT_EQ(r.lines, std::vector<std::string>{": REFUSED: "});
}

}  // namespace
}  // namespace qm::desk
