// What CP/M 2.2 waiting at its A> prompt costs the desktop program: the window
// boots a copy of the system disc with CPM.COM inside "Run Z80", waits for the
// prompt, then measures the processor time of the process for a while, as a
// share of one core.
//
//   bench_gui_cpm_idle_qt [seconds] [system disc image]
//
// Needs a display (Xvfb) or QT_QPA_PLATFORM=offscreen.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/bench_common.h"
#include "host/loader.h"
#include "platform/platform_qt.h"
#include "ui/main_window_qt.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const std::string disc = argc > 2 ? argv[2] : std::string(PZ80_TESTDATA_DIR) + "/cpm/cpm22-1.dsk";
  const std::string copy = "/tmp/pz80_bench_gui_cpm_" + std::to_string(getpid()) + ".dsk";
  {
    std::ifstream in(disc, std::ios::binary);
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    if (!in || !out) {
      std::fprintf(stderr, "cannot copy %s\n", disc.c_str());
      return 1;
    }
  }
  TQtPlatform platform;
  platform.MessageRecorder = [](const std::string&) {};
  TForm1 form(platform);
  form.show();
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) QCoreApplication::processEvents();

  TMachine& m = form.Machine;
  m.DiscDrives[0].ImagePath = copy;
  reset_Z80(m.State);
  WriteCpmVectors(m);
  if (std::string error = LoadMachineCode(m, PZ80_CPM_COM, 0x0100, 0x0100); !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  double cpu = 0, wall = 0, cpu0 = 0;
  bool prompted = false;
  QElapsedTimer sample;
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (prompted || !m.CRT.Waiting || m.CRT.RowText(2).find("A>") == std::string::npos) return;
    prompted = true;
    watch.stop();
    cpu0 = CpuSeconds();
    sample.start();
    QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
      cpu = CpuSeconds() - cpu0;
      wall = static_cast<double>(sample.nsecsElapsed()) / 1e9;
      form.btnStopZ80CPUClick();
      m.CRT.KeyPressed(' ');
    });
  });
  watch.start();
  form.btnRunZ80Click();
  std::remove(copy.c_str());
  if (!prompted) {
    std::fprintf(stderr, "no A> prompt\n");
    return 1;
  }
  std::printf("window waiting at A>: %.3f s CPU in %.2f s = %.3f %% of a core\n", cpu, wall, 100.0 * cpu / wall);
  return 0;
}
