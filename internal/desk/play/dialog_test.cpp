/*
 * Checks the dialog's layout, its Enter, click and reveal rules, and the toast, by comparing
 * computed rectangles, recorded button presses and pixels of drawn frames. The layout tests call
 * the geometry functions directly and need no scene. The others put a dialog in s->dlg, draw a
 * frame into img at a given pointer position, then look at the scene, at the pressed labels or at
 * colours where the geometry says a part lies. Pixel positions come from the same layout function,
 * so the exact sizes are pinned separately with literal numbers.
 */
#include "internal/desk/play/dialog.h"

#include <memory>
#include <vector>

#include "internal/desk/kit/tip.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/worlds/worlds.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;

// Each action holds its own copy of the label but only a pointer to the caller's vector, so that
// vector must outlive the dialog.
dialog withButtons(std::vector<std::string> labels, std::vector<std::string>* pressed) {
  dialog d;
  d.title = "Attack the watchtower?";
  d.lines = {"Your 12 spearmen march at dawn."};
  for (auto& l : labels) d.buttons.push_back({l, [pressed, l] { pressed->push_back(l); }});
  return d;
}

// Pixels of row y0..y1, x0..x1 that differ from the panel.
int inked(const Image& img, int x0, int x1, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (!testing::near(img.at(x, y), colPanel, 6)) ++n;
  return n;
}
// Goes column by column, so the first hit has the smallest x whatever its row; -1 means the area
// holds nothing but panel colour.
int leftmostInk(const Image& img, int x0, int x1, int y0, int y1) {
  for (int x = x0; x < x1; ++x)
    for (int y = y0; y < y1; ++y)
      if (!testing::near(img.at(x, y), colPanel, 6)) return x;
  return -1;
}

TEST(dialogLayout, SizesFollowTheContents) {
  // Height 166 is the base of every case below: 54 above the body, 2 lines of 20, the 48 footer
  // and 24 left over.
  auto plain = [] {
    dialog d;
    d.lines = {"One.", "Two."};
    d.buttons = {{"OK", nullptr}};
    return d;
  };
  // The sums spell out what a part adds to 166. Twelve rows add 16 + 8 * 32 = 272, since the list
  // stops growing at 8 rows, and the phone adds 16 for its taller footer and 46 instead of 32 for
  // quick buttons.
  struct layCase {
    const char* name;
    std::function<void(dialog&)> change;
    double W;
    bool phone;
    double w, h;
  } cases[] = {
      {"plain", [](dialog&) {}, 1280, false, 440, 166},
      {"reveal widens", [](dialog& d) { d.reveal = true; }, 1280, false, 560, 166},
      {"rows widen; 12 rows reserve 8", [](dialog& d) { d.rows.assign(12, std::make_shared<zoneRow>()); }, 1280,
       false, 560, 166 + 16 + 8 * 32},
      {"columns win", [](dialog& d) { d.cols.assign(2, nullptr); d.reveal = true; }, 1280, false, 820, 166},
      {"a narrow screen", [](dialog& d) { d.cols.assign(2, nullptr); }, 400, false, 384, 166},
      {"input and picture", [](dialog& d) { d.input.emplace(); d.image = Image::create(10, 10); }, 1280, false, 440,
       166 + 84 + 88},
      {"quick buttons", [](dialog& d) { d.quick = {{"1", nullptr}}; }, 1280, false, 440, 166 + 14 + 32},
      {"phone: taller footer and quick buttons", [](dialog& d) { d.quick = {{"1", nullptr}}; }, 1280, true, 440,
       166 + 16 + 14 + 46},
  };
  // The panel is centred on both axes, so x and y follow from its size: 440 wide on 1280 gives x =
  // 420, and 166 high on 720 gives y = 277.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialog d = plain();
    c.change(d);
    dialogGeom L = layDialog(d, c.W, 720, c.phone);
    EXPECT_DOUBLE_EQ(L.w, c.w);
    EXPECT_DOUBLE_EQ(L.h, c.h);
    EXPECT_DOUBLE_EQ(L.x, (c.W - c.w) / 2);
    EXPECT_DOUBLE_EQ(L.y, (720 - c.h) / 2);
    EXPECT_DOUBLE_EQ(L.body, L.y + 54);
  }

  dialog d = plain();
  dialogGeom L = layDialog(d, 1280, 720, false);
  // The inner width is 440 - 40 = 400. Two buttons of 195 with a gap of 10 fill it, which puts the
  // second one 195 + 10 = 205 past the first.
  rect b1 = L.button(1, 2);
  EXPECT_DOUBLE_EQ(b1.x, L.x + 20 + 205);
  EXPECT_DOUBLE_EQ(b1.w, 195);
  EXPECT_DOUBLE_EQ(b1.y, L.y + L.h - 48);
  EXPECT_DOUBLE_EQ(b1.h, 34);
}

