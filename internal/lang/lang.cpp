#include "internal/lang/lang.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include "engine/embed.h"

namespace qm::embed {
const qm::engine::EmbeddedFS& lang();
}

namespace qm::lang {
namespace {

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using Table = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;
using Books = std::map<std::string, Table, std::less<>>;

// The package state. Built on first use rather than at static initialisation,
// so a lookup from another module's start-up never meets empty tables.
struct State {
  explicit State(Books b) : books(std::move(b)) { point(); }

  // Keeps curTable and enTable in step with books and cur; call with mu held
  // for writing. Text runs for every label of every frame, so the two tables
  // are found once per change rather than once per lookup.
  void point() {
    auto find = [&](std::string_view code) -> const Table* {
      const auto it = books.find(code);
      return it == books.end() ? nullptr : &it->second;
    };
    curTable = find(cur);
    enTable = find("en");
  }

  std::shared_mutex mu;  // over books, cur and the two table pointers
  Books books;
  std::string cur = "en";
  const Table* curTable = nullptr;
  const Table* enTable = nullptr;

  // Lock order: byEnglishMu before mu, never the reverse.
  std::mutex byEnglishMu;
  Table byEnglish;  // English text → its byte-smallest key
  bool byEnglishBuilt = false;
};

// Read and written without the locks.
std::atomic<bool> phone{false};

// The phone wording, tried in this order at each position of the text.
constexpr std::pair<std::string_view, std::string_view> kMouseToFinger[] = {
    {"right-click a unit to brew a potion", "press Potion, then tap a unit to brew one"},
    {"Hover your mouse over each resource to view your stats.", "Tap a resource to see how much of it you make an hour."},
    {"Scroll the Build menu with the mouse wheel to find", "Swipe the Build menu up and down to find"},
    {"with the mouse wheel", "with your finger"},
    {"Right-click", "Press and hold"},
    {"right-click", "press and hold"},
    {"Right click", "Press and hold"},
    {"right click", "press and hold"},
    {"The mouse wheel zooms.", "Pinch to zoom."},
    {"(scroll with the mouse wheel)", "(swipe to scroll)"},
    {"(wheel scrolls)", "(swipe to scroll)"},
    {"Wheel zooms", "Pinch zooms"},
    {"a click goes there", "a tap goes there"},
    {"one-click", "one-tap"},
    {"Click on the ", "Tap the "},
    {"Click on ", "Tap "},
    {"Click ", "Tap "},
    {"click on the ", "tap the "},
    {"click on ", "tap "},
    {"click ", "tap "},
};

// Reads one table: exactly one flat JSON object whose members are all strings.
// A SAX reader, so that a fault is an error text and never an exception.
class TableReader {
 public:
  using json = nlohmann::json;

