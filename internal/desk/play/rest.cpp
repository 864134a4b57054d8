#include "internal/desk/play/rest.h"

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/game/request.h"
#include "internal/desk/play/scene.h"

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
      if (!got && got.error().is(game::ErrNetwork)) sc->probeLink();
      if (done) done(got);
    });
  });
  if (!started && done) {
    std::expected<nlohmann::json, game::Failure> none = std::unexpected(game::Failure(game::ErrCanceled));
    s.postUI([done, none] { done(none); });
  }
}

}  // namespace qm::desk
