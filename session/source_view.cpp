#include "session/source_view.h"

#include <filesystem>

#include "session/debug_files.h"
#include "host/loader.h"
#include "host/machine.h"

namespace fs = std::filesystem;

namespace {

constexpr char StatusListFound[] = "Source lines from ";
constexpr char StatusCFound[] = "C lines from ";
// Short, to fit the window's status line; the hint last.
constexpr char StatusListNone[] = "No list file beside the program (";
constexpr char StatusListNone2[] = "): no source lines (z80asm --list or sdcc --debug makes them)";
constexpr char StatusListRefused[] = "List file not used: ";
constexpr char StatusCdbRefused[] = "C debug file not used: ";

}  // namespace

std::vector<TSourceViewLine> SourceViewLines(const TSourceMap& map, int file, const TDebugger& debugger) {
  std::vector<TSourceViewLine> lines;
  if (file < 0 || size_t(file) >= map.Files().size()) return lines;
  const TSourceFile& source = map.Files()[size_t(file)];
  lines.resize(source.Lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    lines[i].Line = int(i + 1);
    lines[i].Text = source.Lines[i];
  }
  const TSourceSpan* current = map.SpanAt(debugger.Machine.State.PC);
  for (const TSourceSpan& span : map.Spans()) {
    if (span.File != file || span.Line < 1 || size_t(span.Line) > lines.size()) continue;
    TSourceViewLine& line = lines[size_t(span.Line - 1)];
    line.HasCode = true;
    if (&span == current) line.Current = true;
  }
  for (const TCodeBreakpoint& b : debugger.Breakpoints()) {
    const TSourceSpan* span = map.SpanAt(b.Address);
    if (!span || span->File != file || span->Address != b.Address || size_t(span->Line) > lines.size()) continue;
    TSourceViewLine& line = lines[size_t(span->Line - 1)];
    TCodeMark mark = !b.Enabled                               ? TCodeMark::Disabled
                     : b.Log                                  ? TCodeMark::Logpoint
                     : (!b.Condition.Empty() || b.HitCount > 1) ? TCodeMark::Conditional
                                                              : TCodeMark::Breakpoint;
    // An enabled one wins over a disabled one on the same line.
    if (line.Mark == TCodeMark::None || line.Mark == TCodeMark::Disabled) {
      line.Mark = mark;
      line.BreakpointId = b.Id;
    }
  }
  return lines;
}

int SourceFileOfPC(const TSourceMap& map, const TDebugger& debugger) {
  const TSourceSpan* span = map.SpanAt(debugger.Machine.State.PC);
  return span ? span->File : -1;
}

int ToggleLineBreakpoint(TDebugger& debugger, const TSourceMap& map, int file, int line) {
  const TSourceSpan* span = map.FirstCodeFrom(file, line);
  if (!span) return 0;
  std::vector<int> there;
  for (const TCodeBreakpoint& b : debugger.Breakpoints())
    if (b.Address == span->Address) there.push_back(b.Id);
  if (!there.empty()) {
    for (int id : there) debugger.Remove(id);
    return span->Line;
  }
  TExprError error;
  debugger.AddBreakpoint(span->Address, "", error);
  return span->Line;
}

std::string LoadSourceBeside(TSourceMap& map, TCdb& cdb, const std::string& program,
                             const std::array<uint8_t, 65536>& memory, uint16_t first, uint16_t last) {
  const TDebugFilesFound found = LoadDebugFiles(program, memory, first, last, {}, map, cdb);
  if (!found.Error.empty()) return (found.C ? StatusCdbRefused : StatusListRefused) + found.Error;
  if (found.Used.empty()) {
    // pz80's own boot programs come without source: nothing to say.
    if (found.Notes.empty() && IsShippedProgram(program)) return {};
    const fs::path list = fs::path(program).replace_extension(".lst");
    std::string status = StatusListNone + list.filename().string() + StatusListNone2;
    for (const std::string& note : found.Notes) status += "; " + note;
    return status;
  }
  std::string status = (found.C ? StatusCFound : StatusListFound) + fs::path(found.Used).filename().string() + " (" +
                       std::to_string(map.Spans().size()) + " lines with code in " +
                       std::to_string(map.Files().size()) + (map.Files().size() == 1 ? " file)" : " files)");
  for (size_t i = 1; i < found.Notes.size(); ++i) status += "; " + found.Notes[i];
  return status;
}