TEST(dialogLayout, WrappedBodyAndReveal) {
  dialog d;
  EXPECT_TRUE(d.wrapped(400).empty());
  // Runs of spaces collapse and the ends are trimmed, while an empty paragraph keeps a row of its
  // own. src is the index of the paragraph a row came from, not the row's number.
  d.lines = {"  alpha    beta  ", "", "gamma"};
  auto rows = d.wrapped(400);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text, "alpha beta");
  EXPECT_EQ(rows[1].text, "");
  EXPECT_EQ(rows[1].src, 1);
  EXPECT_EQ(rows[2].src, 2);
  d.lines = {"word word word word word word word word word word", "end"};
  rows = d.wrapped(120);
  ASSERT_GT(rows.size(), 2u);
  // However many rows the long paragraph breaks into, they carry its index 0, and only the last
  // row belongs to "end".
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) EXPECT_EQ(rows[i].src, 0);
  EXPECT_EQ(rows.back().src, 1);

  // The steps fall exactly on multiples of 500 ms: 1999 gives 1 + 3 = 4 and 2000 gives 5. A
  // negative time still shows one paragraph, and a long wait stops at the count.
  const std::pair<int64_t, int> at[] = {{-5, 1}, {0, 1}, {499, 1}, {500, 2}, {1999, 4}, {2000, 5}, {60000, 5}};
  for (auto [ms, n] : at) EXPECT_EQ(revealed(5, true, ms), n) << ms;
  EXPECT_EQ(revealed(5, false, 0), 5);
}

class dialogTest : public testing::playTest {
 protected:
  std::vector<std::string> pressed;
  void frame() { s->drawDialog(g, img); }
  void frameAt(int x, int y, std::optional<bool> press) {
    step(x, y, press, [&] { frame(); });
  }
  // A click takes two frames, press and then release, at the same point: the rectangle's centre
  // cut to whole pixels.
  void click(rect r) {
    frameAt(int(r.x + r.w / 2), int(r.y + r.h / 2), true);
    frameAt(int(r.x + r.w / 2), int(r.y + r.h / 2), false);
  }
  // Reads the open dialog, so s->dlg must be set. Take the rectangles before a click that may
  // close it.
  dialogGeom geom() { return layDialog(*s->dlg, g.w, g.h, false); }
};

