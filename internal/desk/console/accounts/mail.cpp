/*
 * Runs the mail pop-up of the Users page, from the draft to the list of mails already sent.
 * openMail picks the draft for the selected account and asks for the list; drawMail turns the
 * kit's fields and mail.items into a reward, has it confirmed, posts it, and on success empties
 * the draft and reads the list again. The typed text lives in the kit while the chosen items live
 * in the form, so both have to be cleared together. Replies arrive later, so the callbacks test
 * the scene's life token before they touch anything else.
 */
#include "internal/desk/console/accounts/mail.h"

#include <charconv>
#include <memory>

#include <fmt/core.h>

#include "internal/desk/console/accounts/maychange.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

using nlohmann::json;

constexpr auto kMailTimeout = std::chrono::seconds(45);
constexpr int kMaxCount = 1000;

// Accepts plain digits with space around them and nothing else: " 25 " gives 25, while "-5", "+5"
// and an empty text give none. "12a" fails because from_chars stops before the end, and a number
// too large for T fails through ec.
template <class T>
std::optional<T> wholeText(std::string_view t) {
  t = trimSpace(t);
  if (t.empty() || t.front() == '-' || t.front() == '+') return std::nullopt;
  T v{};
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

std::string monthsOf(std::int64_t n) { return plural(n, "month", "months"); }

}  // namespace

// Empties the draft only. The item choices, the sent list, sentFor and the message stay, so after
// a send the success line remains and the items need not be asked for again.
void mailForm::reset() {
  items.clear();
  for (const char* f : {"u.mail.title", "u.mail.text", "u.mail.qmc", "u.mail.itemn"}) kit.setValue(f, "");
  kit.setChoice("u.mail.am", "0");
  kit.setChoice("u.mail.wm", "0");
}

// Keeps one line for each item id, and the limit holds for the line's total: 600 and then 400 more
// makes 1000, but 600 and then 500 is refused and leaves 600. Checking n first also keeps the sum
// far from overflow.
bool mailForm::add(const std::string& id, const std::string& name, int n) {
  if (n < 1 || n > kMaxCount) return false;
  for (mailItem& line : items)
    if (line.id == id) {
      if (line.n + n > kMaxCount) return false;
      line.n += n;
      return true;
    }
  items.push_back({id, name, n});
  return true;
}

// The values are the numbers as text, which mailReward parses back; "0" stands for no months.
std::vector<opt> monthOpts() {
  std::vector<opt> out{{"0", "none"}};
  for (int m = 1; m <= 12; ++m) out.push_back({std::to_string(m), std::to_string(m)});
  return out;
}

// The range is 1 to kMaxCount, so "0", "1001" and an empty field all give none.
std::optional<int> mailCount(std::string_view text) {
  auto n = wholeText<int>(text);
  if (!n || *n < 1 || *n > kMaxCount) return std::nullopt;
  return n;
}

// Each part is optional: a text that is empty, zero or not a whole number leaves its field at the
// default and raises no error. Assigning by id loses nothing, because mailForm::add never makes
// two lines for the same id.
auth::MailReward mailReward(std::string_view qmc, std::string_view accountMonths, std::string_view worldMonths,
                            const std::vector<mailItem>& items) {
  auth::MailReward r;
  if (auto q = wholeText<std::int64_t>(qmc); q && *q > 0) r.QMC = *q;
  if (auto m = wholeText<int>(accountMonths); m && *m > 0) r.AccountMonths = *m;
  if (auto m = wholeText<int>(worldMonths); m && *m > 0) r.WorldMonths = *m;
  for (const mailItem& line : items) r.Items[line.id] = line.n;
  return r;
}

