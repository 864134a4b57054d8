// The "Hardware keys" window's approval step (a challenge the staff member
// signs with their hardware key on their own PC), the machine list and the
// three machine orders with their results.
#include <algorithm>
#include <charconv>
#include <utility>

#include <fmt/core.h>

#include "core/update/update.h"
#include "internal/desk/console/billing/readers.h"
#include "internal/desk/console/fleet/hwkeys.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/clipboard.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {


// The text of the option with value v, or v itself.
std::string optText(const std::vector<opt>& opts, const std::string& v) {
  // The first match wins. In the list drawPutOn builds, "all" gives "Every machine that is ready";
  // a value with no option is shown as it is, so a button's text is not left without a name.
  for (const opt& o : opts)
    if (o.v == v) return o.t;
  return v;
}

// The machines of the register as options, " (agent not ready)" after those
// whose flag is not true.
std::vector<opt> machineOpts(const json& machines, const char* ready) {
  // The options keep the order and number of the machines, so a caller that has checked for an
  // empty list may take opts.front(). A machine that is not ready can still be chosen: the mark is
  // part of its text only, and so also appears in the button, as in "Undo key-only SSH on web1
  // (agent not ready)...".
  std::vector<opt> out;
  for (const json& raw : machines) {
    const json m = jm(raw);
    out.push_back({loose::text(m, "id"), loose::text(m, "name") + (loose::flag(m, ready) ? "" : " (agent not ready)")});
  }
  return out;
}

// The single line of a machine that refused the order; false when it did not.
bool refusedLine(const json& reply, hwResult& out) {
  // Keep the word REFUSED in this line: drawHWResults finds it there to pick the warning colour.
  if (loose::flag(reply, "ok")) return false;
  out.lines.push_back(loose::text(reply, "name") + ": REFUSED: " + loose::text(reply, "error"));
  return true;
}

// A machine order: busy and an empty result meanwhile; a success shows the
// result made from the reply and reads the register again.
void hwOrder(adminScene& s, const std::shared_ptr<hwKeysView>& hw, const char* path, json body,
             std::function<hwResult(const json&)> result) {
  hw->lines.clear();
  hwCall(s, hw, path, std::move(body), [&s, result = std::move(result)](const std::shared_ptr<hwKeysView>& v, const json& r) {
    // This runs only when the call itself succeeded. A machine that refused is part of such a
    // reply and becomes a result line, while a failed call ends in hw->msg.
    hwResult out = result(r);
    v->title = std::move(out.title);
    v->lines = std::move(out.lines);
    // An order may change what the register says of a machine, so it is read again. A failure of
    // that reading sets only the message, and the result stored above stays on show.
    loadHWKeys(s, v);
  });
}

// Both buttons end in hwAuthorize and differ only in its last argument. The machine and the
// account are copied when the button is pressed, so the question and the order speak of the same
// ones even if the boxes are changed while the question is open.
void drawPutOn(adminScene& s, const std::shared_ptr<hwKeysView>& hw, pane& p, const json& machines) {
  p.h3("Put the keys on the machines");
  p.dim(
      "An order to each machine's agent, through the standard channel (no SSH): the keys go into the administrator's "
      "authorized_keys in ONE marked block; every other key stays. Test a login with each key before you rely on it.");
  // "all" travels in the order's "agent" field like a machine's id. As it is in the list from the
  // start, this dropdown has an entry even when the register has no machine, which is why there is
  // no early return here as in the two sections below.
  std::vector<opt> opts{{"all", "Every machine that is ready"}};
  for (const json& raw : machines) opts.push_back({loose::text(jm(raw), "id"), loose::text(jm(raw), "name")});
  const std::string who = p.dropdown("hw.who", "Which machines", opts, "all").value;
  const std::string name = optText(opts, who);
  p.input("hw.user", "Account (leave empty: the machine's only administrator account)", 300, 32);
  p.nl();
  if (notedButton(p, "Put the keys on " + name + "...", "hw.put", !hw->busy && s.changeRefusal().empty(), "good")) {
    hw->msgAt.from("hw.put");
    const std::string user = boxText("hw.user");
    confirm("Put the hardware keys on " + name +
                "?\n\nThey are ADDED to the administrator's authorized_keys in one marked block. Nothing else is "
                "changed or removed.",
            "Put them on", "good", [&s, hw, who, user] { hwAuthorize(s, hw, who, user, false); });
  }
  if (notedButton(p, "Take the keys off " + name + "...", "hw.take", !hw->busy && s.changeRefusal().empty())) {
    // The tag is that of the put button on purpose: both orders report in the one message line at
    // the end of the section.
    hw->msgAt.from("hw.put");
    const std::string user = boxText("hw.user");
    confirm("Take the hardware keys off " + name + "?\n\nOnly the marked block goes; every other key stays.",
            "Take them off", "danger", [&s, hw, who, user] { hwAuthorize(s, hw, who, user, true); });
  }
  p.nl();
  hw->msgAt.under(p, "hw.put", hw->msg, hw->bad);
}

