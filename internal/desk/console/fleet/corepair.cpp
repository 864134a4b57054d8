// The core pair's record: its loads and polling, the first filling of the
// pair windows' boxes, and the confirmed pair actions.
#include <memory>

#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

constexpr const char* kCorePath = "/api/admin/corepair";

// The pair windows' boxes from the first good record of the scene; later
// records never overwrite what staff typed.
void fillCoreBoxes(const json& d) {
  auto whole = [](const json& o, const char* k) { return std::to_string(bkWhole(o, k)); };
  kit.setValue("sc.dropsecs", whole(d, "drop_secs"));
  if (const json lease = jm(bkKey(d, "lease")); !lease.empty()) {
    kit.setValue("sc.lease_ms", whole(lease, "lease_ms"));
    kit.setValue("sc.lease_iv", whole(lease, "interval_ms"));
  }
  kit.setValue("sc.growgb", "150");
  if (const json fo = jm(bkKey(d, "failover")); !fo.empty()) {
    const json set = jm(bkKey(fo, "settings"));
    const std::string mode = bkText(set, "mode");
    kit.setValue("sc.fomode", mode.empty() ? std::string("alert") : mode);
    kit.setValue("sc.fomin", whole(set, "min_outage_secs"));
    kit.setValue("sc.focool", whole(set, "cooldown_mins"));
    kit.setValue("sc.fomax", whole(set, "max_per_day"));
  }
}

}  // namespace

void coreTab::load(adminScene& s) {
  coreTab* c = this;
  fleetGet(s, s.scaling, kCorePath, [c] { return fleetSlot{&c->loads, &c->data, &c->err}; }, [c](bool ok) {
    if (!ok || c->fill) return;
    c->fill = true;
    fillCoreBoxes(*c->data);
  });
}

json coreTab::job() const { return jm(bkKey(bkDoc(data), "job")); }

bool coreTab::jobActive() const { return bkKey(job(), "active") == true; }

void coreTab::tick(adminScene& s) {
  loads.every(jobActive() ? std::chrono::seconds(3) : std::chrono::seconds(15));
  if (!busy && loads.due(kCorePath)) load(s);
}

void scalingTab::corePost(adminScene& s, std::string path, json body,
                          std::function<void(scalingTab& t, const json& reply)> done) {
  core.busy = true;
  std::weak_ptr<scalingTab> me = s.scaling;
  adminScene* sc = &s;  // a reply comes only while the console lives
  s.callT(std::chrono::seconds(45), "POST", std::move(path), std::move(body),
          [me, sc, done = std::move(done)](adminReply r) {
            auto t = me.lock();
            if (!t) return;
            t->core.busy = false;
            if (!r) {
              t->core.msg = adminError(r.error());
              t->core.bad = true;
              return;
            }
            t->core.bad = false;
            done(*t, *r);
            t->core.load(*sc);  // replaces a load in flight: its older record is dropped
          });
}

void scalingTab::coreAsk(adminScene& s, std::string question, std::string ok, std::string path, json body) {
  adminScene* sc = &s;
  confirm(question, ok, "danger",
          [sc, path = std::move(path), body = std::move(body), alive = std::weak_ptr<char>(s.life)]() mutable {
            if (!alive.lock() || !sc->scaling) return;  // the console is gone
            sc->scaling->corePost(*sc, std::move(path), std::move(body), [](scalingTab& t, const json&) {
              t.core.msg = "The order was taken: the job starts now. Its trail is below.";
            });
          });
}

}  // namespace qm::desk
