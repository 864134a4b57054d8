// The ledger entry page and the wording of entries.
#include "internal/desk/console/billing/ledger.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>

#include "core/auth/path.h"
#include "internal/desk/console/billing/fields.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;
using bill::at;
using bill::num;
using bill::txt;
using bill::whole;

const std::map<std::string, std::string, std::less<>> itemMethodNames = {
    {"acquire/purchase", "bought with QMC"},
    {"acquire/quest", "quest reward"},
    {"acquire/admin", "given by an admin"},
    {"acquire/opening", "already held (opening)"},
    {"use/use", "used"},
    {"take/admin", "taken by an admin"},
    {"adopt/move", "moved to the account"},
    {"refund/reset", "refunded at a world's reset (old)"},
    {"vault_in/banned", "moved to the vault (banned)"},
    {"vault_in/unbalanced", "moved to the vault (books not balanced)"},
    {"vault_out/refund", "released from the vault as QMC"},
    {"vault_out/return", "released from the vault to a world"},
    {"vault_out/writeoff", "released from the vault: written off"},
};

const std::vector<opt> qmcMethods = {
    {"", "All methods"}, {"paid", "Paid for"},          {"ad", "Ad reward"}, {"admin", "Admin"},
    {"quest", "Quest"},  {"refund", "Refund"},          {"opening", "Opening balance"},
    {"item", "Item bought"}, {"subscription", "Subscription"}, {"chargeback", "Chargeback"},
};

namespace {


std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}
std::string spaced(std::string s) {
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}
std::string logOf(std::string_view id) {
  if (id.starts_with("I-")) return "item";
  if (id.starts_with("B-")) return "billing";
  return "qmc";
}

void linkList(pane& p, const char* title, const json& links, const std::function<void(const std::string&)>& open) {
  if (!links.is_array() || links.empty()) return;
  p.h3(title);
  p.nl();
  int n = 0;
  for (const json& raw : links) {
    const json& l = raw.is_object() ? raw : json::object();
    const std::string id = txt(l, "id");
    if (notedButton(p, id, fmt::format("ledger.link.{}.{}", title, n++)) && open) open(id);
    p.label(spaced(txt(l, "role")) + " (" + txt(l, "log") + " log)", colDim);
    p.nl();
  }
}

}  // namespace

std::string ledgerEntryPath(std::string_view id) {
  const char* base = id.starts_with("I-")   ? "/api/admin/item-entry/"
                     : id.starts_with("B-") ? "/api/admin/billing-entry/"
                                            : "/api/admin/qmc-entry/";
  if (auto seg = auth::pathSeg(id)) return base + *seg;
  // An empty or all-dots id is no segment of its own: every byte escaped, so
  // it cannot climb a level, and the server answers there is no such entry.
  std::string out = base;
  for (unsigned char c : id) out += fmt::format("%{:02X}", c);
  return out;
}

void ledgerOpen(adminScene& s, const std::string& id,
                std::function<void(const json* entry, const std::string& err)> done) {
  std::weak_ptr<char> life = s.life;
  s.callT(std::chrono::seconds(45), "GET", ledgerEntryPath(id), std::nullopt,
          [id, life, done = std::move(done)](adminReply r) {
            if (life.expired()) return;
            if (!r) {
              done(nullptr, adminError(r.error()));
              return;
            }
            const json& got = at(*r, "entry");
            json e = got.is_object() ? got : json::object();
            e["account_name"] = txt(*r, "account_name");
            e["referenced_by"] = at(*r, "referenced_by");
            e["_log"] = logOf(id);
            done(&e, "");
          });
}

void ledgerStack::open(adminScene& s, const std::string& id, std::shared_ptr<void> keep) {
  err.clear();
  ledgerOpen(s, id, [this, keep = std::move(keep)](const json* e, const std::string& why) {
    if (e)
      stack.push_back(*e);
    else
      err = why;
  });
}

std::string shownPrev(std::string_view prev) {
  if (prev.empty()) return "nothing, this is the first entry";
  if (prev.size() > 12) return std::string(prev.substr(0, 12)) + "...";
  return std::string(prev);
}

