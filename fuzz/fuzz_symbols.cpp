// Symbol files (z80asm --label, pasmo, the program's own label file). A file
// that is refused adds nothing; one that is read gives names that are found
// again, and written out as a label file reads back as the same names.
#include <cstdint>
#include <string>

#include "debug/symbols.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchPath("input.sym");
  static const std::string written = fuzz::ScratchPath("written.lab");
  fuzz::WriteFile(path, data, size);

  // Into a table that holds a name already.
  TSymbolTable kept;
  kept.Add("kept", 0x1234);
  const std::map<std::string, uint16_t> before = kept.ByName();
  size_t count = 0;
  const std::string error = kept.ReadFile(path, &count);
  if (!error.empty()) {
    FUZZ_CHECK(kept.ByName() == before, "a refused file changed the table");
    FUZZ_CHECK(count == 0, "a refused file counted symbols");
    return 0;
  }
  FUZZ_CHECK(count > 0, "a file read with no symbols");

  TSymbolTable table;
  FUZZ_CHECK(table.ReadFile(path).empty(), "the same file refused the second time");
  for (const auto& [name, value] : table.ByName()) {
    FUZZ_CHECK(table.Lookup(name).has_value(), "a name read is not found: " + name);
    FUZZ_CHECK(table.NameAt(value) != nullptr, "an address read has no name: " + name);
    FUZZ_CHECK(kept.ByName().count(name) == 1, "a name missing from the table that had one: " + name);
  }

  std::string lab = std::to_string(table.ByName().size()) + "\r\n";
  for (const auto& [name, value] : table.ByName()) {
    char address[8];
    std::snprintf(address, sizeof address, "%04X", unsigned(value));
    lab += std::string(address) + "\r\n" + name + "\r\n";
  }
  fuzz::WriteFile(written, reinterpret_cast<const uint8_t*>(lab.data()), lab.size());
  TSymbolTable back;
  const std::string backError = back.ReadFile(written);
  FUZZ_CHECK(backError.empty(), "the names written out are refused: " + backError);
  FUZZ_CHECK(back.ByName() == table.ByName(), "the names written out read back otherwise");
  return 0;
}
