/*
 * Draws the payment processors window, with a table per client, and sends its connection test and
 * its on and off switches to the server. openProcessors empties the window's record and starts a
 * read; draws then show the failure, a waiting line or the tables, depending on what the record
 * holds. Switching off goes through a form that asks for a reason, switching on through a plain
 * confirmation, and both end in sendSwitch, whose reply replaces the table data. The busy flag in
 * the shared procsWin holds back the test and the switches while one of them is unanswered.
 */
#include "internal/desk/console/billing/processors.h"

#include <algorithm>
#include <chrono>

#include <fmt/core.h>

#include "internal/desk/console/billing/settings.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

constexpr auto kProcsTimeout = std::chrono::seconds(45);
constexpr const char* kWindowKey = "billing-procs";
constexpr const char* kWindowTitle = "Payment processors";
constexpr const char* kReasonID = "pp.reason";

void drawProcessors(adminScene& s, pane& p);

void showWindow(adminScene& s) { s.gpop = adminPop{kWindowKey, kWindowTitle, drawProcessors}; }

// The window's record lives inside the billingTab, so the caller must keep hold for as long as it
// uses the pointer. Null means that the tab is gone.
procsWin* windowOf(const std::weak_ptr<billingTab>& me, std::shared_ptr<billingTab>& hold) {
  hold = me.lock();
  return hold ? &hold->procs : nullptr;
}

void loadProcessors(adminScene& s) {
  std::weak_ptr<billingTab> me = s.billing;
  s.callT(kProcsTimeout, "GET", "/api/admin/billing/processors", std::nullopt, [me](adminReply r) {
    std::shared_ptr<billingTab> t;
    procsWin* w = windowOf(me, t);
    if (!w) return;
    // A failure leaves data as it was, but drawProcessors looks at err first and shows that alone.
    if (!r) {
      w->err = adminError(r.error());
      return;
    }
    w->data = jm(*r);
    w->err.clear();
  });
}

// Sends a switch; the outcome shows under "Test connections" in the
// processors window, which comes back when the switch-off form replaced it.
void sendSwitch(adminScene& s, json body, std::string done) {
  std::weak_ptr<billingTab> me = s.billing;
  // Set before the call, so that the next draw already ignores the switches; the reply clears it
  // whether it is good or bad.
  if (auto t = me.lock()) t->procs.busy = true;
  s.callT(kProcsTimeout, "POST", "/api/admin/billing/switch", std::move(body),
          [&s, me, done = std::move(done)](adminReply r) {
            std::shared_ptr<billingTab> t;
            procsWin* w = windowOf(me, t);
            if (!w) return;
            w->busy = false;
            if (r) {
              // The reply to a switch carries the whole table data again, so no separate read
              // follows. On a failure the old rows stay.
              w->data = jm(*r);
              w->msg = "Done: " + done;
              w->bad = false;
            } else {
              w->msg = adminError(r.error());
              w->bad = true;
            }
            showWindow(s);
          });
}

// Opens the form in the same gpop slot that the processors window uses, so the form takes its
// place until the switch is answered.
void openSwitchOff(adminScene& s, const std::string& client, const std::string& clientName, const std::string& proc,
                   const std::string& procName) {
  kit.field(kReasonID, "Reason (recorded, never shown to players)", 300);
  // A reason typed for an earlier switch must not stand in this form, so the box is forgotten and
  // then registered afresh.
  kit.forget(kReasonID);
  kit.field(kReasonID, "Reason (recorded, never shown to players)", 300);
  const std::string title = "Turn off " + procName + " for " + clientName;
  // The names are captured by copy because the form is drawn on later frames, after this call's
  // arguments are gone.
  s.gpop = adminPop{"billing-switch", title, [=](adminScene& sc, pane& p) {
                      p.textBlock(fmt::format("Turn off {} for {}? New purchases through it from that client are "
                                              "refused at once (players see: purchases are paused). What the processor "
                                              "reports about earlier purchases is still booked.",
                                              procName, clientName),
                                  14, colText);
                      p.input(kReasonID, "Reason (recorded, never shown to players)", 360, 300);
                      p.nl();
                      const std::string reason(trimSpace(kit.value(kReasonID)));
                      // The length is taken after trimming and in bytes, so "  ab  " counts as 2
                      // and leaves the button off.
                      if (notedButton(p, title, "pp.off", reason.size() >= 3, "danger")) {
                        sc.closePop();
                        sendSwitch(sc, {{"client", client}, {"processor", proc}, {"off", true}, {"reason", reason}},
                                   procName + " is off for " + clientName + ": new purchases are refused.");
                      }
                      p.nl();
                    }};
}

