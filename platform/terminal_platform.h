// TTerminalPlatform: the platform layer of the terminal runner. There is no
// window: "messages" are the bytes waiting on the input (stdin), which become
// key presses; a modal message is a line on stderr that nobody has to close.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/cursor_keys.h"

class TTerminalPlatform : public IPlatform {
 public:
  // Exit code when a key is needed after the input has ended.
  static constexpr int InputEndExitCode = 4;
  // In single-key mode Ctrl-C is a key for the program; Ctrl-\ (this code)
  // ends the runner instead, with QuitKeyExitCode.
  static constexpr uint8_t QuitKey = 28;
  static constexpr int QuitKeyExitCode = 7;
  // Ctrl-] (1Dh), a key neither CP/M programs nor the p-System use: in
  // single-key mode, with OnBreakKey set, it goes to OnBreakKey instead of
  // the program.
  static constexpr uint8_t BreakKey = 0x1D;

  // inputFd: where keys come from; messageFd: where messages go.
  explicit TTerminalPlatform(int inputFd = 0, int messageFd = 2);
  ~TTerminalPlatform() override;
  TTerminalPlatform(const TTerminalPlatform&) = delete;
  TTerminalPlatform& operator=(const TTerminalPlatform&) = delete;

  // Receives every byte read from the input (the runner: CRT.KeyPressed).
  std::function<void(uint8_t)> KeySink;
  // How many more bytes the sink can take now (the runner: the free places
  // of the console's key queue). Input beyond that is left unread until there
  // is room, so piped input is never dropped. Unset: no limit.
  std::function<int()> KeyRoom;
  // Called when a key is awaited and the input has ended. If it returns, the
  // process ends with InputEndExitCode.
  std::function<void()> OnInputEnd;

  // Called when the quit key is typed in single-key mode. True: the caller
  // ends the run itself (QuitTyped is set, nothing more is read and no wait
  // blocks); false or unset: the process ends with QuitKeyExitCode.
  std::function<bool()> OnQuitKey;
  bool QuitTyped = false;
  // Called when the break key is typed in single-key mode (the runner breaks
  // into its debugger). Unset, the break key is a key like any other.
  std::function<void()> OnBreakKey;
  // Told of every message before it is written; false keeps it off the
  // message stream. Unset: every message is written.
  std::function<bool(const std::string& text)> KeepMessage;

  // The input reported end of file (or an error); it is not read again.
  bool InputEnded = false;
  // A key handed over once when the input has ended, as if typed last (a
  // CP/M program run as a command gets ^Z, its end of file); only a wait
  // for a key after that one ends the process. -1: none.
  int EndKey = -1;
  // Input that is no terminal (a pipe, a file) has its line ends typed as
  // Enter, as CP/M programs expect it: LF and CR LF both give CR.
  bool LineEndsAsReturn = false;

  // When the input is a terminal, switches it to single keys without echo,
  // Enter giving CR, and Ctrl-C, Ctrl-Z and Ctrl-\ as characters (no signals),
  // until RestoreInput, the end of the process or a fatal signal. Returns
  // whether the terminal was switched.
  bool UseSingleKeyInput();
  void RestoreInput();

  // The runner's full-screen console. When fd is a terminal, switches it to
  // its alternate screen (ScreenEnterSequence) until LeaveHostScreen,
  // the end of the process, a fatal signal or a stop by Ctrl-Z (after which
  // it returns and asks for a redraw). Messages shown meanwhile are kept and
  // written once the user's screen is back. Returns whether it switched.
  bool UseHostScreen(int fd);
  // The alternate screen, cleared, on; and back to the user's screen with
  // the cursor shown and the attributes reset.
  static constexpr char ScreenEnterSequence[] = "\x1b[?1049h\x1b[0m\x1b[H\x1b[2J";
  static constexpr char ScreenLeaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
  // showMessages false keeps the messages for ShowHeldMessages.
  void LeaveHostScreen(bool showMessages = true);
  void ShowHeldMessages();
  bool HostScreenOn() const { return screenFd_ >= 0; }
  // The host screen's size in columns and rows (80 x 24 when it cannot be
  // asked), and whether it must be drawn anew since the last call (resized,
  // or back from a stop).
  void HostScreenSize(int& columns, int& rows) const;
  bool TakeRedrawRequest();
  // The bytes to the host screen, all of them (a write cut short by a
  // signal goes on).
  void WriteHostScreen(const std::string& bytes);

