/*
 * Fills text boxes from the template settings, turns the boxes back into the JSON that is sent,
 * and draws the page around them. A reply goes to take, which stores it and clears filled; the
 * next draw then runs fill once, and from there the boxes, not data, hold what the user is
 * editing. Saving, previewing and testing begin with collect, so they work on the boxes as they
 * stand, saved or not. The three field tables drive filling, collecting and drawing alike, which
 * keeps the box ids in step. Problems and results share one status line, msg with msgBad.
 */
#include "internal/desk/console/billing/mailtpl.h"

#include <cctype>
#include <chrono>
#include <filesystem>

#include <fmt/core.h>

#include "internal/desk/console/billing/numbers.h"
#include "internal/desk/console/billing/pagetab.h"
#include "internal/desk/console/billing/readers.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "platform/atomic_file.h"
#include "platform/localfile.h"
#include "platform/seal.h"

namespace qm::desk {

// Each key is both the setting's name in the JSON and the tail of its box id, so renaming one
// changes what is read, what is sent and which box holds it.
const std::vector<mtField> mtFrameFields = {
    {"game_name", "Game name ({game})", 260, 40},
    {"site_url", "Site address ({site_url}, https)", 420, 120},
    {"header_text", "Header text (always shown)", 320, 60},
    {"tagline", "Tagline under the header", 520, 120},
    {"logo_url", "Logo address (https; empty: text header only)", 560, 300},
    {"logo_alt", "Logo alt text (read when images are off)", 420, 80},
    {"logo_width", "Logo width in pixels (40 to 400)", 120, 3},
    {"background", "Page colour (#f2efe8)", 140, 7},
    {"card", "Message card colour", 140, 7},
    {"text", "Text colour", 140, 7},
    {"accent", "Header, button and link colour", 140, 7},
    {"muted", "Small print colour", 140, 7},
    {"line", "Card border colour", 140, 7},
};
// These share the top level of the settings and the "mt." id prefix with the frame fields, so a
// key may stand in just one of the two tables; a repeat would put two settings in one box.
const std::vector<mtField> mtPieceFields = {
    {"greeting", "Greeting (used when the mail names the player)", 560, 120},
    {"signoff", "Sign-off", 560, 300},
    {"footer", "Footer (last line, small)", 560, 400},
    {"unsub_text", "Unsubscribe line (must contain {unsubscribe_url}; shown on mail a player can switch off)", 640, 400},
    {"button_help", "Said under a button, before the address", 560, 160},
    {"subject", "Subject format for every kind without its own (must contain {subject})", 560, 120},
};
// The key "subject" is also in the table above without a clash: here the kind is part of the id
// and of the JSON path, as in kinds.welcome.subject.
const std::vector<mtField> mtKindFields = {
    {"subject", "Subject format (empty: the general one; must contain {subject})", 560, 120},
    {"intro", "Introduction (above the message)", 640, 600},
    {"outro", "Closing (below the message)", 640, 600},
    {"reason", "Why this mail was sent (small print)", 640, 400},
    {"button", "Button label for a link in the mail (empty: shown as a link)", 320, 40},
};

namespace {

constexpr auto kMailTimeout = std::chrono::seconds(45);

std::string frameID(const mtField& f) { return std::string("mt.") + f.key; }
// For the kind "password_reset" and the key "intro" this gives "mt.k.password_reset.intro".
std::string kindID(const std::string& kind, const mtField& f) { return "mt.k." + kind + "." + f.key; }

// Declares the box before setting its text, because fill also writes boxes that have not been
// drawn: draw declares those of the chosen kind, fill needs them for every kind.
void put(const std::string& id, const mtField& f, const std::string& text) {
  kit.field(id, f.label, f.max);
  kit.setValue(id, text);
}

constexpr std::string_view kPreviewName = "quellmarch-mail-preview.html";

// The page is UTF-8 (the server's text is) whatever the template declares;
// no script of any kind runs (elements, handlers, javascript: addresses) and
// only pictures are fetched, while inline styles, which mail is made of, apply.
constexpr std::string_view kPreviewHead =
    "<meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "img-src data: https: http:; style-src 'unsafe-inline'\">";

// Lowers the letters of s alone, so with must already be in lower case. The cast keeps bytes above
// 127, common in UTF-8 text, from reaching tolower as negative numbers, which it does not accept.
bool startsNoCase(std::string_view s, std::string_view with) {
  if (s.size() < with.size()) return false;
  for (size_t i = 0; i < with.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != with[i]) return false;
  return true;
}

}  // namespace

std::string mailPreviewPage(std::string_view html) {
  // at counts the bytes that stay in front of the policy. For a byte-order mark followed by
  // "<!DocType html><p>hi" it starts at 3, the doctype's ">" is at 17, and at becomes 18.
  size_t at = html.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  // White space is skipped just to find a doctype. Without one, or with one that never ends, at
  // keeps its first value and the white space lands behind the policy with the rest.
  size_t p = html.find_first_not_of(" \t\r\n\f", at);
  // A doctype ends at its first ">", as a browser reads it.
  if (p != std::string_view::npos && startsNoCase(html.substr(p), "<!doctype"))
    if (size_t end = html.find('>', p); end != std::string_view::npos) at = end + 1;
  std::string page;
  page.reserve(html.size() + kPreviewHead.size());
  page.append(html.substr(0, at)).append(kPreviewHead).append(html.substr(at));
  return page;
}

std::string valueText(const json& v) {
  // collect sends the logo width as a number, so a width that comes back as one is shown without a
  // fraction.
  if (v.is_number()) return std::to_string(wholeOf(v.get<double>()));
  return js(v);
}

std::string breaksToBox(std::string_view t) {
  std::string out;
  for (char c : t) {
    if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string boxToBreaks(std::string_view t) {
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // The bound is tested before the next character is read, so a backslash that ends the text is
    // kept. One before any letter but n is kept too: "a\t" stays three characters, while "a\nb" in
    // a box shrinks from four to three.
    if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += t[i];
    }
  }
  return out;
}

// Serves both the settings read from the server and the defaults of the reset button; it changes
// the boxes and filled but leaves data alone.
void mailTplTab::fill(const json& settings) {
  const json st = jm(settings);
  for (const auto* table : {&mtFrameFields, &mtPieceFields})
    for (const mtField& f : *table) put(frameID(f), f, breaksToBox(valueText(st.value(f.key, json()))));
  const json ks = jm(st.value("kinds", json()));
  // Goes through every kind, not just the chosen one, because collect later reads the boxes of
  // them all and sends the whole set.
  for (const json& k : kinds) {
    const std::string id = js(k.value("id", json()));
    const json one = jm(ks.value(id, json()));
    for (const mtField& f : mtKindFields) put(kindID(id, f), f, breaksToBox(js(one.value(f.key, json()))));
  }
  // Stops draw from filling again on the next frame, which would overwrite what the user types.
  filled = true;
}

// Returns either the settings or a problem to show, never both. Nothing is stored, so a refused
// collect leaves the tab and its boxes as they were.
mailTplTab::collected mailTplTab::collect() const {
  json out = json::object();
  for (const auto* table : {&mtFrameFields, &mtPieceFields})
    for (const mtField& f : *table) out[f.key] = boxToBreaks(boxText(frameID(f)));
  // The loop above has already stored the width as text; this replaces it with a number. Text that
  // is no whole number is refused here, while one out of range, such as 20, goes through and is
  // answered by the server.
  const auto width = money::wholeNumber(boxText("mt.logo_width"));
  if (!width) return {std::nullopt, "The logo width is a whole number of pixels, 40 to 400."};
  out["logo_width"] = *width;
  json ks = json::object();
  for (const json& k : kinds) {
    const std::string id = js(k.value("id", json()));
    json one = json::object();
    for (const mtField& f : mtKindFields) one[f.key] = boxToBreaks(boxText(kindID(id, f)));
    ks[id] = std::move(one);
  }
  out["kinds"] = std::move(ks);
  return {std::move(out), {}};
}

void mailTplTab::load(adminScene& s) {
  page.load(s, s.mailTpl, [this](const json& r) { take(r); });
}

void mailTplTab::take(const json& reply) {
  const json rep = jm(reply);
  data = jm(rep.value("settings", json()));
  defaults = jm(rep.value("defaults", json()));
  // Emptied first, or a second read would list each kind twice.
  kinds.clear();
  for (const json& k : ja(rep.value("kinds", json()))) kinds.push_back(jm(k));
  // Makes the next draw copy the new settings into the boxes, in place of what was typed there.
  filled = false;
  // A choice already made survives a reload, so saving does not throw the user back to the first
  // kind.
  if (kind.empty() && !kinds.empty()) kind = js(kinds[0].value("id", json()));
}

namespace {

// The three sending actions share this: collect, or the problem on the
// status line.
std::optional<json> collectOrSay(mailTplTab& t) {
  auto c = t.collect();
  if (!c.settings) {
    t.msg = c.problem;
    t.msgBad = true;
  }
  // Empty when collect refused, which tells the caller to stop before it asks or sends anything.
  return c.settings;
}

// Where the sending actions report; the page keeps no busy flag for them.
postLine mailTplLine(mailTplTab& t) { return {nullptr, &t.msg, &t.msgBad}; }

}  // namespace

void mailTplTab::askSave(adminScene& s) {
  // Collected before the question is put, and copied into the answer's callback: what is sent is
  // what the boxes held when the button was pressed.
  auto settings = collectOrSay(*this);
  if (!settings) return;
  confirm("Save the email templates?\n\nEvery email the game sends from now on uses this look and wording.", "Save",
          "good", [&s, alive = std::weak_ptr<char>(s.life), me = std::weak_ptr<mailTplTab>(s.mailTpl), body = *settings] {
            // The answer can come after the scene is gone. s is held by reference, so this test
            // has to come before any use of it.
            if (alive.expired()) return;
            // After a successful save the templates are read again, so the boxes end up showing
            // the server's copy.
            s.callT(kMailTimeout, "POST", "/api/admin/email-templates", body,
                    posted(me, mailTplLine, "The email templates were saved.",
                           [&s](mailTplTab& t, const json&) { t.load(s); }));
          });
}

bool mailTplTab::showInBrowser(const std::string& html) {
  // The one preview file replaces the last. A fixed name straight in the
  // shared temporary folder could be planted (a link to another file, or a
  // page of someone else's), so it stands in a folder of this user's own,
  // made once, and is written beside itself and renamed over the old one.
  if (previewDir.empty() || !std::filesystem::is_directory(previewDir)) {
    // Reached on first use and again if the folder has since disappeared; otherwise the remembered
    // folder is used again.
    auto dir = platform::MakeTempPrivateDir("quellmarch-mail-");
    if (!dir) return false;
    previewDir = *dir;
  }
  const std::string path = (std::filesystem::path(previewDir) / kPreviewName).string();
  auto f = platform::AtomicFile::Create(path, 0600);
  // The browser is opened only after Commit, so it finds a complete page. On a failure before
  // that, previewFile keeps its old value.
  if (!f || !f->Write(mailPreviewPage(html)) || !f->Commit()) return false;
  previewFile = path;
  return platform::openLocalFile(path, previewDir).has_value();
}

void mailTplTab::preview(adminScene& s, bool inBrowser) {
  auto settings = collectOrSay(*this);
  if (!settings) return;
  // The collected settings travel with the request, so the preview shows wording that has not been
  // saved.
  s.callT(kMailTimeout, "POST", "/api/admin/email-templates/preview", json{{"kind", kind}, {"settings", *settings}},
          posted(s.mailTpl, mailTplLine, "", [inBrowser](mailTplTab& t, const json& r) {
            const json rep = jm(r);
            t.prevSub = js(rep.value("subject", json()));
            t.prevText = js(rep.value("text", json()));
            // Kept for the browser; draw shows the subject and the plain text but not this.
            t.prevHTML = js(rep.value("html", json()));
            if (inBrowser) t.showInBrowser(t.prevHTML);  // a file that cannot be written: no message
          }));
}

void mailTplTab::sendTest(adminScene& s) {
  auto settings = collectOrSay(*this);
  if (!settings) return;
  // No success text is handed over, because the line names the address, which is known only from
  // the reply.
  s.callT(kMailTimeout, "POST", "/api/admin/email-templates/test", json{{"kind", kind}, {"settings", *settings}},
          posted(s.mailTpl, mailTplLine, std::nullopt, [](mailTplTab& t, const json& r) {
            t.msg = "A test mail was sent to " + js(jm(r).value("to", json())) + ".";
          }));
}

void mailTplTab::draw(adminScene& s, Image& dst, rect area) {
  if (page.due()) load(s);
  pane p = beginPane(dst, "mailtpl.tab", {area.x + 1, area.y + 1, area.w - 2, area.h - 2});
  p.h2("Email templates");
  p.dim(
      "Every email is sent in this frame, in two versions made from the same pieces: styled HTML, and plain text for "
      "mail clients that do not show HTML. The sentences with live facts in them are written where the event "
      "happens; the header, greeting, introduction, closing, sign-off, reason, unsubscribe line and footer around "
      "them are yours. Wording may use {name} {game} {email} {subject} {unsubscribe_url} {site_url} {year}, **bold** "
      "and [text](https://link). A line break in a box is written \\n. A change applies at once and is recorded "
      "under your name.");
  // Nothing below may run before the first reply: fill would otherwise put empty settings into the
  // boxes and mark them filled.
  if (!page.goesOn(p, page.loaded, "Reading the templates...")) return p.end();
  if (!filled) fill(data);
  // The id function is a parameter so that one loop serves the frame ids and those of the chosen
  // kind.
  auto boxes = [&](const std::vector<mtField>& table, auto&& idOf) {
    for (const mtField& f : table) {
      kit.field(idOf(f), f.label, f.max);
      p.input(idOf(f), f.label, f.w, f.max);
      p.nl();
    }
  };
  p.h3("Header, logo and colours");
  p.dim(
      "The header text is always shown. A logo, when its address is set, is shown above it where images are on; "
      "where they are off the alt text is read instead. Staff alerts and every other mail share this look.");
  boxes(mtFrameFields, frameID);
  p.h3("Standard pieces");
  boxes(mtPieceFields, frameID);
  p.h3("Wording of one kind of mail");
  p.dim(
      "Staff alerts get the frame without a greeting or sign-off (they are technical). The unsubscribe line is only "
      "on mail a player can switch off, and cannot be removed.");
  std::vector<opt> opts;
  for (const json& k : kinds) opts.push_back({js(k.value("id", json())), js(k.value("label", json()))});
  // Changing the kind only changes which boxes are drawn. Text typed for another kind stays in its
  // boxes and is saved with the rest.
  kind = p.dropdown("mt.kind", "Kind of mail", opts, kind).value;
  p.nl();
  if (!kind.empty()) boxes(mtKindFields, [&](const mtField& f) { return kindID(kind, f); });
  p.nl();
  p.gap(6);
  if (notedButton(p, "Save the templates", "mt.save", true, "good")) askSave(s);
  if (notedButton(p, "Preview this kind", "mt.preview")) preview(s, false);
  if (notedButton(p, "Preview in my browser", "mt.browser")) preview(s, true);
  if (notedButton(p, "Send me a test of this kind", "mt.test")) sendTest(s);
  if (notedButton(p, "Reset all to the defaults", "mt.reset")) {
    confirm("Put the default wording and look in all the boxes?\n\nNothing is saved until you press Save the templates.",
            "Reset", "", [alive = std::weak_ptr<char>(s.life), me = std::weak_ptr<mailTplTab>(s.mailTpl)] {
              auto t = me.lock();
              if (alive.expired() || !t) return;
              // fill sets filled, so the next draw does not put data back over the defaults.
              t->fill(t->defaults);
              t->msg = "The defaults are in the boxes. Press Save the templates to keep them.";
              t->msgBad = false;
            });
  }
  p.nl();
  // Every change of the line comes from this row of buttons: it stands
  // under them, in view, and not at the top of a long page of boxes.
  if (!msg.empty()) p.status(msg, msgBad);
  if (!prevText.empty()) {
    p.h3("Preview: plain text");
    p.dim("Subject: " + prevSub);
    std::size_t from = 0;
    // The bound includes the size itself: "a\n" gives the line "a" and then, with from at 2, an
    // empty last line. Without a further break the rest is drawn and the loop ends.
    while (from <= prevText.size()) {
      const auto end = prevText.find('\n', from);
      p.label(prevText.substr(from, end == std::string::npos ? std::string::npos : end - from), colText);
      p.nl();
      if (end == std::string::npos) break;
      from = end + 1;
    }
  }
  p.end();
}

void installMailTemplatesTab() {
  installPageTab(tabEmailTemplates, &adminScene::mailTpl);
}

}  // namespace qm::desk
