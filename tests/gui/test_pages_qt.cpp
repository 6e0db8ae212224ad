// The "MEM" and "Disk snoop" pages and the Help and About boxes, driven as a
// user drives them: buttons clicked, fields typed into, texts read back.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

#include "host/machine.h"
#include "platform/fake_platform.h"
#include "ui/disk_snoop_page_qt.h"
#include "ui/help_about_qt.h"
#include "ui/mem_page_qt.h"
#include "ui/open_dialog_qt.h"

namespace {

// Looks a child up by object name and type with findChild; when none matches, qFatal aborts the
// whole run instead of returning null, so callers can dereference the result without checks, and a
// renamed widget stops every later test too.
template <typename T>
T* Find(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(name);
  if (!child) qFatal("no child %s", name);
  return child;
}

// Sends a real left click to the named button, so the page's own click handling runs just as it
// would for a user; looking it up as QAbstractButton lets the same helper click push buttons and
// radio buttons.
void Click(QWidget& page, const char* name) {
  QTest::mouseClick(Find<QAbstractButton>(page, name), Qt::LeftButton);
}

// Splits the memo text at each newline, so a trailing newline would add one empty element and
// change the line counts the tests compare.
QStringList Lines(QWidget& page, const char* memo) {
  return Find<QPlainTextEdit>(page, memo)->toPlainText().split('\n');
}

// Replaces a field's text by typing, as after selecting it all.
void Retype(QWidget& page, const char* name, const QString& text) {
  // Clearing through select-all and Delete, then typing each character, sends the field the same
  // key events a user would, instead of setting its text directly.
  QLineEdit* edit = Find<QLineEdit>(page, name);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

}  // namespace

// QtTest runs every private slot as a test, with init before and cleanup after each one; every
// test therefore starts with a new TMachine on the shared fake platform, whose Messages vector
// collects each message the pages show the user.
class TestPages : public QObject {
  Q_OBJECT

 private:
  // Declared before Machine so it is built first and destroyed last; Machine is created from it in
  // init and reset in cleanup.
  TFakePlatform Platform;
  std::unique_ptr<TMachine> Machine;
  // Holds the image files MakeImage writes; the temporary folder and everything in it are removed
  // when the test object is destroyed.
  QTemporaryDir Folder;

  // A disc image of `tracks` tracks whose bytes are the low eight bits of
  // their record number plus `offset`.
  QString MakeImage(const QString& name, int tracks, int offset = 0) {
    // Record r of the image is DiscRecordSize bytes, each equal to r + offset cut to eight bits;
    // for example, record 25 is all 19h and record 104 all 68h, which the sector stepping test
    // reads back. The stream closes when the function returns, so the file is complete before
    // anyone opens it.
    const QString path = Folder.filePath(name);
    std::ofstream out(path.toStdString(), std::ios::binary);
    for (int r = 0; r < tracks * DiscSectorsPerTrack; ++r)
      for (int i = 0; i < DiscRecordSize; ++i) out.put(static_cast<char>(r + offset));
    return path;
  }

 private slots:
  // Messages is cleared here so that the message counts each test checks start from zero.
  void init() {
    Platform.Messages.clear();
    Machine = std::make_unique<TMachine>(Platform);
  }
  // Destroys the machine after each test, while Platform is still alive.
  void cleanup() { Machine.reset(); }

  // ---- MEM ----------------------------------------------------------------

