// The main window driven as a user drives it: buttons clicked, keys typed,
// files picked through the open dialog's Chooser. Modal messages go to a
// recording function. A run happens inside the "Run Z80" click, so whatever
// the user does during a run (Step, Stop, typing) is done by a script of
// timer-driven steps that runs inside the run's own message processing.
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "host/run_control.h"
#include "ui/help_about_qt.h"
#include "platform/platform_qt.h"
#include "terminal/crt_widget_qt.h"
#include "terminal/deft_edit_qt.h"
#include "ui/main_window_qt.h"
#include "widgets/sort_grid_qt.h"
#include "tests/gui/window_test_support.h"

namespace {

// Reads two keys through BDOS 1 and one through BIOS CONIN into 0200h..0202h.
const Bytes KeysProgram = {
    0x31, 0x00, 0xF0,  // 0100 LD SP,F000h
    0x0E, 0x01,        // 0103 LD C,1
    0xCD, 0x05, 0x00,  // 0105 CALL 0005h
    0x32, 0x00, 0x02,  // 0108 LD (0200h),A
    0x0E, 0x01,        // 010B LD C,1
    0xCD, 0x05, 0x00,  // 010D CALL 0005h
    0x32, 0x01, 0x02,  // 0110 LD (0201h),A
    0x21, 0x09, 0xFF,  // 0113 LD HL,FF09h
    0xCD, 0x09, 0xFF,  // 0116 CALL FF09h   (CONIN)
    0x32, 0x02, 0x02,  // 0119 LD (0202h),A
    0xC3, 0x00, 0x00,  // 011C JP 0000h
};

const Bytes StepProgram = {
    0x00,              // 0100 NOP
    0x00,              // 0101 NOP
    0xCB, 0x00,        // 0102 RLC B
    0x00,              // 0104 NOP
    0xC3, 0x00, 0x00,  // 0105 JP 0000h
};

// Interrupts enabled: a loop with them disabled would end the run.
const Bytes LoopProgram = {
    0xFB,        // 0100 EI
    0x18, 0xFE,  // 0101 JR 0101h
};

// Selects disk B: through BIOS SELDSK.
const Bytes SelectDiskProgram = {
    0x31, 0x00, 0xF0,  // 0100 LD SP,F000h
    0x0E, 0x01,        // 0103 LD C,1
    0x21, 0x1B, 0xFF,  // 0105 LD HL,FF1Bh
    0xCD, 0x1B, 0xFF,  // 0108 CALL FF1Bh   (SELDSK)
    0xC3, 0x00, 0x00,  // 010B JP 0000h
};

const Bytes CallProgram = {
    0xCD, 0x06, 0x01,  // 0100 CALL 0106h
    0xFB,              // 0103 EI
    0x18, 0xFE,        // 0104 JR 0104h
    0x3C,              // 0106 INC A
    0xC9,              // 0107 RET
};  // run with SP set by the test

}  // namespace

class TestMainWindow : public TWindowTest {
  Q_OBJECT

 private:
  std::vector<QString> proposals_;  // files the open dialog was asked to propose

  QPushButton* Btn(const char* name) { return Find<QPushButton>(name); }
  QAction* MenuItem(const char* name) { return Find<QAction>(name); }

  void AddBreakpoint(const QString& address) {
    Find<QLineEdit>("Edit1")->setText(address);
    Click("Button3");
  }

  // Keys to whatever has the focus, one by one, as a typist's keys go: the
  // first key typed on a grid cell opens its editor, which takes the rest.
  static void Type(const char* keys) {
    for (const char* k = keys; *k; ++k) QTest::keyClick(QApplication::focusWidget(), *k);
  }

 private slots:
  void init() {
    QVERIFY(MakeFolderAndPlatform());
    proposals_.clear();
    MakeWindow();
    // The scripts below wait for a run to be well under way by its count.
    form_->Machine.CountInstructions = true;
    form_->OpenDialog1.Chooser = [this](const QString& proposed) {
      proposals_.push_back(proposed);
      return answer_;
    };
    QVERIFY(ShowWindow());
  }

  void cleanup() { EndWindow(); }

  // ---- start-up ------------------------------------------------------------------

