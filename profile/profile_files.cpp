#include "profile/profile_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "debug/source_map.h"
#include "debug/symbols.h"
#include "host/machine.h"
#include "listing/labels.h"
#include "text/text.h"

namespace fs = std::filesystem;

namespace {

// ---- texts -----------------------------------------------------------------------------

constexpr char NameInterrupt[] = "interrupt acknowledge";
constexpr char NameNmi[] = "NMI acknowledge";
constexpr char NameBdos[] = "BDOS";
constexpr char NameBdosFunction[] = "BDOS ";  // + number + ": " + what it does
constexpr char NameBios[] = "BIOS ";          // + the function's name, or its address
constexpr char NameSub[] = "sub_";            // + address
constexpr char NoFile[] = "???";
constexpr char ErrWrite[] = "cannot write ";  // + file + ": " + reason
constexpr char ErrNoName[] = "cannot write a file of no name";
constexpr char ErrBlockDevice[] = ": a block device (a disc) is never written over";
constexpr char RoutinesSuffix[] = ".routines";
constexpr char RoutinesHeader[] =
    "# Code that no source line holds, by routine: one line each, with the instructions it ran\n";

// CP/M 2.2's BDOS functions.
constexpr const char* BdosFunctions[] = {
    "system reset",          "console input",       "console output",      "reader input",
    "punch output",          "list output",         "direct console I/O",  "get IOBYTE",
    "set IOBYTE",            "print string",        "read console buffer", "console status",
    "version",               "reset disc system",   "select disc",         "open file",
    "close file",            "search first",        "search next",         "delete file",
    "read sequential",       "write sequential",    "make file",           "rename",
    "login vector",          "current disc",        "set DMA address",     "allocation vector address",
    "write protect disc",    "read-only vector",    "set file attributes", "disc parameter block address",
    "get / set user",        "read random",         "write random",        "compute file size",
    "set random record",     "reset drive",         "",                    "",
    "write random with zero fill",
};
// The BIOS jump table from FF00h: entry k at FF00h + 3k.
constexpr const char* BiosFunctions[] = {"BOOT",  "WBOOT",  "CONST",  "CONIN",  "CONOUT", "LIST",
                                         "PUNCH", "READER", "HOME",   "SELDSK", "SETTRK", "SETSEC",
                                         "SETDMA", "READ",  "WRITE",  "LISTST", "SECTRAN"};

std::string Hex4(uint32_t v) { return HexWord(static_cast<uint16_t>(v)); }

// The whole text through an open descriptor; the errno of a failure, else 0.
int WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += size_t(n);
  }
  return 0;
}

std::string WriteError(const std::string& path, int error) {
  return ErrWrite + path + ": " + std::strerror(error != 0 ? error : EIO);
}

// Writes into what path names as it is: a device, a pipe, the file a /dev
// or /proc name stands for (at its end, as a shell's >> does), or a regular
// file that only this way keeps its owner and its other names.
std::string WriteInPlace(const std::string& path, const std::string& text, int flags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | flags);
  if (fd < 0) return WriteError(path, errno);
  const int error = WriteAll(fd, text);
  if (::close(fd) != 0 && error == 0 && errno != EINTR) return WriteError(path, errno);
  return error != 0 ? WriteError(path, error) : std::string();
}

// A name of a file the program was handed open (/dev/stdout, /dev/fd/3,
// /proc/self/fd/1): the file behind it belongs to the caller's descriptor.
bool DescriptorName(const std::string& path) {
  return path.rfind("/proc/", 0) == 0 || path.rfind("/dev/fd/", 0) == 0 || path == "/dev/stdout" ||
         path == "/dev/stderr";
}

}  // namespace

bool WrittenInPlace(const std::string& path) {
  struct stat st {};
  if (DescriptorName(path)) return true;
  if (::stat(path.c_str(), &st) == 0) return !S_ISREG(st.st_mode);
  struct stat link {};
  return ::lstat(path.c_str(), &link) == 0;  // a link that leads nowhere yet
}

