/*
 * Checks the administrative calls and downloads of Client over HTTP on the loopback address. Most
 * tests set the status and reply of an adminServer, make a call, and compare the result with the
 * request the server recorded. The streaming test brings its own handlers, because it has to send
 * a body in parts and watch when they arrive. Downloads end in a bufWriter, which can fail on
 * purpose, or in a tempDir, whose listing shows whether temporary files were left behind.
 */
#include "core/auth/admin.h"

#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/auth/store.h"
#include "core/netretry/testing_server.h"

namespace qm::auth {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

// A login server on 127.0.0.1 whose every answer is set by the test, and
// that records what it was asked.
class adminServer {
 public:
  // One recorded request; target keeps the query string.
  struct seen {
    std::string method, target, body;
    httplib::Headers headers;
  };
  // Must stay declared before srv, which is a reference to its member.
  netretry::testing::loopbackServer ls;
  httplib::Server& srv = ls.srv;
  // The status, reply and type are read by the server's threads without the lock's protection on
  // the test's side, so a test changes them between calls, not during one.
  int status = 200;
  std::string reply = "{}";
  std::string type = "application/json";
  std::atomic<int> delayMs{0};  // before each answer

  adminServer() {
    auto h = [this](const httplib::Request& req, httplib::Response& res) {
      // The wait comes before the lock, so a slow answer does not block count() or last(). A
      // request still waiting here is not recorded yet.
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
      std::lock_guard lk(mu_);
      got_.push_back({req.method, req.target, req.body, req.headers});
      res.status = status;
      // An empty reply sets no content at all, which gives the tests a response without a body.
      if (!reply.empty()) res.set_content(reply, type.c_str());
    };
    srv.Get(".*", h);
    srv.Post(".*", h);
    srv.Put(".*", h);
    srv.Delete(".*", h);
    ls.start();
  }
  // Stops the server while the mutex and the list still exist, since members are destroyed after
  // this body and the handler uses both.
  ~adminServer() { ls.stop(); }
  Client client() const {
    Client c;
    c.BaseURL = ls.url("//");
    // Must be above 0, or the download sends no version header; the header test expects this
    // number back.
    c.Version = 308;
    return c;
  }
  size_t count() {
    std::lock_guard lk(mu_);
    return got_.size();
  }
  // Returns a copy, which stays valid after the lock is released; before the first request it is
  // an empty record.
  seen last() {
    std::lock_guard lk(mu_);
    return got_.empty() ? seen{} : got_.back();
  }

