#include "pascal/pascal_listing.h"

#include <algorithm>

namespace pascal {

namespace {

constexpr int MaxNumber = 99999999;

// Reads blanks then a decimal number at pos; false when there is none or
// it is out of range.
bool Number(std::string_view row, size_t& pos, int& value, bool& overflow) {
  while (pos < row.size() && row[pos] == ' ') ++pos;
  const size_t start = pos;
  long long v = 0;
  while (pos < row.size() && row[pos] >= '0' && row[pos] <= '9') {
    // Past the largest number the digits only count as overflow (no
    // arithmetic that could overflow itself).
    if (!overflow) v = v * 10 + (row[pos] - '0');
    if (v > MaxNumber) overflow = true;
    ++pos;
  }
  if (pos == start || overflow) return false;
  value = int(v);
  return true;
}

}  // namespace

const TListingLine* TListing::LineAt(int segment, int procedure, int offset) const {
  const TListingLine* best = nullptr;
  for (const TListingLine& line : Lines) {
    if (line.Declaration || line.Segment != segment || line.Procedure != procedure) continue;
    if (line.Offset <= offset && (!best || line.Offset >= best->Offset)) best = &line;
  }
  return best;
}

std::vector<const TListingLine*> TListing::Declarations(int segment, int procedure) const {
  std::vector<const TListingLine*> result;
  for (const TListingLine& line : Lines)
    if (line.Declaration && line.Segment == segment && line.Procedure == procedure) result.push_back(&line);
  return result;
}

namespace {

std::string Upper(std::string_view text) {
  std::string up(text);
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return up;
}

bool IdentifierChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether text holds word (upper case) as a whole word, and where it ends.
size_t FindWord(const std::string& text, std::string_view word, size_t from = 0) {
  for (size_t at = text.find(word, from); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool before = at == 0 || !IdentifierChar(text[at - 1]);
    const size_t end = at + word.size();
    if (before && (end >= text.size() || !IdentifierChar(text[end]))) return end;
  }
  return std::string::npos;
}

}  // namespace

int TListing::SegmentNamed(std::string_view name) const {
  // The system names only the first 8 characters of a segment.
  const std::string wanted = Upper(name.substr(0, std::min<size_t>(name.size(), 8)));
  if (wanted.empty()) return -1;
  for (size_t i = 0; i < Lines.size(); ++i) {
    const std::string text = Upper(Lines[i].Text);
    size_t end = FindWord(text, "PROGRAM");
    const bool program = end != std::string::npos;
    if (!program) {
      end = FindWord(text, "SEGMENT");
      if (end != std::string::npos) {
        const size_t kind = text.find_first_not_of(' ', end);
        if (kind == std::string::npos) continue;
        const size_t kindEnd = FindWord(text, "PROCEDURE", kind) != std::string::npos ? FindWord(text, "PROCEDURE", kind)
                                                                                       : FindWord(text, "FUNCTION", kind);
        end = kindEnd;
      }
    }
    if (end == std::string::npos) continue;
    const size_t start = text.find_first_not_of(' ', end);
    if (start == std::string::npos) continue;
    size_t stop = start;
    while (stop < text.size() && IdentifierChar(text[stop])) ++stop;
    const std::string found = text.substr(start, std::min<size_t>(stop - start, 8));
    if (found != wanted) continue;
    // The program's heading is in its segment; a segment procedure's lines
    // follow its heading.
    if (program) return Lines[i].Segment;
    for (size_t j = i + 1; j < Lines.size(); ++j)
      if (Lines[j].Segment != 0) return Lines[j].Segment;
    return Lines[i].Segment;
  }
  return -1;
}

std::optional<TListing> ParseListing(std::string_view text, std::string& error) {
  error.clear();
  TListing listing;
  int rowNumber = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view row = text.substr(pos, end - pos);
    pos = end + 1;
    if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    ++rowNumber;
    while (!row.empty() && (row.front() == '\f' || row.front() == '\0')) row.remove_prefix(1);

    size_t at = 0;
    int number = 0, segment = 0, procedure = 0, level = 0, offset = 0;
    bool overflow = false;
    const std::string where = "listing row " + std::to_string(rowNumber) + ": ";
    // IV leaves the procedure's number out on the program's last "end.".
    size_t afterSegment = 0;
    bool noProcedure = false;
    const bool head = Number(row, at, number, overflow) && Number(row, at, segment, overflow) &&
                      (afterSegment = at, true);
    if (head && !Number(row, at, procedure, overflow) && !overflow) {
      at = afterSegment;
      while (at < row.size() && row[at] == ' ') ++at;
      noProcedure = at < row.size() && row[at] == ':';
    }
    if (!head || (!noProcedure && (overflow || at >= row.size() || row[at] != ':'))) {
      if (overflow) {
        error = where + "a number out of range";
        return std::nullopt;
      }
      listing.Other.emplace_back(row);
      continue;
    }
    ++at;
    TListingLine line;
    if (noProcedure) procedure = 0;
    if (at < row.size() && (row[at] == 'D' || row[at] == 'd')) {
      line.Declaration = true;
      ++at;
    } else if (!Number(row, at, level, overflow)) {
      error = where + (overflow ? "a number out of range" : "no level (D or a number) after the procedure's \":\"");
      return std::nullopt;
    }
    if (!Number(row, at, offset, overflow)) {
      error = where + (overflow ? "a number out of range" : "no offset after the level");
      return std::nullopt;
    }
    line.Number = number;
    line.Segment = segment;
    line.Procedure = procedure;
    line.Level = level;
    line.Offset = offset;
    line.ListingRow = rowNumber;
    // The text starts at the same column on every row (I.5 one blank after
    // the offset, IV two): found below, once every row is read.
    line.Text = std::string(row.substr(std::min(at, row.size())));
    listing.Lines.push_back(std::move(line));
  }
  if (listing.Lines.empty()) {
    error = "no listing line (line, segment, procedure:level, offset, text) in the listing";
    return std::nullopt;
  }
  // The blanks every line's text starts with belong to the separator.
  size_t common = std::string::npos;
  for (const TListingLine& line : listing.Lines) {
    if (line.Text.find_first_not_of(' ') == std::string::npos) continue;
    common = std::min(common, line.Text.find_first_not_of(' '));
  }
  if (common == std::string::npos) common = 1;
  common = std::min<size_t>(common, 2);
  for (TListingLine& line : listing.Lines) line.Text.erase(0, std::min(common, line.Text.size()));
  return listing;
}

}  // namespace pascal
