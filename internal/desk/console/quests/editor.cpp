// The quest editor's document, its loads and changes, and its page.
#include "internal/desk/console/quests/editor.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/quests/read.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr std::chrono::seconds kQuestsTimeout{45};

// The request path of set: the global set's own, or the world's with its id
// as one escaped segment; none for an id that cannot be one.
std::optional<std::string> setPath(const std::string& set) {
  if (set == globalSet) return std::string("/api/admin/global-quests");
  return worldCallPath(set, "/quests");
}


}  // namespace

const std::vector<opt> qModes = {
    {"join", "Starts with the world (every player)"},
    {"new_player", "When a player joins (only players who join after it is turned on)"},
    {"manual", "Released by an admin"},
    {"event", "While an event (zone stage) is on"},
    {"reach", "When a player reaches something (castles, Development, power ...)"},
    {"after", "After a player completes other lines"},
};

std::string qid(std::initializer_list<qidPart> parts) {
  std::string out = "qst";
  for (const qidPart& p : parts) (out += '.') += p.s;
  return out;
}

void qFill(const std::string& id, std::string_view text, int max) {
  kit.field(id, "", max);
  const auto at = utf8::starts(text);  // the offset of every character, then the end
  // Counts characters, not bytes, so a multi-byte character is never split. With max 3, "abcde"
  // gives the offsets 0 to 5, six entries, more than 4, and is cut at at[3] to "abc"; "abc" gives
  // four entries and stays whole.
  kit.setValue(id, std::ssize(at) > max + 1 ? text.substr(0, at[max]) : text);
}

std::vector<opt> qChoices(const json& doc, std::string_view list, std::string_view any) {
  std::vector<opt> out;
  if (!any.empty()) out.push_back({"", std::string(any)});
  // An element of the wrong shape reads as an empty one.
  for (const json& e : ja(loose::at(loose::at(doc, "choices"), list)))
    out.push_back({loose::text(e, "value"), loose::text(e, "name")});
  return out;
}

questEditor::questEditor() = default;
questEditor::~questEditor() = default;

void questEditor::closeTopOverlay() {
  // Closes one layer per call: lineOpen survives while a form is open, so closing the form returns
  // to the line window beneath it.
  if (!qa.form.empty())
    qa.form.clear();
  else
    qa.lineOpen.clear();
}

void questEditor::drawOverlays(adminScene& s, Image& dst, double W, double H) {
  if (questParts.drawWindows) questParts.drawWindows(*this, s, dst, W, H);
}

void questEditor::clear() {
  qa = questsAdmin{};
  // Whatever is still on its way belongs to the state just dropped.
  loads.reset();
  // Pending replies hold the old number and no longer match. The fresh qa already has busy off, so
  // a dropped reply leaves nothing to reset.
  ++loads.seq;
}

bool questEditor::overlayOpen() const { return !qa.lineOpen.empty() || !qa.form.empty(); }

const json& questEditor::doc() const {
  // Static, so that the returned reference stays valid. A loaded document that is not an object
  // reads as empty too. Otherwise the reference points into qa.data and must not be kept across a
  // clear().
  static const json empty = json::object();
  return qa.data && qa.data->is_object() ? *qa.data : empty;
}

std::string questEditor::questName(const std::string& id) const {
  for (const json& q : ja(loose::at(doc(), "quests")))
    if (loose::text(q, "id") == id) return loose::text(q, "name");
  return id;
}

// Relies on qa.global, which drawQuests sets when it switches sets; the global set passes here
// without asking changesWorld.
bool questEditor::changes(const adminScene& s) const { return qa.global || changesWorld(s, qa.world); }

void questEditor::loadQuests(adminScene& s, const std::string& set) {
  auto path = setPath(set);
  if (!path) {
    // Recorded although nothing was loaded: with world equal to set, drawQuests shows the error
    // instead of starting over every frame.
    qa.world = set;
    qa.err = "This world's id cannot be asked for.";
    return;
  }
  qa.busy = true;
  const std::uint64_t n = loads.begin(poller::clock::now(), set);
  s.callT(kQuestsTimeout, "GET", *path, std::nullopt, [this, set, n](adminReply r) {
    // Returns before touching busy, which by now belongs to the newer load or to the cleared
    // state.
    if (n != loads.seq) return;  // a newer load, or the state was cleared since
    qa.busy = false;
    // Busy is already off here, so a reply that accept turns down cannot leave the buttons greyed.
    if (!loads.accept(n, r.has_value())) return;
    qa.world = set;
    if (!r) {
      // The earlier document, if there is one, stays in qa.data; the page shows the error in its
      // place until a retry clears it.
      qa.err = adminError(r.error());
      return;
    }
    qa.data = std::move(*r);
    qa.err.clear();
  });
}

