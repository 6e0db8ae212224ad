// pz80: the desktop program. One window, one thread; the emulated processor
// runs inside the window's "Run Z80" handler.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform_qt.h"
#include "platform/standard_streams.h"
#include "ui/help_about_qt.h"
#include "ui/main_window_qt.h"
#include "ui/startup_options.h"
#include "ui/window_start_qt.h"

namespace {

constexpr char Usage[] =
    "Usage: pz80 [options] [PROGRAM] [IMAGE]\n"
    "Opens the pz80 window: a Z80 machine with CP/M BIOS and BDOS services and a\n"
    "debugger, for the UCSD p-System and small CP/M programs. Attaches the disc\n"
    "images named, loads PROGRAM as \"Load Z80 Machine Code\" would, and with --run\n"
    "starts it. With a PROGRAM the window opens without first showing its folder.\n"
    "\n"
    "  --drive X=FILE     attach an image to drive A, B, C or D (p-System units #4,\n"
    "                     #5, #9, #10)\n"
    "  --dir X=PATH[:ro]  make a host folder drive X, A to P (read-only with :ro): a\n"
    "                     program loaded then finds its files there through the\n"
    "                     BDOS, as a CP/M command\n"
    "  --terminal NAME    none | soroc | adm3a | vt52 | vt100 | terak\n"
    "  --lines N          terminal lines, 18 to 34 (at start 24)\n"
    "  --clock MHZ        the Z80's clock: max (as fast as the host goes; a program\n"
    "                     polling for a key keeps 4 MHz time) or a speed such as 2,\n"
    "                     4, 6, 8 (MHz)\n"
    "  --load ADDR        load address of PROGRAM (default: the \"Load code at\"\n"
    "                     choice)\n"
    "  --pc ADDR          start PC (default: the load address)\n"
    "  --run              start PROGRAM at once, as \"Run Z80\" does\n"
    "  --help, --version\n"
    "  --                 the arguments after it are files, even if they begin with -\n"
    "\n"
    "ADDR is hexadecimal (0100, $0100, 0x0100, 0100h) or decimal with # (#256).\n"
    "A file whose name ends in .dsk, .raw or .img is a disc image: it is attached to\n"
    "drive A (#4). Any other file is the PROGRAM, raw Z80 code such as PASCAL.COM.\n"
    "\n"
    "The window remembers its place and size, the drives' images, the terminal type\n"
    "and lines, the clock, the \"Load code at\" choice, \"Show Debug Out\" and the\n"
    "folders last used, in $XDG_CONFIG_HOME/pz80/pz80.conf (normally\n"
    "~/.config/pz80/pz80.conf). The options above override them for one start and\n"
    "are not remembered;\n"
    "\"File > Reset settings\" forgets them all.\n"
    "\n"
    "Exit status: 0 the window was closed (or File > Quit chosen), whatever the\n"
    "emulated program was doing: a run stops at once; 2 bad arguments, or no\n"
    "display to open the window on.\n";

constexpr char Name[] = "pz80";
constexpr char ErrorPrefix[] = "pz80: ";
constexpr char TryHelp[] = " (try --help)";
constexpr int ExitBadArguments = 2;
constexpr char NoDisplay[] =
    "pz80: no display to open the window on (is DISPLAY or WAYLAND_DISPLAY set? pz80-run runs "
    "programs without one)\n";

// While the application starts, Qt's complaints about the display are held
// back; one that ends the program ends it with one line and status 2.
void StartupMessage(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type != QtFatalMsg) return;
  std::fputs(NoDisplay, stderr);
  std::_Exit(ExitBadArguments);
}

}  // namespace

int main(int argc, char* argv[]) {
  KeepStandardStreamsTaken();
  // The command line is read before there is any window, so --help, --version
  // and a mistyped option work without a display.
  TStartOptions options;
  if (std::string error = ParseCommandLine(TCommandLineOf::Window, argc, argv, options); !error.empty()) {
    std::fprintf(stderr, "%s%s%s\n", ErrorPrefix, error.c_str(), TryHelp);
    return ExitBadArguments;
  }
  if (options.Help) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (options.Version) {
    std::printf("%s %s\n", Name, PZ80_VERSION);
    return 0;
  }

  const bool chosenPlatform = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  if (!chosenPlatform && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::fputs(NoDisplay, stderr);
    return ExitBadArguments;
  }
  const QtMessageHandler before = qInstallMessageHandler(StartupMessage);
  QApplication app(argc, argv);
  qInstallMessageHandler(before);
  QApplication::setApplicationName(QStringLiteral("pz80"));
  QApplication::setWindowIcon(QIcon(Pz80Icon()));
  TQtPlatform platform;
  TForm1 form(platform, FolderBoxFor(options));  // FormCreate shows the program's folder first
  StartWindow(form, options);
  return QApplication::exec();
}
