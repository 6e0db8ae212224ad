// The terminal runner's monitor: what it prints at a debugger stop and the
// small command language it reads at the pause. Text in, text out; the runner
// only moves the lines between the terminal and this.
//
//   s, step            one whole instruction
//   n, next            step over a CALL, CALL cc or RST (else a step)
//   c, continue        run on to the next stop
//   o, out             run until the current routine returns (step out)
//   u, until ADDR      run to ADDR
//   r, regs            registers and flags
//   x ADDR [N]         N bytes of memory from ADDR (default 64)
//   d, dis [ADDR [N]]  N instructions from ADDR (default PC, 10)
//   b, break ADDR[:COND]        a breakpoint, with a condition
//   w, watch KIND:ADDR[-END][:COND]   a watchpoint (KIND r w rw in out io)
//   l, log ADDR:FORMAT          a logpoint
//   del ID             removes a breakpoint or watchpoint
//   i, info            lists breakpoints and watchpoints
//   back               steps back one instruction (needs history)
//   rback              runs back to the previous breakpoint or watched write
//   hist [N]           the last N instructions of the history (default 10)
//   h, help            this list
//   q, quit            ends the program
// An empty line repeats the last step, next or back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "debug/debugger.h"

// The watch KIND:ADDR[-END][:COND] text of --watch and the watch command.
// KIND: r, w, rw (memory), in, out, io (ports). Returns an error text, empty
// when the watchpoint was added; id receives its number.
std::string AddWatchFromText(TDebugger& debugger, std::string_view text, int& id);
// ADDR[:COND] of --break and the break command.
std::string AddBreakFromText(TDebugger& debugger, std::string_view text, int& id);
// ADDR:FORMAT of --log and the log command.
std::string AddLogFromText(TDebugger& debugger, std::string_view text, int& id);

class TMonitor {
 public:
  explicit TMonitor(TDebugger& debugger) : Debugger(debugger) {}

  TDebugger& Debugger;

  // The status line, the registers, and the instructions from PC.
  std::string StopReport() const;
  std::string RegistersText() const;
  std::string ListingText(uint16_t from, int count) const;
  std::string MemoryText(uint16_t from, int count) const;
  std::string Help() const;

  // Runs one command and returns what it prints. Resumed is set when the
  // command ended the pause; Quit when the user asked to end.
  std::string Execute(std::string_view line);
  bool Resumed = false;
  bool Quit = false;

  // Commands of a room above the monitor (the p-machine's), tried before
  // its own: handled set when the line was one of them, resumed when it
  // ended the pause (an empty line then repeats it). MoreHelp goes after
  // the monitor's help.
  std::function<std::string(std::string_view line, bool& handled, bool& resumed)> MoreCommands;
  std::string MoreHelp;

 private:
  std::string Last_;
};
