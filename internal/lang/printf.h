// The one printf-style formatter for translations and server texts. It
// takes typed arguments, never C varargs: a verb without a matching
// argument, or an argument of the wrong kind, gives a visible mark in the
// text ("%!d(MISSING)", "%!d(string=x)"), and extra arguments are listed at
// the end ("%!(EXTRA int=3)"), so a faulty format can never crash or read
// past the arguments.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace qm::lang {

// One argument: a signed or unsigned integer, a real, a text or a flag.
class Arg {
 public:
  enum class Kind { Int, Uint, Real, Text, Bool };

  template <class I>
    requires(std::is_integral_v<I> && std::is_signed_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
  Arg(I v) : kind_(Kind::Int), i_(static_cast<int64_t>(v)) {}
  template <class U>
    requires(std::is_integral_v<U> && std::is_unsigned_v<U> && !std::is_same_v<U, bool>)
  Arg(U v) : kind_(Kind::Uint), u_(static_cast<uint64_t>(v)) {}
  Arg(double v) : kind_(Kind::Real), d_(v) {}
  // A float keeps its own precision for the shortest form of %v and %g.
  Arg(float v) : kind_(Kind::Real), d_(v), single_(true) {}
  Arg(bool v) : kind_(Kind::Bool), b_(v) {}
  Arg(const char* s) : kind_(Kind::Text), s_(s ? s : "") {}
  Arg(std::string_view s) : kind_(Kind::Text), s_(s) {}
  Arg(const std::string& s) : kind_(Kind::Text), s_(s) {}

  Kind kind() const { return kind_; }
  int64_t i() const { return i_; }
  uint64_t u() const { return u_; }
  double d() const { return d_; }
  bool b() const { return b_; }
  std::string_view s() const { return s_; }
  // Whether a real came from a float rather than a double.
  bool single() const { return single_; }

 private:
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double d_ = 0;
  bool b_ = false;
  bool single_ = false;
  std::string_view s_;  // the caller's text lives for the whole call
};

using Args = std::span<const Arg>;

// Formats with the verbs %d %s %q %v %g %x %X %f %e %c %t %%, flags - + 0 space #,
// widths and precisions (also *). Widths count code points. Never fails: every
// fault in the format or the arguments shows as a mark in the result.
std::string Sprintf(std::string_view format, Args args);

// Sprintf with the arguments given directly.
template <class... A>
std::string Format(std::string_view format, const A&... a) {
  if constexpr (sizeof...(A) == 0) {
    return Sprintf(format, {});
  } else {
    const Arg arr[] = {Arg(a)...};
    return Sprintf(format, Args(arr, sizeof...(A)));
  }
}

}  // namespace qm::lang
