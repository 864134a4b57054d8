// The world server's pictures: "GET /api/images/<id>" answers a picture
// staff uploaded to the world (WorldServer::Impl::imagesRouteL, which also
// lists, uploads, deletes and prunes them), else the file "<id>.png" of the
// peer's picture folder (fixtures/images).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "world/impl.h"

namespace qm::peer {

// The answer for route (the path after the world's id) when it names a
// picture, else none. The caller has checked the bearer token. An id is
// 1 to 64 characters of a-z and 0-9, so a request can only name a file
// inside dir; an unknown id, a bad one or an empty dir answer 404.
std::optional<HttpResponse> imageRoute(const HttpRequest& req, std::string_view route, const std::string& dir);

}  // namespace qm::peer
