// The source map: which line of which assembly source file each address of
// the program came from, and back, read from what the assembler wrote beside
// the program. Included files are followed. C programs' lines come from
// SDCC's debug file (cdebug/cdb.h) through Assign: whoever asks which file
// and line an address is need not know which kind was read.
//
// Files read (the kind is told from the text itself):
//   z80asm --list=FILE (Debian's z80asm): "# File NAME" headers, then one
//     line per source line: address, the bytes made, the source text
//       0100 31 1a 01		start:	ld sp,stack
//   pasmo -d SOURCE OBJECT > FILE (pasmo's debug output of its second pass):
//     one line per statement with its address and bytes, no line numbers; the
//     statements are matched in order to the source lines, which must be at
//     hand (pasmo does not name the main file: it is the one given, or the
//     file of the same base name ending in .asm, .z80 or .s).
//
// Names of source files are looked for as written, then beside the file
// that includes them, beside the list file and in the current folder.
// z80asm's list holds each source line's text: a source file that is no
// longer the one assembled is noted in Warning. pasmo's statements must match
// the source's, else the file is refused.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TSourceFile {
  std::string Name;                // as the list file names it
  std::string Path;                // where it was found; empty when it was not
  std::vector<std::string> Lines;  // its text, when found
};

// The bytes one source line made.
struct TSourceSpan {
  int File = 0;   // index into Files()
  int Line = 0;   // 1-based
  uint16_t Address = 0;
  uint32_t Length = 0;         // bytes, at least 1
  std::vector<uint8_t> Bytes;  // as listed; empty when the list abbreviates them
};

class TSourceMap {
 public:
  // Reads a list file of either kind, replacing what was read before.
  // Returns the error text, empty on success (the map is then empty on
  // failure). mainSource: the source pasmo assembled (may be empty).
  std::string ReadFile(const std::string& fileName, const std::string& mainSource = {});
  // Fills the map from the lines another reader found (the C lines of
  // SDCC's debug file): fileNames are looked for in dirs, then as written;
  // each span's File indexes fileNames. Spans carry no bytes (CheckAgainst
  // then finds nothing to compare). Returns the error text, empty on success.
  std::string Assign(const std::string& listFile, const std::vector<std::string>& fileNames,
                     std::vector<TSourceSpan> spans, const std::vector<std::string>& dirs);
  void Clear();
  bool Empty() const { return Spans_.empty(); }

  // The list file read; notes on source files not found or changed since.
  std::string ListFile;
  std::string Warning;

  // The labels of the source (name: at the start of a line, not an EQU)
  // with the address of their line, in the order of the list.
  struct TLabel {
    std::string Name;
    uint16_t Address;
  };
  std::vector<TLabel> Labels;

  const std::vector<TSourceFile>& Files() const { return Files_; }
  const std::vector<TSourceSpan>& Spans() const { return Spans_; }

  // The line whose bytes hold address, or null.
  const TSourceSpan* SpanAt(uint16_t address) const;
  // Whether address is where a source line's code begins.
  bool IsLineStart(uint16_t address) const {
    const TSourceSpan* s = SpanAt(address);
    return s && s->Address == address;
  }
  // The index of a source file given by path (the same file, or failing
  // that the only one of that file name); -1 when none.
  int FileIndex(const std::string& path) const;
  // The first line at or after line in the file that made bytes, or null.
  const TSourceSpan* FirstCodeFrom(int file, int line) const;
  // Every address where code of the line begins (a line may be assembled
  // more than once only by macros; usually one).
  std::vector<uint16_t> AddressesOf(int file, int line) const;

  // Compares the bytes listed with memory: the first difference as a text,
  // empty when the program in memory is the one listed.
  std::string CheckAgainst(const std::array<uint8_t, 65536>& memory) const;

  // "hello.asm:12" for address, empty when unmapped.
  std::string PlaceText(uint16_t address) const;

 private:
  std::vector<TSourceFile> Files_;
  std::vector<TSourceSpan> Spans_;
  std::vector<int32_t> ByAddress_;  // 65536 entries: index into Spans_, -1

  int AddFile(const std::string& name, const std::string& fromDir, const std::string& listDir);
  std::string ReadZ80asm(const std::vector<std::string>& lines, const std::string& listDir);
  std::string ReadPasmo(const std::vector<std::string>& lines, const std::string& listDir,
                        const std::string& mainSource);
  void Index();
};