void drawLedgerEntryPage(pane& p, std::vector<json>& stack, const std::string& err,
                         const std::function<void(const std::string&)>& open) {
  if (stack.empty()) return;
  if (notedButton(p, "Back", "ledger.back")) {
    stack.pop_back();
    return;
  }
  p.nl();
  if (!err.empty()) p.textBlockW(err, 14, colBad, p.w);
  // A copy: a link's open may lay another entry on the stack.
  const json e = stack.back();
  p.h3("Entry " + txt(e, "id"));
  p.nl();
  p.kv("Account", fmt::format("{} ({})", txt(e, "account_name"), whole(e, "account")));
  p.kv("When", fmtMs(num(e, "at")));
  const std::string log = txt(e, "_log");
  if (log == "billing") {
    drawBillingFields(p, e);
  } else if (log == "item") {
    p.kv("What", itemWhat(e));
    if (!txt(e, "summary").empty()) p.kv("In words", txt(e, "summary"));
    std::string where = txt(e, "world_name");
    if (where.empty()) where = txt(e, "world");
    p.kv("Where", where.empty() ? "the account" : where);
    std::string item = txt(e, "item_name");
    if (item.empty()) item = txt(e, "item");
    p.kv("Items", fmt::format("{} x {}", commas(num(e, "n")), item));
    if (whole(e, "short") > 0)
      p.textBlockW(fmt::format("The world used or lost {} of them that the log did not hold.", whole(e, "short")), 14,
                   colBad, p.w);
    if (num(e, "event_at") > 0) p.kv("The world says it happened", fmtMs(num(e, "event_at")));
    for (const json& raw : ja(at(e, "lots"))) {
      const json& l = raw.is_object() ? raw : json::object();
      p.kv("From lot " + txt(l, "lot"),
           fmt::format("{} item(s), {} ({} QMC paid for, {} QMC earned)", commas(num(l, "n")), txt(l, "origin"),
                       commas(num(l, "paid")), commas(num(l, "free"))));
    }
  } else {
    p.kv("What", qmcWhat(e));
    p.kv("Amount", fmt::format("{} QMC ({} from the paid pile, {} from the earned pile)", qmcSigned(e),
                               commas(num(e, "paid_part")), commas(num(e, "free_part"))));
    p.kv("Balance after", fmt::format("{} QMC ({} paid for)", commas(num(e, "balance")), commas(num(e, "paid_balance"))));
  }
  if (!txt(e, "actor_name").empty()) p.kv("Done by", txt(e, "actor_name"));
  if (!txt(e, "note").empty()) p.kv("Note", txt(e, "note"));
  const json& details = at(e, "details");
  if (details.is_object() && !details.empty()) {
    p.h3("Details");
    p.nl();
    // nlohmann's object keeps its keys in ascending byte order.
    for (const auto& [k, v] : details.items()) p.kv(spaced(k), js(v));
  }
  linkList(p, "Refers to", at(e, "refs"), open);
  linkList(p, "Referred to by", at(e, "referenced_by"), open);
  p.nl();
  p.gap(8);
  p.dim("Chain: " + txt(e, "hash") + " (follows " + shownPrev(txt(e, "prev")) + ")");
}

void drawBillingFields(pane& p, const json& e) {
  p.kv("What", billingWhat(e));
  if (num(e, "cents") > 0) p.kv("Money", billMoney(txt(e, "currency"), num(e, "cents")));
  if (num(e, "qmc") > 0) p.kv("QMC", commas(num(e, "qmc")));
  if (!txt(e, "world").empty()) p.kv("World", txt(e, "world"));
  if (whole(e, "months") > 0) p.kv("Months", std::to_string(whole(e, "months")));
  if (whole(e, "level") > 0) p.kv("Premium level", std::to_string(whole(e, "level")));
  if (num(e, "term_start") > 0) p.kv("Term", fmtMs(num(e, "term_start")) + " to " + fmtMs(num(e, "term_end")));
  if (!txt(e, "status").empty()) p.kv("Outcome", txt(e, "status"));
  if (!txt(e, "reason").empty()) p.kv("Reason", txt(e, "reason"));
  if (!txt(e, "processor").empty()) p.kv("Processor", txt(e, "processor") + ", transaction " + txt(e, "txn"));
  if (!txt(e, "key").empty()) p.kv("Written once by key", txt(e, "key"));
}

std::string itemWhat(const json& e) {
  if (std::string t = txt(e, "title"); !t.empty()) return t;
  const std::string kind = txt(e, "kind"), method = txt(e, "method");
  if (auto it = itemMethodNames.find(kind + "/" + method); it != itemMethodNames.end()) return it->second;
  return kind + ": " + method;
}

std::string qmcWhat(const json& e) {
  const std::string kind = txt(e, "kind"), method = txt(e, "method");
  for (const opt& o : qmcMethods)
    if (o.v == method) return lowered(kind) + ": " + lowered(o.t);
  return kind + ": " + method;
}

std::string qmcSigned(const json& e) {
  return (txt(e, "kind") == "debit" ? "-" : "+") + commas(num(e, "amount"));
}

std::string billMoney(std::string_view currency, double cents) {
  return fmt::format("{:.2f} {}", cents / 100.0, currency.empty() ? std::string_view("USD") : currency);
}

std::string billingWhat(const json& e) {
  std::string what = txt(e, "what");
  if (what.empty()) what = txt(e, "product");
  const std::string money = billMoney(txt(e, "currency"), num(e, "cents"));
  const std::string kind = txt(e, "kind"), status = txt(e, "status");
  auto words = [&status](std::initializer_list<std::pair<const char*, const char*>> table) {
    for (const auto& [k, v] : table)
      if (status == k) return std::string(v);
    return std::string();
  };
  if (kind == "hold") return "Hold " + status + ": " + txt(e, "reason");
  if (kind == "term")
    return fmt::format("Term: {}, {} month(s) until {}", spaced(txt(e, "product")), whole(e, "months"),
                       fmtMs(num(e, "term_end")));
  if (kind == "result") return "Payment " + status + ": " + what + ", " + money;
  if (kind == "attempt") return "Charge attempt: " + what + ", " + money;
  if (kind == "reversal")
    return words({{"chargeback", "Chargeback"},
                  {"refund", "Refund"},
                  {"unprocessed", "NOT processed (needs a manual refund)"}}) +
           ": " + what + ", " + money;
  if (kind == "acceptance")
    return "Accepted the Terms, License and Privacy Policy (version " + txt(at(e, "details"), "version") + ")";
  if (kind == "subscription")
    return "Subscription " +
           words({{"cancel_requested", "cancelled by the player"},
                  {"ended", "ended at the payment service"},
                  {"replaced", "replaced by a plan change"}}) +
           ": " + what;
  if (kind == "refund_request") return "Refund request " + status + ": " + money;
  return kind;
}

}  // namespace qm::desk
