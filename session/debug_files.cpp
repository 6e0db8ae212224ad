#include "session/debug_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/text_file.h"

namespace fs = std::filesystem;

namespace {

constexpr char NoteCLines[] = "C lines from ";
constexpr char NoteListLines[] = "source lines from ";
constexpr char NoteSdasFile[] = ": SDCC's assembler's or linker's file, not read";
constexpr char NoteSdasList[] = " (compile and link with sdcc --debug: the C lines come from the .cdb)";
constexpr char NoteNoDebug[] = "no C debug records for ";
constexpr char NoteNoDebug2[] = " (assembly, the library, or C compiled without --debug): shown by instructions";

std::string Counted(const TSourceMap& map) {
  return " (" + std::to_string(map.Spans().size()) + " lines with code in " + std::to_string(map.Files().size()) +
         (map.Files().size() == 1 ? " file)" : " files)");
}

bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

TDebugFilesFound LoadDebugFiles(const std::string& program, const std::array<uint8_t, 65536>& memory,
                                uint16_t first, uint16_t last, const TDebugFilesWanted& wanted, TSourceMap& map,
                                TCdb& cdb) {
  TDebugFilesFound found;
  map.Clear();
  cdb.Clear();
  // The C debug file.
  std::string cdbFile = wanted.CdbFile;
  if (cdbFile.empty() && wanted.ListFile.empty()) {
    const fs::path beside = fs::path(program).replace_extension(".cdb");
    if (IsFile(beside)) cdbFile = beside.string();
  }
  if (!cdbFile.empty()) {
    found.C = true;
    auto fail = [&](const std::string& error) {
      map.Clear();
      cdb.Clear();
      found.Error = error;
      return found;
    };
    if (std::string error = cdb.ReadFile(cdbFile); !error.empty()) return fail(error);
    const std::string hex = fs::path(cdbFile).replace_extension(".ihx").string();
    if (std::string error = cdb.CheckAgainst(memory, first, last, hex); !error.empty())
      return fail(cdbFile + ": " + error);
    std::vector<std::string> dirs;
    const std::string programDir = fs::path(program).parent_path().string();
    if (!programDir.empty()) dirs.push_back(programDir);
    dirs.insert(dirs.end(), wanted.SourceDirs.begin(), wanted.SourceDirs.end());
    if (std::string error = cdb.FillSourceMap(map, dirs); !error.empty()) return fail(error);
    found.Used = cdbFile;
    found.Notes.push_back(NoteCLines + cdbFile + Counted(map));
    if (!map.Warning.empty()) found.Notes.push_back(map.Warning);
    const std::string mapFile = fs::path(cdbFile).replace_extension(".map").string();
    if (std::string note = ModulesWithoutDebugNote(cdb, mapFile); !note.empty()) found.Notes.push_back(note);
    return found;
  }
  // An assembler's list file.
  std::string listFile = wanted.ListFile;
  if (listFile.empty()) {
    const fs::path beside = fs::path(program).replace_extension(".lst");
    if (IsFile(beside)) {
      if (IsAsxxxxFile(beside.string())) {
        found.Notes.push_back(beside.string() + NoteSdasFile + NoteSdasList);
        return found;
      }
      listFile = beside.string();
    }
  }
  if (listFile.empty()) return found;
  if (std::string error = map.ReadFile(listFile, wanted.Source); !error.empty()) {
    found.Error = error;
    return found;
  }
  if (std::string mismatch = map.CheckAgainst(memory); !mismatch.empty()) {
    map.Clear();
    found.Error = listFile + ": " + mismatch;
    return found;
  }
  found.Used = listFile;
  found.Notes.push_back(NoteListLines + listFile + Counted(map));
  if (!map.Warning.empty()) found.Notes.push_back(map.Warning);
  return found;
}

std::vector<std::string> SymbolFilesBeside(const std::string& program, std::vector<std::string>& notes) {
  std::vector<std::string> files;
  for (const char* ext : {".lbl", ".sym"}) {
    const fs::path beside = fs::path(program).replace_extension(ext);
    if (!IsFile(beside)) continue;
    if (IsAsxxxxFile(beside.string())) {
      notes.push_back(beside.string() + NoteSdasFile);
      continue;
    }
    files.push_back(beside.string());
  }
  return files;
}

void AddCNames(TSymbolTable& symbols, const TCdb& cdb) {
  for (const TCFunction& f : cdb.Functions) symbols.Add(f.Name, f.Start);
  for (const TCSymbol& s : cdb.Symbols)
    if (s.Scope != TCScope::Local && s.HasAddress && s.Name.rfind("__", 0) != 0) symbols.Add(s.Name, s.Address);
}

std::string ModulesWithoutDebugNote(const TCdb& cdb, const std::string& mapFile) {
  std::string text;
  if (!ReadTextFile(mapFile, text).empty()) return {};
  // "     00000100  start                              crt0": value, name, module.
  std::set<std::string> modules;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string value, name, module, more;
    if (!(words >> value >> name >> module) || (words >> more)) continue;
    if (value.size() != 8 || value.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) continue;
    modules.insert(module);
  }
  std::string without;
  for (const std::string& m : modules)
    if (std::find(cdb.Modules.begin(), cdb.Modules.end(), m) == cdb.Modules.end())
      without += (without.empty() ? "" : ", ") + m;
  return without.empty() ? std::string() : NoteNoDebug + without + NoteNoDebug2;
}
