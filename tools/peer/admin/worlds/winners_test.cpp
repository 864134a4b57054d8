/*
 * Calls the winners and mass mail routes of world w1 through call(), mostly as hana or sigrid, and
 * checks the JSON answers. The two winners tests build their request from setupOf and kDev, and
 * rely on the standings and players the fixture already holds. In the declare test the order of
 * calls matters: the mail stop is set first, then the declaration is made, then the rest of the
 * mail is finished. The mass mail test moves the peer's clock to see a job end.
 */
#include "peer_testing.h"

namespace qm::peer {
namespace {

class Winners : public StaffPeerTest {
 protected:
  static json setupOf(json boards) {
    json all = json::object();
    for (const char* id : {"rank", "development", "event", "power", "apoc_kills", "apoc_survival"})
      all[id] = {{"on", false}, {"top_x", 3}, {"places", nullptr}};
    // update replaces whole boards and does not merge their members, so a board passed in must
    // bring its own on, top_x and places.
    all.update(boards);
    return {{"boards", all}, {"excluded", json::array({"GRACE", "nobody"})}};
  }
};

// Rank 1 earns 50 qmc and rank 2 an empty reward, which the preview shows as the prize "-".
const json kDev = {{"development", {{"on", true}, {"top_x", 2}, {"places", {{{"rank", 1}, {"reward", {{"qmc", 50}}}}, {{"rank", 2}, {"reward", json::object()}}}}}}};

// Shared scores share a rank, excluded names are matched case-blind, and a
// preview sends nothing.
TEST_F(Winners, PreviewRanksTheStandings) {
  auto r = call("POST", "/api/admin/worlds/w1/winners/preview", {{"setup", setupOf(kDev)}}, hana);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body["matched"], json::array({"GRACE"}));
  EXPECT_EQ(r.body["unmatched"], json::array({"nobody"}));
  // These add up to the 6 mails that the declare test expects in mails_sent.
  EXPECT_EQ(r.body["mails"], (json{{"everyone", 4}, {"winners", 2}}));
  const json& b = r.body["boards"][0];
  EXPECT_EQ(b["eligible"], 3);  // grace left out
  ASSERT_EQ(b["winners"].size(), 2u);
  EXPECT_EQ(b["winners"][0]["name"], "oskar");
  EXPECT_EQ(b["winners"][0]["prize"], "50 QMC");
  EXPECT_EQ(b["winners"][1]["name"], "Mira");
  EXPECT_EQ(b["winners"][1]["prize"], "-");
  // Without grace left out, grace and oskar share rank 1 and Mira is third.
  json all = setupOf(kDev);
  // The two who share rank 1 now fill both places of top_x 2, so the second winner has rank 1 and
  // Mira drops out.
  all["excluded"] = json::array();
  r = call("POST", "/api/admin/worlds/w1/winners/preview", {{"setup", all}}, hana);
  ASSERT_EQ(r.body["boards"][0]["winners"].size(), 2u);
  EXPECT_EQ(r.body["boards"][0]["winners"][1]["rank"], 1);
  json bad = setupOf(kDev);
  bad["boards"]["development"]["top_x"] = 51;
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/winners/setup", {{"setup", bad}}, hana).body["error"], "bad_setup");
  // An empty body has no setup to rank by before a declaration; the next test sends the same body
  // after one and gets the declared result.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/winners/preview", json::object(), hana).body["error"], "bad_setup");
}

// Declaring: a SuperAdmin only, once; a mailer stopped part way is finished
// later without mailing anyone twice.
TEST_F(Winners, DeclaredOnceAndNobodyMailedTwice) {
  // The body is complete, so the 403 can come from hana's rights alone.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/winners/declare", {{"setup", setupOf(kDev)}, {"confirm", "declare"}}, hana)
                .status,
            403);
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/winners/declare", {{"setup", setupOf(kDev)}}, sigrid).body["error"],
            "confirm_needed");
  // Must come before the declaration: it leaves the mailing at 2 of 6, the state the checks below
  // need.
  ASSERT_EQ(call("POST", "/__peer/admin/winners-mail-stop", {{"world", "w1"}, {"after", 2}}).status, 200);
  auto r = call("POST", "/api/admin/worlds/w1/winners/declare", {{"setup", setupOf(kDev)}, {"confirm", "declare"}},
                sigrid);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body["declared"], true);
  json doc = call("GET", "/api/admin/worlds/w1/winners", nullptr, hana).body["doc"];
  EXPECT_EQ(doc["mailed"], false);
  EXPECT_EQ(doc["mails_sent"], 2);
  EXPECT_EQ(doc["declared_by"], "sigrid");
  EXPECT_FALSE(doc.contains("sent"));
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/winners/declare", {{"setup", setupOf(kDev)}, {"confirm", "declare"}},
                 sigrid)
                .body["error"],
            "already_declared");
  for (int i = 0; i < 2; ++i) {  // finishing twice sends each mail once
    // Leaving out the setup resumes the mailing instead of declaring again. The first pass sends
    // the missing 4, the second adds none.
    ASSERT_EQ(call("POST", "/api/admin/worlds/w1/winners/declare", {{"confirm", "declare"}}, sigrid).status, 200);
    doc = call("GET", "/api/admin/worlds/w1/winners", nullptr, hana).body["doc"];
    EXPECT_EQ(doc["mailed"], true);
    EXPECT_EQ(doc["mails_sent"], 6);  // four players and two winners
  }
  r = call("POST", "/api/admin/worlds/w1/winners/preview", json::object(), hana);
  EXPECT_EQ(r.body["declared"], true);
  EXPECT_EQ(r.body["boards"][0]["winners"][0]["name"], "oskar");
}

