// The daily reward editor's document: reading and taking a setup, the
// form's widgets filled and read back, chain ids, the setup to save with
// its first problem, the change check, the same-as-the-master check, the
// item choices, and the editor's loads and posts.
#include "internal/desk/console/items/daily.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "internal/desk/console/quests/editor.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr std::chrono::seconds kDailyTimeout{45};


// A dash does not count here: goodID allows it separately, while makeID takes one in a name as a
// separator, so "a -- b" becomes "a-b".
bool idChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

bool goodID(std::string_view id) {
  if (id.empty() || id.size() > static_cast<size_t>(dlMostIDChars)) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return idChar(c) || c == '-'; });
}

std::string trimDashes(std::string s) {
  while (!s.empty() && s.back() == '-') s.pop_back();
  size_t a = 0;
  while (a < s.size() && s[a] == '-') ++a;
  return s.substr(a);
}

// Needs and days keep their order, so the same needs listed in another order give a different
// text.
json chainsCanon(const dlParsed& d) {
  json chains = json::array();
  for (const dlChain& c : d.chains) {
    json days = json::array();
    for (const dlDay& day : c.Days) days.push_back({{"p", dlJSON(day.Prem)}, {"r", dlJSON(day.Reg)}});
    chains.push_back(
        {{"id", c.ID}, {"name", c.Name}, {"end", c.End}, {"needs", c.Needs}, {"any", c.Any}, {"days", days}});
  }
  return chains;
}

}  // namespace

