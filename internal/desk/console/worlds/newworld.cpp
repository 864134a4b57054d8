// The New world tab's page: loading its settings list, the form built from
// it, the id check, the create request and the created world's page.
#include "internal/desk/console/worlds/newworld.h"

#include <fmt/core.h>

#include <algorithm>
#include <cinttypes>
#include <ctime>
#include <set>

#include "core/auth/admin.h"
#include "core/game/result.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/query.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/plan.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Has to match the group text in the settings records. That group is drawn with the date picker
// and the stage editor, which is where submit reads its values, instead of with plain inputs.
constexpr const char* kJoinGroup = "Who may join";


// A setting record: a non-object entry counts as an empty one.
json record(const json& f) { return f.is_object() ? f : json::object(); }

// The value is what submit sends, the label what the dropdown shows.
std::vector<opt> choicesOf(const json& f) {
  std::vector<opt> out;
  for (auto& c : ja(loose::at(f, "choices"))) {
    const json r = record(c);
    out.push_back({loose::text(r, "value"), loose::text(r, "label")});
  }
  return out;
}

// Overwrites a secret's bytes before the text lets go of them.
void wipe(std::string& s) {
  // Writes through a volatile pointer may not be dropped as dead stores, although the text is
  // released right after. The zeroing comes before clear(), since the loop needs the old size.
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
  s.shrink_to_fit();
}

}  // namespace

// The level is held as text; submit turns it into the number sent as premium_min.
std::unique_ptr<accessEditor> stageEditor(const std::string& prefix) {
  auto a = std::make_unique<accessEditor>();
  a->prefix = prefix;
  a->level = "0";
  a->endLbl = "After the stages (or all the time, with no stages)";
  return a;
}

std::string trimmedInput(const std::string& id) { return std::string(trimSpace(kit.value(id))); }

// ---- texts ----

std::string savedSize(std::int64_t bytes) {
  constexpr double kKB = 1024.0, kMB = kKB * 1024, kGB = kMB * 1024;
  const double b = double(bytes);
  if (b >= kGB) return fmt::format("{:.1f} GB", b / kGB);
  // Whole kilobytes are cut, with 1 as the floor: 500 bytes and 1536 bytes both give "1 KB". From
  // 1048576 bytes on the size has one decimal, so 1572864 gives "1.5 MB".
  if (b < kMB) return fmt::format("{} KB", std::max<std::int64_t>(1, bytes / 1024));
  return fmt::format("{:.1f} MB", b / kMB);
}

std::string capitalFirst(const std::string& text) { return game::upperFirst(text); }

std::string savedAt(std::int64_t ms) {
  // Milliseconds and, in the text, seconds are dropped: 0 gives "1970-01-01 00:00". The text names
  // no zone, so the caller adds "UTC".
  std::time_t t = std::time_t(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min);
}

// ---- the availability check ----

void idCheck::checkFor(adminScene* s, const std::string& id, const std::string& name) {
  // The line break keeps ("ab", "c") apart from ("a", "bc"). submit builds the same form to tell
  // which id an answer belongs to, so both places must change together.
  const std::string pair = id + "\n" + name;
  const auto now = checkClock();
  // Runs on each drawn frame. A changed pair restarts the wait and drops the old answer, so that
  // no line speaks of an id that is no longer typed.
  if (pair != idSeen) {
    idSeen = pair;
    idSince = now;
    idRes.reset();
  }
  // Stands after the change was noted: emptying both inputs still clears the earlier answer.
  if (id.empty() && name.empty()) return;
  // With "ab" typed at 0 ms and "abc" at 300 ms, the request goes out for "abc" in the first frame
  // from 700 ms on.
  if (idRes || pair == idAsked || now - idSince < std::chrono::milliseconds(400) || !s) return;
  // Marked before the call, so that the frames drawn while the request is under way do not send it
  // again.
  idAsked = pair;
  // The lambda holds its own copy of the pair: an answer that comes after more typing no longer
  // equals idSeen and is ignored.
  s->call("GET", "/api/admin/world-options/check" + formQuery({{"world_id", {id}}, {"name", {name}}}), {},
          whileLives(life, [this, pair](adminReply r) {
            // A failure is dropped: the pair stays asked until it changes.
            if (r && idSeen == pair) idRes = *r;
          }));
}

