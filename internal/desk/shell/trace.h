// The request trace: a diagnostic for how much traffic the player's actions
// cause. Switched on by the environment variable "QM_TRACE" at start-up, F9
// then starts a five-second capture of every request and every world-link
// message, with what the player did with the mouse meanwhile; at the end a
// plain-text report "qm-trace-<date>-<time>.txt" is written and a summary
// shown in the corner. "QM_TRACE_ALL" runs captures back to back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/netretry/transport.h"
#include "engine/image.h"

namespace qm::desk {

struct Game;
using Image = engine::Image;

using traceClock = std::chrono::steady_clock;
using traceWall = std::chrono::system_clock;

inline constexpr auto traceLength = std::chrono::seconds(5);
inline constexpr int traceSteps = 50;  // timeline steps of traceStep each
inline constexpr auto traceStep = std::chrono::milliseconds(100);
inline constexpr double traceDragMin = 20;  // pixels a drag must exceed to count
inline constexpr auto traceStatusFor = std::chrono::seconds(60);

// One recorded event.
struct traceEv {
  int64_t at = 0;    // nanoseconds since the capture started
  std::string kind;  // "http", "ws-out" or "ws-in"
  std::string what;  // method and path, the sent order's name, or the received message's type
  int64_t n = 0;     // bytes: a request's answer body, a message's size
};

// The sum for one `what`.
struct agg {
  int n = 0;
  int64_t bytes = 0;
};

// What traceUpdate reads of one tick's input.
struct traceInput {
  bool f9 = false;   // F9 went down this tick
  double wheel = 0;  // vertical wheel movement
  int x = 0, y = 0;  // the pointer
  bool down = false; // the left, right or middle button is held
};

struct tracer {
  std::mutex mu;  // every field below but enabled
  std::atomic<bool> enabled{false};
  bool on = false;
  traceClock::time_point start{};
  std::vector<traceEv> evs;
  double wheel = 0;
  double dragPx = 0;
  int drags = 0;
  bool dragging = false;
  double moved = 0;
  int lx = 0, ly = 0;
  std::string status;
  traceClock::time_point statusAt{};

  // Starts a capture unless one runs; fresh also zeroes the pointer figures
  // and the summary and takes (x, y) as the pointer's last position (a
  // press of F9); otherwise they add up over captures.
  void begin(traceClock::time_point now, bool fresh, int x = 0, int y = 0);
  // Records one event while a capture runs; else nothing. Any thread. The
  // what is scrubbed of secrets before it is kept.
  void add(std::string_view kind, std::string_view what, int64_t n);
  // The per-tick step over one tick's input: the automatic start (all: the
  // "QM_TRACE_ALL" switch), F9, the pointer figures and the end of a
  // capture 5 s or more after its start. Nothing when not enabled.
  void step(const traceInput& in, bool all, traceClock::time_point now,
            traceWall::time_point wall = traceWall::now());
  // Ends the capture, writes the report to folder (mode 0600, replacing a
  // file of that name) and sets the summary, which names the file or the
  // write's error. Returns the report's text.
  std::string finish(const std::string& folder, traceClock::time_point now, traceWall::time_point wall);
  // The corner line at now: empty when not enabled.
  std::string line(traceClock::time_point now);
};

// The one process-wide tracer.
inline tracer tr;

// The report's folder for the value of "QM_TRACE": the value itself, or the
// player's state folder (the log keeper's) when it is "1" or empty.
std::string traceFolder(std::string_view env);
// "qm-trace-YYYYMMDD-HHMMSS.txt" for the local time wall.
std::string traceFileName(traceWall::time_point wall);

// Start-up: when "QM_TRACE" is non-empty, sets enabled, puts the capture
// wrapper in front of the process-wide transport unless the chain already
// holds one, however often it runs (it records the requests to
// the world servers named with traceWorld) and installs the world link's trace hook (game::Trace) for
// its websocket messages. Returns whether it did.
bool enableTrace();

// Whether the chain of the shell's wrappers from t down (the header wrapper
// and the capture wrapper, each looked through) holds a capture wrapper.
bool traceInChain(netretry::TransportPtr t);

// Adds the origin of a world server's address to those whose requests the
// capture records; the login server's requests are not world traffic.
void traceWorld(std::string_view address);
// Forgets them (for tests).
void forgetTraceWorlds();

// The capture wrapper: records each request to a world server as "http", its method and path
// (never the query) and its answer's body size, then hands the answer back
// unchanged. A request that was never sent is not recorded.
class traceTransport : public netretry::RoundTripper {
 public:
  explicit traceTransport(netretry::TransportPtr next) : next(std::move(next)) {}
  std::expected<netretry::Response, netretry::Error> RoundTrip(const netretry::Request& req) const override;
  netretry::TransportPtr next;
};

// The world link's trace hook: records one message, sent (out true: "ws-out",
// what is the order's name) or received ("ws-in", what is the message's type).
void traceMessage(bool out, std::string_view what, size_t bytes);

// The frame loop's per-tick step: reads F9, the wheel, the pointer and the
// buttons, and runs tr.step.
void traceUpdate(Game& g);
// Starts a capture when enabled, "QM_TRACE_ALL" is set and none runs; the
// pointer figures and the summary are kept, so they add up over captures.
void traceAll(Game& g);
// The corner line on the logical canvas; nothing when the trace is off.
void drawTrace(Game& g, Image& dst);

}  // namespace qm::desk