  void startUpShowsTheFolderAndTheDefaults() {
    const std::string folder = QCoreApplication::applicationDirPath().toStdString();
    QCOMPARE(messages_, std::vector<std::string>{folder});
    QCOMPARE(M().ProgramDir, folder);
    QCOMPARE(M().DiscDrives[0].ImagePath, folder + "/ucsdI5-1.RAW");
    QCOMPARE(M().DiscDrives[1].ImagePath, folder + "/*.raw");
    QCOMPARE(M().DiscDrives[2].ImagePath, std::string());
    QCOMPARE(M().DiscDrives[3].ImagePath, std::string());
    QCOMPARE(M().CurrentDrive, 0);

    QCOMPARE(M().Terminal.TerminalType, termVT52);
    QCOMPARE(LabelText("Label13"), QStringLiteral("Terminal = VT-52"));
    QVERIFY(Find<QGroupBox>("RadioGroup3")->findChildren<QRadioButton*>().at(3)->isChecked());
    // The pane has the rows "Terminal lines =" shows, from the start.
    QCOMPARE(M().CRT.ScreenSizeY, uint16_t{24});
    QCOMPARE(Find<TDeftEdit>("DeftEdit1")->text(), QString::number(M().CRT.ScreenSizeY));

    QCOMPARE(M().SingleStepEnabled, false);
    QCOMPARE(M().StepCounter, 0);
    QCOMPARE(M().PcodeBreakpoint, uint16_t{0});
    QCOMPARE(Btn("SpeedButton1")->text(), QStringLiteral("Enable single step"));
    QVERIFY(!Btn("SpeedButton1")->isChecked());

    // Initial texts of the controls.
    const std::vector<std::pair<const char*, const char*>> labels = {
        {"Status", "Status"}, {"Label8", "Z80 addr"}, {"Label1", "0"},
        {"Label2", "Not selected"}, {"Label9", "no image"}, {"Label14", "Terminal lines ="},
    };
    for (const auto& [name, caption] : labels) QCOMPARE(LabelText(name), QString::fromLatin1(caption));
    const std::vector<std::pair<const char*, const char*>> edits = {
        {"Edit1", "0"}, {"Edit2", "0100"}, {"Edit8", "0"}, {"Edit9", "0000"}};
    for (const auto& [name, initial] : edits)
      QCOMPARE(Find<QLineEdit>(name)->text(), QString::fromLatin1(initial));
    QCOMPARE(Find<TDeftEdit>("DeftEdit1")->text(), QStringLiteral("24"));
    QCOMPARE(Find<TDeftEdit>("DeftEdit1")->mode(), TDeftEdit::IntegerOnly);
    QCOMPARE(Find<QTabWidget>("PageControl1")->currentIndex(), 0);
    QStringList pages;
    for (int i = 0; i < Find<QTabWidget>("PageControl1")->count(); ++i)
      pages << Find<QTabWidget>("PageControl1")->tabText(i);
    QCOMPARE(pages, (QStringList{"DISC", "Z80 code", "MEM", "Disk snoop", "Trace", "Debug out"}));

    // The label grid: two headed columns, 150 rows.
    auto* grid = Find<TSortGrid>("StringGrid1");
    QCOMPARE(grid->rowCount(), 150);
    QCOMPARE(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Address"));
    QCOMPARE(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Label"));

    // The register pane holds its captions only; code and stack panes are empty.
    QCOMPARE(Row(M().RegisterCRT, 1).substr(1, 6), std::string("A  =  "));
    QCOMPARE(Row(M().RegisterCRT, 9).substr(1, 4), std::string("IR ="));
    QCOMPARE(Row(M().RegisterCRT, 6).substr(11, 8), std::string("SZ-H-PNC"));
    QCOMPARE(Row(M().AssemblerCRT, 2), std::string(53, ' '));

    // The panes are sized by their fonts; the window by its panels.
    QCOMPARE(Form().CRT->width(), 80 * M().CRT.CellWidth);
    QCOMPARE(Form().CRT->height(), 24 * M().CRT.LineHeight);
    QCOMPARE(Find<QWidget>("Panel2")->width(), 339);
    QCOMPARE(Find<QWidget>("Panel1")->height(), 40);
    QVERIFY(Find<QWidget>("Panel3")->width() >= 658);

    // Every menu item is there with its caption.
    const std::vector<std::pair<const char*, const char*>> items = {
        {"Loadcode1", "&Load code"}, {"N41", "#&4:"}, {"N101", "#&10:"}, {"Quit1", "&Quit"},
        {"StartZ80emulatoratcurrentPC1", "&Start Z80 emulator at current PC"},
        {"sTopZ80emulator1", "s&Top Z80 emulator"}, {"ResetZ801", "&Reset Z80"},
        {"Help1", "&Help"}, {"About1", "&About"}, {"CopyCRTtoclip1", "Copy CRT to clip"}};
    for (const auto& [name, caption] : items) QCOMPARE(MenuItem(name)->text(), QString::fromLatin1(caption));
  }

  void controlsSitWhereTheFormPutsThem() {
    // Left, top, width, height on the parent; -1 where the control sizes itself.
    struct TPlace {
      const char* Name;
      int X, Y, W, H;
    };
    const TPlace places[] = {
        // bottom panel
        {"btnRunZ80", 8, 8, 297, 25}, {"btnStopZ80CPU", 320, 8, 121, 25}, {"btnResetZ80", 472, 8, 169, 25},
        {"LabelClock", 656, 13, -1, -1}, {"ClockBox", 692, 8, 97, 25},
        // left panel
        // (the three groups as large as their panes, whose fonts show every row
        // whole; the terminal below them)
        {"GroupBox6", 8, 0, 136, 276}, {"RegisterCRT", 8, 16, -1, -1}, {"GroupBox7", 144, 0, 334, 276},
        {"AssemblerCRT", 8, 16, -1, -1}, {"GroupBox8", 478, 0, 88, 276}, {"StackCRT", 8, 16, -1, -1},
        {"CRT", 8, 283, -1, -1}, {"SpeedButton2", 632, 42, 23, 22}, {"SpeedButton3", 632, 74, 23, 22},
        {"SpeedButton4", 632, 106, 23, 22}, {"SpeedButton5", 632, 138, 23, 22},
        // "DISC"
        {"btnDrive4", 8, 16, 121, 25}, {"btnDrive5", 8, 48, 121, 25}, {"btnDrive9", 8, 80, 121, 25},
        {"btnDrive10", 8, 112, 121, 25}, {"Label2", 136, 16, -1, -1}, {"Label9", 136, 48, -1, -1},
        {"Label11", 136, 80, -1, -1}, {"Label12", 136, 112, -1, -1}, {"Label16", 136, 32, -1, -1},
        {"Label17", 136, 64, -1, -1}, {"Label18", 136, 96, -1, -1}, {"Label19", 136, 128, -1, -1},
        {"btnLoadCode", 8, 16, 177, 25}, {"LoadCodeAddress", 8, 48, 209, 105}, {"Edit9", 136, 124, 41, 21},
        {"RadioGroup3", 16, 16, 289, 89}, {"Label13", 16, 108, -1, -1}, {"Label14", 176, 108, -1, -1},
        {"DeftEdit1", 256, 108, 33, 21}, {"LabelCursorKeys", 16, 136, -1, -1}, {"CursorKeysBox", 96, 132, 209, 25},
        {"SevenBitBox", 16, 160, -1, -1},
        // "Z80 code"
        {"ListBox1", 8, 8, 73, 97}, {"Button2", 8, 112, 145, 25}, {"Edit1", 8, 144, 65, 21},
        {"Label1", 80, 144, 80, 21}, {"Button3", 8, 180, 145, 25}, {"StringGrid1", 168, 8, 153, 289},
        {"btnSaveLabels", 168, 296, 153, 25}, {"Edit8", 0, 296, 73, 21},
        {"btnSetPcodeBreakPoint", 0, 324, 145, 25}, {"btnSetPC", 0, 356, 145, 25}, {"Edit2", 152, 360, 49, 21},
        {"btnShowState", 8, 392, 97, 25},
        // "Trace", "Debug out"
        {"TraceMemo", 0, 0, 321, 357}, {"Memo3", 0, 0, 313, 365}, {"ShowDebugOut", 16, 380, -1, -1},
        // "Single step stuff"
        {"btnShowState2", 8, 16, 97, 25}, {"ShowPC", 128, 16, -1, -1}, {"Label8", 230, 16, -1, -1},
        {"Status", 8, 51, -1, -1}, {"SpeedButton1", 16, 72, 113, 25}, {"btnStep", 150, 72, 75, 25},
        {"btnSubroutineCall", 238, 72, 75, 25},
    };
    QStringList misplaced;
    for (const TPlace& p : places) {
      const QRect at = Find<QWidget>(p.Name)->geometry();
      const QRect want(p.X, p.Y, p.W < 0 ? at.width() : p.W, p.H < 0 ? at.height() : p.H);
      if (at != want)
        misplaced << QStringLiteral("%1 at %2,%3 %4x%5")
                         .arg(QString::fromLatin1(p.Name))
                         .arg(at.x())
                         .arg(at.y())
                         .arg(at.width())
                         .arg(at.height());
    }
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced.join(QStringLiteral("; "))));
    // Captions of the buttons, boxes and groups.
    const std::vector<std::pair<const char*, const char*>> captions = {
        {"btnRunZ80", "Run Z80"}, {"btnStopZ80CPU", "Stop Z80 CPU"}, {"btnResetZ80", "Reset Z80"},
        {"btnDrive4", "Drive #4:"}, {"btnDrive5", "Drive #5:"}, {"btnDrive9", "Drive #9:"},
        {"btnDrive10", "Drive #10:"}, {"btnLoadCode", "Load Z80 Machine Code"},
        {"Button2", "Remove breakpoint"}, {"Button3", "Add break point"}, {"btnSaveLabels", "Save labels"},
        {"btnSetPcodeBreakPoint", "P-Code BPT"}, {"btnSetPC", "Set Z80 Program counter"},
        {"btnShowState", "Show Z80 State"}, {"btnShowState2", "Show CPU state"},
        {"SpeedButton1", "Enable single step"}, {"btnStep", "Step"}, {"btnSubroutineCall", "Do call"},
        {"ShowPC", "Show Z80 PC"}, {"ShowDebugOut", "Show Debug Out"},
        {"SpeedButton2", "A:"}, {"SpeedButton3", "B:"}, {"SpeedButton4", "C:"}, {"SpeedButton5", "D:"}};
    for (const auto& [name, caption] : captions)
      QCOMPARE(Find<QAbstractButton>(name)->text(), QString::fromLatin1(caption));
    const std::vector<std::pair<const char*, const char*>> groups = {
        {"GroupBox6", "CPU Registers"}, {"GroupBox7", "Z80 code: from PC for next 20 instructions"},
        {"GroupBox8", "CPU stack"}, {"GroupBox3", "Virtual disc drives"},
        {"GroupBox4", "Load machine code options"}, {"LoadCodeAddress", "Load code at"},
        {"GroupBox5", "Terminal types"}, {"RadioGroup3", "CRT Terminal emulation"},
        {"GroupBox9", "Single step stuff"}};
    for (const auto& [name, caption] : groups)
      QCOMPARE(Find<QGroupBox>(name)->title(), QString::fromLatin1(caption));
    QStringList loadItems;
    for (QAbstractButton* b : Find<QButtonGroup>("LoadCodeAddressItems")->buttons()) loadItems << b->text();
    QCOMPARE(loadItems, (QStringList{"0100H (for CP/M programs)", "0000H (programs that start at 0000)",
                                     "Specify load address"}));
    QVERIFY(Find<QButtonGroup>("LoadCodeAddressItems")->button(0)->isChecked());
    QStringList terminalItems;
    for (QAbstractButton* b : Find<QButtonGroup>("RadioGroup3Items")->buttons()) terminalItems << b->text();
    QCOMPARE(terminalItems, (QStringList{"None", "Soroc IQ120", "ADM-3A", "VT-52", "VT-100", "Terak"}));
    for (const char* name : {"Label2", "Label9", "Label11", "Label12", "Status"})
      QVERIFY2(Find<QLabel>(name)->font().bold(), name);
    QVERIFY(Find<QPlainTextEdit>("TraceMemo")->toPlainText().isEmpty());
    QVERIFY(Find<QPlainTextEdit>("Memo3")->toPlainText().isEmpty());
    QVERIFY(!Find<QCheckBox>("ShowDebugOut")->isChecked());
    QVERIFY(!Find<QCheckBox>("ShowPC")->isChecked());

    // Neighbours that the form puts close together do not cover each other.
    QVERIFY(Find<QWidget>("Label1")->geometry().bottom() < Find<QWidget>("Button3")->y());
    QCOMPARE(Find<QWidget>("PageControl1")->size(), QSize(337, 520));
    QCOMPARE(Find<QWidget>("GroupBox9")->height(), 107);
    QCOMPARE(Find<QWidget>("GroupBox3")->height(), 145);
    QCOMPARE(Find<QWidget>("GroupBox5")->height(), 182);
    QCOMPARE(Btn("btnLoadCode")->toolTip(), QStringLiteral("Load startup or Z80 boot code (usually pascal.com)"));
    QCOMPARE(Find<TDeftEdit>("DeftEdit1")->toolTip(), QStringLiteral("Usually 24"));
  }