bool SameOutputFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  std::error_code e1, e2;
  const fs::path pa = fs::absolute(a, e1).lexically_normal(), pb = fs::absolute(b, e2).lexically_normal();
  if (!e1 && !e2 && pa == pb) return true;
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string WriteOutputFile(const std::string& path, const std::string& text) {
  if (path.empty()) return ErrNoName;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return WriteError(path, errno);
  // A link that leads nowhere: written as it would be by any program, the
  // file made where it points.
  struct stat link {};
  if (!exists && ::lstat(path.c_str(), &link) == 0) return WriteInPlace(path, text, O_CREAT | O_TRUNC);
  if (exists && S_ISDIR(st.st_mode)) return WriteError(path, EISDIR);
  if (exists && S_ISBLK(st.st_mode)) return ErrWrite + path + ErrBlockDevice;
  // A terminal, /dev/null, a pipe: written as they are, never replaced.
  if (exists && !S_ISREG(st.st_mode)) return WriteInPlace(path, text, 0);
  // /dev/stdout, /proc/self/fd/1, /dev/fd/3 standing for a regular file that
  // the program's caller opened: written at its end, so that the file is
  // still the one the caller's descriptor writes.
  if (exists && DescriptorName(path)) return WriteInPlace(path, text, O_APPEND);
  // A regular file with other names (hard links) or of another owner keeps
  // them only when written in place.
  if (exists && (st.st_nlink > 1 || st.st_uid != ::geteuid())) {
    if (::access(path.c_str(), W_OK) != 0) return WriteError(path, errno);
    return WriteInPlace(path, text, O_TRUNC);
  }
  if (exists && ::access(path.c_str(), W_OK) != 0) return WriteError(path, errno);
  // A regular file or a new one: the whole text goes into a new file of a
  // name of its own beside it first (through a link, beside the file it
  // leads to, so the link stays), which takes the file's place only when all
  // of it was written: a full disc never leaves half a file, and no other
  // name in the folder is touched.
  std::string target = path;
  if (exists) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return WriteError(path, errno);
    target = real;
    std::free(real);
  }
  const fs::path targetPath(target);
  const std::string folder = targetPath.has_parent_path() ? targetPath.parent_path().string() : std::string(".");
  std::string temporary = folder + "/." + targetPath.filename().string() + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    // A folder that takes no new file may still let the file be rewritten.
    if (exists) return WriteInPlace(path, text, O_TRUNC);
    return WriteError(path, e);
  }
  mode_t mode = st.st_mode & 07777;
  if (!exists) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  int error = ::fchmod(fd, mode) != 0 ? errno : 0;
  if (error == 0) error = WriteAll(fd, text);
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return WriteError(path, error);
  }
  return {};
}

namespace {

// Names made unique: a name given to two routines gets the address of the
// second after it.
class TNameBook {
 public:
  explicit TNameBook(const TProfileNames& names) : Names_(names) {}
  const std::string& Of(TRoutineId id) {
    auto found = ById_.find(id);
    if (found != ById_.end()) return found->second;
    std::string name = RoutineName(id, Names_);
    if (Taken_.count(name)) name += " ($" + Hex4(id) + ")";
    Taken_.insert(name);
    return ById_.emplace(id, name).first->second;
  }

