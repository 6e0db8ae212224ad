#include "output/output.h"

#include "text/text.h"

void TOutputPages::ShowStatus(const std::string& text) {
  Status = text;
  if (Listener) Listener->StatusChanged(Status);
}

void TOutputPages::DebugOut(const std::string& line) {
  if (ShowDebugOut) DebugOutAlways(line);
}

void TOutputPages::DebugOutAlways(const std::string& line) {
  if (KeepDebugLines) DebugLines.push_back(line);
  if (Listener) Listener->DebugLineAdded(line);
}

void TOutputPages::TraceOut(uint8_t c) {
  const char ch = static_cast<char>(c);
  TraceOutText(std::string_view(&ch, 1));
}

void TOutputPages::TraceOutText(std::string_view text) {
  // Every lone CR and every lone LF becomes a CR LF pair. The page takes the
  // characters as if one at a time, so a CR LF sent by the program shows as a
  // line break and an empty line: the CR was already a pair when the LF came.
  std::string appended;
  appended.reserve(text.size() + text.size() / 8);
  for (char ch : text) {
    if (ch == '\r' || ch == '\n') appended += "\r\n";
    else appended += ch;
  }
  if (KeepTraceText) {
    TraceText += appended;
    if (TraceText.size() > TraceTextLimit) {
      // Drop the oldest text, a quarter of the limit at least, so that the
      // copy this costs comes once per many appends; never half a CR LF pair.
      size_t drop = TraceText.size() - (TraceTextLimit - TraceTextLimit / 4);
      if (TraceText[drop - 1] == '\r' && TraceText[drop] == '\n') ++drop;
      TraceText.erase(0, drop);
    }
  }
  if (Listener) Listener->TraceChanged(appended);
}

std::string TOutputPages::PCLabelText() const {
  return FetchPCSeen ? HexWord(FetchPC) : std::string("Z80 addr");
}
