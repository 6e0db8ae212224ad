#include "platform/terminal_platform.h"

#include <poll.h>
#include <signal.h>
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

void RestoreTerminal() {
  if (gSwitched) tcsetattr(gTerminalFd, TCSANOW, &gSavedSettings);
}

void RestoreAtExit() {
  RestoreTerminal();
  gSwitched = 0;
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
}

// A signal the shell told us to ignore (nohup, background jobs) stays ignored.
void CatchUnlessIgnored(int signal, void (*handler)(int)) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  ::signal(signal, handler);
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report to
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

}  // namespace

TTerminalPlatform::TTerminalPlatform(int inputFd, int messageFd) : inputFd_(inputFd), messageFd_(messageFd) {}

TTerminalPlatform::~TTerminalPlatform() { RestoreInput(); }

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

  static bool handlersInstalled = false;
  if (!handlersInstalled) {
    handlersInstalled = true;
    std::atexit(RestoreAtExit);
    // SIGPIPE: the reader of stdout went away (pz80-run ... | head).
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) CatchUnlessIgnored(s, RestoreAndRaise);
    CatchUnlessIgnored(SIGTSTP, RestoreAndStop);
  }
  return true;
}

void TTerminalPlatform::RestoreInput() {
  if (!inputSwitched_) return;
  RestoreTerminal();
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
        if (OnQuitKey) OnQuitKey();
        TTerminalPlatform::TerminateProcess(QuitKeyExitCode);
      }
      // The keys before it are the program's already, the ones after it
      // follow them: none is lost or put out of order.
      if (inputSwitched_ && buffer[i] == BreakKey && OnBreakKey) {
        OnBreakKey();
        continue;
      }
      Deliver(buffer[i]);
    }
    return static_cast<int>(got);
  }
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
  while (!InputEnded) {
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
  while (!InputEnded && room > 0) {
    pollfd ready{inputFd_, POLLIN, 0};
    const int result = poll(&ready, 1, 0);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return;  // nothing ready (or nothing to poll)
    if (ready.revents & POLLNVAL) {
      InputEnded = true;
      return;
    }
    const int got = ReadKeys(room);
    if (got == 0) return;
    room -= got;
  }
}

void TTerminalPlatform::WaitMessage() {
  if (!held_.empty()) {
    HandOverHeld();
    return;
  }
  while (!InputEnded) {
    const int room = Room();
    if (room == 0) return;  // keys are already waiting to be taken
    pollfd ready{inputFd_, POLLIN, 0};
    const int result = poll(&ready, 1, -1);
    if (result < 0) {
      if (errno == EINTR) continue;
      InputEnded = true;
      break;
    }
    if (ready.revents & POLLNVAL) {
      InputEnded = true;
      break;
    }
    if (ReadKeys(room) > 0) return;
  }
  EndOfInput();
}

void TTerminalPlatform::WaitMessageFor(int milliseconds) {
  if (!held_.empty()) {
    HandOverHeld();
    return;
  }
  // After the end of the input no key can come: waiting would only slow the
  // program down on its way to a T-state limit.
  if (InputEnded) return;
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
}

void TTerminalPlatform::EndOfInput() {
  if (OnInputEnd) OnInputEnd();
  TTerminalPlatform::TerminateProcess(InputEndExitCode);
}

void TTerminalPlatform::TerminateProcess(int exitCode) {
  std::cout.flush();
  std::fflush(stdout);
  RestoreInput();
  std::exit(exitCode);
}

void TTerminalPlatform::ShowMessage(const std::string& text) {
  if (KeepMessage && !KeepMessage(text)) return;
  const std::string line = text + "\n";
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
