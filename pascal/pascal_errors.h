// The compiler's errors as it shows them on the console, read back and put
// at their place in the source. I.5 shows
//
//   begin
//     i := 1 + ; <<<<
//   Line 5, error 58: <sp>(continue), <esc>(terminate), E(dit
//
// (its line numbers count from 0), IV
//
//     i := 1 + ; <---
//   Error in <factor> (bad expression)
//   Line 6
//   Type <sp> to continue, <esc> to terminate, or 'e' to edit
//
// (the message in place of the number, lines counted from 1). Which way a
// compiler counts is found from the source: the text before the marker is
// the start of the line the error is on. Standard library only.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pascal {

// An error as the compiler showed it.
struct TCompilerReport {
  int PrintedLine = -1;   // the number after "Line"
  int Number = -1;        // the error number, when shown
  std::string Message;    // the message, when shown
  std::string Context;    // the marker's row, without the marker: the line up to the error
  std::string IncludeFile;  // IV: "Line 3 in include file PZWORK:DEFS.TEXT"
};

// Reads every error in the compiler's console output (CR, LF, escape
// sequences and bells as the console got them). Rows it does not know are
// skipped: it never fails.
std::vector<TCompilerReport> ParseCompilerOutput(std::string_view console);

// An error placed in the host's source file.
struct TCompileError {
  std::string File;       // as the user named it
  int Line = 0;           // from 1
  int Column = 0;         // from 1, in characters of the host's line (a tab is one)
  int DisplayColumn = 0;  // from 1, in the line with tabs expanded (for the caret)
  int Number = -1;
  std::string Message;
  std::string SourceLine; // the line, tabs expanded
};

// The files of a compile: the source first, then the files its includes
// name, and the order the compiler reads their lines in. I.5 numbers the
// lines in that order (an include's lines take the place of its directive,
// whose line is counted again after them); IV numbers each file's own lines
// and names the include file. Which way a compiler counts is found from the
// contexts.
struct TSourceFile {
  std::string Name;                    // as the user named it
  std::string VolumeName;              // as the compiler names it (PZWORK:INC1.TEXT); empty for the source
  std::vector<std::string> HostLines;  // as the host has them (tabs kept)
};
struct TSourceSet {
  std::vector<TSourceFile> Files;
  std::vector<std::pair<int, int>> Order;  // (file, line index from 0), as the compiler reads them
  int Shift = 0;                           // characters put before the source's first line
};

// Places reports in the files. Numbers come from messages when the
// compiler showed only the text, texts from messages when it showed only
// the number.
std::vector<TCompileError> PlaceErrors(const std::vector<TCompilerReport>& reports, const TSourceSet& sources,
                                       const std::map<int, std::string>& messages);
// The same for a source without includes: hostLines as the host has them,
// shift the characters put before the first line of the copy compiled.
std::vector<TCompileError> PlaceErrors(const std::vector<TCompilerReport>& reports,
                                       const std::vector<std::string>& hostLines, int shift,
                                       const std::map<int, std::string>& messages, const std::string& file);

// "FILE:LINE:COLUMN: error N: MESSAGE", then the source line and a caret
// under the column, as GCC shows them; each ends with a newline.
std::string FormatError(const TCompileError& error);

// A line with its tabs expanded to the next multiple of 8.
std::string ExpandTabs(std::string_view line);

}  // namespace pascal
