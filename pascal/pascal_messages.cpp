#include "pascal/pascal_messages.h"

#include "disc/psystem_text.h"

namespace pascal {

std::map<int, std::string> ParseSyntaxMessages(const std::vector<uint8_t>& fileBytes) {
  // Stored text has a header page of its own; text without one (a host
  // copy) is read as it is.
  std::string text;
  const bool stored = fileBytes.size() >= 1024 && fileBytes.size() % 512 == 0;
  if (stored) {
    text = psys::PlainTextFromFile(fileBytes);
  } else {
    text.assign(fileBytes.begin(), fileBytes.end());
  }
  std::map<int, std::string> messages;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    size_t i = line.find_first_not_of(' ');
    if (i == std::string_view::npos) continue;
    int number = 0, digits = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 6) {
      number = number * 10 + (line[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || i >= line.size() || line[i] != ':') continue;
    std::string_view message = line.substr(i + 1);
    const size_t first = message.find_first_not_of(' ');
    if (first == std::string_view::npos) continue;
    message.remove_prefix(first);
    const size_t last = message.find_last_not_of(' ');
    message = message.substr(0, last + 1);
    std::string clean;
    for (char c : message) clean += (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) ? ' ' : c;
    messages.emplace(number, clean);
  }
  return messages;
}

}  // namespace pascal
