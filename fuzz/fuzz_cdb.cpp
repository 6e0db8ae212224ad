// SDCC's debug files (.cdb). A file that is refused says where, by its
// name and line; one that is read gives a source map whose lines lie in
// their functions, frames, locals and values that can be shown, and C
// expressions that evaluate or are refused, whatever the memory holds.
#include <cstdint>
#include <string>

#include "cdebug/c_values.h"
#include "cdebug/cdb.h"
#include "debug/source_map.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TCdb cdb;
  const std::string error = cdb.ReadText(text, "in.cdb");
  if (!error.empty()) {
    FUZZ_CHECK(error.rfind("in.cdb", 0) == 0, "a fault that does not name the file: " + error);
    FUZZ_CHECK(cdb.Empty() && cdb.Lines.empty() && cdb.Modules.empty(), "a refused file kept records");
    return 0;
  }
  for (const TCFunction& f : cdb.Functions) FUZZ_CHECK(f.Start <= f.End, "a function ending before its start");

  TSourceMap map;
  if (cdb.FillSourceMap(map).empty())
    for (const TSourceSpan& s : map.Spans()) {
      FUZZ_CHECK(s.Length >= 1, "a line of no bytes");
      if (const TCFunction* f = cdb.FunctionAt(s.Address))
        FUZZ_CHECK(s.Address + s.Length - 1 <= f->End, "a line running past its function's end");
    }

  // Memory and registers from the input's own bytes.
  std::array<uint8_t, 65536> memory{};
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = size ? data[(i * 7) % size] : 0;
  TZ80State state{};
  state.PC = cdb.Functions.empty() ? 0 : uint16_t(cdb.Functions.front().Start + 9);
  state.SP = 0xF000;
  state.IX = 0xF010;
  state.BC = 0x1234;
  state.DE = 0x5678;
  state.HL = 0x9ABC;
  const TCMachineView view{state, memory};
  const std::vector<TCFrame> frames = CFrames(cdb, state, memory, 16);
  FUZZ_CHECK(!frames.empty() && frames.size() <= 16, "no frame, or more than asked for");
  for (const TCFrame& frame : frames) {
    for (const TCValue& v : CLocals(cdb, frame)) {
      (void)CValueText(cdb, v, frame, view);
      for (const TCValue& c : CChildren(cdb, v, frame, view, 8)) (void)CValueText(cdb, c, frame, view);
    }
  }
  for (const TCValue& v : CGlobals(cdb)) (void)CValueText(cdb, v, frames.front(), view);
  for (const TCSymbol& s : cdb.Symbols) {
    for (const std::string& e : {s.Name, "*" + s.Name, s.Name + "[1]", "&" + s.Name, s.Name + ".x", s.Name + "->y",
                                 s.Name + " == 3 && " + s.Name + " < 5"}) {
      TCValue v;
      std::string why;
      if (CEvaluate(cdb, frames.front(), view, e, v, why)) (void)CValueText(cdb, v, frames.front(), view);
      else FUZZ_CHECK(!why.empty(), "a refusal without a reason: " + e);
      std::string out;
      if (!TranslateCCondition(cdb, state.PC, e, out, why)) FUZZ_CHECK(!why.empty(), "no reason: " + e);
    }
  }
  return 0;
}
