#include "apps/pz80-run/console.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "session/runner_debug.h"
#include "host/machine.h"
#include "platform/terminal_platform.h"
#include "ui/startup_options.h"

bool TRunnerConsole::Start(int fd, int lines) {
  if (!platform_.UseHostScreen(fd)) return false;
  fd_ = fd;
  on_ = true;
  TCrtConsole& crt = machine_.CRT;
  int columns = 0, rows = 0;
  platform_.HostScreenSize(columns, rows);
  if (lines == 0 && rows < crt.ScreenSizeY && rows >= MinTerminalLines) lines = rows;
  if (lines != 0) crt.SetScreenSizeY(static_cast<uint16_t>(lines));
  screen_.Invalidate();
  DrawNow();
  return true;
}

void TRunnerConsole::Hook(TRunnerStops& stops) {
  if (!on_) return;
  TMachine& m = machine_;
  // Frames while the program runs, at the machine's looks outside.
  auto look = m.OnLook;
  m.OnLook = [this, look] {
    if (look) look();
    Tick();
  };
  if (m.LookSlice == 0) m.LookSlice = TRunnerStops::LookSlice;
  // And before every wait for a key, so that the prompt is on view.
  platform_.BeforeWait = [this] { DrawNow(); };
  stops.OnMonitorOpen = [this] { Suspend(); };
}

void TRunnerConsole::DrawNow() {
  if (!on_ || ended_) return;
  if (!platform_.HostScreenOn()) {
    if (!platform_.UseHostScreen(fd_)) return;
    screen_.Invalidate();
  }
  if (platform_.TakeRedrawRequest()) screen_.Invalidate();
  int columns = 0, rows = 0;
  platform_.HostScreenSize(columns, rows);
  const std::string bytes = screen_.Frame(machine_.CRT, columns, rows);
  if (!bytes.empty()) platform_.WriteHostScreen(bytes);
  dirty_ = false;
  last_ = std::chrono::steady_clock::now();
}

void TRunnerConsole::Tick() {
  if (!on_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < std::chrono::milliseconds(FrameMs)) return;
  // (Every cursor motion is output too: dirty_ covers it.)
  if (dirty_) {
    DrawNow();
  } else if (platform_.TakeRedrawRequest()) {
    screen_.Invalidate();
    DrawNow();
  }
}

void TRunnerConsole::Suspend() {
  if (!on_ || !platform_.HostScreenOn()) return;
  DrawNow();
  platform_.LeaveHostScreen();
}

void TRunnerConsole::End(bool showScreen) {
  if (!on_ || ended_) return;
  ended_ = true;
  platform_.LeaveHostScreen(false);
  if (!showScreen) {
    platform_.ShowHeldMessages();
    return;
  }
  const TCrtConsole& crt = machine_.CRT;
  std::string rows, blankRows;
  for (int row = 1; row <= crt.ScreenSizeY; ++row) {
    // As the frames drew it: nothing the program left on its screen goes
    // to the terminal as a control (C1 codes, raw or in UTF-8, included).
    const std::string text = THostScreen::PlainRow(crt, row);
    // Blank rows count only when a row with text follows them.
    blankRows += text + "\n";
    if (!text.empty()) {
      rows += blankRows;
      blankRows.clear();
    }
  }
  std::fwrite(rows.data(), 1, rows.size(), stdout);
  std::fflush(stdout);
  // The messages of the end after the screen they end.
  platform_.ShowHeldMessages();
}