// The three buttons send one order with a different action: "apply", then "confirm" after a login
// has been proven, or "revert". Apply and revert change how people get in and so ask first;
// confirm goes out at once, as it is pressed while the undo timer runs.
void drawHarden(adminScene& s, const std::shared_ptr<hwKeysView>& hw, pane& p, const json& machines) {
  p.h3("Key-only SSH (one machine at a time)");
  p.dim(
      "Makes a hardware key the ONLY way into a machine over SSH: no password, no ordinary key (they stop working "
      "without being touched), no root login. Safe by design: the machine must already have both keys, sshd must "
      "accept the new settings, and a timer that UNDOES the change is armed first. After you apply it, log in from "
      "your PC with a hardware key within the time; then press Confirm. If you do not, it undoes itself. Open "
      "sessions are not cut. Do the machines one at a time.");
  // opts.front() below needs at least one machine.
  if (machines.empty()) return;
  const std::vector<opt> opts = machineOpts(machines, "can_harden");
  const std::string id = p.dropdown("hw.harden", "Machine", opts, opts.front().v).value;
  const std::string name = optText(opts, id);
  // This runs at each draw, so an emptied box gets its 10 back. A wrong entry such as "1" or "abc"
  // is left for the user to correct.
  if (trimSpace(kit.value("hw.minutes")).empty()) kit.setValue("hw.minutes", "10");
  p.input("hw.minutes", "Minutes to prove a hardware-key login before it undoes itself (2 to 60)", 120, 3);
  p.nl();
  // Parsed anew at each draw: without a value the apply button is greyed and the hint below it is
  // shown, while confirm and undo stay usable because they need no time.
  const std::optional<int> minutes = hwMinutes(kit.value("hw.minutes"));
  if (notedButton(p, "Make SSH key-only on " + name + "...", "hw.apply",
                  !hw->busy && minutes && s.changeRefusal().empty(), "danger")) {
    hw->msgAt.from("hw.harden");
    // The number is copied out of the optional, so the question and the order carry the same
    // minutes whatever is typed later.
    const int m = *minutes;
    confirm("Make SSH key-only on " + name +
                "?\n\nAfter this, only your hardware keys can log in over SSH. You then have " + std::to_string(m) +
                " minutes to log in from your PC with a hardware key and press Confirm here. If you do not, the change "
                "undoes itself. Open sessions stay open.",
            "Make it key-only", "danger", [&s, hw, id, m] { hwHarden(s, hw, id, "apply", m); });
  }
  if (!minutes) {
    p.nl();
    p.dim("The time is a whole number of minutes from 2 to 60.");
  }
  if (notedButton(p, "Confirm key-only SSH on " + name, "hw.confirm", !hw->busy && s.changeRefusal().empty(), "good")) {
    hw->msgAt.from("hw.harden");
    // The 0 is a filler: hwHarden sends the minutes with "apply" only.
    hwHarden(s, hw, id, "confirm", 0);
  }
  if (notedButton(p, "Undo key-only SSH on " + name + "...", "hw.undo", !hw->busy && s.changeRefusal().empty())) {
    hw->msgAt.from("hw.harden");
    confirm("Undo key-only SSH on " + name +
                "?\n\nSSH accepts what it accepted before (passwords and ordinary keys as the machine had them).",
            "Undo it", "danger", [&s, hw, id] { hwHarden(s, hw, id, "revert", 0); });
  }
  p.nl();
  hw->msgAt.under(p, "hw.harden", hw->msg, hw->bad);
}