// The reward holds items by id only, so the names are taken from the form's lines. Pass the same
// items the reward was made from, or the words and the mail will differ.
std::string mailRewardWords(const auth::MailReward& r, const std::vector<mailItem>& items) {
  std::vector<std::string> parts;
  if (r.QMC > 0) parts.push_back(commas(static_cast<double>(r.QMC)) + " QMC");
  for (const mailItem& line : items) parts.push_back(fmt::format("{} x {}", line.n, line.name));
  if (r.AccountMonths > 0) parts.push_back(monthsOf(r.AccountMonths) + " of account membership");
  if (r.WorldMonths > 0) parts.push_back(monthsOf(r.WorldMonths) + " of world membership (the player chooses the world)");
  if (parts.empty()) return "no reward";
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// The table's short form for a mail already sent, with item names from the mail itself and not
// from the draft. It gives "-" both when there is no reward object and when the reward has nothing
// to name; the claimed or waiting suffix is added only to a real reward.
std::string mailShortWords(const json& raw) {
  const json& reward = inv::key(raw, "reward");
  if (!reward.is_object() || reward.empty()) return "-";
  auth::Mail m;
  from_json(raw.is_object() ? raw : json::object(), m);
  std::vector<std::string> parts;
  if (m.Reward.QMC > 0) parts.push_back(commas(static_cast<double>(m.Reward.QMC)) + " QMC");
  for (const std::string& name : m.ItemNames) parts.push_back(name);
  if (m.Reward.AccountMonths > 0) parts.push_back(monthsOf(m.Reward.AccountMonths) + " account");
  if (m.Reward.WorldMonths > 0) parts.push_back(monthsOf(m.Reward.WorldMonths) + " world");
  if (parts.empty()) return "-";
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out + (m.ClaimedAt > 0 ? " (claimed)" : " (waiting)");
}

auth::MailReward usersTab::mailRewardOf() const {
  return mailReward(kit.value("u.mail.qmc"), kit.choice("u.mail.am"), kit.choice("u.mail.wm"), mail.items);
}

std::string usersTab::mailRewardWordsOf(const auth::MailReward& r) const { return mailRewardWords(r, mail.items); }

void usersTab::drawMailButton(adminScene& s, pane& p) {
  if (notedButton(p, "Send mail...", "u.mail")) openMail(s);
  p.nl();
}

void usersTab::openMail(adminScene& s) {
  // Opening the pop-up again for the same account keeps the draft. For another account the form is
  // replaced, and reset() is still needed after that because the old title, text and amounts sit
  // in the kit, outside mailForm.
  if (mail.sentFor != sel) {
    mail = mailForm{};
    mail.sentFor = sel;
    mail.reset();
  }
  // The callback looks up the users record through the scene it is given, and so holds no pointer
  // of its own.
  s.gpop = adminPop{"u.mail", "Send mail", [](adminScene& sc, pane& p) {
                      if (sc.users) sc.users->drawMail(sc, p);
                    }};
  loadMailList(s);
}

void usersTab::loadMailList(adminScene& s) {
  // The id is fixed at the time of asking, so the callback can compare it with the selection at
  // the time of the answer.
  const std::int64_t id = sel;
  if (id == 0) return;
  // this is captured as a plain pointer, so the callback must test life before the conditions that
  // read sel and mail.
  std::weak_ptr<char> life = s.life;
  s.callT(kMailTimeout, "GET", fmt::format("/api/admin/users/{}/mail", id), std::nullopt,
          [this, life, id](adminReply r) {
            // A failure leaves the list as it was; a reply for an account no
            // longer selected is dropped.
            if (life.expired() || !r || sel != id || mail.sentFor != id) return;
            mail.sent = jm(*r);
          });
}

void usersTab::drawMail(adminScene& s, pane& p) {
  if (!prof) return p.dim("Loading...");
  const std::string name = js(inv::key(*prof, "username"));
  p.dim("Mail for the account \"" + name +
        "\". It goes to their mailbox on the main menu: they can read it, claim its reward and delete it, never "
        "reply. Rewards are claimed by the player.");
  p.input("u.mail.title", "Title (up to 100 characters)", 420, 100);
  p.input("u.mail.text", "Text (up to 4,000 characters)", 560, 4000);
  p.h3("Reward (all optional)");
  p.input("u.mail.qmc", "QMC", 140, 7);
  static const std::vector<opt> months = monthOpts();
  p.dropdown("u.mail.am", "Months of account membership", months, "0");
  p.dropdown("u.mail.wm", "World Membership items (1 a month)", months, "0");
  p.nl();

  if (!mail.optsAsked) {
    // Set before the request, since drawMail runs again on each draw and would ask each time. The
    // flag is part of mailForm, so a form made for another account asks anew.
    mail.optsAsked = true;
    const std::int64_t id = mail.sentFor;
    std::weak_ptr<char> life = s.life;
    s.callT(kMailTimeout, "GET", "/api/admin/items/overview", std::nullopt, [this, life, id](adminReply r) {
      if (life.expired() || !r || mail.sentFor != id) return;  // a failure is not asked again
      mail.opts.clear();
      for (const json& e : ja(inv::key(*r, "items"))) {
        const json o = e.is_object() ? e : json::object();
        mail.opts.push_back({js(inv::key(o, "id")), js(inv::key(o, "name"))});
      }
    });
  }
  if (!mail.opts.empty()) {
    const std::string chosen = p.dropdown("u.mail.item", "Item", mail.opts, mail.opts.front().v).value;
    p.input("u.mail.itemn", "How many", 90, 4);
    if (notedButton(p, "Add item", "u.mail.add")) {
      // The count is checked first, then the item, then the total with a line already there. Only
      // a successful add clears the count field and the message; a refusal keeps the typed count.
      const auto n = mailCount(kit.value("u.mail.itemn"));
      std::string itemName;
      for (const opt& o : mail.opts)
        if (o.v == chosen) itemName = o.t;
      if (!n) {
        mail.msg = "How many: a number from 1 to 1,000.", mail.bad = true;
      } else if (chosen.empty()) {
        mail.msg = "Choose an item.", mail.bad = true;
      } else if (!mail.add(chosen, itemName, *n)) {
        mail.msg = "How many: a number from 1 to 1,000.", mail.bad = true;  // with the line already there
      } else {
        kit.setValue("u.mail.itemn", "");
        mail.msg.clear();
      }
    }
    p.nl();
  }
  for (std::size_t i = 0; i < mail.items.size(); ++i) {
    p.label(fmt::format("{} x {}", mail.items[i].n, mail.items[i].name), colText);
    if (notedButton(p, "Remove", fmt::format("u.mail.rm.{}", i), true, "danger")) {
      // Erasing shifts the later lines, whose button ids are built from their index, so the loop
      // stops here and the rest is drawn again on the next pass.
      mail.items.erase(mail.items.begin() + static_cast<std::ptrdiff_t>(i));
      p.nl();
      break;
    }
    p.nl();
  }

  if (notedButton(p, "Send mail", "u.mail.send", true, "good") && mayChange(s, mail.msg, mail.bad)) {
    // Title and text are trimmed before use, so a title of spaces counts as empty. The text itself
    // may be empty.
    const std::string title(trimSpace(kit.value("u.mail.title")));
    const std::string body(trimSpace(kit.value("u.mail.text")));
    const auth::MailReward reward = mailRewardOf();
    if (title.empty()) {
      mail.msg = "Write a title first.", mail.bad = true;
    } else {
      // The id, the title, the text and the reward are all copied at the press. What the question
      // shows is therefore what gets posted, and to the account it names, even if the fields or
      // the selection change while the question is open.
      const std::int64_t id = sel;
      confirm("Send this mail to \"" + name + "\"?\n\nTitle: " + title + "\nReward: " + mailRewardWordsOf(reward) +
                  "\n\nIt cannot be taken back. The send is recorded in the account's log.",
              "Send mail", "good", [this, &s, life = std::weak_ptr<char>(s.life), id, name, title, body, reward] {
                if (life.expired()) return;
                s.callT(kMailTimeout, "POST", fmt::format("/api/admin/users/{}/mail", id),
                        json{{"title", title}, {"text", body}, {"reward", reward}},
                        // An answer about an account no longer shown is dropped.
                        posted(s,
                               [this, id] {
                                 return postLine{nullptr, mail.sentFor == id ? &mail.msg : nullptr, &mail.bad};
                               },
                               "Sent to " + name + ".", [this, &s](const json&) {
                                 // Emptying the draft comes after success only, so a failed send
                                 // leaves it ready for another try. The new read brings the mail
                                 // just sent into the list below.
                                 mail.reset();
                                 loadMailList(s);
                               }));
              });
    }
  }
  p.nl();
  p.status(mail.msg, mail.bad);

  p.h3("Mail this account got");
  // A list not read yet and an account without mail look the same here: both give "None yet."
  const json mails = mail.sent ? ja(inv::key(*mail.sent, "mails")) : json::array();
  if (mails.empty()) return p.dim("None yet.");
  // mail.sent can be read without a test here, because mails has entries only when it is set.
  p.dim(fmt::format("{} unread, {} with a reward not yet claimed.", wholeOf(jn(inv::key(*mail.sent, "unread"))),
                    wholeOf(jn(inv::key(*mail.sent, "unclaimed")))));
  std::vector<trow> rows;
  rows.reserve(mails.size());
  for (const json& raw : mails) {
    const json m = raw.is_object() ? raw : json::object();
    // Starts at 0, which counts as unread; only a positive time turns the status to "read" and
    // takes away the gold colour.
    std::int64_t readAt = 0;
    jsonx::field(m, "read_at", readAt);
    trow r;
    r.cells = {{.t = fmtMs(jn(inv::key(m, "at")))},
               {.t = js(inv::key(m, "title"))},
               {.t = mailShortWords(m)},
               {.t = readAt > 0 ? "read" : "unread", .c = readAt > 0 ? colText : colGold}};
    rows.push_back(std::move(r));
  }
  p.table({"Sent", "Title", "Reward", "Status"}, {0.2, 0.3, 0.38, 0.12}, rows);
}

}  // namespace qm::desk
