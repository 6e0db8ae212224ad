// The compiler's error messages as the system disc keeps them in
// SYSTEM.SYNTAX: lines "N: message" (I.5) or "N:message" (IV), in a text
// file (IV's is marked as a code file but holds the same pages of text).
// Standard library only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pascal {

// The messages by number, read from the file's bytes as stored on the
// volume (a header page, then 1 KB pages of CR-ended lines) or from plain
// text. Rows that are no "N: message" are skipped; an empty map when none is.
std::map<int, std::string> ParseSyntaxMessages(const std::vector<uint8_t>& fileBytes);

}  // namespace pascal
