// The thin layer the program's logic calls for what lives outside it: the
// window toolkit's message queue, modal messages, sound, sleeping, the
// clipboard and the executable's folder. The desktop program supplies a Qt
// implementation, the terminal runner a terminal one, tests a recording fake.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class IPlatform {
 public:
  virtual ~IPlatform() = default;

  // Lets pending window messages run once.
  virtual void ProcessMessages() = 0;

  // The opcode fetch's way to let messages run: the fetch counts down
  // MessageCountdown itself (no call at all in between) and calls
  // ProcessMessages when it runs out, then starts again from MessageStride.
  // A stride of 1 lets messages run on every fetch; a window that is happy
  // with a turn every few thousand fetches sets a larger one.
  int MessageStride = 1;
  int MessageCountdown = 1;
  bool MessagesDue() { return --MessageCountdown <= 0; }
  void LetMessagesRun() {
    MessageCountdown = MessageStride;
    ProcessMessages();
  }

  // Dispatches every pending message now, however recently the last call was
  // (the console does this before it answers whether a key is waiting).
  virtual void ProcessAllMessages() = 0;

  // Blocks until the next message arrives and dispatches it. Used by pauses
  // and key waits, which must not spin a core.
  virtual void WaitMessage() = 0;

  // Blocks until the next message arrives or the milliseconds have passed,
  // and dispatches what arrived. A program that polls for a key in a loop
  // waits here between its polls instead of spinning a core. A platform
  // that cannot wait with a limit only lets pending messages run.
  virtual void WaitMessageFor(int /*milliseconds*/) { ProcessAllMessages(); }

  // Real time, in nanoseconds of a clock that only goes forward: what the
  // machine keeps its clock to. Tests put a clock of their own here.
  virtual int64_t ClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // Lets the milliseconds of real time pass for a machine that is ahead of
  // its clock, letting messages run as they come (one may end the wait
  // early: the machine works out again how far ahead it is). Unlike
  // WaitMessageFor the time passes even when no message can come any more.
  virtual void PaceFor(int milliseconds) { WaitMessageFor(milliseconds); }

  // True once the application has been told to end (window closed, Quit).
  // A key wait that sees it ends the process (see TerminateProcess).
  virtual bool QuitRequested() = 0;

  // Ends the process in the orderly way with the given exit code.
  [[noreturn]] virtual void TerminateProcess(int exitCode) = 0;

  // A modal message with one text and an OK button; returns once it is closed.
  virtual void ShowMessage(const std::string& text) = 0;
  // The same, marked as an error: what went wrong with the user's file.
  // Where nothing marks a message the plain one serves.
  virtual void ShowError(const std::string& text) { ShowMessage(text); }

  // The system's default beep.
  virtual void Beep() = 0;

  virtual void Sleep(int milliseconds) = 0;

  virtual void SetClipboardText(const std::string& text) = 0;

  // Folder of the running executable, without a trailing separator.
  virtual std::string ExecutableDir() = 0;
};
