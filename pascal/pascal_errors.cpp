#include "pascal/pascal_errors.h"

#include <algorithm>
#include <cctype>

namespace pascal {

namespace {

// The console's rows: escape sequences and other controls taken out.
std::vector<std::string> Rows(std::string_view console) {
  std::vector<std::string> rows(1);
  for (size_t i = 0; i < console.size(); ++i) {
    const char c = console[i];
    if (c == '\r' || c == '\n') {
      if (!rows.back().empty()) rows.emplace_back();
    } else if (c == 27) {
      // ESC, an optional second ESC or '[', digits and ';', then one letter.
      size_t j = i + 1;
      if (j < console.size() && (console[j] == 27 || console[j] == '[')) ++j;
      while (j < console.size() && ((console[j] >= '0' && console[j] <= '9') || console[j] == ';')) ++j;
      i = std::min(j, console.size() - 1);
      if (!rows.back().empty()) rows.emplace_back();
    } else if (static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127) {
      rows.back() += c;
    }
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The marker at the end of a row: " <<<<" (I.5) or " <---" (IV).
bool MarkerRow(const std::string& row, std::string& context) {
  const std::string r = TrimRight(row);
  if (r.size() < 4) return false;
  const std::string tail = r.substr(r.size() - 4);
  if (tail[0] != '<' || !std::all_of(tail.begin() + 1, tail.end(), [](char c) { return c == '<' || c == '-'; }))
    return false;
  context = r.substr(0, r.size() - 4);
  if (!context.empty() && context.back() == ' ') context.pop_back();
  return true;
}

// A number at pos in text; -1 when none.
int NumberAt(const std::string& text, size_t pos) {
  long long value = 0;
  size_t i = pos;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - pos < 7) value = value * 10 + (text[i++] - '0');
  return i == pos ? -1 : int(value);
}

bool IdentifierChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Where the symbol that ends at end (before trailing blanks) starts.
size_t SymbolStart(const std::string& line, size_t end) {
  end = std::min(end, line.size());
  while (end > 0 && line[end - 1] == ' ') --end;
  if (end == 0) return 0;
  size_t start = end - 1;
  const char c = line[start];
  if (IdentifierChar(c)) {
    while (start > 0 && IdentifierChar(line[start - 1])) --start;
  } else if (c == '\'') {
    // A string: back to its opening quote.
    const size_t open = start > 0 ? line.rfind('\'', start - 1) : std::string::npos;
    if (open != std::string::npos) start = open;
  } else if (start > 0) {
    const std::string two = line.substr(start - 1, 2);
    if (two == ":=" || two == "<=" || two == ">=" || two == "<>" || two == "..") --start;
  }
  return start;
}

}  // namespace

std::string ExpandTabs(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c == '\t') {
      do out += ' ';
      while (out.size() % 8 != 0);
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<TCompilerReport> ParseCompilerOutput(std::string_view console) {
  const std::vector<std::string> rows = Rows(console);
  std::vector<TCompilerReport> reports;
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string context;
    if (!MarkerRow(rows[i], context)) continue;
    TCompilerReport report;
    report.Context = context;
    // The rows up to "Line N": a message (IV), or "Line N, error M:" (I.5).
    std::string message;
    size_t j = i + 1;
    for (; j < rows.size() && j <= i + 4; ++j) {
      const std::string& row = rows[j];
      if (row.rfind("Line ", 0) == 0) {
        report.PrintedLine = NumberAt(row, 5);
        const size_t include = row.find(" in include file ");
        if (include != std::string::npos) report.IncludeFile = TrimRight(row.substr(include + 17));
        const size_t error = row.find("error ");
        if (error != std::string::npos) report.Number = NumberAt(row, error + 6);
        break;
      }
      std::string unused;
      if (MarkerRow(row, unused)) break;
      if (!message.empty()) message += ' ';
      message += TrimRight(row);
    }
    if (report.PrintedLine < 0) continue;
    report.Message = message;
    reports.push_back(std::move(report));
    i = j;
  }
  return reports;
}

namespace {

bool SameNameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::vector<TCompileError> PlaceErrors(const std::vector<TCompilerReport>& reports, const TSourceSet& sources,
                                       const std::map<int, std::string>& messages) {
  const int shift = std::max(sources.Shift, 0);
  // Each file's lines as the compiler read them.
  std::vector<std::vector<std::string>> read;
  for (size_t f = 0; f < sources.Files.size(); ++f) {
    read.emplace_back();
    for (size_t i = 0; i < sources.Files[f].HostLines.size(); ++i)
      read.back().push_back((f == 0 && i == 0 ? std::string(size_t(shift), ' ') : std::string()) +
                            ExpandTabs(sources.Files[f].HostLines[i]));
  }
  using TPlace = std::pair<int, int>;  // (file, line index), file -1 for none
  // The three ways of counting: in reading order from 0 (I.5), from 1, and
  // each file its own from 1 (IV).
  auto place = [&](const TCompilerReport& r, int way) -> TPlace {
    if (way == 0 || way == 1) {
      const int at = r.PrintedLine - way;
      if (at < 0 || size_t(at) >= sources.Order.size()) return {-1, 0};
      return sources.Order[size_t(at)];
    }
    int file = 0;
    if (!r.IncludeFile.empty()) {
      file = -1;
      for (size_t f = 1; f < sources.Files.size(); ++f)
        if (SameNameNoCase(sources.Files[f].VolumeName, r.IncludeFile)) file = int(f);
      if (file < 0) return {-1, 0};
    }
    return {file, r.PrintedLine - 1};
  };
  auto begins = [&](TPlace p, const std::string& context) {
    if (p.first < 0 || p.second < 0 || size_t(p.second) >= read[size_t(p.first)].size()) return false;
    const std::string& line = read[size_t(p.first)][size_t(p.second)];
    const std::string trimmed = TrimRight(context);
    return TrimRight(line).rfind(trimmed, 0) == 0 || (trimmed.size() > 8 && line.find(trimmed) != std::string::npos);
  };
  int votes[3] = {0, 0, 0};
  for (const TCompilerReport& r : reports)
    for (int way = 0; way < 3; ++way) votes[way] += begins(place(r, way), r.Context);
  // A tie goes to the editors' way: each file from 1.
  int way = 2;
  if (votes[0] > votes[2] && votes[0] >= votes[1]) way = 0;
  else if (votes[1] > votes[2]) way = 1;

  std::vector<TCompileError> errors;
  for (const TCompilerReport& r : reports) {
    TPlace p = place(r, way);
    if (p.first < 0) p = {0, r.PrintedLine - (way == 0 ? 0 : 1)};
    const std::vector<std::string>& lines = read.empty() ? std::vector<std::string>() : read[size_t(p.first)];
    const std::vector<std::string>& host =
        sources.Files.empty() ? std::vector<std::string>() : sources.Files[size_t(p.first)].HostLines;
    TCompileError e;
    e.File = sources.Files.empty() ? std::string() : sources.Files[size_t(p.first)].Name;
    const int index = std::clamp(p.second, 0, std::max<int>(int(lines.size()) - 1, 0));
    e.Line = index + 1;
    e.Number = r.Number;
    e.Message = r.Message;
    if (e.Number < 0 && !e.Message.empty()) {
      for (const auto& [number, text] : messages)
        if (text == e.Message) {
          e.Number = number;
          break;
        }
    }
    if (e.Message.empty()) {
      const auto found = messages.find(e.Number);
      e.Message = found != messages.end() ? found->second : std::string();
    }
    const std::string line = lines.empty() ? std::string() : lines[size_t(index)];
    size_t end = r.Context.size();
    const std::string trimmed = TrimRight(r.Context);
    if (!trimmed.empty() && line.rfind(trimmed, 0) != 0) {
      const size_t at = line.find(trimmed);
      end = at != std::string::npos ? at + trimmed.size() : std::min(trimmed.size(), line.size());
    }
    size_t column = SymbolStart(line, end);  // from 0, in the compiler's line
    const bool shifted = p.first == 0 && index == 0;
    if (shifted) column = column >= size_t(shift) ? column - size_t(shift) : 0;
    const std::string hostLine = index < int(host.size()) ? host[size_t(index)] : std::string();
    e.SourceLine = ExpandTabs(hostLine);
    e.DisplayColumn = int(column) + 1;
    // The host's column: tabs count one.
    int hostColumn = 0;
    size_t display = 0;
    for (size_t k = 0; k < hostLine.size() && display < column; ++k) {
      display = hostLine[k] == '\t' ? (display / 8 + 1) * 8 : display + 1;
      ++hostColumn;
    }
    e.Column = hostColumn + 1;
    errors.push_back(std::move(e));
  }
  return errors;
}

std::vector<TCompileError> PlaceErrors(const std::vector<TCompilerReport>& reports,
                                       const std::vector<std::string>& hostLines, int shift,
                                       const std::map<int, std::string>& messages, const std::string& file) {
  TSourceSet set;
  set.Files.push_back({file, std::string(), hostLines});
  for (size_t i = 0; i < hostLines.size(); ++i) set.Order.emplace_back(0, int(i));
  set.Shift = shift;
  return PlaceErrors(reports, set, messages);
}

std::string FormatError(const TCompileError& error) {
  std::string text = error.File + ":" + std::to_string(error.Line) + ":" + std::to_string(error.Column) + ": error";
  if (error.Number >= 0) text += " " + std::to_string(error.Number);
  text += ": " + (error.Message.empty() ? std::string("(no message on the system disc)") : error.Message) + "\n";
  text += " " + error.SourceLine + "\n";
  text += " " + std::string(size_t(std::max(error.DisplayColumn - 1, 0)), ' ') + "^\n";
  return text;
}

}  // namespace pascal