void questEditor::questPost(adminScene& s, const std::string& set, json body, std::string done,
                            std::function<void()> after) {
  auto path = setPath(set);
  if (!path) {
    qa.msg = "This world's id cannot be asked for.";
    qa.bad = true;
    return;
  }
  qa.busy = true;
  // A change is answered with the whole document; it lands only while the
  // editor still shows the set it was made in.
  const std::uint64_t era = loads.seq;
  s.callT(kQuestsTimeout, "POST", *path, std::move(body),
          posted(
              s,
              [this, set, era] {
                // The empty postLine keeps a late answer from writing its outcome into the state
                // of another set or of a newer load.
                if (qa.world != set || loads.seq != era) return postLine{};
                return postLine{&qa.busy, &qa.msg, &qa.bad};
              },
              std::move(done), [this, after = std::move(after)](const json& r) {
                // Replaced before after runs, so that after already sees the changed document.
                qa.data = r;
                if (after) after();
              }));
}

void questEditor::drawQuests(adminScene& s, pane& p, const json& rec) {
  const std::string set = loose::text(rec, "id");
  // Waits for a running request, since clearing now would drop the reply to a change still under
  // way. The old set stays on the page until then.
  if (set != qa.world && !qa.busy) {
    clear();
    qa.world = set;
    qa.global = set == globalSet;
    loadQuests(s, set);
  }
  // The previous value is kept rather than assumed false, and the guard below puts it back on
  // every return path.
  const bool held = kit.hold;
  if (overlayOpen()) kit.hold = true;
  struct restore {
    bool v;
    ~restore() { kit.hold = v; }
  } back{held};

  if (!qa.err.empty()) {
    p.textBlockW(qa.err, 14, colBad, p.w);
    p.nl();
    if (notedButton(p, "Try again", "qst.retry", !qa.busy)) {
      // Cleared first, because the page stops at a non-empty err and would keep showing the old
      // failure during the retry.
      qa.err.clear();
      loadQuests(s, qa.world);
    }
    return;
  }
  if (!qa.data) {
    p.dim("Loading...");
    return;
  }
  const json& d = doc();
  if (qa.global) {
    p.dim("Global quests are made once and run in every world that chooses them (in the world's Quests window, or "
          "when the world is made). They are made exactly like a world's own quests. A world's admin cannot change "
          "them, only release or withdraw a line that starts by hand. A quest that a world runs cannot be deleted: "
          "turn its line off instead. A line that starts with a new player gives its quests only to the players who "
          "join after the world has it turned on.");
  } else {
    p.dim("A quest line is a chain of quests. A quest opens when the quests it needs are done, and the first ones "
          "open when the line starts for a player. Players see only what is open for them, in the panel at the top "
          "right of their map.");
    p.kv("Players", std::to_string(loose::whole(d, "players")));
    if (questParts.drawPicker) questParts.drawPicker(*this, s, p, qa.world);
  }
  const bool mine = changes(s);
  if (notedButton(p, "New quest line...", "qst.newline", !qa.busy && mine, "good")) startLineForm(nullptr);
  if (notedButton(p, "Refresh", "qst.refresh", !qa.busy)) loadQuests(s, qa.world);
  p.nl();
  if (!mine) p.dim(kQuestsNeedAdmin);
  // Under the page's buttons, in view above however many lines follow.
  if (!qa.msg.empty()) p.status(qa.msg, qa.bad);
  const json lines = ja(loose::at(d, "lines"));
  if (lines.empty()) p.dim("No quest line yet.");
  p.dim("Click a quest line to open it: its quests are drawn as a tree.");
  // Each line's count of quests, worked out before any button runs (a reply
  // may replace the document meanwhile).
  std::vector<std::int64_t> counts;
  counts.reserve(lines.size());
  for (const json& raw : lines) {
    const std::string want = loose::text(raw, "id");
    std::int64_t n = 0;
    if (const json& quests = loose::at(d, "quests"); quests.is_array())
      for (const json& q : quests) {
        const json& ql = loose::at(q, "line");
        // A line id stored as text is compared in place; another type, such as a number, goes
        // through js so that it can still match the line's id text.
        if (ql.is_string() ? ql.get_ref<const std::string&>() == want : js(ql) == want) ++n;
      }
    counts.push_back(n);
  }
  std::size_t li = 0;
  for (const json& raw : lines) {
    const json line = jm(raw);
    const std::string id = loose::text(line, "id");
    if (notedButton(p, loose::text(line, "name") + "...", "qst.line." + id, !qa.busy)) {
      qa.lineOpen = id;
      // A newly opened line starts with its tree unscrolled.
      qa.treeX = 0;
    }
    if (questParts.lineTags) questParts.lineTags(*this, p, line);
    // counts follows the order of lines, so li must advance once per line; skipping a line in this
    // loop would shift the later counts.
    p.label(fmt::format("{} quest(s)", counts[li++]), colDim);
    p.nl();
  }
}

void globalQuestsTab::draw(adminScene& s, Image& dst, rect r) {
  pane p = beginPane(dst, "gq", {r.x + 1, r.y + 1, r.w - 2, r.h - 2});
  // Ends the pane however draw is left.
  struct closer {
    pane& p;
    ~closer() { p.end(); }
  } close{p};
  p.h2("Global quests");
  // drawQuests takes the set's id from a record, so the global set is passed as one holding
  // nothing but its id. On the first frame qa.world is still empty, which differs from it and
  // starts the load.
  ed.drawQuests(s, p, json{{"id", std::string(globalSet)}});
}

}  // namespace qm::desk