TEST_F(dialogTest, EnterRules) {
  struct enterCase {
    const char* name;
    std::vector<std::string> labels;
    bool input;
    bool refuse;  // the input's check refuses
    std::string want;  // the button pressed, empty for none
  } cases[] = {
      {"three buttons ignore Enter", {"Attack", "Scout", "Cancel"}, false, false, ""},
      {"OK and a cancel label: OK", {"OK", "Cancel"}, false, false, "OK"},
      {"a cancel label first", {"Never mind", "Demolish"}, false, false, "Demolish"},
      {"two plain labels ignore Enter", {"Save", "Send"}, false, false, ""},
      {"with an input the leftmost, whatever its label", {"Cancel", "Rename"}, true, false, "Cancel"},
      {"an input its check refuses stays", {"Rename", "Cancel"}, true, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pressed.clear();
    dialog d = withButtons(c.labels, &pressed);
    if (c.input) {
      d.input.emplace();
      d.input->value = "Xy";
      // "Xy" has two characters, so this check refuses it and its message must end up in err.
      if (c.refuse) d.validate = [](const std::string& t) { return t.size() < 3 ? "Too short." : ""; };
    }
    s->dlg = std::make_shared<dialog>(std::move(d));
    // As the frame update raises it.
    s->dlgEnter = true;
    // The index is asked of the dialog just stored, because a request is honoured only when it
    // names that dialog's Enter button.
    s->dlgEnterIdx = s->dlg->enterButton();
    frameAt(0, 0, std::nullopt);
    EXPECT_FALSE(s->dlgEnter) << "the request lives one frame";
    if (c.want.empty()) {
      // The streamed front() is evaluated only if the check fails, and then the vector has an
      // element.
      EXPECT_TRUE(pressed.empty()) << pressed.front();
      ASSERT_TRUE(s->dlg);
      EXPECT_EQ(s->dlg->err, c.refuse ? "Too short." : "");
    } else {
      EXPECT_EQ(pressed, std::vector<std::string>{c.want});
      EXPECT_FALSE(s->dlg);
    }
  }

  // Enter's button must be the dialog's own Enter button.
  pressed.clear();
  s->dlg = std::make_shared<dialog>(withButtons({"OK", "Cancel"}, &pressed));
  s->dlgEnter = true;
  // Index 1 is Cancel, while the Enter button of this pair is OK at index 0, so the request must
  // press nothing.
  s->dlgEnterIdx = 1;
  frameAt(0, 0, std::nullopt);
  EXPECT_TRUE(pressed.empty());
}

TEST_F(dialogTest, ButtonsCloseFirstQuickButtonsMayStay) {
  // A main button's action may open a follow-up, which stays.
  s->dlg = std::make_shared<dialog>(withButtons({"Next", "Cancel"}, &pressed));
  // The action replaces s->dlg while it runs. If the dialog were closed after the action instead
  // of before it, "Done" would be lost.
  s->dlg->buttons[0].fn = [this] {
    pressed.push_back("Next");
    s->dlg = std::make_shared<dialog>(withButtons({"Done"}, &pressed));
  };
  frameAt(0, 0, std::nullopt);
  click(geom().button(0, 2));
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->buttons[0].label, "Done");

  for (bool stay : {false, true}) {
    SCOPED_TRACE(stay);
    pressed.clear();
    dialog d = withButtons({"Cancel"}, &pressed);
    d.quick = {{"10", [this] { pressed.push_back("10"); }}, {"50", [this] { pressed.push_back("50"); }}};
    d.quickStay = stay;
    s->dlg = std::make_shared<dialog>(std::move(d));
    frameAt(0, 0, std::nullopt);
    rect q = geom().quickButton(1, 2);
    // The inner width of 400 less one gap of 8 leaves 196 for each of the two.
    EXPECT_DOUBLE_EQ(q.w, (400 - 8) / 2.0);
    click(q);
    EXPECT_EQ(pressed, std::vector<std::string>{"50"});
    EXPECT_EQ(bool(s->dlg), stay);
  }
}

