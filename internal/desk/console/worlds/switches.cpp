// The questions that change a world's switches (pause, close, memberships)
// and its limits (players, inactivity, settlers), each sent through act.
#include <cstdint>
#include <limits>

#include <fmt/core.h>

#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Asks before a world's switches or limits change and, on OK, sends the change through the tab's
// act. Switch questions confirm a JSON body known beforehand, while the limit questions share
// askLimit, which checks the typed text with readLimit and atoiTrim against a worldLimit record.
// The done texts are built from the server's reply, so they tell the state it reports and not the
// one asked for. Answers arrive after the asking method has returned, so the callbacks keep copies
// of names and bodies.
std::string quoted(const json& m) { return "\"" + js(inv::key(m, "name")) + "\""; }

}  // namespace

// This limit alone accepts commas, so "5,000" reads as 5000. The bounds are repeated in the fail
// text and in askCap's question, so a new range has to change in all three places.
const worldLimit capLimit{"/max-players", "max_players", 1, 50000, true, "Enter a whole number from 1 to 50,000."};
// The lower bound is 0 because 0 is a real setting here, which turns the inactivity rule off.
const worldLimit dormantLimit{"/dormant-days", "dormant_days", 0, 3650, false,
                              "Enter a whole number of days from 1 to 3,650, or 0 for never."};
// 0 is accepted as "no limit", and askMaxCastles has a done text of its own for it.
const worldLimit castlesLimit{"/max-castles", "max_castles", 0, 1000, false,
                              "Enter a whole number from 1 to 1,000, or 0 for no limit."};

