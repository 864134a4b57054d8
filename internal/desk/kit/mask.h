// The confidential-text mask: while the staff console's hide switch is on,
// e-mail addresses, network addresses, browser user agents and device keys
// in any drawn text are replaced by "[hidden]".
#pragma once

#include <string>
#include <string_view>

namespace qm::desk {

// The confidential-text switch; the staff console turns it on for its own drawing.
inline bool hideOn = false;

// What withMask returns: puts the switch back as it was when it ends (or at
// restore, whichever comes first).
class [[nodiscard]] maskGuard {
 public:
  explicit maskGuard(bool previous) : was(previous) {}
  maskGuard(maskGuard&& o) noexcept : was(o.was), armed(o.armed) { o.armed = false; }
  maskGuard(const maskGuard&) = delete;
  maskGuard& operator=(const maskGuard&) = delete;
  maskGuard& operator=(maskGuard&&) = delete;
  ~maskGuard();
  void restore();

 private:
  bool was;
  bool armed = true;
};

// Sets the switch to on for as long as the returned guard lives; the
// console's draw turns it to its own switch, a text field's draw off.
maskGuard withMask(bool on);

// Whether mask could change s: the switch is on, s is not empty and holds
// one of "@", ".", ":", "/" or "=". Cheap; lets callers skip a copy.
bool maskNeeded(std::string_view s);

// s with its confidential parts replaced by "[hidden]" while hideOn is set;
// s unchanged otherwise. Never fails.
std::string mask(std::string_view s);

}  // namespace qm::desk
