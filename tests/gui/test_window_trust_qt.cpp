// The main window as a user relies on it: long output that leaves the window
// answering, a second run that finds page zero as the first left it, panes
// that follow the machine, typed addresses that are read or refused but never
// taken as 0000h, and read-only disc images. Buttons are clicked, files
// picked through the open dialog's Chooser, modal messages recorded; what the
// user does during a run is done by a timer that runs inside the run's own
// message processing.
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_qt.h"
#include "terminal/crt_widget_qt.h"
#include "ui/main_window_qt.h"
#include "ui/mem_page_qt.h"
#include "tests/gui/window_test_support.h"

namespace {

// Prints the "$"-ended string at 1000h through BDOS 9 `calls` times, then
// jumps to the warm boot.
Bytes PrintProgram(uint8_t calls) {
  return {
      0x31, 0x00, 0xF0,  // 0100 LD SP,F000h
      0x06, calls,       // 0103 LD B,calls
      0xC5,              // 0105 PUSH BC
      0x11, 0x00, 0x10,  // 0106 LD DE,1000h
      0x0E, 0x09,        // 0109 LD C,9
      0xCD, 0x05, 0x00,  // 010B CALL 0005h
      0xC1,              // 010E POP BC
      0x10, 0xF4,        // 010F DJNZ 0105h
      0xC3, 0x00, 0x00,  // 0111 JP 0000h
  };
}

// Calls a subroutine that prints "x" through BDOS 2, and ends with RET: the
// return address its load put on the stack is the warm boot.
const Bytes CallAndReturnProgram = {
    0xCD, 0x04, 0x01,  // 0100 CALL 0104h
    0xC9,              // 0103 RET
    0x1E, 'x',         // 0104 LD E,'x'
    0x0E, 0x02,        // 0106 LD C,2
    0xCD, 0x05, 0x00,  // 0108 CALL 0005h
    0xC9,              // 010B RET
};

const Bytes RegistersProgram = {
    0x3E, 0x42,        // 0100 LD A,42h
    0x11, 0x34, 0x12,  // 0102 LD DE,1234h
    0x37,              // 0105 SCF
    0x00,              // 0106 NOP
    0xC3, 0x00, 0x00,  // 0107 JP 0000h
};

// Runs `each` every two milliseconds of the event loop, from now until it is
// destroyed: inside a run it runs as the user's clicks do, when the window
// lets its messages run.
class TTicker {
 public:
  explicit TTicker(std::function<void()> each) : each_(std::move(each)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      ++Ticks;
      each_();
    });
    timer_.start(2);
  }
  int Ticks = 0;

 private:
  std::function<void()> each_;
  QTimer timer_;
};

}  // namespace

class TestWindowTrust : public TWindowTest {
  Q_OBJECT

 private:
  // The string at 1000h: `length` letters, with CR LF every `line` bytes
  // when line > 0, and the "$".
  void PutString(int length, int line) {
    for (int i = 0; i < length; ++i) {
      uint8_t c = static_cast<uint8_t>('A' + i % 26);
      if (line > 0 && i % line == line - 2) c = '\r';
      if (line > 0 && i % line == line - 1) c = '\n';
      M().Z80Memory[static_cast<uint16_t>(0x1000 + i)] = c;
    }
    M().Z80Memory[static_cast<uint16_t>(0x1000 + length)] = '$';
  }

 private slots:
  void init() {
    QVERIFY(MakeFolderAndPlatform());
    MakeWindow();
    QVERIFY(ShowWindow());
    messages_.clear();
  }

  void cleanup() { EndWindow(); }

  // ---- long output -----------------------------------------------------------------

  // One BDOS 9 string of 56 KB without a line break: the window answers
  // while it is printed (its turn comes every 10 ms), and Stop ends the
  // output at once.
  void stopDuringALongStringEndsTheRunAtOnce() {
    constexpr int Length = 0xE000;
    PutString(Length, 0);
    Load(PrintProgram(1));
    size_t tracedAtStop = 0;
    TTicker user([&] {
      if (tracedAtStop == 0 && M().RunInProgress && !M().Output.TraceText.empty()) {
        tracedAtStop = M().Output.TraceText.size();
        Click("btnStopZ80CPU");
      }
    });
    Click("btnRunZ80");
    QVERIFY2(tracedAtStop > 0, "Stop was never pressed during the run");
    QVERIFY(!M().RunInProgress);
    QCOMPARE(messages_, std::vector<std::string>{});
    QCOMPARE(LabelText("Status"), QStringLiteral("Status: CPU Stopped"));
    // The output ended within one piece of the press; the rest of the
    // string was never printed.
    const size_t traced = M().Output.TraceText.size();
    QVERIFY2(traced <= tracedAtStop + 256 && traced < size_t{Length}, std::to_string(traced).c_str());
    QVERIFY(Find<QPlainTextEdit>("TraceMemo")->toPlainText().startsWith(QStringLiteral("ABCD")));
  }