  // In single-key mode the special keys of the terminal (cursor keys, Home,
  // End, Delete, PgUp, PgDn) reach the program as this family's codes.
  // Unset (null), the terminal's bytes go to the program as they come.
  THostKeyDecoder* KeyDecoder = nullptr;
  // How long the rest of a key's sequence may take to arrive after an ESC
  // that ends a read; after that the ESC is the Escape key.
  static constexpr int EscapeWaitMs = 25;

  // Called before each wait for input, and again when a signal interrupts a
  // wait (the full-screen console draws what the program wrote).
  std::function<void()> BeforeWait;

  // What was typed after the break key in the same read: the monitor's, not
  // the program's (the monitor reads it first).
  std::string MonitorInput;

  // Nothing to do: the input is looked at only when a key is asked for.
  void ProcessMessages() override {}
  // Hands what the input has ready to KeySink, without blocking.
  void ProcessAllMessages() override;
  // The same, for a look at the input during a run: at a terminal in
  // single-key mode it reads beyond KeyRoom too (up to HeldKeys keys), so
  // that the quit and break keys are seen however many keys the program has
  // left unread. The keys read beyond the room are held, and handed to
  // KeySink before any other, in order, as room comes.
  void LookAtInput();
  static constexpr size_t HeldKeys = 4096;
  // Blocks until the input has at least one byte and hands it over; at end
  // of input calls OnInputEnd and ends the process.
  void WaitMessage() override;
  // Waits for input for at most the milliseconds and hands over what came;
  // after the end of the input it returns at once.
  void WaitMessageFor(int milliseconds) override;
  // The same, but after the end of the input the time passes all the same
  // (the machine keeps its clock whether or not a key can come); once the
  // quit key is typed it returns at once, the run is ending.
  void PaceFor(int milliseconds) override;
  bool QuitRequested() override { return false; }
  // Flushes stdout, restores the terminal and exits.
  [[noreturn]] void TerminateProcess(int exitCode) override;
  // The text and a newline on the message stream, at once.
  void ShowMessage(const std::string& text) override;
  // The program's BEL already reaches stdout as it is written.
  void Beep() override {}
  // The runner never pauses.
  void Sleep(int /*milliseconds*/) override {}
  void SetClipboardText(const std::string& /*text*/) override {}
  std::string ExecutableDir() override;

 private:
  // Reads once, at most limit bytes, and hands them to KeySink. Returns the
  // number read; sets InputEnded at end of file or on a read error.
  int ReadKeys(int limit);
  int Room() const;
  // A key for KeySink: handed over while there is room and nothing is held,
  // else held.
  void Deliver(uint8_t key);
  // As many held keys as there is room for.
  void HandOverHeld();
  [[noreturn]] void EndOfInput();
  // The end key, when the input has ended, it is not handed over yet and
  // the sink has room: true when handed over now.
  bool GiveEndKey();
  bool endKeyGiven_ = false;
  bool lastWasReturn_ = false;  // the last byte read was CR (LineEndsAsReturn)
  // The quit key was read: handed to OnQuitKey, else the process ends.
  void Quit();

  // A byte read from the input, through KeyDecoder.
  void Typed(uint8_t byte);
  // The rest of a sequence a read ended in the middle of: waits a little
  // for it, else hands over what was typed as it was typed.
  void FinishSequence();

  int inputFd_;
  int messageFd_;
  int screenFd_ = -1;
  bool broke_ = false;  // the last read ended at the break key
  std::string heldMessages_;
  bool inputSwitched_ = false;
  std::deque<uint8_t> held_;
};
