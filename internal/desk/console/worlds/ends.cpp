// The end chains of a world: reset, remove server, retire.
#include "internal/desk/console/worlds/ends.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// What tells the three chains apart.
struct endKind {
  // endWarning and endDoneText compare this text, while the chain's own branches compare the
  // address of the whole struct.
  const char* kind;       // "reset", "remove", "retire"
  // askCode dereferences this to look at its first character, so a kind without an action needs an
  // empty string here, not a null pointer.
  const char* action;     // the code check's "action"; empty for a reset
  const char* allowed;    // the end information's switch
  const char* refusal;    // the line when it is off
  const char* why;        // the end information's reason for that
  // Completes the question "Why is ... being ...?", so it has to be a past participle: "removed",
  // not "remove".
  const char* word;       // in the reason dialog
  const char* path;       // the request that ends the world
  const char* failLine;   // when that request is refused
};

// The three objects serve as identities: endChain keeps a pointer to one of them and askCode
// compares it with &kReset and &kRemove. They must outlive every open dialog and pending call, and
// a copy of kReset would be taken for a retirement.
const endKind kReset{"reset", "", "can_reset", "This world cannot be reset from here.", "reason", "reset", "/reset",
                     "The world was not wiped."};
const endKind kRemove{"remove",   "remove", "can_remove", "This server cannot be removed from here.", "remove_reason",
                      "removed", "/remove-server", "The server was not removed."};
const endKind kRetire{"retire",   "retire", "can_retire", "This world cannot be retired from here.", "retire_reason",
                      "retired", "/retire", "The world was not retired."};

// What one step hands the next.
struct endChain {
  // Points at one of the three constants above, so copying the chain from step to step keeps its
  // identity.
  const endKind* k;
  std::string id, name;
  // The end information's "items_not_reported", set in start. A reset and a removal send it back
  // as "accept_item_loss", after the warning has shown the items notice.
  bool items = false;
  // Both are empty at first: askWhy fills in the trimmed reason and askCode the ticket, and the
  // last request sends the two together.
  std::string reason, ticket;
};

// A modal answer or a call's completion for a console that is still there.
template <class F>
auto ifAlive(adminScene& s, F f) {
  // The wrapper holds the scene by plain reference and its life by weak_ptr, so a late answer does
  // not keep the console alive. It is mutable because some handlers move their captured chain
  // onwards, which also means such a handler is good for one call.
  return [&s, alive = std::weak_ptr<char>(s.life), f = std::move(f)](auto&&... a) mutable {
    // The check has to come before any use of s: once life has expired the reference may dangle,
    // and the answer is dropped silently.
    if (!alive.expired()) f(s, std::forward<decltype(a)>(a)...);
  };
}

void setMsg(adminScene& s, std::string text, bool bad) {
  // The endings' buttons stand last on the actions page, so their answers
  // stand at its end (or on the list's page once the world is gone).
  s.worlds->tell(std::move(text), bad);
}

// A plain dialog that only tells (its OK and Cancel both close it).
void tell(std::string text) { confirm(text, "OK", "", {}); }

// The ended world is gone: it is no longer the selected one.
void forget(adminScene& s, const std::string& id) {
  worldsTab& t = *s.worlds;
  // The selection may have moved to another world while the request was running; that world's page
  // and details are then left as they are.
  if (t.sel != id) return;
  t.sel.clear();
  t.detail.reset();
  t.page.clear();
  t.panel.clear();
}

// Sends one request of the chain for world c.id. When no path can be built, done is not called:
// the chain stops with a red line on the page.
void post(adminScene& s, const endChain& c, std::string_view rest, json body, std::function<void(adminScene&, adminReply)> done) {
  auto path = worldCallPath(c.id, rest);
  if (!path) return setMsg(s, "This world's id cannot be asked for.", true);
  s.call("POST", *path, std::move(body), ifAlive(s, std::move(done)));
}

