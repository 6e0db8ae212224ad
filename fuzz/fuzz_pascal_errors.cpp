// The compiler's console output read for errors, and the errors placed in a
// source. Whatever the console held, every error lands on a line of the
// source (line 1 of an empty one) at a column within it, and formats.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "pascal/pascal_errors.h"
#include "pascal/pascal_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first part is the console, after a NUL the source, after another
  // the messages file.
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t a = all.find('\0');
  const std::string_view console = all.substr(0, a);
  const std::string_view rest = a == std::string_view::npos ? std::string_view() : all.substr(a + 1);
  const size_t b = rest.find('\0');
  const std::string_view sourceText = rest.substr(0, b);
  const std::string_view messagesText = b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);

  std::vector<std::string> source;
  std::string line;
  for (char c : sourceText) {
    if (c == '\n') {
      source.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) source.push_back(line);
  const std::map<int, std::string> messages =
      pascal::ParseSyntaxMessages(std::vector<uint8_t>(messagesText.begin(), messagesText.end()));

  const std::vector<pascal::TCompilerReport> reports = pascal::ParseCompilerOutput(console);
  const std::vector<pascal::TCompileError> errors = pascal::PlaceErrors(reports, source, 23, messages, "f.pas");
  FUZZ_CHECK(errors.size() == reports.size(), "an error for each report");
  for (const pascal::TCompileError& e : errors) {
    FUZZ_CHECK(e.Line >= 1 && (source.empty() || size_t(e.Line) <= source.size()), "a line of the source");
    FUZZ_CHECK(e.Column >= 1 && e.DisplayColumn >= 1, "columns from 1");
    if (!source.empty()) FUZZ_CHECK(size_t(e.Column) <= source[size_t(e.Line - 1)].size() + 1, "a column within the line");
    const std::string text = pascal::FormatError(e);
    FUZZ_CHECK(text.rfind("f.pas:", 0) == 0, "formats as FILE:LINE:COLUMN");
  }
  return 0;
}
