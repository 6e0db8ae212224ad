#include "ui/help_about_qt.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace {

const char kHelpText[] =
    "pz80 quick start\n"
    "================\n"
    "\n"
    "Running the UCSD p-System\n"
    "-------------------------\n"
    "1. On the DISC page press \"Drive #4:\" and choose a raw disc\n"
    "   image (*.raw). Images are plain dumps of 8-inch single-\n"
    "   density discs: 77 tracks of 26 sectors of 128 bytes\n"
    "   (256,256 bytes), no header. Drive #5, #9 and #10 take\n"
    "   further images; the p-System calls them units #4, #5, #9\n"
    "   and #10, CP/M calls them A: to D:.\n"
    "2. Leave \"Load code at\" on \"0100H (for CP/M programs)\", press\n"
    "   \"Load Z80 Machine Code\" and choose PASCAL.COM. The loader\n"
    "   puts JP FF03h at 0000h and JP F400h at 0005h, copies the\n"
    "   file to 0100h, sets PC and reads the program's label file\n"
    "   (its name + \".LAB\") if there is one.\n"
    "3. Press \"Run Z80\". The green pane is the emulated terminal:\n"
    "   click it and type. \"Stop Z80 CPU\" ends the run after the\n"
    "   current instruction.\n"
    "4. \"Quit\" in the File menu ends the program at once. Closing\n"
    "   the window by its frame lets a running program go on\n"
    "   until \"Stop Z80 CPU\" (or until it waits for a key).\n"
    "\n"
    "Any small CP/M program that uses only the services below\n"
    "runs the same way.\n"
    "\n"
    "Booting CP/M 2.2\n"
    "----------------\n"
    "Choose a CP/M 2.2 system disc (a copy) for drive #4; \"Load Z80\n"
    "Machine Code\" then proposes CPM.COM, which reads CP/M from the\n"
    "disc's system tracks and starts it: \"Run Z80\" brings A>.\n"
    "CP/M's own BDOS then serves 0005h. \"Stop Z80 CPU\" ends the\n"
    "session, and so does BYE.COM of pz80 put on the disc.\n"
    "\n"
    "The debugger\n"
    "------------\n"
    "Z80 code page:\n"
    "- \"Run Z80\" starts a run; in a pause (a breakpoint, a\n"
    "  step) it lets the run go on to the next breakpoint, single\n"
    "  stepping off. The keys typed next go to the program.\n"
    "- Breakpoints: type a hexadecimal address into the field\n"
    "  under \"Remove breakpoint\" (the number under it is its\n"
    "  decimal value) and press \"Add break point\"; up to ten.\n"
    "  \"Remove breakpoint\" removes the address in the field. At a\n"
    "  breakpoint the processor pauses and the register, stack\n"
    "  and code panes are drawn.\n"
    "- \"Show Z80 State\" (or \"Show CPU state\") draws the registers,\n"
    "  the stack and 20 instructions from PC at any time.\n"
    "- \"Set Z80 Program counter\" sets PC from the field beside it.\n"
    "- Labels: the grid names addresses (four hex digits) for the\n"
    "  code listing. Type into its cells, click a header to sort\n"
    "  by that column, click a row to list the code at its\n"
    "  address and copy the address into the breakpoint field.\n"
    "  \"Save labels\" writes the grid to the label file.\n"
    "\n"
    "Single step stuff:\n"
    "- \"Enable single step\" makes a running processor pause\n"
    "  before each instruction; \"Step\" lets one instruction go\n"
    "  (prefixed instructions take two Steps). With single\n"
    "  stepping off, \"Step\" runs on to the next breakpoint.\n"
    "- \"Do call\", with PC on a CALL, runs the called subroutine\n"
    "  and pauses when it returns.\n"
    "- \"Show Z80 PC\" shows the address of the fetched instruction.\n"
    "\n"
    "The Debugger dock (on the right; View > Debugger hides it):\n"
    "- Code: the listing at PC. Click the grey margin for a\n"
    "  breakpoint, double-click a line to run to it.\n"
    "- Continue (F5) lets a pause go on to the next stop; Step\n"
    "  (F11), Step over (F10), Step out (Shift+F11), Run to\n"
    "  cursor (Ctrl+F10); Step back (Shift+F10) and Run back\n"
    "  rewind the machine from the history. F9 sets a breakpoint\n"
    "  on the cursor line, Ctrl+G goes to \"Go to\".\n"
    "- Breakpoints: breakpoints, watchpoints on memory or ports,\n"
    "  with a condition (A==5 && (HL)!=0), a hit count, or a log\n"
    "  line that goes to the Trace page. One breakpoint an\n"
    "  address.\n"
    "- History: \"Record history\" keeps the last instructions for\n"
    "  Step back and Run back, and lists them.\n"
    "Addresses and values are hexadecimal everywhere (0100, $0100,\n"
    "0x0100, 0100h); decimal takes # in front (#256).\n"
    "\n"
    "Keys of the p-System images: Ctrl-Z accepts an Editor\n"
    "insertion, ESC abandons it; Ctrl-H deletes a character, DEL\n"
    "the line; Ctrl-E, Ctrl-X, Ctrl-S, Ctrl-D move the cursor up,\n"
    "down, left, right; Ctrl-C is the break key. CP/M programs get\n"
    "every key as typed, Ctrl-C included. The function keys are\n"
    "the debugger's, even in the terminal pane.\n"
    "\n"
    "MEM page: sixteen lines of memory from the start address, in\n"
    "hexadecimal or as characters. \"<\" and \">\" move by 100h\n"
    "bytes, \"<<\" and \">>\" by 1000h, wrapping at 64 KiB. \"Memory\n"
    "Patcher\" changes the byte at an address only if it holds the\n"
    "current value you give. \"HEX to Decimal\" converts a number\n"
    "and also shows it as a signed 16-bit value.\n"
    "\n"
    "Disk snoop page: \"Disk read\" shows one 128-byte sector of the\n"
    "selected drive (drive #4 until the program selects another).\n"
    "\"S >>\" and \"<< S\" step through sectors 1..26, \"T >>\" and\n"
    "\"<< T\" through tracks. \"Open Disk file\" points drive #4 at an\n"
    "image, so that you can look at it without running anything.\n"
    "\n"
    "Trace and Debug out pages: the console output of BDOS calls,\n"
    "and the trace of BIOS services while \"Show Debug Out\" is\n"
    "ticked.\n"
    "\n"
    "CP/M services\n"
    "-------------\n"
    "There is no CP/M in memory: fetches at the entry points are\n"
    "serviced by the host, which then returns to the caller.\n"
    "\n"
    "BIOS function k is entered at FF00h + 3(k+1) and chosen by\n"
    "register L:\n"
    "   0 WBOOT   (FF03h) stops the emulation\n"
    "   1 CONST   (FF06h) console status\n"
    "   2 CONIN   (FF09h) waits for a key\n"
    "   3 CONOUT  (FF0Ch) character in C, through the terminal\n"
    "   4 LIST    (FF0Fh)\n"
    "   5 PUNCH   (FF12h)\n"
    "   6 READER  (FF15h)\n"
    "   7 HOME    (FF18h) track 0\n"
    "   8 SELDSK  (FF1Bh) drive in C, 0..3\n"
    "   9 SETTRK  (FF1Eh) track in C\n"
    "  10 SETSEC  (FF21h) sector in C, 1..26\n"
    "  11 SETDMA  (FF24h) buffer address in BC\n"
    "  12 READ    (FF27h) one 128-byte sector\n"
    "  13 WRITE   (FF2Ah) one 128-byte sector\n"
    "\n"
    "BDOS, called at 0005h with the function in C:\n"
    "   0 system reset (stops the emulation)\n"
    "   1 console input into A\n"
    "   2 console output of E\n"
    "   9 print the string at DE up to \"$\"\n"
    "Any other function number stops the emulation with a message.\n"
    "\n"
    "Terminal emulations\n"
    "-------------------\n"
    "Choose one under \"CRT Terminal emulation\" on the DISC page;\n"
    "\"Terminal lines =\" sets the number of rows (18 to 34,\n"
    "applied when you press Enter). Cursor addressing:\n"
    "  Soroc IQ120: RS, column+31, row+31\n"
    "  ADM-3A:      ESC =, row+32, column+32\n"
    "  VT-52:       ESC Y, row+32, column+32\n"
    "  VT-100:      ESC ESC row ; column H\n"
    "               (row and column in decimal, from 1)\n"
    "  Terak:       passed through as with None\n"
    "  None:        every character is written as it comes\n"
    "\"Cursor keys\" says what the arrow keys, Home, End, Delete,\n"
    "PgUp and PgDn type in the terminal pane: WordStar's Ctrl-E,\n"
    "Ctrl-X, Ctrl-S, Ctrl-D and its Home, End and page keys, the\n"
    "VT-100's or VT-52's sequences, ADM-3A's Ctrl-K, Ctrl-J,\n"
    "Ctrl-H, Ctrl-L, nothing, or \"p-System\": the arrows as\n"
    "WordStar's and no other key, the choice for the p-System\n"
    "(its Editor takes WordStar's Home, Ctrl-Q S, for its Set\n"
    "command, and PgDn, Ctrl-C, for a break). Loading PASCAL.COM\n"
    "picks \"p-System\" when the choice is WordStar.\n"
    "\n"
    "Without a window\n"
    "----------------\n"
    "pz80-run runs the same machine in a terminal: at a terminal\n"
    "it shows the machine's screen full-screen (--raw writes the\n"
    "output as it comes), and keys come from standard input.\n";

