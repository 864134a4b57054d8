// The Global activity rewards tab: its document, the list of packs, saving
// and deleting.
#include <chrono>
#include <memory>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/quests/packs.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// One path serves everything: GET brings the document, and a POST names its work in "action", as
// save_pack or delete_pack.
constexpr const char* kPacksPath = "/api/admin/global-packs";
constexpr std::chrono::seconds kPacksTimeout{45};

// "weekly" -> "Weekly", "some cycle" -> "Some Cycle".
std::string titleWords(std::string s) {
  bool start = true;
  for (char& c : s) {
    // Only the letters a to z are changed. Other bytes, those of UTF-8 text included, pass through
    // as they are.
    if (start && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    start = c == ' ';
  }
  return s;
}

// A load or a save of the tab: at most one in flight, so that an older
// reply never lands on a newer document. ok runs with the reply, failed
// with its text.
void packsCall(adminScene& s, std::string method, std::optional<json> body,
               std::function<void(globalPacksTab&, const json&)> ok,
               std::function<void(globalPacksTab&, const std::string&)> failed) {
  // s.gpacks must be set here. The callers are methods of the tab, reached through that same
  // pointer.
  globalPacksTab& t = *s.gpacks;
  const auto n = t.loads.begin(poller::clock::now(), kPacksPath);
  // Set before the request leaves, so a second load or save in the meantime returns at once.
  t.busy = true;
  // The reply holds only a weak pointer. If the scene has dropped its tab by then, the reply is
  // ignored instead of keeping the old tab alive.
  std::weak_ptr<globalPacksTab> weak = s.gpacks;
  s.callT(kPacksTimeout, std::move(method), kPacksPath, std::move(body),
          [weak, n, ok = std::move(ok), failed = std::move(failed)](adminReply r) {
            auto t = weak.lock();
            if (!t) return;
            // n ties the reply to the call that began it, and accept decides whether it still
            // counts. busy is copied before the early return, so a reply that is turned away still
            // updates it.
            const bool take = t->loads.accept(n, r.has_value());
            t->busy = t->loads.busy;
            if (!take) return;
            if (!r) return failed(*t, adminError(r.error()));
            // A reply of another shape becomes an empty object, so ok can rely on getting an
            // object and the list then reads as having no packs.
            ok(*t, r->is_object() ? *r : json::object());
          });
}

}  // namespace

std::string apListLine(const apPack& pack, const json& worldsOn) {
  std::string line = fmt::format("{} - {} actions", titleWords(pack.cycle), pack.actions.size());
  // worldsOn maps a pack id to an array of worlds. A weekly pack with three actions that runs in
  // two worlds reads "Weekly - 3 actions - on in 2 world(s)"; with no entry or an empty array the
  // last part is left out.
  if (const json& w = inv::key(worldsOn, pack.id.c_str()); w.is_array() && !w.empty())
    line += fmt::format(" - on in {} world(s)", w.size());
  return line;
}

const json& globalPacksTab::document() const {
  // Static because it is returned by reference: drawList keeps references into the document while
  // it draws, also before anything has loaded.
  static const json none = json::object();
  return data ? *data : none;
}

void globalPacksTab::load(adminScene& s) {
  if (busy) return;  // the reply under way brings the document
  // draw shows an error ahead of everything else, so clearing it brings back the list or the
  // loading text while the new try runs.
  err.clear();
  packsCall(
      s, "GET", std::nullopt,
      [](globalPacksTab& t, const json& r) {
        t.data = r;
        t.loaded = true;
      },
      [](globalPacksTab& t, const std::string& e) { t.err = e; });
}

void globalPacksTab::open(const apPack& pack) {
  // The form works on its own copy. The loaded document stays as it was until a reply replaces it,
  // so leaving the form loses only the edits.
  pk = pack;
  editing = true;
  msg.clear();
  msgAt.clear();
  bad = false;
  addMsg.clear();
  rwMsg.clear();
  fill();
  // The form and the list share the pane "gpacks.tab". Without this the form would open at the
  // place the list was scrolled to.
  kit.scroll("gpacks.tab").y = 0;
}

// Returns the first problem in the order name, actions, counts, or an empty text when the pack may
// be sent. Actions are numbered from 1, so a bad count at index 0 is reported as "Action 1".
std::string globalPacksTab::saveProblem() const {
  if (pk.name.empty()) return "The pack needs a name.";
  if (pk.actions.empty()) return "The pack needs at least one action.";
  for (std::size_t i = 0; i < pk.actions.size(); ++i)
    if (pk.actions[i].count <= 0) return fmt::format("Action {}: how many is a whole number from 1.", i + 1);
  return {};
}

void globalPacksTab::save(adminScene& s) {
  if (busy) return;
  // A problem found here sends nothing and leaves the form open with the message under it.
  if (std::string why = saveProblem(); !why.empty()) {
    msg = std::move(why);
    bad = true;
    return;
  }
  packsCall(
      s, "POST", json{{"action", "save_pack"}, {"pack", pk.toJSON()}},
      [](globalPacksTab& t, const json& r) {
        // The answer to a save is the whole new document, so no load has to follow.
        t.data = r;
        t.editing = false;
        t.msg = "Saved. Worlds that run the pack get the change within a few minutes.";
        t.bad = false;
      },
      [](globalPacksTab& t, const std::string& e) {
        // editing stays true, so what was typed is still there for another try.
        t.msg = e;
        t.bad = true;
      });
}