  void menusHoldTheirItemsInOrder() {
    auto captions = [](const QList<QAction*>& actions) {
      QStringList texts;
      for (const QAction* a : actions)
        if (!a->isSeparator()) texts << a->text();
      return texts;
    };
    QCOMPARE(captions(Form().menuBar()->actions()), (QStringList{"&File", "&Z80", "&View", "&Help", "&About"}));
    QMenu* file = Form().menuBar()->actions().at(0)->menu();
    QVERIFY(file != nullptr);
    QCOMPARE(captions(file->actions()),
             (QStringList{"&Load code", "&Virtual Disc drives", "Reset &settings", "&Quit"}));
    QMenu* drives = file->actions().at(1)->menu();
    QVERIFY(drives != nullptr);
    QCOMPARE(captions(drives->actions()), (QStringList{"#&4:", "#&5:", "#&9:", "#&10:"}));
    QMenu* z80 = Form().menuBar()->actions().at(1)->menu();
    QVERIFY(z80 != nullptr);
    QCOMPARE(captions(z80->actions()), (QStringList{"&Start Z80 emulator at current PC",
                                                   "s&Top Z80 emulator", "&Reset Z80"}));
    // Help and About are items of the bar itself.
    QMenu* view = Form().menuBar()->actions().at(2)->menu();
    QVERIFY(view != nullptr);
    QCOMPARE(captions(view->actions()), QStringList{"&Debugger"});
    QVERIFY(Form().menuBar()->actions().at(3)->menu() == nullptr);
    QVERIFY(Form().menuBar()->actions().at(4)->menu() == nullptr);
    QCOMPARE(captions(Find<QMenu>("PopupMenu1")->actions()), (QStringList{"Copy CRT to clip", "Clear terminal"}));
  }

  // ---- loading -------------------------------------------------------------------

  void loadShowsPcListingVectorsAndLabels() {
    // A label file beside the program names two addresses.
    QFile lab(dir_->filePath(QStringLiteral("prog.com.LAB")));
    QVERIFY(lab.open(QIODevice::WriteOnly));
    lab.write("2\r\n100\r\nSTART\r\n0113\r\nBOOT\r\n");
    lab.close();

    M().Z80Memory[0x0003] = 0x5A;  // 0003h and 0004h are not page-zero jumps
    Load(HelloProgram);

    QCOMPARE(proposals_.size(), size_t{1});
    QCOMPARE(proposals_[0], QString::fromStdString(M().ProgramDir + "/PASCAL.COM"));
    for (size_t i = 0; i < HelloProgram.size(); ++i) QCOMPARE(M().Z80Memory[0x100 + i], HelloProgram[i]);
    const Bytes vectors = {0xC3, 0x03, 0xFF, 0x5A, 0x00, 0xC3, 0x06, 0xF4};
    for (size_t i = 0; i < vectors.size(); ++i) QCOMPARE(M().Z80Memory[i], vectors[i]);
    QCOMPARE(M().State.PC, uint16_t{0x0100});
    QCOMPARE(M().LabelFileName, (dir_->filePath(QStringLiteral("prog.com")) + ".LAB").toStdString());

    // The register pane shows PC; the code pane twenty lines from it, with labels.
    QCOMPARE(Row(M().RegisterCRT, 8).substr(1, 8), std::string("PC =0100"));
    QVERIFY2(Row(M().AssemblerCRT, 2).substr(2, 5) == "START", Row(M().AssemblerCRT, 2).c_str());
    QVERIFY(Row(M().AssemblerCRT, 3).find("$0103") != std::string::npos);
    QVERIFY(Row(M().AssemblerCRT, 21).find_first_not_of(' ') != std::string::npos);
    QVERIFY(Row(M().AssemblerCRT, 22).find_first_not_of(' ') == std::string::npos);

    auto* grid = Find<TSortGrid>("StringGrid1");
    QCOMPARE(grid->cellText(0, 0), QStringLiteral("0100"));
    QCOMPARE(grid->cellText(0, 1), QStringLiteral("START"));
    QCOMPARE(grid->cellText(1, 0), QStringLiteral("0113"));
    // The labels were read after the listing was drawn; the next listing has them.
    Click("btnShowState");
    QVERIFY2(Row(M().AssemblerCRT, 2).substr(2, 5) == "START", Row(M().AssemblerCRT, 2).c_str());
    QVERIFY(Row(M().AssemblerCRT, 9).find("BOOT") != std::string::npos);  // JP 0000h
  }

