#include "pdebug/code_file.h"

namespace {

uint16_t WordAt(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// A self-relative pointer at at: the place it leads to, or false when that
// is outside the code.
bool SelfRelative(const std::vector<uint8_t>& code, size_t at, size_t& to) {
  if (at + 2 > code.size()) return false;
  const uint16_t back = WordAt(code, at);
  if (back > at) return false;
  to = at - back;
  return true;
}

}  // namespace

bool ReadCodeFile(const std::vector<uint8_t>& bytes, TCodeFile& file, std::string& error) {
  file = {};
  constexpr size_t Block = 512;
  if (bytes.size() < Block) {
    error = "not a code file: shorter than its segment dictionary (512 bytes)";
    return false;
  }
  for (int slot = 0; slot < 16; ++slot) {
    const size_t block = WordAt(bytes, size_t(4 * slot));
    const size_t length = WordAt(bytes, size_t(4 * slot + 2));
    if (length == 0) continue;
    TCodeSegment seg;
    seg.Slot = slot;
    for (int i = 0; i < 8; ++i) {
      const uint8_t c = bytes[size_t(64 + 8 * slot + i)];
      seg.Name += (c >= 32 && c < 127) ? char(c) : '?';
    }
    while (!seg.Name.empty() && seg.Name.back() == ' ') seg.Name.pop_back();
    const std::string which = "segment " + std::to_string(slot) + " (" + seg.Name + ")";
    if (block == 0 || block * Block + length > bytes.size() || length < 2) {
      error = "not a code file: " + which + " lies outside the file";
      file = {};
      return false;
    }
    seg.Code.assign(bytes.begin() + std::ptrdiff_t(block * Block),
                    bytes.begin() + std::ptrdiff_t(block * Block + length));
    const std::vector<uint8_t>& code = seg.Code;
    seg.Number = code[length - 2];
    const int count = code[length - 1];
    for (int p = 1; p <= count; ++p) {
      TCodeProcedure proc;
      const size_t pointer = length - 2 - size_t(2 * p);
      if (2 + size_t(2 * p) > length || !SelfRelative(code, pointer, proc.Jtab) || proc.Jtab + 2 > length) {
        file.Problems.push_back(which + ": procedure " + std::to_string(p) + " points outside the code");
        seg.Procedures.push_back({});
        continue;
      }
      proc.Number = code[proc.Jtab];
      proc.Level = int8_t(code[proc.Jtab + 1]);
      if (proc.Number != 0) {
        if (proc.Jtab < 8 || !SelfRelative(code, proc.Jtab - 2, proc.Entry) ||
            !SelfRelative(code, proc.Jtab - 4, proc.Exit)) {
          file.Problems.push_back(which + ": procedure " + std::to_string(p) + "'s attribute table points outside");
          proc.Entry = proc.Exit = 0;
        } else {
          proc.ParamSize = WordAt(code, proc.Jtab - 6);
          proc.DataSize = WordAt(code, proc.Jtab - 8);
        }
      }
      seg.Procedures.push_back(proc);
    }
    file.Segments.push_back(std::move(seg));
  }
  if (file.Segments.empty()) {
    error = "not a code file: its segment dictionary names no segment";
    return false;
  }
  return true;
}