  void memPageStartsWithItsInitialTexts() {
    // A new page draws nothing until a button is clicked, so the memo, the start label and every
    // field start empty, with Hex chosen.
    TMemPage page(*Machine);
    QCOMPARE(Find<QPlainTextEdit>(page, "Memo1")->toPlainText(), QString());
    QCOMPARE(Find<QLabel>(page, "Label6")->text(), QString());
    QCOMPARE(Find<QLineEdit>(page, "Edit3")->text(), QString());
    QCOMPARE(Find<QLineEdit>(page, "Edit4")->text(), QString());
    QCOMPARE(Find<QLineEdit>(page, "Edit5")->text(), QString());
    QCOMPARE(Find<QLineEdit>(page, "Edit6")->text(), QString());
    QCOMPARE(Find<QLineEdit>(page, "Edit7")->text(), QString());
    QCOMPARE(Find<QLabel>(page, "Label10")->text(), QString());
    QCOMPARE(Find<QGroupBox>(page, "RadioGroup1")->title(), QString("Show as"));
    QVERIFY(Find<QRadioButton>(page, "RadioGroup1Hex")->isChecked());
    QCOMPARE(Find<QGroupBox>(page, "GroupBoxPatcher")->title(), QString("Memory Patcher"));
    QCOMPARE(Find<QGroupBox>(page, "GroupBoxHexToDecimal")->title(),
             QString("HEX   to   Decimal"));
    // Name and caption pairs; btnMemFastForward and btnHexToDecimal share the caption ">>", which
    // is why buttons are found by object name and never by caption.
    const struct {
      const char *Name, *Caption;
    } buttons[] = {{"btnMemFastBack", "<<"},      {"btnMemBack", "<"},
                   {"btnDisplayMemory", "Display memory"}, {"btnMemForward", ">"},
                   {"btnMemFastForward", ">>"},   {"btnClearMemory", "Clear Memory"},
                   {"btnPatch", "Patch it NOW"},  {"btnHexToDecimal", ">>"}};
    for (const auto& b : buttons)
      QCOMPARE(Find<QPushButton>(page, b.Name)->text(), QString(b.Caption));
  }