// Both buttons send the same order and differ only in its mode. The preview goes out without a
// question because it asks for no change; the removal asks first.
void drawClean(adminScene& s, const std::shared_ptr<hwKeysView>& hw, pane& p, const json& machines) {
  p.h3("Retire the ordinary keys (one machine at a time)");
  p.dim(
      "Takes every ordinary SSH key (for example the old deploy key) out of the login accounts' authorized_keys. The "
      "hardware keys, comments and anything it cannot read stay. It refuses unless both hardware keys are on the "
      "machine, keeps a backup copy on the machine, and writes nothing if a hardware-key line would change. Preview "
      "first: it changes nothing.");
  // As above, the default choice is opts.front(), which an empty list does not have.
  if (machines.empty()) return;
  const std::vector<opt> opts = machineOpts(machines, "can_clean");
  const std::string id = p.dropdown("hw.clean", "Machine", opts, opts.front().v).value;
  const std::string name = optText(opts, id);
  p.nl();
  if (notedButton(p, "Preview what would be removed on " + name, "hw.preview", !hw->busy && s.changeRefusal().empty(),
                  "good")) {
    hw->msgAt.from("hw.clean");
    hwClean(s, hw, id, "preview");
  }
  if (notedButton(p, "Remove the ordinary keys on " + name + "...", "hw.cleanapply",
                  !hw->busy && s.changeRefusal().empty(), "danger")) {
    hw->msgAt.from("hw.clean");
    confirm("Remove the ordinary keys on " + name +
                "?\n\nOnly ordinary keys go; the hardware keys stay. A backup copy is kept on the machine. Run the "
                "preview first to see exactly what would go.",
            "Remove them", "danger", [&s, hw, id] { hwClean(s, hw, id, "apply"); });
  }
  p.nl();
  hw->msgAt.under(p, "hw.clean", hw->msg, hw->bad);
}

}  // namespace

// Builds one line of three PowerShell steps that must run in this order: write the challenge to a
// file, sign that file, print the signature ssh-keygen leaves beside it. The challenge stands
// inside a single-quoted string, so "it's" has to go in as "it''s".
std::string hwCommand(std::string_view challenge) {
  // PowerShell ends a verbatim string at the typographic single quotes too
  // (U+2018 to U+201B), so each of them is doubled like the plain one: the
  // text can never end the string and run as a command.
  std::string quoted;
  for (std::size_t i = 0; i < challenge.size(); ++i) {
    const char c = challenge[i];
    if (c == '\'') {
      quoted += "''";
      continue;
    }
    // U+2018 to U+201B are the UTF-8 bytes E2 80 98 to E2 80 9B. The length is tested before the
    // two later bytes are read, and the third is cast because a plain char may be signed, which
    // would make 0x98 negative and the range test fail.
    if (c == '\xe2' && i + 2 < challenge.size() && challenge[i + 1] == '\x80' &&
        static_cast<unsigned char>(challenge[i + 2]) >= 0x98 && static_cast<unsigned char>(challenge[i + 2]) <= 0x9b) {
      const std::string_view q = challenge.substr(i, 3);
      quoted += q;
      quoted += q;
      // Two bytes here and one from the loop's own step pass over the whole character.
      i += 2;
      continue;
    }
    quoted += c;
  }
  // -NoNewline matters because the signature covers the file's exact bytes: a line end added to
  // the challenge would be signed with it. The name after -n is part of the signature too, so the
  // checking side has to use the same constant.
  return fmt::format(
      "'{}' | Out-File -NoNewline -Encoding ascii -FilePath $env:TEMP\\qm-approve.txt; ssh-keygen -Y sign -n {} -f "
      "$env:USERPROFILE\\.ssh\\qm_hw_1 $env:TEMP\\qm-approve.txt; Get-Content -Path $env:TEMP\\qm-approve.txt.sig",
      quoted, update::ApprovalNamespace);
}

// from_chars stops at the first character that is not part of a number, so the end has to be
// compared: " 10 " gives 10, while "10m" and "5.5" give nothing. A number too large for an int is
// reported in ec, and 1 and 61 fall outside the range.
std::optional<int> hwMinutes(std::string_view text) {
  const std::string_view t = trimSpace(text);
  int v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || v < 2 || v > 60) return std::nullopt;
  return v;
}

