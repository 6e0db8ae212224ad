// The compiler's listing reader. A listing that reads has at least one line,
// every line's numbers as printed, and LineAt answers a line of the
// procedure asked for at or before the offset; a refused one says why.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "pascal/pascal_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<pascal::TListing> listing = pascal::ParseListing(text, error);
  if (!listing) {
    FUZZ_CHECK(!error.empty(), "a refused listing says why");
    return 0;
  }
  FUZZ_CHECK(error.empty(), error);
  FUZZ_CHECK(!listing->Lines.empty(), "a listing has lines");
  for (const pascal::TListingLine& line : listing->Lines) {
    FUZZ_CHECK(line.Number >= 0 && line.Offset >= 0 && line.Segment >= 0, "numbers as printed");
    const pascal::TListingLine* at = listing->LineAt(line.Segment, line.Procedure, line.Offset);
    if (!line.Declaration) {
      FUZZ_CHECK(at != nullptr, "a code line is found at its own offset");
      FUZZ_CHECK(at->Segment == line.Segment && at->Procedure == line.Procedure && at->Offset <= line.Offset,
                 "LineAt stays in the procedure");
    }
    listing->SegmentNamed(line.Text);
  }
  return 0;
}