// A mass mail: previewed by the world's Server Admin, sent by a SuperAdmin,
// delivered over a few seconds; a mail a server would not send is refused.
TEST_F(Winners, MassMailIsCheckedAndRunsAWhile) {
  // Taken from the world's own list, so that the good mail names an item the world accepts.
  const std::string item = call("GET", "/api/admin/worlds/w1/massmail", nullptr, hana).body["items"][0]["id"];
  const json mail = {{"title", " Hello "}, {"body", "Welcome."}, {"reward", {{"food", 10}, {"items", {{{"id", item}, {"n", 2}}}}}}};
  auto with = [&](const char* key, json v) {
    json m = mail;
    m["reward"][key] = v;
    return m;
  };
  json noTitle = mail;
  noTitle["title"] = "  ";
  // Each bad mail differs in one place from the mail accepted below, so that one place must be
  // what causes the refusal.
  for (const json& bad : {noTitle, with("qmc", 500001), with("wood", -1), with("items", {{{"id", "nothing"}, {"n", 1}}}),
                          with("items", {{{"id", item}, {"n", 1001}}}), with("gems", 1)}) {
    auto r = call("POST", "/api/admin/worlds/w1/massmail", {{"action", "preview"}, {"mail", bad}}, hana);
    EXPECT_EQ(r.body["error"], "bad_mail") << bad;
  }
  auto r = call("POST", "/api/admin/worlds/w1/massmail", {{"action", "preview"}, {"mail", mail}}, hana);
  EXPECT_EQ(r.body["recipients"], 412);
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/massmail", {{"action", "send"}, {"mail", mail}}, hana).status, 403);
  ASSERT_EQ(call("POST", "/api/admin/worlds/w1/massmail", {{"action", "send"}, {"mail", mail}}, sigrid).status, 200);
  json job = call("GET", "/api/admin/worlds/w1/massmail", nullptr, hana).body["jobs"][0];
  EXPECT_EQ(job["running"], true);
  EXPECT_EQ(job["title"], "Hello");
  EXPECT_EQ(job["actor"], "sigrid");
  // Advancing the clock ends the job without a real wait; the running check above has to come
  // first.
  ASSERT_EQ(call("POST", "/__peer/clock", {{"advance_ms", 3000}}).status, 200);
  job = call("GET", "/api/admin/worlds/w1/massmail", nullptr, hana).body["jobs"][0];
  EXPECT_EQ(job["running"], false);
  EXPECT_EQ(job["sent"], 412);
}

}  // namespace
}  // namespace qm::peer
