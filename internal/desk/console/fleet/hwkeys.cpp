// The "Hardware keys" window: the register with its keys, adding and
// removing a key, and the upload policy. The approval step, the machines
// and their orders are in hwapproval.cpp.
#include "internal/desk/console/fleet/hwkeys.h"

#include <ctime>
#include <utility>

#include <fmt/core.h>

#include "internal/desk/console/billing/readers.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

// Shows the register of hardware keys and changes it, with one shared view holding the register,
// the policy, the busy flag and the message. The first draw starts two reads, and the sections
// that need the register wait for it. A change goes from a button to a question, then through
// hwChange where approval may be needed, and ends in hwPost or hwPolicySet. Those two share
// hwSendChange, which stores the server's reply as the new record, so the next draw shows the
// server's state and not a guess.
constexpr const char* kHWPath = "/api/admin/hardware-keys";
// Both paths are read with GET and changed with POST; the reply to either has the same use here,
// as the whole new record.
constexpr const char* kHWPolicyPath = "/api/admin/hardware-keys/policy";

// A row of the upload policy: its label, the switch's key, the last-signed
// key and the name the approval step gives it.
struct hwPolicyRow {
  const char* label;
  // This name does double work: the state is read from this field of the policy, and a change
  // posts the same field with true or false.
  const char* key;
  const char* last;
  const char* which;
};
// The labels are also used in lower case inside sentences, and the last column ends the button's
// key, as in "hw.pol.deploys".
constexpr hwPolicyRow kPolicyRows[] = {{"Program uploads (deploys)", "require_deploys", "last_deploy_hw", "deploys"},
                                       {"Client releases", "require_releases", "last_release_hw", "releases"}};

std::string lowerText(std::string t) {
  // Only A to Z are changed, whatever the locale, so the bytes of a UTF-8 character pass through
  // as they are.
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return t;
}

// Seconds since 1970 as local "Jan 2, 2006 15:04", whatever the value.
std::string whenText(std::int64_t seconds) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = static_cast<std::time_t>(seconds);
  // Zeroed first, so that the fields have a value even when localtime_r cannot convert the time.
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm counts months from 0 and years from 1900: month 0 and year 106 give "Jan" and 2006. The
  // remainder keeps the index inside the table.
  return fmt::format("{} {}, {:04} {:02}:{:02}", kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_year + 1900, tm.tm_hour,
                     tm.tm_min);
}

void drawKeys(adminScene& s, const std::shared_ptr<hwKeysView>& hw, pane& p) {
  const json keys = ja(loose::at(bkDoc(hw->data), "keys"));
  p.h3(fmt::format("Keys ({})", keys.size()));
  for (const json& raw : keys) {
    const json k = jm(raw);
    std::string name = loose::text(k, "label");
    if (name.empty()) name = "(no name)";
    const std::string fp = loose::text(k, "fingerprint");
    const std::string by = loose::text(k, "added_by");
    p.label(name, colText);
    p.nl();
    p.dim(loose::text(k, "type") + "   " + fp);
    // A key's time is in milliseconds; 0 shows the first moment of 1970.
    p.dim(fmt::format("added by {}, {}", by.empty() ? "?" : by, whenText(loose::whole(k, "added_at") / 1000)));
    // The fingerprint is part of the button's key because names need not differ: two keys shown as
    // "(no name)" would otherwise share one.
    if (notedButton(p, "Remove " + name, "hw.remove." + fp, !hw->busy && s.changeRefusal().empty(), "danger")) {
      hw->msgAt.from("hw.keys");
      confirm("Remove the key \"" + name +
                  "\" from the register?\n\nA list signed only with it is no longer accepted by the update channel. "
                  "It stays in the machines that already have it until you take the keys off them.",
              "Remove", "danger", [&s, hw, fp] {
                // The challenge calls the action "key_remove" and the request itself says
                // "remove". Both carry the same fingerprint, since an approval is good only for
                // the change it was given for.
                hwChange(s, hw, {{"action", "key_remove"}, {"fingerprint", fp}},
                         [hw, fp](adminScene& sc, const std::string& id, const std::string& sig) {
                           hwPost(sc, hw,
                                  {{"action", "remove"}, {"fingerprint", fp}, {"approval_id", id}, {"approval_sig", sig}},
                                  "The key was removed from the register.");
                         });
              });
    }
    p.nl();
  }
  hw->msgAt.under(p, "hw.keys", hw->msg, hw->bad);
}

