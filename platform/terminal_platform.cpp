#include "platform/terminal_platform.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>


namespace {

// Bytes read per look at the input when nobody says how many keys fit.
constexpr int kUnlimitedRoom = 4096;

// The terminal settings to put back. Kept outside the object because they are
// restored from exit and signal handlers too.
int gTerminalFd = -1;
termios gSavedSettings;
termios gKeySettings;
volatile sig_atomic_t gSwitched = 0;
// The host screen of the full-screen console: on while gScreenOn, and to be
// drawn anew (resized, or back from a stop) once gRedraw is set.
int gScreenFd = -1;
volatile sig_atomic_t gScreenOn = 0;
volatile sig_atomic_t gRedraw = 0;

// Only what may be called in a signal handler.
void WriteRaw(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void WriteSequence(const char* sequence) {
  size_t size = 0;
  while (sequence[size] != 0) ++size;
  WriteRaw(gScreenFd, sequence, size);
}

void RestoreSettings() {
  if (gSwitched) tcsetattr(gTerminalFd, TCSANOW, &gSavedSettings);
}

// Everything as the user had it: the exit and the signals' way.
void RestoreTerminal() {
  if (gScreenOn) WriteSequence(TTerminalPlatform::ScreenLeaveSequence);
  RestoreSettings();
}

void RestoreAtExit() {
  RestoreTerminal();
  gSwitched = 0;
  gScreenOn = 0;
}

// A fatal signal must not leave the user's shell without echo: put the
// terminal back, then let the signal do what it would have done.
void RestoreAndRaise(int signal) {
  RestoreTerminal();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// Ctrl-Z: the shell gets its settings back while we are stopped, and the
// single-key settings return when we continue.
void RestoreAndStop(int signal) {
  RestoreTerminal();
  ::signal(signal, SIG_DFL);
  raise(signal);
  ::signal(signal, RestoreAndStop);
  if (gSwitched) tcsetattr(gTerminalFd, TCSANOW, &gKeySettings);
  if (gScreenOn) {
    WriteSequence(TTerminalPlatform::ScreenEnterSequence);
    gRedraw = 1;
  }
}

void AskForRedraw(int) { gRedraw = 1; }

// A signal the shell told us to ignore (nohup, background jobs) stays ignored.
void CatchUnlessIgnored(int signal, void (*handler)(int)) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  ::signal(signal, handler);
}

void WriteAll(int fd, const char* data, size_t size) { WriteRaw(fd, data, size); }

void InstallHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(RestoreAtExit);
  // SIGPIPE: the reader of stdout went away (pz80-run ... | head).
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) CatchUnlessIgnored(s, RestoreAndRaise);
  CatchUnlessIgnored(SIGTSTP, RestoreAndStop);
}

}  // namespace

TTerminalPlatform::TTerminalPlatform(int inputFd, int messageFd) : inputFd_(inputFd), messageFd_(messageFd) {}

TTerminalPlatform::~TTerminalPlatform() {
  LeaveHostScreen();
  RestoreInput();
}

bool TTerminalPlatform::UseSingleKeyInput() {
  if (inputSwitched_ || !isatty(inputFd_)) return false;
  termios settings;
  if (tcgetattr(inputFd_, &settings) != 0) return false;
  gSavedSettings = settings;
  // No signal keys either: Ctrl-C is the program's (CP/M programs abort on
  // it), so is Ctrl-Z (the p-System Editor's accept key on common images);
  // Ctrl-\ arrives as a byte and ends the runner.
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL);  // Enter is CR, as CP/M programs expect
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  gKeySettings = settings;
  gTerminalFd = inputFd_;
  if (tcsetattr(inputFd_, TCSANOW, &settings) != 0) return false;
  gSwitched = 1;
  inputSwitched_ = true;

  InstallHandlers();
  return true;
}

bool TTerminalPlatform::UseHostScreen(int fd) {
  if (screenFd_ >= 0 || !isatty(fd)) return false;
  InstallHandlers();
  // A resize draws the screen anew; a read or wait it interrupts goes on.
  struct sigaction resize {};
  resize.sa_handler = AskForRedraw;
  resize.sa_flags = SA_RESTART;
  sigemptyset(&resize.sa_mask);
  sigaction(SIGWINCH, &resize, nullptr);
  std::fflush(stdout);
  gScreenFd = fd;
  screenFd_ = fd;
  WriteSequence(TTerminalPlatform::ScreenEnterSequence);
  gScreenOn = 1;
  gRedraw = 1;
  return true;
}

void TTerminalPlatform::LeaveHostScreen(bool showMessages) {
  if (screenFd_ < 0) return;
  gScreenOn = 0;
  WriteSequence(TTerminalPlatform::ScreenLeaveSequence);
  screenFd_ = -1;
  if (showMessages) ShowHeldMessages();
}

void TTerminalPlatform::ShowHeldMessages() {
  std::string messages;
  messages.swap(heldMessages_);
  WriteAll(messageFd_, messages.data(), messages.size());
}

