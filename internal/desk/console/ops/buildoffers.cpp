// Step 2 of the server build: what the world's server must carry, the
// provider's machines that could carry it, a machine of the staff member's
// own numbers priced by the server, and the order of the chosen one after
// a confirmation.
#include <fmt/core.h>

#include "core/auth/errors.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/build.h"
#include "internal/desk/console/worlds/newworld.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Cents suit monthly sums, as 45.678 gives "$45.68". Hourly prices go through hourlyText instead,
// since two decimals would turn 0.012 into 0.01.
std::string dollars(double usd) { return fmt::format("${:.2f}", usd); }

// One of step 2's requests; its answer is the whole record, which becomes
// the current one as it stands.
void postBuild(adminScene& s, newWorldTab& t, std::chrono::seconds limit, std::string_view rest,
               std::optional<json> body, std::function<void(adminReply&)> after) {
  // Needs t.bld to be set, and t must outlive the request because the callback holds it by
  // reference.
  buildCall(s, t, limit, *t.bld, rest, std::move(body), [&t, after = std::move(after)](adminReply& r) {
    // The record is replaced before after runs, so after already finds the new one in t. It is
    // copied, not moved, because callers such as the custom price still read *r. A failed reply
    // leaves the old record in place.
    if (r) t.bld = *r;
    after(r);
  });
}

// Serves both the first search and the refresh of the list. The old message is cleared before the
// request goes out, so a message seen afterwards belongs to this attempt.
void askOffers(adminScene& s, newWorldTab& t) {
  t.msg.clear();
  t.bad = false;
  postBuild(s, t, std::chrono::seconds(100), "/offers", std::nullopt, [&t](adminReply& r) {
    if (!r) {
      t.msg = adminError(r.error());
      t.bad = true;
    }
  });
}

}  // namespace

// Prints four decimals and cuts the zeros at the end: 0.012 goes from "0.0120" to "0.012", and 2
// from "2.0000" over "2." to "2".
std::string hourlyText(double usd) {
  std::string s = fmt::format("{:.4f}", usd);
  // Cutting stops at the point, so the zero of a whole number survives: "10.0000" ends as "10".
  // Infinity and NaN print without a point and are left alone.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A tiny negative price such as -0.00001 prints as "-0.0000" and is cut down to "-0".
  return s == "-0" ? "0" : s;
}

// The order of the five parts is fixed: drawConfirm pairs them by index with its own captions and
// picks them by number for its question. Fields that are missing come out as 0 or as empty text.
std::array<std::string, 5> offerDetails(const json& offer) {
  const double monthly = jn(inv::key(offer, "monthly_usd")), hourly = jn(inv::key(offer, "hourly_usd"));
  return {loose::text(offer, "label") + " (" + loose::text(offer, "shape") + ")",
          fmt::format("{} OCPU = {} vCPU, {}", loose::whole(offer, "ocpus"), loose::whole(offer, "vcpu"), loose::text(offer, "arch")),
          fmt::format("{} GB", loose::whole(offer, "ram_gb")),
          fmt::format("{} GB boot volume", loose::whole(offer, "disk_gb")),
          inv::yes(offer, "free")
              ? "Free: inside Oracle's Always Free allowance. Oracle may take back a free machine that is idle."
              : "about " + dollars(monthly) + " a month ($" + hourlyText(hourly) +
                    " an hour). An estimate from Oracle's price list; Oracle's own bill decides."};
}

// Lists each machine type once, in the order of the offers, with the label of the first offer that
// has it. The custom panel relies on that order, as the first entry is its default.
std::vector<opt> shapesOffered(const json& rec) {
  std::vector<opt> out;
  for (auto& o : ja(inv::key(rec, "offers"))) {
    const std::string shape = loose::text(o, "shape");
    // An empty shape can't be offered as a choice, because the custom panel reads an empty choice
    // as nothing chosen.
    if (shape.empty()) continue;
    bool seen = false;
    for (auto& x : out) seen = seen || x.v == shape;
    if (!seen) out.push_back({shape, loose::text(o, "label") + " (" + shape + ")"});
  }
  return out;
}

// The custom choice comes first and can always be chosen, even when it is too small; a suggested
// offer only when it fits. An entry that isn't an object still gets a row, with empty fields and
// no way to choose it.
std::vector<offerRow> offerRows(const json& rec) {
  std::vector<offerRow> rows;
  if (const json custom = jm(inv::key(rec, "custom")); !custom.empty()) rows.push_back({custom, true, true});
  for (auto& o : ja(inv::key(rec, "offers"))) {
    const json offer = jm(o);
    rows.push_back({offer, false, inv::yes(offer, "fits")});
  }
  return rows;
}

