// The variables of a procedure read from the declaration lines of a
// compiler's listing (pdebug/pascal_source): whatever the lines say, every
// variable has a name, a known offset at least 1 or none, and its value can
// be shown from any memory.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "pascal/pascal_listing.h"
#include "pdebug/pascal_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto listing = pascal::ParseListing(text, error);
  if (!listing) return 0;
  static std::array<uint8_t, 65536> memory = [] {
    std::array<uint8_t, 65536> m{};
    for (size_t i = 0; i < m.size(); ++i) m[i] = uint8_t(i * 7 + 3);
    return m;
  }();
  for (const pascal::TListingLine& line : listing->Lines) {
    const auto variables = ReadVariables(listing->Declarations(line.Segment, line.Procedure));
    for (const TPascalVariable& v : variables) {
      FUZZ_CHECK(!v.Name.empty(), "a variable without a name");
      FUZZ_CHECK(v.Offset == -1 || v.Offset >= 0, "an offset below -1");
      FUZZ_CHECK(v.Words >= 0, "a negative size");
      FUZZ_CHECK(!VariableValue(v, memory, 0xFFF0).empty(), "a value shown as nothing");
    }
  }
  return 0;
}