 private:
  std::mutex mu_;
  std::vector<seen> got_;
};

// The marker tells a header that was not sent from one sent with an empty value.
std::string header(const httplib::Headers& h, const char* name) {
  auto it = h.find(name);
  return it == h.end() ? std::string("<none>") : it->second;
}

// Bounds a call at 10 seconds so that a hanging one ends the test.
Ctx adminCtx() { return Ctx::withTimeout(10s); }

// Collects what a download writes; fails once it holds failAfter bytes.
struct bufWriter : DownloadWriter {
  std::string data;
  // The default is a size that data cannot reach, so writes succeed unless a test lowers it.
  size_t failAfter = SIZE_MAX;
  std::expected<void, Error> write(std::string_view chunk) override {
    // Looks at what is already held, not at the new chunk. With failAfter at 1 the first chunk is
    // taken whole and the second is refused, leaving data unchanged.
    if (data.size() >= failAfter) return std::unexpected(Error("test: disk full"));
    data.append(chunk);
    return {};
  }
};

// A fresh folder under the system's temporary directory, removed afterwards.
struct tempDir {
  fs::path path;
  tempDir() {
    // mkdtemp replaces the six X in place, so it needs a writable string.
    std::string t = (fs::temp_directory_path() / "qm-admin-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~tempDir() { fs::remove_all(path); }
  // The order of a directory listing is unspecified, so callers compare a single name, a count or
  // emptiness.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    return out;
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The id is 2^53 + 1, which would come back changed if the reply passed through a double.
TEST(AdminCall, SendsTheRequestAndGivesTheReplyAsAnObject) {
  adminServer s;
  s.reply = R"({"id": 9007199254740993, "rows": [1, 2], "name": "x"})";
  json body = {{"reason", "spam"}};
  auto r = s.client().AdminCall(adminCtx(), "tok-staff", "PUT", "/api/admin/users/12/ban", &body);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_TRUE(r->is_object());
  EXPECT_EQ(r->at("id").get<int64_t>(), 9007199254740993);
  EXPECT_EQ(r->at("rows"), json::parse("[1,2]"));
  auto got = s.last();
  EXPECT_EQ(got.method, "PUT");
  EXPECT_EQ(got.target, "/api/admin/users/12/ban");
  // Parsing without exceptions turns a malformed body into a discarded value, which fails the
  // comparison instead of ending the test.
  EXPECT_EQ(json::parse(got.body, nullptr, false), body);
  EXPECT_EQ(header(got.headers, "Authorization"), "Bearer tok-staff");

  // A JSON null counts as a reply without members, so callers can treat the result as an object.
  s.reply = "null";
  auto n = s.client().AdminCall(adminCtx(), "t", "GET", "/api/admin/alerts", nullptr);
  ASSERT_TRUE(n.has_value()) << n.error().text();
  EXPECT_TRUE(n->is_object());
  EXPECT_TRUE(n->empty());
}

// The status is 200 throughout, so these failures must not look like an APIError. The empty body
// has to fail inside do_, because AdminCall itself turns a null reply into an empty object.
TEST(AdminCall, RepliesThatAreNoObjectAndBadPathsFail) {
  adminServer s;
  struct tc {
    const char* name;
    std::string reply;
  } cases[] = {{"empty", ""}, {"not JSON", "<html>ok</html>"}, {"an array", "[1]"}, {"a number", "5"}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    s.reply = t.reply;
    auto r = s.client().AdminCall(adminCtx(), "t", "GET", "/api/admin/x", nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().api(), nullptr);
  }
  // Taken before the bad path is tried, so that an unchanged count proves nothing was sent.
  size_t before = s.count();
  // Appended to the address, "@host/..." would name another host.
  auto p = s.client().AdminCall(adminCtx(), "t", "GET", "@evil.example/api/admin/x", nullptr);
  ASSERT_FALSE(p.has_value());
  EXPECT_TRUE(p.error().is(ErrAdminPath));
  EXPECT_EQ(s.count(), before);
}

TEST(AdminCall, ConsoleClientHasTheDefaultTimeOutOverTheProcessTransport) {
  auto h = AdminHTTP();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Timeout, 45s);
  EXPECT_EQ(h->Transport, nullptr);  // the process-wide transport, no retrying one
  EXPECT_EQ(AdminHTTP(2min)->Timeout, 2min);
}

// The client's own HTTP client carries the call's time-out, for the call
// and for the download alike.
TEST(AdminCall, TheConsolesTimeOutEndsASlowCall) {
  // The server waits 1500 ms and the client gives up after 300 ms, so the call and the download
  // together need about 600 ms. Staying under 1400 ms shows that neither waited for an answer; the
  // context's 10 seconds could not have ended them.
  adminServer s;
  s.delayMs = 1500;
  Client c = s.client();
  c.HTTP = AdminHTTP(300ms);
  auto t0 = std::chrono::steady_clock::now();
  auto r = c.AdminCall(adminCtx(), "t", "GET", "/api/admin/slow", nullptr);
  ASSERT_FALSE(r.has_value());
  bufWriter w;
  Downloaded d = c.AdminDownload(adminCtx(), "t", "/api/admin/slow", w);
  ASSERT_FALSE(d.Result.has_value());
  // A time-out brings no status, so it is not an APIError.
  EXPECT_EQ(d.Result.error().api(), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1400ms);
}

TEST(AdminDownload, CopiesTheWholeBodyWithTheHeaders) {
  adminServer s;
  // 204817 bytes make three pieces of 64 KiB and a rest of 8209, so a lost tail would show. The
  // pattern runs through all 256 byte values, NUL included, so a copy that treats the body as text
  // would show too.
  std::string big(200 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
  s.reply = big;
  s.type = "application/octet-stream";
  bufWriter w;
  Downloaded d = s.client().AdminDownload(adminCtx(), "", "/api/admin/premium/report.pdf?from=1", w);
  ASSERT_TRUE(d.Result.has_value()) << d.Result.error().text();
  EXPECT_EQ(d.Bytes, big.size());
  EXPECT_EQ(w.data, big);
  auto got = s.last();
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.target, "/api/admin/premium/report.pdf?from=1");
  EXPECT_EQ(header(got.headers, "X-QM-Client-Version"), "308");
  // The bearer header is sent also with an empty token.
  EXPECT_TRUE(header(got.headers, "Authorization").starts_with("Bearer")) << header(got.headers, "Authorization");
  // A GET without a body must not announce a content type.
  EXPECT_EQ(header(got.headers, "Content-Type"), "<none>");
}

// For a download 200 is the one success. The 202 row parses as an object with neither "error" nor
// "message", so its code stays empty and its message falls back to the raw bytes.
TEST(AdminDownload, EveryOtherStatusIsARefusalWithNothingWritten) {
  adminServer s;
  // Well over the 4096 bytes that are kept, and not JSON, so the message must be the first 4096
  // bytes as they are.
  std::string longText(10000, 'x');
  struct tc {
    const char* name;
    int status;
    std::string reply;
    std::string code, message;
  } cases[] = {
      {"202 is no success", 202, R"({"ticket":"q1"})", "", R"({"ticket":"q1"})"},
      {"204 is no success", 204, "", "", ""},
      {"JSON refusal", 403, R"({"error":"forbidden","message":"Staff only."})", "forbidden", "Staff only."},
      {"JSON refusal without a message keeps the bytes", 404, R"({"error":"not_found"})", "not_found",
       R"({"error":"not_found"})"},
      {"plain text, trimmed", 500, "  \n the report failed \t\n", "", "the report failed"},
      {"only the first 4096 bytes are read", 502, longText, "", longText.substr(0, 4096)},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    s.status = t.status;
    s.reply = t.reply;
    // The JSON refusals are labelled as plain text too: their code is found by parsing the bytes,
    // whatever the content type says.
    s.type = "text/plain";
    bufWriter w;
    Downloaded d = s.client().AdminDownload(adminCtx(), "t", "/api/admin/logs", w);
    ASSERT_FALSE(d.Result.has_value());
    const APIError* e = d.Result.error().api();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Status, t.status);
    EXPECT_EQ(e->Code, t.code);
    EXPECT_EQ(e->Message, t.message);
    EXPECT_EQ(e->Field, "");
    EXPECT_EQ(d.Bytes, 0u);
    EXPECT_TRUE(w.data.empty());
  }
}

TEST(AdminDownload, FailuresKeepWhatWasWrittenAndNeverShowTheToken) {
  adminServer s;
  // Large enough to reach the writer in more than one chunk, which the failure on the second one
  // needs.
  s.reply = std::string(300 * 1024, 'a');
  bufWriter w;
  w.failAfter = 1;  // the second chunk fails
  Downloaded d = s.client().AdminDownload(adminCtx(), "t", "/api/admin/logs", w);
  ASSERT_FALSE(d.Result.has_value());
  // The writer's own error comes back as it is, without the wording of a failed transport.
  EXPECT_EQ(d.Result.error().text(), "test: disk full");
  EXPECT_GT(d.Bytes, 0u);
  // Bytes grows after a successful write, so the refused chunk is not counted.
  EXPECT_EQ(d.Bytes, w.data.size());

  const std::string tok = "tok-SECRET-77";
  Client dead;
  // Nothing is expected to listen on port 1, so the connection fails and the error's text can be
  // searched for the token.
  dead.BaseURL = "http://127.0.0.1:1";
  bufWriter w2;
  Downloaded n = dead.AdminDownload(adminCtx(), tok, "/api/admin/logs", w2);
  ASSERT_FALSE(n.Result.has_value());
  EXPECT_EQ(n.Bytes, 0u);
  EXPECT_EQ(n.Result.error().text().find(tok), std::string::npos) << n.Result.error().text();

  Downloaded p = s.client().AdminDownload(adminCtx(), tok, "api/admin/logs", w2);
  ASSERT_FALSE(p.Result.has_value());
  EXPECT_TRUE(p.Result.error().is(ErrAdminPath));
}

TEST(AdminDownload, TheStaffTokenGoesOverPlainHttpOnlyToLoopback) {
  // Refused before anything is sent: no connection is tried to these hosts.
  for (const char* base : {"http://10.1.2.3", "http://login.quellmarch.example", "ftp://127.0.0.1"}) {
    // The first two addresses use plain http to hosts that are not loopback; the third is loopback
    // but its scheme is not http or https.
    Client c;
    c.BaseURL = base;
    bufWriter w;
    Downloaded d = c.AdminDownload(adminCtx(), "tok", "/api/admin/logs", w);
    ASSERT_FALSE(d.Result.has_value()) << base;
    EXPECT_EQ(d.Bytes, 0u) << base;
    EXPECT_TRUE(d.Result.error().is(ErrInsecureURL) || d.Result.error().is(ErrBadURL)) << base << ": " << d.Result.error().text();
  }
}

// A download reaches the writer while it is still arriving, never held in
// memory whole; a refusal's body is read only as far as it is kept.
TEST(AdminDownload, TheBodyIsStreamedAndARefusalIsReadOnlyAsFarAsKept) {
  // Everything the handlers use outlives the server: its threads may still be
  // writing the refusal when the client has gone.
  std::atomic<bool> written{false}, writtenMidway{false};
  // Counts the bytes the server managed to send, which tells how far the client let the refusal
  // run.
  std::atomic<size_t> refusalSent{0};
  // Bytes that do not compress, so that what crosses the socket is what is read.
  std::string noise(64 << 10, '\0');
  // The fixed seed gives the same bytes in each run. The characters range from '!' to 'z', so
  // there is no space for trimming to remove and no "{" that could begin a JSON object; the
  // message must equal the first 4096 bytes exactly.
  std::mt19937 gen(7);
  for (char& ch : noise) ch = static_cast<char>('!' + gen() % 90);
  netretry::testing::loopbackServer ls;
  ls.srv.Get("/api/admin/report", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/pdf", [&](size_t offset, httplib::DataSink& sink) {
      // The provider is called again with the bytes sent so far as offset. If the client held the
      // body back, the flag would stay unset, the wait would run out after 300 steps of 10 ms, and
      // writtenMidway would be false.
      if (offset > 0) {
        // The rest only once the first part reached the writer, or after 3 s.
        for (int i = 0; i < 300 && !written; ++i) std::this_thread::sleep_for(10ms);
        writtenMidway = written.load();
      }
      std::string part(100000, offset == 0 ? 'a' : 'b');
      sink.write(part.data(), part.size());
      // Ends the body after the second part, 200000 bytes in all.
      if (offset > 0) sink.done();
      return true;
    });
  });
  ls.srv.Get("/api/admin/refused", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 403;
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      // A limit of 64 MiB, so that a client reading the whole refusal fails the check below
      // instead of running on without end.
      if (refusalSent >= size_t{64} << 20) {
        sink.done();
        return true;
      }
      // The write fails once the client has closed the connection, and returning false ends the
      // response.
      if (!sink.write(noise.data(), noise.size())) return false;
      refusalSent += noise.size();
      return true;
    });
  });
  ASSERT_GT(ls.start(), 0);
  Client c;
  c.BaseURL = ls.url();

  struct flagWriter : DownloadWriter {
    std::string data;
    std::atomic<bool>* flag = nullptr;
    std::expected<void, Error> write(std::string_view chunk) override {
      data.append(chunk);
      *flag = true;
      return {};
    }
  } w;
  // Must be set before the download, since write() dereferences it on the first chunk.
  w.flag = &written;
  Downloaded d = c.AdminDownload(adminCtx(), "tok", "/api/admin/report", w);
  ASSERT_TRUE(d.Result.has_value()) << d.Result.error().text();
  EXPECT_EQ(d.Bytes, 200000u);
  EXPECT_EQ(w.data, std::string(100000, 'a') + std::string(100000, 'b'));
  EXPECT_TRUE(writtenMidway);

  bufWriter none;
  d = c.AdminDownload(adminCtx(), "tok", "/api/admin/refused", none);
  ASSERT_FALSE(d.Result.has_value());
  ASSERT_NE(d.Result.error().api(), nullptr);
  EXPECT_EQ(d.Result.error().api()->Status, 403);
  EXPECT_EQ(d.Result.error().api()->Message, noise.substr(0, 4096));
  EXPECT_EQ(d.Bytes, 0u);
  EXPECT_TRUE(none.data.empty());
  // The bound is far above 4 KiB because socket buffers accept data the client does not read, yet
  // far below the 64 MiB a full read would reach.
  EXPECT_LT(refusalSent, size_t{16} << 20) << "the refusal was read far beyond its first 4 KiB";
}

