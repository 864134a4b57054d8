/*
 * Loads skin profiles from disk and works out from them how an element looks in a given state and
 * where its image files are. Load parses one profile per folder and hands the whole set to
 * Store::Replace; Resolve and ImagePath then look in the active profile first and in "default"
 * second. Resolve stacks partial states with State::Over, in which an empty text or a 0 means "not
 * set", and ProfileJSON leaves such values out when it writes a profile. Readers of the store take
 * its mutex shared, while Replace and SetActive take it exclusively and raise the revision.
 */
#include "internal/skin/skin.h"

#include <fmt/core.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/jsontext/parse.h"

namespace qm::skin {

namespace fs = std::filesystem;
using json = nlohmann::json;

// ---- states ----

State State::Over(const State& o) const {
  // Starts from the receiver and lets o replace what o sets. Since 0 and empty mean "not set", a
  // layer cannot reset a value to them: a Radius of 4 under a layer with Radius 0 stays 4.
  State r = *this;
  auto str = [](std::string& dst, const std::string& src) {
    if (!src.empty()) dst = src;
  };
  auto num = [](double& dst, double src) {
    if (src != 0) dst = src;
  };
  str(r.Fill, o.Fill);
  str(r.Fill2, o.Fill2);
  str(r.Image, o.Image);
  str(r.Mode, o.Mode);
  // The four numbers are taken as one value, not side by side: {0, 0, 5, 0} over {1, 2, 3, 4}
  // gives {0, 0, 5, 0}.
  if (o.Slice[0] != 0 || o.Slice[1] != 0 || o.Slice[2] != 0 || o.Slice[3] != 0) r.Slice = o.Slice;
  if (o.Slots && !o.Slots->empty()) {
    // A fresh map: the receiver's map may be shared with other states.
    auto merged = Slots ? std::make_shared<std::map<std::string, std::string>>(*Slots)
                        : std::make_shared<std::map<std::string, std::string>>();
    for (const auto& [slot, file] : *o.Slots) {
      // Slots merge by name, and here an empty text does have a meaning: it removes the slot
      // inherited from the layer below.
      if (file.empty()) {
        merged->erase(slot);
      } else {
        (*merged)[slot] = file;
      }
    }
    r.Slots = std::move(merged);
  }
  str(r.Border, o.Border);
  num(r.BorderW, o.BorderW);
  num(r.Radius, o.Radius);
  str(r.Text, o.Text);
  num(r.TextSize, o.TextSize);
  str(r.Font, o.Font);
  num(r.Shadow, o.Shadow);
  str(r.Inner, o.Inner);
  num(r.InnerGap, o.InnerGap);
  str(r.Light, o.Light);
  str(r.Shade, o.Shade);
  return r;
}

bool State::operator==(const State& o) const {
  // A null map and an empty one count as equal, and maps are compared by content, not by pointer.
  // The static object gives both references something to bind to when a map is missing.
  static const std::map<std::string, std::string> none;
  const auto& a = Slots ? *Slots : none;
  const auto& b = o.Slots ? *o.Slots : none;
  return Fill == o.Fill && Fill2 == o.Fill2 && Image == o.Image && Mode == o.Mode && Slice == o.Slice && a == b &&
         Border == o.Border && BorderW == o.BorderW && Radius == o.Radius && Text == o.Text &&
         TextSize == o.TextSize && Font == o.Font && Shadow == o.Shadow && Inner == o.Inner &&
         InnerGap == o.InnerGap && Light == o.Light && Shade == o.Shade;
}

// Key("button", true) gives "button@mobile", the name under which a profile lists the mobile form
// of an element.
std::string Key(std::string_view name, bool mobile) {
  std::string k(name);
  if (mobile) k += "@mobile";
  return k;
}

std::string stemmed(std::string_view file) {
  for (size_t i = file.size(); i-- > 0;) {
    char c = file[i];
    if (c == '/' || c == '\\') break;
    if (c == '.') return fmt::format("{}@mobile{}", file.substr(0, i), file.substr(i));
  }
  return fmt::format("{}@mobile", file);
}

// ---- the store ----

int Store::Rev() const {
  // The number rises with each Replace and SetActive, so a caller can compare it with a remembered
  // one to notice a change.
  std::shared_lock lock(mu);
  return rev;
}

// The order of priority is active mobile, active plain, default mobile, default plain. The profile
// outweighs the state: a Fill in the active profile's "normal" beats a Fill that "default" gives
// for the requested state. When no layer matches, the result is an untouched State and false.
std::pair<State, bool> Store::Resolve(std::string_view name, std::string_view state, bool mobile) const {
  std::shared_lock lock(mu);
  struct layer {
    // A plain pointer is enough because the shared lock is held to the end of Resolve, so Replace
    // cannot release the profile meanwhile.
    const Profile* p;
    std::string key;
  };
  // Two profiles with two keys each fill at most four places.
  layer layers[4];
  int n = 0;
  auto add = [&](std::string_view profile) {
    auto it = profiles.find(profile);
    // Replace takes the map as it is given, so an entry may hold a null pointer; it is treated
    // like a missing profile.
    if (it == profiles.end() || !it->second) return;
    if (mobile) layers[n++] = {it->second.get(), Key(name, true)};
    layers[n++] = {it->second.get(), std::string(name)};
  };
  add(active);
  if (active != "default") add("default");

  State out;
  bool found = false;
  // Lowest priority first, so that every later layer overrides the earlier.
  for (int i = n - 1; i >= 0; --i) {
    auto el = layers[i].p->Elements.find(layers[i].key);
    if (el == layers[i].p->Elements.end()) continue;
    // "normal" is the base for the other states: if it sets Fill and Text and the requested state
    // sets just Fill, Text is kept. This also makes found true when the element lacks the
    // requested state.
    if (auto st = el->second.find("normal"); st != el->second.end()) {
      out = out.Over(st->second);
      found = true;
    }
    if (state != "normal") {
      if (auto st = el->second.find(state); st != el->second.end()) {
        out = out.Over(st->second);
        found = true;
      }
    }
  }
  return {std::move(out), found};
}

namespace {

// A file name from a profile names a file below the images folder and
// nothing else: no root, no drive, no step upwards.
bool plainRelative(std::string_view file) {
  if (file.empty() || file[0] == '/' || file[0] == '\\') return false;
  if (file.find(':') != std::string_view::npos) return false;  // "C:…", "C:\…" and stream names
  size_t from = 0;
  for (;;) {
    size_t at = file.find_first_of("/\\", from);
    std::string_view part = file.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    // Only a whole part equal to ".." is refused, after either kind of separator: "a\..\b" fails,
    // "a/..b" passes.
    if (part == "..") return false;
    if (at == std::string_view::npos) return true;
    from = at + 1;
  }
}

// The error_code form keeps a missing or unreadable path from throwing; it simply counts as not
// there. Directories are refused, so a folder named like an image is not returned.
bool fileExists(const fs::path& p) {
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

// folder/images/file, cleaned, when it stays inside folder/images.
std::optional<fs::path> below(const std::string& folder, std::string_view file) {
  std::string rel(file);
  for (char& c : rel) {
    // Where the platform separates with '/', a backslash is an ordinary character in a name.
    // Converting both lets "icons\ok.png" from a profile find the same file on each platform.
    if (c == '\\' || c == '/') c = fs::path::preferred_separator;
  }
  fs::path base = (fs::path(folder) / "images").lexically_normal();
  fs::path full = (base / rel).lexically_normal();
  fs::path inside = full.lexically_relative(base);
  // Both paths are normalised first, so a path that leaves the base shows ".." as its first part:
  // for the base "s/images", the path "s/other.png" becomes "../other.png".
  if (inside.empty() || *inside.begin() == "..") return std::nullopt;
  return full;
}

}  // namespace

// Tries the mobile file and then the plain one in the active profile before going on to "default",
// so a plain image of the active profile wins over a mobile one of "default". An empty result
// means that no file was found or the name was refused.
std::string Store::ImagePath(std::string_view file, bool mobile) const {
  if (file.empty() || !plainRelative(file)) return {};
  std::vector<std::string> dirs;
  {
    // The lock covers just the copying of the folder names. The disk is searched after it is
    // released, so slow file access does not hold up Replace, and the copies stay valid if the
    // profiles are replaced meanwhile.
    std::shared_lock lock(mu);
    auto add = [&](std::string_view profile) {
      auto it = profiles.find(profile);
      if (it != profiles.end() && it->second) dirs.push_back(it->second->Dir);
    };
    add(active);
    if (active != "default") add("default");
  }
  std::string mobileName = mobile ? stemmed(file) : std::string();
  for (const std::string& dir : dirs) {
    if (mobile) {
      if (auto p = below(dir, mobileName); p && fileExists(*p)) return p->string();
    }
    if (auto p = below(dir, file); p && fileExists(*p)) return p->string();
  }
  return {};
}

// Profiles and active name change under one lock, so no reader sees the new set with the old name.
// The name is not checked: if it is unknown, lookups skip it and use "default".
void Store::Replace(std::map<std::string, std::shared_ptr<const Profile>, std::less<>> all, std::string activeName) {
  std::unique_lock lock(mu);
  profiles = std::move(all);
  active = std::move(activeName);
  ++rev;
}

void Store::SetActive(std::string activeName) {
  std::unique_lock lock(mu);
  active = std::move(activeName);
  ++rev;
}

// ---- colours ----

std::optional<Color> ParseColor(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  size_t a = s.find_first_not_of(blanks);
  if (a == std::string_view::npos) return std::nullopt;
  // At least one character is not blank at this point, so find_last_not_of finds a position.
  s = s.substr(a, s.find_last_not_of(blanks) - a + 1);
  if (!s.empty() && s[0] == '#') s.remove_prefix(1);
  std::string digits(s);
  // The short form doubles its digits: "#1af" is read as "11aaff".
  if (digits.size() == 3) digits = {s[0], s[0], s[1], s[1], s[2], s[2]};
  if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : digits) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return std::nullopt;
    // Eight digits of four bits fill the 32 bits exactly, so no digit is shifted out.
    v = v << 4 | static_cast<uint32_t>(d);
  }
  // Without an alpha the colour is opaque: "#112233" becomes 0x112233ff, from which the top byte
  // gives red, 0x11.
  if (digits.size() == 6) v = v << 8 | 0xff;
  return Color{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
               static_cast<uint8_t>(v)};
}

