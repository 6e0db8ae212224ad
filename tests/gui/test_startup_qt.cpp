// The window as it starts: from a command line, with the settings an earlier
// run left, after "Reset settings"; where the keys go when a run starts; the
// open dialog's filters and folders; and files dropped on the window. Each
// test starts with no settings at all (the executable has a settings folder
// of its own, emptied before each test).
#include <QDockWidget>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "host/disc_drives.h"
#include "platform/platform_qt.h"
#include "terminal/crt_widget_qt.h"
#include "terminal/deft_edit_qt.h"
#include "ui/main_window_qt.h"
#include "ui/open_dialog_qt.h"
#include "ui/settings_qt.h"
#include "ui/startup_options.h"
#include "ui/window_start_qt.h"
#include "tests/gui/window_test_support.h"

namespace {

QSettings Store() { return QSettings(QStringLiteral("pz80"), QStringLiteral("pz80")); }

// Polls the console status until a key is there, then reads it, echoes it
// and ends by warm boot. The status call leaves the focus where it is.
const Bytes EchoFirstKey = {
    0x21, 0x06, 0xFF,  // 0100 LD HL,FF06h
    0xCD, 0x06, 0xFF,  // 0103 CALL FF06h   (CONST)
    0xB7,              // 0106 OR A
    0x28, 0xF7,        // 0107 JR Z,0100h
    0x21, 0x09, 0xFF,  // 0109 LD HL,FF09h
    0xCD, 0x09, 0xFF,  // 010C CALL FF09h   (CONIN)
    0x4F,              // 010F LD C,A
    0x21, 0x0C, 0xFF,  // 0110 LD HL,FF0Ch
    0xCD, 0x0C, 0xFF,  // 0113 CALL FF0Ch   (CONOUT)
    0xC3, 0x00, 0x00,  // 0116 JP 0000h
};

}  // namespace

class TestStartup : public TWindowTest {
  Q_OBJECT

 private:
  std::unique_ptr<QTimer> boxes_;
  std::vector<std::string> answered_;

  // A window as the program makes one; the old one, if any, is closed first,
  // as the user closes it.
  void NewWindow() {
    if (form_) {
      form_->close();
      form_.reset();
    }
    messages_.clear();
    MakeWindow();
  }