void globalPacksTab::askDelete(adminScene& s, const apPack& pack) {
  // The id is copied because pack belongs to one pass of drawList's loop, while the answer to the
  // question can come in a later frame.
  confirm("Delete the pack " + pack.name + "?", "Delete", "danger", [&s, id = pack.id] {
    // The tab may be gone by the time the question is answered.
    if (!s.gpacks) return;
    s.gpacks->msg.clear();
    // The outcome belongs to this pack: drawList prints msg under the row whose id is msgAt, which
    // is where a refused delete is explained.
    s.gpacks->msgAt = id;
    // A delete runs beside a load or a save and leaves busy alone: whichever
    // reply comes last is the document shown.
    std::weak_ptr<globalPacksTab> weak = s.gpacks;
    s.callT(kPacksTimeout, "POST", kPacksPath, json{{"action", "delete_pack"}, {"id", id}}, [weak](adminReply r) {
      auto t = weak.lock();
      if (!t) return;
      if (!r) {
        t->msg = adminError(r.error());
        t->bad = true;
        return;
      }
      t->data = r->is_object() ? *r : json::object();
      // drawList prints msg at the top only while msgAt is empty. With the deleted id left in it
      // no row would match, and "Deleted." would not appear.
      t->msgAt.clear();  // the row is gone
      t->msg = "Deleted.";
      t->bad = false;
    });
  });
}

void globalPacksTab::drawList(adminScene& s, pane& p) {
  p.dim("Packs of actions that start over every day, week or month. Each action can give its own reward, and doing "
        "them all gives the pack's reward. A reward that is earned and not claimed can still be claimed during the "
        "next day, week or month; what was not done when the cycle ends is lost. A week starts on Monday at 00:00 UTC "
        "and a month is a calendar month. Each world turns packs on in its own page (Worlds > a world > Activity "
        "packs...), with the dates they run between. A pack that a world has on cannot be deleted: turn it off there "
        "first.");
  if (notedButton(p, "New pack", "gpacks.new", true, "good")) {
    // open switches the tab to editing, so the rest of the list is skipped and the next frame
    // draws the form.
    open(apPack{});
    return;
  }
  p.nl();
  // The list's answers (a saved pack, a deleted one) under its first button,
  // where they show whatever the length of the list.
  if (msgAt.empty()) p.status(msg, bad);
  const json& doc = document();
  const json& packs = inv::key(doc, "packs");
  const json& on = inv::key(doc, "worlds_on");
  if (!packs.is_array() || packs.empty()) {
    p.dim("There are no packs yet.");
    return;
  }
  for (const json& raw : packs) {
    const apPack pack = apParse(raw);
    p.h3(pack.name);
    p.dim(apListLine(pack, on));
    if (notedButton(p, "Edit " + pack.name, "gpacks.edit." + pack.id)) {
      open(pack);
      return;
    }
    // Nothing is deleted by this click; askDelete puts the question first, and drawing of the list
    // goes on.
    if (notedButton(p, "Delete " + pack.name, "gpacks.delete." + pack.id, true, "danger")) askDelete(s, pack);
    p.nl();
    if (msgAt == pack.id) p.status(msg, bad);
  }
}

void globalPacksTab::draw(adminScene& s, Image& dst, rect area) {
  pane p = beginPane(dst, "gpacks.tab", area);
  p.h2("Global activity rewards");
  // err is set by a failed load only; problems with a save or a delete go to msg and leave the
  // list or form in view.
  if (!err.empty()) {
    p.textBlock(err, 14, colBad);
    if (notedButton(p, "Try again", "gpacks.retry", !busy)) load(s);
  } else if (loaded) {
    if (editing) {
      read();
      drawEdit(s, p);
      p.nl();
      p.status(msg, bad);
    } else {
      drawList(s, p);
    }
  } else {
    p.dim("Loading...");
    // The first frame starts the load, and busy keeps later frames from sending another. A failed
    // load sets err, which leads to the branch above, so it is repeated by the button and not by
    // every redraw.
    if (!busy) load(s);
  }
  p.end();
}

void installGlobalPacks() {
  addAreaRecords([](adminScene& s) { s.gpacks = std::make_shared<globalPacksTab>(); });
  adminTabs[tabGlobalPacks].open = [](adminScene& s) {
    // Opening the tab again loads again. loaded stays true after the first success, so the old
    // document remains visible until the reply arrives.
    if (s.gpacks) s.gpacks->load(s);
  };
  adminTabs[tabGlobalPacks].draw = [](adminScene& s, Image& dst, rect area) {
    if (s.gpacks) s.gpacks->draw(s, dst, area);
  };
}

}  // namespace qm::desk