  // A megabyte of output in lines: the window's messages keep running all
  // along, and a Stop in the middle ends the run.
  void aMegabyteOfLinesLeavesTheWindowAnswering() {
    PutString(0x8000, 64);
    Load(PrintProgram(32));  // 32 x 32 KB
    size_t printed = 0;
    M().OnConsoleOutput = [&](std::string_view text) { printed += text.size(); };
    size_t printedAtStop = 0;
    int ticksBeforeStop = 0;
    TTicker user([&] {
      if (!M().RunInProgress || printedAtStop != 0) return;
      ++ticksBeforeStop;
      if (printed >= 512 * 1024) {
        printedAtStop = printed;
        Click("btnStopZ80CPU");
      }
    });
    Click("btnRunZ80");
    QVERIFY2(printedAtStop > 0, "Stop was never pressed during the run");
    QVERIFY2(ticksBeforeStop >= 5, std::to_string(ticksBeforeStop).c_str());
    QCOMPARE(messages_, std::vector<std::string>{});
    QVERIFY(printed <= printedAtStop + 256);
    QVERIFY(printed < 1024 * 1024);
    M().OnConsoleOutput = nullptr;
  }

  // The page keeps the newest text, up to its bound, and breaks a line no
  // one could see the end of.
  void tracePageKeepsTheNewestText() {
    auto* page = Find<QPlainTextEdit>("TraceMemo");
    const std::string longLine(10000, 'L');
    for (char c : longLine) M().Output.TraceOut(static_cast<uint8_t>(c));
    M().Output.TraceOut('\r');
    QTRY_COMPARE(page->document()->blockCount(), 4);  // 4096 + 4096 + 1808, then the empty last line
    QCOMPARE(page->document()->firstBlock().text().size(), 4096);

    std::string last;
    for (int n = 0; n < 150000; ++n) {
      last = "line " + std::to_string(n);
      for (char c : last + "\r") M().Output.TraceOut(static_cast<uint8_t>(c));
    }
    const QString lastLine = QString::fromStdString(last);
    QTRY_COMPARE(page->document()->lastBlock().previous().text(), lastLine);
    QVERIFY(page->document()->characterCount() <= static_cast<int>(TOutputPages::TraceTextLimit) + 1);
    QVERIFY(M().Output.TraceText.size() <= TOutputPages::TraceTextLimit);
    QVERIFY(!page->toPlainText().contains(QStringLiteral("LLLL")));  // the oldest text went
  }

  // ---- a second run ----------------------------------------------------------------

  void aSecondRunAfterAWarmBootFindsPageZeroIntact() {
    for (int run = 1; run <= 2; ++run) {
      messages_.clear();
      Load(CallAndReturnProgram);
      QCOMPARE(M().State.SP, uint16_t{0xF3FE});
      Click("btnRunZ80");
      QCOMPARE(messages_, (std::vector<std::string>{WarmBoot}));
      QCOMPARE(M().Z80Memory[0], uint8_t{0xC3});
      QCOMPARE(M().Z80Memory[1], uint8_t{0x03});
      QCOMPARE(M().Z80Memory[2], uint8_t{0xFF});
    }
    QCOMPARE(Row(M().CRT, 1).substr(0, 2), std::string("xx"));
    // Set PC alone leaves SP as the run left it.
    const uint16_t sp = M().State.SP;
    Click("btnSetPC");
    QCOMPARE(M().State.SP, sp);
  }

  // ---- panes -----------------------------------------------------------------------

