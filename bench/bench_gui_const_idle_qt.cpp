// What a program that waits for a key by polling CONST costs the desktop
// program: the window runs such a program inside "Run Z80" for a while, and
// the processor time of the process over that time is reported as a share of
// one core.
//
//   bench_gui_const_idle_qt [seconds]
//
// Needs a display (Xvfb) or QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "bench/bench_common.h"
#include "platform/platform_qt.h"
#include "ui/main_window_qt.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  TQtPlatform platform;
  platform.MessageRecorder = [](const std::string&) {};
  TForm1 form(platform);
  form.show();
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) QCoreApplication::processEvents();

  // 0100 LD HL,FF06h / CALL FF06h (CONST) / OR A / JR Z,0100h / JP 0000h
  const unsigned char program[] = {0x21, 0x06, 0xFF, 0xCD, 0x06, 0xFF, 0xB7, 0x28, 0xF7, 0xC3, 0x00, 0x00};
  TMachine& m = form.Machine;
  for (size_t i = 0; i < sizeof program; ++i) m.Z80Memory[0x0100 + i] = program[i];
  m.Z80Memory[0] = 0xC3;
  m.Z80Memory[1] = 0x03;
  m.Z80Memory[2] = 0xFF;
  m.State.PC = 0x0100;
  m.State.SP = 0xF000;

  double cpu = 0, wall = 0;
  uint64_t tstatesAtStart = 0;
  QTimer::singleShot(300, [&] {
    const double cpu0 = CpuSeconds();
    tstatesAtStart = m.TStates;
    QElapsedTimer sample;
    sample.start();
    QTimer::singleShot(static_cast<int>(seconds * 1000), [&, cpu0, sample] {
      cpu = CpuSeconds() - cpu0;
      wall = static_cast<double>(sample.nsecsElapsed()) / 1e9;
      form.btnStopZ80CPUClick();
    });
  });
  m.CountInstructions = true;
  form.btnRunZ80Click();
  std::printf("window polling CONST: %.3f s CPU in %.2f s = %.2f %% of a core, %llu T-states run\n", cpu, wall,
              100.0 * cpu / wall, static_cast<unsigned long long>(m.TStates - tstatesAtStart));
  return 0;
}
