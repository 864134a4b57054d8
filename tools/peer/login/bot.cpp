// The login side's anti-automation check: "/api/bot/challenge" hands out a
// small picture of a code with a token, "/api/bot/answer" judges what the
// player typed (five wrong answers lock the check, and a locked check hands
// out no picture; a picture is good for two minutes). Tests script the next outcome through "/__peer/bot" and announce
// world restarts through "/__peer/restart".
#include <fmt/core.h>

#include <array>
#include <thread>

#include "peer_impl.h"
#include "world/server.h"

namespace qm::peer {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;

constexpr int kBotWrongLimit = 5;
constexpr std::int64_t kBotPictureTTLms = 120000;
constexpr const char* kBotLockedText = "Too many wrong answers. The check is locked for an hour.";

std::uint32_t botCrc(const std::string& s) {
  std::uint32_t c = 0xffffffffu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void botBE32(std::string& out, std::uint32_t v) {
  for (int sh = 24; sh >= 0; sh -= 8) out += static_cast<char>((v >> sh) & 0xff);
}

void botChunk(std::string& png, const char* type, const std::string& data) {
  botBE32(png, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  botBE32(png, botCrc(body));
}

// A grey picture with one dark bar per character of code, made by the peer:
// 8-bit greyscale, one stored (uncompressed) deflate block.
std::string botPNG(const std::string& code) {
  const int w = 12 * static_cast<int>(code.size()) + 8, h = 24;
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw += '\0';
    for (int x = 0; x < w; ++x) {
      const int slot = (x - 4) / 12, in = (x - 4) % 12;
      const bool ink = x >= 4 && slot < static_cast<int>(code.size()) && in < 8 &&
                       y >= 4 + (static_cast<unsigned char>(code[slot]) % 6) && y < 20;
      raw += static_cast<char>(ink ? 40 : 220);
    }
  }
  std::string z = "\x78\x01";
  z += '\x01';
  const auto n = static_cast<std::uint16_t>(raw.size());
  z += static_cast<char>(n & 0xff);
  z += static_cast<char>(n >> 8);
  z += static_cast<char>(~n & 0xff);
  z += static_cast<char>((~n >> 8) & 0xff);
  z += raw;
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  botBE32(z, (b << 16) | a);
  std::string ihdr;
  botBE32(ihdr, static_cast<std::uint32_t>(w));
  botBE32(ihdr, static_cast<std::uint32_t>(h));
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  botChunk(png, "IHDR", ihdr);
  botChunk(png, "IDAT", z);
  botChunk(png, "IEND", "");
  return png;
}

// Standard Base64 with padding, from the URL-safe form.
std::string botStdBase64(const std::string& raw) {
  std::string s = b64url(Bytes(raw.begin(), raw.end()));
  for (char& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (s.size() % 4 != 0) s += '=';
  return s;
}

}  // namespace

void Peer::Impl::botRoutes() {
  // A new picture for account a (mu held).
  auto picture = [this](const Account& a, json out, bool corrupt) {
    static const char* kLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    const Bytes rnd = randomBytes(10);
    std::string code;
    for (int i = 0; i < 5; ++i) code += kLetters[rnd[i] % 32];
    const std::string token = b64url(Bytes(rnd.begin() + 5, rnd.end())) + fmt::format("{}", nextSeq++);
    botPics[token] = {a.id, code, now()};
    botLastCode = code;
    out["needed"] = true;
    out["token"] = token;
    out["image"] = corrupt ? botStdBase64("not a picture at all") : botStdBase64(botPNG(code));
    out["wrong"] = botWrong[a.id];
    out["wrong_limit"] = kBotWrongLimit;
    return out;
  };
  auto stall = [this](std::unique_lock<std::mutex>& lock) {
    const auto d = std::chrono::milliseconds(botDelayMs);
    lock.unlock();
    std::this_thread::sleep_for(d);
    lock.lock();
  };

  post("/api/bot/challenge", [this, picture, stall](const Req& req, Res& res) {
    std::unique_lock lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    const std::string next = std::exchange(botNextChallenge, "");
    if (next == "stall") stall(lock);
    // A locked check stays locked: asking again brings no new picture to try.
    if (auto w = botWrong.find(a->id); w != botWrong.end() && w->second >= kBotWrongLimit)
      return reply(res, {{"needed", false}, {"locked", true}, {"message", kBotLockedText}});
    if (next == "not_needed") return reply(res, {{"needed", false}});
    reply(res, picture(*a, json::object(), next == "corrupt"));
  });

  post("/api/bot/answer", [this, picture, stall](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::unique_lock lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    const std::string next = std::exchange(botNextAnswer, "");
    if (next == "stall") stall(lock);
    auto pic = botPics.find(str(*b, "token"));
    if (pic == botPics.end() || pic->second.account != a->id)
      return refuse(res, 400, "bad_token", "That check is not yours or no longer open.", "token");
    const BotPicture shown = pic->second;
    botPics.erase(pic);
    if (next == "not_needed") return reply(res, {{"needed", false}});
    if (next == "locked" || botWrong[a->id] >= kBotWrongLimit)
      return reply(res, {{"locked", true}, {"message", kBotLockedText}});
    if (next == "expired" || now() - shown.madeAt > kBotPictureTTLms)
      return reply(res, picture(*a, {{"expired", true}}, false));
    if (lower(str(*b, "answer")) == lower(shown.code)) {
      botWrong.erase(a->id);
      return reply(res, {{"ok", true}});
    }
    if (++botWrong[a->id] >= kBotWrongLimit)
      return reply(res, {{"locked", true}, {"message", kBotLockedText}});
    reply(res, picture(*a, json::object(), false));
  });

  if (!opts.control) return;
  // {"challenge": "stall" | "not_needed" | "corrupt", "answer": "stall" |
  // "not_needed" | "locked" | "expired", "delay_ms", "wrong": {"username", "count"}}:
  // each outcome holds for the next request of its kind. GET: the code of
  // the latest picture.
  svr.Post("/__peer/bot", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    botNextChallenge = str(*b, "challenge");
    botNextAnswer = str(*b, "answer");
    botDelayMs = b->value("delay_ms", std::int64_t{1000});
    if (auto w = b->find("wrong"); w != b->end() && w->is_object()) {
      Account* a = byLogin(str(*w, "username"));
      if (!a) return refuse(res, 404, "no_account", "There is no such account.", "username");
      botWrong[a->id] = w->value("count", 0);
    }
    reply(res, {{"ok", true}});
  });
  svr.Get("/__peer/bot", [this](const Req&, Res& res) {
    std::lock_guard lock(mu);
    reply(res, {{"code", botLastCode}});
  });
  // {"world", "in_ms", "kind"} announces a restart that far ahead on the
  // peer's clock; {"world", "clear": true} takes it back.
  svr.Post("/__peer/restart", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    WorldServer* w = worldSide.load();
    if (!w) return refuse(res, 404, "no_world_side", "This peer serves no worlds.");
    const std::string world = str(*b, "world");
    if (world.empty()) return refuse(res, 400, "bad_restart", "Name the world (\"world\").", "world");
    if (b->value("clear", false)) w->restartAt(world, 0);
    else w->restartAt(world, now() + b->value("in_ms", std::int64_t{0}), str(*b, "kind"));
    reply(res, {{"ok", true}});
  });
  // {"world", "event", "move_ms"} moves an event's scheduled steps.
  svr.Post("/__peer/events", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    WorldServer* w = worldSide.load();
    if (!w) return refuse(res, 404, "no_world_side", "This peer serves no worlds.");
    auto by = b->find("move_ms");
    if (by == b->end() || !by->is_number_integer() ||
        !w->moveEvent(str(*b, "world"), str(*b, "event"), by->get<std::int64_t>()))
      return refuse(res, 400, "bad_event", "Name a world, one of its scheduled events and \"move_ms\".", "event");
    reply(res, {{"ok", true}});
  });
  // {"world", "state"}: the final assault's state ("before", "running",
  // "inactive"; "" for none), its times counted from now.
  svr.Post("/__peer/apoc", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    WorldServer* w = worldSide.load();
    if (!w) return refuse(res, 404, "no_world_side", "This peer serves no worlds.");
    if (str(*b, "world").empty() || !w->apocState(str(*b, "world"), str(*b, "state")))
      return refuse(res, 400, "bad_apoc", "Name a world and a state of its final assault.", "state");
    reply(res, {{"ok", true}});
  });
  // {"world", "kind", "state"}: an empire event's state ("invasion", "hill",
  // "endworld"; state "" for none), its times counted from now.
  svr.Post("/__peer/empire_event", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    WorldServer* w = worldSide.load();
    if (!w) return refuse(res, 404, "no_world_side", "This peer serves no worlds.");
    if (str(*b, "world").empty() || !w->empireEventState(str(*b, "world"), str(*b, "kind"), str(*b, "state")))
      return refuse(res, 400, "bad_empire_event", "Name a world, an empire event kind and one of its states.", "state");
    reply(res, {{"ok", true}});
  });
  // {"world", "empire", "set": {...}}: merged into that empire's buildings
  // reply ("donate_free": -3 makes the donations' room negative).
  svr.Post("/__peer/empire_buildings", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    WorldServer* w = worldSide.load();
    if (!w) return refuse(res, 404, "no_world_side", "This peer serves no worlds.");
    auto set = b->find("set");
    if (str(*b, "world").empty() || str(*b, "empire").empty() || set == b->end() ||
        !w->empireBuildingsPatch(str(*b, "world"), str(*b, "empire"), *set))
      return refuse(res, 400, "bad_empire_buildings", "Name a world, an empire and the fields to set.", "set");
    reply(res, {{"ok", true}});
  });
}

}  // namespace qm::peer
