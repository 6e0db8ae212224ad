// The label list: 150 rows of (address text, label text) that name Z80
// addresses. The desktop grid shows and edits these rows; the code listing
// shows the labels in place of the addresses they name.
#pragma once

#include <array>
#include <string>

struct TLabelRow {
  std::string Address;  // grid column 0, "Address"
  std::string Label;    // grid column 1, "Label"
};

struct TLabelList {
  static constexpr int LabelRows = 150;

  // Grid rows 1..150 are Rows[0..149], in grid order (sorting reorders them).
  std::array<TLabelRow, LabelRows> Rows;

  // Fills rows from a label file: a count line, then address / label line
  // pairs. Rows the file does not reach keep their contents. A file that
  // cannot be opened, or whose first item is not a decimal count, leaves the
  // list unchanged. Returns whether a count was read.
  // Lines end in CR LF, LF or CR and are cut at 255 characters; addresses
  // shorter than four characters get leading zeros. Lines missing at the end
  // of a file with a count of up to 150 read as empty (address 0000); a
  // larger count fills no more rows than the file has entries, a negative one
  // none. The file itself is only ever read.
  bool ReadLabelFile(const std::string& fileName);
  // Writes "150" and the 150 address / label pairs, CR LF line ends. Nothing
  // is written for an empty file name. Returns whether the file was written;
  // a file that could not be written whole keeps its old contents.
  // A line break inside a cell is written as a blank, so the pairs of the
  // rows after it stay in step when the file is read back.
  bool SaveLabels(const std::string& fileName) const;
  // Replaces, row by row in grid order, the first "$" + address + " :   "
  // column and then the first "$" + address operand by the row's label.
  void ApplyLabels(std::string& line) const;
};
