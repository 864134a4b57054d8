// Loading the rules catalog from a world server.
#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/request.h"

namespace qm::game {

using json = nlohmann::json;

std::expected<Catalog, Failure> LoadCatalog(const Ctx& ctx, const World& world) {
  json cat, book;
  // A failed request returns its own Failure unchanged, and the rule book is then not requested.
  if (auto ok = Do(ctx, "GET", joinURL(world.URL, "/api/catalog"), "", nullptr, &cat); !ok)
    return std::unexpected(ok.error());
  if (auto ok = Do(ctx, "GET", joinURL(world.URL, "/api/rules?bare=1"), "", nullptr, &book); !ok)
    return std::unexpected(ok.error());
  auto c = DecodeCatalog(cat, book);
  // The decoder fails with plain text, so it is wrapped here in the Failure type callers expect.
  if (!c) return std::unexpected(Failure(ErrDecode, "game: the world's rules could not be read: " + c.error()));
  // *c is an lvalue: without the move, all the catalog's tables would be copied into the result.
  return std::move(*c);
}

}  // namespace qm::game