// The answers come and go as the id and the name are typed: their lines
// keep their room, so that the boxes below stay in place.
void showIDLine(pane& p, const idCheck& c, const std::string& id) {
  if (id.empty()) return p.message("", colDim);
  // No answer yet covers both the 400 ms wait and the request under way.
  if (!c.idRes) return p.message("Checking whether this id is free...", colDim, 13);
  if (loose::flag(*c.idRes, "available"))
    p.message("This id is free.", colGood);
  else
    p.message(capitalFirst(loose::text(*c.idRes, "message")) + ".", colBad);
}

void showNameLine(pane& p, const idCheck& c, const std::string& name, bool waitLine) {
  // Without waitLine the line stays blank until an answer is there, instead of saying that the
  // check is running.
  if (name.empty() || (!c.idRes && !waitLine)) return p.message("", colDim);
  if (!c.idRes) return p.message("Checking whether this name is free...", colDim, 13);
  // The message may be empty; the full stop is then left out too, so that it does not stand alone.
  const std::string m = loose::text(*c.idRes, "name_message");
  if (loose::flag(*c.idRes, "name_available"))
    p.message("This name is free.", colGood);
  else
    p.message(m.empty() ? "" : capitalFirst(m) + ".", colBad);
}

// ---- loading ----

newWorldTab::newWorldTab() = default;
// Closing the tab while a created world is shown has to wipe its key as well.
newWorldTab::~newWorldTab() { forgetCreated(); }

void newWorldTab::forgetCreated() {
  if (!created) return;
  // The key is wiped inside the json through a reference; a copy would be wiped while the original
  // stayed. An answer without a text key is just dropped.
  if (auto k = created->find("key"); k != created->end() && k->is_string()) {
    std::string& key = k->get_ref<std::string&>();
    // The page's drawing kept the key's line in the kit's text cache.
    kit.forgetWrapped(key);
    // Comes after forgetWrapped, which needs the key's text to find its line, and before the
    // reset, which ends the string that key refers to.
    wipe(key);
  }
  created.reset();
}

// Starts the page over, also for "Make another world". The state of the previous world goes first,
// then the requests are sent. The old options and fields stay until the new answer replaces them.
void newWorldTab::load(adminScene& s) {
  forgetCreated();
  scene = &s;
  ids.reset();
  bld.reset();
  sel.reset();
  hide.clear();
  msg.clear();
  bad = false;
  live = custOpen = selCustom = false;
  custMsg.clear();
  buildsErr.clear();
  dt.clear();
  backups.clear();
  // This choice is not one of the server's settings, so the loop over the fields below would not
  // reset it, and the next world would start from the last chosen copy.
  kit.sel.erase("nw.restore");
  // Without the server-build step the full form is the page.
  if (!worldsLater.loadBuilds) {
    manual = true;
    enabled = false;
  }
  // A failure here shows no error: the list stays empty and drawRestoreChoice leaves its section
  // out.
  s.call("GET", "/api/admin/world-backups", {}, [this](adminReply r) {
    if (r) backups = ja(loose::at(*r, "backups")).get<std::vector<json>>();
  });
  if (worldsLater.loadGlobalQuests) worldsLater.loadGlobalQuests(s);
  // A failed answer also drops the options of an earlier load, so that draw shows the error and no
  // outdated form.
  s.call("GET", "/api/admin/world-options", {}, [this, &s](adminReply r) {
    loaded = true;
    if (!r) {
      opt.reset();
      err = adminError(r.error());
      return;
    }
    opt = *r;
    fields.clear();
    err.clear();
    // Each default goes into the kit under "nw." and the key, such as "nw.world_id", the id under
    // which drawField shows it and submit reads it back. A checkbox starts ticked when its default
    // is the JSON value true; the text "true" does not count.
    for (auto& entry : ja(loose::at(*r, "fields"))) {
      const json f = record(entry);
      fields.push_back(f);
      const std::string id = "nw." + loose::text(f, "key"), kind = loose::text(f, "kind");
      if (kind == "bool")
        kit.setCheck(id, loose::at(f, "default") == json(true));
      else if (kind == "choice")
        kit.setChoice(id, loose::text(f, "default"));
      else
        kit.setValue(id, loose::text(f, "default"));
    }
    // A new editor drops the stages of an earlier form; the default of premium_min then becomes
    // its level, with an empty stage list.
    access = stageEditor("nw.acc");
    for (auto& f : fields)
      if (loose::text(f, "key") == "premium_min") access->set(loose::whole<int>(f, "default"), json::array());
    fieldEr.clear();
    // Called last, when the fields, their values and the stage editor are in place.
    if (worldsLater.loadBuilds) worldsLater.loadBuilds(s);
  });
}

