// pz80: the desktop program. One window, one thread; the emulated processor
// runs inside the window's "Run Z80" handler.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "platform/platform_qt.h"
#include "platform/standard_streams.h"
#include "ui/help_about_qt.h"
#include "ui/main_window_qt.h"

int main(int argc, char* argv[]) {
  // ---- PLACEHOLDER --help/--version, only so the manual page can be made from
  // ---- them; the start-up arguments replace this block.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(
          "Usage: pz80 [options]\n"
          "The pz80 Z80 machine with its debugger, in a window.\n"
          "\n"
          "  --help, --version\n",
          stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("pz80 %s\n", PZ80_VERSION);
      return 0;
    }
  }
  // ---- end of PLACEHOLDER
  KeepStandardStreamsTaken();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pz80"));
  QApplication::setWindowIcon(QIcon(Pz80Icon()));
  TQtPlatform platform;
  TForm1 form(platform);  // FormCreate shows the program's folder first
  form.show();
  return QApplication::exec();
}