 private:
  const TProfileNames& Names_;
  std::unordered_map<TRoutineId, std::string> ById_;
  std::set<std::string> Taken_;
};

// The source file's path as the files name it (where it was found, else as
// the list file names it), and the line; "???" and 0 for no line.
struct TPlace {
  std::string File = NoFile;
  int Line = 0;
};
TPlace PlaceOf(const TSourceMap* map, uint32_t address) {
  TPlace place;
  if (!map || address > 0xFFFF) return place;
  const TSourceSpan* span = map->SpanAt(static_cast<uint16_t>(address));
  if (!span) return place;
  const TSourceFile& file = map->Files()[span->File];
  place.File = file.Path.empty() ? file.Name : file.Path;
  place.Line = span->Line;
  return place;
}

std::string Position(uint32_t address, const TPlace& place) {
  return "0x" + Hex4(address) + " " + std::to_string(place.Line);
}

// Routines' first addresses that the program's code calls (CALL nn, CALL
// cc,nn, RST p on lines of code), whether or not they ran.
std::set<uint16_t> CalledInCode(const TSourceMap& map, const std::array<uint8_t, 65536>& memory) {
  std::set<uint16_t> targets;
  for (const TSourceSpan& span : map.Spans()) {
    const TSourceFile& file = map.Files()[span.File];
    if (span.Line >= 1 && size_t(span.Line) <= file.Lines.size() && IsDataStatement(file.Lines[span.Line - 1]))
      continue;
    const uint8_t op = memory[span.Address];
    if ((op == 0xCD || (op & 0xC7) == 0xC4) && span.Length >= 3)
      targets.insert(uint16_t(memory[uint16_t(span.Address + 1)] | memory[uint16_t(span.Address + 2)] << 8));
    else if ((op & 0xC7) == 0xC7)
      targets.insert(uint16_t(op & 0x38));
  }
  return targets;
}

// Which addresses have a name of their own (RoutineName gives no sub_XXXX).
std::vector<uint8_t> NamedAddresses(const TProfileNames& names) {
  std::vector<uint8_t> named(65536, 0);
  if (names.Symbols)
    for (const auto& [name, value] : names.Symbols->ByName()) named[value] = 1;
  if (names.Map)
    for (const TSourceMap::TLabel& label : names.Map->Labels) named[label.Address] = 1;
  if (names.Labels)
    for (const TLabelRow& row : names.Labels->Rows)
      if (!row.Label.empty() && !row.Address.empty()) named[static_cast<uint16_t>(ParseHex(row.Address))] = 1;
  named[0x0005] = 1;
  for (unsigned a = 0xFF00; a < 0x10000; ++a) named[a] = 1;
  return named;
}

// lcov's records name functions after a comma and end at the line's end.
std::string LcovName(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c == ',' || c == '\n' || c == '\r') c = '_';
  return out;
}

}  // namespace

// ---- names -----------------------------------------------------------------------------

std::string RoutineName(TRoutineId id, const TProfileNames& names) {
  if (id == RoutineInterrupt) return NameInterrupt;
  if (id == RoutineNmi) return NameNmi;
  if (id >= RoutineBdosBase && id < RoutineBdosBase + 256) {
    const unsigned n = id - RoutineBdosBase;
    std::string name = NameBdosFunction + std::to_string(n);
    if (n < std::size(BdosFunctions) && BdosFunctions[n][0] != '\0') name += std::string(": ") + BdosFunctions[n];
    return name;
  }
  if (!RoutineIsAddress(id)) return NameSub + std::to_string(id);
  const uint16_t a = static_cast<uint16_t>(id);
  if (names.Symbols)
    if (const std::string* name = names.Symbols->NameAt(a)) return *name;
  if (names.Map)
    for (const TSourceMap::TLabel& label : names.Map->Labels)
      if (label.Address == a) return label.Name;
  if (names.Labels)
    for (const TLabelRow& row : names.Labels->Rows)
      if (!row.Label.empty() && !row.Address.empty() && ParseHex(row.Address) == a) return row.Label;
  if (a == 0x0005) return NameBdos;
  if (a >= 0xFF00) {
    const unsigned k = a - 0xFF00;
    if (k % 3 == 0 && k / 3 < std::size(BiosFunctions)) return NameBios + std::string(BiosFunctions[k / 3]);
    return NameBios + Hex4(a);
  }
  return NameSub + Hex4(a);
}

// ---- source lines ----------------------------------------------------------------------