// ---- drawing ----

void newWorldTab::draw(adminScene& s, Image& dst, rect area) {
  // Kept for checkFor and clearForm, which are not handed a scene.
  scene = &s;
  pane p = beginPane(dst, "nw", {area.x + 1, area.y + 1, area.w - 2, area.h - 2});
  // As long as a create answer is held, its page stands in place of the form. This early way out
  // has to end the pane too.
  if (created) {
    drawCreated(s, p);
    return p.end();
  }
  p.h2("Create a new world");
  if (!err.empty())
    p.bad(err);
  else if (opt && loose::flag(*opt, "can_create")) {
    // The full form is drawn when the operator chose it, when builds are not enabled, or when no
    // room supplies the build step.
    if (manual || !enabled || !worldsLater.drawBuild) {
      // A list that did not load may hide machines that are being billed.
      if (!buildsErr.empty()) {
        p.bad(buildsErr);
        if (notedButton(p, "Try again", "nw.builds.again") && worldsLater.loadBuilds) worldsLater.loadBuilds(s);
        p.nl();
        p.gap(6);
      }
      drawManual(s, p, false);
    }
    else
      worldsLater.drawBuild(s, p);
  } else if (opt)
    p.bad(
        "This login server cannot create worlds from here: it needs an account store that supports it and, with a "
        "state service, a login node holding the panel key.");
  else
    p.dim("Loading the settings...");
  p.end();
}

