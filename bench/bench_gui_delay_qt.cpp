// A delay loop that polls the console between its steps, in the window: the
// wall time from "Run Z80" to the program's end, and the processor time of
// the process meanwhile. The program is POLLDLY.COM (tests/host/fixtures),
// steps of 905 T-states each: 2,210 steps are 0.5 s on a 4 MHz Z80.
//
//   bench_gui_delay_qt [steps] [clock as "Clock" shows it: max, 2 MHz, ...]
//
// Needs a display (Xvfb) or QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "bench/bench_common.h"
#include "platform/platform_qt.h"
#include "ui/main_window_qt.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const long steps = argc > 1 ? std::atol(argv[1]) : 2210;
  const QString clock = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  TQtPlatform platform;
  platform.MessageRecorder = [](const std::string&) {};
  TForm1 form(platform);
  form.show();
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) QCoreApplication::processEvents();

  TMachine& m = form.Machine;
  if (!LoadCpmProgram(m, PZ80_POLLDLY_COM)) return 1;
  m.Z80Memory[0x0103] = static_cast<uint8_t>(steps);
  m.Z80Memory[0x0104] = static_cast<uint8_t>(steps >> 8);
  m.State.SP = 0xF000;
  if (!clock.isEmpty()) {
    auto* box = form.findChild<QComboBox*>(QStringLiteral("ClockBox"));
    if (!box || box->findText(clock) < 0) {
      std::fprintf(stderr, "no clock %s in the window\n", argv[2]);
      return 1;
    }
    box->setCurrentIndex(box->findText(clock));
  }
  m.CountInstructions = true;
  const double cpu0 = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  form.btnRunZ80Click();
  const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
  const double cpu = CpuSeconds() - cpu0;
  std::printf("window, POLLDLY.COM with %ld steps%s%s: %llu T-states (%.3f s at 4 MHz) in %.3f s, %.3f s CPU\n",
              steps, clock.isEmpty() ? "" : " at ", clock.isEmpty() ? "" : argv[2],
              static_cast<unsigned long long>(m.TStates), static_cast<double>(m.TStates) / 4e6, seconds, cpu);
  return 0;
}
