// Folder drives in the window: "Folder..." beside a drive button makes the
// drive a host folder (its labels name it; an image picked afterwards takes
// the drive back), the Load's command tail reaches the program's page zero,
// and a program run as a command reads and writes the folder's files. The
// new controls sit inside the drive group and the load group, so the
// window's least size stays what it was. Closing the window during a run
// leaves the files the program wrote whole.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "host/run_control.h"
#include "ui/form_controls_qt.h"
#include "ui/settings_qt.h"
#include "tests/gui/window_test_support.h"

class TestFolderWindow : public TWindowTest {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(MakeFolderAndPlatform());
    MakeWindow();
  }
  void cleanup() { EndWindow(); }

  void folderButtonMakesTheDriveAFolder() {
    const QString folder = dir_->filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(folder));
    TForm1& form = Form();
    answer_ = folder;
    Click("btnFolder5");
    QCOMPARE(M().BdosFiles.Folders[1].Path, QDir(folder).absolutePath().toStdString());
    QVERIFY(!M().BdosFiles.Folders[1].ReadOnly);
    QVERIFY(M().DiscDrives[1].ImagePath.empty());
    QCOMPARE(LabelText("Label9"), QStringLiteral("work/"));
    QCOMPARE(LabelText("Label17"), QStringLiteral("folder in ") + QDir(dir_->path()).absolutePath() + "/");
    // Cancelled: nothing changes.
    answer_.reset();
    Click("btnFolder5");
    QVERIFY(M().BdosFiles.Folders[1].Attached());
    // An image picked for the drive takes it back from the folder.
    answer_ = WriteFile(QStringLiteral("b.dsk"), Bytes(128, 0xE5));
    Click("btnDrive5");
    QVERIFY(!M().BdosFiles.Folders[1].Attached());
    QCOMPARE(M().DiscDrives[1].ImagePath, answer_->toStdString());
    QCOMPARE(LabelText("Label9"), QStringLiteral("b.dsk"));
    // A file is no folder.
    messages_.clear();
    QVERIFY(!form.UseFolder(2, *answer_, false));
    QCOMPARE(messages_, std::vector<std::string>{"Cannot use folder " + answer_->toStdString() + ": it is not a folder"});
    QVERIFY(!M().BdosFiles.Folders[2].Attached());
  }

  // A folder too long for the label beside a drive is cut in its middle with
  // an ellipsis, its start and last folder on view; the label's text (and
  // its tooltip) stay whole. Images and folder drives alike.
  void aLongFolderIsElidedWithAnEllipsis_data() {
    QTest::addColumn<bool>("folderDrive");
    QTest::newRow("image") << false;
    QTest::newRow("folder drive") << true;
  }
  void aLongFolderIsElidedWithAnEllipsis() {
    QFETCH(bool, folderDrive);
    const QString deep = dir_->filePath(QStringLiteral("a-rather-long-folder-name/with-another-inside/lastone"));
    QVERIFY(QDir().mkpath(deep));
    if (folderDrive) {
      answer_ = deep + QStringLiteral("/disc");
      QVERIFY(QDir().mkpath(*answer_));
      Click("btnFolder5");
    } else {
      answer_ = WriteFile(QStringLiteral("a-rather-long-folder-name/with-another-inside/lastone/b.dsk"), Bytes(128, 0xE5));
      Click("btnDrive5");
    }
    const QString whole = (folderDrive ? QStringLiteral("folder in ") : QStringLiteral("in ")) + deep + "/";
    auto* label = qobject_cast<QLabel*>(Find<QLabel>("Label17"));
    QCOMPARE(label->text(), whole);
    auto* elided = dynamic_cast<form_controls::TElidedLabel*>(label);
    QVERIFY2(elided, "the folder label cuts its text with an ellipsis");
    const QString shown = elided->ShownText();
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY2(shown.startsWith(whole.left(4)) && shown.endsWith(QStringLiteral("lastone/")), qPrintable(shown));
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
  }

  // With drive A: a folder, "Load Z80 Machine Code" opens there, proposing
  // no file of the program's own folder, even when programs were last loaded
  // from elsewhere.
  void loadOpensInDriveAsFolder_data() {
    QTest::addColumn<bool>("rememberedElsewhere");
    QTest::newRow("nothing remembered") << false;
    QTest::newRow("programs last loaded elsewhere") << true;
  }
  void loadOpensInDriveAsFolder() {
    QFETCH(bool, rememberedElsewhere);
    const QString folder = dir_->filePath(QStringLiteral("mine"));
    const QString elsewhere = dir_->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(elsewhere));
    RememberFolder(TFilePurpose::Program, rememberedElsewhere ? elsewhere : QString());
    answer_ = folder;
    Click("btnFolder4");
    answer_.reset();
    Click("btnLoadCode");
    QCOMPARE(Form().OpenDialog1.LastSetup.Folder, QDir(folder).absolutePath());
    QCOMPARE(Form().OpenDialog1.LastSetup.File, QString());
  }

  // TAILDUMP.COM loaded with a command tail, run as a command on a folder:
  // its page zero as CP/M's command processor makes it.
  void loadTakesACommandTail() {
    const QString folder = dir_->filePath(QStringLiteral("a"));
    QVERIFY(QDir().mkpath(folder));
    answer_ = folder;
    Click("btnFolder4");
    Find<QLineEdit>("EditCommandTail")->setText(QStringLiteral("b:=a:*.com[v]"));
    answer_ = QStringLiteral(PZ80_TAIL_DUMP_COM);
    Click("btnLoadCode");
    const std::string tail = " B:=A:*.COM[V]";
    QCOMPARE(int(M().Z80Memory[0x80]), int(tail.size()));
    QCOMPARE(std::string(M().Z80Memory.begin() + 0x81, M().Z80Memory.begin() + 0x81 + long(tail.size())), tail);
    QCOMPARE(int(M().Z80Memory[0x5C]), 2);
    QCOMPARE(int(M().Z80Memory[0x6C]), 0);
    std::string out;
    M().OnConsoleOutput = [&](std::string_view text) { out += text; };
    Click("btnRunZ80");
    QCOMPARE(M().StopReason, TStopReason::WarmBoot);
    QVERIFY2(out.find("[02202020202020202020202000000000") == 0, out.c_str());
  }

  // A program run in the window on a folder drive: it makes a file there,
  // writes a record and closes it; the trace page names the calls.
  void aProgramWritesTheFolder() {
    const QString folder = dir_->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    answer_ = folder;
    Click("btnFolder4");
    Find<QLineEdit>("EditCommandTail")->setText(QStringLiteral("result.txt"));
    Bytes program = {
        0x21, 0x80, 0x00,        // LD HL,0080h: a record of '*'
        0x36, '*', 0x2C, 0x20, 0xFB,  // LD (HL),'*'; INC L; JR NZ
        0x11, 0x5C, 0x00, 0x0E, 22, 0xCD, 0x05, 0x00,  // make RESULT.TXT (FCB 1)
        0x11, 0x5C, 0x00, 0x0E, 21, 0xCD, 0x05, 0x00,  // write a record
        0x11, 0x5C, 0x00, 0x0E, 16, 0xCD, 0x05, 0x00,  // close
        0xC3, 0x00, 0x00,
    };
    Load(program);
    Click("btnRunZ80");
    QCOMPARE(M().StopReason, TStopReason::WarmBoot);
    QFile result(folder + QStringLiteral("/result.txt"));
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll(), QByteArray(128, '*'));
    QVERIFY2(M().Output.TraceText.find("BDOS 22 make A:RESULT.TXT -> 00\r\nBDOS 21 write A:RESULT.TXT record 0 -> 00"
                                       "\r\nBDOS 16 close A:RESULT.TXT -> 00\r\n") != std::string::npos,
             M().Output.TraceText.c_str());
  }

  // The window closed while a program writes a file without end: the file
  // holds whole records of what the program had written (it rewrites
  // records 0-511 with BDOS 34, each pass with the pass's number, so the
  // first k records hold pass v and the rest pass v - 1).
  void closingTheWindowLeavesWholeFiles() {
    const QString folder = dir_->filePath(QStringLiteral("log"));
    QVERIFY(QDir().mkpath(folder));
    answer_ = folder;
    Click("btnFolder4");
    Find<QLineEdit>("EditCommandTail")->setText(QStringLiteral("log.dat"));
    Bytes program = {
        0x11, 0x5C, 0x00, 0x0E, 22, 0xCD, 0x05, 0x00,  // make LOG.DAT
        0xAF, 0x32, 0x40, 0x00,                        // XOR A; LD (0040h),A: the pass
        0x21, 0x00, 0x00, 0x22, 0x7D, 0x00, 0x32, 0x7F, 0x00,  // r0-r2 = 0
        0x3A, 0x40, 0x00, 0x21, 0x80, 0x00,            // loop: LD A,(0040h); LD HL,0080h
        0x77, 0x2C, 0x20, 0xFC,                        // fill the record with the pass
        0x11, 0x5C, 0x00, 0x0E, 34, 0xCD, 0x05, 0x00,  // write random
        0x2A, 0x7D, 0x00, 0x23, 0x7C, 0xFE, 0x02,      // the next record; 512?
        0x20, 0x0A, 0x21, 0x00, 0x00, 0x3A, 0x40, 0x00, 0x3C, 0x32, 0x40, 0x00,  // then record 0, next pass
        0x22, 0x7D, 0x00, 0xC3, 0x15, 0x01,            // JP loop
    };
    Load(program);
    TScript script(Form(), {
        {[&] { return M().RunInProgress && M().State.Cycles > 40'000'000; }, [&] { Form().close(); }},
    });
    Click("btnRunZ80");
    QVERIFY(script.Finished());
    QVERIFY(!M().RunInProgress);
    QFile log(folder + QStringLiteral("/log.dat"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray data = log.readAll();
    QCOMPARE(data.size(), 512 * 128);
    const char first = data[0];
    int k = 0;
    while (k < 512 && data[k * 128] == first) ++k;
    for (int r = 0; r < 512; ++r) {
      QCOMPARE(data.mid(r * 128, 128), QByteArray(128, data[r * 128]));
      QCOMPARE(data[r * 128], r < k ? first : char(first - 1));
    }
  }

  // The folder buttons lie inside the drive group, beside their drive
  // buttons, and the tail's field inside the load group: neither group, nor
  // the window, needs more room than before.
  void theNewControlsFitTheirGroups() {
    Form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form()));
    for (int d = 0; d < DiscDriveCount; ++d) {
      QPushButton* drive = Form().DriveButtons[d];
      QPushButton* folder = Form().FolderButtons[d];
      QWidget* group = folder->parentWidget();
      QVERIFY(group->rect().contains(folder->geometry()));
      QCOMPARE(folder->y(), drive->y());
      QVERIFY(folder->x() >= drive->x() + drive->width());
      for (QLabel* label : {Form().DriveNameLabels[d], Form().DriveFolderLabels[d]}) {
        QVERIFY(label->x() + label->width() <= folder->x());
        QVERIFY(group->rect().contains(label->geometry()));
      }
      QVERIFY(folder->fontMetrics().horizontalAdvance(folder->text()) + 8 <= folder->width());
    }
    QLineEdit* tail = Find<QLineEdit>("EditCommandTail");
    QVERIFY(tail->parentWidget()->rect().contains(tail->geometry()));
  }
};

QTEST_MAIN(TestFolderWindow)
#include "test_folder_window_qt.moc"
