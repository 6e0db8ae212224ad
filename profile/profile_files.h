// What a TProfiler counted, as files that other tools read and as the
// figures the window shows beside code and source:
//  - the callgrind format (KCachegrind, QCachegrind, valgrind's
//    callgrind_annotate): events Instructions and Tstates, a function per
//    routine, file and line from the source map where there is one, call
//    edges with their inclusive costs;
//  - an lcov tracefile (lcov, genhtml): every source line of the list file
//    that made code, run or not; routines as functions. Code no source line
//    holds is summarised by routine in a text file beside the tracefile
//    (FILE.routines), which the tracefile names as a source of its own.
// Source lines come through the source map (debug/source_map.h), whichever
// language its lines are in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "profile/profiler.h"

class TSymbolTable;
class TSourceMap;
struct TLabelList;

// Where routines get their names, in this order: the symbol table, the
// source map's labels, the machine's label list; then the machine's own
// services ("BDOS", "BIOS CONOUT", ...); else "sub_XXXX". Any may be null.
struct TProfileNames {
  const TSymbolTable* Symbols = nullptr;
  const TSourceMap* Map = nullptr;
  const TLabelList* Labels = nullptr;
};

// The name of a routine, as the window's table and both files give it.
std::string RoutineName(TRoutineId id, const TProfileNames& names);

// Writes text to the file path names, as both files are written. A new or
// regular file is written whole into a new file of a unique name beside it
// (through a link: beside the file the link leads to), which then takes its
// place with the old file's permissions: a file that could not be written
// whole keeps nothing half-written (the old one stays), and no other name is
// touched. What is not a regular file (a terminal, /dev/null, a pipe) is
// written in place and never replaced, as is a file the program was handed
// open (/dev/stdout, /dev/fd/N, /proc/...: at its end), a regular file with more than one name or
// of another owner, and a link that leads nowhere yet. A folder or a block
// device is refused. Returns the error text, naming path; empty on success.
std::string WriteOutputFile(const std::string& path, const std::string& text);
// Whether WriteOutputFile writes path in place (a device, a pipe,
// /dev/stdout and the like, a link that leads nowhere yet): no file is then made beside it.
bool WrittenInPlace(const std::string& path);

// Whether two outputs' names name one file: the same path once made
// absolute and normal ("x", "./x"), or one file (a link to the other, a
// second name). The profile and the coverage each want a file of their own.
bool SameOutputFile(const std::string& a, const std::string& b);

// Writes the profile (counted with calls) in the callgrind format; command
// is what the file says was profiled. Returns the error text, empty when
// the file was written whole (WriteOutputFile).
std::string WriteCallgrind(const TProfiler& profiler, const TProfileNames& names, const std::string& command,
                           const std::string& path);

// Writes the coverage as an lcov tracefile, and FILE.routines when code ran
// that no source line holds (not when FILE is written in place: a device or
// a pipe has no file beside it). Returns the error text, empty on success.
std::string WriteLcov(const TProfiler& profiler, const TProfileNames& names, const std::string& path);

// Whether a source line's statement is data rather than an instruction
// (DB, DW, DS, DEFB, DEFM, ...): lines of data make bytes but never run,
// and coverage leaves them out.
bool IsDataStatement(const std::string& sourceLine);

// A source line's figures: how often its code ran (the most any of its
// instructions ran) and the T-states it took.
struct TLineCounts {
  bool HasCode = false;  // made bytes that are code (not data)
  uint64_t Executions = 0;
  uint64_t TStates = 0;
};
// For every line of source file file (index 1 = line 1; [0] unused).
std::vector<TLineCounts> LineCounts(const TProfiler& profiler, const TSourceMap& map, int file);

// Heat as the views draw it: 0 for no T-states, up to 1 for the address or
// line that took the most (on a logarithmic scale, so that the ten-fold
// cooler code still shows).
double Heat(uint64_t tstates, uint64_t hottest);
