/*
 * Records the client's requests and websocket messages during a short capture and writes them with
 * the player's mouse input to a text report. enableTrace puts a recording transport in front of
 * the default one and hooks the world link; both feed tracer::add, which keeps events only while a
 * capture is on. traceUpdate passes input to step, which starts the capture on F9 and calls finish
 * once its time is up, and drawTrace shows the state. Events can come from other threads, so the
 * tracer's mutex guards the capture.
 */
#include "internal/desk/shell/trace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "core/auth/statedir.h"
#include "core/game/request.h"
#include "engine/input.h"
#include "internal/desk/shell/agent.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/log.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::tm localTm(traceWall::time_point wall) {
  std::time_t t = traceWall::to_time_t(wall);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string stamp(traceWall::time_point wall, const char* format) {
  std::tm tm = localTm(wall);
  char buf[64];
  // strftime returns 0 when the text does not fit, which gives an empty string rather than a cut
  // one.
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// The path of a request address, without the scheme, host, query or fragment:
// a query can carry a ticket or a token, so it never reaches the trace.
std::string_view urlPath(std::string_view url) {
  size_t s = url.find("://");
  if (s != std::string_view::npos) {
    url.remove_prefix(s + 3);
    size_t slash = url.find_first_of("/?#");
    url = slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
  }
  size_t q = url.find_first_of("?#");
  if (q != std::string_view::npos) url = url.substr(0, q);
  return url.empty() ? std::string_view("/") : url;
}

void sums(std::string& out, const std::map<std::string, agg>& m) {
  std::vector<std::pair<std::string, agg>> rows(m.begin(), m.end());
  // The map hands over its rows sorted by name, and the stable sort keeps that order among equal
  // counts.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.n > b.second.n; });
  for (const auto& [what, a] : rows) out += lang::Format("  %5d x  %-34s %9d bytes\n", a.n, what, a.bytes);
  out += "\n";
}

}  // namespace

// Looks behind agentTransport only. Any other wrapper ends the search with false, so a new kind of
// wrapper placed in front of the recorder has to be added here or enableTrace will install a
// second one.
bool traceInChain(netretry::TransportPtr t) {
  while (t) {
    if (dynamic_cast<const traceTransport*>(t.get())) return true;
    const auto* agent = dynamic_cast<const agentTransport*>(t.get());
    if (!agent) return false;
    t = agent->next;
  }
  return false;
}

std::string traceFolder(std::string_view env) {
  if (env.empty() || env == "1") {
    // The player's own state folder: a report there cannot be read, or its
    // name taken first, by another user of the machine.
    std::string d = keeperDir();
    return d.empty() ? auth::StateDir("") : d;
  }
  return std::string(env);
}

std::string traceFileName(traceWall::time_point wall) {
  return "qm-trace-" + stamp(wall, "%Y%m%d-%H%M%S") + ".txt";
}

void tracer::begin(traceClock::time_point now, bool fresh, int x, int y) {
  std::lock_guard lock(mu);
  // F9 during a capture changes nothing; the running one keeps its start and events.
  if (on) return;
  on = true;
  start = now;
  evs.clear();
  // Without fresh the mouse sums, the last pointer position and the status line stay as they were.
  if (!fresh) return;
  wheel = 0;
  dragPx = 0;
  drags = 0;
  moved = 0;
  dragging = false;
  // Set with the start, under one hold, so that the first tick does not
  // count the distance from a stale spot.
  lx = x;
  ly = y;
  status.clear();
}

void tracer::add(std::string_view kind, std::string_view what, int64_t n) {
  // The time is read before waiting for the lock, so contention does not shift the event. A
  // capture that starts during the wait can make at slightly negative, which finish allows for.
  auto now = traceClock::now();
  std::lock_guard lock(mu);
  if (!on) return;
  int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
  evs.push_back({at, std::string(kind), scrubLine(what), n});
}