// With ready set, the introduction and the "Back to step 1" button are left out.
void newWorldTab::drawManual(adminScene& s, pane& p, bool ready) {
  if (!ready)
    p.dim(std::string("Fill in the settings of the new world. Only the id, name and address are needed; every other "
                      "setting has the standard value. Creating the world registers it with the login server (it "
                      "shows in the Worlds list as waiting to be launched) and gives you its key and the command "
                      "that starts it. ") +
          (opt && loose::text(*opt, "launcher") == "manual"
               ? "Starting the world on a host is not automatic yet: you start it with the command."
               : "The world is started automatically."));
  // The editor is used without a check below, so one is made if no options answer has done so.
  if (!access) access = stageEditor("nw.acc");
  // Groups keep the order in which they first appear: fields of A, B, A give A, B. Hidden fields
  // do not count, so a group with nothing but hidden ones gets no heading.
  std::vector<std::string> groups;
  for (auto& f : fields) {
    const std::string g = loose::text(f, "group");
    if (hide.count(loose::text(f, "key")) == 0 && std::find(groups.begin(), groups.end(), g) == groups.end())
      groups.push_back(g);
  }
  for (auto& g : groups) {
    p.h3(g);
    if (g == kJoinGroup) {
      if (fromPlan)
        p.dim("This world was scheduled: the opening date and the premium stages below are the ones that were set "
              "then. The world is created with them. To change them, change the scheduled world's plan.");
      // The opening date comes first in this group, wherever the server lists it.
      for (auto& f : fields)
        if (loose::text(f, "key") == "open_at_ms") {
          drawDT(p, dt, loose::text(f, "label"), loose::text(f, "help"), fieldEr["open_at_ms"]);
          p.nl();
          p.gap(8);
        }
      for (auto& f : fields)
        if (loose::text(f, "key") == "premium_min") p.dim(loose::text(f, "help"));
      access->draw(p);
      // One editor serves both settings, so their errors share the line below it.
      if (const std::string e = fieldEr["premium_min"] + fieldEr["access_schedule"]; !e.empty()) p.bad(e);
      // Skips the plain drawing, which would show the same settings a second time. A further
      // setting in this group needs its own drawing code here.
      continue;
    }
    int advanced = 0;
    for (auto& f : fields)
      if (loose::text(f, "group") == g) {
        if (loose::flag(f, "advanced"))
          ++advanced;
        else
          drawField(p, f);
      }
    if (advanced == 0) continue;
    const std::string openID = "nw.adv." + g;
    // Read once before the button, so that a press changes the section from the next frame on and
    // the label agrees with what is drawn below it.
    const bool open = kit.open[openID];
    p.nl();
    if (notedButton(p, open ? "Hide more settings" : fmt::format("More settings ({})", advanced), openID))
      kit.open[openID] = !open;
    if (open)
      for (auto& f : fields)
        if (loose::text(f, "group") == g && loose::flag(f, "advanced")) drawField(p, f);
  }
  if (worldsLater.drawGlobalQuestChoice) worldsLater.drawGlobalQuestChoice(s, p);
  drawRestoreChoice(p);
  p.nl();
  p.gap(10);
  if (notedButton(p, "Clear", "nw.clear")) clearForm();
  // Only full staff signed in with two-factor may make a world: greyed
  // before, the reason under it, and the form keeps what was typed.
  const std::string refused = fullRefusal(s);
  if (notedButton(p, "Create world", "nw.create", refused.empty(), "good")) submit(s);
  // Clearing manual makes draw choose the build step in the next frame.
  if (!ready && enabled && notedButton(p, "Back to step 1", "nw.back")) manual = false;
  p.nl();
  if (!refused.empty()) p.dim(refused);
  if (!msg.empty()) p.status(msg, bad);
}

// An unknown kind is drawn as a text input, and submit likewise reads it as text. The star goes on
// before the unit: a required "Length" in "h" reads "Length * (h)".
void newWorldTab::drawField(pane& p, const json& f) {
  const std::string key = loose::text(f, "key");
  if (hide.count(key)) return;
  const std::string kind = loose::text(f, "kind"), id = "nw." + key;
  std::string caption = loose::text(f, "label");
  if (loose::flag(f, "required")) caption += " *";
  p.nl();
  if (kind == "int") {
    const std::string unit = loose::text(f, "unit");
    p.input(id, unit.empty() ? caption : caption + " (" + unit + ")", 260, 12);
  } else if (kind == "bool")
    p.checkbox(id, caption, loose::flag(f, "default"));
  else if (kind == "choice")
    p.dropdown(id, caption, choicesOf(f), loose::text(f, "default"));
  else
    p.input(id, caption, 420, 200);
  p.nl();
  if (key == "world_id") drawIDCheck(p);
  if (const std::string h = loose::text(f, "help"); !h.empty()) p.dim(h);
  if (auto e = fieldEr.find(key); e != fieldEr.end() && !e->second.empty()) p.bad(e->second);
}

void newWorldTab::drawIDCheck(pane& p) {
  const std::string id = trimmedInput("nw.world_id");
  // The name is left empty here, so the pair is the id and a line break, just what submit compares
  // with.
  checkFor(id, "");
  showID(p, id);
}

void newWorldTab::drawRestoreChoice(pane& p) {
  // A saved copy can be chosen only with a build at hand; submit uses the same condition before it
  // sends the choice.
  if (!bld || backups.empty()) return;
  p.h3("Saved world");
  p.dim("Start the world from a saved copy of an earlier world instead of an empty one: its map, players, castles, "
        "chat, forum and mail come back. Its keys do not (the new world gets its own), and its rule book comes back "
        "as it was saved. The id, name, size and speed above should be the same as the saved world's.");
  // The empty value stands for a new world, and submit then sends no restore entry. The type needs
  // its namespace because the member opt hides it here.
  std::vector<desk::opt> opts = {{"", "A new, empty world"}};
  for (auto& b : backups) {
    const json r = record(b);
    opts.push_back({loose::text(r, "file"), loose::text(r, "world") + " saved " +
                                               savedAt(loose::whole(r, "at")) + " UTC (" +
                                               savedSize(loose::whole(r, "size")) + ")"});
  }
  p.dropdown("nw.restore", "Start from", opts, "");
}