// A change that may need approval takes two steps. The server is asked first, and send, which
// makes the real request, runs either at once or later from drawHWApproval with the signature. The
// caller's send must therefore carry all it needs by itself.
void hwChange(adminScene& s, const std::shared_ptr<hwKeysView>& hw, json challenge, hwSend send) {
  hwCall(s, hw, "/api/admin/hardware-keys/challenge", std::move(challenge),
         [&s, send = std::move(send)](const std::shared_ptr<hwKeysView>& v, const json& c) {
           // With no approval needed the id and the signature are empty. hwCall has already
           // cleared busy by now, so the request that send makes can set it again.
           if (!loose::flag(c, "needed")) return send(s, "", "");
           const std::string text = loose::text(c, "text");
           // The view keeps the change itself, not just its text: sending uses this copy of send,
           // and cancelling drops it. A newer challenge replaces one still waiting.
           v->appr = std::make_unique<hwApproval>(hwApproval{loose::text(c, "what"), loose::text(c, "id"), text, send});
           // A signature left in the box would belong to an earlier challenge.
           kit.setValue("hw.approval", "");
         });
}

void hwAuthorize(adminScene& s, const std::shared_ptr<hwKeysView>& hw, const std::string& machine,
                 const std::string& user, bool remove) {
  json body = {{"agent", machine}, {"remove", remove}};
  // An empty account is left out of the body rather than sent as an empty string; the input's
  // label tells the user what that means.
  if (!user.empty()) body["user"] = user;
  hwOrder(s, hw, "/api/admin/hardware-keys/authorize", std::move(body),
          [remove](const json& r) { return hwAuthorizeResult(r, remove); });
}

void hwHarden(adminScene& s, const std::shared_ptr<hwKeysView>& hw, const std::string& machine,
              const std::string& action, int minutes) {
  json body = {{"agent", machine}, {"action", action}};
  // The other two actions carry no time.
  if (action == "apply") body["minutes"] = minutes;
  hwOrder(s, hw, "/api/admin/hardware-keys/harden", std::move(body),
          [action](const json& r) { return hwHardenResult(r, action); });
}

void hwClean(adminScene& s, const std::shared_ptr<hwKeysView>& hw, const std::string& machine,
             const std::string& mode) {
  hwOrder(s, hw, "/api/admin/hardware-keys/clean", {{"agent", machine}, {"mode", mode}},
          [mode](const json& r) { return hwCleanResult(r, mode); });
}

// The outer reply holds the two counts and a list with an entry for each machine, and an entry's
// own "results" holds what its agent reported. With 2 done and 1 refused, the title is "Put on: 2
// machine(s), 1 refused".
hwResult hwAuthorizeResult(const json& reply, bool remove) {
  hwResult out;
  out.title = fmt::format("{}: {} machine(s), {} refused", remove ? "Taken off" : "Put on", loose::whole(reply, "done"),
                          loose::whole(reply, "refused"));
  for (const json& raw : ja(loose::at(reply, "results"))) {
    const json e = jm(raw);
    if (refusedLine(e, out)) continue;
    const json res = jm(loose::at(e, "results"));
    const std::string user = loose::text(res, "user"), sshd = loose::text(res, "sshd");
    std::string line = fmt::format("{}: {} for {}", loose::text(e, "name"), remove ? "the block was taken off" : "keys on",
                                   user.empty() ? "?" : user);
    // The agent's value is compared as text. For web1, user admin and "true", the line reads
    // "web1: keys on for admin (file changed)".
    line += loose::text(res, "changed") == "true" ? " (file changed)" : " (no change)";
    if (!sshd.empty()) line += "; sshd: " + sshd;
    out.lines.push_back(std::move(line));
  }
  return out;
}

hwResult hwHardenResult(const json& reply, const std::string& action) {
  hwResult out;
  out.title = "Key-only SSH, " + action + ": " + loose::text(reply, "name");
  // This reply is about a single machine, so a refusal leaves the title and one line.
  if (refusedLine(reply, out)) return out;
  const json res = jm(loose::at(reply, "results"));
  // The list fixes both which fields are shown and their order. An empty one is skipped, so an
  // action that reports only a state gives one line.
  for (const char* k : {"state", "undo_in", "undo_at", "sshd", "next_step"})
    if (const std::string v = loose::text(res, k); !v.empty()) out.lines.push_back(std::string(k) + ": " + v);
  return out;
}

