#include "disc/psystem_text.h"

#include <algorithm>
#include <cstdio>

#include "disc/psystem_volume.h"

namespace psys {

namespace {

constexpr uint8_t CR = 13;
constexpr size_t MaxIndent = 255 - 32;

}  // namespace

std::string PlainTextFromFile(const std::vector<uint8_t>& file) {
  std::string text;
  for (size_t i = PageBytes; i < file.size(); ++i) {
    const uint8_t c = file[i];
    if (c == 0) continue;
    if (c == DLE) {
      if (++i < file.size() && file[i] > 32) text.append(file[i] - 32, ' ');
      continue;
    }
    text += c == CR ? '\n' : static_cast<char>(c);
  }
  return text;
}

bool TextFileFromPlainText(std::string_view text, std::vector<uint8_t>& file, std::string& error) {
  error.clear();
  file.assign(PageBytes, 0);  // the Editor's header page, blank
  size_t pageUsed = 0, lineNumber = 0, at = 0;
  while (at < text.size()) {
    ++lineNumber;
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(at, end - at);
    at = end;
    if (at < text.size() && text[at] == '\r') {
      ++at;
      if (at < text.size() && text[at] == '\n') ++at;
    } else if (at < text.size()) {
      ++at;
    }

    std::string line;
    for (char c : raw) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (c == '\t') {
        line.append(TabWidth - line.size() % TabWidth, ' ');
      } else if (u < 32 || u > 126) {
        char code[8];
        std::snprintf(code, sizeof code, "%02X", u);
        error = "line " + std::to_string(lineNumber) + " holds the byte " + code +
                "h, which is not plain ASCII text; a name not ending in .TEXT keeps the file as it is";
        return false;
      } else {
        line += c;
      }
    }
    std::vector<uint8_t> bytes;
    if (!line.empty()) {
      size_t indent = line.find_first_not_of(' ');
      if (indent == std::string::npos) indent = line.size();
      const size_t compressed = std::min(indent, MaxIndent);
      bytes.push_back(DLE);
      bytes.push_back(uint8_t(32 + compressed));
      bytes.insert(bytes.end(), line.begin() + std::string::difference_type(compressed), line.end());
    }
    bytes.push_back(CR);
    // At least one NUL ends every page.
    if (bytes.size() > PageBytes - 1) {
      error = "line " + std::to_string(lineNumber) + " is longer than a page of the p-System's text files holds (" +
              std::to_string(PageBytes - 1) + " bytes)";
      return false;
    }
    if (pageUsed + bytes.size() > PageBytes - 1 || pageUsed == 0) {
      file.resize(file.size() + PageBytes, 0);
      pageUsed = 0;
    }
    std::copy(bytes.begin(), bytes.end(), file.end() - std::ptrdiff_t(PageBytes - pageUsed));
    pageUsed += bytes.size();
  }
  return true;
}

}  // namespace psys
