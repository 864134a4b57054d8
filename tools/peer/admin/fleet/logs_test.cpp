/*
 * Calls the machine-log routes over HTTP, first as a bounded text read and then as a package whose
 * files are fetched machine by machine. The package answer supplies the export ids that the later
 * file requests use, so the POST has to come first. Scripted answers then swap the good download
 * for a plain, cut or slow one, and a zlib helper tells whether a gzip stream reached its end.
 */
#include <zlib.h>

#include "peer_testing.h"

namespace qm::peer {
namespace {

// Inflates in steps of up to 64 KiB. *whole becomes true only at zlib's end of stream, after the
// trailer's checksum and length matched; a truncated or non-gzip input gives false and whatever
// was inflated until then.
std::string gunzip(const std::string& in, bool* whole) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer, so plain text fails
  // here instead of passing as data.
  inflateInit2(&z, 16 + MAX_WBITS);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is the room left over, so the difference is what this step produced: 65536 bytes
    // when it is 0.
    out.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  *whole = rc == Z_STREAM_END;
  inflateEnd(&z);
  return out;
}

class FleetLogs : public StaffPeerTest {
 protected:
  void SetUp() override {
    StaffPeerTest::SetUp();
    mira = tokenOf("mira", "staff keys open doors");
  }
  std::string mira;
};

TEST_F(FleetLogs, ReadsTakeTheTenSourcesADateAndOneTo300Lines) {
  struct Case {
    const char* query;
    int status;
    const char* error;
  };
  for (const Case& c : {
           // Decoded, the second query has since "2026-10-18 15:20" and unit "wg-quick@wg0". The
           // line limits are tested on both sides: 300 passes, 0 and 301 do not.
           Case{"?agent=ag-core-a&lines=5&src=postgres", 200, ""},
           Case{"?agent=ag-core-b&since=2026-10-18%2015%3A20&src=journal&unit=wg-quick%40wg0", 200, ""},
           Case{"?agent=ag-core-a&lines=300&src=postgres-prev", 200, ""},
           Case{"?agent=ag-core-a&src=syslog", 400, "bad_source"},
           Case{"?agent=ag-core-a&src=journal&unit=sshd", 400, "bad_unit"},
           Case{"?agent=ag-core-a&since=yesterday&src=journal&unit=qm-login", 400, "bad_since"},
           Case{"?agent=ag-core-a&since=2026-10-18&src=postgres", 400, "bad_source"},
           Case{"?agent=ag-core-a&lines=0&src=postgres", 400, ""},
           Case{"?agent=ag-core-a&lines=301&src=postgres", 400, ""},
           Case{"?agent=ag-other&src=postgres", 404, "unknown_machine"},
       }) {
    auto r = call("GET", std::string("/api/admin/machine-logs") + c.query, nullptr, sigrid);
    EXPECT_EQ(r.status, c.status) << c.query << " " << r.raw;
    // An empty error text means that only the status is checked for that row.
    if (*c.error) {
      EXPECT_EQ(r.body["error"], c.error) << c.query;
    }
  }
  auto r = call("GET", "/api/admin/machine-logs?agent=ag-core-a&grep=checkpoint&lines=3&src=journal&unit=qm-login",
                nullptr, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["machine"], "core-a");
  EXPECT_EQ(r.body["from"], "journal qm-login");
  EXPECT_EQ(r.body["lines"], 3);
  EXPECT_NE(r.body["text"].get<std::string>().find("checkpoint complete"), std::string::npos);
  EXPECT_EQ(r.body["text"].get<std::string>().find(" ok\n"), std::string::npos);
  // Only a super administrator reads them.
  EXPECT_EQ(call("GET", "/api/admin/machine-logs?agent=ag-core-a&src=postgres", nullptr, hana).status, 403);
}

TEST_F(FleetLogs, APackageStreamsGzipAndPlaysItsFaults) {
  // Without two-factor sign-in nothing is made.
  auto refused = post("/api/admin/machine-logs/package", {{"since", "2026-10-18 19:15"}, {"until", ""}}, mira);
  EXPECT_EQ(refused.body["error"], "two_factor_required");
  EXPECT_EQ(post("/api/admin/machine-logs/package", {{"since", "last week"}}, sigrid).body["error"], "bad_window");
  // Neither the two-factor refusal nor the bad window may leave a recorded write.
  EXPECT_TRUE(call("GET", "/__peer/admin/writes").body.empty());

  auto p = post("/api/admin/machine-logs/package", {{"since", "2026-10-18 19:15"}, {"until", ""}}, sigrid);
  ASSERT_EQ(p.status, 200) << p.raw;
  ASSERT_EQ(p.body["machines"].size(), 2u);
  const std::string a = p.body["machines"][0]["export"], b = p.body["machines"][1]["export"];
  EXPECT_EQ(p.body["machines"][0]["name"], "core-a");

  auto file = [&](const std::string& id) { return call("GET", "/api/admin/machine-logs/file?id=" + id, nullptr, sigrid); };
  bool whole = false;
  auto good = file(a);
  ASSERT_EQ(good.status, 200);
  const std::string text = gunzip(good.raw, &whole);
  EXPECT_TRUE(whole);
  EXPECT_NE(text.find("======== wg-quick@wg0 ========"), std::string::npos);
  // Counts every newline of the unpacked text, headings included, against the number of lines the
  // package announced.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), p.body["machines"][0]["lines"].get<int>());

  script({{"path", "/api/admin/machine-logs/file?id=" + b}, {"answer", "log_not_gzip"}});
  auto plain = file(b);
  // A gzip body starts with the bytes 1f 8b, so eight equals signs show that the text came
  // unpacked.
  EXPECT_EQ(plain.raw.substr(0, 8), "========");
  script({{"path", "/api/admin/machine-logs/file?id=" + b}, {"answer", "log_cut"}});
  auto cut = file(b);  // the connection ends before the length it announced
  EXPECT_EQ(cut.status, 0);
  script({{"path", "/api/admin/machine-logs/file"}, {"answer", "log_slow"}, {"delay_ms", 5}});
  auto slow = file(b);
  ASSERT_EQ(slow.status, 200);
  gunzip(slow.raw, &whole);
  EXPECT_TRUE(whole);
  EXPECT_EQ(file("exp-9-core-a").status, 404);
  // The id is a valid one, so the 403 comes from hana's rights and not from the lookup.
  EXPECT_EQ(call("GET", "/api/admin/machine-logs/file?id=" + a, nullptr, hana).status, 403);
  EXPECT_EQ(call("GET", "/api/admin/machine-logs/rotate", nullptr, sigrid).status, 404);
}

}  // namespace
}  // namespace qm::peer
