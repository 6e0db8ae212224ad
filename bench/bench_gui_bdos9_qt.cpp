// Benchmark of console output in the desktop program: a program prints a
// given number of bytes through BDOS function 9 inside the window's "Run Z80"
// handler, with the Qt platform and the window shown; the processor time of
// the run is printed, user and system apart.
//
//   bench_gui_bdos9_qt [--bytes N] [--line L] [--chunk C] [--trace-page]
//
// N bytes in all (65536 by default), printed as strings of C bytes (32768 by
// default, at most 57344) one BDOS call each; with L > 0 every L-th byte is a
// line break (CR LF counts two bytes), with L = 0 (the default) there is
// none at all. --trace-page brings the "Trace" page in front, so that its
// text is laid out and painted as it grows. Needs a display (Xvfb) or QT_QPA_PLATFORM=offscreen.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/loader.h"
#include "platform/platform_qt.h"
#include "ui/main_window_qt.h"

namespace {

struct TCpu {
  double User = 0;
  double System = 0;
};

TCpu CpuNow() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return {static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6,
          static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6};
}

constexpr uint16_t StringAt = 0x1000;
constexpr long MaxChunk = 0xF000 - StringAt - 1;

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  long total = 65536;
  long line = 0;
  long chunk = 32768;
  bool tracePage = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trace-page") == 0) {
      tracePage = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (std::strcmp(argv[i], "--bytes") == 0) total = std::atol(argv[i + 1]);
    else if (std::strcmp(argv[i], "--line") == 0) line = std::atol(argv[i + 1]);
    else if (std::strcmp(argv[i], "--chunk") == 0) chunk = std::atol(argv[i + 1]);
    ++i;
  }
  chunk = std::clamp(chunk, 1L, MaxChunk);
  const long calls = (total + chunk - 1) / chunk;
  if (calls < 1 || calls > 255) {
    std::fprintf(stderr, "--bytes / --chunk gives %ld calls; 1 to 255 are possible\n", calls);
    return 2;
  }

  TQtPlatform platform;
  platform.MessageRecorder = [](const std::string&) {};
  TForm1 form(platform);
  form.show();
  if (tracePage) form.PageControl1->setCurrentWidget(form.TraceMemo->parentWidget());
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) QCoreApplication::processEvents();

  // The string: letters, with CR LF every `line` bytes when asked.
  TMachine& m = form.Machine;
  for (long i = 0; i < chunk; ++i) {
    uint8_t c = static_cast<uint8_t>('A' + i % 26);
    if (line > 0 && i % line == line - 2) c = '\r';
    if (line > 0 && i % line == line - 1) c = '\n';
    m.Z80Memory[static_cast<uint16_t>(StringAt + i)] = c;
  }
  m.Z80Memory[static_cast<uint16_t>(StringAt + chunk)] = '$';
  const uint8_t program[] = {
      0x31, 0x00, 0xF0,                     // 0100 LD SP,F000h
      0x06, static_cast<uint8_t>(calls),    // 0103 LD B,calls
      0xC5,                                 // 0105 PUSH BC
      0x11, StringAt & 0xFF, StringAt >> 8, // 0106 LD DE,string
      0x0E, 0x09,                           // 0109 LD C,9
      0xCD, 0x05, 0x00,                     // 010B CALL 0005h
      0xC1,                                 // 010E POP BC
      0x10, 0xF4,                           // 010F DJNZ 0105h
      0xC3, 0x00, 0x00,                     // 0111 JP 0000h
  };
  std::copy(std::begin(program), std::end(program), m.Z80Memory.begin() + 0x100);
  WriteCpmVectors(m);
  m.State.PC = 0x0100;

  const TCpu before = CpuNow();
  QElapsedTimer wall;
  wall.start();
  form.btnRunZ80Click();
  // What is still queued for the window (a repaint, the last batch of the
  // trace page) belongs to the output too.
  QCoreApplication::processEvents();
  const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
  const TCpu after = CpuNow();
  std::printf("%ld bytes in %ld BDOS 9 call(s) of %ld, %s: %.2f s wall, %.3f s user + %.3f s system CPU, "
              "%lld turns of the Qt loop%s\n",
              calls * chunk, calls, chunk,
              line > 0 ? (std::to_string(line) + "-byte lines").c_str() : "no line break", seconds,
              after.User - before.User, after.System - before.System, platform.QtTurns,
              tracePage ? ", trace page in front" : "");
  return 0;
}
