// The payment service section of the Billing tab: its state, its webhook
// address and the keys, which go to the login server once and are kept
// nowhere here after that.
#include <chrono>

#include <fmt/core.h>

#include "internal/desk/console/billing/numbers.h"
#include "internal/desk/console/billing/readers.h"
#include "internal/desk/console/billing/settings.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

constexpr auto kKeysTimeout = std::chrono::seconds(45);
constexpr const char* kMerchantID = "bill.xs.merchant";
constexpr const char* kProjectID = "bill.xs.project";
constexpr const char* kAPIKeyID = "bill.xs.api";
constexpr const char* kSecretID = "bill.xs.secret";
constexpr const char* kSandboxID = "bill.xs.sandbox";

bool hasState(const std::optional<json>& xs) { return xs && xs->is_object() && !xs->empty(); }

// A key box: made masked, so that the kit never draws, copies or hands its
// text to the system's edit window in the clear.
desk::field& keyField(const char* id, const char* label) {
  desk::field& f = kit.field(id, label, 200);
  f.masked = true;
  return f;
}

// Drops what was typed into the key boxes, the editor's copy with it, and
// makes them afresh (empty and masked).
void forgetKeys() {
  kit.forget(kAPIKeyID);
  kit.forget(kSecretID);
  keyField(kAPIKeyID, "API key");
  keyField(kSecretID, "Secret key");
}

}  // namespace

xsLine xsStateLine(const std::optional<json>& xs) {
  if (!hasState(xs)) return {"Reading the payment service...", 0};
  const json& x = *xs;
  const std::string source = js(x.value("source", json()));
  if (loose::flag(x, "ready"))
    return {fmt::format("Set up (keys from the {}), {}.", source,
                        loose::flag(x, "sandbox") ? "in TEST mode" : "LIVE: real money"),
            1};
  return {fmt::format("Not complete (keys from: {}): API key {}, secret key {}.", source,
                      loose::flag(x, "has_api_key") ? "set" : "missing", loose::flag(x, "has_secret_key") ? "set" : "missing"),
          -1};
}

void billingTab::drawXsolla(adminScene& s, pane& p) {
  p.h3("Payment service (Xsolla)");
  p.dim(
      "The keys come from Xsolla's Publisher Account: the merchant id (Company settings), the project id (next to the "
      "project's name), an API key (Company settings, API keys; Xsolla shows it only once when it is made) and the "
      "project's secret key (Project settings, Webhooks). They are yours: this page sends them to the login server, "
      "which keeps them and never shows them again. Leave a key box empty to keep the one that is set. Test mode "
      "marks every payment as a test payment (Xsolla's sandbox flag): the same project and the same keys are used, "
      "and no real money moves. Untick it to take real payments; Xsolla needs your signed licensing agreement for "
      "that.");
  const xsLine line = xsStateLine(xs);
  if (line.tone == 0)
    p.dim(line.text);
  else
    p.textBlock(line.text, 14, line.tone > 0 ? colGood : colBad);
  const json x = hasState(xs) ? *xs : json::object();
  if (const std::string hook = js(x.value("webhook", json())); !hook.empty())
    p.dim("Enter this address as the webhook in Xsolla (Project settings, Webhooks), with the same secret key: " + hook);

  kit.field(kMerchantID, "Merchant id", 40);
  kit.field(kProjectID, "Project id", 10);
  keyField(kAPIKeyID, "API key");
  keyField(kSecretID, "Secret key");
  kit.checks.try_emplace(kSandboxID, true);  // test mode until a state says otherwise
  if (!xsSet && hasState(xs) && kit.focus != kMerchantID && kit.focus != kProjectID) {
    kit.setValue(kMerchantID, js(x.value("merchant_id", json())));
    const std::int64_t project = wholeOf(jn(x.value("project_id", json())));
    kit.setValue(kProjectID, project == 0 ? std::string() : std::to_string(project));
    kit.setCheck(kSandboxID, loose::flag(x, "sandbox"));
    xsSet = true;
  }
  p.input(kMerchantID, "Merchant id", 160, 40);
  p.input(kProjectID, "Project id", 120, 10);
  p.nl();
  p.input(kAPIKeyID, "API key", 360, 200);
  p.input(kSecretID, "Secret key", 360, 200);
  p.nl();
  p.checkbox(kSandboxID, "Test mode (Xsolla's sandbox: no real money)", true);
  p.nl();
  if (!xsMsg.empty()) p.status(xsMsg, xsBad);
  if (notedButton(p, "Save the payment service keys", "bill.xs.save", fullRefusal(s).empty(), "good")) saveXsolla(s);
  const bool fromHere = js(x.value("source", json())) == "admin";
  if (notedButton(p, "Remove the entered keys", "bill.xs.remove", fromHere && fullRefusal(s).empty(), "danger")) {
    confirm("Remove the Xsolla keys that were entered here?\n\nNothing can be bought with money until keys are entered "
            "again.",
            "Remove", "danger", [&s, alive = std::weak_ptr<char>(s.life), me = std::weak_ptr<billingTab>(s.billing)] {
              auto t = me.lock();
              if (alive.expired() || !t) return;
              t->postXsolla(s, {{"clear", true}}, "The keys were removed.");
            });
  }
  p.nl();
}

void billingTab::saveXsolla(adminScene& s) {
  const std::string merchant(trimSpace(kit.value(kMerchantID)));
  const auto project = money::wholeNumber(trimSpace(kit.value(kProjectID)));
  if (merchant.empty() || !project || *project <= 0) {
    xsMsg = "The merchant id and the project id are needed (the project id is a number).";
    xsBad = true;
    return;
  }
  const bool sandbox = kit.checks.try_emplace(kSandboxID, true).first->second;
  // The body is made when OK is pressed, not now: the keys then live only in
  // their masked boxes while the dialog asks, never in a copy held by it.
  const std::string text = fmt::format(
      "Save the payment service keys?\n\nMerchant {}, project {}, {}.\n\nThe keys are kept on the login server and "
      "never shown again.",
      merchant, *project, sandbox ? "TEST mode (no real money)" : "LIVE: real money");
  confirm(text, "Save", "good",
          [&s, alive = std::weak_ptr<char>(s.life), me = std::weak_ptr<billingTab>(s.billing), merchant,
           project = *project, sandbox] {
            auto t = me.lock();
            if (alive.expired() || !t) return;
            json body = {{"merchant_id", merchant},
                         {"project_id", project},
                         {"api_key", std::string(trimSpace(kit.value(kAPIKeyID)))},
                         {"secret_key", std::string(trimSpace(kit.value(kSecretID)))},
                         {"sandbox", sandbox}};
            t->postXsolla(s, std::move(body), "The keys were saved.");
          });
}

void billingTab::postXsolla(adminScene& s, json body, std::string done) {
  std::weak_ptr<billingTab> me = s.billing;
  s.callT(kKeysTimeout, "POST", "/api/admin/billing/xsolla", std::move(body),
          [&s, me, done = std::move(done)](adminReply r) {
            // The typed keys go whatever the answer: after a refusal they
            // would wait in their boxes for whoever uses this screen next.
            forgetKeys();
            auto t = me.lock();
            if (!t) return;
            if (!r) {
              t->xsMsg = adminError(r.error());
              t->xsBad = true;
              return;
            }
            t->xs = jm(*r);
            t->xsSet = false;
            t->xsMsg = done;
            t->xsBad = false;
            t->load(s);
          });
}

}  // namespace qm::desk
