// Rich text: the small mark-up staff write world messages in (plain lines,
// web links, links to a tab of the social window, map coordinates and
// pictures stored on the world server), its layout for a width, its drawing
// clipped and scrolled inside a body rectangle, and what a click on a link
// does. A web address opens only after the player confirms it.
//
// A caller parses once per text, lays out again whenever the width or the
// picture version (richHost::picVer) changed since its last layout, and
// draws every frame:
//
//   auto lines = parseRich(message);
//   auto [blocks, total] = host.richLayout(lines, body.w - 12);
//   host.drawRich(dst, lines, blocks, !kit.modalOn(), body, scroll);
//
// Parsing, layout and drawing run on the UI thread; each picture download
// is one background task whose result comes back through the UI event queue.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/editor.h"
#include "internal/desk/kit/events.h"

namespace qm::engine {
struct Pixels;
}

namespace qm::desk {

struct dialog;

// One link over a line's text.
struct richSpan {
  int from = 0, to = 0;  // rune range [from, to) of the link's visible words
  std::string kind;      // "web", "app" or "coord"
  std::string target;    // the address ("web") or the tab name ("app"); empty for "coord"
  int x = 0, y = 0;      // the map cell ("coord")
};

// One parsed source line: a text line with its links, or a picture line
// (imgID set, no text and no spans).
struct richLine {
  std::vector<char32_t> text;
  std::vector<richSpan> spans;  // increasing, never overlapping
  std::string imgID;            // 8 lowercase hexadecimal characters
  std::string imgAlt;           // the words between the brackets; kept, not drawn
};

// One laid-out line.
struct richBlock {
  double y = 0;  // top, relative to the top of the text
  double h = 0;
  int line = 0;  // index of its richLine
  std::vector<vline> vs;  // the visual lines of a text block
  bool pic = false;
};

// One picture of the world server, shared by every rich text of the scene.
// It goes from loading to arrived (img set) or failed, once; it is never
// fetched again.
struct picState {
  Image img;  // null until the picture has arrived
  int w = 0, h = 0;
  bool loading = false;  // waiting for its turn or downloading
  bool failed = false;
  std::uint64_t used = 0;  // when it was last asked for (the store's use count)
};

// Downloads of pictures at once; the others wait their turn in order.
inline constexpr int picInFlight = 4;
// Decoded picture bytes kept (4 a pixel); past it the pictures used longest
// ago are dropped and, shown again, downloaded anew.
inline constexpr std::size_t picKeepBytes = 64u << 20;

// The tab names an "app:" link accepts, with the social window's tab numbers.
inline const std::vector<std::pair<std::string_view, int>> appTabs = {
    {"chat", 0}, {"mail", 1}, {"forum", 2}, {"rankings", 3}, {"empire", 4}};
// The tab number of name, or −1 when no tab has that name.
int appTab(std::string_view name);

// The mark-up's lines: CR LF becomes LF, every LF ends a line, and each line
// is parsed on its own. Mark-up that does not parse stays as typed; nothing
// here fails.
std::vector<richLine> parseRich(std::string_view src);

// Whether t may be offered as a web address: it begins "https://", is 11 to
// 300 bytes long and holds no space, tab, quote, "<", ">" or backslash.
bool okWebTarget(std::string_view t);

// The text cut into pieces no wider than w at size, at any character; a
// rune wider than w alone still makes a piece. No pieces for an empty text.
std::vector<std::string> wrapAnywhere(std::string_view s, double size, double w);

// ---- pictures ----

// The world server the pictures come from and the session token they are
// fetched with. The play scene provides it; tests set their own.
struct picSource {
  std::string world;  // the world's address; trailing "/" are ignored
  std::string token;
};

// The largest download and side of a picture: capped before decoding so
// that a bad picture cannot take unbounded memory.
inline constexpr std::size_t picMaxBytes = 614400;
inline constexpr int picMaxSide = 2048;
// The error of a picture too large or not a picture at all.
inline constexpr const char* pictureError = "the picture cannot be shown";

// Downloads a picture's bytes; runs on a background task, and gives up when
// stop is asked (the process ends). The default reads world + "/api/images/"
// + id with the token as the bearer, within 30 s and picMaxBytes (only over
// https, or plain http to this computer, so the token never crosses a
// network in the clear). Replaceable for tests.
using picFetchFn = std::function<std::expected<std::string, std::string>(const picSource& src, const std::string& id,
                                                                         std::stop_token stop)>;
std::expected<std::string, std::string> fetchPicture(const picSource& src, const std::string& id,
                                                     std::stop_token stop = {});
inline picFetchFn picFetch = fetchPicture;

// Stops the picture downloads under way (their requests given up) and waits
// for their threads; run at exit, so none is still running while the
// process ends. Downloads started later run as before.
void stopPictureFetches();

// The width and height a PNG, GIF or JPEG header announces; none when the
// bytes start no such header. For a GIF the first frame's box counts too.
std::optional<std::pair<int, int>> pictureSize(std::string_view bytes);
// The picture decoded after its header passed: pictureError when the header
// cannot be read or a side is 0 or less or above picMaxSide.
std::expected<engine::Pixels, std::string> decodePicture(std::string_view bytes);

// Every picture of the scene by id, and a version that grows by one each
// time a picture arrives or fails (callers lay out again when it changed).
struct picStore {
  std::map<std::string, picState> pics;
  int picVer = 0;
  int inFlight = picInFlight;      // the limits (tests make them small)
  std::size_t keepBytes = picKeepBytes;
  int running = 0;                 // downloads started and not yet handed back
  std::deque<std::string> waiting; // ids whose download has not started
  std::size_t heldBytes = 0;       // decoded bytes of the pictures held
  std::uint64_t uses = 0;
};

// Opens a web address with the system's handler; only "http" and "https",
// handed over as one argument, never through a shell. Failures go to the
// log. Replaceable (tests, other hosts).
void openURLDefault(const std::string& address);
inline std::function<void(const std::string& address)> openURL = openURLDefault;

// What the rich text needs of the scene that shows it: the picture store
// and the scene's actions. The play scene owns one and sets its hooks;
// an unset hook does nothing.
struct richHost {
  std::shared_ptr<eventQueue> events;       // picture results are posted here
  std::function<picSource()> source;        // asked on the UI thread when a download starts
  std::function<void(dialog)> showDialog;   // replaces the scene's text dialog
  std::function<void(int tab)> openSocial;  // opens the social window on a tab
  // Moves the map to a cell; done runs once the map has moved.
  std::function<void(int x, int y, std::function<void()> done)> goToLink;
  std::function<void()> hideWelcome;        // hides the welcome window
  std::shared_ptr<picStore> store;          // made on first use

  // The picture's state; the first call for an id starts its download.
  const picState& pic(const std::string& id);
  int picVer() const { return store ? store->picVer : 0; }

  // The blocks of lines for width w and their total height. Starts the
  // download of every picture the lines show.
  std::pair<std::vector<richBlock>, double> richLayout(const std::vector<richLine>& lines, double w);
  // Draws the text into body, scrolled up by scroll pixels; links react to
  // the pointer only when live. Blocks outside body cost nothing.
  void drawRich(Image& dst, const std::vector<richLine>& lines, const std::vector<richBlock>& blocks, bool live,
                rect body, double scroll);
  // One picture block whose top is y and height h (placeholder while the
  // picture has not arrived or failed).
  void drawRichPicture(Image& dst, rect body, double y, double h, const richLine& line);
  // One visual line with its links, from x0 at top y, clipped to clip.
  void drawRichLine(Image& dst, vline v, bool live, double x0, double y, rect clip, const richLine& line);
  // Carries out a link.
  void richClick(const richSpan& span);
  // Asks the player to confirm opening url; nothing for an address
  // okWebTarget refuses.
  void askOpenURL(const std::string& url);
};

}  // namespace qm::desk
