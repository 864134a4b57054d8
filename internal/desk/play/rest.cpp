#include "internal/desk/play/rest.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/game/request.h"
#include "core/game/result.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {
constexpr std::chrono::seconds restTimeout{20};
}  // namespace

void rest(playScene& s, std::string_view method, std::string_view path, const nlohmann::json* body, restDone done) {
  auto fields = body ? std::make_shared<nlohmann::json>(*body) : nullptr;
  auto replace = s.restFn;
  const std::string address = game::joinURL(s.w.URL, path), m(method), p(path), token = s.token;
  playScene* sc = &s;
  const bool started = s.spawn([=, done = std::move(done)](std::stop_token st) {
    nlohmann::json out;
    const game::Ctx ctx = game::Ctx::withTimeout(restTimeout, st);
    std::expected<void, game::Failure> r =
        replace ? replace(ctx, m, p, fields.get(), &out) : game::Do(ctx, m, address, token, fields.get(), &out);
    std::expected<nlohmann::json, game::Failure> got =
        r ? std::expected<nlohmann::json, game::Failure>(std::move(out)) : std::unexpected(r.error());
    // A reply that is not an object is no answer the callers can read.
    if (got && !got->is_object()) got = std::unexpected(game::Failure(game::ErrDecode));
    sc->postUI([sc, done, got = std::move(got)] {
      // Anything but the world's own refusal (a transport failure, the
      // time-out, an unreadable reply) may mean a dead link: look at once.
      // A request stopped because the scene is closing says nothing of it.
      if (!got && !got.error().api() && !got.error().is(game::ErrCanceled)) sc->probeLink();
      if (done) done(got);
    });
  });
  if (!started && done) {
    std::expected<nlohmann::json, game::Failure> none = std::unexpected(game::Failure(game::ErrCanceled));
    s.postUI([done, none] { done(none); });
  }
}

std::string empireTagOf(std::string_view name) {
  if (name.size() > 2 && name[0] == '[')
    if (const auto end = name.find(']', 1); end != std::string_view::npos) return std::string(name.substr(1, end - 1));
  return lang::T("empirehq.an_empire");
}

std::string restMsg(const game::Failure& e) {
  const game::Error* api = e.api();
  if (!api) return lang::T("social.the_world_could_not_be_reached_s", e.text());
  std::string m = api->Message;
  // The server writes the prefix in English; a translation may spell it otherwise.
  for (const std::string& prefix : {lang::Text("social.world"), std::string("world: ")})
    if (!prefix.empty() && m.starts_with(prefix)) {
      m.erase(0, prefix.size());
      break;
    }
  if (m.empty()) {
    m = api->Code;
    std::replace(m.begin(), m.end(), '_', ' ');
  }
  if (m.empty()) m = lang::T("social.the_world_answered_d", static_cast<int64_t>(api->Status));
  return game::upperFirst(std::move(m));
}

std::string nameOf(playScene& s, int64_t owner) {
  if (owner == 0) return lang::Text("social.nature");
  if (owner == ruinedOwner) return lang::Of("The Ruined");
  if (isEmpireOwner(owner)) return lang::Text("social.an_empire");
  if (auto it = s.owners.find(owner); it != s.owners.end()) return it->second;
  s.learnOwner(owner);
  return lang::T("social.player_d", owner);
}

}  // namespace qm::desk
