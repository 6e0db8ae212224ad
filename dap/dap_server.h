// The debug adapter: pz80-run speaking the Debug Adapter Protocol to an
// editor (VS Code, Neovim's nvim-dap, Emacs dap-mode ...), over stdin and
// stdout (--dap) or one TCP connection on the loopback interface
// (--dap-port N). It runs one program on the CP/M machine with the
// debugger of debug/debugger.h and shows it by the source lines of the
// assembler's list file (debug/source_map.h).
//
// The program's keyboard: text typed in the client's debug console that
// starts with '>' is typed into the program, followed by Enter ("> dir"
// types DIR and CR; a '>' alone types Enter). With --dap-port, lines typed at
// the terminal pz80-run was started in go to the program too (Enter gives
// CR). The program's console output arrives as output events.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/terminal_emulation.h"

// The terminal names the launch request's "terminal" takes (the runner's
// --terminal names): false for a name that is none.
using TTerminalNames = std::function<bool(std::string_view name, TTerminalType& type)>;

// Whether the command line asks for the adapter (--dap or --dap-port).
bool IsDapCommandLine(const std::vector<std::string>& args);
// Runs the adapter for the command line; returns the exit status: 0 after a
// disconnect or the end of the client's input, 2 for bad arguments.
int RunDapCommandLine(const std::vector<std::string>& args, const TTerminalNames& terminalNames);

// Serves one client on the descriptors until it disconnects or its input
// ends. keyFd: where the program's keys come from besides the debug
// console (-1: nowhere else).
int ServeDap(int inputFd, int outputFd, int keyFd, const TTerminalNames& terminalNames);
