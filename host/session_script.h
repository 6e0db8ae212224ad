// A session script: drives a program through its console in emulated time,
// the way a person at the terminal would, but deterministically. Lines:
//
//   expect TEXT   run until TEXT is on the terminal screen (at most the
//                 current limit of T-states)
//   send KEYS     type KEYS, one key each time the program waits for one
//   limit N       T-states each following expect may take (default 100000000)
//   # ...         a comment; blank lines are ignored
//
// KEYS and TEXT take the escapes \r (CR), \n (LF), \e (ESC), \t (TAB),
// \b (BS), \\ (backslash), \^ (a caret), \xHH (any byte) and ^X for control keys
// (^C is code 3, ^[ is ESC). Leading blanks after the word are skipped;
// trailing blanks count (write \x20 for a leading one).
//
// Keys are handed over only when the program waits for one (CONIN or BDOS 1
// with none queued, or CONST polled in a tight loop), so a program that
// flushes type-ahead at its prompts gets every key. An expect after a send
// looks at the screen once those keys are all handed over and the program
// has written something since; text still on the screen from before counts,
// so expect text that the keys bring.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "host/machine.h"

struct TScriptStep {
  enum TKind : uint8_t { Expect, Send, Limit };
  TKind Kind = Expect;
  std::string Text;    // decoded: the text to look for, or the keys
  uint64_t Value = 0;  // Limit: T-states
  int Line = 0;        // in the script, from 1
};

// Decodes the escapes of KEYS and TEXT. Returns an error text, empty when good.
std::string DecodeScriptText(std::string_view text, std::string& decoded);

// Parses a whole script. Returns an error text naming the line, empty when good.
std::string ParseSessionScript(std::string_view text, std::vector<TScriptStep>& steps);

class TSessionScript {
 public:
  static constexpr uint64_t DefaultLimit = 100'000'000;

  enum class TOutcome { Done, Failed };

  TSessionScript(TMachine& machine, std::vector<TScriptStep> steps);
  ~TSessionScript();
  TSessionScript(const TSessionScript&) = delete;
  TSessionScript& operator=(const TSessionScript&) = delete;

  // Runs the machine from its PC until every step is done (the run is then
  // stopped), a step fails, or the program ends by itself before the script
  // does (a failure too). The machine's console keys come from the script
  // only while it runs. A TStateLimit the machine has bounds the whole run.
  TOutcome Run();

  // Why the script failed: the line, the text it waited for and what
  // happened instead. The screen is not part of it (see ScreenText).
  std::string Failure;
  // How the program's run ended when it ended by itself before the script
  // did (a warm boot, a failed boot ...); None otherwise.
  TStopReason EndedBy = TStopReason::None;

  // The terminal's visible rows, one line each (cells never written as blanks).
  static std::string ScreenText(const TCrtConsole& crt);
  // Whether text is on the visible screen (within one row).
  static bool OnScreen(const TCrtConsole& crt, std::string_view text);

 private:
  // Takes the steps that need no waiting: expects already satisfied, sends
  // (into the pending keys), limits. Stops at an unsatisfied expect.
  void Advance();
  void KeyWanted(bool blocking);
  void Output(std::string_view text);
  void StartExpect();
  void Fail(const std::string& text);

  TMachine& m_;
  std::vector<TScriptStep> steps_;
  size_t next_ = 0;             // the step being worked on
  std::deque<uint8_t> keys_;    // sent, not yet handed over
  uint64_t limit_ = DefaultLimit;
  bool expecting_ = false;      // steps_[next_] is an expect in progress
  uint64_t expectStart_ = 0;    // TStates when it began
  void SetLimit(uint64_t limit);

  uint64_t overallLimit_ = 0;   // the machine's own TStateLimit, 0 for none
  bool checkNext_ = false;      // the screen is looked at once the last output is drawn
  bool awaitingOutput_ = false; // a key went in, and nothing came out since
  bool finished_ = false;       // done or failed: the run is being stopped
  bool failed_ = false;
};
