// Text files of the UCSD p-System and plain text: a .TEXT file is a 1 KB
// header page for the Editor, then 1 KB pages of lines. Each line ends with
// CR and never runs across a page; NULs fill the rest of a page. A line's
// indentation is compressed to DLE (16) and 32 + the number of blanks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace psys {

constexpr uint8_t DLE = 16;
constexpr size_t TabWidth = 8;

// Plain text with LF line ends: the header page skipped, the blank
// compression expanded, the NUL padding dropped.
std::string PlainTextFromFile(const std::vector<uint8_t>& file);

// The .TEXT file for plain text whose lines end with LF, CR LF or CR. Tabs
// become blanks to the next multiple of TabWidth. Printable ASCII only; a
// line longer than a page is refused. Returns false with the reason in error.
bool TextFileFromPlainText(std::string_view text, std::vector<uint8_t>& file, std::string& error);

}  // namespace psys