  bool null() { return refuse("null"); }
  bool boolean(bool) { return refuse("a boolean"); }
  bool number_integer(json::number_integer_t) { return refuse("a number"); }
  bool number_unsigned(json::number_unsigned_t) { return refuse("a number"); }
  bool number_float(json::number_float_t, const json::string_t&) { return refuse("a number"); }
  bool binary(json::binary_t&) { return refuse("binary data"); }
  bool start_array(std::size_t) { return refuse("an array"); }
  bool end_array() { return false; }  // unreachable: arrays are refused at their start
  bool start_object(std::size_t) {
    if (depth_ != 0) return refuse("an object");
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool key(json::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool string(json::string_t& v) {
    if (depth_ == 0) return refuse("a string");
    table_.insert_or_assign(std::move(key_), std::move(v));  // a repeated key: the last wins
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const json::exception& ex) {
    err_ = ex.what();
    return false;
  }

  Table& table() { return table_; }
  const std::string& error() const { return err_; }

 private:
  bool refuse(std::string_view what) {
    err_ = depth_ == 0 ? fmt::format("the table is {}, not an object of strings", what)
                       : fmt::format("the text of \"{}\" is {}, not a string", key_, what);
    return false;
  }

  Table table_;
  std::string key_;
  std::string err_;
  int depth_ = 0;
};

std::expected<Table, std::string> decodeTable(std::string_view text) {
  TableReader r;
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &r)) {
    return std::unexpected(r.error().empty() ? std::string("not a JSON object of strings") : r.error());
  }
  return std::move(r.table());
}

// "de.json" → "de".
std::string codeOf(std::string_view fileName) {
  if (fileName.ends_with(".json")) fileName.remove_suffix(5);
  return std::string(fileName);
}

[[noreturn]] void fatal(const std::string& msg) {
  std::fprintf(stderr, "%s\n", msg.c_str());
  std::exit(1);
}

// The embedded tables; a fault in them is a fault of the build, so it stops
// the program.
Books loadEmbedded() {
  const auto& fs = qm::embed::lang();
  Books books;
  for (const auto& name : fs.list("")) {
    const auto data = fs.open(name);
    if (!data) fatal(fmt::format("lang: cannot read files/{}", name));
    auto t = decodeTable(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!t) fatal(fmt::format("lang: {}: {}", name, t.error()));
    books.insert_or_assign(codeOf(name), std::move(*t));
  }
  if (!books.contains("en")) fatal("lang: the default language file is missing");
  return books;
}

State& state() {
  // Never destroyed: a background thread may still look a text up while the
  // program exits.
  static State* const s = new State(loadEmbedded());
  return *s;
}

const std::string* lookup(const Table* t, std::string_view key) {
  if (t == nullptr) return nullptr;
  const auto it = t->find(key);
  return it == t->end() ? nullptr : &it->second;
}

// Call with the read lock of mu held.
void buildByEnglish(State& s) {
  s.byEnglish.clear();
  if (s.enTable != nullptr) {
    for (const auto& [key, text] : *s.enTable) {
      if (key == "_name") continue;
      // The walk's order is arbitrary; the byte-smallest key must win.
      auto [it, inserted] = s.byEnglish.try_emplace(text, key);
      if (!inserted && key < it->second) it->second = key;
    }
  }
  s.byEnglishBuilt = true;
}

std::string applyArgs(std::string text, Args args) {
  if (args.empty()) return text;
  return Sprintf(text, args);
}

}  // namespace

std::string Text(std::string_view key) {
  State& s = state();
  const bool onPhone = phone.load(std::memory_order_relaxed);
  std::shared_lock lock(s.mu);
  if (onPhone) {
    std::string pk;
    pk.reserve(key.size() + 6);
    pk.append(key).append(".phone");
    // A phone wording is used even when empty: the sentence is not for the phone.
    for (const Table* t : {s.curTable, s.enTable}) {
      if (const auto* v = lookup(t, pk)) return *v;
    }
  }
  for (const Table* t : {s.curTable, s.enTable}) {
    if (const auto* v = lookup(t, key)) return onPhone ? mouseToFinger(*v) : *v;
  }
  return std::string(key);
}

std::string Tv(std::string_view key, Args args) { return applyArgs(Text(key), args); }

std::pair<std::string, bool> pluralText(std::string_view key, int64_t n) {
  State& s = state();
  std::shared_lock lock(s.mu);
  std::string k;
  k.reserve(key.size() + 6);
  auto firstOf = [&](const Table* t, std::string_view category) -> const std::string* {
    for (std::string_view c : {category, std::string_view("other")}) {
      k.assign(key).append(".").append(c);
      if (const auto* v = lookup(t, k); v != nullptr && !v->empty()) return v;
    }
    return nullptr;
  };
  if (s.cur != "en") {
    if (const auto* v = firstOf(s.curTable, Category(s.cur, n))) return {*v, true};
  }
  if (const auto* v = firstOf(s.enTable, Category("en", n))) return {*v, true};
  return {std::string(), false};
}

std::string Nv(std::string_view key, int64_t n, Args args) {
  if (auto [text, found] = pluralText(key, n); found) return applyArgs(std::move(text), args);
  std::string text = Text(key);
  // A key with no text anywhere is shown bare: formatting it would only add marks.
  if (text == key) return text;
  return applyArgs(std::move(text), args);
}

std::string Of(std::string_view english) {
  State& s = state();
  std::string key;
  {
    std::lock_guard guard(s.byEnglishMu);
    if (!s.byEnglishBuilt) {
      std::shared_lock lock(s.mu);
      buildByEnglish(s);
    }
    const auto it = s.byEnglish.find(english);
    if (it == s.byEnglish.end()) return std::string(english);
    key = it->second;
  }
  // Outside byEnglishMu: Text takes mu.
  return Text(key);
}

std::string OfFv(std::string_view english, Args args) { return applyArgs(Of(english), args); }

std::pair<std::string, bool> Translated(std::string_view key) {
  State& s = state();
  std::shared_lock lock(s.mu);
  if (s.cur == "en") return {std::string(), false};
  if (const auto* v = lookup(s.curTable, key); v != nullptr && !v->empty()) return {*v, true};
  return {std::string(), false};
}

std::string Pick(std::string_view key, std::string_view fallback) {
  if (auto [text, found] = Translated(key); found) return std::move(text);
  return std::string(fallback);
}

std::string ObjNameKey(int64_t id) { return fmt::format("obj.{}.name", id); }
std::string ObjDescKey(int64_t id) { return fmt::format("obj.{}.desc", id); }
std::string ItemNameKey(std::string_view id) { return fmt::format("item.{}.name", id); }
std::string ItemTextKey(std::string_view id) { return fmt::format("item.{}.text", id); }

std::string ObjName(int64_t id, std::string_view english) { return Pick(ObjNameKey(id), english); }
std::string ObjDesc(int64_t id, std::string_view english) { return Pick(ObjDescKey(id), english); }
std::string ItemName(std::string_view id, std::string_view english) { return Pick(ItemNameKey(id), english); }
std::string ItemText(std::string_view id, std::string_view english) { return Pick(ItemTextKey(id), english); }
std::string RaceName(int64_t id, std::string_view english) { return Pick(fmt::format("race.{}", id), english); }

std::string JoinAnd(const std::vector<std::string>& parts) {
  if (parts.empty()) return std::string();
  if (parts.size() == 1) return parts.front();
  std::string out;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i > 0) out += ", ";
    out += parts[i];
  }
  out += Text("list.and");
  out += parts.back();
  return out;
}

