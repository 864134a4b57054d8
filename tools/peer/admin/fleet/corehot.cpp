// The pair's hot standby, "corepair/hot" {"on": bool}: the record's
// "hot_standby" object switched. The server's periodic sync is a read step:
// the first read after switching on finds no sync made yet, the next one a
// good sync of the standby made at that moment.
#include <string>

#include "corepair.h"

namespace qm::peer {
namespace {

// Reads still to come before the first sync after switching on.
struct hotSync {
  int reads = 0;
};

json& hotOf(corePairState& st) {
  json& hot = st.rec["hot_standby"];
  if (!hot.is_object()) hot = json::object();
  return hot;
}

// The standby's name: the last node that is not the primary.
std::string hotStandbyNode(const corePairState& st) {
  std::string name;
  for (const json& n : st.rec.value("nodes", json::array()))
    if (n.is_object() && n.value("primary", false) != true) name = n.value("name", "");
  return name;
}

}  // namespace

void corePairHotRoutes(corePairState& st) {
  auto sync = std::make_shared<hotSync>();
  st.onRead.push_back([sync](Peer::Impl& p, corePairState& s) {
    json& hot = hotOf(s);
    if (hot.value("on", false) != true || sync->reads == 0 || --sync->reads > 0) return;
    hot["error"] = "";
    hot["last_ok_ms"] = p.now();
    hot["node"] = hotStandbyNode(s);
    hot["caddy"] = "running";
    hot["files"] = 4;
    hot["units"] = "qm-hub,qm-monitor,qm-gateway,qm-director,qm-login";
  });
  st.routes.push_back([sync](Peer::Impl&, adminReq& r, corePairState& s) {
    if (r.method != "POST" || r.seg.size() != 2 || r.seg[1] != "hot") return false;
    auto b = adminBody(r, {{"on", kFlag}});
    if (!b) return true;
    const json on = b->value("on", json());
    if (!on.is_boolean()) return refuse(r.res, 400, "bad_on", "\"on\" is true or false.", "on"), true;
    json& hot = hotOf(s);
    const bool was = hot.value("on", false) == true;
    hot["on"] = on.get<bool>();
    hot["changed_by"] = r.me.username;
    if (on.get<bool>() && !was) {
      // Switched on: the services start; the first sync comes with the second read.
      hot["error"] = "";
      hot["last_ok_ms"] = 0;
      hot["node"] = hotStandbyNode(s);
      sync->reads = 2;
    } else if (!on.get<bool>()) {
      hot["caddy"] = "stopped";
      hot["units"] = "";
      sync->reads = 0;
    }
    reply(r.res, {{"ok", true}, {"by", r.me.username}});
    return true;
  });
}

}  // namespace qm::peer
