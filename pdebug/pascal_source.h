// A Pascal program's source over the running p-machine, from the compiler's
// listing ($L, read by pascal/pascal_listing): the line an instruction was
// compiled from, where a line's code starts, and a procedure's variables by
// their declared names, types and data offsets.
//
// Variables: the listing gives, on each line of declarations, the data
// offset (in words) of the line's first name; the names and types are read
// from the line's text ("n, d: integer;"). Sizes known: integer, boolean,
// char (a word), real (two words: an exponent byte, sign and mantissa), string
// and string[n] (a length byte and the characters), arrays of them over
// integer bounds. The names of one list ("x, y, z: real") get their places
// last first, as the compiler gives them. A name after one of a
// type it cannot size has no known offset, and a type it cannot read is
// shown as words, said so.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pascal/pascal_listing.h"
#include "pdebug/pmachine.h"

struct TPascalVariable {
  std::string Name;
  std::string Type;       // as declared, lower case ("integer", "string[20]", "array[1..5] of integer")
  int Offset = -1;        // data offset in words, from 1; -1 when the listing cannot tell
  int Words = 0;          // its size in words; 0 when not known
  int Line = 0;           // the listing line it was declared on
};

// The variables declared on a procedure's declaration lines, in order.
std::vector<TPascalVariable> ReadVariables(const std::vector<const pascal::TListingLine*>& declarations);

// The value of a variable of the activation whose data starts at dataBase
// (offset 1 is at dataBase + 2): "42", "true", "'A'", "'text'", "[1, 2, 3]",
// or "words 0001 0002 (real: format not read)".
std::string VariableValue(const TPascalVariable& v, const std::array<uint8_t, 65536>& memory, uint16_t dataBase);

class TPascalSource {
 public:
  pascal::TListing Listing;
  bool Loaded = false;
  std::string FileName;

  // Reads the listing file; the error names the file and the row.
  bool Load(const std::string& fileName, std::string& error);

  // The line holding the code at segment, procedure, offset; nullptr when none.
  const pascal::TListingLine* LineAt(int segment, int procedure, int offset) const;
  // The first line of code numbered line; nullptr when the line has no code.
  const pascal::TListingLine* CodeLine(int line) const;
};
