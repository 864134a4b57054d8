// The login server's world list and the staff persona endpoints.
#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/game/jsonread.h"
#include "core/game/request.h"

namespace qm::game {

namespace {

using json = nlohmann::json;
using jsonread::fields;

// Puts the reason behind the fixed ErrDecode text, so that every malformed reply in these
// functions fails with the same error kind.
Failure listDecodeFailure(const std::string& why) {
  return Failure(ErrDecode, fmt::format("{}: {}", ErrDecode.text, why));
}

// Returns the reader's error text, where empty means success; optionalRecord relies on that
// convention.
std::string readPremium(const json& j, WorldPremium& p, const std::string& where) {
  fields f(j, where);
  f.integer("level", p.Level);
  f.integer("next_level", p.NextLevel);
  f.integer("changes_at_ms", p.ChangesAtMS);
  f.text("message", p.Message);
  return f.err;
}

std::string readStages(const json& j, WorldStages& s, const std::string& where) {
  fields f(j, where);
  // Each phase gets its own reader, and its error text is handed back to the list call under the
  // path passed in as w.
  f.list("phases", s.Phases, [](const json& v, WorldPhase& ph, const std::string& w) {
    fields pf(v, w);
    pf.integer("min_level", ph.MinLevel);
    pf.integer("hours", ph.Hours);
    return pf.err;
  });
  f.integer("start_ms", s.StartMS);
  f.integer("standing", s.Standing);
  return f.err;
}

// A record member that may be absent or null; read by each when present.
template <class T, class F>
std::string optionalRecord(const json& j, const char* key, std::optional<T>& dst, F each) {
  // Absent and null are treated alike: dst stays empty and no error is reported.
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  T v{};
  // The path names the record in the error, such as "world.premium". The value is read into a
  // local, so dst is set only once the whole record has been read without error.
  if (std::string e = each(*it, v, std::string("world.") + key); !e.empty()) return e;
  dst = std::move(v);
  return {};
}

// Has three outcomes: a failure for a malformed reply, an empty optional when the account has no
// persona, and otherwise the persona. Callers must test both layers.
std::expected<std::optional<Persona>, Failure> personaOf(const json& reply) {
  if (!reply.is_object()) return std::unexpected(listDecodeFailure("the reply is not an object"));
  auto it = reply.find("persona");
  if (it == reply.end() || it->is_null()) return std::optional<Persona>{};
  Persona p;
  fields f(*it, "persona");
  f.integer("id", p.ID);
  f.text("username", p.Username);
  if (!f.ok()) return std::unexpected(listDecodeFailure(f.err));
  return std::optional<Persona>{std::move(p)};
}

}  // namespace

// The flat members are read first and checked once through f.ok(); the two nested records follow,
// each with its own check. Any error discards the whole world, so a caller never gets a half-read
// one.
std::expected<World, Failure> ParseWorld(const json& j) {
  if (!j.is_object()) return std::unexpected(listDecodeFailure("a world is not an object"));
  World w;
  fields f(j, "world");
  f.text("id", w.ID);
  f.text("name", w.Name);
  f.text("url", w.URL);
  f.integer("players", w.Players);
  f.flag("joined", w.Joined);
  f.flag("out", w.Out);
  f.flag("winners", w.Winners);
  f.flag("rules_differ", w.RulesDiffer);
  f.integer("speed", w.Speed);
  f.real("avg_tier", w.AvgTier);
  f.integer("started_ms", w.StartedMS);
  f.flag("paused", w.Paused);
  f.integer("opens_at_ms", w.OpensAtMS);
  f.text("pause_reason", w.PauseReason);
  f.flag("offline", w.Offline);
  f.integer("eligible_at_ms", w.EligibleAtMS);
  f.flag("scheduled", w.Scheduled);
  f.flag("restarting_soon", w.RestartingSoon);
  f.integer("restart_at_ms", w.RestartAtMS);
  f.flag("tiers_off", w.TiersOff);
  if (!f.ok()) return std::unexpected(listDecodeFailure(f.err));
  if (auto e = optionalRecord(j, "premium", w.Premium, readPremium); !e.empty())
    return std::unexpected(listDecodeFailure(e));
  if (auto e = optionalRecord(j, "stages", w.Stages, readStages); !e.empty())
    return std::unexpected(listDecodeFailure(e));
  return w;
}

// Fetches the list and decodes it entry by entry, keeping the server's order. A failure from Do is
// passed on unchanged, while a malformed reply becomes a decode failure.
std::expected<WorldList, Failure> WorldsAt(const Ctx& ctx, std::string_view login, std::string_view token) {
  json j;
  if (auto ok = Do(ctx, "GET", joinURL(login, "/api/worlds"), token, nullptr, &j); !ok)
    return std::unexpected(ok.error());
  if (!j.is_object()) return std::unexpected(listDecodeFailure("the reply is not an object"));
  WorldList out;
  fields f(j, "reply");
  f.integer("now_ms", out.NowMS);
  if (!f.ok()) return std::unexpected(listDecodeFailure(f.err));
  // A missing or null "worlds" gives an empty list, but any other value that is not an array is an
  // error.
  if (auto l = j.find("worlds"); l != j.end() && !l->is_null()) {
    if (!l->is_array()) return std::unexpected(listDecodeFailure("\"worlds\" is not a list"));
    for (const json& e : *l) {
      auto w = ParseWorld(e);
      // One malformed world fails the whole list rather than being skipped.
      if (!w) return std::unexpected(w.error());
      out.Worlds.push_back(std::move(*w));
    }
  }
  return out;
}

// An empty optional is a successful answer here: the reply simply holds no persona.
std::expected<std::optional<Persona>, Failure> GetPersona(const Ctx& ctx, std::string_view login,
                                                          std::string_view token) {
  json j;
  if (auto ok = Do(ctx, "GET", joinURL(login, "/api/persona"), token, nullptr, &j); !ok)
    return std::unexpected(ok.error());
  return personaOf(j);
}

// Posts the username and reads the reply with the same decoder as GetPersona.
std::expected<Persona, Failure> CreatePersona(const Ctx& ctx, std::string_view login, std::string_view token,
                                              std::string_view username) {
  json body = {{"username", username}};
  json j;
  if (auto ok = Do(ctx, "POST", joinURL(login, "/api/persona"), token, &body, &j); !ok)
    return std::unexpected(ok.error());
  auto p = personaOf(j);
  if (!p) return std::unexpected(p.error());
  // Unlike in GetPersona, a reply without a persona is a failure, since the caller is promised
  // one.
  if (!*p) return std::unexpected(listDecodeFailure("the reply names no persona"));
  // The first star opens the expected, the second the optional; both were checked above.
  return std::move(**p);
}

// Asks for a session with an empty request body and returns the token from the reply.
std::expected<std::string, Failure> PersonaSession(const Ctx& ctx, std::string_view login, std::string_view token) {
  json j;
  if (auto ok = Do(ctx, "POST", joinURL(login, "/api/persona/session"), token, nullptr, &j); !ok)
    return std::unexpected(ok.error());
  std::string t;
  fields f(j, "reply");
  f.text("token", t);
  // The reader's own error is preferred when there is one; the fixed text covers a reply that is
  // no object but raised none.
  if (!j.is_object() || !f.ok()) return std::unexpected(listDecodeFailure(f.ok() ? "the reply is not an object" : f.err));
  // A missing token leaves t empty, so this catches both an absent and an empty one.
  if (t.empty()) return std::unexpected(listDecodeFailure("the reply holds no token"));
  return t;
}

}  // namespace qm::game
