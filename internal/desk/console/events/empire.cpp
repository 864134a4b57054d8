// The shape the three empire-event kinds share: their records, the load and
// change calls, the form's boxes and the readers of what staff typed.
#include "internal/desk/console/events/empire.h"

#include <chrono>
#include <cmath>
#include <memory>

#include <fmt/core.h>

#include "internal/desk/console/events/empire_form.h"
#include "internal/desk/console/accounts/vacation.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/picker.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/economy/loyalty.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

// One limit covers both loads and changes of the three kinds, since loadEmpire and postEmpire both
// pass it to callT.
constexpr std::chrono::seconds kEventTimeout{45};

// Creates the record on first use and returns the same object afterwards. The tab holds it by
// shared pointer, so a running call can keep its own share of it.
template <class R>
R& made(std::shared_ptr<R>& rec) {
  if (!rec) rec = std::make_shared<R>();
  return *rec;
}

}  // namespace

invasionState& invOf(worldsTab& t) { return made(t.inv); }
hillTab& hillOf(worldsTab& t) { return made(t.hil); }
apocTab& apocOf(worldsTab& t) { return made(t.apc); }

// Sends the load and returns at once; the lambda fills rec later. It owns a share of rec but holds
// t by bare reference, which is why it tests the console's life first.
void loadEmpire(adminScene& s, worldsTab& t, std::shared_ptr<empireRecord> rec, const std::string& id,
                std::string_view rest) {
  auto path = worldCallPath(id, rest);
  if (!path) {
    // The world is set here too, so that the error belongs to id and not to the world loaded
    // before.
    rec->world = id;
    rec->err = "This world's id cannot be asked for.";
    return;
  }
  rec->busy = true;
  // The number n ties the reply to this load; accept compares it when the reply arrives.
  const std::uint64_t n = rec->loads.begin(poller::clock::now(), id);
  s.callT(kEventTimeout, "GET", *path, std::nullopt,
          [&t, rec, id, n, alive = std::weak_ptr<char>(s.life)](adminReply r) {
            if (alive.expired()) return;
            // Cleared before the reply can be dropped below; otherwise choosing another world
            // during a load would leave the record busy.
            rec->busy = false;
            // A reply that a newer load replaced, or for a world no longer
            // selected, changes nothing else.
            if (!rec->loads.accept(n, r.has_value()) || t.sel != id) return;
            rec->world = id;
            if (!r) {
              // data and its world stay apart from this: world is already the new id, while data
              // keeps the last good reply.
              rec->err = adminError(r.error());
              return;
            }
            rec->data = jm(*r);
            rec->err.clear();
          });
}

// A change has no load number and no check of the selected world: its reply goes into rec
// whichever world is selected by then.
void postEmpire(adminScene& s, std::shared_ptr<empireRecord> rec, const std::string& id, std::string_view rest,
                nlohmann::json body, std::string doneText, afterPost after) {
  auto path = worldCallPath(id, rest);
  if (!path) {
    rec->msg = "This world's id cannot be asked for.";
    rec->bad = true;
    return;
  }
  rec->busy = true;
  // posted gets pointers into the record, made by a lambda that owns a share of rec, so they stay
  // valid while the call runs.
  s.callT(kEventTimeout, "POST", *path, std::move(body),
          posted(s, [rec] { return postLine{&rec->busy, &rec->msg, &rec->bad}; }, std::move(doneText),
                 [rec, after = std::move(after)](const json& r) {
                   // Older servers leave the defaults out of a change's reply: the
                   // ones held stay, so the next new event still starts from them.
                   json kept;
                   // Copied out before the next line replaces data, which would destroy the held
                   // defaults.
                   if (rec->data.is_object() && rec->data.contains("defaults")) kept = rec->data["defaults"];
                   rec->data = jm(r);
                   // Defaults in the reply win over the held ones, even when the reply's value is
                   // null, as contains looks at the key alone.
                   if (!rec->data.contains("defaults") && !kept.is_null()) rec->data["defaults"] = std::move(kept);
                   // Runs once data is replaced, so the follow-up sees the new events. It may be
                   // empty: a cancel from the list passes none.
                   if (after) after();
                 }));
}

// Returns a reference into the event, rec.data or scratch, so the caller must finish with it
// before any of these is replaced. Defaults that are not an object count as missing.
const json& formSource(const empireRecord& rec, const json* event, json& scratch) {
  if (event) return *event;
  if (rec.data.is_object())
    if (auto d = rec.data.find("defaults"); d != rec.data.end() && d->is_object()) return *d;
  scratch = json::object();
  return scratch;
}

