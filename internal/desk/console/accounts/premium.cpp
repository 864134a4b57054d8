// The "Premium" pop-up of an account: its premium level and lock, the
// membership block, the QMC balance with its paid and earned parts, the
// refundable value, the books, the billing block and the balance tools.
#include <fmt/core.h>

#include <charconv>

#include "core/netretry/saturate.h"
#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/accounts/maychange.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

// Takes an amount with or without commas: " 1,250 " is trimmed, loses its commas and gives 1250.
// Commas are dropped wherever they stand, so "1,2,5" reads as 125. An empty field, "12a", "-5" and
// a number above kMaxBalance all give nullopt.
std::optional<std::int64_t> parseBalance(std::string_view text) {
  std::string t;
  for (char c : trimSpace(text))
    if (c != ',') t += c;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars stops at the first character it cannot use and still reports success, so without
  // the comparison of end "12a" would pass as 12. Digits too many for 64 bits are caught by ec
  // instead.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || v < 0 || v > kMaxBalance) return std::nullopt;
  return v;
}

// A step may not take the balance below zero: with 60 in it, -100 would give -40 and is refused,
// while +100 gives 160 and is allowed. Landing exactly on 0 is allowed.
bool stepAllowed(std::int64_t balance, std::int64_t step) { return netretry::addSat(balance, step) >= 0; }

namespace {

// The result is a reference, not a copy, so it must not be kept longer than prof.
const json& globalOf(const json& prof) { return inv::key(prof, "premium_global"); }

// The reason of a balance change, or none (and the refusal in the status line).
std::optional<std::string> balanceReason(usersTab& u) {
  // Trimmed before it is measured, so blanks do not count towards the three; the trimmed text is
  // also what gets sent.
  std::string why(trimSpace(kit.value("u.qmc.reason")));
  if (why.size() < 3) {
    u.msg = "Write the reason for the change first (3 characters or more): it is kept in the player's QMC log.";
    u.msgBad = true;
    return std::nullopt;
  }
  return why;
}

// Builds the outcome line from the figures in the reply, not from the balance on the page, which
// may have been read earlier. Both the exact amounts and the steps use it.
std::string qmcDone(const json& r) {
  return fmt::format("Done: QMC {} -> {}.", commas(jn(inv::key(r, "before"))), commas(jn(inv::key(r, "qmc"))));
}

// Shared by "Set" and "Set to 0". Without a reason it stops before the question opens, leaving the
// refusal in the status line; the post itself is made from the confirmation's callback.
void setExact(adminScene& s, usersTab& u, const std::string& name, std::int64_t balance, std::int64_t n) {
  auto why = balanceReason(u);
  if (!why) return;
  // The amount and the reason are copied into the callback, so editing the fields afterwards does
  // not alter what was confirmed. The scene and the tab are held by reference and must outlive the
  // question.
  confirm(fmt::format("Set the QMC balance of \"{}\" to {}?\n\nBalance: {} -> {}", name, commas(double(n)),
                      commas(double(balance)), commas(double(n))),
          "Set QMC", "danger", [&s, &u, n, why = *why] {
            u.change(s, "/qmc", {{"set", n}, {"reason", why}}, qmcDone);
          });
}

void later(adminScene& s, const char* key, const char* title,
           const std::function<void(adminScene&, std::int64_t, const std::string&)>& hook, std::int64_t id,
           const std::string& name) {
  // An empty std::function would throw when called, so it is tested first. The key and the title
  // serve the placeholder page alone.
  if (hook)
    hook(s, id, name);
  else
    openLaterBuild(s, key, title);
}

}  // namespace