void drawAdd(adminScene& s, const std::shared_ptr<hwKeysView>& hw, pane& p) {
  p.h3("Add a key");
  p.dim("The public key line (the file ending .pub made with ssh-keygen -t ecdsa-sk). Only a security key is taken.");
  p.input("hw.key", "Public key line", 560, 700);
  p.input("hw.label", "Name (optional)", 300, 60);
  p.nl();
  if (!notedButton(p, "Add the key", "hw.add", !hw->busy && s.changeRefusal().empty(), "good")) {
    p.nl();
    return hw->msgAt.under(p, "hw.add", hw->msg, hw->bad);
  }
  hw->msgAt.from("hw.add");
  // Read once, at the press: the question, the challenge and the request then use the same text,
  // whatever is typed meanwhile.
  const std::string key = boxText("hw.key"), name = boxText("hw.label");
  // An empty box is answered here, without a question or a call. The message is set by hand, as
  // there is no reply to set it.
  if (key.empty()) {
    hw->msg = "Paste the public key line first.";
    hw->bad = true;
    p.nl();
    return hw->msgAt.under(p, "hw.add", hw->msg, hw->bad);
  }
  std::string q = "Add this key to the register?";
  if (!name.empty()) q += "\n\nName: " + name;
  q += "\n\nIt will arm the update channel and can be put on the machines.";
  confirm(q, "Add", "good", [&s, hw, key, name] {
    // The key goes in both bodies, the name only in the last one. When no approval is needed, the
    // id and signature sent along are empty strings.
    hwChange(s, hw, {{"action", "key_add"}, {"key", key}},
             [hw, key, name](adminScene& sc, const std::string& id, const std::string& sig) {
               hwPost(sc, hw, {{"action", "add"}, {"key", key}, {"label", name}, {"approval_id", id}, {"approval_sig", sig}},
                      "The key was added.");
             });
    // The change carries the key and its name from here on.
    kit.setValue("hw.key", "");
    kit.setValue("hw.label", "");
  });
  p.nl();
  hw->msgAt.under(p, "hw.add", hw->msg, hw->bad);
}

void drawPolicy(adminScene& s, const std::shared_ptr<hwKeysView>& hw, pane& p) {
  p.h3("Uploads need a hardware key");
  p.dim(
      "A program upload (it reaches every machine) and a client release (it reaches every player) can carry a "
      "signature made by your hardware key, with a PIN and a touch. While this is off, one that is sent must still be "
      "good; when it is on, an upload without one is refused. It can be turned on only after an upload with a "
      "hardware key has succeeded (so the path is proven), and with two keys in the register. Turning it off needs a "
      "SuperAdmin (recorded): that is the way back if both keys are lost.");
  // The policy comes by a call of its own and may be absent while the register is already shown;
  // the rest of the window does not wait for it.
  if (!hw->policy) return;
  const json pol = jm(*hw->policy);
  for (const hwPolicyRow& row : kPolicyRows) {
    const bool on = loose::flag(pol, row.key);
    const std::string label = row.label, low = lowerText(row.label), key = row.key, which = row.which;
    p.dim(fmt::format("{}: {}; last one signed with a hardware key: {}", label,
                      on ? "a hardware key is REQUIRED" : "a hardware key is not required", hwAgo(loose::number(pol, row.last))));
    // The two directions differ: turning the rule off goes through hwChange, which may ask for a
    // signature, while turning it on is posted directly and left to the server's own conditions.
    if (on) {
      if (notedButton(p, "Stop requiring a hardware key for " + low + "...", std::string("hw.pol.") + row.which,
                      !hw->busy && s.changeRefusal().empty())) {
        hw->msgAt.from("hw.policy");
        confirm("Stop requiring a hardware key for " + low +
                    "?\n\nAn upload will again be taken with only the deploy key's signature (a hardware signature "
                    "that is sent must still be good).",
                "Stop requiring it", "danger", [&s, hw, label, key, which] {
                  // The challenge names the rule by which ("deploys"), the request by its field
                  // ("require_deploys"); mixing them up would ask for one thing and send another.
                  hwChange(s, hw, {{"action", "policy_off"}, {"which", which}},
                           [hw, label, key](adminScene& sc, const std::string& id, const std::string& sig) {
                             hwPolicySet(sc, hw, {{key, false}, {"approval_id", id}, {"approval_sig", sig}},
                                         label + ": a hardware key is no longer required.");
                           });
                });
      }
    } else if (notedButton(p, "Require a hardware key for " + low + "...", std::string("hw.pol.") + row.which,
                           !hw->busy && s.changeRefusal().empty(), "danger")) {
      hw->msgAt.from("hw.policy");
      confirm("Require a hardware key for " + low +
                  "?\n\nAfter this an upload without a hardware-key signature (PIN and touch) is refused. It is only "
                  "accepted by the server if one has succeeded in the last 30 days and two keys are registered.",
              "Require it", "danger", [&s, hw, label, key] {
                // The json library turns a list of pairs that each start with a string into an
                // object, so this sends {"require_deploys": true} for the first row.
                hwPolicySet(s, hw, {{key, true}}, label + ": a hardware key is now required.");
              });
    }
    p.nl();
  }
  p.nl();
  hw->msgAt.under(p, "hw.policy", hw->msg, hw->bad);
}

// POST body to path; the reply goes to the record target picks.
void hwSendChange(adminScene& s, const std::shared_ptr<hwKeysView>& hw, const char* path, json body, std::string done,
                  std::optional<json> hwKeysView::* target, std::function<void()> then) {
  // The pointer to member lets one function serve both records: hwPost passes data and hwPolicySet
  // passes policy. A failed call does not get here, so the old record stays.
  hwCall(s, hw, path, std::move(body),
         [done = std::move(done), target, then = std::move(then)](const std::shared_ptr<hwKeysView>& v, const json& r) {
           (*v).*target = r;
           v->msg = done;
           v->bad = false;
           // hwPolicySet passes nullptr, and calling an empty std::function throws.
           if (then) then();
         });
}

}  // namespace

