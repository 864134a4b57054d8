// The world's welcome message: "welcome" for every player of the world,
// "welcome_set" for the staff who may edit it (checked from the socket's
// token, as the world server does).
#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "world/impl.h"

namespace qm::peer {

namespace {

// Stores one welcome text per world, answers the orders that read and replace it, and decides
// which staff may write. welcomeOrderL returns nothing for an order it does not know, which leaves
// the caller free to try elsewhere. The order and setWelcome both store through putWelcomeL, where
// a blank text removes the entry.
constexpr std::size_t kWelcomeMax = 4000;  // code points

}  // namespace

// Counts the bytes that do not continue a UTF-8 character (10xxxxxx). "é" is C3 A9: C3 counts, A9
// does not, so the result is 1. The text is not validated.
std::size_t codePoints(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Two-factor is required even of a super administrator, who then passes whatever the level. A
// world without a role counts as level 0. With role 3 and level 2, the answer is yes for "at
// least" and no for "exactly".
bool staffMay(const WorldAccount& who, const std::string& world, int level, bool exactly) {
  if (!who.twoFactor) return false;
  if (who.superAdmin) return true;
  if (level >= kSuperAdminOnly) return false;
  auto r = who.roles.find(world);
  const int mine = r == who.roles.end() ? 0 : r->second;
  return exactly ? mine == level : mine >= level;
}

bool staffReader(const WorldAccount& who, const std::string& world) { return staffMay(who, world, 2, true); }

std::optional<Outbox> WorldServer::Impl::welcomeOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                       const nlohmann::json& id, const nlohmann::json& m) {
  // Looks the entry up anew at each call, so the reply to "welcome_set" shows what was stored, or
  // "set": false after a blank text.
  auto record = [&]() -> nlohmann::json {
    auto it = welcomes.find(s.world);
    if (it == welcomes.end()) return {{"set", false}, {"format", "rich"}, {"text", ""}, {"hash", ""}};
    const WelcomeDoc& d = it->second;
    return {{"set", true}, {"format", "rich"}, {"text", d.text}, {"hash", d.hash}, {"by", d.by}, {"at", d.at}};
  };
  if (op == "welcome") return Outbox{{sid, resultOk(id, record())}};
  if (op != "welcome_set") return std::nullopt;
  // The right to write is checked before the text, so others get "forbidden" even for a malformed
  // order.
  if (!staffReader(s.who, s.world))
    return Outbox{{sid, refusal(id, "forbidden", "world: only staff of level 2 edit the welcome message")}};
  auto t = m.find("text");
  if (t == m.end() || !t->is_string())
    return Outbox{{sid, refusal(id, "bad_request", "world: the welcome message needs a text")}};
  const std::string text = t->get<std::string>();
  if (codePoints(text) > kWelcomeMax)
    return Outbox{{sid, refusal(id, "too_long", fmt::format("world: a welcome message holds at most {} characters",
                                                            kWelcomeMax))}};
  putWelcomeL(s.world, text, s.who.username);
  return Outbox{{sid, resultOk(id, record())}};
}

// Changes welcomes and the change counter without locking; setWelcome takes mu before calling it.
void WorldServer::Impl::putWelcomeL(const std::string& world, const std::string& text, const std::string& by) {
  // A message of only white space is no message.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    welcomes.erase(world);
    return;
  }
  WelcomeDoc& d = welcomes[world];
  d.text = text;
  // The counter goes up with each stored text and is multiplied by an odd number, which maps
  // different counts to different values. Storing the same text twice therefore gives two hashes.
  d.hash = fmt::format("{:016x}", std::hash<std::string>{}(text) ^ (++welcomeChanges * 0x9E3779B97F4A7C15ull));
  d.by = by;
  d.at = opts.now();
}

void WorldServer::setWelcome(const std::string& world, const std::string& text) {
  std::lock_guard lk(impl_->mu);
  impl_->putWelcomeL(world, text, "peer");
}

}  // namespace qm::peer
