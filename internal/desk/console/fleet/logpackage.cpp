// The incident package: both core machines' full logs for a window of time
// in one new text file, made in a task of its own with a long time limit.
// Each machine's export streams from the download through a pipe into
// zlib's gzip decoder and on into the file, which is named only at the end
// (the console's export), so a failing package never touches an earlier one.
#include <zlib.h>

#include <fmt/core.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "core/auth/admin.h"
#include "core/auth/client.h"
#include "core/auth/path.h"
#include "internal/desk/console/fleet/machinelogs.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/bridge.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr auto kPackageLimit = std::chrono::minutes(25);
constexpr auto kRequestLimit = std::chrono::minutes(20);
constexpr std::size_t kPipeHold = std::size_t{1} << 20;

// One download handed from its task to the reader. Each end closes with
// its error: the writer's reaches the reader after the data before it, and
// the reader's makes the writer's next write fail.
class logPipe {
 public:
  std::expected<void, auth::Error> write(std::string_view chunk) {
    std::unique_lock l(mu_);
    room_.wait(l, [&] { return held_.size() < kPipeHold || readClosed_; });
    if (readClosed_) return std::unexpected(auth::Error(readErr_));
    held_.append(chunk);
    data_.notify_one();
    return {};
  }
  void closeWrite(std::string err) {
    std::lock_guard l(mu_);
    writeClosed_ = true;
    writeErr_ = std::move(err);
    data_.notify_one();
  }
  // The next data into out; false at the end, with the writer's error.
  bool read(std::string& out, std::string& err) {
    std::unique_lock l(mu_);
    data_.wait(l, [&] { return !held_.empty() || writeClosed_; });
    if (held_.empty()) {
      err = writeErr_;
      return false;
    }
    out.swap(held_);
    held_.clear();
    room_.notify_one();
    return true;
  }
  void closeRead(std::string err) {
    std::lock_guard l(mu_);
    readClosed_ = true;
    readErr_ = err.empty() ? "the reader stopped" : std::move(err);
    room_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable data_, room_;
  std::string held_;
  bool writeClosed_ = false, readClosed_ = false;
  std::string writeErr_, readErr_;
};

struct pipeWriter : auth::DownloadWriter {
  logPipe& pipe;
  explicit pipeWriter(logPipe& p) : pipe(p) {}
  std::expected<void, auth::Error> write(std::string_view chunk) override { return pipe.write(chunk); }
};

std::string utcMinuteNow(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  return std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm) ? buf : "";
}

// How one machine's export went into the file.
struct machineOutcome {
  bool done = false;
  std::string note;
  std::optional<std::string> fileErr;  // the file itself failed
  bool tooLong = false;                // the text would pass the package's bound
};

