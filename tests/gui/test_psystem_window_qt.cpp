// The p-System booted in the window as a new user boots it: drive #4 gets a
// copy of the I.5 disc, "Load Z80 Machine Code" takes the PASCAL.COM it
// proposes (built beside the executables), VT-100 is picked, and "Run Z80"
// brings the Command: prompt.
#include <QButtonGroup>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>

#include "host/run_control.h"
#include "platform/platform_qt.h"
#include "ui/main_window_qt.h"

class TestPsystemWindow : public QObject {
  Q_OBJECT

 private slots:
  void bootsToTheCommandPromptThroughLoadAndRun() {
    const QString disc = QStringLiteral(PZ80_TESTDATA_DIR "/psystem/ucsd-i5-1.dsk");
    if (!QFile::exists(disc)) QSKIP("p-System disc not found");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("ucsd-i5-1.dsk"));
    QVERIFY(QFile::copy(disc, copy));
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner));

    TQtPlatform platform;
    std::vector<std::string> messages;
    platform.MessageRecorder = [&](const std::string& text) { messages.push_back(text); };
    TForm1 form(platform);
    std::vector<QString> proposals;
    std::optional<QString> answer;
    form.OpenDialog1.Chooser = [&](const QString& proposed) {
      proposals.push_back(proposed);
      return answer ? answer : std::optional<QString>(proposed);
    };
    form.show();
    TMachine& m = form.Machine;
    auto click = [&](const char* name) {
      auto* button = form.findChild<QPushButton*>(QString::fromLatin1(name));
      QVERIFY2(button, name);
      QTest::mouseClick(button, Qt::LeftButton);
    };

    // 1. Drive #4: the disc.
    answer = copy;
    click("btnDrive4");
    QCOMPARE(m.DiscDrives[0].ImagePath, copy.toStdString());
    // 2. Load: the proposed PASCAL.COM, as it is.
    answer.reset();
    click("btnLoadCode");
    QCOMPARE(proposals.back(), QString::fromStdString(m.ProgramDir + "/PASCAL.COM"));
    QCOMPARE(m.State.PC, uint16_t{0x0100});
    // 3. The terminal: VT-100.
    auto* group = form.findChild<QButtonGroup*>(QStringLiteral("RadioGroup3Items"));
    QVERIFY(group);
    QTest::mouseClick(group->button(4), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(m.Terminal.TerminalType, termVT100);

    // At the prompt the p-System waits for a key: Stop, then a key, ends the run.
    auto onScreen = [&](const std::string& text) {
      for (int row = 1; row <= m.CRT.ScreenSizeY; ++row)
        if (m.CRT.RowText(row).find(text) != std::string::npos) return true;
      return false;
    };
    bool prompted = false;
    QElapsedTimer clock;
    clock.start();
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!m.RunInProgress || !m.CRT.Waiting) {
        if (clock.elapsed() < 60000) return;
      } else {
        prompted = onScreen("Command: E(dit, R(un, F(ile");
      }
      watch.stop();
      StopZ80(m);
      if (m.CRT.Waiting) m.CRT.KeyPressed(' ');
    });
    watch.start();
    click("btnRunZ80");

    QVERIFY2(prompted, ScreenText(m).c_str());
    QVERIFY(onScreen("Welcome  PASCAL8,  to"));
    QVERIFY(onScreen("U.C.S.D.  Pascal  System  I.5"));
    QVERIFY(messages.empty() || messages.back() != std::string("Z80 emulation has stopped. Back from run_Z80()"));
  }

 private:
  static std::string ScreenText(TMachine& m) {
    std::string screen;
    for (int row = 1; row <= m.CRT.ScreenSizeY; ++row) screen += m.CRT.RowText(row) + "\n";
    return screen;
  }
};

QTEST_MAIN(TestPsystemWindow)
#include "test_psystem_window_qt.moc"
