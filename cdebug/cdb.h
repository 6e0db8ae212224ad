// SDCC's debug file: what `sdcc -mz80 --debug` writes beside the linked
// program as NAME.cdb, read into C functions, symbols with their types and
// storage, struct layouts and the addresses of C lines.
//
// One record a line, told by its first two characters:
//   M:main                                   a module (one per .c file)
//   F:G$sum$0_0$0({2}DF,SI:S),C,0,4,0,0,0     a function
//   S:Lmain.sum$total$1_0$5({2}SI:S),B,1,-6  a symbol: scope (G global, F<module>
//       file static, L<module>.<function> local), name, level_sublevel, block,
//       ({size} type chain), address space, on stack, stack offset[, [registers]]
//   T:Fmain$point[({0}S:S$x$0_0$0({2}SI:S),Z,0,0)...]   a struct or union
//   L:G$counter$0_0$0:1EE                    a symbol's address (the linker's)
//   L:C$main.c$17$4_0$8:133                  a C line: file, line, level, block
//   L:A$main$84:115                          a line of the generated assembly
//   L:XG$sum$0$0:17A                         where a function ends
// Type chains: DA<n>d array, DF function, DG DC DX DD DI DP pointers (all two
// bytes on the Z80), then the base: SC char, SS short, SI int (and long long
// by its size of 8), SL long, SF float, SV void, ST<name> struct or union,
// SB<bit>$<width> bit field, nothing at all for bool; :S signed, :U unsigned.
// Storage: E, D, F and C in memory at the linker's address; B on the stack
// at an offset from IX (negative: locals, positive: arguments); R in
// registers, named low byte first ([e,d] is DE).
//
// A record that cannot be read is a fault naming the file and its line; no
// record is taken on trust: names, numbers and types are checked as read.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TSourceMap;

enum class TCBase : uint8_t { Void, Bool, Char, Short, Int, Long, LongLong, Float, Struct, BitField, Unknown };

// One step of a type chain, outermost first: "DA4d,SC" is an array of four
// of what follows.
struct TCDeclarator {
  enum class TKind : uint8_t { Array, Pointer, Function } Kind = TKind::Pointer;
  uint32_t Count = 0;  // arrays
  char Space = 'G';    // pointers: the letter after D (G generic, C code, X ...)
};

struct TCType {
  std::vector<TCDeclarator> Decls;
  TCBase Base = TCBase::Unknown;
  bool Unsigned = false;
  std::string StructName;  // ST<name>
  uint8_t BitOffset = 0, BitWidth = 0;
  // Bytes of the whole, from the record's {size}; for the types derived
  // here (an element, a pointee) worked out from the parts.
  uint32_t Size = 0;

  bool IsPointer() const { return !Decls.empty() && Decls[0].Kind == TCDeclarator::TKind::Pointer; }
  bool IsArray() const { return !Decls.empty() && Decls[0].Kind == TCDeclarator::TKind::Array; }
  bool IsFunction() const { return !Decls.empty() && Decls[0].Kind == TCDeclarator::TKind::Function; }
  bool IsStruct() const { return Decls.empty() && Base == TCBase::Struct; }
  bool IsScalar() const { return Decls.empty() && Base != TCBase::Struct && Base != TCBase::Void; }
  // The type one step in: an array's element, a pointer's pointee.
  // structSize gives a struct's size by name (0 unknown).
  TCType Inner(uint32_t structSize = 0) const;
  // As C writes it: "unsigned char", "int[4]", "struct point *", "char **".
  std::string Text() const;
};

// Reads a chain such as "({2}DG,STpoint:S)" (with the parentheses); false
// with a reason when it is not one.
bool ParseCType(const std::string& text, TCType& type, std::string& why);

enum class TCScope : uint8_t { Global, File, Local };
enum class TCStorage : uint8_t { Memory, Stack, Registers, Code, None };

