#include "ui/output.h"

#include "ui/text.h"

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
  // The page rewrites its text after each append so that every lone CR and
  // every lone LF becomes a CR LF pair. Characters arrive one at a time, so a
  // CR LF sent by the program shows as a line break and an empty line: the CR
  // was already a pair when the LF came.
  const std::string appended = (c == '\r' || c == '\n') ? "\r\n" : std::string(1, static_cast<char>(c));
  if (KeepTraceText) TraceText += appended;
  if (Listener) Listener->TraceChanged(appended);
}

std::string TOutputPages::PCLabelText() const {
  return FetchPCSeen ? HexWord(FetchPC) : std::string("Z80 addr");
}