struct columns {
  double name, sw, status, note;  // widths
};

// The note gets what the other columns leave. At a width of 800 the name takes 208 and the note
// 800 - 208 - 74 - 52 = 466; at 400 the name is held at 110 and the note gets 164. The header and
// the rows both call this, which keeps them in line.
columns columnsOf(const pane& p) {
  const double content = p.w;
  columns c{std::max(110.0, 0.26 * content), 74, 52, 0};
  c.note = std::max(0.0, content - c.name - c.sw - c.status);
  return c;
}

void drawProcHeader(pane& p) {
  const columns c = columnsOf(p);
  rect row = p.place(p.w, 24);
  const double xs[] = {row.x, row.x + c.name, row.x + c.name + c.sw, row.x + c.name + c.sw + c.status};
  const char* heads[] = {"Payment processor", "Switch", "Status", "Note"};
  for (int i = 0; i < 4; ++i) drawText(p.dst, heads[i], xs[i] + 8, row.y + 5, 12, colDim);
  p.nl();
}

// Draws one processor's row and acts on a click on its switch. The texts are wrapped first,
// because the row's height depends on them and has to be known before its place is taken. It uses
// s.billing unchecked: drawProcessors has made sure of it.
void drawProcRow(adminScene& s, pane& p, const std::string& client, const std::string& clientName, const json& row) {
  const columns c = columnsOf(p);
  procsWin& w = s.billing->procs;
  const std::string name = js(row.value("name", json())), state = js(row.value("state", json()));
  // A missing or non-boolean "built" counts as not built, which shows "-" and makes the switch
  // deaf to clicks.
  const bool built = row.contains("built") && row["built"].is_boolean() && row["built"].get<bool>();
  const bool off = processorOff(row);
  const double noteW = std::max(8.0, c.note - 8);
  std::vector<std::pair<std::string, RGBA>> lines;
  for (const auto& l : wrapCached(js(row.value("note", json())), 13, noteW))
    lines.emplace_back(l, state == "failing" ? colBad : colDim);
  if (off)
    for (const auto& l : wrapCached(offWords(row["off"]), 13, noteW)) lines.emplace_back(l, colBad);
  // Three lines of notes give 17 * 3 + 14 = 65; one line gives 31 and is raised to 40, which
  // leaves room for the switch, 28 high.
  const double h = std::max(40.0, 17.0 * static_cast<double>(lines.size()) + 14);
  rect r = p.place(p.w, h);
  fillRect(p.dst, r.x, r.y, r.w, r.h, colPanel2);
  strokeRect(p.dst, r.x, r.y, r.w, r.h, 1, colLine);
  const auto& nameLines = wrapCached(name, 14, std::max(8.0, c.name - 12));
  double ny = r.y + (h - 18.0 * static_cast<double>(nameLines.size())) / 2;
  for (const auto& l : nameLines) {
    drawText(p.dst, l, r.x + 8, ny + 1, 14, colText);
    ny += 18;
  }
  // Not built comes before off, so such a processor shows "-" even when an "off" record is there.
  const std::string label = !built ? "-" : off ? "Off" : "On";
  const RGBA fill = !built ? colPanel : off ? colDanger : colGoodBg;
  rect sw{r.x + c.name + 6, r.y + (h - 28) / 2, 62, 28};
  fillRect(p.dst, sw.x, sw.y, sw.w, sw.h, fill);
  strokeRect(p.dst, sw.x, sw.y, sw.w, sw.h, 1, colLine);
  drawText(p.dst, label, sw.x + (sw.w - textWidth(label, 14)) / 2, sw.y + 6, 14, colText);
  kit.note("Switch " + clientName + " " + name + " " + label, sw);
  // A click counts when the processor is built, no request is unanswered and the server would not
  // refuse this account.
  if (p.hit(sw) && built && !w.busy && fullRefusal(s).empty()) {
    const std::string proc = js(row.value("processor", json()));
    if (!off) {
      openSwitchOff(s, client, clientName, proc, name);
    } else {
      confirm(fmt::format("Turn {} ON again for {}?\n\nNew purchases through it are possible again.", name, clientName),
              "Turn on", "good", [&s, alive = std::weak_ptr<char>(s.life), client, clientName, proc, name] {
                // The confirmation may be answered after the console has closed; s is a plain
                // reference, so its life is checked before it is used.
                if (alive.expired()) return;
                sendSwitch(s, {{"client", client}, {"processor", proc}, {"off", false}},
                           name + " is on again for " + clientName + ".");
              });
    }
  }
  drawProcIcon(p.dst, state, {r.x + c.name + c.sw + 14, r.y + (h - 24) / 2, 24, 24});
  double ly = r.y + 7;
  for (const auto& [l, col] : lines) {
    drawText(p.dst, l, r.x + c.name + c.sw + c.status + 8, ly, 13, col);
    ly += 17;
  }
  p.nl();
}

