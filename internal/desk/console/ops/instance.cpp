// The page side of the Servers tab: one server instance in depth.
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/servers.h"
#include "internal/desk/console/ops/words.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {

using nlohmann::json;

namespace {


// The sample lists of "series" besides "t", in the order the history keeps them.
constexpr std::array<const char*, 12> kHistoryKeys{"cpu",  "mem",     "heap",   "goroutines", "threads",     "rps",
                                                   "err_rps", "p95_ms", "busy", "gc_ms_per_s", "host_cpu", "host_avail"};
// Positions in kHistoryKeys, and so in hist.series: hP95 is 7, where "p95_ms" stands. A key added
// or moved there needs the same change here, or charts draw another key's samples.
enum historyIndex : int { hCpu, hMem, hHeap, hGoroutines, hThreads, hRps, hErrRps, hP95, hBusy, hGc, hHostCpu, hHostAvail };

// The slices of time a chart keeps a lowest and a highest sample of each
// line for: one for every three pixels of the chart widget's 292-pixel
// plot, so a line zigzags along the band its samples fill, as the whole
// list would draw it, with a tenth of the strokes of an hour's samples
// (each stroke is the frame's main cost).
constexpr double kChartSlices = 97;

// Names the number drawHistory passes to the chart as its last argument. It is a name and not a
// value because gomaxprocs and memTotal are known only from the server's reply.
enum class chartFloor { zero, gomaxprocs, threads, percent, memTotal };

struct chartDef {
  const char* title;
  std::vector<std::pair<const char*, int>> lines;  // name and history index
  chartFloor floor;
  std::function<std::string(double)> format;
};

// Built on the first call and unchanged after it. drawHistory matches its cut charts to these
// entries by position, so the order here is also the order on the page.
const std::vector<chartDef>& chartDefs() {
  static const std::vector<chartDef> defs{
      {"CPU (cores)", {{"process", hCpu}}, chartFloor::gomaxprocs, num1},
      {"Memory", {{"resident", hMem}, {"heap", hHeap}}, chartFloor::zero, bytesFmt},
      {"Goroutines", {{"goroutines", hGoroutines}}, chartFloor::zero, commas},
      {"Threads", {{"threads", hThreads}}, chartFloor::threads, [](double v) { return fmt::format("{:.0f}", v); }},
      {"Requests per second", {{"all", hRps}, {"failed", hErrRps}}, chartFloor::zero, rateFmt},
      {"Request time, 95th percentile", {{"p95", hP95}}, chartFloor::zero, msFmt},
      {"Time inside timed tasks (s per s)", {{"busy", hBusy}}, chartFloor::zero, num1},
      {"Garbage collection (ms paused per s)", {{"paused", hGc}}, chartFloor::zero,
       [](double v) { return num1(v) + " ms"; }},
      {"Whole machine CPU (%)", {{"machine", hHostCpu}}, chartFloor::percent,
       [](double v) { return fmt::format("{:.0f}%", v); }},
      {"Machine memory free", {{"free", hHostAvail}}, chartFloor::memTotal, bytesFmt},
  };
  return defs;
}

// Whether a timing row's window holds calls: true, or a number above 0.
bool windowHolds(const json& row) {
  const json& w = loose::at(row, "window");
  return w == json(true) || (w.is_number() && jn(w) > 0);
}

bool anyEntries(const json& o) { return o.is_object() && !o.empty(); }

// The pop-ups read the page's record at every frame, so they follow the
// reloads and show "Loading..." while a new selection's answer is coming.
void openDetailPop(adminScene& s, std::string k, std::string title,
                   std::function<void(pane&, const json& detail)> body) {
  // The pop-up keeps body beyond the frame that opened it. That is why body is handed the detail
  // at each drawing: a captured reference into the old reply would dangle once setDetail replaces
  // it.
  s.gpop = adminPop{"sv." + std::move(k), std::move(title), [body = std::move(body)](adminScene& sc, pane& q) {
                      if (!sc.servers || !sc.servers->detail) {
                        q.dim("Loading...");
                        return;
                      }
                      body(q, *sc.servers->detail);
                    }};
}

// Gauges come first, then counters, in one run of rows; a group that is missing or not an object
// is passed over.
void numbersPop(pane& q, const json& d) {
  for (const char* k : {"gauges", "counters"}) {
    const json& o = loose::at(d, k);
    if (!o.is_object()) continue;
    // The object keeps its names in ascending byte order.
    for (const auto& [name, v] : o.items()) q.kv(name, commas(jn(v)));
  }
}

void nowRows(pane& p, const json& d, const json& inst) {
  p.h3("Now");
  p.kv("Machine", fmt::format("{} ({}/{}, {})", loose::text(inst, "host"), loose::text(d, "os"), loose::text(d, "arch"), loose::text(d, "go")));
  const std::string addr = loose::text(inst, "addr");
  p.kv("Address", addr.empty() ? "-" : addr);
  std::string proc = fmt::format("pid {}, up {}", loose::whole(inst, "pid"), durFmt(loose::number(inst, "uptime_s")));
  if (const auto n = loose::whole(inst, "restarts"); n > 0) proc += fmt::format(", restarted {}x", n);
  p.kv("Process", proc);
  // The interval arrives in milliseconds and is shown in whole seconds: 5000 reads "every 5 s".
  p.kv("Reports", fmt::format("every {:.0f} s, last {} ago", loose::number(d, "interval_ms") / 1000, durFmt(loose::number(inst, "silent_s"))));
  const json& info = loose::at(d, "info");
  if (info.is_object())
    for (const auto& [k, v] : info.items()) p.kv(k, js(v));
}

// The figures come from three parts of the reply: "runtime", "process" and the instance's own
// summary.
void figureTags(pane& p, const json& d, const json& inst) {
  const json& rt = loose::at(d, "runtime");
  const json& proc = loose::at(d, "process");
  auto tag = [&p](std::string_view title, const std::string& value, const std::string& note) {
    std::string t = fmt::format("{}: {}", title, value);
    if (!note.empty()) t += "  " + note;
    p.tag(t, colText);
  };
  p.nl();
  tag("CPU", num1(loose::number(inst, "cpu")) + " cores", fmt::format("of {} allowed", loose::whole(rt, "gomaxprocs")));
  tag("Memory", bytesFmt(loose::number(proc, "rss")),
      fmt::format("heap {}, stacks {}", bytesFmt(loose::number(rt, "heap_inuse")), bytesFmt(loose::number(rt, "stack_inuse"))));
  tag("Goroutines", commas(loose::number(rt, "goroutines")), fmt::format("heap objects {:.2f} M", loose::number(rt, "heap_objects") / 1e6));
  tag("Threads", std::to_string(loose::whole(proc, "threads")), "limit 10,000");
  // A count of 0 is shown as "n/a", not as a real zero.
  const double handles = loose::number(proc, "handles");
  tag("Handles", handles > 0 ? commas(handles) : "n/a", "open files / sockets");
  // The last pause is in microseconds and the average already in milliseconds, so only the former
  // is divided by 1000.
  tag("Garbage collector", commas(loose::number(rt, "num_gc")) + " runs",
      fmt::format("avg pause {}, last {}", msFmt(loose::number(d, "gc_avg_ms")), msFmt(loose::number(rt, "gc_last_pause_us") / 1000)));
  // While requests fail, the failing rate takes the place of the 95th percentile in the tag.
  const double err = loose::number(inst, "err_rps");
  tag("Requests",
      rateFmt(loose::number(inst, "rps")) + "/s" +
          (err > 0 ? "  " + rateFmt(err) + " failing/s" : "  p95 " + msFmt(loose::number(inst, "p95_ms"))),
      "");
  tag("In flight", std::to_string(loose::whole(inst, "in_flight")), "being served now");
  p.nl();
}

// The values are seconds as text. drawDetail turns them into numbers by comparing with "300" and
// "3600", so a new choice needs a branch there too, or it is drawn as 900.
const std::vector<opt>& rangeOpts() {
  static const std::vector<opt> o{{"300", "Last 5 minutes"}, {"900", "Last 15 minutes"}, {"3600", "Last hour"}};
  return o;
}

}  // namespace

