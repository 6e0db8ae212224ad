#include "debug/source_map.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/text_file.h"
#include "text/text.h"

namespace fs = std::filesystem;

namespace {

constexpr char ErrRead[] = "cannot read ";
constexpr char ErrEmpty[] = ": the file is empty";
constexpr char ErrKind[] = ": neither a z80asm list file (--list) nor pasmo's debug output (-d)";
constexpr char ErrLine[] = ": line ";
constexpr char ErrNotList[] = " is not a list line: ";
constexpr char ErrNoCode[] = ": no line of it made any code";
constexpr char ErrPasmoSource[] =
    ": pasmo's output names no source lines; the source it was assembled from is needed and was not found"
    " (give it the list file's name ending in .asm, or name it)";
constexpr char ErrPasmoLost[] = ": the source does not match pasmo's output (assembled from another version?): ";
constexpr char ErrPasmoEnds[] = " has no statement left for the output's ";
constexpr char WarnNotFound[] = "source file not found: ";
constexpr char WarnChanged[] = " is not the source the list file was made from (changed since?): line ";
constexpr char WarnChanged2[] = " reads differently";
constexpr char MismatchAt[] = "the list file does not match the program in memory: at $";
constexpr char MismatchLists[] = " it lists ";
constexpr char MismatchHolds[] = ", memory holds ";

bool ParseHex4(std::string_view text, uint16_t& value) {
  if (text.size() < 4) return false;
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = HexDigitValue(text[size_t(i)]);
    if (d < 0) return false;
    v = v * 16 + unsigned(d);
  }
  value = uint16_t(v);
  return true;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  return TrimRight(text);
}

std::string Lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// Splits at CR LF, LF or CR; false when the file cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
  std::string text;
  if (std::string reason = ReadTextFile(path, text); !reason.empty()) {
    error = ErrRead + path + ": " + reason;
    return false;
  }
  lines = SplitLines(text);
  return true;
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += (i ? " " : "") + HexByte(bytes[i]);
  return text;
}

// The file named by an include statement (include "x", INCLUDE x), or "".
std::string IncludedName(std::string_view statement) {
  std::string_view s = Trim(statement);
  // A label before it.
  size_t i = 0;
  while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  std::string first = Lower(s.substr(0, i));
  if (!first.empty() && first.back() == ':') {
    s = Trim(s.substr(i));
    i = 0;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    first = Lower(s.substr(0, i));
  }
  if (first != "include") return {};
  std::string_view rest = Trim(s.substr(i));
  if (const size_t semi = rest.find(';'); semi != std::string_view::npos && (rest.empty() || rest[0] != '"'))
    rest = Trim(rest.substr(0, semi));
  if (rest.size() >= 2 && (rest.front() == '"' || rest.front() == '\'')) {
    const size_t close = rest.find(rest.front(), 1);
    if (close == std::string_view::npos) return {};
    return std::string(rest.substr(1, close - 1));
  }
  return std::string(rest);
}

// Words that start a statement even in the first column (pasmo takes any
// other word there for a label).
bool IsStatementWord(const std::string& word) {
  static const char* const Words[] = {
      "adc", "add", "and", "bit", "call", "ccf", "cp", "cpd", "cpdr", "cpi", "cpir", "cpl", "daa", "dec", "di",
      "djnz", "ei", "ex", "exx", "halt", "im", "in", "inc", "ind", "indr", "ini", "inir", "jp", "jr", "ld", "ldd",
      "lddr", "ldi", "ldir", "neg", "nop", "or", "otdr", "otir", "out", "outd", "outi", "pop", "push", "res",
      "ret", "reti", "retn", "rl", "rla", "rlc", "rlca", "rld", "rr", "rra", "rrc", "rrca", "rrd", "rst", "sbc",
      "scf", "set", "sla", "sll", "sra", "srl", "sub", "xor", "org", "db", "dw", "ds", "defb", "defw", "defs",
      "defm", "dm", "include", "incbin", "if", "else", "endif", "end", "macro", "endm", "proc", "endp", "local",
      "public", "equ", "defl", "rept", "irp", "irpc", "align", ".z80", ".8080", ".error", ".warning", "?"};
  for (const char* w : Words)
    if (word == w) return true;
  return false;
}