bool IsDataStatement(const std::string& sourceLine) {
  // The statement without its comment.
  std::string text;
  char quote = 0;
  for (char c : sourceLine) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      break;
    }
    text += c;
  }
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size() && words.size() < 3) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t j = i;
    while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])) && text[j] != ':') ++j;
    if (j < text.size() && text[j] == ':') ++j;
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j;
  }
  static const std::set<std::string> data = {"db",   "dw",    "dd",    "ds",    "dc",     "dm",     "dz",
                                             "defb", "defw",  "defd",  "defs",  "defm",   "defz",   "byte",
                                             "word", "text",  "ascii", "asciz", "asciiz", "incbin", "binary",
                                             "block", "space", "fill"};
  for (size_t k = 0; k < words.size() && k < 2; ++k) {
    std::string w = words[k];
    if (!w.empty() && w.back() == ':') continue;  // a label
    if (!w.empty() && w.front() == '.') w.erase(0, 1);
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (data.count(w)) return true;
    // A label without a colon stands at the start of the line.
    if (k == 0 && !text.empty() && !std::isspace(static_cast<unsigned char>(text[0]))) continue;
    break;
  }
  return false;
}

std::vector<TLineCounts> LineCounts(const TProfiler& profiler, const TSourceMap& map, int file) {
  std::vector<TLineCounts> lines;
  if (file < 0 || size_t(file) >= map.Files().size()) return lines;
  const TSourceFile& f = map.Files()[file];
  lines.resize(f.Lines.size() + 1);
  for (const TSourceSpan& span : map.Spans()) {
    if (span.File != file || span.Line < 1) continue;
    if (size_t(span.Line) >= lines.size()) lines.resize(size_t(span.Line) + 1);
    TLineCounts& line = lines[span.Line];
    const bool data = size_t(span.Line) <= f.Lines.size() && IsDataStatement(f.Lines[span.Line - 1]);
    if (data) continue;
    line.HasCode = true;
    for (uint32_t k = 0; k < span.Length && k < 65536; ++k) {
      const uint16_t a = static_cast<uint16_t>(span.Address + k);
      line.Executions = std::max(line.Executions, profiler.Executions(a));
      line.TStates += profiler.TStates(a);
    }
  }
  return lines;
}

double Heat(uint64_t tstates, uint64_t hottest) {
  if (tstates == 0 || hottest == 0) return 0;
  return std::min(1.0, std::log1p(double(tstates)) / std::log1p(double(hottest)));
}

// ---- the callgrind format --------------------------------------------------------------

std::string WriteCallgrind(const TProfiler& profiler, const TProfileNames& names, const std::string& command,
                           const std::string& path) {
  const std::vector<TRoutineStats> routines = profiler.Routines();
  const std::vector<TCallEdge> edges = profiler.Edges();
  TNameBook book(names);
  // Each routine's addresses, and its home file (its first address's, else
  // that of the first of its addresses with a line).
  std::map<TRoutineId, std::vector<uint16_t>> owned;
  for (unsigned a = 0; a < 65536; ++a)
    if (profiler.Executions(static_cast<uint16_t>(a)) != 0) {
      const TRoutineId owner = profiler.OwnerOf(static_cast<uint16_t>(a));
      owned[owner != NoRoutine ? owner : profiler.Root()].push_back(static_cast<uint16_t>(a));
    }
  std::set<TRoutineId> ids;
  for (const TRoutineStats& r : routines) ids.insert(r.Id);
  for (const TCallEdge& e : edges) {
    ids.insert(e.Caller);
    ids.insert(e.Callee);
  }
  ids.erase(NoRoutine);
  std::unordered_map<TRoutineId, std::string> home;
  for (TRoutineId id : ids) {
    TPlace place = PlaceOf(names.Map, id);
    if (place.File == NoFile)
      for (uint16_t a : owned[id])
        if (const TPlace p = PlaceOf(names.Map, a); p.File != NoFile) {
          place = p;
          break;
        }
    home[id] = place.File;
  }
  // Where a call to a routine goes: its first address.
  auto entry = [&](TRoutineId id) {
    const uint32_t a = RoutineIsAddress(id) ? id : 0;
    return Position(a, PlaceOf(names.Map, a));
  };

  std::string out;
  out += "# callgrind format\n";
  out += "version: 1\n";
  out += std::string("creator: pz80 ") + PZ80_VERSION + "\n";
  out += "cmd: " + command + "\n";
  out += "positions: instr line\n";
  out += "events: Instructions Tstates\n";
  out += "summary: " + std::to_string(profiler.TotalInstructions()) + " " +
         std::to_string(profiler.TotalTStates()) + "\n";
  for (TRoutineId id : ids) {
    out += "\nfl=" + home[id] + "\n";
    out += "fn=" + book.Of(id) + "\n";
    std::string file = home[id];
    if (id == RoutineInterrupt || id == RoutineNmi) {
      const TZ80ProfileCount& c = id == RoutineInterrupt ? profiler.Interrupts() : profiler.Nmis();
      out += "0x0000 0 0 " + std::to_string(c.TStates) + "\n";
    }
    for (uint16_t a : owned[id]) {
      const TPlace place = PlaceOf(names.Map, a);
      if (place.File != file) {
        out += "fi=" + place.File + "\n";
        file = place.File;
      }
      out += Position(a, place) + " " + std::to_string(profiler.Executions(a)) + " " +
             std::to_string(profiler.TStates(a)) + "\n";
    }
    for (const TCallEdge& e : edges) {
      if (e.Caller != id) continue;
      // A tail call's jump is not known: it is put at the routine's start.
      const uint32_t site = e.Site <= 0xFFFF ? e.Site : RoutineIsAddress(id) ? id : 0;
      out += "cfi=" + home[e.Callee] + "\n";
      out += "cfn=" + book.Of(e.Callee) + "\n";
      out += "calls=" + std::to_string(e.Calls) + " " + entry(e.Callee) + "\n";
      out += Position(site, PlaceOf(names.Map, site)) + " " + std::to_string(e.Instructions) + " " +
             std::to_string(e.TStates) + "\n";
    }
  }
  return WriteOutputFile(path, out);
}