// The casts matter because std::isspace is undefined for a negative char, which bytes outside
// ASCII can be.
std::string dlTrim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// The whole trimmed text has to be the number: " 30 " gives 30, but "30d" leaves the parse short
// of the end and gives none. So do "+30", since from_chars takes no plus sign, and a number too
// large for 64 bits.
std::optional<std::int64_t> dlWhole(std::string_view s) {
  const std::string t = dlTrim(s);
  std::int64_t v = 0;
  if (t.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// The caller keeps d within Days. The reference points into Days and is lost when the vector is
// resized.
dlReward& dlChain::reward(int d, std::string_view who) { return who == "p" ? Days[d].Prem : Days[d].Reg; }

// Numbers below zero count as nothing, but any entry in Items counts, whatever its amount.
bool dlGives(const dlReward& r) {
  return r.Food > 0 || r.Iron > 0 || r.Gold > 0 || r.Wood > 0 || r.Months > 0 || r.QMC > 0 || r.Score > 0 ||
         !r.Items.empty();
}

std::string dlid(std::initializer_list<dlidPart> parts) {
  std::string out = "dl";
  for (const dlidPart& p : parts) (out += '.') += p.s;
  return out;
}

dlParsed dlParse(const json& setup) {
  dlParsed out;
  for (const json& raw : ja(loose::at(setup, "chains"))) {
    // An entry that is not an object still becomes a chain, with members read from an empty
    // object, so later chains keep their positions.
    const json c = raw.is_object() ? raw : json::object();
    dlChain ch;
    ch.ID = loose::text(c, "id");
    ch.Name = loose::text(c, "name");
    ch.End = loose::text(c, "end") == "restart" ? "restart" : "finish";
    ch.Any = loose::flag(c, "needs_any");
    // This flag locks the id: read and commitID leave the id of a saved chain as it is.
    ch.saved = true;
    for (const json& n : ja(loose::at(c, "needs"))) ch.Needs.push_back(js(n));
    for (const json& rawDay : ja(loose::at(c, "days"))) {
      const json d = rawDay.is_object() ? rawDay : json::object();
      const json& p = loose::at(d, "premium");
      const json& r = loose::at(d, "regular");
      ch.Days.push_back({dlParseReward(p.is_object() ? p : json::object()),
                         dlParseReward(r.is_object() ? r : json::object())});
    }
    if (ch.Days.empty()) ch.Days.resize(dlEmptyChainDays);
    out.chains.push_back(std::move(ch));
  }
  out.ret = loose::text(setup, "return_chain");
  // Kept as stored, without a fallback: take replaces a value of 0 or below for the form, while
  // dlCanon compares the raw one.
  out.away = loose::whole(setup, "away_days");
  return out;
}

std::string dlCanon(const json& setup) {
  const dlParsed d = dlParse(setup);
  json c = {{"chains", chainsCanon(d)}, {"ret", d.ret}, {"away", d.away}};
  return c.dump();
}

// ---- the editor ----

dailyEditor::dailyEditor() = default;
dailyEditor::dailyEditor(bool masterCopy) : master(masterCopy) {}
// dlOwner is a plain global pointer, so it must not outlive the editor it names. Once it is null,
// the next editor to take a setup can claim the widgets.
dailyEditor::~dailyEditor() {
  if (dlOwner == this) dlOwner = nullptr;
}

void dailyEditor::reset(std::string w, bool masterCopy) {
  const std::uint64_t seq = loads.seq;
  if (dlOwner == this) dlOwner = nullptr;
  // The fields one by one: the poller keeps counting, so that whatever is
  // on its way for the state dropped here is recognised and dropped.
  world = std::move(w);
  // The kept build in shown needs no clearing, because collectShown compares it by value with the
  // current members before using it.
  data = nullptr;
  err.clear();
  busy = false;
  msg.clear();
  bad = false;
  loaded = false;
  on = false;
  chains.clear();
  ret.clear();
  away = 0;
  sel = 0;
  problem.clear();
  chainOpen = report = false;
  day = tabFirst = 0;
  tabSeen = -1;
  addMsg.clear();
  editKey.clear();
  master = masterCopy;
  mrep = nullptr;
  same.clear();
  copyNote.clear();
  savedKey.clear();
  forceDirty = dirty = false;
  itemsList.clear();
  loads.reset();
  // With a count of 5 before the reset, a reply to load 5 now finds 6 and is dropped. This has to
  // follow loads.reset(), so that the count moves on from the old one whatever that call leaves in
  // it.
  loads.seq = seq + 1;
}

// The reference can point into data, so do not hold it across an apply or a reset.
const json& dailyEditor::kept(std::string_view k) const { return loose::at(data, k); }

std::string dailyEditor::path() const {
  if (master) return "/api/admin/daily/defaults";
  return worldCallPath(world, "/daily").value_or("");
}

// The id comes as an argument because world changes only when the reply is accepted. An accepted
// reply starts one follow-up: the item choices for the master, or the master's document for a
// world.
void dailyEditor::load(adminScene& s, const std::string& id) {
  const std::string p = master ? path() : worldCallPath(id, "/daily").value_or("");
  // Returning before busy is set matters: no request goes out, so no reply would come to clear it.
  if (p.empty()) {
    world = id;
    err = "This world's id cannot be asked for.";
    return;
  }
  busy = true;
  const std::uint64_t n = loads.begin(poller::clock::now(), id);
  s.callT(kDailyTimeout, "GET", p, std::nullopt, [this, &s, id, n](adminReply r) {
    if (n != loads.seq) return;  // a newer load, or the editor was reset since
    busy = false;
    if (!loads.accept(n, r.has_value())) return;
    // Set for a failed load too, so that err stands beside the world it speaks of.
    world = id;
    if (!r) {
      err = adminError(r.error());
      return;
    }
    err.clear();
    apply(*r);
    // The follow-up carries the current count, so a newer load or a reset in the meantime makes
    // its reply stale as well.
    const std::uint64_t era = loads.seq;
    if (master) {
      s.callT(kDailyTimeout, "GET", "/api/admin/items/overview", std::nullopt, [this, era](adminReply o) {
        // A failed follow-up leaves itemsList alone; while that is empty, itemOpts falls back to
        // the "items" of the main reply.
        if (!o || era != loads.seq) return;
        itemsList.clear();
        for (const json& e : ja(loose::at(*o, "items"))) {
          const json it = e.is_object() ? e : json::object();
          // Stored in the value and name form that itemOpts also reads from the "items" member, so
          // both sources go through one loop.
          itemsList.push_back({{"value", loose::text(it, "id")}, {"name", loose::text(it, "name")}});
        }
      });
    } else {
      s.callT(kDailyTimeout, "GET", "/api/admin/daily/defaults", std::nullopt, [this, era, id](adminReply m) {
        if (!m || era != loads.seq || world != id) return;
        mrep = std::move(*m);
        // apply has already run recompare, but without this copy of the master; the result is
        // worked out again now that both sides are present.
        recompare();
      });
    }
  });
}

void dailyEditor::post(adminScene& s, json body, std::string done) {
  const std::string p = path();
  if (p.empty()) {
    msg = "This world's id cannot be asked for.";
    bad = true;
    return;
  }
  busy = true;
  // The answer of a save or a reset speaks to the editor as it is when it
  // lands, also when another world was opened since.
  s.callT(kDailyTimeout, "POST", p, std::move(body),
          posted(
              s, [this] { return postLine{&busy, &msg, &bad}; }, std::move(done),
              [this](const json& r) { apply(r); }));
}

// The order counts: data is merged first because take looks up the default away days in it, and
// savedKey is made last from the members that take has filled. A reply without a setup changes
// nothing.
void dailyEditor::apply(const json& reply) {
  const json& setup = loose::at(reply, "setup");
  if (setup.is_null()) return;
  if (!data.is_object()) data = json::object();
  for (const char* k : {"setup", "default", "custom", "on_chain", "items", "builtin", "worlds"}) {
    const json& v = loose::at(reply, k);
    // Members absent from a reply keep their earlier value, so a short reply does not lose the
    // item choices.
    if (!v.is_null()) data[k] = v;
  }
  const json& stored = data["setup"];
  on = loose::flag(stored, "on");
  take(stored.is_object() ? stored : json::object());
  loaded = true;
  copyNote.clear();
  forceDirty = false;
  // The baseline is built from the parsed form rather than from the reply's text, so defaults
  // filled in by parsing do not count as changes.
  savedKey = key();
  recompare();
}

void dailyEditor::take(const json& setup) {
  dlParsed d = dlParse(setup);
  chains = std::move(d.chains);
  ret = std::move(d.ret);
  away = d.away;
  // With 0 stored and a default of 45 the form shows 45; with neither above zero it shows 30.
  if (away <= 0) away = loose::whole(loose::at(data, "default"), "away_days");
  if (away <= 0) away = 30;
  // With 3 chains a selection of 5 becomes 2. The inner max keeps the upper bound from falling
  // below 0, which std::clamp does not permit. With no chains sel is 0 and names nothing, hence
  // the range checks elsewhere.
  sel = std::clamp(sel, 0, std::max(0, static_cast<int>(chains.size()) - 1));
  chainOpen = report = false;
  // While another editor owns the widgets they are left untouched, and the new values wait in the
  // members.
  if (dlOwner == nullptr || dlOwner == this) {
    dlOwner = this;
    fillAll();
  }
}

// The counterpart of read: a widget that read takes back has to be filled here or in fillChain, or
// read would store what the widget held before.
void dailyEditor::fillAll() {
  kit.setCheck("dl.on", on);
  kit.setChoice("dl.ret", ret);
  qFill("dl.away", std::to_string(away), 3);
  fillChain();
}

// Has to run whenever sel changes. Otherwise the next read would write the former chain's name,
// needs and ending into the newly selected one.
void dailyEditor::fillChain() {
  if (sel < 0 || sel >= static_cast<int>(chains.size())) return;
  const dlChain& c = chains[sel];
  qFill("dl.name", c.Name, 60);
  qFill("dl.id", c.ID, dlMostIDChars);
  kit.setChoice("dl.end", c.End);
  kit.setCheck("dl.any", c.Any);
  for (int j = 0; j < static_cast<int>(chains.size()); ++j)
    kit.setCheck(dlid({"pre", j}),
                 std::find(c.Needs.begin(), c.Needs.end(), chains[j].ID) != c.Needs.end());
  qFill("dl.len", std::to_string(c.Days.size()), 3);
  // A chain of 14 days with day at 20 moves it to 13, the last valid index.
  if (day >= static_cast<int>(c.Days.size())) day = std::max(0, static_cast<int>(c.Days.size()) - 1);
}

void dailyEditor::read() {
  // The widgets hold another editor's values while it owns them.
  if (!loaded || dlOwner != this) return;
  problem.clear();
  on = kit.checks["dl.on"];
  ret = kit.choice("dl.ret");
  const auto a = dlWhole((kit.value("dl.away")));
  // A refused number leaves away at its last good value; only problem tells that the box holds
  // something else.
  if (a && *a >= 1 && *a <= dlMostAway)
    away = *a;
  else
    problem = "Away days is a whole number from 1 to 365.";
  // The settings above belong to the whole setup and are read even when there is no chain.
  if (sel < 0 || sel >= static_cast<int>(chains.size())) return;
  dlChain& c = chains[sel];
  c.Name = dlTrim(kit.value("dl.name"));
  if (!c.saved) {
    if (c.idAuto) {
      // While the box still holds the last generated id, the id follows the name: "Spring" gives
      // "spring", and "Spring Gift" then gives "spring-gift". Any other text in the box ends this
      // for the chain.
      if (dlTrim(kit.value("dl.id")) == c.lastGen) {
        const std::string gen = makeID(c.Name, sel);
        if (gen != c.lastGen) {
          c.lastGen = gen;
          qFill("dl.id", gen, dlMostIDChars);
        }
      } else {
        c.idAuto = false;
      }
    }
    // A typed id is taken once the box is left or Enter pressed: taken at
    // each keystroke, an id that passes through another chain's id would
    // carry that chain's dependants along to the next one typed.
    if (kit.focus != "dl.id" || kit.submitted("dl.id")) commitID();
  }
  c.End = kit.choice("dl.end") == "restart" ? "restart" : "finish";
  c.Any = kit.checks["dl.any"];
  // Rebuilt from the boxes, so needs come out in the order of the chains, and an id that matches
  // no other chain drops out.
  c.Needs.clear();
  for (int j = 0; j < static_cast<int>(chains.size()); ++j)
    if (j != sel && kit.checks[dlid({"pre", j})]) c.Needs.push_back(chains[j].ID);
}

// The old id has to stay in c.ID until every reference is moved, since it is what they are matched
// against. If chain 2 needs "spring" and that id becomes "easter", chain 2 then needs "easter".
void dailyEditor::commitID() {
  if (!loaded || dlOwner != this || sel < 0 || sel >= static_cast<int>(chains.size())) return;
  dlChain& c = chains[sel];
  if (c.saved) return;
  const std::string id = dlTrim(kit.value("dl.id"));
  if (id == c.ID) return;
  for (dlChain& o : chains)
    for (std::string& n : o.Needs)
      if (n == c.ID) n = id;
  if (ret == c.ID) {
    ret = id;
    // The widget must change along with ret, because read takes ret from it and would bring the
    // old id back.
    kit.setChoice("dl.ret", id);
  }
  c.ID = id;
}

// "Spring & Summer!" becomes "spring-summer": a run of other characters turns into one dash,
// written only once a further id character follows, so none leads or trails. Bytes outside ASCII
// act as separators too.
std::string dailyEditor::makeID(std::string_view name, int self) const {
  std::string base;
  bool run = false;
  for (char ch : name) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (idChar(c)) {
      if (run && !base.empty()) base += '-';
      run = false;
      base += c;
    } else {
      run = true;
    }
  }
  base = trimDashes(base);
  if (base.empty()) base = "chain";
  if (base.size() > static_cast<size_t>(dlMostIDChars)) {
    // The cut can fall just after a dash, which is then removed.
    base.resize(dlMostIDChars);
    while (!base.empty() && base.back() == '-') base.pop_back();
  }
  auto taken = [&](const std::string& id) {
    for (int i = 0; i < static_cast<int>(chains.size()); ++i)
      if (i != self && chains[i].ID == id) return true;
    return false;
  };
  if (!taken(base)) return base;
  // If "spring" is taken the next try is "spring-2". A base of 24 characters is cut to 22 to make
  // room for "-2". Each number gives a different id and the chains are finite, so the loop ends.
  for (int n = 2;; ++n) {
    const std::string suffix = "-" + std::to_string(n);
    std::string head = base;
    if (head.size() + suffix.size() > static_cast<size_t>(dlMostIDChars))
      head.resize(dlMostIDChars - suffix.size());
    if (!taken(head + suffix)) return head + suffix;
  }
}

// Works on the members alone and stops at the first problem in chain order; chains are numbered
// from 1 in the texts.
dlBuilt dailyEditor::build() const {
  json list = json::array();
  for (size_t i = 0; i < chains.size(); ++i) {
    const dlChain& c = chains[i];
    const std::string head = "Chain " + std::to_string(i + 1);
    // Trimmed here as well, since read only trims the name of the selected chain.
    const std::string name = dlTrim(c.Name);
    if (name.empty()) return {nullptr, head + ": give the chain a name."};
    if (!goodID(c.ID)) return {nullptr, head + ": the id is lowercase letters, digits, - and _, up to 24 characters."};
    // Only earlier chains are compared, so of two equal ids the later one is reported: chains 1
    // and 3 give "Chain 3".
    for (size_t j = 0; j < i; ++j)
      if (chains[j].ID == c.ID) return {nullptr, head + ": another chain has the same id."};
    json days = json::array();
    for (const dlDay& d : c.Days) {
      for (const dlReward* r : {&d.Prem, &d.Reg}) {
        if (r->Months > dlMostMonths) return {nullptr, head + ": months of membership are 0 to 24."};
        if (r->QMC > dlMostQMC) return {nullptr, head + ": QMC is 0 to 1,000,000."};
      }
      days.push_back({{"premium", dlJSON(d.Prem)}, {"regular", dlJSON(d.Reg)}});
    }
    list.push_back({{"id", c.ID},
                    {"name", name},
                    {"end", c.End},
                    {"needs", c.Needs.empty() ? json::array() : json(c.Needs)},
                    {"needs_any", c.Any},
                    {"days", std::move(days)}});
  }
  // The returning chain is sent only if a chain still has that id; otherwise the text is empty.
  std::string r;
  for (const dlChain& c : chains)
    if (c.ID == ret) r = ret;
  json setup = {{"on", master ? false : on},
                {"chains", chains.empty() ? json(nullptr) : std::move(list)},
                {"return_chain", r},
                {"away_days", away}};
  return {std::move(setup), ""};
}

// The problem found by read goes first, because build sees only the last good away days and would
// succeed with them.
dlBuilt dailyEditor::collect() {
  read();
  if (!problem.empty()) return {nullptr, problem};
  return build();
}

namespace {

// Every member of a reward and an item: a member added to them is to be
// compared here too.
static_assert(sizeof(dlItem) == sizeof(std::string) + sizeof(std::int64_t));
static_assert(sizeof(dlReward) == 7 * sizeof(std::int64_t) + sizeof(std::vector<dlItem>));
bool sameReward(const dlReward& a, const dlReward& b) {
  if (a.Food != b.Food || a.Iron != b.Iron || a.Gold != b.Gold || a.Wood != b.Wood || a.Months != b.Months ||
      a.QMC != b.QMC || a.Score != b.Score || a.Items.size() != b.Items.size())
    return false;
  for (std::size_t i = 0; i < a.Items.size(); ++i)
    if (a.Items[i].ID != b.Items[i].ID || a.Items[i].N != b.Items[i].N) return false;
  return true;
}

}  // namespace

bool dlSameDays(const std::vector<dlDay>& a, const std::vector<dlDay>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!sameReward(a[i].Prem, b[i].Prem) || !sameReward(a[i].Reg, b[i].Reg)) return false;
  return true;
}

