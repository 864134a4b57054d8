// Skins: named profiles that restyle the elements of the interface without
// changing any drawing code. A profile maps element names ("ui.button",
// optionally with "@mobile" for the phone view) to looks per state; the store
// answers what one element looks like in one state by laying the looks of up
// to four layers (the active profile and "default", each plain and mobile)
// over each other, and finds the picture and font files a look names.
// The store knows nothing of drawing; the kit reads it (internal/desk/kit/skin.h).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qm::skin {

// The look of one element in one state. Every field is optional: an empty
// string or a zero means "not set". Colours are texts for ParseColor;
// lengths are logical pixels.
struct State {
  std::string Fill;   // fill colour; with Fill2 the top of a vertical gradient
  std::string Fill2;  // bottom colour of the gradient
  std::string Image;  // picture file below the profile's "images" folder
  std::string Mode;   // "nine" (nine-slice), "tile", anything else stretches
  std::array<double, 4> Slice{};  // nine-slice insets: left, top, right, bottom
  // Picture files for the slots "corner.tl" … "center". Shared by copies of
  // the state: nothing writes into a map it did not create.
  std::shared_ptr<const std::map<std::string, std::string>> Slots;
  std::string Border;
  double BorderW = 0;
  double Radius = 0;
  std::string Text;
  double TextSize = 0;
  std::string Font;  // font file, same folder rules as pictures
  double Shadow = 0;
  std::string Inner;  // colour of the engraved inner double line
  double InnerGap = 0;
  std::string Light;  // top highlight line
  std::string Shade;  // bottom shade line

  // This state with every field that is set in o taken from o. Slots merge:
  // o's slots are written into a copy of ours, an empty value removes one.
  State Over(const State& o) const;
  bool operator==(const State& o) const;
};

// Looks of one element by state name ("normal" is the base of the others).
using Element = std::map<std::string, State, std::less<>>;

struct Profile {
  std::string Name;
  std::string Description;
  std::map<std::string, Element, std::less<>> Elements;
  std::string Dir;  // the profile's folder; not part of its JSON
};

// name + "@mobile" when mobile, else name.
std::string Key(std::string_view name, bool mobile);
// "@mobile" inserted before the extension of the file's last path element.
std::string stemmed(std::string_view file);

struct Store {
  std::string Root;  // the store's root folder; the lookups do not read it
  mutable std::shared_mutex mu;  // guards the three fields below
  std::map<std::string, std::shared_ptr<const Profile>, std::less<>> profiles;
  std::string active;
  int rev = 0;

  // The revision, under the reader lock.
  int Rev() const;
  // The look of element name in state, all layers laid over each other;
  // found is false when no layer has the element's "normal" or state look.
  std::pair<State, bool> Resolve(std::string_view name, std::string_view state, bool mobile) const;
  // The path of an existing file below "images" of the active profile's
  // folder, then the default profile's (the mobile form first when mobile);
  // empty when there is none or the name is unsafe (absolute, a drive, "..").
  std::string ImagePath(std::string_view file, bool mobile) const;

  // Changes, under the writer lock, each raising the revision.
  void Replace(std::map<std::string, std::shared_ptr<const Profile>, std::less<>> all, std::string activeName);
  void SetActive(std::string activeName);
};

// "#rgb", "#rrggbb" or "#rrggbbaa" (the "#" and surrounding blanks optional)
// into straight RGBA; nullopt for anything else.
struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;
};
std::optional<Color> ParseColor(std::string_view s);
// Lower-case "#rrggbb", with "aa" appended when a is not 255.
std::string FormatColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// A profile from its JSON text; an error names what is wrong and where.
std::expected<Profile, std::string> ParseProfile(std::string_view json);
// The JSON text of a profile (empty fields left out).
std::string ProfileJSON(const Profile& p);

// What Load read: the store (never null) and one sentence per profile that
// could not be read, which is left out while the others load.
struct Loaded {
  std::shared_ptr<Store> store;
  std::vector<std::string> problems;
};
// Every sub-folder of root that holds a "profile.json" becomes a profile named
// after the folder, with that folder as its Dir; activeName is made active.
Loaded Load(const std::string& root, std::string activeName);

}  // namespace qm::skin
