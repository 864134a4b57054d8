/*
 * Pins the exact wording and colour of the balancer and hot standby lines, and the save body of
 * the health check, by calling the functions of lb.h directly on JSON built in place. No window,
 * peer or network takes part, so each test stands alone and can run in any order. Most cases sit
 * in tables whose rows hold the input, the expected text and the colour, so a change of wording
 * must be made here too. Many rows leave out keys or give the wrong type, to hold the readers to
 * their empty, 0 or false defaults.
 */
#include "internal/desk/console/fleet/lb.h"

#include <chrono>

#include <gtest/gtest.h>

#include "internal/desk/console/frame/alertbook.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(lbTextTest, ProbesAndHealthVerdicts) {
  struct c {
    json probe;
    const char* text;
    RGBA colour;
  };
  // The milliseconds lose their fraction, so 4.9 shows as 4. The second row has no "primary" and
  // reads as the standby, dim and not bad. A probe that is no object has an empty name and address
  // and code 0, which is the no-answer case.
  for (const c& t : {
           c{{{"name", "core-a"}, {"ip", "10.0.1.10"}, {"code", 200}, {"primary", true}, {"ms", 4.9}},
             "core-a (10.0.1.10): YES, it is the primary (4 ms)", colGood},
           c{{{"name", "core-b"}, {"ip", "10.0.1.11"}, {"code", 503}, {"ms", 6}},
             "core-b (10.0.1.11): no, it is the standby (6 ms)", colDim},
           // No answer outranks what the door said before.
           c{{{"name", "core-a"}, {"ip", "10.0.1.10"}, {"code", 0}, {"primary", true}, {"error", "timed out"}},
             "core-a (10.0.1.10): no answer. timed out", colBad},
           c{"not an object", " (): no answer. ", colBad},
       }) {
    const verdict v = lbProbeLine(t.probe);
    EXPECT_EQ(v.text, t.text);
    EXPECT_EQ(v.c, t.colour) << t.text;
  }

  // Role b has no probe and is named by its role; the last probe of a role
  // names it; an empty verdict draws nothing.
  const json report = {{"probes",
                        {{{"name", "old-a"}, {"role", "a"}}, "junk", {{"name", "core-a"}, {"role", "a"}},
                         {{"name", "core-c"}, {"role", "c"}}}},
                       {"health", {{"a", "OK"}, {"b", "CRITICAL"}, {"c", "OK"}}}};
  // Role c has both a probe and a health verdict and still gets no line, hence two lines and not
  // three. The "junk" entry among the probes is passed over.
  const std::vector<verdict> lines = lbHealthLines(report);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "The balancer sends traffic to core-a (health OK).");
  EXPECT_EQ(lines[0].c, colGood);
  EXPECT_EQ(lines[1].text, "The balancer sends no traffic to b (health CRITICAL).");
  EXPECT_EQ(lines[1].c, colDim);
  EXPECT_TRUE(lbHealthLines({{"health", {{"a", ""}}}}).empty());
  EXPECT_TRUE(lbHealthLines(json()).empty());
}

TEST(lbTextTest, AMachineOutOfTheBalancer) {
  const double at = 1772719629000;
  EXPECT_EQ(lbOutState({{"applied", true}, {"at_ms", at}, {"oks", 1.7}}, {{"checks", 3}}),
            "out since " + alertWhen(at) + "; its health door has answered 1 of 3 checks");
  // An entry not yet applied gives the waiting text even though it has a time and a count of
  // checks.
  EXPECT_EQ(lbOutState({{"applied", false}, {"at_ms", at}}, {{"checks", 3}}), "waiting to be told to the balancer");
  // With no time, no "oks" and a null take-out object, each number reads as 0 and the sentence is
  // still whole.
  EXPECT_EQ(lbOutState({{"applied", true}}, json()),
            "out since " + alertWhen(0) + "; its health door has answered 0 of 0 checks");
}

TEST(lbTextTest, TheHealthCheckRefusesOnlyAZero) {
  struct c {
    const char *iv, *to, *n;
    json body;  // null: nothing is sent
  };
  // Outer spaces and a leading plus are accepted. The twenty-digit number is beyond 64 bits and is
  // refused like a 0, not cut to the largest value.
  for (const c& t : {
           c{"10001", "3000", "1", {{"interval_ms", 10001}, {"timeout_ms", 3000}, {"retries", 1}}},
           c{" 5000 ", "+200", "2", {{"interval_ms", 5000}, {"timeout_ms", 200}, {"retries", 2}}},
           c{"-5", "3000", "1", {{"interval_ms", -5}, {"timeout_ms", 3000}, {"retries", 1}}},  // the server's to refuse
           c{"0", "3000", "1", json()},
           c{"10001", "", "1", json()},
           c{"10001", "3000", "abc", json()},
           c{"10001", "3000", "1.5", json()},
           c{"99999999999999999999", "3000", "1", json()},
       }) {
    const auto body = lbTuneBody(t.iv, t.to, t.n);
    if (t.body.is_null())
      EXPECT_FALSE(body) << t.iv << "|" << t.to << "|" << t.n;
    else
      EXPECT_EQ(body.value_or(json()), t.body) << t.iv << "|" << t.to << "|" << t.n;
  }
}

TEST(lbTextTest, TheHotStandbyLine) {
  // hotStandbyLine is given no clock, so the rows state their sync times as offsets from the
  // present: 10 * 60000 ms back must read as 10 minutes ago.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  struct c {
    json hot;
    std::string text;
    RGBA colour;
  };
  const std::string off =
      "OFF: a replica's services are stopped, and a takeover has to start them. The standby is meant to be always "
      "hot: switch it on.";
  // The rows fix the order of precedence: off first, then an error, which wins even over a sync
  // one minute old, then no sync yet, then the full line. "on" as the text "true" counts as off.
  // "files" may be a number or a text, and "units" adds the tunnel sentence, with a space after
  // each comma.
  for (const c& t : {
           c{json(), off, colBad},
           c{{{"on", "true"}}, off, colBad},
           c{{{"on", true}, {"error", "caddy did not reload"}, {"last_ok_ms", now - 60000}},
             "ON, but the last sync failed: caddy did not reload", colBad},
           c{{{"on", true}}, "ON. No sync has been made yet (the first one comes within a few minutes).", colDim},
           c{{{"on", true}, {"node", "core-b"}, {"caddy", "running"}, {"files", 4}, {"last_ok_ms", now - 10 * 60000}},
             "ON. core-b: Caddy running, 4 certificate files, last sync 10 minutes ago.", colGood},
           c{{{"on", true},
              {"node", "core-b"},
              {"caddy", "running"},
              {"files", "4 of 4"},
              {"last_ok_ms", now},
              {"units", "qm-hub,qm-monitor,qm-gateway"}},
             "ON. core-b: Caddy running, 4 of 4 certificate files, last sync just now. Tunnel hub up; qm-hub, "
             "qm-monitor, qm-gateway.",
             colGood},
       }) {
    const verdict v = hotStandbyLine(t.hot);
    EXPECT_EQ(v.text, t.text);
    EXPECT_EQ(v.c, t.colour) << t.text;
  }
}

}  // namespace
}  // namespace qm::desk
