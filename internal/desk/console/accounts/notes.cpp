/*
 * Shows the staff notes about the open account, a page at a time, and posts new ones. draw starts
 * a read when the panel is fresh, the filter changed or more is wanted. load numbers each read
 * with gen, and apply takes only the newest, so a slow answer cannot overwrite a later one. apply
 * also keeps the cursor from which query asks for the next page. msgOfPost tells whether msg
 * belongs to posting, shown above the list, or to reading, shown below it.
 */
#include "internal/desk/console/accounts/notes.h"

#include <fmt/core.h>

#include <chrono>

#include "internal/desk/console/accounts/maychange.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

// The kinds staff can write. Bans and unbans can be filtered and labelled but not chosen for a new
// note.
const std::vector<opt> noteKinds = {{"note", "Note"}, {"commendation", "Commendation"}, {"warning", "Warning"}};
// The empty value means no filter, and query then sends no kind.
const std::vector<opt> noteFilters = {{"", "All notes"},       {"note", "Notes"}, {"commendation", "Commendations"},
                                      {"warning", "Warnings"}, {"ban", "Bans"},   {"unban", "Unbans"}};

// A kind that is not known here gets an empty label.
std::string noteLabel(std::string_view kind) {
  for (const opt& o : noteKinds)
    if (o.v == kind) return o.t;
  if (kind == "ban") return "Ban";
  if (kind == "unban") return "Unban";
  return "";
}

namespace {

// The text with every word wider than w cut into pieces that fit, set apart
// by a blank so that the table's wrapping ends a line between them.
std::string breakWideWords(const std::string& t, double w) {
  // With no room at all nothing could be made to fit, and a text that fits as a whole needs no
  // cutting.
  if (w <= 0 || textWidth(t, 14) <= w) return t;
  std::string out;
  size_t i = 0;
  while (i < t.size()) {
    // After the last blank find gives npos, which min turns into the end of the text, so the last
    // word is handled like the others.
    const size_t j = std::min(t.find(' ', i), t.size());
    const std::string word = t.substr(i, j - i);
    if (!word.empty() && textWidth(word, 14) > w) {
      const std::vector<std::string> pieces = wrapAnywhere(word, 14, w);
      for (size_t k = 0; k < pieces.size(); ++k) out += (k ? " " : "") + pieces[k];
    } else {
      out += word;
    }
    // Each blank of the text is kept: in "a  b" the empty word between the two adds nothing, and
    // both blanks stay.
    if (j < t.size()) out += ' ';
    i = j + 1;
  }
  return out;
}

}  // namespace

trow noteRow(const json& n, double noteWidth) {
  std::string kind = js(inv::key(n, "kind"));
  RGBA c = kind == "ban" || kind == "warning"          ? colBad
           : kind == "unban" || kind == "commendation" ? colGood
                                                       : colText;
  std::string by = js(inv::key(n, "author_name"));
  // A note without an author name shows the author's id instead, such as "#7".
  if (by.empty()) by = "#" + js(inv::key(n, "author"));
  trow r;
  r.cells = {cell{.t = fmtMs(jn(inv::key(n, "at")))}, cell{.t = noteLabel(kind), .c = c}, cell{.t = by},
             cell{.t = breakWideWords(js(inv::key(n, "text")), noteWidth)}};
  return r;
}

// The read number outlives the reset. Were it to start again at 0, a late answer to old read 3
// would match the third read made afterwards and be taken for it.
void notesPanel::reset() {
  std::int64_t keep = gen;
  *this = notesPanel{};
  gen = keep;
}

formValues notesPanel::query(bool first) const {
  formValues q{{"limit", {"25"}}};
  if (std::string kind = kit.choice("n.filter"); !kind.empty()) q["kind"] = {kind};
  // A first page ignores the cursor left by an earlier list, so changing the filter starts from
  // the top.
  if (!first && cursor > 0) q["before"] = {std::to_string(cursor)};
  return q;
}

void notesPanel::load(adminScene& s, bool first, std::int64_t id) {
  // 0 means that no account is open.
  if (id == 0) return;
  const std::int64_t n = ++gen;
  // The callback holds plain references, so it tests this before it touches the scene or the
  // panel.
  std::weak_ptr<char> life = s.life;
  s.callT(std::chrono::seconds(45), "GET", fmt::format("/api/admin/users/{}/notes{}", id, formQuery(query(first))),
          std::nullopt, [this, &s, n, first, id, life](adminReply r) {
            // The panel shows the open account's notes only.
            if (life.expired() || !s.users || s.users->sel != id) return;
            if (r)
              apply(n, first, &*r, {});
            else
              apply(n, first, nullptr, adminError(r.error()));
          });
}