// Each step opens the next one from inside its callback, so the later steps are declared ahead of
// the earlier ones.
void askCode(adminScene& s, endChain c);
void finishReset(adminScene& s, endChain c);
void askRemoveId(adminScene& s, endChain c);
void askRetireId(adminScene& s, endChain c);

void askWhy(adminScene& s, endChain c) {
  ask(fmt::format("Why is \"{}\" being {}?\n\nWrite a few words. It is kept in the world's history (/ World history), "
                  "with your name and the date, for good.",
                  c.name, c.k->word),
      "Continue", "", true, "The reason", ifAlive(s, [c](adminScene& s, bool ok, const std::string& text) mutable {
        // Cancelling ends the chain without a message. Up to here only the end information has
        // been asked for, so there is nothing to undo.
        if (!ok) return;
        // Trimmed before the length check, so blanks around the text do not count: "  ab  "
        // becomes "ab", two characters, and is refused.
        c.reason = std::string(trimSpace(text));
        if (!endReasonOk(c.reason))
          return setMsg(s, "Give a reason of a few words: it is kept in the world's history.", true);
        // Moves the callback's own copy of the chain, which is why the lambda is mutable.
        askCode(s, std::move(c));
      }));
}

// Trades the code for a ticket and then picks the last step by kind. The code lives in the request
// body and is not put into the chain.
void askCode(adminScene& s, endChain c) {
  askSecret("Two-factor check.\n\nEnter the 6-digit code from your authenticator app to confirm it is you. (A "
            "recovery code also works, once.)",
            "Verify", "", "code", ifAlive(s, [c](adminScene& s, bool ok, const std::string& text) {
        if (!ok) return;
        json body = {{"code", std::string(trimSpace(text))}};
        // A reset sends {"code"} alone; a removal or a retirement adds "action": "remove" or
        // "retire", since all three use the same verify path.
        if (*c.k->action) body["action"] = c.k->action;
        post(s, c, "/reset/verify", std::move(body), [c](adminScene& s, adminReply r) mutable {
          // A refused code ends the chain here. Another try starts again from the page's button,
          // with the warning and the reason.
          if (!r) return tell("The code was not accepted.\n\n" + adminError(r.error()));
          c.ticket = js(inv::key(*r, "ticket"));
          // Compares addresses, not texts. Whatever is neither kReset nor kRemove goes the way of
          // a retirement, so a fourth kind would need its own branch.
          if (c.k == &kReset)
            finishReset(s, std::move(c));
          else if (c.k == &kRemove)
            askRemoveId(s, std::move(c));
          else
            askRetireId(s, std::move(c));
        });
      }));
}

// The reset's last step is a plain confirmation with no id to type, so its body carries no
// "confirm" member, unlike the one askTypedId sends.
void finishReset(adminScene& s, endChain c) {
  confirm(fmt::format("Your code was accepted.\n\nWipe \"{}\" now? This is the last chance to stop. Everything of the "
                      "world will be deleted from its server.",
                      c.name),
          "WIPE THE WORLD", "danger", ifAlive(s, [c](adminScene& s) {
            json body = {{"ticket", c.ticket}, {"reason", c.reason}, {"accept_item_loss", c.items}};
            post(s, c, c.k->path, std::move(body), [c](adminScene& s, adminReply r) {
              if (!r) {
                // The refusal is told twice: the red line stays on the page after the dialog has
                // been closed.
                setMsg(s, adminError(r.error()), true);
                return tell(std::string(c.k->failLine) + "\n\n" + adminError(r.error()));
              }
              // The selection is dropped before the tab changes and the list is loaded again, so
              // nothing still points at the wiped world.
              forget(s, c.id);
              s.openTab(tabNewWorld);
              // The wiped world left the list that the New world tab shows.
              s.worlds->loadList(s);
            });
          }));
}

