#include "debug/source_view.h"

#include <filesystem>

#include "host/loader.h"
#include "host/machine.h"

namespace fs = std::filesystem;

namespace {

constexpr char StatusListFound[] = "Source lines from ";
// Short, to fit the window's status line; the hint last.
constexpr char StatusListNone[] = "No list file beside the program (";
constexpr char StatusListNone2[] = "): no source lines (z80asm --list makes one)";
constexpr char StatusListRefused[] = "List file not used: ";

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

std::string LoadListFileBeside(TSourceMap& map, const std::string& program,
                               const std::array<uint8_t, 65536>& memory) {
  map.Clear();
  const fs::path list = fs::path(program).replace_extension(".lst");
  std::error_code ec;
  if (!fs::is_regular_file(list, ec)) {
    // pz80's own boot programs come without source: nothing to say.
    if (IsShippedProgram(program)) return {};
    return StatusListNone + list.filename().string() + StatusListNone2;
  }
  if (std::string error = map.ReadFile(list.string()); !error.empty()) return StatusListRefused + error;
  if (std::string mismatch = map.CheckAgainst(memory); !mismatch.empty()) {
    map.Clear();
    return StatusListRefused + list.filename().string() + ": " + mismatch;
  }
  std::string status = StatusListFound + list.filename().string() + " (" + std::to_string(map.Spans().size()) +
                       " lines with code in " + std::to_string(map.Files().size()) +
                       (map.Files().size() == 1 ? " file)" : " files)");
  if (!map.Warning.empty()) status += "; " + map.Warning;
  return status;
}