void tracer::step(const traceInput& in, bool all, traceClock::time_point now, traceWall::time_point wall) {
  if (!enabled) return;
  if (all) begin(now, false);
  if (in.f9) begin(now, true, in.x, in.y);
  bool done = false;
  {
    std::lock_guard lock(mu);
    if (!on) return;
    wheel += std::abs(in.wheel);
    if (in.down) {
      // The distance is measured from the previous step. lx and ly follow the pointer with no
      // button down as well, so the way travelled between two drags is not counted.
      double d = std::hypot(double(in.x - lx), double(in.y - ly));
      dragPx += d;
      moved += d;
      dragging = true;
    } else if (dragging) {
      // A press that hardly moved is a click and not a drag, though its pixels are already in
      // dragPx. A drag is counted on release, so one still held at the end adds pixels only.
      if (moved > traceDragMin) drags++;
      dragging = false;
      moved = 0;
    }
    lx = in.x;
    ly = in.y;
    done = now - start >= traceLength;
  }
  // finish takes the same mutex, so it is called only after the block above has released it.
  if (done) {
    const char* dir = std::getenv("QM_TRACE");
    finish(traceFolder(dir ? dir : ""), now, wall);
  }
}

std::string tracer::finish(const std::string& folder, traceClock::time_point now, traceWall::time_point wall) {
  std::vector<traceEv> got;
  double wh, px;
  int dr;
  {
    // Everything the report needs is copied under the lock; formatting and writing the file then
    // hold up no thread that is adding events.
    std::lock_guard lock(mu);
    on = false;
    got = evs;
    wh = wheel;
    px = dragPx;
    dr = drags;
  }

  std::map<std::string, agg> sent, recv;
  int steps[traceSteps] = {};
  int requests = 0;
  const int64_t stepNs = std::chrono::duration_cast<std::chrono::nanoseconds>(traceStep).count();
  for (const auto& e : got) {
    // Whatever is not "ws-in" counts as sent, so "http" and "ws-out" share one table and the
    // request total.
    agg& a = (e.kind == "ws-in" ? recv : sent)[e.what];
    a.n++;
    a.bytes += e.n;
    if (e.kind == "ws-in") continue;
    requests++;
    // With a step of 100 ms an event at 250 ms lands in steps[2]. Events before the start or past
    // the last step are left out of the timeline but stay in the totals.
    if (e.at >= 0 && e.at / stepNs < traceSteps) steps[e.at / stepNs]++;
  }

  const double secs = std::chrono::duration<double>(traceLength).count();
  std::string out = lang::Format("Request trace, %s, %v capture\n\n", stamp(wall, "%Y-%m-%d %H:%M:%S"), "5s");
  out += lang::Format("YOU DID: mouse wheel %.0f ticks, %d drags, %.0f pixels dragged\n", wh, dr, px);
  out += lang::Format("REQUESTS SENT TO THE SERVER: %d in %v (%.1f a second)\n\n", requests, "5s", requests / secs);
  out += lang::T("trace.sent_what_the_client_asked_for") + "\n";
  sums(out, sent);
  out += lang::T("trace.received_what_came_back_or_was") + "\n";
  sums(out, recv);
  out += lang::T("trace.timeline_requests_sent_per_100_ms");
  // One character per step keeps position equal to time, so ten or more requests are written as a
  // plus sign.
  for (int c : steps) out += c < 10 ? char('0' + c) : '+';
  out += lang::T("trace.every_event_seconds_from_the_start");
  const std::string in = lang::T("trace.in");
  for (const auto& e : got) {
    out += lang::Format("  %6.3f  %s  %-9s %-34s %d\n", double(e.at) / 1e9, e.kind == "ws-in" ? in : std::string("out"),
                        e.kind, e.what, e.n);
  }

  std::string path = (fs::path(folder) / traceFileName(wall)).string();
  // The report holds request paths and message names: private to the player.
  std::string err = writeFileAtomic(path, out, 0600);
  // A failed write puts its error in the status line in place of the path; the report text is
  // returned either way.
  std::string where = err.empty() ? path : lang::T("trace.could_not_write_s", err);
  std::string sum = lang::T("trace.trace_done_d_requests_sent_in", requests, dr, wh, where);
  {
    std::lock_guard lock(mu);
    status = sum;
    statusAt = now;
  }
  return out;
}

std::string tracer::line(traceClock::time_point now) {
  if (!enabled) return {};
  std::lock_guard lock(mu);
  if (on) {
    int n = 0;
    for (const auto& e : evs) n += e.kind != "ws-in";
    // A frame can be drawn after the time is up but before step ends the capture, so the remainder
    // is held at 0.
    double left = std::max(0.0, std::chrono::duration<double>(traceLength - (now - start)).count());
    return lang::T("trace.capturing_1f_s_left_requests_so", left, n);
  }
  if (!status.empty() && now - statusAt < traceStatusFor) return status;
  return lang::T("trace.trace_ready_press_f9_then_drag");
}

