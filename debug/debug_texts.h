// Every text of the debugger: status lines of its pauses, messages about
// expressions, symbol files and history. The pieces completed with numbers
// end where the number goes.
#pragma once

namespace debug_text {

// ---- expressions ---------------------------------------------------------------------
inline constexpr char ExprPosition[] = "position ";  // + n + ": " + what
inline constexpr char ExprExpectedOperand[] = "expected a number, register, flag, symbol or (";
inline constexpr char ExprExpectedOperator[] = "expected an operator or the end";
inline constexpr char ExprUnbalanced[] = "a ) with no ( before it";
inline constexpr char ExprMissingClose[] = "missing )";
inline constexpr char ExprExpectedClose[] = "expected )";
inline constexpr char ExprExpectedHexDigit[] = "expected a hexadecimal digit";
inline constexpr char ExprExpectedDecimalDigit[] = "expected a decimal digit";
inline constexpr char ExprOutOfRange[] = " is out of range: the value must lie between 0 and ";  // value + this + maximum
inline constexpr char ExprMoreThan32Bits[] = "a number larger than 32 bits";
inline constexpr char ExprBadNumber[] = "not a number";
inline constexpr char ExprNumberTooLarge[] = "number larger than 32 bits";
inline constexpr char ExprUnknownName[] = "unknown name ";
inline constexpr char ExprTooDeep[] = "nested too deeply (at most 256 levels of ( and unary operators)";
inline constexpr char ExprTooManyOperators[] = "too many operators (at most 1000)";

// ---- the trace and the history: a CP/M entry the machine serves -------------------------
inline constexpr char BdosCall[] = "BDOS call";
inline constexpr char BiosCall[] = "BIOS call";

// ---- breakpoints -----------------------------------------------------------------------
inline constexpr char BreakpointThere[] = "breakpoint ";                          // + number
inline constexpr char BreakpointThere2[] = " is at $";                            // + address
inline constexpr char BreakpointThere3[] = " already; change or remove that one";

// ---- symbol files -------------------------------------------------------------------------
inline constexpr char SymCannotOpen[] = "cannot open symbol file ";  // + name + ": " + reason
inline constexpr char SymNoSymbols[] = "no symbols in ";             // + name
inline constexpr char SymBadLine[] = ": not a symbol line: ";        // name + ":" + line + this + text
inline constexpr char SymSdas[] =
    ": the symbol listing of SDCC's assembler (sdas), whose values are relative to its module: not read"
    " (a C program's names come from its .cdb)";
inline constexpr char SymBadValue[] = ": not a value from 0 to FFFFh: ";

// ---- status line of the debugger's pauses ------------------------------------------------
inline constexpr char StatusBreakpoint[] = "Status: At breakpoint $";        // + address
inline constexpr char StatusBreakpointIf[] = " if ";                          // + condition
inline constexpr char StatusWatch[] = "Status: Watchpoint ";                  // + number + ": "
inline constexpr char StatusWatchRead[] = "read $";                           // + address
inline constexpr char StatusWatchWrite[] = "write $";                         // + address
inline constexpr char StatusWatchIn[] = "port in $";                          // + port
inline constexpr char StatusWatchOut[] = "port out $";                        // + port
inline constexpr char StatusWatchBy[] = " by $";                              // + instruction address
inline constexpr char StatusReached[] = "Status: Reached $";                  // + address
inline constexpr char StatusSteppedOut[] = "Status: Stepped out to $";        // + address
inline constexpr char StatusStepped[] = "Status: Stepped to $";               // + address
inline constexpr char StatusSteppedBack[] = "Status: Stepped back to $";      // + address
inline constexpr char StatusRanBack[] = "Status: Ran back to $";              // + address
inline constexpr char StatusBrokeIn[] = "Status: Broke in at $";              // + address
inline constexpr char StatusHistoryStart[] = " (start of history)";
inline constexpr char StatusNotUndone[] = "; the disc and console effects of the CP/M call at $";  // + address
inline constexpr char StatusNotUndone2[] = " are not undone";
inline constexpr char StatusNoHistory[] = "No history to step back into";
inline constexpr char StatusInsideInstruction[] = "Cannot step back from inside an instruction";
inline constexpr char StatusRunning[] = "Status: Running";

}  // namespace debug_text
