// A UCSD p-System code file (I.5): its segment dictionary in block 0 (for
// each of 16 segments the block its code starts at, its length in bytes and
// its name), and in each segment's code its procedure dictionary (at the end
// of the code: the segment's number and procedure count, and a self-relative
// pointer to each procedure's attribute table: procedure number, lexical
// level, entry, exit, parameter and data sizes, all self-relative below it).
// Anything that points outside the file is left out and said so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TCodeProcedure {
  int Number = 0;         // from the attribute table; 0: an assembly procedure
  int Level = 0;
  size_t Jtab = 0;        // offsets in the segment's code
  size_t Entry = 0, Exit = 0;
  uint16_t ParamSize = 0, DataSize = 0;
};

struct TCodeSegment {
  int Slot = 0;           // its place in the dictionary, 0..15
  std::string Name;       // up to 8 characters, blanks taken off
  int Number = 0;         // from its procedure dictionary
  std::vector<uint8_t> Code;
  std::vector<TCodeProcedure> Procedures;  // by number, from 1
};

struct TCodeFile {
  std::vector<TCodeSegment> Segments;  // the slots in use
  std::vector<std::string> Problems;   // what was left out, and why
};

// Reads a code file's bytes. False with error when it has no segment
// dictionary that makes sense (too short, no segment, a segment outside it).
bool ReadCodeFile(const std::vector<uint8_t>& bytes, TCodeFile& file, std::string& error);