bool enableTrace() {
  if (!envSet("QM_TRACE")) return false;
  static std::mutex mu;
  std::lock_guard lock(mu);
  auto cur = netretry::defaultTransport();
  // A start-up that runs again finds its recorder behind the header wrapper
  // it put in front of it; a second recorder would count every request twice.
  if (!traceInChain(cur)) netretry::setDefaultTransport(std::make_shared<traceTransport>(cur));
  tr.enabled = true;
  // The world link reports its websocket messages through its hook. Its
  // "http" reports are left out: every world request also passes the
  // capture wrapper above, which records it once per attempt on the wire,
  // and a second record would double the request count.
  game::Trace = [](std::string_view kind, std::string_view what, std::size_t bytes) {
    if (kind == "http") return;
    tr.add(kind, what, static_cast<int64_t>(bytes));
  };
  return true;
}

namespace {
// Origins whose HTTP requests are recorded, filled by traceWorld. A request to any other origin
// passes through without a record.
std::mutex worldsMu;
std::set<std::string> worldOrigins;  // under worldsMu

bool isWorldRequest(std::string_view url) {
  std::string o = originOf(url);
  std::lock_guard lock(worldsMu);
  return !o.empty() && worldOrigins.contains(o);
}
}  // namespace

void traceWorld(std::string_view address) {
  std::string o = originOf(address);
  if (o.empty()) return;
  std::lock_guard lock(worldsMu);
  worldOrigins.insert(std::move(o));
}

void forgetTraceWorlds() {
  std::lock_guard lock(worldsMu);
  worldOrigins.clear();
}

std::expected<netretry::Response, netretry::Error> traceTransport::RoundTrip(const netretry::Request& req) const {
  auto res = (next ? next : netretry::curlTransport())->RoundTrip(req);
  using K = netretry::Error::Kind;
  // With these three kinds no connection was made, so nothing went over the wire and nothing is
  // recorded. Other failures are recorded with 0 bytes.
  if (!res && (res.error().kind == K::Invalid || res.error().kind == K::Lookup || res.error().kind == K::Dial)) {
    return res;
  }
  if (tr.enabled && isWorldRequest(req.url)) {
    std::string what = (req.method.empty() ? std::string("GET") : req.method) + " " + std::string(urlPath(req.url));
    // The byte count is the size of the answer's body, even though the event is listed among the
    // requests sent.
    tr.add("http", what, res ? int64_t(res->body.size()) : 0);
  }
  return res;
}

void traceMessage(bool out, std::string_view what, size_t bytes) {
  if (!tr.enabled) return;
  tr.add(out ? "ws-out" : "ws-in", what, int64_t(bytes));
}

void traceAll(Game&) {
  // traceUpdate calls this each time and begin ignores a running capture, so with QM_TRACE_ALL set
  // a new capture follows as soon as one has finished.
  if (tr.enabled && envSet("QM_TRACE_ALL")) tr.begin(traceClock::now(), false);
}

void traceUpdate(Game& g) {
  traceAll(g);
  if (!tr.enabled) return;
  traceInput in;
  in.f9 = engine::isKeyJustPressed(engine::Key::F9);
  in.wheel = inWheel().second;
  auto [x, y] = inCursorPosition();
  in.x = x;
  in.y = y;
  in.down = inMouseDown(0) || inMouseDown(1) || inMouseDown(2);
  // all is false because traceAll has already started any such capture above.
  tr.step(in, false, traceClock::now());
}

void drawTrace(Game&, Image& dst) {
  std::string s = tr.line(traceClock::now());
  if (s.empty()) return;
  // The text starts 8 pixels inside the box, and the 16 added to its width leave the same margin
  // on the right. Measuring and drawing must use the same size, 14.
  fillRect(dst, 6, 6, textWidth(s, 14) + 16, 26, RGBA{0, 0, 0, 200});
  drawText(dst, s, 14, 11, 14, RGBA{255, 216, 31, 255});
}

}  // namespace qm::desk
