#include "listing/labels.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/text_file.h"

namespace {

// A cell read from the file holds at most 255 characters: a longer line keeps
// its first 255 and the rest of it is skipped.
constexpr std::size_t MaxLineLength = 255;
constexpr std::size_t AddressWidth = 4;
constexpr std::size_t LabelWidth = 10;
constexpr std::string_view LineEnd = "\r\n";
// The listing's address column, after "$" and the address.
constexpr std::string_view ColumnTail = " :   ";

bool IsBlankOrLineEnd(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Byte reader over the file's text with one byte of look-ahead.
class TLabelFileReader {
 public:
  static constexpr int End = EOF;

  explicit TLabelFileReader(std::string_view text) : text_(text) {}
  int Peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : End; }
  int Next() {
    const int c = Peek();
    if (c != End) ++pos_;
    return c;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// One line of the file without its line end. CR LF, LF and a lone CR all end
// a line, so files edited on any system read alike. At the end of the file
// the line is empty.
std::string ReadLine(TLabelFileReader& in) {
  std::string line;
  for (;;) {
    const int c = in.Next();
    if (c == TLabelFileReader::End || c == '\n') break;
    if (c == '\r') {
      if (in.Peek() == '\n') in.Next();
      break;
    }
    if (line.size() < MaxLineLength) line.push_back(static_cast<char>(c));
  }
  return line;
}

// The count item: blanks and line ends skipped, then everything up to the next
// blank or line end, which must be a decimal integer with an optional sign.
// Its line is then consumed. A count too large for any integer type reads as
// a very large one: only the first 150 entries matter anyway.
bool ReadCount(TLabelFileReader& in, int64_t& count) {
  constexpr int End = TLabelFileReader::End;
  // Editors on some systems put a byte order mark in front of the text.
  static constexpr unsigned char Bom[] = {0xEF, 0xBB, 0xBF};
  if (in.Peek() == Bom[0]) {
    for (unsigned char b : Bom) {
      if (in.Peek() != b) return false;
      in.Next();
    }
  }
  while (in.Peek() != End && IsBlankOrLineEnd(in.Peek())) in.Next();

  bool negative = false;
  if (in.Peek() == '+' || in.Peek() == '-') negative = in.Next() == '-';
  constexpr int64_t Limit = std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  int digits = 0;
  for (int c = in.Peek(); c != End && !IsBlankOrLineEnd(c); c = in.Peek()) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > Limit) value = Limit;
    ++digits;
    in.Next();
  }
  if (digits == 0) return false;
  ReadLine(in);
  count = negative ? -value : value;
  return true;
}

// A line break inside a cell would shift every later line of the file by
// one and pair each following address with the wrong label when the file is
// read back; a blank keeps the file's pairs in step.
std::string CellLine(const std::string& cell) {
  std::string line = cell;
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

enum class TWriteResult { Written, NotOpened, Failed };

// Writes the whole text to the file, replacing what it held.
TWriteResult WriteWhole(const std::string& fileName, const std::string& text) {
  std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(fileName.c_str(), "wb"));
  if (!file) return TWriteResult::NotOpened;
  const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() &&
                       std::fflush(file.get()) == 0;
  return std::fclose(file.release()) == 0 && written ? TWriteResult::Written : TWriteResult::Failed;
}

}  // namespace

bool TLabelList::ReadLabelFile(const std::string& fileName) {
  if (fileName.empty()) return false;
  // A folder, a device or a file too large for any label file is refused
  // like a missing one: the label file is never worth an exception.
  std::string text;
  if (!ReadTextFile(fileName, text).empty()) return false;
  TLabelFileReader file(text);

  int64_t count = 0;
  if (!ReadCount(file, count)) return false;

  // A negative count reads nothing. A count the grid can hold is taken at its
  // word: where the file ends early the missing lines read as empty. A count
  // beyond the grid is no save's and is not trusted that far: it fills at
  // most the 150 rows, and only as many as the file has entries for, so a
  // damaged count cannot blank the rest of the grid.
  const bool countBeyondGrid = count > LabelRows;
  const std::size_t rows = count < 0 ? 0 : (countBeyondGrid ? LabelRows : static_cast<std::size_t>(count));
  for (std::size_t k = 0; k < rows; ++k) {
    if (countBeyondGrid && file.Peek() == TLabelFileReader::End) break;
    std::string address = ReadLine(file);
    if (address.size() < AddressWidth) address.insert(0, AddressWidth - address.size(), '0');
    Rows[k].Address = std::move(address);
    Rows[k].Label = ReadLine(file);
  }
  return true;
}

bool TLabelList::SaveLabels(const std::string& fileName) const {
  if (fileName.empty()) return false;
  std::string text;
  text += std::to_string(LabelRows);
  text += LineEnd;
  for (const TLabelRow& row : Rows) {
    text += CellLine(row.Address);
    text += LineEnd;
    text += CellLine(row.Label);
    text += LineEnd;
  }

  // A regular file (or a new one) is replaced only once the new contents are
  // safely written beside it, so a full disc or an I/O error never leaves the
  // user with half a label file in place of the old one. A read-only file
  // stays as it is, as it would when written in place.
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path target = fs::path(fileName);
  const fs::file_status status = fs::status(target, error);
  const bool exists = fs::exists(status);
  if (exists && !fs::is_regular_file(status)) return WriteWhole(fileName, text) == TWriteResult::Written;
  if (exists) {
    if (::access(fileName.c_str(), W_OK) != 0) return false;
    target = fs::canonical(target, error);  // a link keeps pointing at the saved file
    if (error) return false;
  }
  const std::string temporary = target.string() + ".saving";
  switch (WriteWhole(temporary, text)) {
    case TWriteResult::Written:
      break;
    case TWriteResult::NotOpened:
      // A folder that takes no new file may still let the file itself be
      // rewritten.
      return exists && WriteWhole(target.string(), text) == TWriteResult::Written;
    case TWriteResult::Failed:
      std::remove(temporary.c_str());
      return false;
  }
  if (exists) fs::permissions(temporary, status.permissions(), error);
  if (std::rename(temporary.c_str(), target.string().c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

void TLabelList::ApplyLabels(std::string& line) const {
  for (const TLabelRow& row : Rows) {
    if (row.Address.empty() || row.Label.empty()) continue;
    const std::string address = "$" + UpperCase(row.Address);
    std::string label = row.Label;
    if (label.size() < LabelWidth) label.resize(LabelWidth, ' ');

    const std::string column = address + std::string(ColumnTail);
    if (const auto at = line.find(column); at != std::string::npos) {
      line.replace(at, column.size(), label);
    }
    if (const auto at = line.find(address); at != std::string::npos) {
      line.replace(at, address.size(), label);
    }
  }
}