std::string hwAgo(double seconds) {
  // Written with a negation so that NaN counts as never too, along with 0 and negative values.
  if (!(seconds > 0)) return "never";
  return whenText(wholeOf(seconds));
}

void openHWKeys(adminScene& s, std::shared_ptr<hwKeysView> hw) {
  s.gpop = adminPop{hwKeysPopKey, "Hardware keys", [hw = std::move(hw)](adminScene& sc, pane& p) {
                      // Its changes are greyed while the server would refuse them: why, once.
                      if (const std::string no = sc.changeRefusal(); !no.empty()) p.dim(no);
                      drawHWKeys(sc, hw, p);
                    }};
}

// The way for every POST of this window. Busy greys the change buttons until the reply, and the
// old message goes at once so that it is not taken for the new outcome. The reply finds the view
// through a weak pointer and does nothing if it is gone.
void hwCall(adminScene& s, const std::shared_ptr<hwKeysView>& hw, const char* path, json body, hwOk ok) {
  hw->busy = true;
  hw->msg.clear();
  std::weak_ptr<hwKeysView> me = hw;
  s.callT(hwTimeout, "POST", path, std::move(body), [me, ok = std::move(ok)](adminReply r) {
    auto v = me.lock();
    if (!v) return;
    // Cleared before ok runs, because ok may start the next call, as hwChange does; clearing it
    // afterwards would free the buttons while that call is still out.
    v->busy = false;
    if (!r) {
      v->msg = adminError(r.error());
      v->bad = true;
      return;
    }
    ok(v, jm(*r));
  });
}

void loadHWKeys(adminScene& s, const std::shared_ptr<hwKeysView>& hw) {
  // Means asked for, not arrived: drawHWKeys tests it at each draw and would otherwise send two
  // more requests each time until the replies come.
  hw->loaded = true;
  std::weak_ptr<hwKeysView> me = hw;
  s.callT(hwTimeout, "GET", kHWPath, std::nullopt, [me](adminReply r) {
    auto v = me.lock();
    if (!v) return;
    if (!r) {
      v->msg = adminError(r.error());
      v->bad = true;
      return;
    }
    v->data = jm(*r);
  });
  s.callT(hwTimeout, "GET", kHWPolicyPath, std::nullopt, [me](adminReply r) {
    auto v = me.lock();
    // A failed reading of the policy is passed over without a message; the section then shows its
    // explanation alone.
    if (v && r) v->policy = jm(*r);
  });
}

void hwPost(adminScene& s, const std::shared_ptr<hwKeysView>& hw, json body, std::string done,
            std::function<void()> then) {
  hwSendChange(s, hw, kHWPath, std::move(body), std::move(done), &hwKeysView::data, std::move(then));
}

void hwPolicySet(adminScene& s, const std::shared_ptr<hwKeysView>& hw, json body, std::string done) {
  hwSendChange(s, hw, kHWPolicyPath, std::move(body), std::move(done), &hwKeysView::policy, nullptr);
}

void drawHWKeys(adminScene& s, const std::shared_ptr<hwKeysView>& hw, pane& p) {
  if (!hw->loaded) loadHWKeys(s, hw);
  p.h3("Hardware keys");
  p.dim(
      "Your security keys (public halves). They arm the independent update channel (a list of programs counts only "
      "if a key signed it with a touch) and give you direct access to the machines: a login with such a key needs "
      "the key and a touch. Putting them on a machine ADDS them and removes nothing else.");
  // Has to come before the sections: each offers the message a place under its own buttons, and
  // rest is called once they are done.
  hw->msgAt.begin();
  // The check lets the lines below dereference data. A failed first reading shows its message
  // here, since no section is drawn to hold it.
  if (!hw->data) {
    p.dim("Reading the register...");
    hw->msgAt.rest(p, hw->msg, hw->bad);
    return;
  }
  const json d = jm(*hw->data);
  // Armed is asked first because it includes having keys; a register that has keys but is not
  // armed lacks the deploy key.
  if (loose::flag(d, "armed"))
    p.dim("The independent update channel is armed: it has these keys and the deploy key.");
  else if (loose::flag(d, "has_keys"))
    p.textBlockW("The register has keys, but the deploy key is missing: the independent update channel is not armed.",
                 14, colBad, p.w);
  else
    p.textBlockW("The register has no key: the independent update channel is not armed.", 14, colBad, p.w);
  // The waiting approval stands above the sections, so it is in sight whichever of them the change
  // came from.
  if (hw->appr) drawHWApproval(s, hw, p);
  drawKeys(s, hw, p);
  drawHWMachines(*hw, p);
  drawAdd(s, hw, p);
  drawHWOrders(s, hw, p);
  drawPolicy(s, hw, p);
  drawHWResults(*hw, p);
  hw->msgAt.rest(p, hw->msg, hw->bad);
}

}  // namespace qm::desk