// The note is added only for an offer that doesn't fit, so a fitting one with a note shows just
// its name.
std::string offerRowName(const offerRow& row) {
  std::string name = (row.custom ? "CUSTOM CHOICE - " : "") + loose::text(row.offer, "label") + " - " +
                     loose::text(row.offer, "shape");
  if (inv::yes(row.offer, "free")) name += "  [ALWAYS FREE]";
  if (const std::string note = loose::text(row.offer, "note"); !note.empty() && !inv::yes(row.offer, "fits"))
    name += "  (" + note + ")";
  return name;
}

void drawSized(adminScene& s, newWorldTab& t, pane& p) {
  const json& b = *t.bld;
  p.dim("Step 2 of 3: the server.");
  drawBuildSummary(b, p);
  p.h3("What the server must carry");
  const json req = jm(inv::key(b, "requirements"));
  std::vector<trow> rows;
  // The sentence is a loop variable, so fmt can't check it at compile time and needs fmt::runtime.
  // Each sentence must keep exactly one placeholder, for the players.
  for (auto [key, words] : {std::pair{"burst", "The start: {} players all active"},
                            std::pair{"peak", "The largest: {} players at a daily peak"}}) {
    const json load = jm(inv::key(req, key));
    rows.push_back({{{fmt::format(fmt::runtime(words), loose::whole(load, "players"))},
                     {fmt::format("{:.0f}", jn(inv::key(load, "cmds_per_sec")))},
                     {std::to_string(loose::whole(load, "vcpu"))},
                     {fmt::format("{} GB", loose::whole(load, "ram_gb"))}}});
  }
  p.table({"When", "Commands a second", "vCPU", "Memory"}, {0.52, 0.20, 0.12, 0.16}, rows);
  p.nl();
  // Only "peak" selects the first explanation; any other binding, a missing one included, reads as
  // the start deciding.
  p.textBlockW(fmt::format("The server needs at least {} vCPU, {} GB of memory and a {} GB disk ({}).",
                           loose::whole(req, "vcpu"), loose::whole(req, "ram_gb"), loose::whole(req, "disk_gb"),
                           loose::text(req, "binding") == "peak" ? "the largest size decides"
                                                            : "the start needs more processor than the largest size"),
               14, colText, p.w);
  p.dim("From the capacity tests of this game, with room to spare. A vCPU is one processor thread.");
  p.nl();
  p.gap(8);
  if (notedButton(p, "Find servers", "nwb.find", !t.buildBusy, "good")) askOffers(s, t);
  if (notedButton(p, "Back to step 1", "nwb.back", !t.buildBusy)) discard(s, t);
  p.nl();
  p.status(t.msg, t.bad);
}

void drawOffers(adminScene& s, newWorldTab& t, pane& p) {
  const json b = *t.bld;
  p.dim("Step 2 of 3: the server.");
  drawBuildSummary(b, p);
  // While an offer is picked, the confirmation takes the place of the list, the custom panel and
  // the refresh button, so the list can't be refreshed from here under a pending choice.
  if (t.sel) return drawConfirm(s, t, p);
  const json req = jm(inv::key(b, "requirements"));
  p.h3("Choose a server");
  p.dim(fmt::format("The world needs at least {} vCPU and {} GB of memory. The cheapest that fit are first; the Always "
                    "Free machine is listed even when it is too small.",
                    loose::whole(req, "vcpu"), loose::whole(req, "ram_gb")));
  // cells is filled in the same order as rows, one for one, so that the row number of a click can
  // index rows.
  const std::vector<offerRow> rows = offerRows(b);
  if (rows.empty()) {
    p.nl();
    p.bad("The provider offered no machine.");
  } else {
    std::vector<trow> cells;
    for (auto& r : rows) {
      const json& o = r.offer;
      trow row;
      row.cells.push_back({offerRowName(r)});
      row.cells.push_back({std::to_string(loose::whole(o, "vcpu"))});
      row.cells.push_back({fmt::format("{} GB", loose::whole(o, "ram_gb"))});
      row.cells.push_back({fmt::format("{} GB", loose::whole(o, "disk_gb"))});
      if (inv::yes(o, "free"))
        row.cells.push_back({"Free", colGood});
      else
        row.cells.push_back({dollars(jn(inv::key(o, "monthly_usd"))) + " / month", colText});
      if (r.choosable) {
        cell c{"Choose"};
        c.btn = true;
        c.kind = "good";
        row.cells.push_back(c);
      } else
        row.cells.push_back({"too small"});
      // This follows the fit and not choosable: a custom choice that is too small is marked and
      // still has its button.
      row.hot = !inv::yes(o, "fits");
      cells.push_back(std::move(row));
    }
    p.nl();
    // Where the rows begin under the heading band (tests click them).
    if (kit.recording) kit.note("nwb.rows", p.abs(0, 26, p.w, 30));
    const tableClick c =
        p.table({"Server", "vCPU", "Memory", "Disk", "Cost", ""}, {0.40, 0.07, 0.10, 0.10, 0.15, 0.18}, cells);
    // The column isn't looked at, so choosable is tested again here; otherwise a click reported
    // for a "too small" row would pick it.
    if (c.row >= 0 && size_t(c.row) < rows.size() && rows[size_t(c.row)].choosable && !t.buildBusy) {
      // The offer is copied with its custom flag, and the two must be set together, because
      // drawConfirm words its question and builds its order from both. The next draw shows the
      // confirmation.
      t.sel = rows[size_t(c.row)].offer;
      t.selCustom = rows[size_t(c.row)].custom;
      t.msg.clear();
    }
  }
  p.nl();
  p.status(t.msg, t.bad);
  drawCustomPanel(s, t, p);
  p.nl();
  p.gap(8);
  if (notedButton(p, "Refresh the list", "nwb.refresh", !t.buildBusy)) askOffers(s, t);
  if (notedButton(p, "Back to step 1", "nwb.back", !t.buildBusy)) discard(s, t);
  p.nl();
}