// Alpha is left out at 255, the value ParseColor assumes for six digits, so a colour survives
// being written and read again.
std::string FormatColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (a == 255) return fmt::format("#{:02x}{:02x}{:02x}", r, g, b);
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", r, g, b, a);
}

// ---- profile files ----

namespace {

// Collects the first fault while a profile is read. The callers set where to the current element
// and state, which gives messages such as: element "button", state "hover": "radius" must be a
// number.
struct reader {
  std::string where;
  std::string err;

  // Keeps the first fault and drops later ones. The constant false lets readState report and
  // return in one statement.
  bool fail(std::string_view key, std::string_view want) {
    if (err.empty()) err = fmt::format("{}\"{}\" must be {}", where, key, want);
    return false;
  }
  // A missing key and a null both leave dst as it was. A wrong type is recorded in err and does
  // not stop the caller, so err has to be looked at afterwards; number works the same way.
  void text(const json& o, const char* key, std::string& dst) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return;
    if (!it->is_string()) {
      fail(key, "a text");
      return;
    }
    dst = it->get<std::string>();
  }
  void number(const json& o, const char* key, double& dst) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return;
    if (!it->is_number()) {
      fail(key, "a number");
      return;
    }
    dst = it->get<double>();
  }
};

// On false the state may be partly filled and must not be used.
bool readState(reader& rd, const json& o, State& st) {
  if (!o.is_object()) return rd.fail("", "an object");
  rd.text(o, "fill", st.Fill);
  rd.text(o, "fill2", st.Fill2);
  rd.text(o, "image", st.Image);
  rd.text(o, "mode", st.Mode);
  if (auto it = o.find("slice"); it != o.end() && !it->is_null()) {
    if (!it->is_array() || it->size() != 4) return rd.fail("slice", "a list of four numbers");
    for (size_t i = 0; i < 4; ++i) {
      // The type is tested before get<double>, which would throw on a text.
      if (!(*it)[i].is_number()) return rd.fail("slice", "a list of four numbers");
      st.Slice[i] = (*it)[i].get<double>();
    }
  }
  if (auto it = o.find("slots"); it != o.end() && !it->is_null()) {
    if (!it->is_object()) return rd.fail("slots", "an object of texts");
    auto m = std::make_shared<std::map<std::string, std::string>>();
    for (const auto& [slot, file] : it->items()) {
      if (!file.is_string()) return rd.fail("slots", "an object of texts");
      (*m)[slot] = file.get<std::string>();
    }
    // An empty object leaves Slots null, the same as a missing key.
    if (!m->empty()) st.Slots = std::move(m);
  }
  rd.text(o, "border", st.Border);
  rd.number(o, "border_w", st.BorderW);
  rd.number(o, "radius", st.Radius);
  rd.text(o, "text", st.Text);
  rd.number(o, "text_size", st.TextSize);
  rd.text(o, "font", st.Font);
  rd.number(o, "shadow", st.Shadow);
  rd.text(o, "inner", st.Inner);
  rd.number(o, "inner_gap", st.InnerGap);
  rd.text(o, "light", st.Light);
  rd.text(o, "shade", st.Shade);
  return rd.err.empty();
}

