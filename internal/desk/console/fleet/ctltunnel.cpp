// The controller's tunnel: set up on the controller, where its page and
// tunnel are, the staff devices with their settings for the WireGuard app,
// adding a device by name and public key, and removing one. The console
// never sees a private key.
#include <memory>
#include <string>

#include <fmt/core.h>

#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/clipboard.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

// Reads, shows and changes the controller's tunnel. loadTunnel fetches the record from this path
// into ctl.tun, the draw goes by that record, and changes are sent by tunnelOrder to paths below
// this one, after which the record is read again. Without a controller the section ends after one
// sentence, without a public key it offers only the set-up, and otherwise it shows the addresses,
// the devices and the form for a new one. There is one message, ctl.msg, for all the buttons;
// ctl.msgAt keeps which of them caused it, so that it is drawn beside that one.
constexpr const char* kTunnelPath = "/api/admin/controller/tunnel";

// A tunnel order; on success msg says what the server took on and the
// tunnel is read again. then runs on success before that.
void tunnelOrder(adminScene& s, const std::string& path, json body, std::string took,
                 std::function<void()> then = {}) {
  // Runs when the reply is in, long after the caller has returned, so took and then are held by
  // value, while the scene and the tab come in as arguments.
  ctlAction(s, "POST", path, std::move(body), [took, then](adminScene& sc, scalingTab& t, const json&) {
    if (then) then();
    t.ctl.msg = took;
    t.ctl.loadTunnel(sc);
  });
}

// A number goes through a whole number first, so a port of 5000.0 reads 5000; a port sent as text
// is shown as it came.
std::string portText(const json& v) { return v.is_number() ? fmt::format("{}", wholeOf(jn(v))) : js(v); }

}  // namespace

void controllerTab::loadTunnel(adminScene& s) {
  // The number marks this request. A reply that fresh() turns down is dropped whole, success or
  // failure, so an outdated answer cannot replace a newer record or its error.
  const std::uint64_t n = tunLoads.begin(kTunnelPath);
  // The tab may be gone before the reply, which can take up to 45 seconds; the weak pointer lets
  // it go and the callback then does nothing.
  std::weak_ptr<scalingTab> me = s.scaling;
  s.callT(std::chrono::seconds(45), "GET", kTunnelPath, std::nullopt, [me, n](adminReply r) {
    auto t = me.lock();
    if (!t || !t->ctl.tunLoads.fresh(n, r.has_value())) return;
    // A failed read sets only the error. The record of the last good read stays in ctl.tun, and
    // the next success clears the error again.
    if (!r) {
      t->ctl.tunErr = adminError(r.error());
      return;
    }
    t->ctl.tun = jm(*r);
    t->ctl.tunErr.clear();
  });
}

