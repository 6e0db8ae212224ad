// The runner's full-screen console: at a terminal, the emulated terminal's
// screen (the machine's TCrtConsole) is drawn on the host terminal's
// alternate screen as the window draws its terminal pane, rather than the
// program's bytes being written as they come. Frames are drawn at most every
// FrameMs while the program runs, and at once when it waits for a key. The
// monitor, messages and the end give the user's own screen back.
#pragma once

#include <chrono>

#include "terminal/host_screen.h"

struct TMachine;
class TTerminalPlatform;
class TRunnerStops;

class TRunnerConsole {
 public:
  TRunnerConsole(TMachine& machine, TTerminalPlatform& platform) : machine_(machine), platform_(platform) {}

  static constexpr int FrameMs = 8;

  // Turns the console on when fd is a terminal; returns whether. Without a
  // number of lines asked for (0), a host terminal of fewer rows than the
  // emulated screen's (at least 18) gives the screen its number of rows.
  bool Start(int fd, int lines);
  bool On() const { return on_; }
  // Into the machine's hooks and the monitor's; after CatchBreakKey.
  void Hook(TRunnerStops& stops);

  // The program wrote to its console: a frame is due.
  void Changed() { dirty_ = true; }
  // A frame now, if anything changed or the host screen wants one.
  void DrawNow();
  // A frame if anything changed and the last is FrameMs old.
  void Tick();
  // The user's screen back (the monitor); the next frame takes the host
  // screen again.
  void Suspend();
  // The end of the run: the user's screen back, and on it the emulated
  // screen's rows down to its last one that is not blank (unless
  // showScreen is false).
  void End(bool showScreen);

 private:
  TMachine& machine_;
  TTerminalPlatform& platform_;
  THostScreen screen_;
  int fd_ = -1;
  bool on_ = false;
  bool dirty_ = true;
  bool ended_ = false;
  std::chrono::steady_clock::time_point last_{};
};