TEST_F(dialogTest, InputCounterAndProblem) {
  dialog d = withButtons({"Rename", "Cancel"}, &pressed);
  d.title = "Rename the castle";
  d.lines = {"The new name shows on the map for everyone."};
  d.input.emplace();
  d.input->value = "Tilda";
  d.validate = [](const std::string& t) { return t.size() < 3 ? "A name needs at least 3 letters." : ""; };
  s->dlg = std::make_shared<dialog>(std::move(d));
  // Taken once and used for every value below, so the test relies on the layout staying put when
  // the text or the problem changes.
  const dialogGeom L = geom();
  const double f = L.inputTop();
  auto counterLeft = [&] {
    frameAt(0, 0, std::nullopt);
    // Looks 6 below the 36 high field, in the right half, as the problem text starts at the left.
    // It ends 10 short of the panel's edge to stay clear of the border.
    return leftmostInk(img, int(L.x + L.w / 2), int(L.x + L.w - 10), int(f + 42), int(f + 56));
  };
  // Against 20 whatever the input's own limit, an empty input too.
  struct countCase {
    int max;
    const char* value;
    const char* shown;
  } counts[] = {{12, "Tilda", "5 / 20"}, {20, "Tilda", "5 / 20"}, {0, "Tilda", "5 / 20"},
                {64, "Tilda Ravensworth-Oakheart", "26 / 20"}, {7, "", "0 / 20"}};
  for (const auto& c : counts) {
    s->dlg->input->max = c.max;
    s->dlg->input->value = c.value;
    // The counter is right-aligned 20 inside the panel, so its left edge reveals the width of the
    // text drawn, here within 2 pixels.
    EXPECT_NEAR(counterLeft(), L.x + L.w - 20 - textWidth(c.shown, 12), 2) << c.shown;
  }
  s->dlg->input->value = "Tilda";

  // The live problem, in the problem colour, under the field's left edge.
  s->dlg->input->max = 20;
  s->dlg->input->value = "Ti";
  frameAt(0, 0, std::nullopt);
  shot(img, "dialog-input-problem");
  bool red = false;
  for (int x = int(L.x + 20); x < int(L.x + 200) && !red; ++x)
    for (int y = int(f + 42); y < int(f + 56) && !red; ++y) red = testing::near(img.at(x, y), colBad, 30);
  EXPECT_TRUE(red);
  // Button 0 is Rename, which runs the check on "Ti": the dialog stays open, the message goes to
  // err and the action does not run.
  click(L.button(0, 2));
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->err, "A name needs at least 3 letters.");
  EXPECT_TRUE(pressed.empty());
  click(L.button(1, 2));  // Cancel is not checked
  EXPECT_EQ(pressed, std::vector<std::string>{"Cancel"});
}

TEST_F(dialogTest, RevealShowsOneParagraphEveryHalfSecond) {
  dialog d = withButtons({"Close"}, &pressed);
  d.title = "Battle report";
  d.lines = {"Your army reached the ford.", "The defenders held the bridge.", "Archers broke the first charge.",
             "The second charge carried the wall.", "The fort is yours."};
  d.reveal = true;
  d.warnFrom = 5;
  // At 1200 ms, 1 + 1200 / 500 gives 3 paragraphs; the fourth is due at 1500 ms.
  d.openedAt = playClock::now() - 1200ms;
  s->dlg = std::make_shared<dialog>(std::move(d));
  frameAt(0, 0, std::nullopt);
  // The frame read the clock somewhere between 1.2 s and now: on a slow
  // machine a later paragraph may have come due while it drew.
  const auto drawnBy = playClock::now() - s->dlg->openedAt;
  shot(img, "dialog-reveal");
  const dialogGeom L = geom();
  for (int i = 0; i < 5; ++i) {
    // Rows are 20 apart and 18 are scanned, which keeps neighbours out. This needs every paragraph
    // to fit on one line.
    const int n = inked(img, int(L.x + 20), int(L.x + L.w - 20), int(L.body + 20 * i), int(L.body + 20 * i + 18));
    if (i < 3) {
      EXPECT_GT(n, 20) << i;
    }
    else if (drawnBy < i * 500ms) {
      // Paragraph i comes due at i * 500 ms, so its row must be blank only if that moment had not
      // passed when the frame was finished.
      EXPECT_EQ(n, 0) << i;
    }
  }
  // All five after 2 s, the last one a warning.
  s->dlg->openedAt = playClock::now() - 2s;
  frameAt(0, 0, std::nullopt);
  bool orange = false;
  // The fifth line starts at 4 * 20 = 80 below the body's top, so warnFrom = 5 counts lines from
  // 1.
  for (int x = int(L.x + 20); x < int(L.x + 200) && !orange; ++x)
    for (int y = int(L.body + 80); y < int(L.body + 98) && !orange; ++y)
      orange = testing::near(img.at(x, y), colOrange, 40);
  EXPECT_TRUE(orange);
}