std::vector<Info> Languages() {
  State& s = state();
  std::vector<Info> out;
  {
    std::shared_lock lock(s.mu);
    out.reserve(s.books.size());
    for (const auto& [code, table] : s.books) {  // the map walks in byte order of codes
      const auto* name = lookup(&table, "_name");
      out.push_back(Info{code, name != nullptr ? *name : std::string()});
    }
  }
  std::stable_partition(out.begin(), out.end(), [](const Info& i) { return i.Code == "en"; });
  return out;
}

std::string Set(std::string_view code) {
  State& s = state();
  std::unique_lock lock(s.mu);
  s.cur = s.books.contains(code) ? std::string(code) : std::string("en");
  s.point();
  return s.cur;
}

std::string Current() {
  State& s = state();
  std::shared_lock lock(s.mu);
  return s.cur;
}

void Preload() {
  static std::once_flag once;
  // The tables are built once, under the static's own guard: a lookup that
  // comes first waits for this thread's decode rather than starting another.
  // The index by English text follows (a screen that asks by it, such as the
  // build menu, would otherwise build it on its first frame); Of waits for
  // it if it comes first.
  std::call_once(once, [] {
    std::thread([] {
      State& s = state();
      std::lock_guard guard(s.byEnglishMu);
      if (!s.byEnglishBuilt) {
        std::shared_lock lock(s.mu);
        buildByEnglish(s);
      }
    }).detach();
  });
}

void Mobile(bool on) { phone.store(on, std::memory_order_relaxed); }

bool IsMobile() { return phone.load(std::memory_order_relaxed); }

