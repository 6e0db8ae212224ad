// The Source tab's model: the lines of one source file with the marks the
// window draws (the line of PC, breakpoints by line), breakpoints set and
// cleared by line, and the list file or C debug file looked for beside a
// loaded program.
// The window only draws these lines and turns clicks into the calls below.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cdebug/cdb.h"
#include "debug/code_view.h"
#include "debug/debugger.h"
#include "debug/source_map.h"

struct TSourceViewLine {
  int Line = 0;            // 1-based
  std::string Text;        // the source text, tabs as they are
  bool HasCode = false;    // the line made bytes
  bool Current = false;    // PC is where its code begins or inside it
  TCodeMark Mark = TCodeMark::None;
  int BreakpointId = 0;    // the debugger breakpoint marked, 0 none
};

// The lines of source file file (an index of the map's Files), marked for
// the debugger as it is now. Empty when the file's text was not found.
std::vector<TSourceViewLine> SourceViewLines(const TSourceMap& map, int file, const TDebugger& debugger);

// The file holding PC's line, -1 when PC is on no line of the map.
int SourceFileOfPC(const TSourceMap& map, const TDebugger& debugger);

// A click in the margin of line: clears the breakpoints at the line's
// address if there are any, else sets one at the first line with code from
// line on. Returns the line the breakpoint is on (or was cleared from), 0
// when no line from there on has code.
int ToggleLineBreakpoint(TDebugger& debugger, const TSourceMap& map, int file, int line);

// Loading a program: its source lines from the files beside it
// (session/debug_files.h): SDCC's NAME.cdb into cdb and map, else the list
// file NAME.lst into map, each checked against memory, where the program
// occupies first..last. Returns the status line's text: what was found, or
// why a file was not taken (the map is then empty); nothing for one of
// pz80's own programs with no such file.
std::string LoadSourceBeside(TSourceMap& map, TCdb& cdb, const std::string& program,
                             const std::array<uint8_t, 65536>& memory, uint16_t first = 0x0100,
                             uint16_t last = 0xFFFF);
