// The program's label file as the label grid reads it. A file that is not
// taken leaves the rows as they were; rows that were read, saved and read
// again are the same rows.
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "listing/labels.h"

namespace {

TLabelList Prefilled() {
  TLabelList list;
  list.Rows[0] = {"0100", "start"};
  list.Rows[149] = {"FFFF", "top"};
  return list;
}

bool SameRows(const TLabelList& a, const TLabelList& b) {
  for (int i = 0; i < TLabelList::LabelRows; ++i)
    if (a.Rows[i].Address != b.Rows[i].Address || a.Rows[i].Label != b.Rows[i].Label) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchPath("input.lab");
  static const std::string saved = fuzz::ScratchPath("saved.lab");
  fuzz::WriteFile(path, data, size);

  TLabelList list = Prefilled();
  if (!list.ReadLabelFile(path)) {
    FUZZ_CHECK(SameRows(list, Prefilled()), "a file not taken changed the rows");
    return 0;
  }
  for (const TLabelRow& row : list.Rows) {
    FUZZ_CHECK(row.Address.size() <= 255 && row.Label.size() <= 255, "a cell longer than a line");
    FUZZ_CHECK(row.Address.find_first_of("\r\n") == std::string::npos &&
                   row.Label.find_first_of("\r\n") == std::string::npos,
               "a line break inside a cell");
  }
  FUZZ_CHECK(list.SaveLabels(saved), "the rows could not be saved");
  TLabelList back = Prefilled();
  FUZZ_CHECK(back.ReadLabelFile(saved), "the saved rows are not taken");
  // Saved and read again, a row is the same, but for an address shorter
  // than four characters (a row never filled), which reads with leading zeros.
  for (TLabelRow& row : list.Rows)
    if (row.Address.size() < 4) row.Address.insert(0, 4 - row.Address.size(), '0');
  FUZZ_CHECK(SameRows(back, list), "the saved rows read back otherwise");

  std::string line = "  LD   HL,$0100\r\n$FFFF :   NOP";
  list.ApplyLabels(line);
  return 0;
}
