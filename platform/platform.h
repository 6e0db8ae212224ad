// The thin layer the program's logic calls for what lives outside it: the
// window toolkit's message queue, modal messages, sound, sleeping, the
// clipboard and the executable's folder. The desktop program supplies a Qt
// implementation, the terminal runner a terminal one, tests a recording fake.
#pragma once

#include <string>

class IPlatform {
 public:
  virtual ~IPlatform() = default;

  // Lets pending window messages run once. Called on every opcode fetch, so an
  // implementation must make the common call nearly free (count calls and only
  // look at the clock every few thousand).
  virtual void ProcessMessages() = 0;

  // Dispatches every pending message now, however recently the last call was
  // (the console does this before it answers whether a key is waiting).
  virtual void ProcessAllMessages() = 0;

  // Blocks until the next message arrives and dispatches it. Used by pauses
  // and key waits, which must not spin a core.
  virtual void WaitMessage() = 0;

  // True once the application has been told to end (window closed, Quit).
  // A key wait that sees it ends the process (see TerminateProcess).
  virtual bool QuitRequested() = 0;

  // Ends the process in the orderly way with the given exit code.
  [[noreturn]] virtual void TerminateProcess(int exitCode) = 0;

  // A modal message with one text and an OK button; returns once it is closed.
  virtual void ShowMessage(const std::string& text) = 0;

  // The system's default beep.
  virtual void Beep() = 0;

  virtual void Sleep(int milliseconds) = 0;

  virtual void SetClipboardText(const std::string& text) = 0;

  // Folder of the running executable, without a trailing separator.
  virtual std::string ExecutableDir() = 0;
};
