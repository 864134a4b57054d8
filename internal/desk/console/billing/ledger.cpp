// The ledger entry page and the wording of entries.
#include "internal/desk/console/billing/ledger.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>

#include "core/auth/path.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

// Fetches single entries of an account's item, billing and QMC books and draws the last opened one
// as a page. An id's prefix picks both the request path and the "_log" tag that ledgerOpen stores
// in the entry; the page later chooses its rows by that tag. Replies pass through
// ledgerStack::open onto a stack that the view owns: following a link can lay another entry on it,
// and Back takes one off. The wording functions only read the entry's JSON, and a kind or method
// they have no words for is shown as it came.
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

// qmcWhat compares a method with the first text of each row, exactly, and shows the second in
// lower case: "ad" becomes "ad reward".
const std::vector<opt> qmcMethods = {
    {"", "All methods"}, {"paid", "Paid for"},          {"ad", "Ad reward"}, {"admin", "Admin"},
    {"quest", "Quest"},  {"refund", "Refund"},          {"opening", "Opening balance"},
    {"item", "Item bought"}, {"subscription", "Subscription"}, {"chargeback", "Chargeback"},
};

namespace {


// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}
std::string spaced(std::string s) {
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}
// The prefixes must stay the same as in ledgerEntryPath: an entry read from one book but tagged as
// another would be drawn with the wrong rows.
std::string logOf(std::string_view id) {
  if (id.starts_with("I-")) return "item";
  if (id.starts_with("B-")) return "billing";
  return "qmc";
}

// A button's key joins the title and a running number, so an id that is linked twice, or stands in
// both lists, still gets a key of its own. With an empty open the buttons are drawn but do
// nothing.
void linkList(pane& p, const char* title, const json& links, const std::function<void(const std::string&)>& open) {
  if (!links.is_array() || links.empty()) return;
  p.h3(title);
  p.nl();
  int n = 0;
  for (const json& raw : links) {
    // A link that is not an object becomes an empty one and still takes its row. The reference
    // keeps that temporary alive until the end of the pass.
    const json& l = raw.is_object() ? raw : json::object();
    const std::string id = loose::text(l, "id");
    if (notedButton(p, id, fmt::format("ledger.link.{}.{}", title, n++)) && open) open(id);
    p.label(spaced(loose::text(l, "role")) + " (" + loose::text(l, "log") + " log)", colDim);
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
  // Reading the bytes as unsigned keeps each at two hex digits, so ".." ends as "%2E%2E". An empty
  // id adds nothing and leaves the bare base path.
  for (unsigned char c : id) out += fmt::format("%{:02X}", c);
  return out;
}

void ledgerOpen(adminScene& s, const std::string& id,
                std::function<void(const json* entry, const std::string& err)> done) {
  std::weak_ptr<char> life = s.life;
  s.callT(std::chrono::seconds(45), "GET", ledgerEntryPath(id), std::nullopt,
          [id, life, done = std::move(done)](adminReply r) {
            // A reply that comes after the scene has gone is dropped here, and done is not called.
            if (life.expired()) return;
            if (!r) {
              done(nullptr, adminError(r.error()));
              return;
            }
            const json& got = loose::at(*r, "entry");
            // The entry is copied because the reply keeps the account's name and the back
            // references beside it, not in it; the page needs them all in one object.
            json e = got.is_object() ? got : json::object();
            e["account_name"] = loose::text(*r, "account_name");
            e["referenced_by"] = loose::at(*r, "referenced_by");
            e["_log"] = logOf(id);
            // The pointer is to a local and holds only during this call, so a receiver that keeps
            // the entry must copy it, as ledgerStack::open does.
            done(&e, "");
          });
}

// The old error goes at once, before the reply. The callback writes through this, which stays
// valid only because keep holds the owner; the caller must therefore pass a pointer that shares
// ownership of whatever contains this stack.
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
  // After the pop the stack may be empty, so the page returns before it reads back(); the entry
  // below is drawn on the next pass.
  if (notedButton(p, "Back", "ledger.back")) {
    stack.pop_back();
    return;
  }
  p.nl();
  if (!err.empty()) p.textBlockW(err, 14, colBad, p.w);
  // A copy: a link's open may lay another entry on the stack.
  const json e = stack.back();
  p.h3("Entry " + loose::text(e, "id"));
  p.nl();
  p.kv("Account", fmt::format("{} ({})", loose::text(e, "account_name"), loose::whole(e, "account")));
  p.kv("When", fmtMs(loose::number(e, "at")));
  const std::string log = loose::text(e, "_log");
  if (log == "billing") {
    drawBillingFields(p, e);
  } else if (log == "item") {
    p.kv("What", itemWhat(e));
    if (!loose::text(e, "summary").empty()) p.kv("In words", loose::text(e, "summary"));
    // The place is the world's name, else its id, else the account itself, for an entry that names
    // no world.
    std::string where = loose::text(e, "world_name");
    if (where.empty()) where = loose::text(e, "world");
    p.kv("Where", where.empty() ? "the account" : where);
    std::string item = loose::text(e, "item_name");
    if (item.empty()) item = loose::text(e, "item");
    p.kv("Items", fmt::format("{} x {}", commas(loose::number(e, "n")), item));
    if (loose::whole(e, "short") > 0)
      p.textBlockW(fmt::format("The world used or lost {} of them that the log did not hold.", loose::whole(e, "short")), 14,
                   colBad, p.w);
    if (loose::number(e, "event_at") > 0) p.kv("The world says it happened", fmtMs(loose::number(e, "event_at")));
    for (const json& raw : ja(loose::at(e, "lots"))) {
      const json& l = raw.is_object() ? raw : json::object();
      p.kv("From lot " + loose::text(l, "lot"),
           fmt::format("{} item(s), {} ({} QMC paid for, {} QMC earned)", commas(loose::number(l, "n")), loose::text(l, "origin"),
                       commas(loose::number(l, "paid")), commas(loose::number(l, "free"))));
    }
  } else {
    // This branch also takes an entry with no "_log" at all, so one put on the stack without
    // ledgerOpen is read as a QMC entry.
    p.kv("What", qmcWhat(e));
    p.kv("Amount", fmt::format("{} QMC ({} from the paid pile, {} from the earned pile)", qmcSigned(e),
                               commas(loose::number(e, "paid_part")), commas(loose::number(e, "free_part"))));
    p.kv("Balance after", fmt::format("{} QMC ({} paid for)", commas(loose::number(e, "balance")), commas(loose::number(e, "paid_balance"))));
  }
  if (!loose::text(e, "actor_name").empty()) p.kv("Done by", loose::text(e, "actor_name"));
  if (!loose::text(e, "note").empty()) p.kv("Note", loose::text(e, "note"));
  const json& details = loose::at(e, "details");
  if (details.is_object() && !details.empty()) {
    p.h3("Details");
    p.nl();
    // nlohmann's object keeps its keys in ascending byte order.
    for (const auto& [k, v] : details.items()) p.kv(spaced(k), js(v));
  }
  // Links are drawn from the copy e, so a stack that grows during the first list does not disturb
  // the second.
  linkList(p, "Refers to", loose::at(e, "refs"), open);
  linkList(p, "Referred to by", loose::at(e, "referenced_by"), open);
  p.nl();
  p.gap(8);
  p.dim("Chain: " + loose::text(e, "hash") + " (follows " + shownPrev(loose::text(e, "prev")) + ")");
}

// Rows appear only for values that are there: an empty text or a number not above 0 leaves its row
// out, so one function serves every kind of billing entry.
void drawBillingFields(pane& p, const json& e) {
  p.kv("What", billingWhat(e));
  if (loose::number(e, "cents") > 0) p.kv("Money", billMoney(loose::text(e, "currency"), loose::number(e, "cents")));
  if (loose::number(e, "qmc") > 0) p.kv("QMC", commas(loose::number(e, "qmc")));
  if (!loose::text(e, "world").empty()) p.kv("World", loose::text(e, "world"));
  if (loose::whole(e, "months") > 0) p.kv("Months", std::to_string(loose::whole(e, "months")));
  if (loose::whole(e, "level") > 0) p.kv("Premium level", std::to_string(loose::whole(e, "level")));
  // The start alone decides whether the term is shown; the end is printed with it unchecked.
  if (loose::number(e, "term_start") > 0) p.kv("Term", fmtMs(loose::number(e, "term_start")) + " to " + fmtMs(loose::number(e, "term_end")));
  if (!loose::text(e, "status").empty()) p.kv("Outcome", loose::text(e, "status"));
  if (!loose::text(e, "reason").empty()) p.kv("Reason", loose::text(e, "reason"));
  if (!loose::text(e, "processor").empty()) p.kv("Processor", loose::text(e, "processor") + ", transaction " + loose::text(e, "txn"));
  if (!loose::text(e, "key").empty()) p.kv("Written once by key", loose::text(e, "key"));
}

// Three sources in order: the entry's own title, then the table under "kind/method", then the raw
// pair. With no title, use and use give "used", while acquire and mailbox have no row and give
// "acquire: mailbox".
std::string itemWhat(const json& e) {
  if (std::string t = loose::text(e, "title"); !t.empty()) return t;
  const std::string kind = loose::text(e, "kind"), method = loose::text(e, "method");
  if (auto it = itemMethodNames.find(kind + "/" + method); it != itemMethodNames.end()) return it->second;
  return kind + ": " + method;
}

std::string qmcWhat(const json& e) {
  const std::string kind = loose::text(e, "kind"), method = loose::text(e, "method");
  for (const opt& o : qmcMethods)
    if (o.v == method) return lowered(kind) + ": " + lowered(o.t);
  return kind + ": " + method;
}

// Only the exact kind "debit" gives a minus; any other kind, even a missing one, gives a plus.
std::string qmcSigned(const json& e) {
  return (loose::text(e, "kind") == "debit" ? "-" : "+") + commas(loose::number(e, "amount"));
}

// The division is done in floating point, so 1999 becomes 19.99 and 5 becomes 0.05. Thousands are
// not grouped, unlike in the QMC amounts.
std::string billMoney(std::string_view currency, double cents) {
  return fmt::format("{:.2f} {}", cents / 100.0, currency.empty() ? std::string_view("USD") : currency);
}

// Picks one sentence by the entry's kind. The thing paid for is "what", or the product's code when
// that is empty, and the money text is made up front because several kinds use it.
std::string billingWhat(const json& e) {
  std::string what = loose::text(e, "what");
  if (what.empty()) what = loose::text(e, "product");
  const std::string money = billMoney(loose::text(e, "currency"), loose::number(e, "cents"));
  const std::string kind = loose::text(e, "kind"), status = loose::text(e, "status");
  // Gives an empty text for a status outside the table, so the line then starts or goes on with
  // the colon. Both returns build a std::string because a lambda's deduced return types must
  // agree.
  auto words = [&status](std::initializer_list<std::pair<const char*, const char*>> table) {
    for (const auto& [k, v] : table)
      if (status == k) return std::string(v);
    return std::string();
  };
  if (kind == "hold") return "Hold " + status + ": " + loose::text(e, "reason");
  if (kind == "term")
    return fmt::format("Term: {}, {} month(s) until {}", spaced(loose::text(e, "product")), loose::whole(e, "months"),
                       fmtMs(loose::number(e, "term_end")));
  if (kind == "result") return "Payment " + status + ": " + what + ", " + money;
  if (kind == "attempt") return "Charge attempt: " + what + ", " + money;
  if (kind == "reversal")
    return words({{"chargeback", "Chargeback"},
                  {"refund", "Refund"},
                  {"unprocessed", "NOT processed (needs a manual refund)"}}) +
           ": " + what + ", " + money;
  if (kind == "acceptance")
    return "Accepted the Terms, License and Privacy Policy (version " + loose::text(loose::at(e, "details"), "version") + ")";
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