// The last step of a removal and of a retirement: the world's id typed in.
void askTypedId(adminScene& s, endChain c, const std::string& text, const char* button) {
  ask(text, button, "danger", true, "World id", ifAlive(s, [c](adminScene& s, bool ok, const std::string& typed) {
        if (!ok) return;
        // The login server compares the typed id; the console only sends it.
        json body = {{"ticket", c.ticket}, {"confirm", std::string(trimSpace(typed))}, {"reason", c.reason}};
        // A retirement leaves this member out altogether; its warning does not mention items
        // either.
        if (c.k == &kRemove) body["accept_item_loss"] = c.items;
        post(s, c, c.k->path, std::move(body), [c](adminScene& s, adminReply r) {
          if (!r) {
            setMsg(s, adminError(r.error()), true);
            return tell(std::string(c.k->failLine) + "\n\n" + adminError(r.error()));
          }
          // kind is "remove" or "retire" here, the two that endDoneText has words for. Success can
          // still be partial, in which case bad is true and the line is red.
          auto [msg, bad] = endDoneText(c.k->kind, c.name, *r);
          forget(s, c.id);
          s.openTab(tabWorlds);
          setMsg(s, std::move(msg), bad);
        });
      }));
}

void askRemoveId(adminScene& s, endChain c) {
  // Built before the chain is moved in the call below. Written as an argument of that call, it
  // could read c.name and c.id after they had been moved from, because the order of arguments is
  // not fixed.
  const std::string text = fmt::format(
      "Your code was accepted.\n\nTo delete \"{}\" and its server for good, type the world's id: {}", c.name, c.id);
  askTypedId(s, std::move(c), text, "REMOVE THE SERVER");
}

void askRetireId(adminScene& s, endChain c) {
  const std::string text =
      fmt::format("Your code was accepted.\n\nTo retire \"{}\" for good, type the world's id: {}", c.name, c.id);
  askTypedId(s, std::move(c), text, "RETIRE THE WORLD");
}

// The common head of the three chains. k is captured by reference in the completion, so it must be
// one of the constants above and not a temporary.
void start(adminScene& s, const endKind& k, const std::string& id, const std::string& name) {
  setMsg(s, "", false);
  // All three kinds read the same end information from the reset path; k.allowed and k.why then
  // pick the members that concern this kind.
  auto path = worldCallPath(id, "/reset");
  if (!path) return setMsg(s, "This world's id cannot be asked for.", true);
  s.call("GET", *path, std::nullopt, ifAlive(s, [&k, id, name](adminScene& s, adminReply r) {
           // A failed question shows on the page's line alone; a world that may not be ended gets
           // a dialog with the server's reason.
           if (!r) return setMsg(s, adminError(r.error()), true);
           const json& info = *r;
           if (!loose::flag(info, k.allowed)) return tell(std::string(k.refusal) + "\n\n" + js(inv::key(info, k.why)));
           // The chain starts here with its kind, id, name and items flag; reason and ticket are
           // still empty.
           endChain c{&k, id, name, loose::flag(info, "items_not_reported")};
           confirm(endWarning(k.kind, name, info), "Continue", "danger",
                   ifAlive(s, [c](adminScene& s) { askWhy(s, c); }));
         }));
}

}  // namespace

std::string resetNumber(const json& info, const char* member, bool offline, std::string_view words) {
  // A present number wins over the offline flag, and null counts as missing: 7.9 for an offline
  // world gives "7".
  if (present(info, member)) return commas(jn(inv::key(info, member)));
  // Nobody can be logged in to an offline world, so zero is certain here. The seven-day count says
  // nothing of the sort and stays "not known".
  if (offline && std::string_view(member) == "online_now") return "0 (the world is offline)";
  return fmt::format("not known ({})", words);
}