// Downloads one export in a task of its own and decompresses it into out,
// at most textLeft bytes of it (which it counts down).
machineOutcome copyExport(const auth::Client& c, const auth::Ctx& ctx, const std::string& token,
                          const std::string& name, const std::string& id, std::int64_t lines, logFile& out,
                          std::uint64_t& textLeft) {
  logPipe pipe;
  std::stop_source mine;
  std::stop_callback follow(ctx.stop, [&] { mine.request_stop(); });
  const auth::Ctx dctx{ctx.deadline, mine.get_token()};
  std::thread writer([&] {
    pipeWriter w(pipe);
    auth::Downloaded d = c.AdminDownload(dctx, token, "/api/admin/machine-logs/file?id=" + auth::queryEsc(id), w);
    pipe.closeWrite(d.Result ? "" : d.Result.error().text());
  });

  z_stream z{};
  gz_header head{};
  inflateInit2(&z, 16 + MAX_WBITS);
  inflateGetHeader(&z, &head);
  std::string in, err;
  char buf[65536];
  std::uint64_t written = 0;
  bool ended = false;
  machineOutcome o;
  while (!ended && err.empty() && !o.fileErr && !o.tooLong) {
    if (z.avail_in == 0) {
      if (!pipe.read(in, err)) {
        if (err.empty()) err = "the compressed stream ended early";
        break;
      }
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(in.size());
    }
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        err = z.msg ? z.msg : "the data is not gzip";
        if (rc == Z_DATA_ERROR && head.done != 1) err = "the data is not gzip: " + err;
      }
      const std::size_t n = sizeof buf - z.avail_out;
      if (n > textLeft) {
        o.tooLong = true;
        break;
      }
      textLeft -= n;
      if (n > 0) {
        if (auto w = out.write({buf, n}); !w) {
          o.fileErr = w.error();
          break;
        }
        written += n;
      }
    } while (z.avail_out == 0 && !ended && err.empty());
  }
  inflateEnd(&z);
  const bool headRead = head.done == 1;
  // The reader is done with the stream either way: the download stops.
  pipe.closeRead(err);
  mine.request_stop();
  writer.join();
  if (o.fileErr || o.tooLong) return o;
  std::expected<void, std::string> w;
  if (ended) {
    o.done = true;
    o.note = fmt::format("{}: {:.1f} MB of text, {} lines", name, double(written) / 1048576.0, lines);
  } else if (!headRead) {
    w = out.write(fmt::format("(the file could not be downloaded: {})\n", err));
    o.note = name + ": the file could not be downloaded";
  } else {
    w = out.write(fmt::format("\n(the download stopped: {})\n", err));
    o.note = name + ": the download stopped (" + err + ")";
  }
  if (!w) o.fileErr = w.error();
  return o;
}

}  // namespace

std::string incidentNamePart(std::string_view since) {
  if (since.empty()) return "all";
  std::string spaced(since);
  for (char& c : spaced)
    if (c == ' ') c = '_';
  return fileNameRuns(spaced);
}

std::string incidentFileName(std::string_view since, std::time_t now) {
  return "Quellmarch-incident-" + incidentNamePart(since) + "-" + logStamp(now, "%Y%m%d-%H%M%S") + ".txt";
}

std::string incidentHead(std::string_view since, std::string_view until, std::time_t now) {
  return fmt::format("Quellmarch incident package\nsaved: {}\nwindow (UTC): since {} until {}\n",
                     logStamp(now, "%Y-%m-%d %H:%M:%S %Z"), quoteText(since), quoteText(until));
}

incidentPackage buildIncidentPackage(const std::string& base, const std::string& token, const std::string& since,
                                     const std::string& until, const std::string& dir, std::stop_token stop,
                                     std::uint64_t textMax) {
  // Each machine's download ends before the next begins (copyExport stops
  // and joins it), so none outlives the package.
  const auth::Ctx ctx = auth::Ctx::withTimeout(kPackageLimit, std::move(stop));
  auth::Client c;
  c.BaseURL = base;
  c.Version = clientVersion;
  c.HTTP = auth::AdminHTTP(kRequestLimit);

  incidentPackage out;
  const json body = {{"since", since}, {"until", until}};
  auto reply = c.AdminCall(ctx, token, "POST", "/api/admin/machine-logs/package", &body);
  if (!reply) {
    out.err = reply.error();
    return out;
  }
  const std::time_t now = std::time(nullptr);
  auto file = logFile::open(incidentFileName(since, now), dir);
  if (!file) {
    out.fileErr = file.error();
    return out;
  }
  // A file that cannot be written is no package: the temporary goes.
  auto failed = [&](const std::string& why) {
    out.notes.clear();
    out.fileErr = why;
    return out;
  };
  if (auto w = file->write(incidentHead(since, until, now)); !w) return failed(w.error());
  int done = 0;
  std::uint64_t textLeft = textMax;
  for (const json& m : ja((*reply)["machines"])) {
    const std::string name = js(m["name"]), error = js(m["error"]);
    if (auto w = file->write(fmt::format("\n\n######## MACHINE: {} ########\n", name)); !w) return failed(w.error());
    if (!error.empty()) {
      if (auto w = file->write(fmt::format("(no logs from this machine: {})\n", error)); !w) return failed(w.error());
      out.notes.push_back(name + ": no logs (" + error + ")");
      continue;
    }
    machineOutcome o = copyExport(c, ctx, token, name, js(m["export"]), wholeOf(jn(m["lines"])), *file, textLeft);
    if (o.fileErr) return failed(*o.fileErr);
    if (o.tooLong)
      return failed(fmt::format("the logs come to more than {} of text, the most one package holds; choose a shorter "
                                "window",
                                bytesFmt(double(textMax))));
    out.notes.push_back(o.note);
    done += o.done;
  }
  auto path = file->finish();
  if (!path) return failed(path.error());
  out.path = *path;
  if (done == 0) out.err = auth::Error(std::string("no machine gave its logs"));
  return out;
}