// pasmo's statement: the source line without its label and comment. Empty
// when the line holds no statement.
std::string StatementOf(std::string_view line) {
  // The comment, outside quotes.
  char quote = 0;
  size_t end = line.size();
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"') {
      quote = c;
    } else if (c == '\'' ) {
      // AF' is no quote.
      if (i >= 2 && std::toupper(static_cast<unsigned char>(line[i - 1])) == 'F' &&
          std::toupper(static_cast<unsigned char>(line[i - 2])) == 'A')
        continue;
      quote = c;
    } else if (c == ';') {
      end = i;
      break;
    }
  }
  std::string_view s = TrimRight(line.substr(0, end));
  if (s.empty()) return {};
  if (!std::isspace(static_cast<unsigned char>(s.front()))) {
    size_t i = 0;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != ':') ++i;
    const std::string word = Lower(s.substr(0, i));
    if (i < s.size() && s[i] == ':') s = s.substr(i + 1);
    else if (!IsStatementWord(word)) s = s.substr(i);
  }
  return std::string(Trim(s));
}

std::string FirstWord(std::string_view text) {
  text = Trim(text);
  size_t i = 0;
  while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  std::string w = Lower(text.substr(0, i));
  if (w == "db" || w == "defm" || w == "dm" || w == "byte") return "defb";
  if (w == "dw" || w == "word") return "defw";
  if (w == "ds") return "defs";
  return w;
}

// The label a line of z80asm source starts with ("loop:" or "loop:\tdjnz
// loop"), empty when none or when it names an EQU's value.
std::string LabelOf(std::string_view source) {
  size_t i = 0;
  while (i < source.size() && (std::isalnum(static_cast<unsigned char>(source[i])) || source[i] == '_' ||
                               source[i] == '.' || source[i] == '@' || source[i] == '$' || source[i] == '?'))
    ++i;
  if (i == 0 || i >= source.size() || source[i] != ':' || std::isdigit(static_cast<unsigned char>(source[0])))
    return {};
  const std::string rest = Lower(Trim(source.substr(i + 1)));
  if (rest.rfind("equ", 0) == 0 && (rest.size() == 3 || std::isspace(static_cast<unsigned char>(rest[3]))))
    return {};
  return std::string(source.substr(0, i));
}

}  // namespace

void TSourceMap::Clear() {
  Labels.clear();
  Files_.clear();
  Spans_.clear();
  ByAddress_.clear();
  ListFile.clear();
  Warning.clear();
}

int TSourceMap::AddFile(const std::string& name, const std::string& fromDir, const std::string& listDir) {
  for (size_t i = 0; i < Files_.size(); ++i)
    if (Files_[i].Name == name) return int(i);
  TSourceFile file;
  file.Name = name;
  std::vector<fs::path> tries;
  const fs::path given(name);
  if (given.is_absolute()) {
    tries.push_back(given);
  } else {
    if (!fromDir.empty()) tries.push_back(fs::path(fromDir) / given);
    if (!listDir.empty()) tries.push_back(fs::path(listDir) / given);
    tries.push_back(given);
  }
  std::error_code ec;
  for (const fs::path& p : tries) {
    if (fs::is_regular_file(p, ec)) {
      std::string error;
      if (ReadLines(p.string(), file.Lines, error)) {
        file.Path = fs::weakly_canonical(p, ec).string();
        if (ec) file.Path = p.string();
        break;
      }
    }
  }
  if (file.Path.empty()) {
    if (!Warning.empty()) Warning += "; ";
    Warning += WarnNotFound + name;
  }
  Files_.push_back(std::move(file));
  return int(Files_.size() - 1);
}

std::string TSourceMap::ReadFile(const std::string& fileName, const std::string& mainSource) {
  Clear();
  std::vector<std::string> lines;
  std::string error;
  if (!ReadLines(fileName, lines, error)) return error;
  ListFile = fileName;
  size_t first = 0;
  while (first < lines.size() && Trim(lines[first]).empty()) ++first;
  if (first == lines.size()) return fileName + ErrEmpty;
  std::string listDir = fs::path(fileName).parent_path().string();
  const std::string& head = lines[first];
  uint16_t address = 0;
  if (head.rfind("# File ", 0) == 0) {
    error = ReadZ80asm(lines, listDir);
  } else if ((ParseHex4(head, address) && head.size() > 4 && head[4] == ':') || head.rfind("\t\t", 0) == 0 ||
             head.find("\tEQU ") != std::string::npos) {
    error = ReadPasmo(lines, listDir, mainSource);
  } else {
    error = ErrKind;
  }
  if (error.empty() && Spans_.empty()) error = ErrNoCode;
  if (!error.empty()) {
    Clear();
    return fileName + error;
  }
  Index();
  return {};
}