void drawConfirm(adminScene& s, newWorldTab& t, pane& p) {
  // Taken as a copy because the buttons below reset t.sel while the offer is still in use, and the
  // confirmation captures it by value.
  const json offer = *t.sel;
  // Only a custom choice can need the warning, since a suggested offer that doesn't fit can't be
  // picked in the list.
  const bool custom = t.selCustom, warn = custom && !inv::yes(offer, "fits");
  const std::string note = loose::text(offer, "note");
  p.h3(custom ? "Is this custom server what you want?" : "Is this the server you want?");
  if (warn)
    p.bad("WARNING: this is " + note +
          ". The world may be slow or run out of memory. Only choose it if you know what you are doing.");
  const auto d = offerDetails(offer);
  const char* keys[] = {"Server", "Processor", "Memory", "Storage", "Cost"};
  // The captions and the details are matched by index, so a part added to offerDetails needs a
  // caption at the same place.
  for (size_t i = 0; i < d.size(); ++i) p.kv(keys[i], d[i]);
  p.dim("The server is created as soon as you confirm, and the provider starts counting from then. It then installs "
        "the game server by itself; that takes a few minutes.");
  p.nl();
  p.gap(8);
  // Ordering also needs an empty changeRefusal, a condition that the other buttons of this step
  // don't have.
  if (notedButton(p, warn ? "Create this server anyway" : "Create this server", "nwb.create",
                  !t.buildBusy && s.changeRefusal().empty(), "good")) {
    std::string q = "Create this server?\n\n" + d[0] + "\n" + d[1] + ", " + d[2] + " of memory, " + d[3] + "\n\n" + d[4];
    if (warn) q = "This server is " + note + ".\n\n" + q;
    confirm(q, "Create server", "danger", [&s, &t, offer, custom, warn] {
      t.msg.clear();
      t.bad = false;
      // A custom machine is ordered under the fixed id "custom", and accept_small is true just
      // when the warning was shown: a tiny one sends offer_id "custom" with accept_small true. A
      // suggested offer sends its own id alone.
      json body = custom ? json{{"offer_id", "custom"}, {"accept_small", warn}}
                         : json{{"offer_id", loose::text(offer, "id")}};
      postBuild(s, t, std::chrono::seconds(150), "/launch", std::move(body), [&t](adminReply& r) {
        if (r) {
          // postBuild has already stored the new record; dropping the choice keeps a later list
          // from opening straight on this confirmation.
          t.sel.reset();
          return;
        }
        t.msg = adminError(r.error());
        t.bad = true;
        // The offers moved on: show the list again.
        auth::APIError api;
        // On a conflict the list comes back and shows the message in its own status line. After
        // any other failure the choice stays, so the same order can be tried again from here.
        if (asAPI(r.error(), api) && api.Status == 409) t.sel.reset();
      });
    });
  }
  if (notedButton(p, "Choose another", "nwb.another", !t.buildBusy)) {
    t.sel.reset();
    t.selCustom = false;
  }
  if (notedButton(p, "Back to step 1", "nwb.back", !t.buildBusy)) discard(s, t);
  p.nl();
  p.status(t.msg, t.bad);
}