TEST_F(dialogTest, RowsPickList) {
  dialog d = withButtons({"Settle here", "Cancel"}, &pressed);
  d.title = "Choose a zone";
  d.lines = {"Pick the zone your first castle stands in."};
  for (int i = 1; i <= 12; ++i)
    d.rows.push_back(std::make_shared<zoneRow>(zoneRow{i, "Zone " + std::to_string(i), i * 7, i * 8.0, i == 3}));
  d.rowSel = 2;
  s->dlg = std::make_shared<dialog>(std::move(d));
  frameAt(0, 0, std::nullopt);
  shot(img, "dialog-rows");
  const dialogGeom L = geom();
  const rect list = L.list(12);
  EXPECT_DOUBLE_EQ(list.h, 256);
  // A click on the second row shown picks it.
  click({list.x + 10, list.y + 32, 100, 32});
  // The click lands 32 + 16 = 48 below the list's top, and 48 / 32 gives row 1, counted from 0; it
  // replaces the initial choice of 2.
  EXPECT_EQ(s->dlg->rowSel, 1);
}

class toastTest : public testing::playTest {};

TEST_F(toastTest, NewsAndProblemsShareOneSlot) {
  s->say("Built 3 farms.");
  EXPECT_FALSE(s->toast.bad);
  EXPECT_NEAR(std::chrono::duration<double>(s->toast.until - playClock::now()).count(), 6, 0.2);
  s->sayBad("Not enough wood.");
  EXPECT_EQ(s->toast.text, "Not enough wood.");
  EXPECT_TRUE(s->toast.bad);
  EXPECT_NEAR(std::chrono::duration<double>(s->toast.until - playClock::now()).count(), 8, 0.2);

  // Works out where the toast should lie: text wrapped to the width less 80, 20 per line plus 16,
  // 24 wider than the longest line and 18 above the bottom. One line gives 36, two give 56.
  auto box = [&](const std::string& text) {
    auto lines = toastLayout(nullptr, text, 15, g.w - 80);
    double wide = 0;
    for (auto& l : lines) wide = std::max(wide, toastLineWidth(l, 15));
    const double bh = 20.0 * lines.size() + 16;
    return rect{(g.w - wide - 24) / 2, g.h - bh - 18, wide + 24, bh};
  };

  // News on iron with the green bar, bottom centre of the map.
  deskFrames = true;
  s->say("Built 3 farms.");
  img = canvas(g.w, g.h);
  s->drawToast(g, img, 0, 0, g.w, g.h);
  shot(img, "toast-news");
  rect b = box("Built 3 farms.");
  EXPECT_DOUBLE_EQ(b.h, 36);
  EXPECT_EQ(img.at(int(b.x + 9), int(b.y + 12)), colGood);
  // deskFrames lives outside the fixture, so it is set back before the next toast is drawn.
  deskFrames = false;

  // A problem of two short paragraphs: two lines on the dark red box.
  const std::string two = "Not enough wood.\nYou need 40 more.";
  s->sayBad(two);
  img = canvas(g.w, g.h);
  s->drawToast(g, img, 0, 0, g.w, g.h);
  shot(img, "toast-problem");
  b = box(two);
  EXPECT_DOUBLE_EQ(b.h, 56);
  auto bg = img.at(int(b.x + 4), int(b.y + 4));
  // Tells the two backgrounds apart: red leads in the problem's colour, green in the news colour.
  EXPECT_GT(bg.r, bg.g + 20);
  int second = 0;  // the second line's text, in the problem colour
  for (int y = int(b.y + 28); y < int(b.y + 46); ++y)
    for (int x = int(b.x + 12); x < int(b.x + b.w - 12); ++x) second += testing::near(img.at(x, y), toastBadText, 40);
  EXPECT_GT(second, 10);
  // Three pixels above the box the canvas must still be bare, so the box is no taller than two
  // lines need.
  EXPECT_EQ(img.at(int(b.x + b.w / 2), int(b.y) - 3), colBG);

  // Gone once its time is up.
  s->toast.until = playClock::now() - 1ms;
  // A new canvas is needed here, or the earlier toast's pixels would still be in the image.
  img = canvas(g.w, g.h);
  s->drawToast(g, img, 0, 0, g.w, g.h);
  EXPECT_EQ(img.at(int(b.x + 4), int(b.y + 4)), colBG);
}

}  // namespace
}  // namespace qm::desk