std::string TSourceMap::Assign(const std::string& listFile, const std::vector<std::string>& fileNames,
                               std::vector<TSourceSpan> spans, const std::vector<std::string>& dirs) {
  Clear();
  ListFile = listFile;
  std::error_code ec;
  for (const std::string& name : fileNames) {
    std::string found;
    if (!fs::path(name).is_absolute())
      for (const std::string& dir : dirs)
        if (!dir.empty() && fs::is_regular_file(fs::path(dir) / name, ec)) {
          found = dir;
          break;
        }
    AddFile(name, found, {});
  }
  for (const TSourceSpan& s : spans) {
    if (s.File < 0 || size_t(s.File) >= Files_.size() || s.Length == 0) {
      Clear();
      return listFile + ": a line of no file";
    }
  }
  Spans_ = std::move(spans);
  if (Spans_.empty()) {
    Clear();
    return listFile + ErrNoCode;
  }
  Index();
  return {};
}

std::string TSourceMap::ReadZ80asm(const std::vector<std::string>& lines, const std::string& listDir) {
  struct TOpen {
    int File;
    int Line;
  };
  std::vector<TOpen> stack;
  std::string pendingInclude;
  std::vector<size_t> unknownLength;  // spans whose length comes from the next address
  bool changedNoted = false;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& text = lines[n];
    auto dirOf = [&] {
      if (stack.empty()) return std::string();
      const TSourceFile& f = Files_[size_t(stack.back().File)];
      return f.Path.empty() ? std::string() : fs::path(f.Path).parent_path().string();
    };
    if (text.rfind("# File ", 0) == 0) {
      const std::string name = text.substr(7);
      if (!pendingInclude.empty() && fs::path(pendingInclude).filename() == fs::path(name).filename()) {
        stack.push_back({AddFile(name, dirOf(), listDir), 0});
        pendingInclude.clear();
        continue;
      }
      pendingInclude.clear();
      stack.push_back({AddFile(name, dirOf(), listDir), 0});
      continue;
    }
    if (text.rfind("# End of file", 0) == 0) {
      pendingInclude.clear();
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    if (Trim(text).empty()) continue;
    uint16_t address = 0;
    if (!ParseHex4(text, address) || (text.size() > 4 && text[4] != ' ' && text[4] != '\t'))
      return ErrLine + std::to_string(n + 1) + ErrNotList + text;
    if (stack.empty()) {
      // The address after the last file: where the spans before it end.
      for (size_t s : unknownLength) {
        TSourceSpan& span = Spans_[s];
        span.Length = address > span.Address ? uint32_t(address - span.Address) : 1;
      }
      unknownLength.clear();
      continue;
    }
    if (!pendingInclude.empty()) {
      stack.push_back({AddFile(pendingInclude, dirOf(), listDir), 0});
      pendingInclude.clear();
    }
    // The spans before this line whose bytes were abbreviated end here.
    for (size_t s : unknownLength) {
      TSourceSpan& span = Spans_[s];
      if (address > span.Address) span.Length = uint32_t(address - span.Address);
    }
    unknownLength.erase(std::remove_if(unknownLength.begin(), unknownLength.end(),
                                       [&](size_t s) { return address > Spans_[s].Address; }),
                        unknownLength.end());
    TOpen& open = stack.back();
    ++open.Line;
    // Bytes up to the first tab; the source from column 24 (tabs every 8).
    const size_t tab = std::min(text.find('\t'), text.size());
    std::string_view bytesField(text.data() + 4, tab - 4);
    size_t column = tab, i = tab;
    while (i < text.size() && text[i] == '\t' && column < 24) {
      column = (column / 8 + 1) * 8;
      ++i;
    }
    const std::string_view source = i < text.size() ? std::string_view(text).substr(i) : std::string_view();
    const TSourceFile& file = Files_[size_t(open.File)];
    if (!file.Path.empty() && !changedNoted) {
      const std::string_view actual =
          size_t(open.Line) <= file.Lines.size() ? TrimRight(file.Lines[size_t(open.Line - 1)]) : std::string_view();
      if (TrimRight(source) != actual) {
        changedNoted = true;
        if (!Warning.empty()) Warning += "; ";
        Warning += file.Name + WarnChanged + std::to_string(open.Line) + WarnChanged2;
      }
    }
    // The bytes: hexadecimal pairs, or ".." / "00..." where z80asm shortens them.
    std::vector<uint8_t> bytes;
    bool abbreviated = false, any = false;
    std::istringstream words{std::string(bytesField)};
    std::string word;
    while (words >> word) {
      any = true;
      if (word.size() == 2 && HexDigitValue(word[0]) >= 0 && HexDigitValue(word[1]) >= 0)
        bytes.push_back(uint8_t(HexDigitValue(word[0]) * 16 + HexDigitValue(word[1])));
      else
        abbreviated = true;
    }
    if (any) {
      TSourceSpan span;
      span.File = open.File;
      span.Line = open.Line;
      span.Address = address;
      span.Length = abbreviated ? 1 : uint32_t(bytes.size());
      if (!abbreviated) span.Bytes = std::move(bytes);
      Spans_.push_back(std::move(span));
      if (abbreviated) unknownLength.push_back(Spans_.size() - 1);
    }
    if (std::string label = LabelOf(source); !label.empty()) Labels.push_back({label, address});
    if (std::string name = IncludedName(source); !name.empty()) pendingInclude = name;
  }
  return {};
}