// The counterpart of readState: the keys must match in both, or a value is lost between writing
// and reading.
json stateJSON(const State& st) {
  json o = json::object();
  auto str = [&](const char* k, const std::string& v) {
    if (!v.empty()) o[k] = v;
  };
  auto num = [&](const char* k, double v) {
    if (v != 0) o[k] = v;
  };
  str("fill", st.Fill);
  str("fill2", st.Fill2);
  str("image", st.Image);
  str("mode", st.Mode);
  if (st.Slice != std::array<double, 4>{}) o["slice"] = st.Slice;
  // Slots with an empty file are written too, because Over needs them to remove an inherited slot.
  if (st.Slots && !st.Slots->empty()) o["slots"] = *st.Slots;
  str("border", st.Border);
  num("border_w", st.BorderW);
  num("radius", st.Radius);
  str("text", st.Text);
  num("text_size", st.TextSize);
  str("font", st.Font);
  num("shadow", st.Shadow);
  str("inner", st.Inner);
  num("inner_gap", st.InnerGap);
  str("light", st.Light);
  str("shade", st.Shade);
  return o;
}

}  // namespace

std::expected<Profile, std::string> ParseProfile(std::string_view text) {
  json doc = jsontext::Parse(text);
  if (doc.is_discarded()) return std::unexpected(std::string("skin: the profile is not valid JSON"));
  if (!doc.is_object()) return std::unexpected(std::string("skin: the profile must be a JSON object"));
  Profile p;
  reader rd;
  rd.text(doc, "name", p.Name);
  rd.text(doc, "description", p.Description);
  if (auto it = doc.find("elements"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) rd.fail("elements", "an object");
    for (const auto& [key, states] : it->items()) {
      // Stops before the first element if the name, the description or "elements" itself was
      // faulty, and after an element in which a state failed.
      if (!rd.err.empty()) break;
      if (!states.is_object()) {
        rd.where = fmt::format("element \"{}\": ", key);
        rd.fail("", "an object of states");
        break;
      }
      Element el;
      for (const auto& [name, st] : states.items()) {
        rd.where = fmt::format("element \"{}\", state \"{}\": ", key, name);
        State s;
        // This leaves just the inner loop, so the unfinished element is still added below. It does
        // not get out, because the check of err at the end rejects the whole profile.
        if (!readState(rd, st, s)) break;
        el.emplace(name, std::move(s));
      }
      p.Elements.emplace(key, std::move(el));
    }
  }
  if (!rd.err.empty()) return std::unexpected("skin: " + rd.err);
  return p;
}