void scalingTab::drawControllerTunnel(adminScene& s, pane& p) {
  p.h3("Tunnel to the controller's own page");
  p.dim("The controller has a page of its own (the failover settings, what the login servers say, an emergency "
        "takeover) that works when the edge and the standby do not. It is reached only through a WireGuard tunnel "
        "that ends on the controller itself, independent of the core pair. Each of your devices is added with its "
        "public key; the private key stays on the device.");
  // Has to return while there is no record, since the next line dereferences it.
  if (ctlWaiting(p, ctl.tunErr, ctl.tun.has_value(), "Loading...")) return;
  const json t = *ctl.tun;
  if (loose::at(t, "has_controller") != true) {
    p.dim("There is no controller machine yet.");
    return;
  }
  const bool running = loose::at(t, "busy") == true;
  // Two kinds of work hold the changing buttons: the server's own, told by busy in the record, and
  // a request this console has under way, told by ctl.busy.
  const bool free = !running && !ctl.busy;
  if (const std::string m = loose::text(t, "message"); !m.empty()) p.status(m, loose::at(t, "bad") == true);
  // The public key is the sign that the set-up is done. Everything below this branch needs a
  // tunnel that exists, hence the return at its end.
  if (loose::text(t, "public_key").empty()) {
    p.dim("The tunnel is not set up on the controller yet. This installs WireGuard there and starts it (a minute or "
          "two).");
    const std::int64_t have = loose::whole(t, "agent_version"), need = loose::whole(t, "agent_needed");
    // Example: with version 3 on the controller and 4 needed the notice appears; with 4 and 4 it
    // does not.
    if (have < need)
      p.textBlock(fmt::format("The controller's agent (version {}) is too old: it needs version {}, which a deploy "
                              "brings.",
                              have, need),
                  14, colBad);
    // An old agent does not disable it: the server says why it refuses.
    if (notedButton(p, "Set up the tunnel on the controller", "tun.setup", free && s.changeRefusal().empty(), "good")) {
      // Names the place before the order goes out, so that whatever message follows, a failure
      // too, lands under this button.
      ctl.msgAt.from("tun.setup");
      tunnelOrder(s, "/api/admin/controller/tunnel/setup", json::object(), "Setting it up...");
    }
    ctl.msgAt.under(p, "tun.setup", ctl.msg, ctl.bad);
    return;
  }
  p.kv("The controller's page", loose::text(t, "page_url") + " (opens only while your device is connected to the tunnel)");
  const std::string endpoint = loose::text(t, "endpoint");
  p.kv("Tunnel address of the controller", fmt::format("{}, UDP port {}, public address {}", loose::text(t, "server"),
                                                       portText(loose::at(t, "port")),
                                                       endpoint.empty() ? std::string("not known") : endpoint));
  p.dim("Open the port in Oracle once, or no device can connect: " + loose::text(t, "firewall_note"));
  const json peers = ja(loose::at(t, "peers"));
  if (peers.empty()) p.dim("No device yet.");
  for (const json& d0 : peers) {
    const json d = jm(d0);
    const std::string name = loose::text(d, "name"), config = loose::text(d, "config");
    p.dim(fmt::format("{}  -  tunnel address {}", name, loose::text(d, "ip")));
    // What this device's buttons answered stands under them.
    const std::string rowAt = "tun.dev." + name;
    // The name is part of the button ids and of the message's place, so the rows are told apart by
    // name alone. Copying sends nothing to the server and so works while an order runs; it needs
    // only settings to copy.
    if (notedButton(p, "Copy the settings for " + name, "tun.copy." + name, !config.empty())) {
      ctl.msgAt.from(rowAt);
      clipSet(config);
      ctl.msg = "The settings of " + name +
                " are copied: paste them into the tunnel of that device in its WireGuard app (keep the private key "
                "the app made).";
      // No order is sent here that would reset the flag, so a failure left over from an earlier
      // button would still mark this message as bad.
      ctl.bad = false;
    }
    if (notedButton(p, "Remove " + name + "...", "tun.remove." + name, free && s.changeRefusal().empty(), "danger")) {
      ctl.msgAt.from(rowAt);
      adminScene* sc = &s;
      // The question outlives this frame: name is copied into the closure, and the scene is
      // reached only after the hold on its life has been tested.
      confirm("Remove the device \"" + name +
                  "\" from the tunnel?\n\nIt can no longer reach the controller's page. It can be added again with "
                  "its public key.",
              "Remove it", "danger", [sc, name, alive = std::weak_ptr<char>(s.life)] {
                if (!alive.lock()) return;  // the console is gone
                // The device is identified to the server by its name, not by its key or address.
                tunnelOrder(*sc, "/api/admin/controller/tunnel/peer/remove", json{{"name", name}},
                            "Removing " + name + "...");
              });
    }
    p.nl();
    ctl.msgAt.under(p, rowAt, ctl.msg, ctl.bad);
  }
  p.dim("Add a device: in the WireGuard app of the device make an empty tunnel, copy its PUBLIC key here with a "
        "name, then use the settings this page gives back.");
  p.input("sc.tundev", "Name of the device (for example My phone)", 330, 40);
  p.input("sc.tunkey", "Its public key (44 characters, ends with =)", 520, 60);
  if (notedButton(p, "Add the device", "tun.add", free && s.changeRefusal().empty(), "good")) {
    ctl.msgAt.from("tun.add");
    // Taken at the click, under the same ids the two inputs were drawn with; an id changed in one
    // place only would send an empty value.
    const std::string name = kit.value("sc.tundev"), key = kit.value("sc.tunkey");
    // The inputs keep what was typed until the server takes the device.
    tunnelOrder(s, "/api/admin/controller/tunnel/peer", json{{"name", name}, {"public_key", key}},
                "Adding " + name + "...", [] {
                  kit.setValue("sc.tundev", "");
                  kit.setValue("sc.tunkey", "");
                });
  }
  p.nl();
  ctl.msgAt.under(p, "tun.add", ctl.msg, ctl.bad);
}

}  // namespace qm::desk