// The limit counts bytes: with max 5, "abcdefg" becomes "abcde". A max of 0 or less cuts nothing.
void fillBox(const std::string& id, std::string_view text, int max) {
  desk::field& f = kit.field(id, "", max);
  std::string v(text);
  if (max > 0 && v.size() > static_cast<std::size_t>(max)) v.resize(static_cast<std::size_t>(max));
  f.value = std::move(v);
}

std::string wholeText(const json& v) { return std::to_string(wholeOf(v)); }

std::string decimalText(const json& v) {
  const double d = jn(v);
  // JSON has no form for NaN or infinity, so such a value is shown as 0.
  return js(json(std::isfinite(d) ? d : 0.0));
}

// The characters are checked by hand because strtod alone would also take "1e3", "0x10" or "inf".
// "-1.5" passes with two digits and one point; ".5" and "5." pass too, while "." and "-" have no
// digit and are refused.
std::optional<double> plainDecimal(std::string_view text) {
  const std::string_view t = trimSpace(text);
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0, points = 0;
  for (std::size_t j = i; j < t.size(); ++j) {
    if (t[j] >= '0' && t[j] <= '9') {
      ++digits;
    } else if (t[j] == '.') {
      if (++points > 1) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
  const double d = std::strtod(std::string(t).c_str(), nullptr);
  // A very long run of digits passes the check above but overflows to infinity.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::string numberProblem(std::string_view label) { return fmt::format("Write a number in \"{}\".", label); }

// Boxes are read in the order given and the first problem ends the reading, so after a refusal out
// holds the boxes before it.
std::optional<std::string> readNumbers(const std::vector<numBox>& boxes, json& out) {
  for (const numBox& b : boxes) {
    const std::string text(trimSpace(kit.value(b.id)));
    if (text.empty() && b.emptyIsZero) {
      out[b.key] = 0;
      continue;
    }
    auto d = plainDecimal(text);
    if (!d) return numberProblem(b.label);
    // The scale applies to whole boxes alone, before the cut: with scale 1000, "1.5" gives 1500
    // and not 1000.
    if (b.whole)
      out[b.key] = wholeOf(*d * b.scale);
    else
      out[b.key] = *d;
  }
  return std::nullopt;
}

// Both refusals come before the first write, so a refused head leaves out unchanged.
std::optional<std::string> readHead(idMaker id, json& out) {
  auto start = parseVacationEnd(kit.value(id("start")));
  if (!start) return "The start is like 2026-11-01 18:00 (UTC).";
  const std::string name(trimSpace(kit.value(id("name"))));
  if (name.empty()) return "The event needs a name.";
  out["name"] = name;
  out["headline"] = std::string(trimSpace(kit.value(id("headline"))));
  out["text"] = storyOf(kit.value(id("text")));
  out["start_ms"] = *start;
  return std::nullopt;
}

std::string storyOf(std::string_view typed) {
  const std::string t(trimSpace(typed));
  return empireLinks.storyText ? empireLinks.storyText(t) : t;
}

std::string tagOf(const json& event) {
  return empireLinks.scheduledTag ? empireLinks.scheduledTag(event) : std::string();
}

void askCancel(adminScene& s, worldsTab& t, const std::string& id, const nlohmann::json& event,
               std::string_view sentence, kindPost post) {
  const std::string text = fmt::format("Cancel the event \"{}\"?\n\n{}\n\nMaking this change will notify the players "
                                       "of a new date or cancellation via in-game mail.",
                                       js(inv::key(event, "name")), sentence);
  // The world's id and the event's id are copied into the answer's lambda, because a reload may
  // replace the event while the question is open.
  confirm(text, "Cancel it", "danger",
          [&s, &t, id, eventID = js(inv::key(event, "id")), post, alive = std::weak_ptr<char>(s.life)] {
            if (alive.expired()) return;
            post(s, t, id, json{{"action", "cancel"}, {"id", eventID}}, "The event was cancelled.", {});
          });
}

trow textRow(std::vector<std::string> texts) {
  trow row;
  for (std::string& t : texts) row.cells.push_back({.t = std::move(t)});
  return row;
}

// Goes through utcNow, which can be replaced, so tests can make the lists follow another clock.
std::int64_t consoleNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(utcNow().time_since_epoch()).count();
}

}  // namespace qm::desk