const char kAboutText[] =
    "pz80 " PZ80_VERSION "\n"
    "\n"
    "A Z80 microcomputer emulator with a debugger built around the processor, for running the "
    "Z80 versions of the UCSD p-System, CP/M 2.2 booted from its own system disc, and small "
    "CP/M programs without a real CP/M.\n"
    "\n"
    "The processor runs the documented and undocumented Z80 instructions. The CP/M BIOS and "
    "BDOS calls of the emulated program are serviced by the host; four virtual drives hold raw "
    "8-inch disc images.\n"
    "\n"
    "Written in C++20 with Qt 6 Widgets. pz80-run is the same machine in a terminal.\n";

QPlainTextEdit* AddText(QWidget* parent, const char* text, int x, int y, int w, int h) {
  auto* memo = new QPlainTextEdit(QString::fromUtf8(text), parent);
  memo->setObjectName("Memo1");
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setGeometry(x, y, w, h);
  return memo;
}

void AddOkButton(QDialog* dialog, int x, int y) {
  auto* ok = new QPushButton("OK", dialog);
  ok->setObjectName("OKButton");
  ok->setGeometry(x, y, 75, 25);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
}

}  // namespace

TFixedDialog::TFixedDialog(const char* caption, int width, int height, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(caption);
  setModal(true);
  setFixedSize(width, height);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
}

void TFixedDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!shownOn) return;
  QRect frame = frameGeometry();
  frame.moveCenter(shownOn->availableGeometry().center());
  move(frame.topLeft());
}

QPixmap Pz80Icon(int size) {
  // A chip with pins on two sides and "Z80" on it.
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 64.0, size / 64.0);
  painter.setPen(QPen(QColor(150, 150, 150), 2));
  for (int i = 0; i < 6; ++i) {
    const int y = 10 + i * 9;
    painter.drawLine(2, y, 12, y);
    painter.drawLine(52, y, 62, y);
  }
  painter.setPen(QPen(Qt::black, 1.5));
  painter.setBrush(QColor(40, 40, 48));
  painter.drawRoundedRect(QRectF(10, 4, 44, 56), 4, 4);
  painter.setBrush(QColor(90, 90, 100));
  painter.drawEllipse(QPointF(32, 9), 3, 3);
  QFont font("Sans");
  font.setBold(true);
  font.setPixelSize(15);
  painter.setFont(font);
  painter.setPen(QColor(120, 230, 120));
  painter.drawText(QRectF(10, 18, 44, 30), Qt::AlignCenter, "Z80");
  return pixmap;
}

THelpForm::THelpForm(QWidget* parent) : TFixedDialog("Help", 477, 507, parent) {
  setObjectName("HelpForm");
  QPlainTextEdit* text = AddText(this, kHelpText, 6, 8, 465, 457);
  // Fixed pitch keeps the tables of functions and sequences in columns.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(12);
  text->setFont(font);
  AddOkButton(this, 191, 476);
}

TAboutBox::TAboutBox(QWidget* parent) : TFixedDialog("About", 386, 479, parent) {
  setObjectName("AboutBox");

  auto* panel = new QFrame(this);
  panel->setObjectName("Panel1");
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(2);
  panel->setGeometry((386 - 281) / 2, 8, 281, 73);
  auto* icon = new QLabel(panel);
  icon->setObjectName("ProgramIcon");
  icon->setPixmap(Pz80Icon(64));
  icon->setScaledContents(true);
  icon->setGeometry(8, 8, 65, 57);
  auto* name = new QLabel(QString("pz80 ") + PZ80_VERSION, panel);
  name->setObjectName("ProductName");
  QFont big = name->font();
  big.setBold(true);
  big.setPointSize(big.pointSize() + 6);
  name->setFont(big);
  name->setGeometry(88, 8, 185, 57);

  QPlainTextEdit* text = AddText(this, kAboutText, 8, 88, 369, 353);
  text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  AddOkButton(this, 143, 452);
}
