// TQtPlatform: the desktop program's platform layer over Qt. The emulated
// processor runs inside a button handler on the GUI thread, so this is where
// the window gets its turn: cheaply on every opcode fetch, fully when a key is
// checked for, and blocking (no busy wait) while paused or waiting for a key.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <string>

#include "platform/platform.h"

class QWidget;

class TQtPlatform : public IPlatform {
 public:
  TQtPlatform();

  void ProcessMessages() override;
  void ProcessAllMessages() override;
  void WaitMessage() override;
  void WaitMessageFor(int milliseconds) override;
  bool QuitRequested() override;
  [[noreturn]] void TerminateProcess(int exitCode) override;
  void ShowMessage(const std::string& text) override;
  // The same box marked as an error: what went wrong with the user's file.
  void ShowError(const std::string& text) override;
  void Beep() override;
  void Sleep(int milliseconds) override;
  void SetClipboardText(const std::string& text) override;
  std::string ExecutableDir() override;

  // Marks the application as ending (Quit, or the window closed by its frame)
  // and leaves the main event loop once control is back in it.
  void RequestQuit();

  // Parent of the modal message boxes (the main window once it exists).
  QWidget* MessageParent = nullptr;
  // When set, modal messages go here instead of a QMessageBox (tests).
  std::function<void(const std::string&)> MessageRecorder;
  // A question with Yes and No, No the default; true for Yes. With a
  // MessageRecorder the question is recorded and ConfirmAnswer is the answer.
  bool Confirm(const std::string& question);
  bool ConfirmAnswer = true;

  // A message as a box shows it: a word longer than a box is wide (a long
  // name in an expression, a path) may break anywhere, so that the box wraps
  // it instead of growing past the screen's edge.
  static QString BoxText(const std::string& text);

  // How many times ProcessMessages actually handed control to Qt.
  long long QtTurns = 0;
  // Called each time ProcessMessages hands control to Qt (every ~10 ms
  // while the processor runs) and at each WaitMessageFor (a program polling
  // for a key): never in WaitMessage, where a key wait or a pause sleeps.
  std::function<void()> OnTurn;

  // True while ProcessAllMessages or WaitMessage dispatches: the console is
  // then looking for keys itself, and Tab reaches its key queue instead of
  // moving the focus.
  static bool DispatchingForKeys();

  // Fetches between two looks at the clock (the fetch counts them down
  // itself, see MessageStride), and the time between two turns.
  static constexpr int FetchesPerClockCheck = 2048;
  static constexpr qint64 TurnIntervalNs = 10'000'000;

 private:
  void ShowBox(bool error, const std::string& text);

  QElapsedTimer clock_;
  qint64 lastTurnNs_ = 0;
  bool quitRequested_ = false;
};
