// Loading a program: the CP/M page-zero jumps, the program file copied to its
// load address, the new PC shown, and the label file beside the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/command_tail.h"
#include "host/machine.h"

// The boot programs the window proposes and the runner finds by name: the
// p-System's and CP/M 2.2's.
inline constexpr char BootProgramName[] = "PASCAL.COM";
inline constexpr char CpmBootProgramName[] = "CPM.COM";

inline constexpr char ByeProgramName[] = "BYE.COM";

// Whether the program file is the p-System's boot program (PASCAL.COM in any
// case, in any folder): its keys are the p-System's (TCursorKeys::PSystem).
bool IsPSystemBootProgram(const std::string& programFile);
// Whether it is one of the programs pz80 comes with (PASCAL.COM, CPM.COM,
// BYE.COM), which have no source to debug.
bool IsShippedProgram(const std::string& programFile);

// Where a file shipped with pz80 (the boot program) is: beside the program,
// in programDir, else in programDir/../share/pz80, where an install puts it
// (programDir is then <prefix>/bin). Empty when it is in neither place.
std::string FindSharedFile(const std::string& programDir, const std::string& name);

// The boot program the load dialog proposes: CPM.COM when the image
// driveAImage holds a CP/M system (its second sector starts with the command
// processor's JP base+035Ch), else PASCAL.COM; the one FindSharedFile
// finds, else the one beside the program. Both lie in the folder the dialog
// opens in.
std::string ProposedBootProgram(const std::string& programDir, const std::string& driveAImage = {});

// Whether the image file starts its second 128-byte sector with JP xx5Ch,
// the first instruction of CP/M's command processor on a system disc.
bool HoldsCpmSystem(const std::string& imagePath);

// JP FF03h at 0000h (warm boot) and JP F406h at 0005h (BDOS), the BDOS's
// serial number below its entry (six zeros, F400h-F405h) and the BIOS's
// jump vector at FF00h (WriteBiosVector). 0003h and 0004h are left as they
// are.
void WriteCpmVectors(TMachine& machine);

// Whether a program is one of the boot programs (PASCAL.COM, CPM.COM, in
// any case, with or without .COM), which bring their own BDOS or none.
bool IsBootProgram(const std::string& program);

// A program run as a CP/M command: the BDOS on the folder drives starts
// afresh (A: current, user 0, DMA 0080h), IOBYTE (0003h) 0, the current
// drive and user (0004h) 0, the command tail and default FCBs made from
// the words, JP 0005h at F406h, where the JP at 0005h leads, for a
// program that calls that address itself, and the command processor's
// area (PutCommandProcessorArea).
void StartCpmCommand(TMachine& machine, const TCommandTail& tail);
// JP 0005h at the BDOS entry F406h.
void PutBdosEntry(TMachine& machine);
// The command processor's first bytes where CP/M 2.2 has them, 2 KB under
// the BDOS (EC00h): its two entries (JPs to the machine's command
// processor, CcpEntry), its line buffer's size (127), the line's length and
// text (the tail of the command that runs), ended by 0.
void PutCommandProcessorArea(TMachine& machine, std::string_view line);

// The file of a program named as a CP/M command line names it, when the
// name is no file as it stands: NAME or X:NAME (no '/') is looked for in
// the folder of drive X (the current drive, A:, without X:), a path whose
// last part has no type in its folder, both as CP/M looks up a command:
// letters in any case, the type COM when none is given. Empty when neither
// finds one.
std::string FindCommandFile(const TMachine& machine, const std::string& program);

// Copies the file byte for byte to loadAddress. An empty, missing or
// unreadable file, a folder, or one larger than the room from loadAddress to
// FFFFh is refused; nothing is written past FFFFh. Returns the message for the
// user, empty when the file was loaded. When reading fails half way, the bytes
// read so far stay in memory. loadedBytes, when given, receives how many
// bytes went to memory.
std::string LoadProgramFile(TMachine& machine, const std::string& fileName, uint16_t loadAddress,
                            size_t* loadedBytes = nullptr);

// PC := pc; the register pane and twenty listing lines from PC, drawn over
// the code pane without clearing it.
void SetPC(TMachine& machine, uint16_t pc);

// LabelFileName := programFile + ".LAB", read into the label list. A missing
// label file leaves the list as it was.
void ReadProgramLabels(TMachine& machine, const std::string& programFile);

// Where a loaded program's stack starts: just below the page of the BDOS
// entry (JP F400h at 0005h), as the command processor of CP/M leaves it.
constexpr uint16_t ProgramStackTop = 0xF3FE;

// A new program's stack, as CP/M's command processor gives it: SP :=
// ProgramStackTop with the return address 0000h there, so that a program
// that ends with RET ends by warm boot, whatever the run before left in SP.
// The return address is not written over the program's own bytes (loaded at
// loadAddress, loadedBytes long).
void GiveFreshStack(TMachine& machine, uint16_t loadAddress, size_t loadedBytes);

// What "Load Z80 Machine Code" does once a file is chosen: load, give the
// program a fresh stack, read the labels, set PC (so the listing shows the
// new labels at once) and show the stack. On a refused file only the message
// comes back; PC, SP and labels stay as they were.
std::string LoadMachineCode(TMachine& machine, const std::string& fileName, uint16_t loadAddress,
                            uint16_t pc);