void notesPanel::apply(std::int64_t n, bool first, const json* reply, const std::string& failure) {
  if (n != gen) return;
  // Set on failure too, or draw would ask again in every frame. The rows already shown are kept
  // then.
  loaded = true;
  if (!reply) {
    msg = failure;
    bad = true;
    msgOfPost = false;
    return;
  }
  // A first page replaces the rows, a later one is added below them.
  if (first) rows.clear();
  for (const json& e : ja(inv::key(*reply, "notes"))) rows.push_back(e.is_object() ? e : json::object());
  // A next of 0 marks the last page and takes the "Load more" button away.
  cursor = loose::whole(*reply, "next");
  more = cursor > 0;
  total = loose::whole(*reply, "total");
  // A successful read clears an earlier error but leaves a good message, so "Posted." survives the
  // reload that follows a post.
  if (first && rows.empty()) {
    msg = "No notes about this user yet.";
    bad = false;
    msgOfPost = false;
  } else if (bad) {
    msg.clear();
    bad = false;
  }
}

void notesPanel::draw(adminScene& s, pane& p, usersTab& u) {
  const std::string name = u.prof ? js(inv::key(*u.prof, "username")) : "";
  std::string kind = p.dropdownIcons("n.kind", "Type", noteKinds, "note", nullptr).value;
  p.input("n.text", "Write a note about " + name + " (max 2000 characters)", 520, kNoteMax);
  if (notedButton(p, "Post note", "n.post") || kit.submitted("n.text")) {
    std::string text(trimSpace(kit.value("n.text")));
    msgOfPost = true;
    // Counted in characters, not bytes: "é" is two bytes but one towards the limit.
    const size_t runes = utf8::decode(text).size();
    if (!mayChange(s, msg, bad)) {
      // Said before the question; the note stays in its box.
    } else if (text.empty()) {
      msg = "Write something first.";
      bad = true;
    } else if (runes > static_cast<size_t>(kNoteMax)) {
      // The box holds 2000, but a text put there another way may be longer:
      // it stays in the box to be shortened.
      msg = fmt::format("A note has at most 2000 characters; this one has {}.", runes);
      bad = true;
    } else {
      // The account, kind and text are fixed before the question, so the note goes where the
      // question said even if another account is opened meanwhile.
      const std::int64_t id = u.sel;
      confirm(fmt::format("Post this {} about \"{}\"?\n\nNotes cannot be edited or deleted.", kind, name), "Post note",
              "", [this, &s, id, kind, text] {
                s.callT(std::chrono::seconds(45), "POST", fmt::format("/api/admin/users/{}/notes", id),
                        json{{"kind", kind}, {"text", text}},
                        posted(s,
                               [this, &s, id] {
                                 // The panel now shows another account: this answer is not about it.
                                 const bool shown = s.users && s.users->sel == id;
                                 return postLine{nullptr, shown ? &msg : nullptr, &bad};
                               },
                               "Posted.", [this, &s, id](const json&) {
                                 // The box is emptied only once the note is accepted; the first
                                 // page is then read again to show it.
                                 kit.setValue("n.text", "");
                                 load(s, true, id);
                               }));
              });
    }
  }
  p.nl();
  if (msgOfPost && !msg.empty()) {
    p.status(msg, bad);
    p.nl();
  }
  bool changed = p.dropdownIcons("n.filter", "Show", noteFilters, "", nullptr).changed;
  if (changed || !loaded) {
    // Set before the answer is in, so that the next frames do not start the same read again.
    loaded = true;
    load(s, true, u.sel);
  }
  if (total > 0) p.dim(plural(total, "note", "notes"));
  std::vector<trow> table;
  table.reserve(rows.size());
  // The Note column's text room (its share of the pane less the cell's margins).
  const double noteWidth = p.w * 0.53 - 12;
  for (const json& n : rows) table.push_back(noteRow(n, noteWidth));
  // The last share must stay equal to the 0.53 in noteWidth: a pane 1000 wide leaves 530 - 12 =
  // 518 for the text, and words are cut to that.
  p.table({"When", "Type", "By", "Note"}, {0.17, 0.15, 0.15, 0.53}, table);
  if (more && notedButton(p, "Load more", "n.more")) load(s, false, u.sel);
  if (!msgOfPost && !msg.empty()) p.status(msg, bad);
}

}  // namespace qm::desk
