// A strict JSON reader that decodes straight from the text, without building
// a document: entity changes are the bulk of what the world link carries, and
// a document per change costs several times the decoding itself. It accepts
// what RFC 8259 accepts (UTF-8 checked, no trailing text), reads integers
// exactly, and refuses nesting deeper than MaxDepth. Internal to Map.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

namespace qm::game::pull {

inline constexpr int MaxDepth = 256;

// A number as written: an integer that fits 64 bits (negative or not), or
// anything else (a fraction, an exponent, a larger integer) as a real.
struct Number {
  enum Kind { Neg, Pos, Real } kind = Pos;
  int64_t neg = 0;
  uint64_t pos = 0;
  double real = 0;
};

class reader {
 public:
  explicit reader(std::string_view s) : p_(s.data()), end_(s.data() + s.size()) {}

  // Skips white space and tells the next character (0 at the end).
  char peek() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    return p_ < end_ ? *p_ : '\0';
  }
  bool eat(char c) {
    if (peek() != c) return false;
    ++p_;
    return true;
  }
  bool atEnd() { return peek() == '\0' && p_ == end_; }
  bool literal(std::string_view w) {
    peek();
    if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }
  bool null() { return peek() == 'n' && literal("null"); }

  // A string into out (its escapes decoded); false when it is no valid string.
  bool string(std::string& out);
  bool number(Number& n);
  // Skips one value of any kind.
  bool skip(int depth = 0);

  // Walks an object: calls fn(key) with the reader at the member's value;
  // fn reads the value and returns false to stop with a failure.
  template <class F>
  bool object(F fn) {
    if (!eat('{')) return false;
    if (eat('}')) return true;
    std::string key;
    for (;;) {
      if (peek() != '"' || !string(key) || !eat(':')) return false;
      if (!fn(std::string_view(key))) return false;
      if (eat(',')) continue;
      return eat('}');
    }
  }
  // Walks an array: fn() reads one item, false to stop with a failure.
  template <class F>
  bool array(F fn) {
    if (!eat('[')) return false;
    if (eat(']')) return true;
    for (;;) {
      if (!fn()) return false;
      if (eat(',')) continue;
      return eat(']');
    }
  }

  template <class T>
  bool integer(T& dst) {
    static_assert(std::is_integral_v<T>);
    Number n;
    if (!number(n)) return false;
    if (n.kind == Number::Pos) {
      if (n.pos > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
      dst = static_cast<T>(n.pos);
      return true;
    }
    if (n.kind == Number::Neg) {
      if constexpr (std::is_signed_v<T>) {
        if (n.neg < std::numeric_limits<T>::min()) return false;
        dst = static_cast<T>(n.neg);
        return true;
      }
    }
    return false;
  }

 private:
  bool utf8(std::string& out);
  const char* p_;
  const char* end_;
};

}  // namespace qm::game::pull
