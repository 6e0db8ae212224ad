// Benchmark of the desktop program: ZEXDOC run inside the window's "Run Z80"
// handler, with the Qt platform and the window shown, against the same
// program in pz80-run; then the processor time the program uses while it is
// paused at a breakpoint.
//
//   bench_gui_zexdoc_qt [zexdoc.com] [--skip-runner] [--pause-seconds N] [--history]
//
// --history: the window's debugger records history (100,000 instructions)
// and pz80-run runs with --history 100000, to compare with a run without.
//
// Needs a display (Xvfb) or QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_common.h"
#include "debug/debugger.h"
#include "platform/platform_qt.h"
#include "ui/debugger_page_qt.h"
#include "ui/main_window_qt.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString program = QStringLiteral(PZ80_TESTDATA_DIR "/zexdoc.com");
  bool runRunner = true;
  bool history = false;
  double pauseSeconds = 5.0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--skip-runner") == 0) {
      runRunner = false;
    } else if (std::strcmp(argv[i], "--history") == 0) {
      history = true;
    } else if (std::strcmp(argv[i], "--pause-seconds") == 0 && i + 1 < argc) {
      pauseSeconds = std::atof(argv[++i]);
    } else {
      program = QString::fromLocal8Bit(argv[i]);
    }
  }
  if (!QFileInfo::exists(program)) {
    std::fprintf(stderr, "no such program: %s\n", qPrintable(program));
    return 2;
  }

  TQtPlatform platform;
  std::string messages;
  platform.MessageRecorder = [&](const std::string& text) { messages += text + "\n"; };
  TForm1 form(platform);
  form.OpenDialog1.Chooser = [&](const QString&) { return std::optional<QString>(program); };
  form.show();
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) QCoreApplication::processEvents();

  // ---- ZEXDOC in the window ----
  if (history) {
    TDebuggerPage* page = form.findChild<TDebuggerPage*>();
    if (!page) {
      std::fprintf(stderr, "the window has no debugger page\n");
      return 2;
    }
    page->Debugger.SetHistory(TDebugger::DefaultHistory);
  }
  form.btnLoadCodeClick();
  const double cpuBefore = CpuSeconds(RUSAGE_SELF);
  QElapsedTimer wall;
  wall.start();
  form.btnRunZ80Click();
  const double guiSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
  const double guiCpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
  const std::string screen = form.Machine.Output.TraceText;
  const bool allOk = screen.find("ERROR") == std::string::npos && screen.find("Tests complete") != std::string::npos;
  std::printf("window:   %.2f s wall, %.2f s CPU, %lld turns of the Qt loop, %s\n", guiSeconds, guiCpu,
              platform.QtTurns, allOk ? "all groups OK" : "NOT all groups OK");

  // ---- the same in pz80-run ----
  if (runRunner) {
    QProcess runner;
    runner.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer runnerWall;
    runnerWall.start();
    QStringList arguments;
    if (history) arguments << QStringLiteral("--history") << QStringLiteral("100000");
    arguments << program;
    runner.start(QStringLiteral(PZ80_RUN_PATH), arguments);
    runner.closeWriteChannel();
    runner.waitForFinished(-1);
    const double runnerSeconds = static_cast<double>(runnerWall.nsecsElapsed()) / 1e9;
    const double runnerCpu = CpuSeconds(RUSAGE_CHILDREN);
    std::printf("pz80-run: %.2f s wall, %.2f s CPU (exit %d)\n", runnerSeconds, runnerCpu, runner.exitCode());
    std::printf("ratio window / pz80-run: %.2f wall, %.2f CPU (limit 1.20)\n", guiSeconds / runnerSeconds,
                guiCpu / runnerCpu);
  }

  // ---- CPU use while paused at a breakpoint ----
  // A loop at 0100h with a breakpoint on it: the run pauses at once and waits
  // on the event queue. The sample is taken from inside the pause.
  form.Machine.Z80Memory[0x0100] = 0x18;  // JR 0100h
  form.Machine.Z80Memory[0x0101] = 0xFE;
  form.Machine.State.PC = 0x0100;
  form.Machine.Breakpoints.BreakpointAdd(0x0100);
  double pausedCpu = 0;
  double pausedWall = 0;
  QString pausedStatus;
  QTimer::singleShot(500, [&] {
    pausedStatus = form.findChild<QLabel*>(QStringLiteral("Status"))->text();
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    QElapsedTimer sample;
    sample.start();
    QTimer::singleShot(static_cast<int>(pauseSeconds * 1000), [&, cpu0, sample] {
      pausedCpu = CpuSeconds(RUSAGE_SELF) - cpu0;
      pausedWall = static_cast<double>(sample.nsecsElapsed()) / 1e9;
      form.btnStopZ80CPUClick();
    });
  });
  form.btnRunZ80Click();
  std::printf("paused at a breakpoint: %.3f s CPU in %.2f s = %.2f %% of a core (limit 2 %%), status \"%s\"\n",
              pausedCpu, pausedWall, 100.0 * pausedCpu / pausedWall, pausedStatus.toLocal8Bit().constData());
  return allOk ? 0 : 1;
}