// The members saved, idAuto and lastGen are left out because build does not read them. One that
// build starts to read must be added here, or collectShown would go on returning an outdated
// setup.
bool dlSameChains(const std::vector<dlChain>& a, const std::vector<dlChain>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].ID != b[i].ID || a[i].Name != b[i].Name || a[i].End != b[i].End || a[i].Needs != b[i].Needs ||
        a[i].Any != b[i].Any || !dlSameDays(a[i].Days, b[i].Days))
      return false;
  return true;
}

const dlBuilt& dailyEditor::collectShown() {
  read();
  if (!problem.empty()) {
    // Forces a build once the problem is gone. If away is 30, "abc" is typed and then 30 again,
    // every compared value is unchanged, yet shown.built still holds the problem.
    shown.made = false;
    shown.built = {nullptr, problem};
    shown.key = keyOf(shown.built);
    return shown.built;
  }
  if (!shown.made || shown.ret != ret || shown.on != on || shown.master != master || shown.away != away ||
      !dlSameChains(shown.chains, chains)) {
    shown.built = build();
    shown.key = keyOf(shown.built);
    shown.chains = chains;
    shown.ret = ret;
    shown.on = on;
    shown.master = master;
    shown.away = away;
    shown.made = true;
  }
  return shown.built;
}