// Runs on each draw of the window. The order matters: a failure is shown before the lack of data,
// or a failed first read would stay on "Reading..." for good.
void drawProcessors(adminScene& s, pane& p) {
  if (!s.billing) return;
  procsWin& w = s.billing->procs;
  if (!w.err.empty()) return (void)p.textBlock(w.err, 14, colBad);
  if (!w.data) return p.dim("Reading...");
  p.textBlock(
      "Each client has its own table. The switch stops NEW purchases through that processor from that client. What a "
      "processor reports about earlier purchases (refunds, chargebacks, renewals) is still booked. A reason is asked "
      "for and recorded; players are never told it.",
      14, colDim);
  // The test and the switches ask the server: while it would refuse them
  // they do nothing, for the reason said under the test.
  const std::string refused = fullRefusal(s);
  if (notedButton(p, "Test connections", "pp.test", !w.busy && refused.empty())) {
    w.busy = true;
    w.msg = "Asking Xsolla...";
    // posted is given the tab's own busy, msg and bad, the same three that sendSwitch writes, so a
    // test and a switch report on one line.
    s.callT(kProcsTimeout, "POST", "/api/admin/billing/processors/xsolla/test", json::object(),
            posted(s.billing, [](billingTab& t) { return postLine{&t.procs.busy, &t.procs.msg, &t.procs.bad}; },
                   "The check is done.", [](billingTab& t, const json& r) { t.procs.data = jm(r); }));
  }
  p.nl();
  if (!refused.empty()) p.dim(refused);
  if (!w.msg.empty()) p.status(w.msg, w.bad);
  const json data = *w.data;  // a switch's reply may replace it while the rows draw
  for (const json& ce : ja(data.value("clients", json()))) {
    const json cl = jm(ce);
    const std::string id = js(cl.value("id", json())), name = js(cl.value("name", json()));
    p.h3(name);
    drawProcHeader(p);
    for (const json& row : ja(cl.value("rows", json()))) drawProcRow(s, p, id, name, jm(row));
    p.nl();
    p.gap(10);
  }
}

}  // namespace

std::string offWords(const json& off) {
  const json o = jm(off);
  return fmt::format("OFF since {} by {}: {}", fmtMs(jn(o.value("since", json()))), js(o.value("by", json())),
                     js(o.value("reason", json())));
}

// Off means a filled object: {"off": {"since": 1}} is off, while a missing key, null or {} is on.
bool processorOff(const json& row) {
  auto it = row.find("off");
  return it != row.end() && it->is_object() && !it->empty();
}

// A tick for "connected", a question mark for "not_tested" and a cross for whatever else comes, so
// an unknown or empty state looks like a failure.
void drawProcIcon(Image& dst, const std::string& state, rect r) {
  // The strokes keep 4 clear on each side: in a 24 by 24 box they span 16, and the tick turns at
  // 0.38 * 16 = 6.08 from the left.
  const double x0 = r.x + 4, y0 = r.y + 4, w = r.w - 8, h = r.h - 8;
  auto line = [&](double ax, double ay, double bx, double by, RGBA c) {
    vecStrokeLine(dst, float(ax), float(ay), float(bx), float(by), 3, c, true);
  };
  if (state == "connected") {
    line(x0, y0 + 0.55 * h, x0 + 0.38 * w, y0 + h, colGood);
    line(x0 + 0.38 * w, y0 + h, x0 + w, y0, colGood);
  } else if (state == "not_tested") {
    drawText(dst, "?", r.x + (r.w - textWidth("?", 20)) / 2, r.y + 1, 20, colDim);
  } else {
    line(x0, y0, x0 + w, y0 + h, colBad);
    line(x0 + w, y0, x0, y0 + h, colBad);
  }
}

void openProcessors(adminScene& s) {
  if (!s.billing) return;
  procsWin& w = s.billing->procs;
  // Dropping the old data makes the window show "Reading..." until the new read is answered. busy
  // is left alone, since a switch sent earlier may still be unanswered and its reply clears it.
  w.data.reset();
  w.err.clear();
  w.msg.clear();
  loadProcessors(s);
  showWindow(s);
}

}  // namespace qm::desk
