// One page's polling of the login server: one request in flight at a time,
// the reply of a request that a newer one replaced (by number) or that was
// asked for other data than the page now wants (by key) dropped, and longer
// waits after failures.
//
//   if (p.due(now, key)) { auto n = p.begin(now, key); s.call("GET", key, {}, [&p, n](adminReply r) {
//       if (!p.accept(n, r.has_value())) return;  // an older reply
//       ... }); }
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/auth/path.h"

namespace qm::desk {

// A page's query with its pairs in key order (escaped by auth::query): the
// same filters give the same text whatever order a page set them in, so the
// text can serve as the poller's key.
std::string sortedQuery(auth::QueryPairs pairs);

struct poller {
  using clock = std::chrono::steady_clock;
  std::chrono::milliseconds period{30000};   // between polls while all goes well
  std::chrono::milliseconds longest{300000};  // the longest wait after failures
  std::uint64_t seq = 0;   // the number of the last request begun
  bool busy = false;       // a request is in flight
  std::string key;         // what the last request asked for
  std::string wanted;      // what the page asked for last (due)
  clock::time_point at{};  // when the last request began
  bool asked = false;      // a request has begun since the last reset
  int failures = 0;        // failed replies in a row

  // Whether a request for key should begin at now: none in flight, and
  // never asked since the last reset, asked for another key, or the wait
  // (period, doubled for each failure in a row up to longest) is over.
  bool due(clock::time_point now, std::string_view k);
  // Notes a request for k begun at now; returns its number.
  std::uint64_t begin(clock::time_point now, std::string k);
  // The reply of request n came back (ok: it succeeded). False when it is
  // not the latest request's or the page now wants another key: drop it.
  bool accept(std::uint64_t n, bool ok);
  // The wait before the next poll after the last reply.
  std::chrono::milliseconds wait() const;
  // The next due asks at once (Refresh, a change that the page made).
  void reset();
};

}  // namespace qm::desk
