/*
 * Runs parseCommandLine over a table of argument lists and compares each result with the expected
 * fields. Rows that exit must carry their own text and the usage; rows that go on must leave the
 * message empty.
 */
#include "internal/desk/app/flags.h"

#include <gtest/gtest.h>

namespace qm::desk {
namespace {

TEST(CommandLine, TheOneFlagHelpAndErrors) {
  // The parser cuts the dashes before it reports an unknown flag, so --no-such-flag comes back as
  // -no-such-flag; a syntax error quotes the argument whole, as ---x.
  struct tc {
    std::vector<std::string> args;
    bool noUpdate, exit;
    int code;
    std::string says;  // part of the message of a row that exits
  } cases[] = {
      {{}, false, false, 0, ""},
      {{"-no-update"}, true, false, 0, ""},
      {{"--no-update"}, true, false, 0, ""},
      {{"-no-update=true"}, true, false, 0, ""},
      {{"-no-update=false"}, false, false, 0, ""},
      {{"--no-update=0"}, false, false, 0, ""},
      {{"extra", "-no-update"}, false, false, 0, ""},  // flags end at the first other argument
      {{"--", "-no-update"}, false, false, 0, ""},
      {{"-h"}, false, true, 0, "Usage of qmdesktop:"},
      {{"-help"}, false, true, 0, "-no-update"},
      {{"--help"}, false, true, 0, "do not look for a newer version of the game when it starts"},
      {{"-x"}, false, true, 2, "flag provided but not defined: -x\nUsage of qmdesktop:"},
      {{"--no-such-flag"}, false, true, 2, "flag provided but not defined: -no-such-flag"},
      {{"-no-update=maybe"}, false, true, 2, "invalid boolean value \"maybe\" for -no-update"},
      {{"-no-update="}, false, true, 2, "invalid boolean value \"\" for -no-update"},
      {{"---x"}, false, true, 2, "bad flag syntax: ---x"},
  };
  for (const auto& t : cases) {
    std::string shown;
    for (const auto& a : t.args) shown += a + " ";
    // The trace lasts until the end of this pass, so a failure names its own row's arguments.
    SCOPED_TRACE(shown);
    commandLine c = parseCommandLine(t.args);
    EXPECT_EQ(c.noUpdate, t.noUpdate);
    EXPECT_EQ(c.exit, t.exit);
    EXPECT_EQ(c.code, t.code);
    if (c.exit) {
      // A substring search, since the usage text stands after the error line.
      EXPECT_NE(c.message.find(t.says), std::string::npos) << c.message;
      EXPECT_NE(c.message.find("-no-update"), std::string::npos) << "the usage follows";
    } else {
      EXPECT_EQ(c.message, "") << "a run that goes on writes nothing";
    }
  }
}

}  // namespace
}  // namespace qm::desk
