// The symbol table: names for Z80 addresses, from the program's label list
// and from the symbol listings that Z80 assemblers write. Any number of
// symbols; every name can be typed where the debugger asks for an address.
//
// Files read (the kind is told from the lines themselves):
//   z80asm --label FILE (also -L):   name:<TAB>equ $0100
//   pasmo's symbol file (the third file name, with or without --alocal):
//                                    name<TAB><TAB>EQU 00100H
//   the program's own label file:    a count line, then address / label
//                                    line pairs (0100 / START)
// pasmo names its local labels with numbers (00000000); those are skipped,
// as is any line that only carries a comment (; ...) or is blank.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listing/labels.h"

class TSymbolTable {
 public:
  // Adds or replaces a name (names are case sensitive when both spellings
  // exist; otherwise a lookup ignores case).
  void Add(const std::string& name, uint16_t value);
  void Clear();
  size_t Count() const { return ByName_.size(); }

  std::optional<uint16_t> Lookup(std::string_view name) const;
  // The first name (in alphabetical order) of address, or null.
  const std::string* NameAt(uint16_t address) const;

  // Reads a symbol file of any kind above and adds its names. Returns the
  // error text, empty on success; a file with a line that is no symbol line
  // adds nothing at all. count (if given) receives the number of names read.
  std::string ReadFile(const std::string& fileName, size_t* count = nullptr);
  // Adds the named rows of the label list (rows with an empty label or an
  // address that is not hexadecimal are left out).
  void AddLabels(const TLabelList& labels);

  // Replaces each "$" + four hexadecimal digits in text that names a known
  // address by its name: "CALL $0109" becomes "CALL sub1".
  void ApplyTo(std::string& text) const;

  const std::map<std::string, uint16_t>& ByName() const { return ByName_; }

 private:
  std::map<std::string, uint16_t> ByName_;
  std::multimap<uint16_t, std::string> ByAddress_;
};