struct TCSymbol {
  TCScope Scope = TCScope::Global;
  std::string Module;    // File and Local scopes
  std::string Function;  // Local scope
  std::string Name;
  int Level = 0, SubLevel = 0, Block = 0;
  TCType Type;
  char Space = 'Z';  // the address space letter as written
  TCStorage Storage = TCStorage::None;
  int StackOffset = 0;                 // from IX, Stack storage
  std::vector<std::string> Registers;  // low byte first, lower case as written
  bool HasAddress = false;             // Memory and Code storage, from the linker's record
  uint16_t Address = 0;
  int RecordLine = 0;                  // the .cdb line of the S: record
  // "Lmain.sum$total$1_0$5": the key the linker's record uses.
  std::string Key;
};

struct TCFunction {
  std::string Module;  // of the F: record
  std::string Name;
  bool Global = true;  // G (or F: static to its module)
  TCType Type;         // DF,<return type>
  bool Interrupt = false;
  int Bank = 0;
  bool HasStart = false, HasEnd = false;
  uint16_t Start = 0;  // L:G$name record
  uint16_t End = 0;    // L:XG$name record: the function's last instruction
  int RecordLine = 0;
};

struct TCMember {
  std::string Name;
  uint32_t Offset = 0;
  TCType Type;
};

struct TCStruct {
  std::string Module;
  std::string Name;
  std::vector<TCMember> Members;
  uint32_t Size = 0;  // the furthest member end
};

struct TCLine {
  std::string File;  // as the record names it ("main.c")
  int Line = 0;
  int Level = 0, SubLevel = 0, Block = 0;
  uint16_t Address = 0;
};

class TCdb {
 public:
  // Reads the file; returns the fault ("prog.cdb:12: ..."), empty on success
  // (nothing is kept after a fault). Notes (Warning) are not faults.
  std::string ReadFile(const std::string& fileName);
  // The same from text; fileName names it in messages.
  std::string ReadText(const std::string& text, const std::string& fileName);
  void Clear();
  bool Empty() const { return Functions.empty() && Symbols.empty(); }

  std::string FileName;
  std::vector<std::string> Modules;
  std::vector<TCFunction> Functions;  // by Start once read
  std::vector<TCSymbol> Symbols;      // in the order of the file
  std::vector<TCStruct> Structs;
  std::vector<TCLine> Lines;          // C lines, by address
  size_t AssemblyLines = 0;           // L:A records (read, not used)
  std::string Warning;                // things read that were left out

  // The function whose code holds address (from its start to its end
  // record, that instruction included), or null.
  const TCFunction* FunctionAt(uint16_t address) const;
  const TCFunction* FindFunction(const std::string& name) const;
  // A struct by module and name (the module's own, else any of that name).
  const TCStruct* FindStruct(const std::string& module, const std::string& name) const;
  uint32_t StructSize(const std::string& module, const std::string& name) const;
  // The C line record in force at address: the last one at or below it in
  // the same function, null when none.
  const TCLine* LineAt(uint16_t address) const;

  // The C lines as the source map's spans (a line made the bytes from its
  // address up to the next C line's, within its function), source files
  // looked for beside the .cdb file, then in sourceDirs.
  std::string FillSourceMap(TSourceMap& map, const std::vector<std::string>& sourceDirs = {}) const;

  // Whether the program in memory is the one this file describes. hexFile:
  // the linker's Intel hex output (NAME.ihx beside the .cdb) to compare byte
  // by byte, else (empty or absent) only that every function lies in the
  // loaded program (first..last). The fault as a text, empty when it fits.
  std::string CheckAgainst(const std::array<uint8_t, 65536>& memory, uint16_t first, uint16_t last,
                           const std::string& hexFile) const;

 private:
  std::string ParseRecord(const std::string& line, int number);
};

// Reads an Intel hex file into bytes by address; the fault as a text.
std::string ReadIntelHex(const std::string& fileName, std::map<uint16_t, uint8_t>& bytes);

// Notes on what a loaded program's folder holds beside it that the debugger
// reads or passes over: SDCC's assembler's .sym/.lst/.rst and the linker's
// .map are not the symbol or list files of z80asm and pasmo. Whether the
// file at path is one of sdas's or sdld's (its first line names ASxxxx).
bool IsAsxxxxFile(const std::string& path);