  // Each line is the four-digit address and a colon followed by 16 groups of a space and two hex
  // digits: 5 + 16 × 3 = 53 characters. Sixteen such lines cover 256 bytes, 0000h to 00FFh.
  void displayMemoryShowsSixteenLinesFromTheStart() {
    Machine->Z80Memory[0x0000] = 0xC3;
    Machine->Z80Memory[0x0001] = 0x03;
    Machine->Z80Memory[0x0002] = 0xFF;
    TMemPage page(*Machine);
    Click(page, "btnDisplayMemory");
    QCOMPARE(Find<QLabel>(page, "Label6")->text(), QString("Start = 0000"));
    const QStringList lines = Lines(page, "Memo1");
    QCOMPARE(lines.size(), 16);
    QCOMPARE(lines[0], QString("0000: C3 03 FF 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    QCOMPARE(lines[15].left(5), QString("00F0:"));
    for (const QString& line : lines) QCOMPARE(line.size(), 53);
  }

  // "<" and ">" move the start by 100h, and "<<" and ">>" move it by 1000h, modulo 10000h; each
  // click also redraws. Trace: 0000 − 100 = FF00, + 100 = 0000, − 1000 = F000, then four steps of
  // 1000h give 0000, 1000, 2000, 3000.
  void arrowsMoveAndWrapAt64K() {
    TMemPage page(*Machine);
    QLabel* start = Find<QLabel>(page, "Label6");
    Click(page, "btnMemBack");  // "<" from 0000h
    QCOMPARE(start->text(), QString("Start = FF00"));
    QCOMPARE(Lines(page, "Memo1")[15].left(5), QString("FFF0:"));
    Click(page, "btnMemForward");
    QCOMPARE(start->text(), QString("Start = 0000"));
    Click(page, "btnMemFastBack");  // "<<"
    QCOMPARE(start->text(), QString("Start = F000"));
    for (int i = 0; i < 4; ++i) Click(page, "btnMemFastForward");
    QCOMPARE(start->text(), QString("Start = 3000"));
    QCOMPARE(Lines(page, "Memo1")[0].left(5), QString("3000:"));
  }

  void linesAfterFFF0ContinueAtZero() {
    for (int a = 0; a < 65536; ++a) Machine->Z80Memory[a] = static_cast<uint8_t>(a ^ (a >> 8));
    TMemPage page(*Machine);
    // Setting the view start directly shows that Display memory draws from the current start
    // rather than going back to 0000h.
    page.View.MemViewStart = 0xFF80;
    Click(page, "btnDisplayMemory");
    const QStringList lines = Lines(page, "Memo1");
    QCOMPARE(lines[7], QString("FFF0: 0F 0E 0D 0C 0B 0A 09 08 07 06 05 04 03 02 01 00"));
    QCOMPARE(lines[8], QString("0000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"));
    QCOMPARE(lines[9].left(5), QString("0010:"));
  }

  void asciiViewShowsCharacters() {
    // The six bytes are 'A', 'B', a space, 7Fh, 80h and '~'; the literal's closing zero is not
    // copied. In the ASCII view each byte takes three columns: printable characters appear as
    // themselves, the space as a blank cell, and 7Fh, 80h and the zeros after them as '.'.
    const char text[] = "AB \x7f\x80~";
    for (int i = 0; i < 6; ++i) Machine->Z80Memory[0x0100 + i] = static_cast<uint8_t>(text[i]);
    TMemPage page(*Machine);
    // Moves the start to 0100h, where the bytes were written.
    Click(page, "btnMemForward");
    // Choosing a radio button both clears View.MemViewHex and redraws at once, without Display
    // memory; choosing Hex again redraws in hex.
    Click(page, "RadioGroup1Ascii");
    QVERIFY(!page.View.MemViewHex);
    QCOMPARE(Lines(page, "Memo1")[0],
             QString("0100:  A  B     .  .  ~  .  .  .  .  .  .  .  .  .  ."));
    Click(page, "RadioGroup1Hex");
    QCOMPARE(Lines(page, "Memo1")[0].left(20), QString("0100: 41 42 20 7F 80"));
  }

  // The whole 64K array is checked, not just the shown page, and clearing gives no message.
  void clearMemoryZeroesEverythingAndRedraws() {
    Machine->Z80Memory.fill(0x5A);
    TMemPage page(*Machine);
    Click(page, "btnClearMemory");
    for (uint8_t b : Machine->Z80Memory) QCOMPARE(b, uint8_t(0));
    QCOMPARE(Lines(page, "Memo1")[0], QString("0000:") + QString(" 00").repeated(16));
    QVERIFY(Platform.Messages.empty());
  }

  // The patch is made only when the byte at the address equals "Current value". The first try
  // finds 3Eh, so it is refused with a message naming the address in $ form. The byte is then set
  // to C3h behind the page's back, and the same fields now patch it to 00h. The memo still shows
  // the text captured before, so a patch does not redraw the view.
  void patchChangesTheByteOnlyWhenTheCurrentValueMatches() {
    Machine->Z80Memory[0x0100] = 0x3E;
    TMemPage page(*Machine);
    Click(page, "btnDisplayMemory");
    const QString before = Find<QPlainTextEdit>(page, "Memo1")->toPlainText();
    Retype(page, "Edit3", "0100");
    Retype(page, "Edit4", "C3");
    Retype(page, "Edit5", "00");
    Click(page, "btnPatch");
    QCOMPARE(Machine->Z80Memory[0x0100], uint8_t(0x3E));  // 3Eh is not C3h
    // The user is told so.
    QCOMPARE(Platform.Messages, std::vector<std::string>{"Memory Patcher: the byte at $0100 is 3E, not C3 as "
                                                          "\"Current value\" says; nothing was patched."});
    Platform.Messages.clear();

    Machine->Z80Memory[0x0100] = 0xC3;
    Click(page, "btnPatch");
    QCOMPARE(Machine->Z80Memory[0x0100], uint8_t(0x00));
    // A patch that is made is not reported, and the view is not redrawn.
    QVERIFY(Platform.Messages.empty());
    QCOMPARE(Find<QPlainTextEdit>(page, "Memo1")->toPlainText(), before);
  }

  // What is typed stays whole: every notation of 0100h patches 0100h, and a
  // text too long for an address is refused with a message, never cut.
  void patcherFieldsKeepWhatIsTyped() {
    // Each row gives the three field texts and whether the byte at 0100h changes. $, 0x, a
    // trailing h and # (decimal: #256 = 100h, #195 = C3h, #0 = 0) all work, and plain digits are
    // hex. Leading zeros are fine for byte values ("0C3", "0000"), but the five-digit "$01000",
    // the over-16-bit "$10100" and the new value "100" (100h, more than a byte) are refused.
    const struct {
      const char *Address, *Current, *New;
      bool Patched;
    } cases[] = {{"$0100", "C3", "00", true},     {"0x0100", "0xc3", "$00", true}, {"0100h", "c3h", "00", true},
                 {"#256", "#195", "#0", true},     {"$01000", "C3", "00", false},   {"$10100", "C3", "00", false},
                 {"0100", "0C3", "0000", true},    {"0100", "C3", "100", false}};
    for (const auto& c : cases) {
      Machine->Z80Memory.fill(0);
      Machine->Z80Memory[0x0100] = 0xC3;
      Platform.Messages.clear();
      TMemPage page(*Machine);
      // The page is shown so the setFocus calls below take effect before typing.
      page.show();
      // Comparing each field's text with what was typed shows no field shortened or altered the
      // input, so any refusal comes from the patch handling itself.
      for (const auto& [name, text] : {std::pair{"Edit3", c.Address}, {"Edit4", c.Current}, {"Edit5", c.New}}) {
        QLineEdit* edit = Find<QLineEdit>(page, name);
        edit->setFocus();
        QTest::keyClicks(edit, QString::fromLatin1(text));
        QCOMPARE(edit->text(), QString::fromLatin1(text));
      }
      Click(page, "btnPatch");
      // On failure, the report gives the address text and the first message, if there is one.
      QVERIFY2(Machine->Z80Memory[0x0100] == (c.Patched ? 0x00 : 0xC3),
               qPrintable(QString::fromLatin1(c.Address) + QStringLiteral(": ") +
                          QString::fromStdString(Platform.Messages.empty() ? "" : Platform.Messages[0])));
      // 0010h and 1000h must stay zero, so a refused address was not written to any other place
      // either.
      QCOMPARE(Machine->Z80Memory[0x0010], uint8_t(0));
      QCOMPARE(Machine->Z80Memory[0x1000], uint8_t(0));
      // A refused row shows exactly one message; a patch that is made shows none.
      QCOMPARE(Platform.Messages.size(), size_t(c.Patched ? 0 : 1));
    }

    // The initial texts are no addresses: the patch is refused with a
    // message, and address 0000h is left alone.
    TMemPage fresh(*Machine);
    // The fresh page's fields hold their initial, empty texts; 77h is placed at 0000h so that an
    // empty address read as zero would show up as a changed byte.
    Platform.Messages.clear();
    Machine->Z80Memory[0x0000] = 0x77;
    Click(fresh, "btnPatch");
    QCOMPARE(Machine->Z80Memory[0x0000], uint8_t(0x77));
    QCOMPARE(Platform.Messages.size(), size_t{1});
  }

  // The rows give the expected signed text for the low 16 bits: FFFFh is −1 and 8000h is −32768,
  // 10000h shows 0 beside 65536, and 7FFFh leaves the signed label empty. An empty decimal marks a
  // row that must be refused.
  void hexToDecimal_data() {
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("signedValue");
    QTest::newRow("FFFF") << "FFFF" << "65535" << "-1";
    QTest::newRow("7FFF") << "7FFF" << "32767" << "";
    QTest::newRow("8000") << "8000" << "32768" << "-32768";
    QTest::newRow("10000") << "10000" << "65536" << "0";
    // Not a number: refused with a message, the result fields stay.
    QTest::newRow("not hex") << "12G4" << "" << "";
  }

  // For the refused row, both result fields are compared with their values before the click, and
  // the single message must quote the typed text.
  void hexToDecimal() {
    QFETCH(QString, hex);
    QFETCH(QString, decimal);
    QFETCH(QString, signedValue);
    TMemPage page(*Machine);
    const QString before = Find<QLineEdit>(page, "Edit7")->text();
    const QString signedBefore = Find<QLabel>(page, "Label10")->text();
    Retype(page, "Edit6", hex);
    Click(page, "btnHexToDecimal");
    if (decimal.isEmpty()) {
      QCOMPARE(Find<QLineEdit>(page, "Edit7")->text(), before);
      QCOMPARE(Find<QLabel>(page, "Label10")->text(), signedBefore);
      QCOMPARE(Platform.Messages.size(), size_t{1});
      QVERIFY(Platform.Messages[0].find("\"12G4\"") != std::string::npos);
      return;
    }
    QCOMPARE(Find<QLineEdit>(page, "Edit7")->text(), decimal);
    QCOMPARE(Find<QLabel>(page, "Label10")->text(), signedValue);
  }

  // ---- Disk snoop ---------------------------------------------------------

  void snoopPageStartsWithItsInitialTexts() {
    // The dialog is declared before the page, so it is destroyed after it.
    TOpenDialog dialog;
    TDiskSnoopPage page(*Machine, dialog);
    QCOMPARE(Find<QPlainTextEdit>(page, "Memo2")->toPlainText(), QString());
    QCOMPARE(Find<QGroupBox>(page, "RadioGroup2")->title(), QString("Show as"));
    QCOMPARE(Find<QRadioButton>(page, "RadioGroup2Hex")->text(), QString("Hex"));
    QCOMPARE(Find<QRadioButton>(page, "RadioGroup2Ascii")->text(), QString("Ascii"));
    QVERIFY(Find<QRadioButton>(page, "RadioGroup2Hex")->isChecked());
    const struct {
      const char *Name, *Caption;
    } buttons[] = {{"btnPreviousTrack", "<< T"}, {"btnPreviousSector", "<< S"},
                   {"btnDiskRead", "Disk read"}, {"btnNextSector", "S >>"},
                   {"btnNextTrack", "T >>"},     {"btnOpenDiskFile", "Open Disk file"}};
    for (const auto& b : buttons)
      QCOMPARE(Find<QPushButton>(page, b.Name)->text(), QString(b.Caption));
  }

  // Chooser takes the place of the file dialog: it is given the drive's current image path as the
  // proposal and returns the chosen file. Choosing sets drive 0's path but leaves the memo as it
  // was; Disk read then shows a heading plus eight lines of 16 bytes, 0000h to 0070h, for track 0,
  // sector 1.
  void openDiskFileThenReadShowsTheChosenImage() {
    const QString image = MakeImage("snoop.raw", 5);
    // This path is never opened; it only shows which path is offered to the Chooser.
    Machine->DiscDrives[0].ImagePath = "/nowhere/ucsdI5-1.RAW";
    TOpenDialog dialog;
    QString proposed;
    dialog.Chooser = [&](const QString& file) -> std::optional<QString> {
      proposed = file;
      return image;
    };
    TDiskSnoopPage page(*Machine, dialog);
    Click(page, "btnOpenDiskFile");
    QCOMPARE(proposed, QString("/nowhere/ucsdI5-1.RAW"));
    QCOMPARE(QString::fromStdString(Machine->DiscDrives[0].ImagePath), image);
    QCOMPARE(Find<QPlainTextEdit>(page, "Memo2")->toPlainText(), QString());  // not redrawn
    QCOMPARE(Machine->CurrentDrive, 0);

    Click(page, "btnDiskRead");
    const QStringList lines = Lines(page, "Memo2");
    QCOMPARE(lines.size(), 9);
    QCOMPARE(lines[0], QString("T= 0  S= 1"));
    QCOMPARE(lines[1], QString("0000:") + QString(" 00").repeated(16));
    QCOMPARE(lines[8].left(5), QString("0070:"));
    QVERIFY(Platform.Messages.empty());
  }

  // OpenDriveImage returns 0 when the image opens. In this trace, "<< S" on sector 1 of track 0
  // wraps to sector 26 of the same track (record 25, 19h), "<< T" on track 0 stays put, and "T >>"
  // keeps the sector. "S >>" from sector 26 moves to track 4 sector 1, which is record 4 × 26 =
  // 104, 68h, while "<< S" from sector 1 of track 4 goes back to sector 26 of track 3.
  void stepsThroughSectorsAndTracks() {
    Machine->DiscDrives[0].ImagePath = MakeImage("steps.raw", 6).toStdString();
    QCOMPARE(OpenDriveImage(Machine->DiscDrives[0]), 0);
    TOpenDialog dialog;
    TDiskSnoopPage page(*Machine, dialog);
    auto heading = [&] { return Lines(page, "Memo2")[0]; };
    // Characters 6 and 7 of the first data line are its first byte, just after "0000: ".
    auto firstByte = [&] { return Lines(page, "Memo2")[1].mid(6, 2); };

    Click(page, "btnPreviousSector");  // "<< S" on T0 S1
    QCOMPARE(heading(), QString("T= 0  S= 26"));
    QCOMPARE(firstByte(), QString("19"));  // record 25
    Click(page, "btnPreviousTrack");  // "<< T" on track 0
    QCOMPARE(heading(), QString("T= 0  S= 26"));
    for (int i = 0; i < 3; ++i) Click(page, "btnNextTrack");
    QCOMPARE(heading(), QString("T= 3  S= 26"));
    Click(page, "btnNextSector");  // "S >>" on S26 of T3
    QCOMPARE(heading(), QString("T= 4  S= 1"));
    QCOMPARE(firstByte(), QString("68"));  // record 104
    Click(page, "btnNextSector");
    QCOMPARE(heading(), QString("T= 4  S= 2"));
    Click(page, "btnPreviousSector");
    Click(page, "btnPreviousSector");
    QCOMPARE(heading(), QString("T= 3  S= 26"));
    QVERIFY(Platform.Messages.empty());
  }

  void asciiViewRedrawsTheSameSector() {
    const QString image = Folder.filePath("ascii.raw");
    {
      // The inner braces close the stream, flushing the one-record image before the drive opens
      // it.
      std::ofstream out(image.toStdString(), std::ios::binary);
      std::string record(DiscRecordSize, 'x');
      record[0] = 0x20;
      record[1] = 0x1A;
      record[2] = 'A';
      out << record;
    }
    Machine->DiscDrives[0].ImagePath = image.toStdString();
    QCOMPARE(OpenDriveImage(Machine->DiscDrives[0]), 0);
    TOpenDialog dialog;
    TDiskSnoopPage page(*Machine, dialog);
    Click(page, "btnDiskRead");
    QCOMPARE(Lines(page, "Memo2")[1].left(15), QString("0000: 20 1A 41 "));
    Click(page, "RadioGroup2Ascii");
    QCOMPARE(Lines(page, "Memo2")[0], QString("T= 0  S= 1"));
    // The ASCII view redraws the same sector with the same heading; the space shows as a blank
    // cell and the control byte 1Ah as '.'.
    QCOMPARE(Lines(page, "Memo2")[1].left(15), QString("0000:     .  A "));
    QCOMPARE(Lines(page, "Memo2")[8], QString("0070:") + QString("  x").repeated(16));
  }

  // With two tracks, track 1 reads normally. The next step to track 2 fails with an "I/O error"
  // message naming the position, and the memo keeps the old view even though SnoopTrack has
  // already moved to 2. "<< T" then reads track 1 again, without a new message.
  void trackPastTheEndTellsTheUserAndKeepsTheView() {
    Machine->DiscDrives[0].ImagePath = MakeImage("short.raw", 2).toStdString();
    QCOMPARE(OpenDriveImage(Machine->DiscDrives[0]), 0);
    TOpenDialog dialog;
    TDiskSnoopPage page(*Machine, dialog);
    Click(page, "btnNextTrack");
    const QString shown = Find<QPlainTextEdit>(page, "Memo2")->toPlainText();
    QVERIFY(shown.startsWith("T= 1  S= 1"));

    Click(page, "btnNextTrack");  // track 2 does not exist
    QCOMPARE(Platform.Messages.size(), size_t(1));
    QVERIFY(QString::fromStdString(Platform.Messages[0]).contains("I/O error"));
    QVERIFY(QString::fromStdString(Platform.Messages[0]).contains("T= 2  S= 1"));
    QCOMPARE(Find<QPlainTextEdit>(page, "Memo2")->toPlainText(), shown);
    QCOMPARE(page.Snoop.SnoopTrack, 2);

    Click(page, "btnPreviousTrack");  // "<< T" leads back
    QCOMPARE(Find<QPlainTextEdit>(page, "Memo2")->toPlainText(), shown);
    QCOMPARE(Platform.Messages.size(), size_t(1));
  }

  // With no image open on the current drive, Disk read shows a message naming #4 and draws
  // nothing. With no drive selected, "S >>" still moves on to sector 2 and writes "No drive
  // selected" into the memo instead of showing a message.
  void readWithoutAnImageOrADrive() {
    TOpenDialog dialog;
    TDiskSnoopPage page(*Machine, dialog);
    Click(page, "btnDiskRead");  // drive #4 has no open image
    QCOMPARE(Platform.Messages.size(), size_t(1));
    QVERIFY(QString::fromStdString(Platform.Messages[0]).contains("#4"));
    QCOMPARE(Find<QPlainTextEdit>(page, "Memo2")->toPlainText(), QString());

    Machine->CurrentDrive = NoDriveSelected;
    Click(page, "btnNextSector");
    QCOMPARE(Lines(page, "Memo2"), QStringList({"T= 0  S= 2", "No drive selected"}));
    QCOMPARE(Platform.Messages.size(), size_t(1));
  }

  void readFollowsTheDriveTheProgramSelected() {
    // Offsets 40h and 50h tell the two images apart by their first byte; reading 50h proves the
    // page reads from Machine->CurrentDrive rather than always from drive 0.
    Machine->DiscDrives[0].ImagePath = MakeImage("four.raw", 1, 0x40).toStdString();
    Machine->DiscDrives[1].ImagePath = MakeImage("five.raw", 1, 0x50).toStdString();
    QCOMPARE(OpenDriveImage(Machine->DiscDrives[0]), 0);
    QCOMPARE(OpenDriveImage(Machine->DiscDrives[1]), 0);
    Machine->CurrentDrive = 1;
    TOpenDialog dialog;
    TDiskSnoopPage page(*Machine, dialog);
    Click(page, "btnDiskRead");
    QCOMPARE(Lines(page, "Memo2")[1].mid(6, 2), QString("50"));
  }

  void openDiskFileCancelledOrFailing() {
    const QString image = MakeImage("kept.raw", 1, 0x11);
    Machine->DiscDrives[0].ImagePath = image.toStdString();
    QCOMPARE(OpenDriveImage(Machine->DiscDrives[0]), 0);
    TOpenDialog dialog;
    // A Chooser that returns nothing acts as a cancel: the drive's path and its open image stay,
    // and no message is shown.
    dialog.Chooser = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    TDiskSnoopPage page(*Machine, dialog);
    Click(page, "btnOpenDiskFile");
    QCOMPARE(QString::fromStdString(Machine->DiscDrives[0].ImagePath), image);
    QVERIFY(Machine->DiscDrives[0].IsOpen());
    QVERIFY(Platform.Messages.empty());

    // A folder exists but is no image: the user is told.
    dialog.Chooser = [&](const QString&) -> std::optional<QString> { return Folder.path(); };
    Click(page, "btnOpenDiskFile");
    QCOMPARE(Platform.Messages.size(), size_t(1));
    QVERIFY(QString::fromStdString(Platform.Messages[0]).contains(Folder.path()));
    QVERIFY(!Machine->DiscDrives[0].IsOpen());
  }

  // ---- Help and About -----------------------------------------------------

  void helpBox() {
    // The topics are checked as substrings of the help text; "Run to\n  cursor" includes its line
    // break and indent, so the help text must wrap at exactly that point.
    THelpForm help;
    QCOMPARE(help.windowTitle(), QString("Help"));
    QCOMPARE(help.size(), QSize(477, 507));
    QVERIFY(help.isModal());
    auto* text = Find<QPlainTextEdit>(help, "Memo1");
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    const QString words = text->toPlainText();
    for (const char* topic : {"Drive #4:", "PASCAL.COM", "Load Z80 Machine Code", "Run Z80",
                              "Enable single step", "Step", "Do call", "Show Z80 State",
                              "MEM page", "Disk snoop", "Save labels", "WBOOT", "WRITE",
                              "FF2Ah", "FF00h + 3(k+1)", "ESC Y", "ESC ESC row ; column H",
                              "RS, column+31, row+31", "ESC =, row+32, column+32", "pz80-run",
                              // the dock, its buttons and keys, the number syntax, the images' keys
                              "Debugger dock", "View > Debugger", "Continue (F5)", "Step over (F10)",
                              "Step out (Shift+F11)", "Run to\n  cursor (Ctrl+F10)", "Step back (Shift+F10)",
                              "Run back", "Record history", "watchpoints", "#256", "Ctrl-Z accepts", "Ctrl-C is the break key"})
      QVERIFY2(words.contains(topic), topic);
    auto* ok = Find<QPushButton>(help, "OKButton");
    QCOMPARE(ok->text(), QString("OK"));
    QVERIFY(ok->isDefault());
    // open() shows the modal dialog without blocking, unlike exec(), so the test can go on to
    // click OK, which hides it with the Accepted result.
    help.open();
    QVERIFY(help.isVisible());
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(!help.isVisible());
    QCOMPARE(help.result(), int(QDialog::Accepted));
  }

  void aboutBox() {
    TAboutBox about;
    QCOMPARE(about.windowTitle(), QString("About"));
    QCOMPARE(about.size(), QSize(386, 479));
    QVERIFY(about.isModal());
    const QString words = Find<QPlainTextEdit>(about, "Memo1")->toPlainText();
    // The memo must begin with "pz80 " followed by the build's PZ80_VERSION, and the version
    // itself is compared as well.
    QVERIFY(words.startsWith(QString("pz80 ") + PZ80_VERSION));
    QCOMPARE(QString(PZ80_VERSION), QString("1.0.0"));
    QVERIFY(!Find<QLabel>(about, "ProgramIcon")->pixmap().isNull());
    auto* ok = Find<QPushButton>(about, "OKButton");
    QVERIFY(ok->isDefault());
    about.open();
    // Return on the dialog activates its default button, OK, which closes the box.
    QTest::keyClick(&about, Qt::Key_Return);  // the default button
    QVERIFY(!about.isVisible());
  }
};

// QTEST_MAIN creates the application object that widgets need and runs every private slot as a
// test; the .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestPages)
#include "test_pages_qt.moc"
