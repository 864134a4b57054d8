// The login server's hints catalog: GET "/api/hints" answers the catalog of
// hints.json to anyone, without a token, as the real server publishes it.
// Its faults (500, a body over 1 MiB, a stall, JSON that does not read, a
// new catalog) come from the control route's scripts.
#include "peer_impl.h"

namespace qm::peer {

void Peer::Impl::hintsRoutes() {
  get("/api/hints", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lk(mu);
    reply(res, hints.is_object() ? hints : json::object());
  });
}

}  // namespace qm::peer