// A setup's text starts with a brace, so the "!" keeps a problem from ever equalling one.
std::string dailyEditor::keyOf(const dlBuilt& b) {
  // The library's objects keep their keys sorted, so equal setups give
  // equal texts whatever order the keys were set in.
  return b.problem.empty() ? b.setup.dump() : "!" + b.problem;
}

// Does not read the widgets, so apply can use it while another editor owns them.
std::string dailyEditor::key() const { return keyOf(build()); }

// Leaves same empty for the master and until both documents are there.
void dailyEditor::recompare() {
  same.clear();
  if (master || !data.is_object() || !mrep.is_object()) return;
  same = dlCanon(loose::at(data, "setup")) == dlCanon(loose::at(mrep, "setup")) ? "same" : "own";
}

void dailyEditor::askAbout(std::string_view text, std::string_view ok, std::string_view kind,
                           std::function<void()> yes) {
  // Only the dialog holds the token: it lives exactly as long as the
  // question is on screen.
  auto token = std::make_shared<const char>(0);
  // The weak pointer expires when the dialog lets go of the callback below, which captures the
  // token only to keep it alive.
  asking = token;
  askingWorld = world;
  confirm(text, ok, kind, [token, yes = std::move(yes)] {
    if (yes) yes();
  });
}

void dailyEditor::closeStaleQuestion(adminScene& s) {
  // An expired token means this editor's question is gone, so a dialog now open belongs to
  // something else and must stay.
  if (master || asking.expired()) return;
  if (world == askingWorld && s.worlds && s.worlds->sel == askingWorld) return;
  asking.reset();
  if (kit.modal) kit.modal->finish(false);
}

// Makes a new list on each call, and itemName does so for every name it looks up.
std::vector<opt> dailyEditor::itemOpts() const {
  std::vector<opt> out;
  const json src = !itemsList.empty() ? json(itemsList) : ja(kept("items"));
  for (const json& raw : src) {
    const json e = raw.is_object() ? raw : json::object();
    out.push_back({loose::text(e, "value"), loose::text(e, "name")});
  }
  return out;
}

std::string dailyEditor::itemName(const std::string& id) const {
  for (const opt& o : itemOpts())
    if (o.v == id) return o.t;
  // An id without an entry is shown as itself.
  return id;
}

}  // namespace qm::desk
