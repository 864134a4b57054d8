// The console's date and time picker: a sentence that says when, a month
// calendar (weeks from Monday), hour and minute steppers and buttons to
// finish or clear. Everything is UTC, on screen and in what forms send.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace qm::desk {

struct pane;

using utcTime = std::chrono::sys_seconds;

// The console's clock: the current time in UTC. Tests replace it; console
// forms that choose or check dates read the time only through it.
inline std::function<utcTime()> utcNow = [] {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
};

struct dtPicker {
  bool set = false;   // a moment is chosen
  bool open = false;  // the calendar is shown
  utcTime t{};        // the chosen moment
  utcTime view{};     // 00:00 of the first day of the month shown

  // Opens the calendar on t's month; with nothing chosen, t becomes
  // tomorrow's next whole hour (now + 24 h, cut to the hour, + 1 h).
  void start();
  // The sentence above the picker for the time now.
  std::string summary(utcTime now) const;
  // The hour or minute stepped by delta (a multiple of the step), wrapping
  // within the day or the hour and keeping the other one.
  void stepHour(int delta);
  void stepMinute(int delta);
  // The view one month back (-1) or forward (+1).
  void moveView(int months);
  // t on that day of the view's month at the same hour and minute.
  void pickDay(unsigned day);
  void clear() { *this = dtPicker(); }
};

// "Tue 3 Mar 2026, 14:00 UTC".
std::string dtText(utcTime t);
// The number of empty cells before the first day of the month that begins
// at first (0 for a Monday, 6 for a Sunday).
int monthLead(utcTime first);
// Whether the day that holds day is past for now: it ended at or before now
// (so today never is).
bool dayPast(utcTime day, utcTime now);

// Draws the picker in the pane's flow: the label, the help, the sentence
// (red when the chosen moment is not after now), then the closed buttons or
// the open calendar; err (when not empty) under the closed form.
void drawDT(pane& p, dtPicker& d, std::string_view label, std::string_view help, std::string_view err);

}  // namespace qm::desk