// Fills the fields from the best model at hand: the present custom choice, else the first offer
// that fits and isn't free, else the first offer of all. With a free one, one too small and a paid
// one that fits, in that order, the third is used. Without a model the fields keep what they hold.
void customStart(newWorldTab& t) {
  const json& b = *t.bld;
  json model = jm(inv::key(b, "custom"));
  const json offers = ja(inv::key(b, "offers"));
  if (model.empty())
    for (auto& o : offers)
      if (inv::yes(o, "fits") && !inv::yes(o, "free")) {
        model = jm(o);
        break;
      }
  if (model.empty() && !offers.empty()) model = jm(offers[0]);
  if (!model.empty()) {
    kit.setChoice("nwc.shape", loose::text(model, "shape"));
    kit.setValue("nwc.vcpu", std::to_string(loose::whole(model, "vcpu")));
    kit.setValue("nwc.ram", std::to_string(loose::whole(model, "ram_gb")));
    kit.setValue("nwc.disk", std::to_string(loose::whole(model, "disk_gb")));
  }
  t.custMsg.clear();
}

void drawCustomPanel(adminScene& s, newWorldTab& t, pane& p) {
  const json b = *t.bld;
  p.nl();
  if (!t.custOpen) {
    // The machine types come from the offers, so without any the panel can't be opened. Each
    // opening runs customStart again, which overwrites numbers typed before the panel was closed.
    if (notedButton(p, "Customize a server...", "nwc.open", !ja(inv::key(b, "offers")).empty())) {
      t.custOpen = true;
      customStart(t);
    }
    p.nl();
    return;
  }
  p.h3("Customize a server");
  p.dim("Choose a machine type and set its vCPU, memory and disk. The price is worked out from your numbers. If they "
        "make a machine that is not one of the suggestions, it is added at the top of the list as the CUSTOM CHOICE.");
  const std::vector<opt> shapes = shapesOffered(b);
  p.nl();
  if (!shapes.empty()) {
    p.dropdown("nwc.shape", "Machine type", shapes, shapes[0].v);
    p.nl();
  }
  p.input("nwc.vcpu", "vCPU (threads: an AMD OCPU is 2, an Arm OCPU is 1)", 120, 4);
  p.input("nwc.ram", "Memory (GB)", 120, 4);
  p.input("nwc.disk", "Disk (GB, at least 50)", 120, 5);
  p.nl();
  if (notedButton(p, "Update price", "nwc.price", !t.buildBusy, "good")) {
    // Only the form is checked here: " 8 " passes, while "1.5" or an empty field stops before a
    // request is made. What the server refuses comes back through r.error() below.
    const auto vcpu = atoiTrim(kit.value("nwc.vcpu")), ram = atoiTrim(kit.value("nwc.ram")),
               disk = atoiTrim(kit.value("nwc.disk"));
    if (!vcpu || !ram || !disk) {
      t.custMsg = "The vCPU, the memory and the disk must be whole numbers.";
      t.custMsgBad = true;
    } else {
      t.custMsg.clear();
      std::string shape = kit.choice("nwc.shape");
      // An empty choice falls back to the first type, the same one that the dropdown was given as
      // its default.
      if (shape.empty() && !shapes.empty()) shape = shapes[0].v;
      postBuild(s, t, std::chrono::seconds(30), "/custom",
                json{{"shape", shape}, {"vcpu", *vcpu}, {"ram_gb", *ram}, {"disk_gb", *disk}}, [&t](adminReply& r) {
                  if (!r) {
                    t.custMsg = adminError(r.error());
                    t.custMsgBad = true;
                    return;
                  }
                  t.custMsgBad = false;
                  const json c = jm(inv::key(*r, "custom"));
                  // This must be tested before the numbers are described: when the typed machine
                  // equals a suggested one, there is no custom choice to report.
                  if (!loose::text(*r, "same_as").empty()) {
                    t.custMsg = "That is one of the suggested servers already: it is in the list, so there is no "
                                "custom choice.";
                    return;
                  }
                  // The numbers are read from the reply and not from the fields, so the message
                  // states what the server priced.
                  t.custMsg = fmt::format(
                      "Custom choice: {} vCPU, {} GB of memory, {} GB of disk: about {} a month. It is at the top of "
                      "the list.",
                      loose::whole(c, "vcpu"), loose::whole(c, "ram_gb"), loose::whole(c, "disk_gb"), dollars(jn(inv::key(c, "monthly_usd"))));
                  if (const std::string note = loose::text(c, "note"); !note.empty()) t.custMsg += " Warning: " + note + ".";
                });
    }
  }
  if (notedButton(p, "Close", "nwc.close")) t.custOpen = false;
  p.nl();
  if (!trimSpace(t.custMsg).empty()) p.status(t.custMsg, t.custMsgBad);
}

}  // namespace qm::desk