// ---- the lcov tracefile ----------------------------------------------------------------

std::string WriteLcov(const TProfiler& profiler, const TProfileNames& names, const std::string& path) {
  const std::array<uint8_t, 65536>& memory = profiler.Machine.Z80Memory;
  TNameBook book(names);
  std::unordered_map<TRoutineId, uint64_t> calls;
  if (profiler.CountsCalls())
    for (const TRoutineStats& r : profiler.Routines()) calls[r.Id] = r.Calls;
  // Addresses a source line holds.
  std::vector<uint8_t> mapped(65536, 0);
  std::string out;
  if (names.Map) {
    const TSourceMap& map = *names.Map;
    const std::set<uint16_t> called = CalledInCode(map, memory);
    for (size_t f = 0; f < map.Files().size(); ++f) {
      const TSourceFile& file = map.Files()[f];
      // A source whose text was not found is named as the list or debug
      // file names it: its lines are known all the same.
      const std::string name = file.Path.empty() ? file.Name : file.Path;
      for (const TSourceSpan& span : map.Spans())
        if (span.File == int(f))
          for (uint32_t k = 0; k < span.Length && k < 65536; ++k) mapped[uint16_t(span.Address + k)] = 1;
      const std::vector<TLineCounts> lines = LineCounts(profiler, map, int(f));
      std::error_code ec;
      const fs::path absolute = fs::absolute(name, ec);
      out += "TN:\n";
      out += "SF:" + (ec || file.Path.empty() ? name : absolute.lexically_normal().string()) + "\n";
      // The routines that begin on a line of the file: called in the code,
      // or in the run, or where the run began.
      std::vector<std::pair<int, uint16_t>> functions;
      for (const TSourceSpan& span : map.Spans()) {
        if (span.File != int(f)) continue;
        const uint16_t a = span.Address;
        if (called.count(a) || profiler.IsEntry(a) || profiler.Root() == a) functions.emplace_back(span.Line, a);
      }
      std::sort(functions.begin(), functions.end());
      functions.erase(std::unique(functions.begin(), functions.end()), functions.end());
      size_t hit = 0;
      for (const auto& [line, a] : functions) out += "FN:" + std::to_string(line) + "," + LcovName(book.Of(a)) + "\n";
      for (const auto& [line, a] : functions) {
        const auto c = calls.find(a);
        const uint64_t n = c != calls.end() && c->second != 0 ? c->second : profiler.Executions(a);
        if (n != 0) ++hit;
        out += "FNDA:" + std::to_string(n) + "," + LcovName(book.Of(a)) + "\n";
      }
      out += "FNF:" + std::to_string(functions.size()) + "\n";
      out += "FNH:" + std::to_string(hit) + "\n";
      size_t found = 0, run = 0;
      for (size_t line = 1; line < lines.size(); ++line) {
        if (!lines[line].HasCode) continue;
        ++found;
        if (lines[line].Executions != 0) ++run;
        out += "DA:" + std::to_string(line) + "," + std::to_string(lines[line].Executions) + "\n";
      }
      out += "LF:" + std::to_string(found) + "\n";
      out += "LH:" + std::to_string(run) + "\n";
      out += "end_of_record\n";
    }
  }

  // Code no line holds, by routine: the routine it counted to in a profile
  // with calls; otherwise runs of code (no gap of more than an
  // instruction's four bytes, and a name of its own starts a new one),
  // each known by its first address.
  struct TSummary {
    uint16_t First = 0, Last = 0;
    uint64_t Instructions = 0;
  };
  std::map<TRoutineId, TSummary> summary;
  int lastRun = -100;
  TRoutineId runId = NoRoutine;
  const std::vector<uint8_t> hasName = NamedAddresses(names);
  for (unsigned a = 0; a < 65536; ++a) {
    const uint16_t address = static_cast<uint16_t>(a);
    const uint64_t n = profiler.Executions(address);
    if (n == 0 || mapped[a]) continue;
    TRoutineId id = profiler.CountsCalls() ? profiler.OwnerOf(address) : NoRoutine;
    if (id == NoRoutine) {
      if (int(a) - lastRun > 4 || hasName[a]) runId = address;
      id = runId;
    }
    lastRun = int(a);
    auto [it, fresh] = summary.try_emplace(id);
    if (fresh) it->second.First = address;
    it->second.First = std::min(it->second.First, address);
    it->second.Last = std::max(it->second.Last, address);
    it->second.Instructions += n;
  }
  // The routines file is written first (the tracefile names it); one made
  // new here goes again when the tracefile cannot be written.
  std::string madeRoutines;
  if (!summary.empty() && !WrittenInPlace(path)) {
    const std::string routinesPath = path + RoutinesSuffix;
    struct stat before {};
    if (::lstat(routinesPath.c_str(), &before) != 0) madeRoutines = routinesPath;
    std::string text = RoutinesHeader;
    std::string records;
    size_t line = 1;
    std::vector<std::pair<size_t, std::string>> lines;
    for (const auto& [id, s] : summary) {
      ++line;
      const std::string& name = book.Of(id);
      text += name + "  $" + Hex4(s.First) + "-$" + Hex4(s.Last) + "  instructions run: " +
              std::to_string(s.Instructions) + "\n";
      lines.emplace_back(line, name);
      records += "DA:" + std::to_string(line) + "," + std::to_string(s.Instructions) + "\n";
    }
    if (std::string error = WriteOutputFile(routinesPath, text); !error.empty()) return error;
    std::error_code ec;
    const fs::path absolute = fs::absolute(routinesPath, ec);
    out += "TN:\n";
    out += "SF:" + (ec ? routinesPath : absolute.lexically_normal().string()) + "\n";
    for (const auto& [l, name] : lines) out += "FN:" + std::to_string(l) + "," + LcovName(name) + "\n";
    for (const auto& [id, s] : summary) out += "FNDA:" + std::to_string(s.Instructions) + "," + LcovName(book.Of(id)) + "\n";
    out += "FNF:" + std::to_string(summary.size()) + "\n";
    out += "FNH:" + std::to_string(summary.size()) + "\n";
    out += records;
    out += "LF:" + std::to_string(summary.size()) + "\n";
    out += "LH:" + std::to_string(summary.size()) + "\n";
    out += "end_of_record\n";
  }
  std::string error = WriteOutputFile(path, out);
  if (!error.empty() && !madeRoutines.empty()) ::unlink(madeRoutines.c_str());
  return error;
}