std::string TSourceMap::ReadPasmo(const std::vector<std::string>& lines, const std::string& listDir,
                                  const std::string& mainSource) {
  // The main source: as given, else beside the list file by its base name.
  std::string main = mainSource;
  if (main.empty()) {
    std::error_code ec;
    for (const char* ext : {".asm", ".z80", ".s", ".ASM", ".Z80"}) {
      fs::path p = fs::path(ListFile).replace_extension(ext);
      if (fs::is_regular_file(p, ec)) {
        main = p.string();
        break;
      }
    }
  }
  if (main.empty()) return ErrPasmoSource;
  struct TOpen {
    int File;
    size_t Next;  // index of the next source line to match
  };
  std::vector<TOpen> stack;
  stack.push_back({AddFile(main, {}, listDir), 0});
  if (Files_.back().Path.empty()) return ErrPasmoSource;
  auto dirOf = [&] {
    const TSourceFile& f = Files_[size_t(stack.back().File)];
    return f.Path.empty() ? std::string() : fs::path(f.Path).parent_path().string();
  };
  // The next source line of the open file holding a statement; its 1-based
  // number, or 0 at the file's end.
  auto nextStatement = [&](std::string& statement) -> int {
    TOpen& open = stack.back();
    const TSourceFile& file = Files_[size_t(open.File)];
    while (open.Next < file.Lines.size()) {
      statement = StatementOf(file.Lines[open.Next++]);
      if (!statement.empty()) return int(open.Next);
    }
    return 0;
  };
  TSourceSpan* last = nullptr;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& text = lines[n];
    if (Trim(text).empty() || text.rfind("Emiting ", 0) == 0 || text.rfind("Emitting ", 0) == 0) continue;
    uint16_t address = 0;
    bool hasAddress = ParseHex4(text, address) && text.size() > 4 && text[4] == ':';
    std::string_view rest = hasAddress ? std::string_view(text).substr(5) : std::string_view(text);
    std::vector<uint8_t> bytes;
    if (hasAddress) {
      size_t i = 0;
      while (i + 1 < rest.size() && HexDigitValue(rest[i]) >= 0 && HexDigitValue(rest[i + 1]) >= 0) {
        bytes.push_back(uint8_t(HexDigitValue(rest[i]) * 16 + HexDigitValue(rest[i + 1])));
        i += 2;
      }
      rest = rest.substr(i);
    }
    const std::string_view what = Trim(rest);
    if (hasAddress && what.empty()) {
      // More bytes of the statement before.
      if (last) {
        last->Bytes.insert(last->Bytes.end(), bytes.begin(), bytes.end());
        last->Length = uint32_t(last->Bytes.size());
      }
      continue;
    }
    if (hasAddress && what.rfind("label ", 0) == 0) {
      Labels.push_back({std::string(Trim(what.substr(6))), address});
      continue;
    }
    if (what == "End of INCLUDE") {
      if (stack.size() > 1) stack.pop_back();
      last = nullptr;
      continue;
    }
    last = nullptr;
    // The statement in the source this output line stands for.
    std::string statement;
    const int line = nextStatement(statement);
    const TSourceFile& file = Files_[size_t(stack.back().File)];
    if (line == 0)
      return ErrPasmoLost + file.Name + ErrPasmoEnds + "line " + std::to_string(n + 1) + " (" + std::string(what) +
             ")";
    // A line an IF left out is shown as "- text".
    const bool skipped = !hasAddress && rest.rfind("- ", 0) == 0;
    if (!skipped) {
      std::string outputWord = FirstWord(what);
      // "name EQU value": the word after the name.
      if (!hasAddress && !rest.empty() && !std::isspace(static_cast<unsigned char>(rest[0]))) {
        std::string_view r = Trim(what);
        const size_t sp = r.find_first_of(" \t");
        outputWord = sp == std::string_view::npos ? std::string() : FirstWord(r.substr(sp));
      }
      const std::string sourceWord = FirstWord(statement);
      if (outputWord != sourceWord && !(outputWord == "if" && sourceWord.rfind("if", 0) == 0))
        return ErrPasmoLost + file.Name + " line " + std::to_string(line) + " (" + statement + ") against line " +
               std::to_string(n + 1) + " (" + std::string(what) + ")";
    }
    if (hasAddress && !bytes.empty()) {
      TSourceSpan span;
      span.File = stack.back().File;
      span.Line = line;
      span.Address = address;
      span.Length = uint32_t(bytes.size());
      span.Bytes = std::move(bytes);
      Spans_.push_back(std::move(span));
      last = &Spans_.back();
    }
    if (!hasAddress && FirstWord(what) == "include") {
      const std::string name = std::string(Trim(Trim(what).substr(7)));
      stack.push_back({AddFile(name, dirOf(), listDir), 0});
      if (Files_[size_t(stack.back().File)].Path.empty()) return ErrPasmoSource;
    }
  }
  return {};
}