namespace {

std::string joined(const std::vector<std::string>& notes) {
  std::string out;
  for (const std::string& n : notes) out += (out.empty() ? "" : "; ") + n;
  return out;
}

}  // namespace

void drawLogPackage(adminScene& s, pane& p, const std::shared_ptr<machineLogs>& st) {
  p.h3W("Incident package (one button)", p.w);
  p.textBlockW(
      "Reads the logs of both core machines in full for a window of time: PostgreSQL's log, the machine agent, "
      "the login server, Caddy, the database's service, the gateway, the director, the monitor and the tunnel. "
      "It saves one text file in your Downloads folder, with a heading for each machine and each log. The times "
      "are UTC (Eastern Daylight Time is UTC minus 4 hours). It takes a minute or two. Please send the file on "
      "to whoever looks into the incident.",
      14, colDim, p.w);
  if (!st->pkgInit) {
    kit.setValue("lg.pkgfrom", utcMinuteNow(std::chrono::system_clock::now() - std::chrono::hours(2)));
    st->pkgInit = true;
  }
  p.input("lg.pkgfrom", "From (UTC, like 2026-10-18 19:15)", 420, 40);
  p.input("lg.pkguntil", "To (UTC, empty = until now)", 420, 40);
  p.nl();
  if (notedButton(p, st->pkgBusy ? "Working..." : "Download the incident package", "lg.package",
                  !st->pkgBusy && s.changeRefusal().empty(), "good")) {
    const std::string since(trimSpace(kit.value("lg.pkgfrom"))), until(trimSpace(kit.value("lg.pkguntil")));
    st->pkgBusy = true;
    st->pkgMsg = "Asking both machines for their logs: a minute or two...";
    st->pkgBad = false;
    ++s.pending;
    // Around callT: an answer 401 is reported in the status line and the
    // console's sign-in stays.
    whileAlive(
        s.g, s.life,
        [base = s.g.sess.LoginURL, token = s.g.sess.Token, since, until, dir = logSaveFolder()](std::stop_token stop) {
          return buildIncidentPackage(base, token, since, until, dir, std::move(stop));
        },
        [&s, st](Game&, incidentPackage r) {
          --s.pending;
          st->pkgBusy = false;
          if (!r.fileErr.empty()) {
            st->pkgMsg = "The package could not be made: " + r.fileErr;
            st->pkgBad = true;
          } else if (r.err && r.path.empty()) {
            st->pkgMsg = "The package could not be made: " + adminError(*r.err);
            st->pkgBad = true;
          } else if (r.err) {
            st->pkgMsg = "No machine gave its logs: " + joined(r.notes);
            st->pkgBad = true;
          } else {
            st->pkgMsg = "Saved: " + r.path + "  (" + joined(r.notes) + ")";
            st->pkgBad = false;
          }
        });
  }
  p.nl();
  if (!st->pkgMsg.empty()) p.status(st->pkgMsg, st->pkgBad);
}

}  // namespace qm::desk