// Gives one number per element, whatever the element holds, so that position i still belongs to
// the i-th time. Anything but an array gives an empty list.
std::vector<double> floats(const json& v) {
  std::vector<double> out;
  if (!v.is_array()) return out;
  out.reserve(v.size());
  for (const json& e : v) out.push_back(jn(e));
  return out;
}

// The window is measured back from the newest sample, not from the clock, so a silent server still
// shows its last stretch. Times of 0, 600000 and 1200000 ms with a range of 900 give a cut at
// 300000 and the start 1. The times must ascend, since the first one inside the window is taken.
std::size_t windowStart(const std::vector<std::int64_t>& times, int rangeSeconds) {
  if (times.empty()) return 0;
  const std::int64_t cut = times.back() - std::int64_t{rangeSeconds} * 1000;
  for (std::size_t i = 0; i < times.size(); ++i)
    if (times[i] >= cut) return i;
  return 0;
}

// Picks the sample indexes worth drawing: for each slice of time, the lowest and the highest
// sample of each line, plus the first and last sample of all. The result ascends without repeats
// and is shared by all the lines, so an index picked for one line is drawn for the others too.
std::vector<std::size_t> chartSamples(const std::vector<std::int64_t>& times,
                                      const std::vector<const std::vector<double>*>& lines, double buckets) {
  std::vector<std::size_t> keep;
  const std::size_t n = times.size();
  const double cols = std::max(1.0, std::floor(buckets));
  // With 97 slices, up to 194 samples are returned whole, as thinning would gain little. This also
  // takes the empty list, so front() and back() below have an element to read.
  if (static_cast<double>(n) <= 2 * cols) {
    keep.resize(n);
    for (std::size_t i = 0; i < n; ++i) keep[i] = i;
    return keep;
  }
  const double t0 = static_cast<double>(times.front());
  // At least 1, so that samples which all bear the same time don't divide by zero.
  const double span = std::max(1.0, static_cast<double>(times.back()) - t0);
  auto bucketOf = [&](std::size_t i) {
    // The newest sample would land one past the end, hence the cap. With t0 0, a span of 1000 and
    // 97 slices, time 500 gives 48.5, so slice 48, and time 1000 gives 97, lowered to 96.
    return static_cast<long>(std::min(cols - 1, std::floor((static_cast<double>(times[i]) - t0) * cols / span)));
  };
  std::vector<std::size_t> picks;  // one bucket's, flushed in order
  std::vector<std::size_t> lo(lines.size()), hi(lines.size());
  auto flush = [&] {
    picks.clear();
    // A line that ended before this slice began still has lo at the slice's first index, past its
    // own end, and adds nothing.
    for (std::size_t l = 0; l < lines.size(); ++l)
      if (lo[l] < lines[l]->size()) picks.insert(picks.end(), {lo[l], hi[l]});
    // One sample can be picked several times, by two lines or as both lowest and highest. Picks of
    // 40, 45, 40 and 42 are sorted to 40, 40, 42, 45 and kept as 40, 42, 45.
    std::sort(picks.begin(), picks.end());
    for (std::size_t i : picks)
      if (keep.empty() || i > keep.back()) keep.push_back(i);
  };
  // Starts a slice with its first sample as both the lowest and the highest of every line.
  auto open = [&](std::size_t i) { std::fill(lo.begin(), lo.end(), i), std::fill(hi.begin(), hi.end(), i); };
  keep.push_back(0);
  long bucket = bucketOf(0);
  open(0);
  for (std::size_t i = 1; i < n; ++i) {
    if (const long b = bucketOf(i); b != bucket) {
      // The finished slice is written out before lo and hi are reset for the new one; sample i is
      // then already counted by open.
      flush();
      bucket = b;
      open(i);
      continue;
    }
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const std::vector<double>& v = *lines[l];
      // Lines may be shorter than times. Past this check v[lo[l]] and v[hi[l]] exist too, as
      // neither index is ever beyond i.
      if (i >= v.size()) continue;
      if (v[i] < v[lo[l]]) lo[l] = i;
      if (v[i] > v[hi[l]]) hi[l] = i;
    }
  }
  // The loop flushes only on a change of slice, so the last slice is still waiting here.
  flush();
  if (keep.back() != n - 1) keep.push_back(n - 1);
  return keep;
}

