// pz80: the desktop program. One window, one thread; the emulated processor
// runs inside the window's "Run Z80" handler.
#include <QApplication>

#include "platform/platform_qt.h"
#include "platform/standard_streams.h"
#include "ui/help_about_qt.h"
#include "ui/main_window_qt.h"

int main(int argc, char* argv[]) {
  KeepStandardStreamsTaken();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pz80"));
  QApplication::setWindowIcon(QIcon(Pz80Icon()));
  TQtPlatform platform;
  TForm1 form(platform);  // FormCreate shows the program's folder first
  form.show();
  return QApplication::exec();
}