// Choices return to their default, while number and text inputs become empty; submit leaves an
// empty one out unless it is required.
void newWorldTab::clearForm() {
  for (auto& f : fields) {
    const std::string id = "nw." + loose::text(f, "key"), kind = loose::text(f, "kind");
    if (kind == "bool")
      kit.setCheck(id, false);
    else if (kind == "choice")
      kit.setChoice(id, loose::text(f, "default"));
    else
      kit.setValue(id, "");
  }
  kit.setChoice("nw.restore", "");
  // These inputs are not in the settings list, so the loop above does not reach them.
  for (const char* id : {"nw0.id", "nw0.name", "nw0.max", "nw0.initial"}) kit.setValue(id, "");
  fieldEr.clear();
  msg.clear();
  bad = false;
  // draw has set scene before the Clear button can be pressed, so it is not null here.
  if (worldsLater.gqSetChoice) worldsLater.gqSetChoice(*scene);
}

// ---- creating ----

void newWorldTab::submit(adminScene& s) {
  // Checks the fields in order and stops at the first bad one. Nothing is sent before the question
  // is confirmed.
  fieldEr.clear();
  msg.clear();
  const std::string id = trimmedInput("nw.world_id");
  // Stops only on an answer for exactly this id that calls it taken. If the check has not answered
  // yet, the form goes on and the server decides.
  if (ids.idRes && ids.idSeen == id + "\n" && !loose::flag(*ids.idRes, "available")) {
    fieldEr["world_id"] = capitalFirst(loose::text(*ids.idRes, "message")) + ".";
    msg = "Check the setting marked in red.";
    bad = true;
    return;
  }
  json out = json::object();
  for (auto& f : fields) {
    const std::string key = loose::text(f, "key"), kind = loose::text(f, "kind"), wid = "nw." + key;
    const bool required = loose::flag(f, "required");
    if (key == "open_at_ms") {
      if (!dt.set) continue;
      // The picker counts seconds and the server gets milliseconds: 1765000000 becomes
      // 1765000000000. Without a date the key is left out.
      const std::int64_t ms = std::int64_t(dt.t.time_since_epoch().count()) * 1000;
      if (ms < 1) continue;
      if (dt.t <= utcNow()) {
        fieldEr["open_at_ms"] = "The open date must be in the future.";
        msg = "Check the setting marked in red.";
        bad = true;
        return;
      }
      out[key] = ms;
    } else if (key == "premium_min") {
      // A level that does not read as a number is sent as 0.
      out[key] = atoiTrim(access->level).value_or(0);
    } else if (key == "access_schedule") {
      if (const std::string sched = access->schedule(); !sched.empty() || required) out[key] = sched;
    } else if (kind == "bool") {
      // A box with no entry in the kit counts as unticked, so the key is sent in either case.
      auto c = kit.checks.find(wid);
      out[key] = c != kit.checks.end() && c->second;
    } else if (kind == "choice") {
      out[key] = kit.choice(wid);
    } else if (kind == "int") {
      const std::string text = trimmedInput(wid);
      const auto n = atoiTrim(text);
      // For an optional number, "" leaves the key out, "abc" is an error and "12" sends 12. For a
      // required one, "" is an error too.
      if ((!text.empty() && !n) || (text.empty() && required)) {
        fieldEr[key] = "Enter a whole number.";
        msg = "Check the settings marked in red.";
        bad = true;
        return;
      }
      if (n) out[key] = *n;
    } else {
      const std::string text = trimmedInput(wid);
      // A required text is sent even when empty, which leaves the verdict to the server.
      if (!text.empty() || required) out[key] = text;
    }
  }
  // Taken now and copied into the confirm action along with the settings, so that the request
  // matches the question even if the form changes meanwhile.
  const std::string restore = bld ? kit.choice("nw.restore") : std::string();
  std::string q = "Create the world \"" + loose::text(out, "name") + "\" (" + loose::text(out, "world_id") +
                  ")?\n\nIt is registered with the login server now. The id cannot be changed afterwards.";
  if (!restore.empty()) q += "\n\nIt starts from the saved world " + restore + ".";
  confirm(q, "Create world", "", [this, &s, out, restore] {
    json body = {{"spec", out}};
    if (worldsLater.globalQuestChoice) {
      // Both entries are sent only if there is at least one line; otherwise the request does not
      // mention global quests.
      const json gq = jm(worldsLater.globalQuestChoice(s));
      if (!ja(loose::at(gq, "lines")).empty()) {
        body["global_lines"] = ja(loose::at(gq, "lines"));
        body["global_off"] = ja(loose::at(gq, "off"));
      }
    }
    if (bld) {
      body["build"] = loose::text(*bld, "id");
      if (!restore.empty()) body["restore"] = restore;
      if (loose::flag(*bld, "reset"))
        if (auto n = atoiTrim(kit.value("nw0.initial"))) body["initial_players"] = *n;
    }
    s.call("POST", "/api/admin/worlds", body, [this, out](adminReply r) {
      if (!r) {
        msg = adminError(r.error());
        bad = true;
        auth::APIError api;
        // An error that names a field is stored under its key, where the form looks for it, and
        // the general text is replaced by a pointer to the red line.
        if (asAPI(r.error(), api) && !api.Field.empty()) {
          fieldEr[api.Field] = api.Message;
          msg = "Check the setting marked in red.";
        }
        return;
      }
      // Setting created switches draw to the created page. The sent settings are kept for its
      // title.
      created = *r;
      spec = out;
      if (bld) {
        (*bld)["stage"] = "created";
        pollAt = {};
      }
      // The form and the created page share the pane id "nw"; without this the new page would open
      // as far down as the form was scrolled.
      kit.resetScroll("nw");
    });
  });
}

