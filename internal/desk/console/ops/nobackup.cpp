// Updating or restarting a world without the backup that normally comes
// first: a warning, a reason for the audit log, a fresh two-factor check
// whose ticket goes with the order. The code and the ticket live only in the
// closures of the dialogs (never in a page field, a file or a log) and are
// dropped when the flow ends.
#include <memory>
#include <utility>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/ops/update.h"
#include "internal/desk/console/ops/words.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

struct noBackupChain {
  std::string world, name, kind, reason;
};

void noBackupMinutes(adminScene& s, noBackupChain c, std::string ticket) {
  askMinutes("The code was accepted.\n\nHow many minutes of warning do the players get before the world is " +
                 std::string(c.kind == "restart" ? "restarted" : "updated") + "? 0 is right away.",
             "Start without a backup", "danger",
             whileConsole(s, [c, ticket = std::move(ticket)](adminScene& s, bool ok, const std::string& typed) {
               if (!ok) return;
               auto n = readMinutes(typed);
               if (!n) return pageLine(s, kBadMinutes, true);
               json body = {{"minutes", *n}, {"skip_backup", true}, {"ticket", ticket}, {"reason", c.reason}};
               postUpdateBody(s, c.world, c.kind == "restart" ? "/restart" : "/update", std::move(body), *n, c.name);
             }));
}

void noBackupCode(adminScene& s, noBackupChain c) {
  askSecret("Two-factor check.\n\nEnter the 6-digit code from your authenticator app to confirm it is you. (A "
            "recovery code also works, once.)",
            "Verify", "", "code", whileConsole(s, [c](adminScene& s, bool ok, const std::string& typed) {
        if (!ok) return;
        auto path = worldCallPath(c.world, "/reset/verify");
        if (!path) return pageLine(s, "This world's id cannot be asked for.", true);
        // The code goes unchecked: the server says what is wrong with it.
        json body = {{"code", std::string(trimSpace(typed))}, {"action", "update_no_backup"}};
        s.call("POST", *path, std::move(body), whileConsole(s, [c](adminScene& s, adminReply r) {
                 if (!r) return confirm("The code was not accepted.\n\n" + adminError(r.error()), "OK", "", {});
                 noBackupMinutes(s, c, js(inv::key(*r, "ticket")));
               }));
      }));
}

}  // namespace

std::string noBackupWarning(std::string_view name, std::string_view kind) {
  return fmt::format(
      "{} \"{}\" WITHOUT A BACKUP?\n\nEvery update and restart first takes a fresh backup of the world and checks it, "
      "and does not begin when that fails: it protects the world's data. Skip it only for a change that cannot "
      "wait. If something goes wrong there is no copy from just before it.",
      kind == "restart" ? "RESTART" : "UPDATE", name);
}

bool noBackupReasonOk(std::string_view reason) { return utf8::count(trimSpace(reason)) > 4; }

void noBackupAsk(adminScene& s, const std::string& world, const std::string& name, const std::string& kind) {
  confirm(noBackupWarning(name, kind), "Continue", "danger",
          whileConsole(s, [c = noBackupChain{world, name, kind, ""}](adminScene& s) {
            ask("Why can this not wait for its backup?\n\nWrite a few words. It is kept in the audit log with your "
                "name.",
                "Continue", "", true, "The reason", whileConsole(s, [c](adminScene& s, bool ok, const std::string& typed) {
                  if (!ok) return;
                  noBackupChain next = c;
                  next.reason = std::string(trimSpace(typed));
                  if (!noBackupReasonOk(next.reason))
                    return pageLine(s, "Give a reason of a few words: it is kept in the audit log.", true);
                  noBackupCode(s, std::move(next));
                }));
          }));
}

}  // namespace qm::desk