std::string endWarning(std::string_view kind, const std::string& name, const json& info) {
  // Returns before the counts and the items notice are put together, so a retirement's warning has
  // neither.
  if (kind == "retire")
    return fmt::format(
        "RETIRE \"{}\"?\n\nIt is taken off every list (the world cards included), and the accounts' settings for it "
        "and its saved status are removed. Its declared leaderboards stay in View old worlds. The machine, the world "
        "program and the gateways of the world are NOT touched: they keep running, and keep contacting this server, "
        "until you stop them or switch the machine off. The players in the world are not disconnected by this.\n\nIt "
        "cannot be undone.",
        name);
  // A missing "online" counts as offline, so a missing player count then reads as zero.
  const bool offline = !loose::flag(info, "online");
  constexpr std::string_view words = "the world did not say";
  const std::string counts =
      fmt::format("Players logged in right now: {}\nPlayers who logged in during the last 7 days: {}",
                  resetNumber(info, "online_now", offline, words), resetNumber(info, "active_7d", offline, words));
  std::string t;
  if (kind == "reset") {
    t = fmt::format(
        "RESET WORLD \"{}\"?\n\nThis PERMANENTLY DELETES the world, as though it had never existed: every player's "
        "castles, buildings and troops, the map, the chat, forum, mail and reports, the pictures and all the world's "
        "settings, its place in the list of worlds, and every player's premium settings and every staff role for it. "
        "It cannot be undone and nothing can be recovered.\n\n{}\n\nResetting disconnects the players who are in the "
        "world at once. Only the server stays, ready for a new world that you set up from a blank form.",
        name, counts);
  } else {
    const json& machine = inv::key(info, "machine");
    std::string label = js(inv::key(machine, "label"));
    if (label.empty()) label = "the machine";
    t = fmt::format(
        "REMOVE THE SERVER OF \"{}\"?\n\nThis DELETES the machine ({} at {}) at the provider, its name in DNS and the "
        "world itself: every player's castles, buildings and troops, the map, chat, forum, mail, reports, pictures "
        "and settings, its place in the list of worlds, and every player's premium settings and staff role for it. "
        "It cannot be undone and nothing can be recovered. The server stops costing money.\n\n{}\n\nThe players in "
        "the world are disconnected at once.",
        name, label, js(inv::key(machine, "ip")), counts);
  }
  // Shared by the reset and the removal, and put last so that it stands right above the buttons'
  // question of going on.
  if (loose::flag(info, "items_not_reported")) t += "\n\nITEMS: " + js(inv::key(info, "items_notice"));
  return t;
}

// Expects trimmed text, as askWhy passes it. Blanks inside count too, so "a b" is long enough.
bool endReasonOk(std::string_view reason) { return utf8::count(reason) >= 3; }

// Any kind but "remove" gets the retirement's words. A reset does not come here: finishReset opens
// the New world tab without a closing message.
std::pair<std::string, bool> endDoneText(std::string_view kind, const std::string& name, const json& reply) {
  std::string t = kind == "remove" ? fmt::format("The server of \"{}\" was removed.", name)
                                   : fmt::format("\"{}\" was retired: it is off every list. Its machine, its world "
                                                 "program and its gateways were not touched: stop them, or switch the "
                                                 "machine off.",
                                                 name);
  std::string problems;
  // A reply without "problems" gives no rounds, which counts as full success. Two entries "a" and
  // "b" become "a; b".
  for (const json& p : ja(inv::key(reply, "problems"))) {
    if (!problems.empty()) problems += "; ";
    problems += js(p);
  }
  if (problems.empty()) return {t, false};
  return {t + " Some things could not be done: " + problems, true};
}

// The three starters differ just in the constant they hand over; everything else about a kind
// follows from it.
void startReset(adminScene& s, const std::string& id, const std::string& name) { start(s, kReset, id, name); }
void startRemove(adminScene& s, const std::string& id, const std::string& name) { start(s, kRemove, id, name); }
void startRetire(adminScene& s, const std::string& id, const std::string& name) { start(s, kRetire, id, name); }

}  // namespace qm::desk