std::optional<std::int64_t> atoiTrim(std::string_view text) {
  text = trimSpace(text);
  bool neg = false;
  // One sign at most is taken off; in "+-5" the minus is left over and fails the digit test below.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    neg = text.front() == '-';
    text.remove_prefix(1);
  }
  // Catches blank text as well as a lone sign, which would otherwise read as 0.
  if (text.empty()) return std::nullopt;
  // The magnitude in unsigned arithmetic, so that the lowest number (one
  // more than the highest) reads too and nothing past the range wraps.
  const std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (neg ? 1 : 0);
  std::uint64_t n = 0;
  for (char c : text) {
    // Any other character refuses the whole text, a comma, a decimal point or a blank between
    // digits included.
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned d = unsigned(c - '0');
    // Tested before multiplying, so n * 10 + d cannot pass limit. For a positive number limit is
    // 9223372036854775807: with n at 922337203685477580 a next digit 7 still fits, but 8 lowers
    // the quotient to 922337203685477579 and is refused. After a minus, limit is one higher and
    // that 8 is accepted.
    if (n > (limit - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  // The negation is done unsigned and then converted: a magnitude of 2^63 becomes the lowest
  // 64-bit number, whereas negating it as a signed value would overflow.
  return neg ? std::int64_t(0 - n) : std::int64_t(n);
}

std::optional<std::int64_t> readLimit(const worldLimit& l, std::string_view text) {
  std::string t(text);
  // Commas go wherever they stand, with no check of the grouping: "50,00" reads as 5000, and a
  // lone "," becomes empty and is refused.
  if (l.commas) std::erase(t, ',');
  auto n = atoiTrim(t);
  // Both bounds are included, so 0 passes for dormantLimit and castlesLimit but not for capLimit.
  // The empty result must be tested before it is read.
  if (!n || *n < l.lo || *n > l.hi) return std::nullopt;
  return n;
}

std::string stateDone(const json& r) {
  // Names both switches whichever one was changed, as one path, "/state", serves them both.
  return std::string("Done: the world is now ") + (loose::flag(r, "paused") ? "paused" : "running") + " and " +
         (loose::flag(r, "closed") ? "closed to new players" : "open to new players") + ".";
}

void worldsTab::askState(adminScene& s, const json& m, const json& change) {
  std::string text, ok, kind;
  // The comparisons are with exact booleans, so a change without "paused" matches neither of the
  // first two. {"closed": true} reaches the third test, and whatever is left, meant to be
  // {"closed": false}, gets the reopen question.
  if (inv::key(change, "paused") == json(true)) {
    text = "Pause " + quoted(m) +
           "?\n\nEvery player is logged out of the world at once, and nobody but a SuperAdmin can log in until you "
           "unpause it.\n(The game clock keeps running.)";
    ok = "Pause world", kind = "danger";
  } else if (inv::key(change, "paused") == json(false)) {
    text = "Unpause " + quoted(m) + "? Players can log in again.";
    ok = "Unpause world", kind = "good";
  } else if (inv::key(change, "closed") == json(true)) {
    text = "Close " + quoted(m) + " to new players?\n\nPlayers who already joined are not affected.";
    ok = "Close world", kind = "danger";
  } else {
    text = "Reopen " + quoted(m) + " to new players?";
    ok = "Reopen world", kind = "good";
  }
  // The answer stands under the button asked from.
  const std::string at = change.contains("paused") ? "wa.pause" : "wa.close";
  // change is captured by value and sent unaltered as the body; the texts above merely describe
  // it.
  confirm(text, ok, kind, [this, &s, change, at] { act(s, "/state", change, stateDone, at); });
}

void worldsTab::askMembershipPause(adminScene& s, const json& m, bool pause) {
  // Taken out of m now, since m is a reference and the done text is made once the server has
  // replied. It is the bare name, while the question uses the quoted one.
  const std::string name = js(inv::key(m, "name"));
  if (pause)
    confirm("Pause the memberships of " + quoted(m) +
                "?\n\nNobody can sign up for world membership or use a World Membership item on this world, nothing "
                "is charged, and everyone who is a member keeps the membership until you resume.\n\nPlayers are NOT "
                "told by this. Please send a mail to the players of this world first, telling them about the change.",
            "Pause memberships", "danger", [this, &s, name] {
              // The done text reads "paused" from the reply, so it would say "running" if the
              // server reported that, even after a request to pause.
              act(s, "/membership-pause", json{{"paused", true}}, [name](const json& r) {
                return "Done: the memberships of " + name + " are now " +
                       (loose::flag(r, "paused") ? "paused" : "running") + ".";
              }, "wa.members");
            });
  else
    confirm("Resume the memberships of " + quoted(m) +
                "?\n\nPlayers can sign up and use World Membership items again, monthly QMC orders are charged "
                "again, and a membership whose paid time ended during the pause ends now.",
            "Resume memberships", "good", [this, &s, name] {
              act(s, "/membership-pause", json{{"paused", false}}, [name](const json& r) {
                return "Done: the memberships of " + name + " are now " +
                       (loose::flag(r, "paused") ? "paused" : "running") + ".";
              }, "wa.members");
            });
}

void worldsTab::askLimit(adminScene& s, const worldLimit& l, const std::string& text, const char* hint,
                         std::function<std::string(const json&)> done, std::string at) {
  // l is captured by reference and read when the answer comes, so it must outlive the question;
  // the three limits are constants at namespace scope and do.
  ask(text, "Set limit", "", true, hint,
      [this, &s, &l, done = std::move(done), at = std::move(at)](bool ok, const std::string& typed) {
        if (!ok) return;
        auto n = readLimit(l, typed);
        // The refusal appears under the control named by at, where the done text would have stood,
        // and the typed value is dropped.
        if (!n) return tell(l.fail, true, at);
        // Path and body key both come from the limit: "5,000" typed for capLimit posts
        // {"max_players": 5000} to "/max-players".
        act(s, l.path, json{{l.key, *n}}, done, at);
      });
}

void worldsTab::askCap(adminScene& s, const json& m) {
  const std::string name = js(inv::key(m, "name"));
  askLimit(s, capLimit,
           "Set the most players " + quoted(m) + " accepts.\n\nNow: " + capText(m) +
               ".\nA whole number from 1 to 50,000. Players who already joined stay, even if the limit is set below "
               "their number; only new joins are refused.",
           "Max players, e.g. 5000", [name](const json& r) {
             // Both numbers come from the reply, and the joined count may be the higher one, since
             // a cap below it removes nobody.
             return fmt::format("Done: {} now accepts up to {} players ({} have joined).", name,
                                commas(jn(inv::key(r, "max_players"))), commas(jn(inv::key(r, "players"))));
           }, "ws.cap");
}

void worldsTab::askDormant(adminScene& s, const json& m) {
  const std::string name = js(inv::key(m, "name"));
  // dormantText words the present value in the question and the new one in the done text, so a 0
  // reads alike in both.
  askLimit(s, dormantLimit,
           "Set the inactivity limit for " + quoted(m) + ".\n\nNow: " + dormantText(inv::key(m, "dormant_days")) +
               ".\nDays a player may go without acting in this world before they are emailed. If they do nothing "
               "for 14 days after that email, ALL their towns become empty nature towns and ALL their units are "
               "deleted. Enter 0 to turn this off (1 to 3,650 days otherwise).",
           "Days, e.g. 30",
           [name](const json& r) { return "Done: " + name + " now: " + dormantText(inv::key(r, "dormant_days")) + "."; },
           "ws.dormant");
}

void worldsTab::askMaxCastles(adminScene& s, const json& m) {
  const std::string name = js(inv::key(m, "name"));
  // The key says castles, but the number is worded to the user as settlers used in all.
  askLimit(s, castlesLimit,
           "Set how many settlers a player may use in all in " + quoted(m) + ".\n\nNow: " +
               castlesText(inv::key(m, "max_castles")) +
               ".\nIt is a total for each player, whatever castles they hold, and a settler counts from the moment "
               "it is ordered. A player who holds fewer castles than the number plus one (settlers in training "
               "counted) may always order one more. Nobody loses a castle, and conquest can still take a player "
               "above it. A whole number from 1 to 1,000, or 0 for no limit (the standard is 5).",
           "Settlers, e.g. 5", [name](const json& r) {
             // The reply's number is made whole first, so that the test for no limit and the
             // printed text use the same value.
             const std::int64_t n = wholeOf(jn(inv::key(r, "max_castles")));
             // Without this case, setting 0 would be reported as "up to 0 settlers", the opposite
             // of no limit.
             if (n <= 0) return "Done: " + name + " now lets a player use any number of settlers.";
             return fmt::format("Done: {} now lets a player use up to {} settlers.", name, n);
           }, "ws.castles");
}

}  // namespace qm::desk