  void loadOptionsAndBadInput() {
    // Cancel: the jumps are written all the same, nothing else changes.
    M().State.PC = 0x1234;
    answer_.reset();
    Click("btnLoadCode");
    QCOMPARE(M().Z80Memory[0], uint8_t{0xC3});
    QCOMPARE(M().Z80Memory[7], uint8_t{0xF4});
    QCOMPARE(M().State.PC, uint16_t{0x1234});

    // "Specify load address": the typed address, and 0000h for text that is
    // not hexadecimal. PC always comes from Edit2.
    auto* items = Find<QButtonGroup>("LoadCodeAddressItems");
    // Whichever item is clicked, the address field gets the focus.
    for (int item : {0, 1, 2}) {
      Btn("btnLoadCode")->setFocus();
      QTest::mouseClick(items->button(item), Qt::LeftButton, {}, QPoint(5, 5));
      QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Find<QLineEdit>("Edit9")));
    }
    Find<QLineEdit>("Edit9")->setText(QStringLiteral("2000"));
    Load({0x11, 0x22});
    QCOMPARE(M().Z80Memory[0x2000], uint8_t{0x11});
    QCOMPARE(M().State.PC, uint16_t{0x0100});
    // A typing error in the address is refused with a message: nothing is
    // loaded, not even at 0000h.
    Find<QLineEdit>("Edit9")->setText(QStringLiteral("20G0"));
    messages_.clear();
    Load({0x33, 0x44});
    QCOMPARE(M().Z80Memory[0x0000], uint8_t{0xC3});
    QCOMPARE(M().Z80Memory[0x0001], uint8_t{0x03});
    QCOMPARE(messages_.size(), size_t{1});

    // A file larger than the room above the load address is refused with a
    // message; nothing is written and PC stays.
    // (FF60h: above the BIOS's jump vector, which every load writes.)
    Find<QLineEdit>("Edit9")->setText(QStringLiteral("FF60"));
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("FF60"));
    M().Z80Memory[0xFF60] = 0x77;
    messages_.clear();
    Load(Bytes(0xA1, 0xEE), QStringLiteral("big.com"));
    QCOMPARE(messages_.size(), size_t{1});
    QVERIFY2(messages_[0].find("big.com") != std::string::npos, messages_[0].c_str());
    QCOMPARE(M().Z80Memory[0xFF60], uint8_t{0x77});
    QCOMPARE(M().State.PC, uint16_t{0x0100});

    // Exactly the room fits.
    messages_.clear();
    Load(Bytes(0xA0, 0xEE), QStringLiteral("fits.com"));
    QVERIFY(messages_.empty());
    QCOMPARE(M().Z80Memory[0xFFFF], uint8_t{0xEE});
    QCOMPARE(M().State.PC, uint16_t{0xFF60});

    // A file that cannot be read is reported in an error box naming the
    // system's reason; PC and the label file stay.
    platform_->MessageRecorder = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString said;
    QTimer::singleShot(50, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        icon = box->icon();
        said = box->text();
        box->accept();
      }
    });
    const std::string labelFile = M().LabelFileName;
    answer_ = dir_->filePath(QStringLiteral("gone.com"));
    Click("btnLoadCode");
    QCOMPARE(icon, QMessageBox::Critical);
    QVERIFY2(said.contains(QStringLiteral("gone.com")) &&
                 said.contains(QString::fromLocal8Bit(std::strerror(ENOENT))),
             qPrintable(said));
    QCOMPARE(M().State.PC, uint16_t{0xFF60});
    QCOMPARE(M().LabelFileName, labelFile);

    // Set PC alone, with text that is not hexadecimal: refused, PC stays.
    platform_->MessageRecorder = [this](const std::string& text) { messages_.push_back(text); };
    messages_.clear();
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("xyz"));
    Click("btnSetPC");
    QCOMPARE(M().State.PC, uint16_t{0xFF60});
    QCOMPARE(messages_.size(), size_t{1});
  }

  // ---- running -------------------------------------------------------------------

  void runToWarmBootShowsOutputStatusAndEndMessage() {
    Load(HelloProgram);
    messages_.clear();
    QString statusDuringRun;
    platform_->MessageRecorder = [&](const std::string& text) {
      messages_.push_back(text);
      if (text == WarmBoot) statusDuringRun = LabelText("Status");
    };
    Click("btnRunZ80");

    QCOMPARE(messages_, (std::vector<std::string>{WarmBoot}));
    QCOMPARE(statusDuringRun, QStringLiteral("Status: CPU Stopped"));
    QCOMPARE(LabelText("Status"), QStringLiteral("Status: CPU Stopped"));
    QCOMPARE(Row(M().CRT, 1).substr(0, 3), std::string("HI!"));
    QCOMPARE(Find<QPlainTextEdit>("TraceMemo")->toPlainText(), QStringLiteral("HI"));
    QVERIFY(!M().RunInProgress);
    // The CRT asked for the focus when the run started.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form().CRT));

    // The menu item runs the same way.
    messages_.clear();
    Find<QPushButton>("btnSetPC")->click();
    MenuItem("StartZ80emulatoratcurrentPC1")->trigger();
    QCOMPARE(messages_, (std::vector<std::string>{WarmBoot}));
    QCOMPARE(Row(M().CRT, 1).substr(0, 6), std::string("HI!HI!"));
  }

  // A box that says the run has stopped never stands over a status line
  // that says it runs: the status line says so first.
  void theStatusLineHasStoppedUnderAStopBox_data() {
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QString>("box");
    // LD SP,F000h first, then the call that ends the run.
    QTest::newRow("warm boot") << QByteArray("\x31\x00\xF0\xC3\x00\x00", 6)
                               << QStringLiteral("CP/M Warm re-boot detected, emulation will stop");
    QTest::newRow("BDOS 0") << QByteArray("\x31\x00\xF0\x0E\x00\xCD\x05\x00", 8) << QString();
    QTest::newRow("BDOS 99") << QByteArray("\x31\x00\xF0\x0E\x63\xCD\x05\x00", 8) << QString();
    QTest::newRow("BIOS 40") << QByteArray("\x31\x00\xF0\x21\x78\xFF\xCD\x78\xFF", 9) << QString();
  }
  void theStatusLineHasStoppedUnderAStopBox() {
    QFETCH(QByteArray, program);
    QFETCH(QString, box);
    Load(Bytes(program.begin(), program.end()));
    messages_.clear();
    QStringList statusAtBox;
    platform_->MessageRecorder = [&](const std::string& text) {
      messages_.push_back(text);
      statusAtBox << LabelText("Status");
    };
    Click("btnRunZ80");
    QCOMPARE(statusAtBox.size(), 1);
    if (!box.isEmpty()) QCOMPARE(QString::fromStdString(messages_.front()), box);
    QCOMPARE(statusAtBox.front(), QStringLiteral("Status: CPU Stopped"));
    QCOMPARE(LabelText("Status"), QStringLiteral("Status: CPU Stopped"));
    QVERIFY(!M().RunInProgress);
  }

  // While the processor runs, the status line says how fast, once a second
  // (here at the first turn of the window); a stopped run, and a pause, keep
  // their own status. The clock chosen is the machine's.
  void theStatusLineShowsTheSpeedWhileRunning() {
    auto* clock = Find<QComboBox>("ClockBox");
    QCOMPARE(clock->currentText(), QStringLiteral("max"));
    QCOMPARE(M().Pacing.ClockHz, uint32_t{0});
    clock->setCurrentIndex(clock->findText(QStringLiteral("6 MHz")));
    QCOMPARE(M().Pacing.ClockHz, uint32_t{6'000'000});
    Form().SetClock(3'579'000);
    QCOMPARE(clock->currentText(), QStringLiteral("3.579 MHz"));
    QCOMPARE(clock->itemText(clock->currentIndex() + 1), QStringLiteral("4 MHz"));  // in order
    QCOMPARE(M().Pacing.ClockHz, uint32_t{3'579'000});
    Form().SetClock(0);

    Load({0xFB, 0x18, 0xFE});  // EI; JR $: runs until stopped, calling nothing
    QString during;
    QTimer::singleShot(0, &Form(), [&] {
      Form().ShowSpeed();
      during = LabelText("Status");
      Click("btnStopZ80CPU");
    });
    Click("btnRunZ80");
    QVERIFY2(during.startsWith(QStringLiteral("Status: Running at ")) && during.endsWith(QStringLiteral(" MHz")),
             qPrintable(during));
    QCOMPARE(LabelText("Status"), QStringLiteral("Status: CPU Stopped"));
    Form().ShowSpeed();
    QCOMPARE(LabelText("Status"), QStringLiteral("Status: CPU Stopped"));
  }

  void typedKeysReachConsoleInput() {
    Load(KeysProgram);
    messages_.clear();
    bool caretWhileWaiting = false;
    TScript script(Form(), {
        {[&] { return M().CRT.Waiting; },
         [&] {
           caretWhileWaiting = Form().CRT->CaretShown();
           QTest::keyClick(Form().CRT, Qt::Key_A);
         }},
        // Ctrl-C is a key like any other: no break handler is assigned.
        {[&] { return M().CRT.Waiting && M().Z80Memory[0x200] == 'a'; },
         [&] { QTest::keyClick(Form().CRT, Qt::Key_C, Qt::ControlModifier); }},
        {[&] { return M().CRT.Waiting && M().Z80Memory[0x201] == 3; },
         [&] { QTest::keyClick(Form().CRT, Qt::Key_Return); }},
    });
    Click("btnRunZ80");
    QVERIFY(script.Finished());
    QVERIFY(!script.TimedOut());
    QVERIFY(caretWhileWaiting);
    QVERIFY(!Form().CRT->CaretShown());
    QCOMPARE(M().Z80Memory[0x200], uint8_t{'a'});
    QCOMPARE(M().Z80Memory[0x201], uint8_t{3});
    QCOMPARE(M().Z80Memory[0x202], uint8_t{13});
    QCOMPARE(messages_, (std::vector<std::string>{WarmBoot}));
  }

  // Stop during a key wait stops the program at once: the wait ends, the
  // BDOS call is undone (made again by the next run), and the status says
  // the CPU stopped. Run again, the program waits again and gets the key.
  void stopDuringAKeyWaitStopsAtOnce() {
    Load(KeysProgram);
    messages_.clear();
    TScript script(Form(), {
        {[&] { return M().CRT.Waiting; }, [&] { Click("btnStopZ80CPU"); }},
    });
    Click("btnRunZ80");
    QVERIFY(script.Finished());
    QVERIFY(!script.TimedOut());
    QVERIFY(!M().RunInProgress);
    QVERIFY(!M().CRT.Waiting);
    QCOMPARE(M().State.PC, uint16_t{0x0005});
    QCOMPARE(M().State.SP, uint16_t{0xEFFE});
    QCOMPARE(M().Z80Memory[0x200], uint8_t{0});
    QCOMPARE(messages_, std::vector<std::string>{});
    QCOMPARE(LabelText("Status"), QStringLiteral("Status: CPU Stopped"));

    TScript again(Form(), {
        {[&] { return M().CRT.Waiting; }, [&] { QTest::keyClick(Form().CRT, Qt::Key_A); }},
        {[&] { return M().CRT.Waiting; }, [&] { Click("btnStopZ80CPU"); }},
    });
    Click("btnRunZ80");
    QVERIFY(again.Finished());
    QVERIFY(!again.TimedOut());
    QCOMPARE(M().Z80Memory[0x200], uint8_t{'a'});
    QCOMPARE(M().State.PC, uint16_t{0x0005});
  }

  // "Enable single step" during a key wait pauses at once, at the call.
  void singleStepDuringAKeyWaitPausesAtOnce() {
    Load(KeysProgram);
    QString statusAtPause;
    TScript script(Form(), {
        {[&] { return M().CRT.Waiting; }, [&] { Click("SpeedButton1"); }},
        {[&] { return M().Paused; },
         [&] {
           statusAtPause = LabelText("Status");
           Click("btnStopZ80CPU");
         }},
    });
    Click("btnRunZ80");
    QVERIFY(script.Finished());
    QVERIFY(!script.TimedOut());
    QCOMPARE(statusAtPause.right(4), QStringLiteral("0005"));
    QVERIFY(!M().RunInProgress);
    QCOMPARE(M().Z80Memory[0x200], uint8_t{0});
    Click("SpeedButton1");
    QVERIFY(!M().SingleStepEnabled);
  }

  void typingWhileNothingReadsKeepsTheFirst128() {
    for (int i = 0; i < 130; ++i) QTest::keyClick(Form().CRT, static_cast<char>('a' + i % 26));
    QCOMPARE(M().CRT.KeyCount, 128);
    QCOMPARE(M().CRT.KeyQueue[127], uint8_t{'a' + 127 % 26});
  }

  void breakpointPauseTwoStepsAndSingleSteppingOverCB() {
    Load(StepProgram);
    AddBreakpoint(QStringLiteral("0101"));
    QCOMPARE(Find<QListWidget>("ListBox1")->item(0)->text(), QStringLiteral("0101"));
    // Single stepping switched on before the run: no pause until the breakpoint.
    Click("SpeedButton1");
    QCOMPARE(Btn("SpeedButton1")->text(), QStringLiteral("Single step enabled"));
    QVERIFY(Btn("SpeedButton1")->isChecked());
    messages_.clear();

    std::vector<QString> statuses;
    std::vector<uint16_t> pcs;
    auto status = [&] { return LabelText("Status"); };
    auto note = [&] {
      statuses.push_back(status());
      pcs.push_back(M().State.PC);
    };
    auto pausedAt = [&](const char* text) { return [&, text] { return status() == QLatin1String(text); }; };
    TScript script(Form(), {
        {pausedAt("Status: At breakpoint $0101"),
         [&] {
           note();
           // The stop displays: registers and listing from the breakpoint.
           QCOMPARE(Row(M().RegisterCRT, 8).substr(1, 8), std::string("PC =0101"));
           QVERIFY(Row(M().AssemblerCRT, 2).find("$0101") != std::string::npos);
           Click("btnStep");  // first Step: a single-step pause at the same place
         }},
        {pausedAt("Single stepping at $0101"), [&] { note(); Click("btnStep"); }},
        // The CB instruction is stepped whole: no pause at its second byte.
        {pausedAt("Single stepping at $0102"), [&] { note(); Click("btnStep"); }},
        {pausedAt("Single stepping at $0104"),
         [&] {
           note();
           Click("SpeedButton1");  // off: the pause goes on until Step
         }},
        {nullptr, [&] { Click("btnStep"); }},
    });
    Click("btnRunZ80");
    QVERIFY(script.Finished());
    QVERIFY(!script.TimedOut());
    QCOMPARE(pcs, (std::vector<uint16_t>{0x0101, 0x0101, 0x0102, 0x0104}));
    QCOMPARE(messages_, (std::vector<std::string>{WarmBoot}));
    QCOMPARE(Btn("SpeedButton1")->text(), QStringLiteral("Enable single step"));
  }

  void afterResetSingleSteppingPausesAtTheFirstInstruction() {
    Load(StepProgram);
    Click("btnResetZ80");  // leaves Running set, so the toggle arms the counter
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("0100"));
    Click("btnSetPC");
    Click("SpeedButton1");
    QCOMPARE(M().StepCounter, 1);
    messages_.clear();
    QString firstPause;
    uint16_t pcAtPause = 0xFFFF;
    TScript script(Form(), {
        {[&] { return LabelText("Status").startsWith(QStringLiteral("Single stepping at")); },
         [&] {
           firstPause = LabelText("Status");
           pcAtPause = M().State.PC;
           Click("btnStopZ80CPU");
         }},
    });
    Click("btnRunZ80");
    QVERIFY(script.Finished());
    QVERIFY(!script.TimedOut());
    QCOMPARE(firstPause, QStringLiteral("Single stepping at $0100"));
    QCOMPARE(pcAtPause, uint16_t{0x0100});
    QCOMPARE(messages_, std::vector<std::string>{});
  }

  void stopWhileRunningAndWhilePaused() {
    Load(LoopProgram);
    messages_.clear();
    QString afterStop;
    TScript running(Form(), {
        {[&] { return M().RunInProgress && M().Instructions > 1000; },
         [&] {
           Click("btnStopZ80CPU");
           afterStop = LabelText("Status");
         }},
    });
    Click("btnRunZ80");
    QVERIFY(running.Finished());
    QCOMPARE(afterStop, QStringLiteral("Status: stopping CPU"));
    QCOMPARE(LabelText("Status"), QStringLiteral("Status: CPU Stopped"));
    QCOMPARE(messages_, std::vector<std::string>{});

    // Paused at a breakpoint, Stop ends the pause and the run.
    AddBreakpoint(QStringLiteral("101"));
    messages_.clear();
    TScript paused(Form(), {
        {[&] { return LabelText("Status") == QStringLiteral("Status: At breakpoint $0101"); },
         [&] { MenuItem("sTopZ80emulator1")->trigger(); }},
    });
    Click("btnRunZ80");
    QVERIFY(paused.Finished());
    QVERIFY(!paused.TimedOut());
    QCOMPARE(messages_, std::vector<std::string>{});
    QCOMPARE(M().State.PC, uint16_t{0x0101});
  }

  void runIsNotNestedAndResetKeepsTheRunGoing() {
    Load(LoopProgram);
    messages_.clear();
    TScript script(Form(), {
        {[&] { return M().RunInProgress && M().Instructions > 1000; },
         [&] {
           Click("btnRunZ80");  // refused: returns at once
           MenuItem("StartZ80emulatoratcurrentPC1")->trigger();
           M().State.A = 0x55;
           // The run goes on with the reset registers: the JR fetched at
           // 0101h jumps from PC 0001h by the byte there (03h) to the BDOS
           // entry, where C = 0 is a system reset that ends the run.
           Click("btnResetZ80");
         }},
    });
    Click("btnRunZ80");
    QVERIFY(script.Finished());
    QCOMPARE(messages_, (std::vector<std::string>{"System reset BDOS Call ($0005) C=0"}));
    QCOMPARE(M().State.A, uint8_t{0});
  }

  void resetShowsTheResetState() {
    M().State.PC = 0x4321;
    M().State.SP = 0x8000;
    Click("btnResetZ80");
    QCOMPARE(M().State.PC, uint16_t{0});
    QCOMPARE(LabelText("Status"), QStringLiteral("Status: CPU stopped"));
    const std::vector<std::string> rows = {"A  =  00  AF~=00", "BC =0000  BC~=0000", "IX =FFFF",
                                           "SP =0000  01-0-000", "PC =0000  Zero =1"};
    const std::vector<int> at = {1, 2, 5, 7, 8};
    for (size_t i = 0; i < rows.size(); ++i)
      QCOMPARE(Row(M().RegisterCRT, at[i]).substr(1, rows[i].size()), rows[i]);
    QVERIFY(Row(M().StackCRT, 18).find(">>") == 0);
    QVERIFY(Row(M().AssemblerCRT, 2).find("$0000") != std::string::npos);
    // The menu item does the same.
    M().State.PC = 0x10;
    MenuItem("ResetZ801")->trigger();
    QCOMPARE(M().State.PC, uint16_t{0});
  }

  void doCallRunsTheSubroutineAndPausesAtTheReturn() {
    Load(CallProgram);
    AddBreakpoint(QStringLiteral("0100"));
    Click("SpeedButton1");  // single stepping on: the call still runs through
    bool stepOffDuringCall = false;
    TScript script(Form(), {
        {[&] { return LabelText("Status") == QStringLiteral("Status: At breakpoint $0100"); },
         [&] {
           Click("btnSubroutineCall");
           stepOffDuringCall = !Btn("SpeedButton1")->isChecked();
         }},
        {[&] { return LabelText("Status") == QStringLiteral("Status: At breakpoint $0103"); },
         [&] {
           QCOMPARE(M().State.A, uint8_t{1});  // the routine ran
           QCOMPARE(M().Breakpoints.BreakpointLookup(0x0103), 0);
           // Single stepping is as it was, and the toggle shows it.
           QCOMPARE(M().SingleStepEnabled, true);
           QVERIFY(Btn("SpeedButton1")->isChecked());
           QCOMPARE(Btn("SpeedButton1")->text(), QStringLiteral("Single step enabled"));
           Click("btnStopZ80CPU");
         }},
    });
    M().State.A = 0;
    M().State.SP = 0xF000;
    Click("btnRunZ80");
    QVERIFY(script.Finished());
    QVERIFY(!script.TimedOut());
    QVERIFY(stepOffDuringCall);
    QCOMPARE(M().Breakpoints.Count, uint8_t{1});
  }

  void quitWhilePausedEndsTheRunWithoutAnotherMessage() {
    Load(LoopProgram);
    AddBreakpoint(QStringLiteral("0100"));
    messages_.clear();
    TScript script(Form(), {
        {[&] { return LabelText("Status") == QStringLiteral("Status: At breakpoint $0100"); },
         [&] { MenuItem("Quit1")->trigger(); }},
    });
    Click("btnRunZ80");
    QVERIFY(script.Finished());
    QVERIFY(platform_->QuitRequested());
    QVERIFY(!Form().isVisible());
    QVERIFY(messages_.empty());
    QVERIFY(!M().RunInProgress);
  }

  // Closing the window by its frame (the close button, Alt+F4) ends a run
  // at once, whatever the program does, and then the program: a loop that
  // never calls the machine, or a pause at a breakpoint.
  void closingTheWindowEndsTheRunAndTheProgram_data() {
    QTest::addColumn<bool>("paused");
    QTest::newRow("a loop with interrupts enabled") << false;
    QTest::newRow("paused at a breakpoint") << true;
  }

  void closingTheWindowEndsTheRunAndTheProgram() {
    QFETCH(bool, paused);
    Load(LoopProgram);
    if (paused) AddBreakpoint(QStringLiteral("0101"));
    messages_.clear();
    uint64_t closedAt = 0;
    TScript script(Form(), {
        {[&] {
           return paused ? LabelText("Status") == QStringLiteral("Status: At breakpoint $0101")
                         : M().RunInProgress && M().Instructions > 1000;
         },
         [&] {
           closedAt = M().Instructions;
           Form().close();
         }},
    });
    Click("btnRunZ80");  // returns when the run is over
    QVERIFY(script.Finished());
    QVERIFY(!script.TimedOut());
    QVERIFY(!M().RunInProgress);
    QVERIFY(platform_->QuitRequested());
    QVERIFY(!Form().isVisible());
    QVERIFY(messages_.empty());
    // The instructions counted at the close are those up to the last slice's
    // end: the run stopped within the slice it was in, after the instruction
    // in hand, not after the thousands of slices a run goes on for.
    QVERIFY(M().Instructions - closedAt <= M().NextSliceLength() / 4 + 1);
    if (paused) QCOMPARE(M().State.PC, uint16_t{0x0101});
  }

  void closingTheWindowWhileIdleEndsTheProgram() {
    Form().close();
    QVERIFY(platform_->QuitRequested());
    QVERIFY(!Form().isVisible());
  }

  void showPCFollowsTheRunWithoutTextPerFetch() {
    Load(LoopProgram);
    QCOMPARE(LabelText("Label8"), QStringLiteral("Z80 addr"));
    QTest::mouseClick(Find<QCheckBox>("ShowPC"), Qt::LeftButton);
    QVERIFY(M().Output.ShowPC);
    QString seen;
    TScript script(Form(), {
        {[&] { return M().Instructions > 1000 && LabelText("Label8") != QStringLiteral("Z80 addr"); },
         [&] {
           seen = LabelText("Label8");
           Click("btnStopZ80CPU");
         }},
    });
    Click("btnRunZ80");
    QVERIFY(script.Finished());
    QCOMPARE(seen, QStringLiteral("0101"));
    // Unticked, the label keeps its last text.
    QTest::mouseClick(Find<QCheckBox>("ShowPC"), Qt::LeftButton);
    QVERIFY(!M().Output.ShowPC);
    QCOMPARE(LabelText("Label8"), QStringLiteral("0101"));
  }

  void tracePageShowsEveryLineBreak() {
    // As the console services send them: one character at a time.
    for (char c : std::string("OK\r\nA\rB\nC")) M().Output.TraceOut(static_cast<uint8_t>(c));
    // CR LF is a break and an empty line; a lone CR or LF is one break.
    // The page takes the text in batches, a moment later.
    QTRY_COMPARE(Find<QPlainTextEdit>("TraceMemo")->toPlainText(), QStringLiteral("OK\n\nA\nB\nC"));
    QCOMPARE(Find<QPlainTextEdit>("TraceMemo")->document()->blockCount(), 5);
    // The user may clear the page; later output goes on from there.
    QVERIFY(!Find<QPlainTextEdit>("TraceMemo")->isReadOnly());
    Find<QPlainTextEdit>("TraceMemo")->clear();
    M().Output.TraceOut('X');
    QTRY_COMPARE(Find<QPlainTextEdit>("TraceMemo")->toPlainText(), QStringLiteral("X"));
  }

  void debugOutPageFollowsItsCheckBox() {
    Load(KeysProgram);
    QTest::mouseClick(Find<QCheckBox>("ShowDebugOut"), Qt::LeftButton);
    QVERIFY(M().Output.ShowDebugOut);
    for (char c : std::string("xyz")) M().CRT.KeyPressed(static_cast<uint8_t>(c));
    Click("btnRunZ80");
    const QString page = Find<QPlainTextEdit>("Memo3")->toPlainText();
    QVERIFY2(page.contains(QStringLiteral("CPM CONIN")), qPrintable(page));
  }

  // ---- drives --------------------------------------------------------------------

  void attachingDrivesSetsPathsAndLabels() {
    const QString image = WriteFile(QStringLiteral("disc.raw"), Bytes(128, 0xE5));
    answer_ = image;
    Click("btnDrive5");
    QCOMPARE(proposals_.back(), QString::fromStdString(M().ProgramDir + "/*.raw"));
    QCOMPARE(M().DiscDrives[1].ImagePath, image.toStdString());
    QCOMPARE(LabelText("Label9"), QStringLiteral("disc.raw"));
    QCOMPARE(LabelText("Label17"), QStringLiteral("in ") + dir_->path() + QStringLiteral("/"));

    // The menu item is the same command.
    MenuItem("N91")->trigger();
    QCOMPARE(M().DiscDrives[2].ImagePath, image.toStdString());
    QCOMPARE(LabelText("Label11"), QStringLiteral("disc.raw"));

    // Cancel keeps drives #4, #5 and #9; drive #10 becomes "NOT SELECTED".
    // Either way the terminal has the focus afterwards.
    answer_.reset();
    Click("btnDrive4");
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form().CRT));
    QCOMPARE(proposals_.back(), QString::fromStdString(M().ProgramDir + "/ucsdI5-1.RAW"));
    QCOMPARE(M().DiscDrives[0].ImagePath, M().ProgramDir + "/ucsdI5-1.RAW");
    Click("btnDrive5");
    QCOMPARE(M().DiscDrives[1].ImagePath, image.toStdString());
    Click("btnDrive10");
    QCOMPARE(M().DiscDrives[3].ImagePath, std::string("NOT SELECTED"));
    QCOMPARE(LabelText("Label12"), QStringLiteral("no image"));
  }

  void diskSelectionPressesItsIndicator() {
    Load(SelectDiskProgram);
    Click("btnRunZ80");
    const char* names[] = {"SpeedButton2", "SpeedButton3", "SpeedButton4", "SpeedButton5"};
    for (int i = 0; i < 4; ++i) QCOMPARE(Find<QToolButton>(names[i])->isChecked(), i == 1);
  }

  // ---- terminal ------------------------------------------------------------------

  void terminalTypeAndLines() {
    struct {
      int Item;
      TTerminalType Type;
      const char* Text;
    } const types[] = {{0, termNone, "Terminal = NONE"}, {1, termSorocIQ120, "Terminal = SOROC IQ 120"},
                       {2, termADM3A, "Terminal = ADM-3A"}, {4, termVT100, "Terminal = VT-100"},
                       {5, termTerak, "Terminal = Terak"}, {3, termVT52, "Terminal = VT-52"}};
    auto* group = Find<QButtonGroup>("RadioGroup3Items");
    for (const auto& t : types) {
      QTest::mouseClick(group->button(t.Item), Qt::LeftButton, {}, QPoint(5, 5));
      QCOMPARE(M().Terminal.TerminalType, t.Type);
      QCOMPARE(LabelText("Label13"), QString::fromLatin1(t.Text));
      QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form().CRT));
    }

    auto* lines = Find<TDeftEdit>("DeftEdit1");
    auto enter = [&](const char* text) {
      lines->setText(QString::fromLatin1(text));
      lines->editor()->setFocus();
      QTest::keyClick(lines->editor(), Qt::Key_Return);
    };
    M().CRT.PlaceCursor(5, 5);
    enter("30");
    QCOMPARE(M().CRT.ScreenSizeY, uint16_t{30});
    QCOMPARE(Form().CRT->height(), 30 * M().CRT.LineHeight);
    QCOMPARE(M().CRT.CursorX, 1);
    QCOMPARE(M().CRT.CursorY, 1);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form().CRT));
    // Lines out of range are refused with a message, and the field shows
    // the lines in effect again.
    for (const char* refused : {"17", "35", "", "0", "99"}) {
      messages_.clear();
      enter(refused);
      QCOMPARE(M().CRT.ScreenSizeY, uint16_t{30});
      QCOMPARE(lines->text(), QStringLiteral("30"));
      QCOMPARE(messages_, std::vector<std::string>{"Terminal lines: \"" + std::string(refused) +
                                                   "\" is not a number of lines from 18 to 34; the terminal keeps "
                                                   "its 30 lines."});
    }
    messages_.clear();
    enter("18");
    QCOMPARE(M().CRT.ScreenSizeY, uint16_t{18});
    enter("34");
    QCOMPARE(M().CRT.ScreenSizeY, uint16_t{34});
    // Other keys do nothing here.
    lines->setText(QStringLiteral("24"));
    QTest::keyClick(lines->editor(), Qt::Key_Tab);
    QCOMPARE(M().CRT.ScreenSizeY, uint16_t{34});
  }

  // The p-System's boot program brings the keys its Editor takes, where
  // the user left "Cursor keys" at WordStar (whose Home is the Editor's Set
  // command); the next program has WordStar again, and a map the user
  // picked stays.
  void pascalComBringsThePSystemsKeys() {
    auto* box = Find<QComboBox>("CursorKeysBox");
    const auto shown = [&] { return static_cast<TCursorKeys>(box->currentIndex()); };
    QCOMPARE(shown(), TCursorKeys::WordStar);
    Load(HelloProgram, QStringLiteral("PASCAL.COM"));
    QCOMPARE(shown(), TCursorKeys::PSystem);
    QCOMPARE(Form().CRT->CursorKeys, TCursorKeys::PSystem);
    Load(HelloProgram);
    QCOMPARE(shown(), TCursorKeys::WordStar);
    QCOMPARE(Form().CRT->CursorKeys, TCursorKeys::WordStar);

    box->setCurrentIndex(int(TCursorKeys::VT100));
    emit box->activated(int(TCursorKeys::VT100));  // as the user picks it
    Load(HelloProgram, QStringLiteral("PASCAL.COM"));
    QCOMPARE(shown(), TCursorKeys::VT100);
  }

  void rightClickOnCrtOffersCopy() {
    M().CRT.WriteString("COPY M\xC9");
    auto* menu = Find<QMenu>("PopupMenu1");
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), Form().CRT->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(Form().CRT, &event);
    QVERIFY(menu->isVisible());
    menu->hide();
    MenuItem("CopyCRTtoclip1")->trigger();
    const QString clip = QGuiApplication::clipboard()->text();
    QVERIFY2(clip.startsWith(QStringLiteral("COPY M\u00C9")), qPrintable(clip.left(20)));
    QCOMPARE(clip.count(QStringLiteral("\r\n")), 24);
  }

  // ---- breakpoint list, p-code breakpoint, label list ----------------------------

  void breakpointListFollowsTheTable() {
    auto* edit = Find<QLineEdit>("Edit1");
    auto* list = Find<QListWidget>("ListBox1");
    edit->setText(QStringLiteral("1A"));
    QCOMPARE(LabelText("Label1"), QStringLiteral("26"));
    edit->setText(QStringLiteral("xyz"));
    QCOMPARE(LabelText("Label1"), QString());  // no address, no value

    AddBreakpoint(QStringLiteral("100"));
    AddBreakpoint(QStringLiteral("0100"));  // same address: refused, nothing said
    QCOMPARE(list->count(), 1);
    QCOMPARE(M().Breakpoints.Count, uint8_t{1});
    edit->setText(QStringLiteral("0100"));
    Click("Button2");  // removes the table entry; no list item reads "0100"
    QCOMPARE(M().Breakpoints.BreakpointLookup(0x100), 0);
    QCOMPARE(list->count(), 1);

    // A click on an item puts its text into Edit1; removing then matches it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QCOMPARE(edit->text(), QStringLiteral("100"));
    AddBreakpoint(QStringLiteral("100"));
    QCOMPARE(list->count(), 2);
    edit->setText(QStringLiteral("100"));
    Click("Button2");
    QCOMPARE(list->count(), 1);

    // Ten live breakpoints fill the table; the eleventh is refused with a message.
    messages_.clear();
    for (int i = 0; i < 10; ++i) AddBreakpoint(QString::number(0x200 + i, 16));
    QCOMPARE(M().Breakpoints.Count, uint8_t{10});
    QVERIFY(messages_.empty());
    AddBreakpoint(QStringLiteral("300"));
    QCOMPARE(messages_, std::vector<std::string>{"Breakpoint table is full"});
    QCOMPARE(M().Breakpoints.BreakpointLookup(0x300), 0);
    QCOMPARE(M().Breakpoints.BreakpointLookup(0x200), 1);
    QCOMPARE(list->count(), 11);
  }

  void pcodeBreakpointField() {
    // Read: the field shows the four digits. Refused (too large, not a
    // number, empty): a message, and the field and the breakpoint stay.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"abc", "0ABC"}, {"12345", nullptr}, {"$1234", "1234"}, {"xyz", nullptr}, {"", nullptr}};
    uint16_t recorded = 0;
    for (const auto& [typed, shown] : cases) {
      messages_.clear();
      Find<QLineEdit>("Edit8")->setText(QString::fromLatin1(typed));
      Click("btnSetPcodeBreakPoint");
      if (shown) {
        recorded = static_cast<uint16_t>(QString::fromLatin1(shown).toUInt(nullptr, 16));
        QVERIFY(messages_.empty());
      } else {
        QCOMPARE(messages_.size(), size_t{1});
        QVERIFY2(messages_[0].rfind("P-Code breakpoint: ", 0) == 0, messages_[0].c_str());
      }
      QCOMPARE(Find<QLineEdit>("Edit8")->text(), QString::fromLatin1(shown ? shown : typed));
      QCOMPARE(M().PcodeBreakpoint, recorded);
    }
  }

  void labelGridEditsSortsAndClicks() {
    Load(HelloProgram);
    auto* grid = Find<TSortGrid>("StringGrid1");
    grid->setCellText(0, 0, QStringLiteral("0110"));
    grid->setCellText(0, 1, QStringLiteral("PRINT"));
    grid->setCellText(1, 0, QStringLiteral("0100"));
    grid->setCellText(1, 1, QStringLiteral("ENTRY"));
    QCOMPARE(M().Labels.Rows[0].Address, std::string("0110"));
    QCOMPARE(M().Labels.Rows[1].Label, std::string("ENTRY"));

    // Selecting a row lists from its address and puts it into Edit1.
    Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    grid->setCurrentCell(0, 1);
    QCOMPARE(Find<QLineEdit>("Edit1")->text(), QStringLiteral("0110"));
    QVERIFY2(Row(M().AssemblerCRT, 2).substr(2, 5) == "PRINT", Row(M().AssemblerCRT, 2).c_str());
    QVERIFY(Row(M().AssemblerCRT, 2).find("CALL") != std::string::npos);
    // An empty address cell lists from 0000h.
    grid->setCurrentCell(5, 0);
    QCOMPARE(Find<QLineEdit>("Edit1")->text(), QString());
    QVERIFY(Row(M().AssemblerCRT, 2).find("$0000") != std::string::npos);

    // Sorting reorders the machine's rows as the grid shows them.
    grid->sortRowsByColumn(1);
    QCOMPARE(M().Labels.Rows[0].Label, std::string("ENTRY"));
    QCOMPARE(M().Labels.Rows[1].Label, std::string("PRINT"));

    // "Save labels" writes the grid beside the program, without a word.
    messages_.clear();
    Click("btnSaveLabels");
    QVERIFY(messages_.empty());
    QFile saved(QString::fromStdString(M().LabelFileName));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().startsWith("150\r\n0100\r\nENTRY\r\n0110\r\nPRINT\r\n"));
    saved.close();

    // A label file with bytes above 7Fh comes back from the grid unchanged.
    QVERIFY(saved.open(QIODevice::WriteOnly | QIODevice::Truncate));
    saved.write("1\r\n0200\r\nZ\xE9RO\x81\r\n");
    saved.close();
    Load(HelloProgram);
    QCOMPARE(grid->cellText(0, 1).size(), 5);
    Click("btnSaveLabels");
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().startsWith("150\r\n0200\r\nZ\xE9RO\x81\r\n0110\r\n"));
    saved.close();

    // A save that cannot be written says so, naming the file; the old file stays.
    messages_.clear();
    const std::string kept = M().LabelFileName;
    M().LabelFileName = kept + "/NO/SUCH/FOLDER.LAB";
    Click("btnSaveLabels");
    QCOMPARE(messages_, std::vector<std::string>{"The labels could not be saved to " + M().LabelFileName});
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().startsWith("150\r\n0200\r\nZ\xE9RO\x81\r\n0110\r\n"));
    M().LabelFileName = kept;
  }

  // ---- the window as a person uses it -----------------------------------------

  // Both columns of the label grid fit its width: moving to or typing into a
  // label cell never scrolls the address column out of sight.
  void labelGridShowsBothColumnsWhileALabelIsTyped() {
    auto* grid = Find<TSortGrid>("StringGrid1");
    Find<QWidget>("PageControl1")->setProperty("currentIndex", 1);
    QVERIFY(QTest::qWaitForWindowExposed(grid));
    QCOMPARE(grid->horizontalHeader()->length(), grid->viewport()->width());

    grid->setFocus();
    grid->setCurrentCell(0, 0);
    Type("016B");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    Type("CALLBIOS");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();  // the editor hands its text over queued
    QCOMPARE(grid->cellText(0, 0), QStringLiteral("016B"));
    QCOMPARE(grid->cellText(0, 1), QStringLiteral("CALLBIOS"));
    QCOMPARE(grid->horizontalScrollBar()->value(), 0);
    QCOMPARE(grid->columnViewportPosition(0), 0);
  }

  // "Terminal lines =" with Enter: every row of the terminal is on view, the
  // window growing where the pane no longer fits above the run buttons.
  void everyTerminalRowIsOnViewWhateverTheLines() {
    auto* lines = Find<TDeftEdit>("DeftEdit1");
    QWidget* panel = Find<QWidget>("Panel3");
    QWidget* buttons = Find<QWidget>("Panel1");
    const QSize startSize = form_->size();
    for (int rows : {34, 30, 18, 24, 25}) {
      lines->setText(QString::number(rows));
      lines->setFocus();
      QTest::keyClick(lines, Qt::Key_Return);
      QCOMPARE(form_->Machine.CRT.ScreenSizeY, uint16_t(rows));
      const QRect pane = form_->CRT->geometry();
      // The layouts settle through posted events, as they do for a user.
      QTRY_VERIFY2(pane.bottom() < panel->height() &&
                       panel->mapTo(form_.get(), pane.bottomLeft()).y() < buttons->mapTo(form_.get(), QPoint()).y(),
                   qPrintable(QString::number(rows)));
      // Fewer rows may shrink the window, never below what it needs.
      QVERIFY(form_->height() >= form_->minimumSizeHint().height());
    }
    // A screen the form's own size holds leaves the window as it was.
    QCOMPARE(form_->width(), startSize.width());
  }

  // "Run Z80" pressed again while the program waits for a key starts no
  // second run, but the key typed next still goes to the program, as it does
  // after the first press.
  void aRefusedRunStillGivesTheTerminalTheKeys() {
    Load({
        0x31, 0x00, 0xF0,  // 0100 LD SP,F000h
        0x0E, 0x01,        // 0103 LD C,1
        0xCD, 0x05, 0x00,  // 0105 CALL 0005h
        0x32, 0x00, 0x02,  // 0108 LD (0200h),A
        0xC3, 0x00, 0x00,  // 010B JP 0000h
    });
    QWidget* focusAfterSecondPress = nullptr;
    TScript script(Form(), {
        {[&] { return M().CRT.Waiting; },
         [&] {
           Click("btnRunZ80");
           focusAfterSecondPress = QApplication::focusWidget();
           QTest::keyClick(QApplication::focusWidget(), 'x');
         }},
    });
    Click("btnRunZ80");
    QVERIFY(script.Finished() && !script.TimedOut());
    QCOMPARE(focusAfterSecondPress, static_cast<QWidget*>(form_->CRT));
    QCOMPARE(form_->Machine.Z80Memory[0x0200], uint8_t{'x'});
    QCOMPARE(messages_.size(), size_t{2});  // the folder, the warm boot
  }

  // What goes wrong with an image on the Disk snoop page is shown as an
  // error, as a failed load or label save is: "Disk read" before any image
  // is open, and "Open Disk file" on a file that cannot be opened for writing.
  void diskSnoopFailuresComeInAnErrorBox() {
    platform_->MessageRecorder = nullptr;
    std::vector<QMessageBox::Icon> icons;
    std::vector<QString> texts;
    auto answerTheBox = [&] {
      QTimer::singleShot(50, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          icons.push_back(box->icon());
          texts.push_back(box->text());
          box->accept();
        }
      });
    };
    answerTheBox();
    QTest::mouseClick(Find<QPushButton>("btnDiskRead"), Qt::LeftButton);
    answerTheBox();
    answer_ = dir_->path();  // a folder: no image file
    QTest::mouseClick(Find<QPushButton>("btnOpenDiskFile"), Qt::LeftButton);
    QCOMPARE(icons, (std::vector<QMessageBox::Icon>{QMessageBox::Critical, QMessageBox::Critical}));
    QVERIFY2(texts[0].startsWith(QStringLiteral("Disk read")), qPrintable(texts[0]));
    QVERIFY2(texts[1].contains(dir_->path()), qPrintable(texts[1]));
  }

  // A refused field is an error, in the error box, wherever it is: the
  // breakpoint field, the memory patcher, the terminal's lines. The Trace
  // page writes in the panes' font.
  void refusedFieldsComeInAnErrorBoxAndTheTraceIsLegible() {
    platform_->MessageRecorder = nullptr;
    std::vector<QMessageBox::Icon> icons;
    auto answerTheBox = [&] {
      QTimer::singleShot(50, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          icons.push_back(box->icon());
          box->accept();
        }
      });
    };
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("12345"));
    answerTheBox();
    Find<QPushButton>("Button3")->click();
    answerTheBox();
    Find<QPushButton>("btnPatch")->click();
    auto* lines = Find<TDeftEdit>("DeftEdit1");
    lines->setText(QStringLiteral("99"));
    lines->editor()->setFocus();
    answerTheBox();
    QTest::keyClick(lines->editor(), Qt::Key_Return);
    QCOMPARE(icons, (std::vector<QMessageBox::Icon>{QMessageBox::Critical, QMessageBox::Critical,
                                                     QMessageBox::Critical}));
    QCOMPARE(Find<QPlainTextEdit>("TraceMemo")->font().pixelSize(), 10);  // the register, code and stack panes' size
  }

  void helpAndAboutAreModal() {
    for (const char* item : {"Help1", "About1"}) {
      QWidget* shown = nullptr;
      QTimer::singleShot(100, [&] {
        shown = QApplication::activeModalWidget();
        if (shown) shown->close();
      });
      MenuItem(item)->trigger();
      QVERIFY(shown != nullptr);
      QCOMPARE(shown, item == std::string("Help1") ? static_cast<QWidget*>(Form().HelpForm)
                                                   : static_cast<QWidget*>(Form().AboutBox));
    }
  }

  // ---- quitting while the program waits for a key --------------------------------

  void quitWhileWaitingForAKeyEndsTheProcess() {
    // By the menu's Quit, and by closing the window.
    for (const char* how : {"--quit-during-key-wait", "--close-during-key-wait"}) {
      QProcess child;
      child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
      child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(how)});
      QVERIFY(child.waitForFinished(30000));
      QCOMPARE(child.exitStatus(), QProcess::NormalExit);
      QVERIFY2(child.exitCode() == 0, how);  // as the manual page says for a closed window
    }
  }
};

