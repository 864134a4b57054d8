/*
 * Reads the remember-device policy from the server, shows it in a pop-up with one box of days per
 * kind of account, and posts the edited days back. Opening the tab starts load, whose reply fills
 * both the stored policy and the boxes; drawBody then draws from that policy. Save runs the boxes
 * through policyDays, asks with the text of policyConfirmText, posts, and loads again on success.
 * The box name "sec." + key ties load, drawBody and policyDays together, so it must be the same in
 * all three. Replies hold the tab weakly, since it may be gone when they arrive.
 */
#include "internal/desk/console/accounts/security.h"

#include <chrono>
#include <memory>

#include <fmt/core.h>

#include "internal/desk/console/accounts/maychange.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

using nlohmann::json;

constexpr auto kSecurityTimeout = std::chrono::seconds(45);
constexpr const char* kPopKey = "phones.sec";
constexpr const char* kPopTitle = "Remember this device (two-factor login)";

// A text of blanks only gives an empty string; otherwise both ends are found, as in " 7 " where b
// and e are both 1 and one character is kept.
std::string trimmedText(std::string_view t) {
  const auto b = t.find_first_not_of(" \t\r\n"), e = t.find_last_not_of(" \t\r\n");
  return b == std::string_view::npos ? std::string() : std::string(t.substr(b, e - b + 1));
}

// The kinds of the policy: each element an object (any other reads as an empty one).
std::vector<json> kindsOf(const json& data) {
  std::vector<json> out;
  for (const json& k : ja(jm(data).value("kinds", json()))) out.push_back(jm(k));
  return out;
}

// Needs an object, as value() throws on other types; kindsOf guarantees that.
std::string keyOf(const json& kind) { return js(kind.value("key", json())); }

// A text of digits only as a number no larger than most; none otherwise.
std::optional<int64_t> wholeDays(const std::string& t, int64_t most) {
  // The limit of 12 digits keeps stoll from throwing on a number too large for it. Signs and
  // points are refused as non-digits, while leading zeros pass: "007" is 7.
  if (t.empty() || t.size() > 12 || t.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int64_t n = std::stoll(t);
  if (n > most) return std::nullopt;
  return n;
}

void drawSignInPage(adminScene& s, Image& dst, rect area) {
  pane p = beginPane(dst, "phones", {area.x + 1, area.y + 1, area.w - 2, area.h - 2});
  p.h2("Sign-in");
  p.text("Administration on a phone is done in the separate staff phone app.", 14, colDim);
  p.nl();
  if (notedButton(p, std::string(kPopTitle) + "...", "phones.sec")) {
    // The pop-up uses the scene it is handed at each draw instead of capturing s, and draws
    // nothing when that scene has no securityTab.
    s.gpop = adminPop{kPopKey, kPopTitle, [](adminScene& sc, pane& pp) {
                        if (sc.security) sc.security->drawBody(sc, pp);
                      }};
  }
  p.end();
}

}  // namespace

int64_t policyMaxDays(const json& data) { return wholeOf(jn(jm(data).value("max_days", json()))); }

// All or nothing: with a largest of 30, "3" and "31" give none, not a map holding the 3. A policy
// without kinds gives an empty map, which is not a refusal. The box reader is passed in, so the
// rule itself does not depend on kit.
std::optional<std::map<std::string, int64_t>> policyDays(const json& data,
                                                        const std::function<std::string(const std::string&)>& typed) {
  const int64_t most = policyMaxDays(data);
  std::map<std::string, int64_t> out;
  for (const json& kind : kindsOf(data)) {
    const std::string key = keyOf(kind);
    auto n = wholeDays(trimmedText(typed("sec." + key)), most);
    if (!n) return std::nullopt;
    out[key] = *n;
  }
  return out;
}

std::string policyConfirmText(const json& data, const std::map<std::string, int64_t>& days) {
  std::string text = "Save this remember-device policy?\n\n";
  bool first = true;
  // Walks the kinds again and not the map, because the map is sorted by key and the question
  // should keep the policy's order. A kind missing from days counts as 0 and reads "never".
  for (const json& kind : kindsOf(data)) {
    auto it = days.find(keyOf(kind));
    const int64_t n = it == days.end() ? 0 : it->second;
    if (!first) text += "\n";
    first = false;
    text += js(kind.value("label", json())) + ": " + (n == 0 ? std::string("never") : plural(n, "day", "days"));
  }
  return text;
}