void newWorldTab::drawCreated(adminScene& s, pane& p) {
  const json& c = *created;
  const std::string world = loose::text(c, "world");
  // The title uses the name that was sent, or the world's id from the answer if that is empty.
  const std::string name = loose::text(spec, "name");
  p.h2("World created: " + (name.empty() ? world : name));
  if (dt.set)
    p.body("The world starts PAUSED and opens to players by itself on " + dtText(dt.t) +
           ". Until then players see it in their list as \"opening in ...\".");
  else
    p.body("The world starts PAUSED: only a SuperAdmin can play it. Open it from the Worlds list when it is ready.");
  const json plan = jm(loose::at(c, "plan"));
  if (live)
    p.good("The world is ready for players at " + loose::text(plan, "public_url") + ".");
  else if (bld) {
    if (worldsLater.pollBuild) worldsLater.pollBuild(s);
    // The dots grow from none to three and start again every 1.6 seconds: at 1000 ms, 1000 / 400
    // is 2, so two are drawn.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    p.body("Starting the world on its machine" + std::string(size_t((ms / 400) % 4), '.') +
           " (the certificate can take a few minutes; this page says when players can come in).");
  }
  if (const std::string m = loose::text(jm(loose::at(c, "launch")), "message"); !m.empty()) p.good(m);
  drawPlan(s, p, plan, loose::text(c, "key"), world);
  p.nl();
  p.gap(10);
  // load drops the created answer, which c refers to, so the function has to return at once.
  if (notedButton(p, "Make another world", "nw.another")) return load(s);
  if (notedButton(p, "Go to the Worlds list", "nw.toworlds", true, "good")) {
    // world is a copy and outlives the answer dropped here, so it can still name the row to open.
    forgetCreated();
    s.openTab(tabWorlds);
    if (s.worlds) s.worlds->open(s, world, true);
  }
}

}  // namespace qm::desk