void TTerminalPlatform::HostScreenSize(int& columns, int& rows) const {
  columns = 80;
  rows = 24;
  winsize size{};
  if (screenFd_ >= 0 && ioctl(screenFd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
}

bool TTerminalPlatform::TakeRedrawRequest() {
  if (!gRedraw) return false;
  gRedraw = 0;
  return true;
}

void TTerminalPlatform::WriteHostScreen(const std::string& bytes) {
  if (screenFd_ >= 0) WriteAll(screenFd_, bytes.data(), bytes.size());
}

void TTerminalPlatform::RestoreInput() {
  if (!inputSwitched_) return;
  RestoreSettings();
  gSwitched = 0;
  inputSwitched_ = false;
}

int TTerminalPlatform::Room() const {
  return KeyRoom ? std::max(0, KeyRoom()) : kUnlimitedRoom;
}

int TTerminalPlatform::ReadKeys(int limit) {
  uint8_t buffer[256];
  for (;;) {
    const ssize_t got = ::read(inputFd_, buffer, static_cast<size_t>(std::min<int>(limit, sizeof buffer)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (got <= 0) {
      InputEnded = true;
      return 0;
    }
    for (ssize_t i = 0; i < got; ++i) {
      if (inputSwitched_ && buffer[i] == QuitKey) {
        if (KeyDecoder && KeyDecoder->Pending())
          for (const char c : KeyDecoder->Flush()) Deliver(static_cast<uint8_t>(c));
        Quit();
        return static_cast<int>(got);
      }
      // The keys before it are the program's already; the ones typed after
      // it are for the monitor it opens.
      if (inputSwitched_ && buffer[i] == BreakKey && OnBreakKey) {
        if (KeyDecoder && KeyDecoder->Pending())
          for (const char c : KeyDecoder->Flush()) Deliver(static_cast<uint8_t>(c));
        OnBreakKey();
        broke_ = true;
        MonitorInput.append(reinterpret_cast<const char*>(buffer) + i + 1, size_t(got - i - 1));
        return static_cast<int>(got);
      }
      Typed(buffer[i]);
    }
    if (KeyDecoder && inputSwitched_ && KeyDecoder->Pending()) FinishSequence();
    return static_cast<int>(got);
  }
}

void TTerminalPlatform::Typed(uint8_t byte) {
  if (LineEndsAsReturn && !inputSwitched_) {
    const bool afterReturn = lastWasReturn_;
    lastWasReturn_ = byte == '\r';
    if (byte == '\n') {
      if (afterReturn) return;
      byte = '\r';
    }
  }
  if (!KeyDecoder || !inputSwitched_) {
    Deliver(byte);
    return;
  }
  const char c = static_cast<char>(byte);
  for (const char key : KeyDecoder->Feed(std::string_view(&c, 1))) Deliver(static_cast<uint8_t>(key));
}

void TTerminalPlatform::FinishSequence() {
  while (KeyDecoder->Pending()) {
    pollfd ready{inputFd_, POLLIN, 0};
    const int result = poll(&ready, 1, EscapeWaitMs);
    if (result < 0 && errno == EINTR) continue;
    uint8_t byte = 0;
    if (result <= 0 || (ready.revents & POLLNVAL) || ::read(inputFd_, &byte, 1) != 1) {
      for (const char c : KeyDecoder->Flush()) Deliver(static_cast<uint8_t>(c));
      return;
    }
    // The quit and break keys are never part of a sequence.
    if (byte == QuitKey || (byte == BreakKey && OnBreakKey)) {
      for (const char c : KeyDecoder->Flush()) Deliver(static_cast<uint8_t>(c));
      if (byte == QuitKey) {
        Quit();
        return;
      }
      OnBreakKey();
      return;
    }
    Typed(byte);
  }
}

void TTerminalPlatform::Quit() {
  if (!OnQuitKey || !OnQuitKey()) TTerminalPlatform::TerminateProcess(QuitKeyExitCode);
  QuitTyped = true;
}

void TTerminalPlatform::Deliver(uint8_t key) {
  if (held_.empty() && Room() > 0) {
    if (KeySink) KeySink(key);
    return;
  }
  held_.push_back(key);
}

void TTerminalPlatform::HandOverHeld() {
  while (!held_.empty() && Room() > 0) {
    const uint8_t key = held_.front();
    held_.pop_front();
    if (KeySink) KeySink(key);
  }
}

void TTerminalPlatform::LookAtInput() {
  if (!inputSwitched_) {
    ProcessAllMessages();
    return;
  }
  HandOverHeld();
  broke_ = false;
  // Nothing is read after a break key: what follows it is the monitor's.
  while (!InputEnded && !broke_ && !QuitTyped) {
    const int limit = Room() + static_cast<int>(HeldKeys - std::min(held_.size(), HeldKeys));
    if (limit <= 0) return;
    pollfd ready{inputFd_, POLLIN, 0};
    const int result = poll(&ready, 1, 0);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return;
    if (ready.revents & POLLNVAL) {
      InputEnded = true;
      return;
    }
    if (ReadKeys(limit) == 0) return;
  }
}

void TTerminalPlatform::ProcessAllMessages() {
  // Keys held by a look come first; while some are left there is no room.
  HandOverHeld();
  if (!held_.empty()) return;
  int room = Room();
  broke_ = false;
  while (!InputEnded && room > 0 && !broke_ && !QuitTyped) {
    pollfd ready{inputFd_, POLLIN, 0};
    const int result = poll(&ready, 1, 0);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return;  // nothing ready (or nothing to poll)
    if (ready.revents & POLLNVAL) {
      InputEnded = true;
      return;
    }
    const int got = ReadKeys(room);
    if (got == 0) break;
    room -= got;
  }
  GiveEndKey();
}

namespace {

// Holds SIGWINCH back while it lives. A resize that came between the redraw
// before a wait and the wait itself would otherwise leave the old screen up
// until the next key; ppoll with Previous lets the signal in only while it
// waits, so the wait ends and the screen is drawn anew.
struct TResizeHeld {
  sigset_t Previous;
  TResizeHeld() {
    sigset_t resize;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    pthread_sigmask(SIG_BLOCK, &resize, &Previous);
  }
  ~TResizeHeld() { pthread_sigmask(SIG_SETMASK, &Previous, nullptr); }
  TResizeHeld(const TResizeHeld&) = delete;
  TResizeHeld& operator=(const TResizeHeld&) = delete;
};

}  // namespace

void TTerminalPlatform::WaitMessage() {
  const TResizeHeld resizeHeld;
  if (BeforeWait) BeforeWait();
  if (!held_.empty()) {
    HandOverHeld();
    return;
  }
  // The run is ending: no key is to come.
  if (QuitTyped) return;
  while (!InputEnded) {
    const int room = Room();
    if (room == 0) return;  // keys are already waiting to be taken
    pollfd ready{inputFd_, POLLIN, 0};
    const int result = ppoll(&ready, 1, nullptr, &resizeHeld.Previous);
    if (result < 0) {
      if (errno == EINTR) {
        // A resize, say: the screen is drawn again while the wait goes on.
        if (BeforeWait) BeforeWait();
        continue;
      }
      InputEnded = true;
      break;
    }
    if (ready.revents & POLLNVAL) {
      InputEnded = true;
      break;
    }
    if (ReadKeys(room) > 0) return;
  }
  if (GiveEndKey()) return;
  EndOfInput();
}

void TTerminalPlatform::WaitMessageFor(int milliseconds) {
  if (BeforeWait) BeforeWait();
  if (!held_.empty()) {
    HandOverHeld();
    return;
  }
  // After the end of the input no key can come: waiting would only slow the
  // program down on its way to a T-state limit.
  if (InputEnded || QuitTyped) {
    GiveEndKey();
    return;
  }
  const int room = Room();
  pollfd ready{inputFd_, POLLIN, 0};
  // No room for keys: poll on no descriptor at all, which only sleeps.
  const bool readable = room > 0;
  const int result = poll(readable ? &ready : nullptr, readable ? 1 : 0, milliseconds);
  if (result <= 0 || !readable) return;  // the time passed, or a signal came
  if (ready.revents & POLLNVAL) {
    InputEnded = true;
    return;
  }
  ReadKeys(room);
  GiveEndKey();
}

bool TTerminalPlatform::GiveEndKey() {
  if (EndKey < 0 || endKeyGiven_ || !InputEnded || QuitTyped || !held_.empty() || Room() <= 0) return false;
  endKeyGiven_ = true;
  if (KeySink) KeySink(static_cast<uint8_t>(EndKey));
  return true;
}

void TTerminalPlatform::PaceFor(int milliseconds) {
  if (QuitTyped) return;
  if (!InputEnded) {
    WaitMessageFor(milliseconds);
    return;
  }
  if (BeforeWait) BeforeWait();
  // Nothing to read: a poll on no descriptor only sleeps (a signal may end
  // it early; the machine then works out the rest again).
  poll(nullptr, 0, milliseconds);
}

void TTerminalPlatform::EndOfInput() {
  if (OnInputEnd) OnInputEnd();
  TTerminalPlatform::TerminateProcess(InputEndExitCode);
}

void TTerminalPlatform::TerminateProcess(int exitCode) {
  std::cout.flush();
  std::fflush(stdout);
  LeaveHostScreen();
  RestoreInput();
  std::exit(exitCode);
}

void TTerminalPlatform::ShowMessage(const std::string& text) {
  if (KeepMessage && !KeepMessage(text)) return;
  const std::string line = text + "\n";
  // Written on the alternate screen it would vanish with it.
  if (screenFd_ >= 0) {
    heldMessages_ += line;
    return;
  }
  WriteAll(messageFd_, line.data(), line.size());
}

std::string TTerminalPlatform::ExecutableDir() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string exe(path, static_cast<size_t>(length));
  const auto slash = exe.rfind('/');
  if (slash == std::string::npos) return ".";
  return exe.substr(0, slash);  // "" for an executable in the root folder
}