// The child of quitWhileWaitingForAKeyEndsTheProcess: a program that waits
// for a key, and the user quitting meanwhile (or closing the window).
static int QuitDuringKeyWait(int argc, char** argv, bool byClosing) {
  QApplication app(argc, argv);
  TQtPlatform platform;
  platform.MessageRecorder = [](const std::string&) {};
  TForm1 form(platform);
  form.show();
  for (size_t i = 0; i < KeysProgram.size(); ++i) form.Machine.Z80Memory[0x100 + i] = KeysProgram[i];
  form.Machine.State.PC = 0x100;
  QTimer quitOnceWaiting;
  QObject::connect(&quitOnceWaiting, &QTimer::timeout, [&] {
    if (!form.Machine.CRT.Waiting) return;
    quitOnceWaiting.stop();
    if (byClosing)
      form.close();
    else
      form.findChild<QAction*>(QStringLiteral("Quit1"))->trigger();
  });
  quitOnceWaiting.start(20);
  QTimer::singleShot(10000, [] { std::_Exit(3); });
  form.btnRunZ80Click();
  return 4;  // the key wait should have ended the process
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--quit-during-key-wait") return QuitDuringKeyWait(1, argv, false);
  if (argc > 1 && std::string(argv[1]) == "--close-during-key-wait") return QuitDuringKeyWait(1, argv, true);
  QApplication app(argc, argv);
  TestMainWindow test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_main_window_qt.moc"