// The name and "elements" are written even when empty. Dir is left out, since Load sets it from
// the folder.
std::string ProfileJSON(const Profile& p) {
  json doc = json::object();
  doc["name"] = p.Name;
  if (!p.Description.empty()) doc["description"] = p.Description;
  json els = json::object();
  for (const auto& [key, el] : p.Elements) {
    json states = json::object();
    for (const auto& [name, st] : el) states[name] = stateJSON(st);
    els[key] = std::move(states);
  }
  doc["elements"] = std::move(els);
  // dump throws if a text is not valid UTF-8.
  return doc.dump(2);
}

// One bad profile does not stop the others: it adds a line to problems and is left out. The store
// is set even if nothing could be loaded.
Loaded Load(const std::string& root, std::string activeName) {
  Loaded out;
  out.store = std::make_shared<Store>();
  out.store->Root = root;
  std::map<std::string, std::shared_ptr<const Profile>, std::less<>> all;
  std::error_code ec;
  // No skins folder is the normal case: an empty store, and no problem.
  if (fs::is_directory(root, ec)) {
    fs::directory_iterator it(root, ec), end;
    if (ec) out.problems.push_back(fmt::format("skin: cannot list the skins folder {}: {}", root, ec.message()));
    for (; !ec && it != end; it.increment(ec)) {
      // A separate error code, because ec controls the loop: a fault in one entry must not end the
      // listing.
      std::error_code e2;
      if (!it->is_directory(e2)) continue;
      fs::path file = it->path() / "profile.json";
      // A folder without a profile.json is passed over without a problem being noted.
      if (!fileExists(file)) continue;
      // The folder name, not the "name" in the JSON, is the key for the active profile and the
      // fallback, so the fallback has to lie in a folder called "default".
      std::string name = it->path().filename().string();
      std::ifstream in(file, std::ios::binary);
      if (!in.is_open()) {
        out.problems.push_back(fmt::format("skin: cannot read the profile {}", file.string()));
        continue;
      }
      std::stringstream text;
      text << in.rdbuf();
      auto p = ParseProfile(text.str());
      if (!p) {
        out.problems.push_back(fmt::format("{} (profile \"{}\", {}); it is left out", p.error(), name, file.string()));
        continue;
      }
      // Set before the profile is moved into a shared const object, after which it can no longer
      // be changed. ImagePath looks for "images" below this folder.
      p->Dir = it->path().string();
      all.emplace(name, std::make_shared<const Profile>(std::move(*p)));
    }
  }
  out.store->Replace(std::move(all), std::move(activeName));
  return out;
}

}  // namespace qm::skin