  void panesShowTheStateWhenARunEndsAndAfterAReset() {
    Load(RegistersProgram);
    Click("btnRunZ80");
    QCOMPARE(Row(M().RegisterCRT, 1).substr(1, 8), std::string("A  =  42"));
    QCOMPARE(Row(M().RegisterCRT, 3).substr(1, 8), std::string("DE =1234"));
    QCOMPARE(Row(M().RegisterCRT, 9).substr(11, 7), std::string("Carry=1"));
    QCOMPARE(Row(M().StackCRT, 18).substr(0, 2), std::string(">>"));

    // Reset while paused at a breakpoint: the run is still paused, and the
    // status says so; the panes show the reset registers.
    Load(RegistersProgram);
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("0106"));
    Click("Button3");
    QString statusAfterReset;
    std::string pcAfterReset;
    bool done = false;
    TTicker user([&] {
      if (done || LabelText("Status") != QStringLiteral("Status: At breakpoint $0106")) return;
      done = true;
      Click("btnResetZ80");
      statusAfterReset = LabelText("Status");
      pcAfterReset = Row(M().RegisterCRT, 8);
      Click("btnStopZ80CPU");
    });
    Click("btnRunZ80");
    QVERIFY(done);
    QCOMPARE(statusAfterReset, QStringLiteral("Status: CPU reset, run still paused"));
    QCOMPARE(pcAfterReset.substr(1, 8), std::string("PC =0000"));
  }

  // ---- typed addresses -------------------------------------------------------------

  void typedAddressesAreReadOrRefused() {
    // A label gives a name to type where an address goes.
    QFile lab(dir_->filePath(QStringLiteral("prog.com.LAB")));
    QVERIFY(lab.open(QIODevice::WriteOnly));
    lab.write("1\r\n0456\r\nSTART\r\n");
    lab.close();
    Load(RegistersProgram);
    messages_.clear();

    struct TCase {
      const char* Typed;
      int Address;  // -1: refused
      const char* Decimal;
    };
    const TCase cases[] = {
        {"xyz", -1, ""},        {"$100", 0x100, "256"}, {"0x0200", 0x200, "512"}, {"300h", 0x300, "768"},
        {"123456", -1, ""},     {"01G0", -1, ""},       {"", -1, ""},             {"start", 0x456, "1110"},
    };
    auto* list = Find<QListWidget>("ListBox1");
    int added = 0;
    for (const TCase& c : cases) {
      messages_.clear();
      Find<QLineEdit>("Edit1")->setText(QString::fromLatin1(c.Typed));
      QCOMPARE(LabelText("Label1"), QString::fromLatin1(c.Decimal));
      Click("Button3");
      if (c.Address < 0) {
        QCOMPARE(messages_.size(), size_t{1});
        const std::string expected = std::string("Breakpoint address: ") + (*c.Typed ? "\"" : "");
        QVERIFY2(messages_[0].rfind(expected, 0) == 0, messages_[0].c_str());
        QVERIFY2(messages_[0].find(c.Typed) != std::string::npos, messages_[0].c_str());
      } else {
        QVERIFY2(messages_.empty(), messages_.empty() ? "" : messages_[0].c_str());
        QVERIFY(M().Breakpoints.BreakpointLookup(static_cast<uint16_t>(c.Address)) > 0);
        ++added;
      }
      QCOMPARE(static_cast<int>(M().Breakpoints.Count), added);
      QCOMPARE(list->count(), added);
    }
    QCOMPARE(M().Breakpoints.BreakpointLookup(0x0000), 0);

    // Set PC: refused text leaves PC.
    M().State.PC = 0x0100;
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("0x10000"));
    messages_.clear();
    Click("btnSetPC");
    QCOMPARE(M().State.PC, uint16_t{0x0100});
    QCOMPARE(messages_.size(), size_t{1});
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("$0106"));
    Click("btnSetPC");
    QCOMPARE(M().State.PC, uint16_t{0x0106});

    // The patcher on the MEM page: an address with a typing error patches
    // nothing (not 0000h); a current value that does not match is told.
    TMemPage* mem = form_->MemPage;
    auto edit = [&](const char* name) { return mem->findChild<QLineEdit*>(QString::fromLatin1(name)); };
    auto patch = [&] { QTest::mouseClick(mem->findChild<QPushButton*>(QStringLiteral("btnPatch")), Qt::LeftButton); };
    M().Z80Memory[0x0000] = 0xC3;
    edit("Edit3")->setText(QStringLiteral("01G0"));
    edit("Edit4")->setText(QStringLiteral("C3"));
    edit("Edit5")->setText(QStringLiteral("00"));
    messages_.clear();
    patch();
    QCOMPARE(M().Z80Memory[0x0000], uint8_t{0xC3});
    QCOMPARE(messages_.size(), size_t{1});
    QVERIFY2(messages_[0].find("\"01G0\"") != std::string::npos, messages_[0].c_str());
    edit("Edit3")->setText(QStringLiteral("0100"));
    edit("Edit4")->setText(QStringLiteral("00"));
    messages_.clear();
    patch();
    QCOMPARE(M().Z80Memory[0x0100], uint8_t{0x3E});
    QCOMPARE(messages_, std::vector<std::string>{
                            "Memory Patcher: the byte at $0100 is 3E, not 00 as \"Current value\" says; "
                            "nothing was patched."});
  }

  // ---- labels after a load ---------------------------------------------------------

  void loadListsTheNewProgramWithItsLabelsAtOnce() {
    QFile lab(dir_->filePath(QStringLiteral("prog.com.LAB")));
    QVERIFY(lab.open(QIODevice::WriteOnly));
    lab.write("2\r\n0100\r\nBEGIN\r\n0106\r\nPAUSE\r\n");
    lab.close();
    Load(RegistersProgram);
    QVERIFY2(Row(M().AssemblerCRT, 2).substr(2, 5) == "BEGIN", Row(M().AssemblerCRT, 2).c_str());
    QVERIFY2(Row(M().AssemblerCRT, 5).substr(2, 5) == "PAUSE", Row(M().AssemblerCRT, 5).c_str());
  }

  // ---- read-only disc images -------------------------------------------------------

  // Attaching an image the user may only read says at once that the drive
  // is write-protected. Root writes any file whatever its mode: as root the
  // test looks at files as nobody while the image is attached.
  void attachingAReadOnlyImageSaysItIsWriteProtected() {
    const QString path = WriteFile(QStringLiteral("ro.dsk"), Bytes(256256, 0));
    // The folder must be open to nobody too.
    QVERIFY(chmod(dir_->path().toLocal8Bit().constData(), 0755) == 0);
    QVERIFY(chmod(path.toLocal8Bit().constData(), 0444) == 0);
    const bool root = geteuid() == 0;
    if (root) setfsuid(65534);
    std::FILE* writable = std::fopen(path.toLocal8Bit().constData(), "r+b");
    if (writable) std::fclose(writable);
    answer_ = path;
    Click("btnDrive5");
    const QString status = LabelText("Status");
    if (root) setfsuid(0);
    QVERIFY2(!writable, "the image could not be made read-only for this process");
    QCOMPARE(status, QStringLiteral("Status: drive B: is write-protected, its image is read-only"));

    // A writable image says nothing of the kind.
    QVERIFY(chmod(path.toLocal8Bit().constData(), 0644) == 0);
    Find<QLabel>("Status")->setText(QStringLiteral("Status"));
    Click("btnDrive5");
    QCOMPARE(LabelText("Status"), QStringLiteral("Status"));
  }

  // An image whose size is not a whole disc's is attached, and said at once
  // on the status line and the Debug page, with its size; from a drive
  // button, a drop or the command line (all pick it as a button does) and
  // from "Open Disk file" on the disc snoop page.
  void attachingAnImageOfTheWrongSizeSaysItsSize() {
    const QString path = WriteFile(QStringLiteral("short.dsk"), Bytes(1000, 0xE5));
    const QString said = QStringLiteral("drive D: ") + path +
                         QStringLiteral(" is 1,000 bytes, not the 256,256 of an 8-inch disc image: reads past its "
                                        "end fail");
    answer_ = path;
    Click("btnDrive10");
    QCOMPARE(LabelText("Status"), QStringLiteral("Status: ") + said);
    QCOMPARE(QString::fromStdString(M().Output.DebugLines.back()), said);
    QCOMPARE(M().DiscDrives[3].ImagePath, path.toStdString());  // attached all the same

    M().Output.DebugLines.clear();
    Click("btnOpenDiskFile");
    QCOMPARE(LabelText("Status"), QStringLiteral("Status: ") + QString(said).replace(QStringLiteral("drive D:"),
                                                                                      QStringLiteral("drive A:")));
    QCOMPARE(M().Output.DebugLines.size(), size_t{1});

    // A whole image says nothing of the kind.
    const QString whole = WriteFile(QStringLiteral("whole.dsk"), Bytes(256256, 0xE5));
    Find<QLabel>("Status")->setText(QStringLiteral("Status"));
    answer_ = whole;
    Click("btnDrive10");
    QCOMPARE(LabelText("Status"), QStringLiteral("Status"));
  }
};

QTEST_MAIN(TestWindowTrust)
#include "test_window_trust_qt.moc"
