// The UCSD Pascal compiler's listing ($L) read back: for each source line
// the segment, procedure, level and offset the compiler printed before it,
// so that a place in the running code (segment, procedure, offset, as a
// run-time error names it) leads to the source line it was compiled from,
// and a declaration to the data offset it starts at. I.5 and IV print the
// same columns, in widths of their own:
//
//   I.5:      12   1    1:1   144   n := 100 div d;
//   IV:      12   2    1:1  123  n := 100 div d;
//          line seg proc:lev offset text
//
// where lev is "D" (IV: "d") on a line of declarations, its number then the
// data offset (in words) the line's first variable gets, and on a line of
// code the statement nesting level, its number the byte offset in the
// procedure's code of the first instruction compiled from the line. IV
// leaves the procedure out on the program's last "end." (Procedure 0 here).
// The source text starts at one column on every row: the blanks every row
// has after the offset belong to the separator. Rows the compiler writes of
// its own (IV's page headers and form feeds, "End of Compilation.") are
// kept apart. Standard library only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pascal {

struct TListingLine {
  int Number = 0;        // the compiler's line number, as printed
  int Segment = 0;       // segment number
  int Procedure = 0;     // procedure number within the segment
  bool Declaration = false;  // "D": a line of declarations
  int Level = 0;         // statement nesting level (0 for a declaration line)
  int Offset = 0;        // code offset in bytes, or data offset on a "D" line
  std::string Text;      // the source text as listed (tabs expanded, as stored)
  int ListingRow = 0;    // the row of the listing it came from, from 1
};

// An error the compiler put into its listing, after the line it belongs to.
struct TListingError {
  int AfterLine = 0;     // index into TListing::Lines of the line it follows (-1: before any)
  int Number = 0;        // the error number
  int Column = -1;       // a column the compiler marked, from 0; -1 when none
  std::string Text;      // the row as written
};

struct TListing {
  std::vector<TListingLine> Lines;
  std::vector<TListingError> Errors;
  // Rows that were neither: headers, form feeds, the compiler's own remarks.
  std::vector<std::string> Other;

  // The line whose code holds offset in the given segment and procedure: the
  // last code line of that procedure that starts at or before offset; nullptr
  // when the procedure has none.
  const TListingLine* LineAt(int segment, int procedure, int offset) const;
  // The segment whose program or segment procedure heading names name (as
  // the system names a segment at a run-time error: its first 8
  // characters, any case); -1 when no heading does.
  int SegmentNamed(std::string_view name) const;
  // The declaration lines of a procedure, in order.
  std::vector<const TListingLine*> Declarations(int segment, int procedure) const;
};

// Reads a listing (line ends LF, CR LF or CR; form feeds ignored). Returns
// nothing, with the reason in error naming the row, when the text holds no
// listing line at all or a row that starts like one is malformed (a number
// out of range, a column missing).
std::optional<TListing> ParseListing(std::string_view text, std::string& error);

}  // namespace pascal