// The cells follow the order of routeTable's headings. The average and the percentiles describe
// the window and become "-" when it held no calls, while the longest, failed and total cells are
// filled regardless. A share of 0.034 reads "3.4%".
std::vector<std::string> timingCells(const json& row) {
  const bool held = windowHolds(row);
  auto inWindow = [&](const char* k) { return held ? msFmt(loose::number(row, k)) : std::string("-"); };
  return {loose::text(row, "name"),
          rateFmt(loose::number(row, "rate")),
          inWindow("avg_ms"),
          inWindow("p50_ms"),
          inWindow("p95_ms"),
          inWindow("p99_ms"),
          msFmt(loose::number(row, "max_ms")),
          std::to_string(loose::whole(row, "errors")),
          fmt::format("{:.1f}%", loose::number(row, "share") * 100),
          commas(loose::number(row, "total")) + " - " + durFmt(loose::number(row, "total_time_s"))};
}

void routeTable(pane& p, const json& rows, std::string_view nameLabel) {
  if (!rows.is_array() || rows.empty()) {
    p.dim("Nothing recorded yet.");
    return;
  }
  std::vector<trow> table;
  table.reserve(rows.size());
  for (const json& r : rows) {
    // The conditional yields a json value of its own, and the reference keeps it alive for this
    // turn of the loop. An entry that is not an object is thus drawn as a row without data.
    const json& row = r.is_object() ? r : json::object();
    trow t;
    for (std::string& c : timingCells(row)) t.cells.push_back({std::move(c)});
    // Cell 7 is the "failed" column; it must follow if timingCells changes its order.
    if (loose::number(row, "errors") > 0) t.cells[7].c = colBad;
    table.push_back(std::move(t));
  }
  p.table({std::string(nameLabel), "per s", "avg", "p50", "p95", "p99", "longest", "failed", "share", "total"},
          {0.22, 0.06, 0.07, 0.07, 0.07, 0.07, 0.08, 0.06, 0.08, 0.22}, table);
}