  // The window started with these arguments, as main starts it.
  void Start(const std::vector<std::string>& arguments) {
    TStartOptions options;
    std::vector<const char*> argv = {"pz80"};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    const std::string error =
        ParseCommandLine(TCommandLineOf::Window, static_cast<int>(argv.size()), argv.data(), options);
    QVERIFY2(error.empty(), error.c_str());
    StartWindow(*form_, options);
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  // The same window closed and made again, with its remembered settings.
  void Restart() {
    NewWindow();
    Start({});
  }

  QString Image(const QString& name) { return WriteFile(name, Bytes(77 * 26 * 128, 0xE5)); }
  QString SubFolder(const QString& name) {
    QDir(dir_->path()).mkpath(name);
    return QDir(dir_->filePath(name)).absolutePath();
  }

  void ChooseTerminal(int item) {
    QTest::mouseClick(Find<QButtonGroup>("RadioGroup3Items")->button(item), Qt::LeftButton, {}, QPoint(5, 5));
  }
  // As the user picks it: the keyboard on the closed list.
  void ChooseCursorKeys(TCursorKeys keys) {
    auto* box = Find<QComboBox>("CursorKeysBox");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < int(keys); ++i) QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->currentIndex(), int(keys));
  }
  // As the user picks it: the keyboard on the closed list.
  void ChooseClock(const char* item) {
    auto* box = Find<QComboBox>("ClockBox");
    const int index = box->findText(QString::fromLatin1(item));
    QVERIFY(index >= 0);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->currentIndex(), index);
  }
  QString ClockShown() { return Find<QComboBox>("ClockBox")->currentText(); }
  void EnterLines(const char* text) {
    auto* lines = Find<TDeftEdit>("DeftEdit1");
    lines->setText(QString::fromLatin1(text));
    lines->editor()->setFocus();
    QTest::keyClick(lines->editor(), Qt::Key_Return);
  }

  // The window made again on a platform that shows its messages as real
  // modal boxes, the program's folder first, as at a start of pz80. The user
  // answers each box with Return; answered_ keeps their texts.
  void NewWindowWithBoxes() {
    form_.reset();
    platform_ = std::make_unique<TQtPlatform>();
    answered_.clear();
    boxes_ = std::make_unique<QTimer>();
    boxes_->setInterval(5);
    connect(boxes_.get(), &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      answered_.push_back(box->text().toStdString());
      QTest::keyClick(box->windowHandle(), Qt::Key_Return);
    });
    boxes_->start();
    MakeWindow();
  }

  // A key typed by the user: it goes to the window, which hands it to the
  // control with the focus.
  void Type(char key) { QTest::keyClick(form_->windowHandle(), key); }

  QWidget* Terminal() { return form_->CRT; }
  // The echo program has shown the key (a script waits for it, and ends the
  // run when it does not come).
  bool Echoed(char key) { return M().CRT.RowText(1).substr(0, 1) == std::string(1, key); }

  bool Said(const std::string& text) const {
    for (const std::string& m : messages_)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  // Drags a file list onto a widget and drops it there, as a file manager
  // does. Returns whether the widget took the drag.
  static bool DropFiles(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
  }

 private slots:
  void init() {
    Store().clear();
    QVERIFY(MakeFolderAndPlatform());
    NewWindow();
  }

  void cleanup() {
    boxes_.reset();
    EndWindow();
  }

  // ---- the command line ------------------------------------------------------------

  void argumentsAttachLoadAndRun() {
    const QString copy = Image(QStringLiteral("copy.dsk"));
    const QString program = WriteFile(QStringLiteral("some.com"), HelloProgram);
    const QString gone = dir_->filePath(QStringLiteral("gone.raw"));
    Start({"--drive", "A=" + copy.toStdString(), "--drive", "c=" + gone.toStdString(), "--terminal", "vt100",
           "--lines", "30", program.toStdString(), "--run"});

    QCOMPARE(QString::fromStdString(M().DiscDrives[0].ImagePath), copy);
    QCOMPARE(LabelText("Label2"), QStringLiteral("copy.dsk"));
    QCOMPARE(LabelText("Label16"), TForm1::DriveFolderText(copy));
    // An image named that is not there is attached all the same, and shown so.
    QCOMPARE(QString::fromStdString(M().DiscDrives[2].ImagePath), gone);
    QCOMPARE(LabelText("Label11"), QStringLiteral("gone.raw"));
    QCOMPARE(LabelText("Label18"), QStringLiteral("not found ") + TForm1::DriveFolderText(gone));

    QCOMPARE(M().Terminal.TerminalType, termVT100);
    QCOMPARE(LabelText("Label13"), QStringLiteral("Terminal = VT-100"));
    QVERIFY(Find<QButtonGroup>("RadioGroup3Items")->button(termVT100)->isChecked());
    QCOMPARE(M().CRT.ScreenSizeY, uint16_t{30});
    QCOMPARE(Find<TDeftEdit>("DeftEdit1")->text(), QStringLiteral("30"));
    QCOMPARE(M().LabelFileName, (program + QStringLiteral(".LAB")).toStdString());

    // The run starts by itself once the window is up, and ends by warm boot.
    QTRY_VERIFY_WITH_TIMEOUT(Said(WarmBoot), 20000);
    QCOMPARE(M().CRT.RowText(1).substr(0, 3), std::string("HI!"));
    // Arguments are for this start only: nothing of them is remembered.
    for (const QString& key : Store().allKeys())
      QVERIFY2(!key.startsWith(QStringLiteral("terminal")) && !key.startsWith(QStringLiteral("drives")) &&
                   !key.startsWith(QStringLiteral("load")) && !key.startsWith(QStringLiteral("folders")),
               qPrintable(key));
  }

  void missingImageNamedIsInTheStatusLine() {
    const QString gone = QDir(dir_->path()).absoluteFilePath(QStringLiteral("gone.dsk"));
    // Named relative to the folder pz80 starts in, alone: drive #4.
    const QString started = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
    Start({"gone.dsk"});
    QDir::setCurrent(started);
    QCOMPARE(QString::fromStdString(M().DiscDrives[0].ImagePath), gone);
    QCOMPARE(LabelText("Status"), QStringLiteral("Disc image not found: #4 ") + gone);
    QVERIFY(messages_.size() == 1);  // the program's folder only: no box for it
  }

  void loadAndPcFromTheCommandLine() {
    const QString program = WriteFile(QStringLiteral("at2000.com"), {0x11, 0x22, 0x33});
    struct {
      std::vector<std::string> Arguments;
      uint16_t At, PC;
      int Choice;
      const char* Edit9;
    } const cases[] = {
        {{"--load", "2000"}, 0x2000, 0x2000, 2, "2000"},
        {{"--load", "2000", "--pc", "2001"}, 0x2000, 0x2001, 2, "2000"},
        {{"--load", "0"}, 0x0000, 0x0000, 1, "0000"},
        {{"--load", "100"}, 0x0100, 0x0100, 0, "0000"},
        {{}, 0x0100, 0x0100, 0, "0000"},
        {{"--pc", "0102"}, 0x0100, 0x0102, 0, "0000"},
    };
    for (const auto& c : cases) {
      NewWindow();
      std::vector<std::string> arguments = c.Arguments;
      arguments.push_back(program.toStdString());
      Start(arguments);
      QCOMPARE(M().Z80Memory[c.At], uint8_t{0x11});
      QCOMPARE(M().Z80Memory[c.At + 2], uint8_t{0x33});
      QCOMPARE(M().State.PC, c.PC);
      QCOMPARE(Find<QButtonGroup>("LoadCodeAddressItems")->checkedId(), c.Choice);
      QCOMPARE(Find<QLineEdit>("Edit9")->text(), QString::fromLatin1(c.Edit9));
      QVERIFY(!M().RunInProgress);
    }
    // The command line's choice is not remembered.
    QVERIFY(!Store().contains(QStringLiteral("load/choice")));
  }

  void aProgramThatCannotBeLoadedIsToldAndNotRun() {
    const QString missing = dir_->filePath(QStringLiteral("missing.com"));
    Start({missing.toStdString(), "--run"});
    QCOMPARE(messages_.size(), size_t(2));  // the folder, then the failure
    QVERIFY(QString::fromStdString(messages_[1]).contains(missing));
    QCoreApplication::processEvents();
    QCOMPARE(messages_.size(), size_t(2));  // no run, so no end-of-run message
    QVERIFY(M().LabelFileName.empty());
  }

  void helpVersionAndBadArgumentsNeedNoDisplay() {
    // No display to open: a window made before the command line is read
    // would end the program with Qt's own complaint.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99999"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    auto run = [&](const QStringList& arguments, int& status, QString& out, QString& err) {
      QProcess child;
      child.setProcessEnvironment(environment);
      child.start(QStringLiteral(PZ80_APP_PATH), arguments);
      QVERIFY(child.waitForFinished(30000));
      QCOMPARE(child.exitStatus(), QProcess::NormalExit);
      status = child.exitCode();
      out = QString::fromLocal8Bit(child.readAllStandardOutput());
      err = QString::fromLocal8Bit(child.readAllStandardError());
    };
    int status = -1;
    QString out, err;
    run({QStringLiteral("--help")}, status, out, err);
    QCOMPARE(status, 0);
    QVERIFY(out.startsWith(QStringLiteral("Usage: pz80 [options]")));
    for (const char* option : {"--drive X=FILE", "--terminal NAME", "--lines N", "--clock MHZ", "--load ADDR",
                               "--pc ADDR", "--run", "--help", "--version", "Reset settings", "Exit status"})
      QVERIFY2(out.contains(QString::fromLatin1(option)), option);
    for (const QString& line : out.split(QLatin1Char('\n')))
      QVERIFY2(line.size() <= 80, qPrintable(QStringLiteral("wider than a terminal: ") + line));
    QCOMPARE(err, QString());

    run({QStringLiteral("--version")}, status, out, err);
    QCOMPARE(status, 0);
    QCOMPARE(out, QStringLiteral("pz80 " PZ80_VERSION "\n"));

    const struct {
      QStringList Arguments;
      const char* Error;
    } bad[] = {
        {{"--drive", "E=x.dsk"}, "pz80: --drive wants X=FILE with X one of A, B, C, D: E=x.dsk (try --help)\n"},
        {{"--lines", "99"}, "pz80: not a number of terminal lines from 18 to 34: 99 (try --help)\n"},
        {{"--clock", "fast"},
         "pz80: not a clock (max, or MHz from 0.1 to 1000 with at most 3 decimals): fast (try --help)\n"},
        {{"--run"}, "pz80: --run wants a PROGRAM to start (try --help)\n"},
        {{"--quick"}, "pz80: unknown option --quick (try --help)\n"},
    };
    for (const auto& b : bad) {
      run(b.Arguments, status, out, err);
      QCOMPARE(status, 2);
      QCOMPARE(out, QString());
      QCOMPARE(err, QString::fromLatin1(b.Error));
    }

    // A window with no display to open it on: one line and status 2, not
    // Qt's abort. Once with a display that is not there, once with none.
    const QString noDisplay = QStringLiteral(
        "pz80: no display to open the window on (is DISPLAY or WAYLAND_DISPLAY set? pz80-run runs programs "
        "without one)\n");
    run({}, status, out, err);
    QCOMPARE(status, 2);
    QCOMPARE(err, noDisplay);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    run({}, status, out, err);
    QCOMPARE(status, 2);
    QCOMPARE(err, noDisplay);
  }

  // ---- the keyboard when a run starts --------------------------------------------------

  // Whichever way a run starts, the keys typed next go to the program: the
  // terminal pane has the focus. The program polls the console status and
  // echoes the first key, so nothing but the start of the run gives the pane
  // the focus; a key that goes elsewhere leaves the program polling.
  void theTerminalHasTheKeysWhenARunStarts_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("--run, after the program's folder box") << QStringLiteral("--run");
    QTest::newRow("Run Z80 button") << QStringLiteral("btnRunZ80");
    QTest::newRow("Z80 menu") << QStringLiteral("StartZ80emulatoratcurrentPC1");
  }

  void theTerminalHasTheKeysWhenARunStarts() {
    QFETCH(QString, how);
    NewWindowWithBoxes();
    QCOMPARE(answered_, (std::vector<std::string>{M().ProgramDir}));
    const QString program = WriteFile(QStringLiteral("echo.com"), EchoFirstKey);

    QWidget* focusAtStart = nullptr;
    TScript script(Form(), {{[&] { return M().RunInProgress && form_->isActiveWindow(); },
                             [&] {
                               focusAtStart = QApplication::focusWidget();
                               Type('x');
                             }},
                            {[&] { return Echoed('x'); }, nullptr}});
    if (how == QLatin1String("--run")) {
      Start({program.toStdString(), "--run"});
    } else {
      Start({program.toStdString()});
      QVERIFY(QTest::qWaitForWindowActive(form_.get()));
      // The user was in another field before asking for the run.
      QTest::mouseClick(Find<QLineEdit>("Edit9"), Qt::LeftButton);
      QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Find<QLineEdit>("Edit9")));
      if (how == QLatin1String("btnRunZ80")) Click("btnRunZ80");
      else Find<QAction>(how.toLatin1().constData())->trigger();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!M().RunInProgress && (script.Finished() || script.TimedOut()), 30000);
    QCOMPARE(focusAtStart, Terminal());
    QVERIFY(!script.TimedOut());
    QCOMPARE(M().CRT.RowText(1).substr(0, 1), std::string("x"));
    QCOMPARE(answered_.back(), std::string(WarmBoot));
  }

  // A program on the command line starts with no folder box in front of
  // the window (it held --run up until answered); without one the box is
  // there as ever.
  void theFolderBoxOnlyWithoutAProgram() {
    const QString program = WriteFile(QStringLiteral("hello.com"), HelloProgram);
    for (const bool named : {true, false}) {
      std::vector<std::string> arguments;
      if (named) arguments = {program.toStdString(), "--run"};
      TStartOptions options;
      std::vector<const char*> argv = {"pz80"};
      for (const std::string& a : arguments) argv.push_back(a.c_str());
      QCOMPARE(ParseCommandLine(TCommandLineOf::Window, static_cast<int>(argv.size()), argv.data(), options),
               std::string());
      NewWindowWithBoxes();
      form_.reset();
      answered_.clear();
      form_ = std::make_unique<TForm1>(*platform_, FolderBoxFor(options));  // as main makes it
      form_->OpenDialog1.Chooser = [this](const QString&) { return answer_; };
      StartWindow(*form_, options);
      if (named) {
        QTRY_VERIFY_WITH_TIMEOUT(M().StopReason == TStopReason::WarmBoot, 30000);
        QCOMPARE(answered_, std::vector<std::string>{WarmBoot});
      } else {
        QCOMPARE(answered_, std::vector<std::string>{M().ProgramDir});
      }
    }
  }

  // A field the user puts the focus into during the run keeps it while the
  // program goes on: what is typed there is the field's, not the program's.
  void aFieldClickedDuringTheRunKeepsTheKeys() {
    NewWindowWithBoxes();
    const QString program = WriteFile(QStringLiteral("echo.com"), EchoFirstKey);
    auto* goTo = Find<QLineEdit>("DbgGoTo");
    QWidget* focusAtStart = nullptr;
    QWidget* focusLater = nullptr;
    QElapsedTimer typedThere;
    TScript script(Form(), {
        {[&] { return M().RunInProgress && form_->isActiveWindow(); },
         [&] {
           focusAtStart = QApplication::focusWidget();
           QTest::mouseClick(goTo, Qt::LeftButton);
           Type('1');
           Type('2');
           typedThere.start();
         }},
        // The program polls on for a while.
        {[&] { return typedThere.elapsed() > 200; },
         [&] {
           focusLater = QApplication::focusWidget();
           QTest::mouseClick(Terminal(), Qt::LeftButton);
           Type('x');
         }},
        {[&] { return Echoed('x'); }, nullptr},
    });
    Start({program.toStdString(), "--run"});
    QTRY_VERIFY_WITH_TIMEOUT(!M().RunInProgress && (script.Finished() || script.TimedOut()), 30000);
    QCOMPARE(focusAtStart, Terminal());
    QVERIFY(!script.TimedOut());
    QCOMPARE(focusLater, static_cast<QWidget*>(goTo));
    QCOMPARE(goTo->text(), QStringLiteral("12"));
    QCOMPARE(M().CRT.RowText(1).substr(0, 2), std::string("x "));
  }

  // ---- remembered settings -----------------------------------------------------------

  void settingsSurviveARestart() {
    Start({});
    const QString five = Image(QStringLiteral("five.raw"));
    answer_ = five;
    Click("btnDrive5");
    const QString ten = Image(QStringLiteral("ten.img"));
    answer_ = ten;
    Find<QAction>("N101")->trigger();  // the menu item, as the button
    ChooseTerminal(termADM3A);
    ChooseCursorKeys(TCursorKeys::VT100);
    QCOMPARE(Form().CRT->CursorKeys, TCursorKeys::VT100);
    ChooseClock("2 MHz");
    QCOMPARE(M().Pacing.ClockHz, uint32_t{2'000'000});
    EnterLines("30");
    QTest::mouseClick(Find<QButtonGroup>("LoadCodeAddressItems")->button(2), Qt::LeftButton, {}, QPoint(5, 5));
    auto* edit9 = Find<QLineEdit>("Edit9");
    edit9->selectAll();
    QTest::keyClicks(edit9, QStringLiteral("4000"));
    QTest::mouseClick(Find<QCheckBox>("ShowDebugOut"), Qt::LeftButton);
    QVERIFY(M().Output.ShowDebugOut);
    QVERIFY(!M().Terminal.SevenBit);
    Find<QTabWidget>("PageControl1")->setCurrentIndex(0);
    QTest::mouseClick(Find<QCheckBox>("SevenBitBox"), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(M().Terminal.SevenBit);
    QCoreApplication::processEvents();  // the window takes the terminal's new height
    Form().resize(Form().width() + 60, Form().height() + 40);
    QCoreApplication::processEvents();
    const QSize size = Form().size();

    Restart();
    QCOMPARE(QString::fromStdString(M().DiscDrives[1].ImagePath), five);
    QCOMPARE(LabelText("Label9"), QStringLiteral("five.raw"));
    QCOMPARE(LabelText("Label17"), TForm1::DriveFolderText(five));
    QCOMPARE(QString::fromStdString(M().DiscDrives[3].ImagePath), ten);
    QCOMPARE(LabelText("Label12"), QStringLiteral("ten.img"));
    QCOMPARE(M().Terminal.TerminalType, termADM3A);
    QCOMPARE(LabelText("Label13"), QStringLiteral("Terminal = ADM-3A"));
    QCOMPARE(Find<QComboBox>("CursorKeysBox")->currentIndex(), int(TCursorKeys::VT100));
    QCOMPARE(Form().CRT->CursorKeys, TCursorKeys::VT100);
    QCOMPARE(ClockShown(), QStringLiteral("2 MHz"));
    QCOMPARE(M().Pacing.ClockHz, uint32_t{2'000'000});
    QCOMPARE(M().CRT.ScreenSizeY, uint16_t{30});
    QCOMPARE(Find<TDeftEdit>("DeftEdit1")->text(), QStringLiteral("30"));
    QCOMPARE(Find<QButtonGroup>("LoadCodeAddressItems")->checkedId(), 2);
    QCOMPARE(Find<QLineEdit>("Edit9")->text(), QStringLiteral("4000"));
    QVERIFY(Find<QCheckBox>("ShowDebugOut")->isChecked());
    QVERIFY(M().Output.ShowDebugOut);
    QVERIFY(Find<QCheckBox>("SevenBitBox")->isChecked());
    QVERIFY(M().Terminal.SevenBit);
    QCOMPARE(Form().size(), size);
    // Drive #4 was never chosen: it keeps the window's own start.
    QCOMPARE(M().DiscDrives[0].ImagePath, M().ProgramDir + "/ucsdI5-1.RAW");
    QCOMPARE(LabelText("Status"), QStringLiteral("Status"));  // nothing is missing

    // A load with the remembered choice lands where it says.
    answer_ = WriteFile(QStringLiteral("p.com"), {0x77});
    Click("btnLoadCode");
    QCOMPARE(M().Z80Memory[0x4000], uint8_t{0x77});
  }

  // The debugger dock hidden by "View > Debugger" stays hidden at the next
  // start, and shown again, is shown at the one after.
  void theDocksPlaceAndViewAreRemembered() {
    Start({});
    auto dock = [this] { return Form().findChild<QDockWidget*>(QStringLiteral("DebuggerDock")); };
    QVERIFY(dock()->isVisible());
    Find<QAction>("ViewDebugger")->trigger();
    QVERIFY(!dock()->isVisible());
    Restart();
    QVERIFY(!dock()->isVisible());
    QVERIFY(!Find<QAction>("ViewDebugger")->isChecked());
    Find<QAction>("ViewDebugger")->trigger();
    Restart();
    QVERIFY(dock()->isVisible());
  }

  void argumentsOverrideForOneStartOnly() {
    Start({});
    ChooseTerminal(termVT100);
    EnterLines("20");
    ChooseClock("8 MHz");

    Restart();
    QCOMPARE(M().Terminal.TerminalType, termVT100);
    NewWindow();
    // A clock the list has no item for gets one.
    Start({"--terminal", "soroc", "--lines", "33", "--clock", "3.5"});
    QCOMPARE(M().Terminal.TerminalType, termSorocIQ120);
    QCOMPARE(M().CRT.ScreenSizeY, uint16_t{33});
    QCOMPARE(ClockShown(), QStringLiteral("3.5 MHz"));
    QCOMPARE(M().Pacing.ClockHz, uint32_t{3'500'000});

    Restart();
    QCOMPARE(M().Terminal.TerminalType, termVT100);
    QCOMPARE(M().CRT.ScreenSizeY, uint16_t{20});
    QCOMPARE(ClockShown(), QStringLiteral("8 MHz"));
    QCOMPARE(M().Pacing.ClockHz, uint32_t{8'000'000});
    NewWindow();
    Start({"--clock", "max"});
    QCOMPARE(ClockShown(), QStringLiteral("max"));
    QCOMPARE(M().Pacing.ClockHz, uint32_t{0});
  }

  void resetSettingsBringsTheDefaultsBack() {
    Start({});
    const QSize startSize = Form().size();
    const uint16_t startRows = M().CRT.ScreenSizeY;
    const std::string drive4 = M().DiscDrives[0].ImagePath;
    const QString drive4Name = LabelText("Label2"), drive4Folder = LabelText("Label16");
    answer_ = Image(QStringLiteral("four.dsk"));
    Click("btnDrive4");
    ChooseTerminal(termTerak);
    ChooseCursorKeys(TCursorKeys::None);
    ChooseClock("4 MHz");
    EnterLines("28");
    QTest::mouseClick(Find<QButtonGroup>("LoadCodeAddressItems")->button(1), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(Find<QCheckBox>("ShowDebugOut"), Qt::LeftButton);
    QTest::mouseClick(Find<QCheckBox>("SevenBitBox"), Qt::LeftButton, {}, QPoint(5, 5));
    answer_ = WriteFile(QStringLiteral("p.com"), {0x00});
    Click("btnLoadCode");
    Form().resize(Form().width() + 100, Form().height() + 100);
    QCoreApplication::processEvents();
    QVERIFY(!Store().allKeys().isEmpty());

    // It asks first; No changes nothing.
    const QStringList kept = Store().allKeys();
    platform_->ConfirmAnswer = false;
    messages_.clear();
    Find<QAction>("Resetsettings1")->trigger();
    QCOMPARE(messages_.size(), size_t{1});
    QVERIFY2(messages_[0].rfind("Forget every remembered setting", 0) == 0, messages_[0].c_str());
    QCOMPARE(M().Terminal.TerminalType, termTerak);
    QCOMPARE(Store().allKeys(), kept);
    platform_->ConfirmAnswer = true;
    Find<QAction>("Resetsettings1")->trigger();
    auto checkDefaults = [&] {
      QCOMPARE(M().DiscDrives[0].ImagePath, drive4);
      QCOMPARE(LabelText("Label2"), drive4Name);
      QCOMPARE(LabelText("Label16"), drive4Folder);
      QCOMPARE(M().Terminal.TerminalType, termVT52);
      QCOMPARE(LabelText("Label13"), QStringLiteral("Terminal = VT-52"));
      QCOMPARE(Find<QComboBox>("CursorKeysBox")->currentIndex(), int(TCursorKeys::WordStar));
      QCOMPARE(Form().CRT->CursorKeys, TCursorKeys::WordStar);
      QCOMPARE(ClockShown(), QStringLiteral("max"));
      QCOMPARE(M().Pacing.ClockHz, uint32_t{0});
      QCOMPARE(Find<TDeftEdit>("DeftEdit1")->text(), QStringLiteral("24"));
      QCOMPARE(Find<QButtonGroup>("LoadCodeAddressItems")->checkedId(), 0);
      QCOMPARE(Find<QLineEdit>("Edit9")->text(), QStringLiteral("0000"));
      QVERIFY(!Find<QCheckBox>("ShowDebugOut")->isChecked());
      QVERIFY(!M().Output.ShowDebugOut);
      QVERIFY(!Find<QCheckBox>("SevenBitBox")->isChecked());
      QVERIFY(!M().Terminal.SevenBit);
      QCOMPARE(M().CRT.ScreenSizeY, startRows);
      // The start size, as far as the whole terminal leaves room for it.
      QCoreApplication::processEvents();
      QCOMPARE(Form().size(), startSize.expandedTo(Form().minimumSize()));
    };
    checkDefaults();
    QCOMPARE(LabelText("Status"), QStringLiteral("Settings reset to their defaults"));
    // The folders are forgotten too; only the geometry comes back at close.
    QCOMPARE(RememberedFolder(TFilePurpose::Program), QString());
    QCOMPARE(RememberedFolder(TFilePurpose::DiscImage), QString());

    Restart();
    checkDefaults();
  }

  void aRememberedImageThatIsGoneIsShownAsSuch() {
    Start({});
    const QString image = Image(QStringLiteral("old.dsk"));
    answer_ = image;
    Click("btnDrive9");
    QVERIFY(QFile::remove(image));

    Restart();
    // Still attached (a program selecting the drive gets the error it would
    // get), and said beside the drive and in the status line.
    QCOMPARE(QString::fromStdString(M().DiscDrives[2].ImagePath), image);
    QCOMPARE(LabelText("Label11"), QStringLiteral("old.dsk"));
    QCOMPARE(LabelText("Label18"), QStringLiteral("not found ") + TForm1::DriveFolderText(image));
    QVERIFY(Find<QLabel>("Label18")->palette().color(QPalette::WindowText) !=
            Find<QLabel>("Label19")->palette().color(QPalette::WindowText));
    QCOMPARE(LabelText("Status"), QStringLiteral("Disc image not found: #9 ") + image);
    QCOMPARE(Store().value(QStringLiteral("drives/9")).toString(), image);

    // Another image chosen for the drive clears the mark.
    const QString fresh = Image(QStringLiteral("new.dsk"));
    answer_ = fresh;
    Click("btnDrive9");
    QCOMPARE(LabelText("Label18"), TForm1::DriveFolderText(fresh));
    QCOMPARE(Find<QLabel>("Label18")->palette().color(QPalette::WindowText),
             Find<QLabel>("Label19")->palette().color(QPalette::WindowText));
    QCOMPARE(Find<QLabel>("Label18")->font(), Find<QLabel>("Label19")->font());
  }

  void settingsThatMakeNoSenseArePassedOver() {
    // The size a first start shows, with nothing remembered.
    Start({});
    const QSize size = Form().size();
    NewWindow();
    QSettings store = Store();
    store.setValue(QStringLiteral("window/geometry"), QByteArray("garbage"));
    store.setValue(QStringLiteral("terminal/type"), QStringLiteral("vt220"));
    store.setValue(QStringLiteral("terminal/cursorKeys"), QStringLiteral("arrows"));
    store.setValue(QStringLiteral("terminal/lines"), QStringLiteral("99"));
    store.setValue(QStringLiteral("machine/clock"), QStringLiteral("fast"));
    store.setValue(QStringLiteral("load/choice"), 7);
    store.setValue(QStringLiteral("load/address"), QStringLiteral("12345"));
    store.setValue(QStringLiteral("debug/showDebugOut"), QStringLiteral("perhaps"));
    store.setValue(QStringLiteral("folders/programs"), QStringLiteral("/no/such/folder"));
    store.sync();
    Start({});
    QCOMPARE(Form().size(), size);
    QCOMPARE(M().Terminal.TerminalType, termVT52);
    QCOMPARE(Form().CRT->CursorKeys, TCursorKeys::WordStar);
    QCOMPARE(M().Pacing.ClockHz, uint32_t{0});
    QCOMPARE(M().CRT.ScreenSizeY, uint16_t{24});  // the field's 24, as at every start
    QCOMPARE(Find<QButtonGroup>("LoadCodeAddressItems")->checkedId(), 0);
    QCOMPARE(Find<QLineEdit>("Edit9")->text(), QStringLiteral("0000"));
    QVERIFY(!Find<QCheckBox>("ShowDebugOut")->isChecked());
    // A remembered folder that is gone: the dialog starts at the proposal.
    answer_.reset();
    Click("btnLoadCode");
    QCOMPARE(Form().OpenDialog1.LastSetup.Folder, QString::fromStdString(M().ProgramDir));
  }

  void openDiskFileIsDrive4sImageEverywhere() {
    Start({});
    // The "Disk snoop" page's own way to attach drive #4: shown beside the
    // drive like any other, and remembered.
    const QString image = Image(QStringLiteral("snooped.raw"));
    answer_ = image;
    Find<QPushButton>("btnOpenDiskFile")->click();
    QCOMPARE(QString::fromStdString(M().DiscDrives[0].ImagePath), image);
    QCOMPARE(LabelText("Label2"), QStringLiteral("snooped.raw"));
    QCOMPARE(LabelText("Label16"), TForm1::DriveFolderText(image));
    Restart();
    QCOMPARE(QString::fromStdString(M().DiscDrives[0].ImagePath), image);
    QCOMPARE(LabelText("Label2"), QStringLiteral("snooped.raw"));
  }

  // ---- the open dialog ---------------------------------------------------------------

  void dialogSetupForEachPurpose() {
    const QString last = SubFolder(QStringLiteral("last"));
    const QString here = SubFolder(QStringLiteral("here"));
    const QString proposed = here + QStringLiteral("/PASCAL.COM");
    const QStringList programs = {QStringLiteral("CP/M programs (*.COM *.com)"), QStringLiteral("All files (*)")};
    const QStringList images = {QStringLiteral("Disc images (*.dsk *.raw *.img *.DSK *.RAW *.IMG)"),
                                QStringLiteral("All files (*)")};
    const QStringList labels = {QStringLiteral("Label files (*.LAB *.lab)")};
    const QStringList symbols = {QStringLiteral("Symbol files (*.sym *.SYM *.lbl *.LBL *.lab *.LAB *.equ *.EQU)"),
                                 QStringLiteral("All files (*)")};
    const struct {
      const char* Name;
      TFilePurpose Purpose;
      QString Proposed, Last;
      QStringList Filters;
      QString Folder, File;
    } cases[] = {
        {"program, nothing remembered", TFilePurpose::Program, proposed, QString(), programs, here, "PASCAL.COM"},
        {"program, folder remembered", TFilePurpose::Program, proposed, last, programs, last, QString()},
        {"remembered folder gone", TFilePurpose::Program, proposed, last + "/gone", programs, here, "PASCAL.COM"},
        {"image, proposal in a folder that is gone", TFilePurpose::DiscImage, "/no/such/x.raw", QString(), images,
         QString(), QString()},
        {"image, nothing proposed", TFilePurpose::DiscImage, QString(), last, images, last, QString()},
        {"image, wildcard proposal", TFilePurpose::DiscImage, here + "/*.raw", QString(), images, here, "*.raw"},
        {"labels", TFilePurpose::Labels, here + "/P.COM.LAB", QString(), labels, here, "P.COM.LAB"},
        {"remembered folder is the proposal's", TFilePurpose::Labels, here + "/P.LAB", here, labels, here, "P.LAB"},
        {"symbols, no program loaded", TFilePurpose::Symbols, QString(), last, symbols, last, QString()},
        // Symbols belong to the program loaded: its folder before the one last used.
        {"symbols beside the program", TFilePurpose::Symbols, here + "/", last, symbols, here, QString()},
        {"the program's symbol file", TFilePurpose::Symbols, here + "/p.lbl", last, symbols, here, "p.lbl"},
    };
    for (const auto& c : cases) {
      const TDialogSetup setup = DialogSetupFor(c.Purpose, c.Proposed, c.Last);
      QVERIFY2(setup.NameFilters == c.Filters, c.Name);
      QVERIFY2(setup.Folder == c.Folder, qPrintable(QString::fromLatin1(c.Name) + ": " + setup.Folder));
      QVERIFY2(setup.File == c.File, qPrintable(QString::fromLatin1(c.Name) + ": " + setup.File));
    }
  }

  void eachDialogStartsInTheFolderLastUsedForItsPurpose() {
    Start({});
    const QString programs = SubFolder(QStringLiteral("programs"));
    const QString images = SubFolder(QStringLiteral("images"));
    const TDialogSetup& setup = Form().OpenDialog1.LastSetup;

    answer_ = WriteFile(QStringLiteral("programs/p.com"), {0x00});
    Click("btnLoadCode");
    QCOMPARE(setup.NameFilters.first(), QStringLiteral("CP/M programs (*.COM *.com)"));
    answer_ = Image(QStringLiteral("images/i.dsk"));
    Click("btnDrive10");
    QCOMPARE(setup.NameFilters.first(), QStringLiteral("Disc images (*.dsk *.raw *.img *.DSK *.RAW *.IMG)"));

    answer_.reset();  // cancelled from here on: the folders stay
    Click("btnLoadCode");
    QCOMPARE(setup.Folder, programs);
    Click("btnDrive5");
    QCOMPARE(setup.Folder, images);
    Find<QPushButton>("btnOpenDiskFile")->click();  // the "Disk snoop" page's, an image too
    QCOMPARE(setup.NameFilters.first(), QStringLiteral("Disc images (*.dsk *.raw *.img *.DSK *.RAW *.IMG)"));
    QCOMPARE(setup.Folder, images);

    // Between runs.
    Restart();
    Click("btnDrive9");
    QCOMPARE(Form().OpenDialog1.LastSetup.Folder, images);
    Click("btnLoadCode");
    QCOMPARE(Form().OpenDialog1.LastSetup.Folder, programs);
  }

  // ---- drag and drop -----------------------------------------------------------------

  void droppedFilesAttachAndLoad() {
    Start({});
    // An image dropped on a drive button goes to that drive, and is remembered.
    const QString image = Image(QStringLiteral("dropped.raw"));
    QVERIFY(DropFiles(Find<QPushButton>("btnDrive9"), {QUrl::fromLocalFile(image)}));
    QTRY_COMPARE(QString::fromStdString(M().DiscDrives[2].ImagePath), image);
    QCOMPARE(LabelText("Label11"), QStringLiteral("dropped.raw"));
    QCOMPARE(Store().value(QStringLiteral("drives/9")).toString(), image);

    // A program dropped on the window is loaded as "Load" loads it.
    const QString program = WriteFile(QStringLiteral("dropped.com"), {0xAB, 0xCD});
    QVERIFY(DropFiles(&Form(), {QUrl::fromLocalFile(program)}));
    QTRY_COMPARE(M().LabelFileName, (program + QStringLiteral(".LAB")).toStdString());
    QCOMPARE(M().Z80Memory[0x100], uint8_t{0xAB});
    QCOMPARE(M().Z80Memory[0x101], uint8_t{0xCD});
    QCOMPARE(M().Z80Memory[0x0000], uint8_t{0xC3});  // the page-zero jumps, as Load writes them

    // A disc image dropped on the window goes to drive #4.
    const QString four = Image(QStringLiteral("four.DSK"));
    QVERIFY(DropFiles(&Form(), {QUrl::fromLocalFile(four)}));
    QTRY_COMPARE(QString::fromStdString(M().DiscDrives[0].ImagePath), four);
    QCOMPARE(LabelText("Label2"), QStringLiteral("four.DSK"));

    // Not taken: two files at once, or something that is not a local file.
    QVERIFY(!DropFiles(Find<QPushButton>("btnDrive5"), {QUrl::fromLocalFile(image), QUrl::fromLocalFile(four)}));
    QVERIFY(!DropFiles(&Form(), {QUrl(QStringLiteral("https://example.org/x.com"))}));
    QVERIFY(!DropFiles(&Form(), {}));
    QCoreApplication::processEvents();
    QCOMPARE(M().DiscDrives[1].ImagePath, M().ProgramDir + "/*.raw");
    QCOMPARE(messages_.size(), size_t(1));  // only the program's folder at start
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TestStartup test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_startup_qt.moc"