// Reads its figures from prof at each draw and changes nothing there itself: a confirmed press
// goes through change(), which reloads the profile on success, and a later draw shows the new
// figures.
void usersTab::drawPremium(adminScene& s, pane& p, const json& prof) {
  const std::string name = js(inv::key(prof, "username"));
  const json& g = globalOf(prof);
  const std::int64_t level = loose::whole(g, "premium_level");
  const bool locked = loose::flag(prof, "premium_locked");

  // A press of the level's buttons (level) or the balance's: where the line
  // will stand, then whether a change may be asked for.
  auto mayAsk = [&](bool forLevel) {
    // Set before mayChange, which is handed msg and may write a refusal there: the flag already
    // has to say where that line belongs. accountPop reads the same flag to avoid showing the line
    // twice.
    msgOfLevel = forLevel;
    return mayChange(s, msg, msgBad);
  };
  p.h3("Premium");
  p.nl();
  p.label("Premium level", colDim);
  p.label(std::to_string(level), colGold);
  if (locked) {
    p.tag("Locked", colBad);
  } else {
    std::vector<opt> levels{{"0", "0 (none)"}};
    for (int i = 1; i <= 10; ++i) levels.push_back({std::to_string(i), std::to_string(i)});
    std::string chosen = p.dropdownIcons("u.plevel", "New level", levels, std::to_string(level), nullptr).value;
    // mayAsk stands after the press in the condition because it has effects; evaluated on a draw
    // without a press, it would move the status line between the two sections.
    if (notedButton(p, "Set level", "u.plevel.set") && mayAsk(true)) {
      int want = 0;
      auto [end, ec] = std::from_chars(chosen.data(), chosen.data() + chosen.size(), want);
      // Text that is not wholly a number counts as level 0, and the question then names that 0
      // before anything is sent.
      if (ec != std::errc() || end != chosen.data() + chosen.size()) want = 0;
      // Choosing the present level is answered here, without a question or a request.
      if (want == level) {
        msg = fmt::format("The level is already {}.", level);
        msgBad = true;
      } else {
        confirm(fmt::format("Set the premium level of \"{}\" from {} to {}?", name, level, want), "Set level",
                "danger", [this, &s, want] {
                  change(s, "/premium-level", {{"level", want}}, [](const json& r) {
                    return fmt::format("Done: premium level {} -> {}.", loose::whole(r, "before"),
                                       loose::whole(r, "level"));
                  });
                });
      }
    }
  }
  const char* lockLabel = locked ? "Unlock the level" : "Lock the level";
  if (notedButton(p, lockLabel, "u.plock", true, locked ? "good" : "danger") && mayAsk(true)) {
    std::string text = locked ? fmt::format("Unlock the premium level of \"{}\"? It can be changed again.", name)
                              : fmt::format("Lock the premium level of \"{}\" at {}?\n\nNothing can change it, this "
                                            "page included, until you unlock it. (QMC is not affected.)",
                                            name, level);
    // The request carries the wanted state, fixed when the button was pressed, rather than asking
    // for a toggle. The outcome line then reports the state found in the reply.
    confirm(text, lockLabel, "danger", [this, &s, locked] {
      change(s, "/premium-lock", {{"locked", !locked}}, [](const json& r) {
        return std::string("Done: the premium level is ") + (loose::flag(r, "locked") ? "locked" : "unlocked") + ".";
      });
    });
  }
  p.nl();
  // The line is drawn here when it answers the level or lock buttons; otherwise accountPop draws
  // it below the whole body, near the balance tools.
  if (msgOfLevel && !msg.empty()) {
    p.status(msg, msgBad);
    p.nl();
  }
  if (adminAccountHooks.drawMembership) adminAccountHooks.drawMembership(s, p, prof);

  const std::int64_t balance = loose::whole(g, "qmc");
  const std::int64_t paid = loose::whole(g, "qmc_paid");
  p.nl();
  p.label("QMC balance", colDim);
  p.label(commas(double(balance)), colGold);
  p.nl();
  p.kv("Paid QMC", commas(double(paid)) + " (bought with money; spent last)");
  // The earned part is derived, not read: a balance of 1,500 with 400 paid shows 1,100 earned.
  p.kv("Earned QMC", commas(double(netretry::subSat(balance, paid))) + " (rewards, awards, quests; spent first)");
  // Only the selected account's own value: another's may still stand until
  // this one's read answers.
  if (refundableFor == sel && refundable.is_object() && !refundable.empty()) {
    p.kv("Items bought with paid QMC",
         fmt::format("{} QMC (at today's shop prices)", commas(jn(inv::key(refundable, "items_qmc")))));
    p.kv("Total refundable value", fmt::format("{} QMC = {:.2f} USD", commas(jn(inv::key(refundable, "total_qmc"))),
                                               jn(inv::key(refundable, "usd"))));
  }
  p.nl();
  if (notedButton(p, "QMC log...", "u.qmclog"))
    later(s, "qmclog", "QMC log", adminAccountHooks.openQMCLog, sel, name);
  if (notedButton(p, "Item log...", "u.itemlog"))
    later(s, "itemlog", "Item log", adminAccountHooks.openItemLog, sel, name);
  if (notedButton(p, "Transaction report...", "u.report"))
    later(s, "premiumreport", "Transaction report", adminAccountHooks.openPremiumReport, sel, name);
  p.nl();
  if (adminAccountHooks.drawBillingPart) adminAccountHooks.drawBillingPart(s, p, name);

  // One reason field serves the exact amount, "Set to 0" and the four steps; balanceReason reads
  // it by this key.
  p.input("u.qmc.reason", "Reason (kept in the log)", 360, 300);
  p.nl();
  p.input("u.qmc", "Exact balance", 160, 14);
  // The button and a submit from the field lead to the same path, and the parentheses make both
  // pass mayAsk.
  if ((notedButton(p, "Set", "u.qmc.set") || kit.submitted("u.qmc")) && mayAsk(false)) {
    if (auto n = parseBalance(kit.value("u.qmc"))) {
      setExact(s, *this, name, balance, *n);
    } else {
      msg = "Type a whole number from 0 up to 1,000,000,000,000.";
      msgBad = true;
    }
  }
  if (notedButton(p, "Set to 0", "u.qmc.zero", balance != 0) && mayAsk(false)) setExact(s, *this, name, balance, 0);
  // The sign of d decides the label, the button's key, the wording and the colour; size holds the
  // amount without its sign, as "1,000" for -1000.
  for (std::int64_t d : {-1000, -100, 100, 1000}) {
    std::string size = commas(double(d < 0 ? -d : d));
    const bool pressed = notedButton(p, (d < 0 ? "-" : "+") + size, fmt::format("u.qmc.step{}", d),
                                     stepAllowed(balance, d));
    if (!pressed || !mayAsk(false))
      continue;
    // A missing reason skips to the next step instead of returning, so the remaining buttons are
    // still drawn in this pass.
    auto why = balanceReason(*this);
    if (!why) continue;
    const bool take = d < 0;
    // The step itself is posted as "add", whereas setExact posts a final total as "set". The
    // balances in the question come from the loaded profile.
    confirm(fmt::format("{} {} QMC {} \"{}\"?\n\nBalance: {} -> {}", take ? "Take" : "Add", size, take ? "from" : "to",
                        name, commas(double(balance)), commas(double(netretry::addSat(balance, d)))),
            take ? "Take QMC" : "Add QMC", take ? "danger" : "good", [this, &s, d, why = *why] {
              change(s, "/qmc", {{"add", d}, {"reason", why}}, qmcDone);
            });
  }
}

// Asks for a single log entry because just the "refundable" block of the reply is used. A failed
// read leaves the earlier value in place.
void usersTab::loadRefundable(adminScene& s) {
  const std::int64_t id = sel;
  if (id == 0) return;
  std::weak_ptr<char> life = s.life;
  s.callT(std::chrono::seconds(45), "GET", fmt::format("/api/admin/users/{}/qmc-log?limit=1", id), std::nullopt,
          [this, id, life](adminReply r) {
            // life is tested first, since reading sel goes through this. The id comparison then
            // drops a reply for an account no longer selected.
            if (life.expired() || sel != id || !r) return;
            const json& f = inv::key(*r, "refundable");
            refundable = f.is_object() ? f : json::object();
            // Records whose value this is; drawPremium compares it with sel before showing the
            // rows.
            refundableFor = id;
          });
}

}  // namespace qm::desk