// Saves to one name twice, with a different length and mode the second time, so that leftovers of
// the first file would show. The later steps cover the default mode and a refused download.
TEST(AdminDownloadFile, WritesTheFileWholeThroughARename) {
  adminServer s;
  tempDir dir;
  s.reply = "old";
  auto first = s.client().AdminDownloadFile(adminCtx(), "t", "/api/admin/r", dir.path.string(), "report.pdf");
  ASSERT_TRUE(first.has_value()) << first.error().text();
  s.reply = std::string(150 * 1024, 'p');
  auto r = s.client().AdminDownloadFile(adminCtx(), "t", "/api/admin/r", dir.path.string(), "report.pdf", 0644);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(fs::path(*r), dir.path / "report.pdf");
  EXPECT_EQ(slurp(*r), s.reply);  // the earlier file was replaced
  struct stat st{};
  ASSERT_EQ(::stat(r->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.pdf"});  // no temporary file left

  auto def = s.client().AdminDownloadFile(adminCtx(), "t", "/api/admin/r", dir.path.string(), "a.txt");
  ASSERT_TRUE(def.has_value());
  ASSERT_EQ(::stat(def->c_str(), &st), 0);
  // Without a mode argument the file is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A refusal leaves neither the file nor a temporary one.
  s.status = 403;
  // The temporary file is created before the request goes out, so a refusal comes when it already
  // exists; it must be gone again because Commit is not reached.
  s.reply = R"({"error":"forbidden"})";
  auto no = s.client().AdminDownloadFile(adminCtx(), "t", "/api/admin/r", dir.path.string(), "b.txt");
  ASSERT_FALSE(no.has_value());
  ASSERT_NE(no.error().api(), nullptr);
  EXPECT_FALSE(fs::exists(dir.path / "b.txt"));
  // The two files saved earlier, report.pdf and a.txt.
  EXPECT_EQ(dir.names().size(), 2u);
}

// The NUL case is given with its length of 3, as the text would otherwise end at "a" and be a
// valid name.
TEST(AdminDownloadFile, NamesThatAreNotPlainAreRefusedBeforeSending) {
  adminServer s;
  tempDir dir;
  const std::string_view names[] = {"", ".", "..", "...", "a/b", "../x", "/etc/passwd", "a\\b",
                                    std::string_view("a\0b", 3)};
  for (std::string_view name : names) {
    SCOPED_TRACE(std::string(name));
    auto r = s.client().AdminDownloadFile(adminCtx(), "t", "/api/admin/r", dir.path.string(), name);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(ErrFileName));
  }
  // The name is checked before the temporary file is created and before the request, so both the
  // server's record and the folder stay empty.
  EXPECT_EQ(s.count(), 0u);
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace
}  // namespace qm::auth