void serversTab::setDetail(json reply) {
  // Stored first, because series and t below are references into the stored reply.
  detail = std::move(reply);
  const json& series = loose::at(*detail, "series");
  // Drops the charts cut from the previous reply along with its samples, so that drawHistory cuts
  // new ones.
  hist = serverHistory{};
  const json& t = loose::at(series, "t");
  if (t.is_array()) {
    hist.t.reserve(t.size());
    for (const json& e : t) hist.t.push_back(wholeOf(jn(e)));
  }
  hist.series.reserve(kHistoryKeys.size());
  // A missing key still adds an empty list, which keeps the later lists at their historyIndex
  // positions.
  for (const char* k : kHistoryKeys) hist.series.push_back(floats(loose::at(series, k)));
}

// Thinning the samples is done only when the reply or the range changes; other frames draw the
// charts kept in hist. The limits are worked out at each call and are not part of what is kept.
void serversTab::drawHistory(pane& p, int range, double gomaxprocs, double memTotal) {
  const auto& defs = chartDefs();
  if (hist.range != range) {
    // Cut once per reply and range: every chart from the first sample no
    // older than range seconds before the newest; a list shorter than the
    // start gives an empty line.
    hist.range = range;
    const std::size_t start = windowStart(hist.t, range);
    hist.shownT.assign(hist.t.begin() + static_cast<std::ptrdiff_t>(std::min(start, hist.t.size())), hist.t.end());
    // charts and chartT are cleared and refilled together, one entry per chart definition, since
    // the drawing loop below indexes both by the definition's position.
    hist.charts.clear();
    hist.chartT.clear();
    static const std::vector<double> none;
    for (const chartDef& d : defs) {
      std::vector<std::vector<double>> cut;
      for (const auto& [name, index] : d.lines) {
        const auto at = static_cast<std::size_t>(index);
        const std::vector<double>& all = at < hist.series.size() ? hist.series[at] : none;
        auto& v = cut.emplace_back();
        if (start < all.size()) v.assign(all.begin() + static_cast<std::ptrdiff_t>(start), all.end());
      }
      // An hour of reports is thousands of samples on 292 pixels: the chart
      // gets the ones that make its picture, not a stroke per sample.
      std::vector<const std::vector<double>*> refs;
      // The pointers are taken only now that cut is complete: growing it would move its vectors
      // and leave earlier pointers dangling.
      for (const auto& v : cut) refs.push_back(&v);
      const std::vector<std::size_t> keep = chartSamples(hist.shownT, refs, kChartSlices);
      auto& times = hist.chartT.emplace_back();
      times.reserve(keep.size());
      for (std::size_t k : keep) times.push_back(hist.shownT[k]);
      std::vector<chartSeries> lines;
      for (std::size_t l = 0; l < cut.size(); ++l) {
        chartSeries cs{d.lines[l].first, {}, std::nullopt};
        for (std::size_t k : keep) {
          // keep ascends, so the first index past a short line's end finishes that line. Its
          // values then match the first entries of the chart's times.
          if (k >= cut[l].size()) break;
          cs.values.push_back(cut[l][k]);
        }
        lines.push_back(std::move(cs));
      }
      hist.charts.push_back(std::move(lines));
    }
  }
  p.nl();
  for (std::size_t i = 0; i < defs.size(); ++i) {
    const chartDef& d = defs[i];
    double floorV = 0;
    switch (d.floor) {
      case chartFloor::zero: break;
      case chartFloor::gomaxprocs: floorV = gomaxprocs; break;
      case chartFloor::threads: floorV = 10000; break;
      case chartFloor::percent: floorV = 100; break;
      case chartFloor::memTotal: floorV = memTotal; break;
    }
    p.chart(d.title, hist.chartT[i], hist.charts[i], d.format, floorV);
  }
  p.nl();
}