void securityTab::load(adminScene& s) {
  std::weak_ptr<securityTab> me = s.security;
  s.callT(kSecurityTimeout, "GET", "/api/admin/security", std::nullopt, [me](adminReply r) {
    auto t = me.lock();
    if (!t) return;
    t->loaded = true;
    if (!r) {
      // The old policy is dropped on a failed read, so no outdated figures can be edited; drawBody
      // shows err instead.
      t->data.reset();
      t->err = adminError(r.error());
      return;
    }
    const json rd = jm(jm(*r).value("remember_device", json()));
    t->data = rd;
    t->err.clear();
    const json days = jm(rd.value("days", json()));
    for (const json& kind : kindsOf(rd)) {
      const std::string key = keyOf(kind);
      kit.field("sec." + key, "", 3);
      // Replaces whatever is in the box, including typing not yet saved, with the server's figure.
      kit.setValue("sec." + key, js(days.value(key, json())));
    }
  });
}

void securityTab::drawBody(adminScene& s, pane& p) {
  if (!err.empty()) return (void)p.textBlock(err, 14, colBad);
  if (!data) return p.dim("Loading...");
  const json d = *data;
  const int64_t most = policyMaxDays(d);
  p.textBlock(fmt::format(
                  "For each kind of account, set how many days a device is trusted for two-factor login. Someone who "
                  "signs in with a valid 2FA code and asks to remember the device does not need the code again from it "
                  "until the days are up. The standard is 1 day for SuperAdmin and Server Admin, 3 days for the other "
                  "staff and 7 days for everyone else with two-factor login. 0 means never. The most is {} days.",
                  most),
              14, colText);
  p.dim(
      "In a browser the device is a cookie tied to the account; in the game client it is the saved sign-in (up to 30 "
      "days; the password is not asked while it is valid). A device is forgotten when the account's password "
      "changes, when it logs out everywhere, when it is banned, when its two-factor secret changes, when it is "
      "forgotten from the account's devices list, or when you press \"Forget remembered devices\" on its profile. "
      "Lowering the days (or setting 0) ends remembered devices at once. A shared or public computer should never be "
      "remembered.");
  // contains() comes first because [] on a const object must not be given a missing key. Only a
  // boolean true counts as supported; a 1 or the text "true" does not.
  const json& supported = d.contains("supported") ? d["supported"] : json();
  if (!(supported.is_boolean() && supported.get<bool>())) {
    p.textBlock(
        "This login server cannot do this: it needs an account store that supports it and, with a state service, a "
        "login node holding the panel key.",
        14, colBad);
    // Leaves before the boxes and Save are drawn, so nothing can be posted to a server without
    // support.
    return;
  }
  p.nl();
  p.gap(6);
  const std::vector<json> kinds = kindsOf(d);
  for (const json& kind : kinds) {
    p.input("sec." + keyOf(kind), js(kind.value("label", json())) + " - days (0 = never)", 260, 3);
    p.nl();
  }
  // mayChange is asked only when Save is pressed, and before the boxes are read, so its refusal
  // comes ahead of a complaint about a number.
  if (notedButton(p, "Save", "sec.save", true, "good") && mayChange(s, msg, bad)) {
    auto days = policyDays(d, [](const std::string& id) { return kit.value(id); });
    if (!days) {
      msg = fmt::format("Each value must be a whole number of days from 0 to {}.", most);
      bad = true;
    } else {
      std::weak_ptr<securityTab> me = s.security;
      // The body is filled before the question opens, so what is posted is what the question
      // listed, even if a box changes meanwhile.
      json body = {{"days", json::object()}};
      for (auto& [k, n] : *days) body["days"][k] = n;
      confirm(policyConfirmText(d, *days), "Save", "good", [&s, alive = std::weak_ptr<char>(s.life), me, body] {
        if (alive.expired()) return;  // the console closed while it asked
        s.callT(kSecurityTimeout, "POST", "/api/admin/security/remember-device", body,
                posted(me, [](securityTab& t) { return postLine{nullptr, &t.msg, &t.bad}; }, "Saved.",
                       [&s](securityTab& t, const json&) { t.load(s); }));
      });
    }
  }
  p.nl();
  p.status(msg, bad);
}

void installConsoleSignIn() {
  addAreaRecords([](adminScene& s) { s.security = std::make_shared<securityTab>(); });
  // Runs at each opening of the tab, so the policy is read afresh every time.
  adminTabs[tabSignIn].open = [](adminScene& s) {
    if (s.security) s.security->load(s);
  };
  adminTabs[tabSignIn].draw = drawSignInPage;
}

}  // namespace qm::desk