void TSourceMap::Index() {
  ByAddress_.assign(65536, -1);
  for (size_t i = 0; i < Spans_.size(); ++i) {
    const TSourceSpan& s = Spans_[i];
    for (uint32_t k = 0; k < s.Length && s.Address + k < 65536; ++k) ByAddress_[s.Address + k] = int32_t(i);
  }
}

const TSourceSpan* TSourceMap::SpanAt(uint16_t address) const {
  if (ByAddress_.empty()) return nullptr;
  const int32_t i = ByAddress_[address];
  return i < 0 ? nullptr : &Spans_[size_t(i)];
}

int TSourceMap::FileIndex(const std::string& path) const {
  std::error_code ec;
  const std::string wanted = fs::weakly_canonical(fs::path(path), ec).string();
  for (size_t i = 0; i < Files_.size(); ++i)
    if (!Files_[i].Path.empty() && Files_[i].Path == wanted) return int(i);
  const fs::path name = fs::path(path).filename();
  int found = -1;
  for (size_t i = 0; i < Files_.size(); ++i) {
    if (fs::path(Files_[i].Name).filename() == name) {
      if (found >= 0) return -1;
      found = int(i);
    }
  }
  return found;
}

const TSourceSpan* TSourceMap::FirstCodeFrom(int file, int line) const {
  const TSourceSpan* best = nullptr;
  for (const TSourceSpan& s : Spans_)
    if (s.File == file && s.Line >= line && (!best || s.Line < best->Line)) best = &s;
  return best;
}

std::vector<uint16_t> TSourceMap::AddressesOf(int file, int line) const {
  std::vector<uint16_t> result;
  for (const TSourceSpan& s : Spans_)
    if (s.File == file && s.Line == line) result.push_back(s.Address);
  return result;
}

std::string TSourceMap::CheckAgainst(const std::array<uint8_t, 65536>& memory) const {
  for (const TSourceSpan& s : Spans_) {
    for (size_t k = 0; k < s.Bytes.size() && s.Address + k < 65536; ++k) {
      if (memory[s.Address + k] != s.Bytes[k]) {
        const size_t count = std::min<size_t>(s.Bytes.size(), 65536 - s.Address);
        return MismatchAt + HexWord(s.Address) + " (" + Files_[size_t(s.File)].Name + " line " + std::to_string(s.Line) +
               ")" + MismatchLists + HexBytes(s.Bytes.data(), count) + MismatchHolds +
               HexBytes(memory.data() + s.Address, count);
      }
    }
  }
  return {};
}

std::string TSourceMap::PlaceText(uint16_t address) const {
  const TSourceSpan* s = SpanAt(address);
  if (!s) return {};
  return fs::path(Files_[size_t(s->File)].Name).filename().string() + ":" + std::to_string(s->Line);
}