// The states are tried in order: nothing selected, a failed load, no reply yet, then the page. A
// load error therefore hides a detail that is still held.
void serversTab::drawDetail(adminScene& s, Image& dst, rect r) {
  pane p = beginPane(dst, "sv.det", r);
  if (sel.empty()) {
    p.dim("Click a server to see its history, its routes and its timed tasks.");
  } else if (!detErr.empty()) {
    p.textBlockW(detErr, 14, colBad, p.w);
  } else if (!detail) {
    p.dim("Loading...");
  } else {
    // Good for this frame only; the pop-ups opened below take their detail from the tab instead.
    const json& d = *detail;
    const json& inst = loose::at(d, "instance");
    p.h2(loose::text(inst, "name"));
    const std::string status = loose::text(inst, "status");
    p.tag(status, statusColour(status));
    p.tag(roleName(loose::text(inst, "role")), colDim);
    for (const json& f : ja(loose::at(inst, "flags"))) p.tag(loose::text(f, "text"), flagColour(loose::text(f, "level")));
    p.nl();
    nowRows(p, d, inst);
    figureTags(p, d, inst);

    p.h3("History");
    const std::string range = p.dropdown("sv.range", "Show", rangeOpts(), "900").value;
    // Any value other than "300" or "3600" means 900, the same as the dropdown's default.
    const int seconds = range == "300" ? 300 : range == "3600" ? 3600 : 900;
    drawHistory(p, seconds, loose::number(loose::at(d, "runtime"), "gomaxprocs"), loose::number(loose::at(d, "machine"), "mem_total"));

    if (notedButton(p, "Tasks...", "sv.tasks"))
      openDetailPop(s, "tasks", "Tasks: where the program spends its time", [](pane& q, const json& det) {
        q.dim(fmt::format("Work the program times itself (disk flushes, password hashing, snapshots, ...). Last "
                          "{:.0f} seconds; \"time share\" is seconds spent per second.",
                          loose::number(det, "window_s")));
        routeTable(q, loose::at(det, "tasks"), "Task");
      });
    if (notedButton(p, "Routes...", "sv.routes"))
      openDetailPop(s, "routes", "Routes: every request, by how much time it takes", [](pane& q, const json& det) {
        q.dim(fmt::format("Last {:.0f} seconds, sorted by time share. \"longest\" and \"total\" are since the "
                          "process started.",
                          loose::number(det, "window_s")));
        routeTable(q, loose::at(det, "routes"), "Route");
      });
    // Tested before the button is drawn, so a program that reports no numbers of its own shows no
    // button for them.
    if (anyEntries(loose::at(d, "gauges")) || anyEntries(loose::at(d, "counters")))
      if (notedButton(p, "This program's own numbers...", "sv.numbers"))
        openDetailPop(s, "numbers", "This program's own numbers", numbersPop);
  }
  p.end();
}

}  // namespace qm::desk
