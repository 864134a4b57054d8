// The life of a part of a scene that the scene may replace while one of the
// part's requests is on its way (a picker made anew, a form opened again):
// the part owns a lifeToken, and the request's completion, made with
// whileLives, runs only while that part is still there. The scene's own life
// is checked by whoever runs the completion; this covers the part.
#pragma once

#include <memory>
#include <utility>

namespace qm::desk {

struct lifeToken {
  std::shared_ptr<char> p = std::make_shared<char>();
  lifeToken() = default;
  // A copy (or an assignment, as a part reset to a fresh one) is another
  // part: it gets a life of its own, and the old one's requests go nowhere.
  lifeToken(const lifeToken&) : lifeToken() {}
  lifeToken& operator=(const lifeToken&) {
    p = std::make_shared<char>();
    return *this;
  }
  std::weak_ptr<char> weak() const { return p; }
};

// f, run only while the part that owns life is still there.
template <class F>
auto whileLives(const lifeToken& life, F f) {
  return [alive = life.weak(), f = std::move(f)](auto&&... a) mutable {
    if (!alive.expired()) f(std::forward<decltype(a)>(a)...);
  };
}

}  // namespace qm::desk
