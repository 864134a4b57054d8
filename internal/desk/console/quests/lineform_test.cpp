// The line form's line object: its checks, the keys each mode sends, and a
// text's line breaks through the one-line box.
#include <gtest/gtest.h>

#include "internal/desk/console/quests/editor.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(lineText, LineBreaksShowAsBarsAndEachBarBecomesABreak) {
  EXPECT_EQ(lineTextToBox("Hold the border.\nBuild the wall.\r\nTrain the guard."),
            "Hold the border. || Build the wall. || Train the guard.");
  // Each "||" becomes a break; the blanks typed around it stay beside it,
  // but for the one on either side that the box writes itself.
  struct row {
    const char* box;
    const char* want;
  };
  for (const row& r : {row{"a || b", "a\nb"}, row{"a  ||  b", "a \n b"}, row{"  first||second  ", "first\nsecond"},
                       row{"end ||", "end"}, row{"|| start", "start"}, row{"x||||y", "x\n\ny"},
                       row{"one line", "one line"}, row{"", ""}})
    EXPECT_EQ(lineTextFromBox(r.box), r.want) << r.box;
  // A text opened and saved unchanged, again and again, stays as it was.
  for (const char* text : {"Hold the border.\nBuild the wall.", "a \n b", "one"}) {
    std::string t = text;
    for (int round = 0; round < 3; ++round) t = lineTextFromBox(lineTextToBox(t));
    EXPECT_EQ(t, text);
  }
}

class lineFormTest : public testing::kitTest {
 protected:
  questEditor ed;
  json built(std::string* msg = nullptr, const json& start = json::object(), const std::string& why = "") {
    json line;
    std::string m = ed.lineBuilt(line, start, why);
    if (msg) *msg = m;
    return line;
  }
};

TEST_F(lineFormTest, ANewLineIsCheckedInOrder) {
  ed.qa.data = json::object();
  ed.startLineForm(nullptr);
  std::string msg;
  kit.setValue("qst.l.name", "   ");
  built(&msg, json::object(), "Add a condition.");
  EXPECT_EQ(msg, "Give the line a name.");
  kit.setValue("qst.l.name", " Frontier ");
  kit.setChoice("qst.l.mode", "event");
  built(&msg, json::object(), "Add a condition.");
  EXPECT_EQ(msg, "Choose the event.");
  kit.setChoice("qst.l.stage", "st1");
  built(&msg, json::object(), "Add a condition.");
  EXPECT_EQ(msg, "Add a condition.");
  const json line = built(&msg);
  EXPECT_EQ(msg, "");
  EXPECT_EQ(line, json::parse(R"({"name": "Frontier", "text": "", "mode": "event", "enabled": true,
                                  "stage": "st1", "end_with_event": true})"));
}

TEST_F(lineFormTest, ModesSendOnlyTheirKeysAndTutorialOnlyInTheGlobalSet) {
  const json stored = json::parse(R"({"id": "l7", "name": "Marsh", "text": "a\nb", "mode": "event", "stage": "st1",
                                      "end_with_event": false, "enabled": false, "tutorial": true})");
  ed.startLineForm(&stored);
  EXPECT_EQ(kit.value("qst.l.text"), "a || b");
  EXPECT_FALSE(kit.checks["qst.l.end"]);
  json line = built();
  EXPECT_EQ(line["id"], "l7");
  EXPECT_EQ(line["stage"], "st1");
  EXPECT_EQ(line["text"], "a\nb");

  // Away from "event", the stage and its switch are not sent.
  kit.setChoice("qst.l.mode", "new_player");
  line = built();
  EXPECT_FALSE(line.contains("stage"));
  EXPECT_FALSE(line.contains("end_with_event"));
  EXPECT_FALSE(line.contains("tutorial"));  // a world's set
  ed.qa.global = true;
  EXPECT_EQ(built()["tutorial"], true);
  kit.setChoice("qst.l.mode", "join");
  EXPECT_FALSE(built().contains("tutorial"));

  // The start rules' keys go into the line.
  kit.setChoice("qst.l.mode", "after");
  EXPECT_EQ(built(nullptr, {{"after", {"l1"}}, {"delay_hours", 4}})["after"], json({"l1"}));
}

TEST_F(lineFormTest, LoadedTextsAreCutToTheirBoxes) {
  const json stored = {{"id", "l1"}, {"name", std::string(70, 'n')}, {"text", std::string(1200, 't')}, {"mode", "join"}};
  ed.startLineForm(&stored);
  EXPECT_EQ(kit.value("qst.l.name").size(), 60u);
  EXPECT_EQ(kit.value("qst.l.text").size(), 1000u);
}

}  // namespace
}  // namespace qm::desk
