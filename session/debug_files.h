// The files a debugger reads beside a program when it is loaded, the one
// way the window and the debug adapter find them:
//   NAME.cdb   SDCC's debug file (sdcc --debug): C lines, functions, types
//              and variables (cdebug/cdb.h), checked against the program in
//              memory by NAME.ihx beside it
//   NAME.lst   an assembler's list file (z80asm --list, pasmo -d): assembly
//              source lines (debug/source_map.h), checked by its bytes
//   NAME.lbl, NAME.sym   symbol files (debug/symbols.h)
// SDCC leaves its assembler's and linker's files beside a C program (.sym,
// .lst, .rst, .map of sdas and sdld): they are told apart from the files
// above and passed over with a note, never taken for them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cdebug/cdb.h"
#include "debug/source_map.h"
#include "debug/symbols.h"

struct TDebugFilesWanted {
  std::string CdbFile;   // named: must be read; empty: NAME.cdb beside, if there
  std::string ListFile;  // named: must be read; empty: NAME.lst beside, if there
  std::string Source;    // the source pasmo assembled (see TSourceMap::ReadFile)
  std::vector<std::string> SourceDirs;  // where else C sources are looked for
};

struct TDebugFilesFound {
  // A file that was named or found and could not be used: why (map and cdb
  // are then empty). Notes: what was read, what was passed over and why.
  std::string Error;
  std::vector<std::string> Notes;
  std::string Used;  // the file the source lines came from, empty none
  bool C = false;    // a C debug file was read (or refused: Error)
};

// Reads the program's source lines: its .cdb if there is one, else its list
// file. program: the file loaded; it occupies first..last in memory.
TDebugFilesFound LoadDebugFiles(const std::string& program, const std::array<uint8_t, 65536>& memory,
                                uint16_t first, uint16_t last, const TDebugFilesWanted& wanted, TSourceMap& map,
                                TCdb& cdb);

// The symbol files beside the program (NAME.lbl, NAME.sym) that are the
// assemblers' symbol files; SDCC's assembler's .sym is passed over with a
// note.
std::vector<std::string> SymbolFilesBeside(const std::string& program, std::vector<std::string>& notes);

// The C program's names for addresses: its functions and its globals and
// file statics (by their C names), as the symbol table's names.
void AddCNames(TSymbolTable& symbols, const TCdb& cdb);

// The modules of the program the linker's map (NAME.map) names that have no
// C debug records: assembly (crt0), the library, or C compiled without
// --debug. A note, empty when every module has them or no map is there.
std::string ModulesWithoutDebugNote(const TCdb& cdb, const std::string& mapFile);
