/*
 * Keeps the books for polling and sends nothing itself: the caller passes the time in, calls begin
 * when due says so and hands each reply to accept. due notes the wanted key even while a request
 * is out, which lets accept see that the page has moved on.
 */
#include "internal/desk/console/frame/poller.h"

#include <algorithm>
#include <utility>

namespace qm::desk {

std::string sortedQuery(auth::QueryPairs pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return auth::query(pairs);
}

std::chrono::milliseconds poller::wait() const {
  auto w = period;
  // Stopping at longest keeps w from overflowing after many failures: from 1 s with a longest of 5
  // s, it doubles to 8 s and is cut to 5 s.
  for (int i = 0; i < failures && w < longest; ++i) w *= 2;
  return std::min(w, longest);
}

bool poller::due(clock::time_point now, std::string_view k) {
  wanted = std::string(k);
  if (busy) return false;
  if (!asked || k != key) return true;
  return now - at >= wait();
}

std::uint64_t poller::begin(clock::time_point now, std::string k) {
  busy = true;
  asked = true;
  at = now;
  wanted = k;
  key = std::move(k);
  return ++seq;
}

bool poller::accept(std::uint64_t n, bool ok) {
  // An older reply leaves busy set, since the newer request is still out.
  if (n != seq) return false;
  busy = false;
  failures = ok ? 0 : failures + 1;
  return key == wanted;
}

void poller::reset() { asked = false; }

}  // namespace qm::desk
