// Loading a program: the CP/M page-zero jumps, the program file copied to its
// load address, the new PC shown, and the label file beside the program.
#pragma once

#include <cstdint>
#include <string>

#include "host/machine.h"

// The boot program the window proposes and the runner finds by name.
inline constexpr char BootProgramName[] = "PASCAL.COM";

// Where a file shipped with pz80 (the boot program) is: beside the program,
// in programDir, else in programDir/../share/pz80, where an install puts it
// (programDir is then <prefix>/bin). Empty when it is in neither place.
std::string FindSharedFile(const std::string& programDir, const std::string& name);

// The boot program the load dialog proposes: the one FindSharedFile finds,
// else PASCAL.COM beside the program.
std::string ProposedBootProgram(const std::string& programDir);

// JP FF03h at 0000h (warm boot) and JP F400h at 0005h (BDOS). 0003h and
// 0004h are left as they are.
void WriteCpmVectors(TMachine& machine);

// Copies the file byte for byte to loadAddress. An empty, missing or
// unreadable file, a folder, or one larger than the room from loadAddress to
// FFFFh is refused; nothing is written past FFFFh. Returns the message for the
// user, empty when the file was loaded. When reading fails half way, the bytes
// read so far stay in memory.
std::string LoadProgramFile(TMachine& machine, const std::string& fileName, uint16_t loadAddress);

// PC := pc; the register pane and twenty listing lines from PC, drawn over
// the code pane without clearing it.
void SetPC(TMachine& machine, uint16_t pc);

// LabelFileName := programFile + ".LAB", read into the label list. A missing
// label file leaves the list as it was.
void ReadProgramLabels(TMachine& machine, const std::string& programFile);

// What "Load Z80 Machine Code" does once a file is chosen: load, set PC, read
// the labels. On a refused file only the message comes back; PC and labels
// stay as they were.
std::string LoadMachineCode(TMachine& machine, const std::string& fileName, uint16_t loadAddress,
                            uint16_t pc);
