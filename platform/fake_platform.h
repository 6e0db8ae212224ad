// TFakePlatform: the platform layer for tests. It records what the logic asks
// of it (messages, beeps, sleeps, clipboard text) and lets a test script what
// happens while the logic lets messages run or waits for one: type a key,
// press Step, stop the processor, ask to quit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

// Thrown by TFakePlatform::TerminateProcess in place of ending the process.
struct TFakeTerminated {
  int ExitCode;
};

class TFakePlatform : public IPlatform {
 public:
  // ---- what happened --------------------------------------------------------
  std::vector<std::string> Messages;  // every ShowMessage text, in order
  std::vector<int> Sleeps;            // every Sleep's milliseconds, in order
  int ProcessMessagesCount = 0;
  int ProcessAllMessagesCount = 0;
  int WaitMessageCount = 0;
  std::vector<int> TimedWaits;        // every WaitMessageFor's milliseconds, in order
  std::vector<int> PaceWaits;         // every PaceFor's milliseconds, in order
  int BeepCount = 0;
  std::string ClipboardText;

  // ---- what the test decides -------------------------------------------------
  std::string ExecutableDirectory = "/opt/pz80";  // answer of ExecutableDir
  bool Quit = false;                              // answer of QuitRequested
  // Run on every ProcessMessages and ProcessAllMessages.
  std::function<void()> OnProcessMessages;
  // Run on every WaitMessage. Without it a wait throws std::runtime_error,
  // since nothing could ever end it.
  std::function<void()> OnWaitMessage;
  // A WaitMessage beyond this many (counted in WaitMessageCount) throws
  // std::runtime_error, so a script that never ends the wait fails the test
  // instead of hanging it.
  int MaxWaitMessages = 1000000;
  // The clock (ClockNs). It moves only when the test moves it, or by the
  // milliseconds of a WaitMessageFor or PaceFor: the host is infinitely
  // fast, and the time a wait asks for passes at once.
  int64_t NowNs = 0;

  void ProcessMessages() override;
  void ProcessAllMessages() override;
  void WaitMessage() override;
  // Record the wait, move the clock on by it and let messages run
  // (OnProcessMessages, which sees the clock at the wait's end).
  void WaitMessageFor(int milliseconds) override;
  void PaceFor(int milliseconds) override;
  int64_t ClockNs() override { return NowNs; }
  bool QuitRequested() override { return Quit; }
  [[noreturn]] void TerminateProcess(int exitCode) override;
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  void Beep() override { ++BeepCount; }
  void Sleep(int milliseconds) override { Sleeps.push_back(milliseconds); }
  void SetClipboardText(const std::string& text) override { ClipboardText = text; }
  std::string ExecutableDir() override { return ExecutableDirectory; }
};