hwResult hwCleanResult(const json& reply, const std::string& mode) {
  hwResult out;
  out.title = "Ordinary keys, " + mode + ": " + loose::text(reply, "name");
  if (refusedLine(reply, out)) return out;
  const json res = jm(loose::at(reply, "results"));
  std::vector<std::string> keys;
  // All fields but these three are shown by their own name, so a new one from the agent appears
  // without a change here. Total and backup are held back to come last, in words of their own.
  for (const auto& [k, v] : res.items())
    if (k != "mode" && k != "total" && k != "backup") keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  // On a const json, operator[] needs the key to exist, which holds because each k was taken from
  // res.
  for (const std::string& k : keys) out.lines.push_back(k + ": " + js(res[k]));
  out.lines.push_back("total: " + loose::text(res, "total") + " ordinary key(s)");
  if (const std::string b = loose::text(res, "backup"); !b.empty()) out.lines.push_back("backup on the machine: " + b);
  return out;
}

// Call it only while hw->appr is set, as drawHWKeys does: the reference is taken without a test.
// It goes stale once the approval is sent or cancelled, so nothing after those two points may read
// a.
void drawHWApproval(adminScene& s, const std::shared_ptr<hwKeysView>& hw, pane& p) {
  const hwApproval& a = *hw->appr;
  p.h3("Approval needed");
  p.dim("This change weakens the hardware-key protection, so your hardware key must approve it: " + a.what +
        ". The approval is good for five minutes, once, for exactly this change.");
  p.dim("1. Plug in your key and run this in PowerShell (enter the PIN, touch the key). It prints a signature:");
  const std::string cmd = hwCommand(a.text);
  p.dim(cmd);
  if (notedButton(p, "Copy the command", "hw.copy")) clipSet(cmd);
  p.nl();
  p.dim("2. Paste the whole signature here:");
  p.input("hw.approval", "The signature", 560, 2500);
  p.nl();
  const std::string sig = boxText("hw.approval");
  if (notedButton(p, "Send the approval", "hw.send", !hw->busy && !sig.empty() && s.changeRefusal().empty(), "good")) {
    // The approval is spent by sending it: the window forgets it at once.
    std::unique_ptr<hwApproval> sent = std::move(hw->appr);
    // The local owner keeps the record alive while its own send runs. Send starts a new call and
    // thereby sets busy, which greys the change buttons drawn after this one in the same pass.
    sent->send(s, sent->id, sig);
    return p.nl();
  }
  // Nothing is posted: the change existed only in the record dropped here.
  if (notedButton(p, "Cancel the change", "hw.cancel")) hw->appr.reset();
  p.nl();
}

void drawHWMachines(const hwKeysView& hw, pane& p) {
  const json d = bkDoc(hw.data);
  p.h3("Machines");
  for (const json& raw : ja(loose::at(d, "machines"))) {
    const json m = jm(raw);
    // The version needed is one value for the whole register and is read from d, while can_take
    // belongs to the machine.
    const std::string state =
        loose::flag(m, "can_take")
            ? std::string("ready")
            : fmt::format("not ready (needs agent version {} and a recent report)", loose::whole(d, "agent_version_needed"));
    p.dim(fmt::format("{} ({}): agent version {}, {}", loose::text(m, "name"), loose::text(m, "id"), loose::whole(m, "agent_ver"), state));
  }
}

void drawHWOrders(adminScene& s, const std::shared_ptr<hwKeysView>& hw, pane& p) {
  // One copy of the list serves all three sections, so they offer the same machines in a draw even
  // if a press in the first starts a new reading.
  const json machines = ja(loose::at(bkDoc(hw->data), "machines"));
  drawPutOn(s, hw, p, machines);
  drawHarden(s, hw, p, machines);
  drawClean(s, hw, p, machines);
}

void drawHWResults(const hwKeysView& hw, pane& p) {
  // A title marks that an order has been answered; the lines alone would not do, as an order can
  // end with none.
  if (hw.title.empty()) return;
  p.h3(hw.title);
  for (const std::string& l : hw.lines) {
    if (l.find("REFUSED") != std::string::npos)
      p.textBlockW(l, 14, colBad, p.w);
    else
      p.dim(l);
  }
}

}  // namespace qm::desk
