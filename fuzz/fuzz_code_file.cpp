// p-System code files (the p-machine's segment and procedure dictionaries)
// and the p-code disassembler over them. A file that is refused says why; one
// that is read has procedures whose tables lie inside their segment's code,
// and every instruction decoded from any place of a segment's code either
// fits in the code or says it runs off its end (length 0).
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "pdebug/code_file.h"
#include "pdebug/pcode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  TCodeFile file;
  std::string error;
  if (!ReadCodeFile(bytes, file, error)) {
    FUZZ_CHECK(error.rfind("not a code file: ", 0) == 0, "a refusal that does not say so: " + error);
    FUZZ_CHECK(file.Segments.empty(), "a refused file kept segments");
    return 0;
  }
  for (const TCodeSegment& seg : file.Segments) {
    FUZZ_CHECK(seg.Name.size() <= 8, "a segment name longer than 8");
    for (const TCodeProcedure& proc : seg.Procedures) {
      if (proc.Number == 0 && proc.Jtab == 0) continue;
      FUZZ_CHECK(proc.Jtab + 2 <= seg.Code.size(), "an attribute table outside the code");
      FUZZ_CHECK(proc.Entry <= proc.Jtab && proc.Exit <= proc.Jtab, "an entry or exit past the table");
    }
    for (size_t at = 0; at < seg.Code.size(); ++at) {
      const TPInstruction ins = DecodePCode(seg.Code, at, seg.Code.size() - 1);
      FUZZ_CHECK(ins.Length == 0 || at + ins.Length <= seg.Code.size(), "an instruction past the code");
    }
  }
  // The same bytes as memory: any address, any table.
  std::array<uint8_t, 65536> memory{};
  std::copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min<size_t>(bytes.size(), memory.size())), memory.begin());
  for (unsigned at = 0; at < 64 && at < size; ++at) {
    const TPInstruction ins = DecodePCode(memory, uint16_t(at), uint16_t(size));
    FUZZ_CHECK(ins.Length >= 1, "an instruction of no bytes in memory");
  }
  return 0;
}
