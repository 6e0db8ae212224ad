// The command processor's scan of its line (host/ccp_line.h): the input is a
// line as typed. Every name scanned from every place must be what CP/M's
// command processor makes of it: the scan starts after the blanks and ends
// within the line, a name and type hold no delimiter and are padded with
// blanks, the count of '?' is right, a number is 0-255 or refused, and a
// scan that refuses the line (a control character) says where.
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "host/ccp_line.h"

namespace {

bool Delimiter(uint8_t c) {
  return c == ' ' || c == '=' || c == '_' || c == '.' || c == ':' || c == ';' || c == '<' || c == '>';
}

void CheckField(const TCcpName& n, int from, int width, const std::string& line) {
  int k = 0;
  while (k < width && n.Name[from + k] != ' ') {
    const uint8_t c = n.Name[from + k];
    FUZZ_CHECK(!Delimiter(c) && c >= ' ', "a delimiter or a control character in a name: " + line);
    ++k;
  }
  for (; k < width; ++k) FUZZ_CHECK(n.Name[from + k] == ' ', "a character after the padding: " + line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 300) return 0;
  const std::string line(reinterpret_cast<const char*>(data), size);
  // The command processor's line ends at its 0.
  const std::string scanned = line.substr(0, line.find('\0'));
  for (size_t at = 0; at <= scanned.size() + 1;) {
    const TCcpName n = ScanCcpName(scanned, at);
    FUZZ_CHECK(n.Start <= n.Next && n.Next <= scanned.size(), "a scan outside the line: " + scanned);
    FUZZ_CHECK(n.Start >= std::min(at, scanned.size()), "a scan that went back: " + scanned);
    if (n.Start < scanned.size()) FUZZ_CHECK(scanned[n.Start] != ' ', "the scan starts at a blank: " + scanned);
    if (n.Bad) {
      bool control = false;
      for (size_t k = n.Start; k <= n.Next && k < scanned.size(); ++k)
        control = control || (uint8_t(scanned[k]) < ' ' && scanned[k] != 0);
      FUZZ_CHECK(control, "refused with no control character: " + scanned);
    } else {
      CheckField(n, 0, 8, scanned);
      CheckField(n, 8, 3, scanned);
      int wildcards = 0;
      for (uint8_t c : n.Name) wildcards += c == '?';
      FUZZ_CHECK(wildcards == n.Wildcards, "the '?' miscounted: " + scanned);
      const int number = CcpNumber(n);
      FUZZ_CHECK(number >= -1 && number <= 255, "a number out of range: " + scanned);
      (void)CcpBuiltinOf(n);
    }
    at = n.Next > at ? n.Next : at + 1;
  }
  return 0;
}
