// The 2D engine layer: one window, a loop that calls Layout, Update and Draw
// on one thread at a fixed 60 ticks a second, and the window's controls.
// This layer is the only code that talks to SDL.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "engine/image.h"

namespace qm::engine {

// What the loop calls. Update returns errQuit to end the loop normally (a quit);
// another error text ends it with that error. An exception escaping a call ends
// run with "PANIC: " and its text.
struct Game {
  virtual ~Game() = default;
  // Outside size of the window in pixels in, the screen image's size out.
  virtual std::pair<int, int> layout(int outsideW, int outsideH) = 0;
  // One tick. Returns an empty value to go on, errQuit to end the loop
  // normally, or another error text to end it with that error.
  virtual std::expected<void, std::string> update() = 0;
  virtual void draw(Image& screen) = 0;
};

// The text Update returns to ask for a normal end of the loop.
inline constexpr const char* errQuit = "quit";

// Sets up video (and the renderer) once; called by run and by headless tests.
// Reads SDL_VIDEODRIVER and the other SDL variables as SDL does.
std::expected<void, std::string> init();
// Tears everything down (windows, textures, SDL); safe to call twice.
void shutdown();

// Runs the loop until Update asks for a quit, the window is closed (that is
// a normal end too) or something fails. Ends with the errQuit text mapped
// to success: the returned error is only a real failure.
std::expected<void, std::string> run(Game& g);

// Headless stepping for tests and the screenshot tour: one Layout, one
// Update and one Draw, as a frame of run would do, with the events queued so far.
// Returns the Update result.
std::expected<void, std::string> stepFrame(Game& g);
// The last screen image drawn by run or stepFrame (empty before the first).
Image lastScreen();
// Makes run's next pass build and present a frame even while a still
// screen is built only now and then (for a picture taken of that frame).
void requestFrame();
// Makes run's next pass build a frame even while a still screen is built
// only now and then, so that what an update received from elsewhere (an
// answer, a world message) shows at once; a frame that repeats the last is
// still dropped.
void wakeFrame();

// Ticks per second of Update (always 60) and the measured frames per second.
int ticksPerSecond();
double actualFPS();
// The renderer's name ("software", "opengl" ...) and the image memory in use, bytes.
std::string graphicsName();
// The renderer made for the window and why ("software: no GPU device"), for the log.
std::string graphicsChoice();
int64_t imageMemory();
// Largest texture side the renderer takes; bigger images are split in tiles.
int maxTextureSize();

// ---- the window ----
enum class WindowMode { windowed, fullscreen, borderless };

void setWindowTitle(const std::string& title);
// Icons from RGBA pictures; the platform picks the fitting size.
void setWindowIcons(const std::vector<Image>& icons);
void setWindowResizable(bool on);
// Limits of the window's outside size; a value of -1 means no limit.
void setWindowSizeLimits(int minW, int minH, int maxW, int maxH);
void setWindowSize(int w, int h);
std::pair<int, int> windowSize();
void setWindowPosition(int x, int y);
// Moves the window to (x, y) counted from the top-left corner of the display
// that holds it (of the first display before the window exists).
void placeWindowOnDisplay(int x, int y);
std::pair<int, int> windowPosition();
void setWindowMode(WindowMode m);
WindowMode windowMode();
// The size of the monitor that holds the window, in pixels.
std::pair<int, int> monitorSize();
// The monitor's content scale (1 on an ordinary screen, never below 1).
double deviceScaleFactor();
bool isFocused();
void setWindowFloating(bool on);
bool isWindowFloating();
void minimizeWindow();
bool isWindowMinimized();
void restoreWindow();
void raiseWindow();
// Asks the window manager to draw attention to the window (a flashing task bar entry).
void flashWindow();

}  // namespace qm::engine