std::string_view Category(std::string_view code, int64_t n) {
  // The region is cut only after the first character: "-x" stays whole.
  if (const auto cut = code.find_first_of("-_"); cut != std::string_view::npos && cut > 0) {
    code = code.substr(0, cut);
  }
  const uint64_t a = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);  // |INT64_MIN| too
  const uint64_t i10 = a % 10;
  const uint64_t i100 = a % 100;
  auto in = [](uint64_t v, uint64_t lo, uint64_t hi) { return v >= lo && v <= hi; };
  auto is = [code](std::initializer_list<std::string_view> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  };

  if (is({"id", "ja", "km", "ko", "lo", "ms", "my", "th", "vi", "zh"})) return "other";
  if (is({"fr", "hy", "pt", "kab"})) return a <= 1 ? "one" : "other";
  if (code == "he") return a == 1 ? "one" : a == 2 ? "two" : "other";
  if (code == "ar") {
    if (a == 0) return "zero";
    if (a == 1) return "one";
    if (a == 2) return "two";
    if (in(i100, 3, 10)) return "few";
    if (in(i100, 11, 99)) return "many";
    return "other";
  }
  if (is({"be", "ru", "uk"})) {
    if (i10 == 1 && i100 != 11) return "one";
    if (in(i10, 2, 4) && !in(i100, 12, 14)) return "few";
    return "many";
  }
  if (code == "pl") {
    if (a == 1) return "one";
    if (in(i10, 2, 4) && !in(i100, 12, 14)) return "few";
    return "many";
  }
  if (is({"cs", "sk"})) {
    if (a == 1) return "one";
    if (in(a, 2, 4)) return "few";
    return "other";
  }
  if (code == "lt") {
    const bool teen = in(i100, 11, 19);
    if (i10 == 1 && !teen) return "one";
    if (in(i10, 2, 9) && !teen) return "few";
    return "other";
  }
  if (code == "lv") {
    if (a == 0 || i10 == 0 || in(i100, 11, 19)) return "zero";
    if (i10 == 1 && i100 != 11) return "one";
    return "other";
  }
  if (code == "ro") {
    if (a == 1) return "one";
    if (a == 0 || in(i100, 2, 19)) return "few";
    return "other";
  }
  if (code == "sl") {
    if (i100 == 1) return "one";
    if (i100 == 2) return "two";
    if (in(i100, 3, 4)) return "few";
    return "other";
  }
  return a == 1 ? "one" : "other";
}

std::string mouseToFinger(std::string_view s) {
  // For each first byte, the pairs (as bits, in table order) that begin with
  // it: most positions of a text can begin none, and the rest only a few.
  static constexpr auto candidates = [] {
    std::array<uint32_t, 256> t{};
    for (size_t k = 0; k < std::size(kMouseToFinger); ++k) {
      t[static_cast<unsigned char>(kMouseToFinger[k].first[0])] |= uint32_t{1} << k;
    }
    return t;
  }();
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    bool replaced = false;
    const std::string_view rest = s.substr(i);
    for (uint32_t bits = candidates[static_cast<unsigned char>(s[i])]; bits != 0; bits &= bits - 1) {
      const auto& [from, to] = kMouseToFinger[std::countr_zero(bits)];
      if (rest.starts_with(from)) {
        out += to;
        i += from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += s[i++];
  }
  return out;
}

std::string loadTablesForTest(const std::vector<std::pair<std::string, std::string>>& tables) {
  Books books;
  for (const auto& [code, text] : tables) {
    auto t = decodeTable(text);
    if (!t) return fmt::format("lang: {}.json: {}", code, t.error());
    books.insert_or_assign(code, std::move(*t));
  }
  if (!books.contains("en")) return "lang: the default language file is missing";
  State& s = state();
  std::lock_guard guard(s.byEnglishMu);
  std::unique_lock lock(s.mu);
  s.books = std::move(books);
  if (!s.books.contains(s.cur)) s.cur = "en";
  s.point();
  s.byEnglish.clear();
  s.byEnglishBuilt = false;
  return std::string();
}

}  // namespace qm::lang
