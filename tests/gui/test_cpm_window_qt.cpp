// CP/M 2.2 booted in the window as a new user boots it: drive #4 gets a copy
// of the system disc, "Load Z80 Machine Code" takes the CPM.COM it proposes
// for that disc (built beside the executables), and "Run Z80" brings the A>
// prompt, where DIR typed into the terminal pane lists the disc.
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>

#include "host/run_control.h"
#include "tests/gui/window_test_support.h"

class TestCpmWindow : public TWindowTest {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(MakeFolderAndPlatform());
    MakeWindow();
  }
  void cleanup() { EndWindow(); }

  void bootsToThePromptThroughLoadAndRun() {
    const QString disc = QStringLiteral(PZ80_TESTDATA_DIR "/cpm/cpm22-1.dsk");
    QVERIFY2(QFile::exists(disc), "the CP/M 2.2 system disc");
    const QString copy = CopyTestDisc(disc);
    QVERIFY(!copy.isEmpty());

    TForm1& form = Form();
    std::vector<std::string>& messages = messages_;
    std::optional<QString>& answer = answer_;
    std::vector<QString> proposals;
    form.OpenDialog1.Chooser = [&](const QString& proposed) {
      proposals.push_back(proposed);
      return answer ? answer : std::optional<QString>(proposed);
    };
    form.show();
    TMachine& m = form.Machine;
    auto click = [&](const char* name) { Click(name); };

    // 1. Drive #4: the disc.
    answer = copy;
    click("btnDrive4");
    QCOMPARE(m.DiscDrives[0].ImagePath, copy.toStdString());
    // 2. Load: the proposed boot program is CPM.COM for this disc.
    answer.reset();
    click("btnLoadCode");
    QCOMPARE(proposals.back(), QString::fromStdString(m.ProgramDir + "/CPM.COM"));
    QCOMPARE(m.State.PC, uint16_t{0x0100});

    // 3. Run: at A> the keys DIR and Return; once the listing is there and
    // CP/M waits again, Stop and a key end the run.
    auto onScreen = [&](const std::string& text) {
      for (int row = 1; row <= m.CRT.ScreenSizeY; ++row)
        if (m.CRT.RowText(row).find(text) != std::string::npos) return true;
      return false;
    };
    bool prompted = false, listed = false;
    QElapsedTimer clock;
    clock.start();
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (m.RunInProgress && m.CRT.Waiting) {
        if (!prompted && onScreen("A>")) {
          prompted = true;
          for (char c : std::string("DIR\r")) m.CRT.KeyPressed(static_cast<uint8_t>(c));
          return;
        }
        listed = onScreen("A: XSUB     COM : LIB      COM : PIP      COM : SYSGEN   COM");
        if (!listed && clock.elapsed() < 60000) return;
      } else if (clock.elapsed() < 60000) {
        return;
      }
      watch.stop();
      StopZ80(m);
      if (m.CRT.Waiting) m.CRT.KeyPressed(' ');
    });
    watch.start();
    click("btnRunZ80");

    QVERIFY2(prompted, ScreenText(m).c_str());
    QVERIFY2(listed, ScreenText(m).c_str());
    QVERIFY(!BdosTrapped(m.Z80Memory));
    // Stopped by the user: the run is over, with no box about its end.
    QVERIFY(!m.RunInProgress);
    for (const std::string& message : messages)
      QVERIFY2(message != "Z80 emulation has stopped. Back from run_Z80()", message.c_str());
  }

 private:
  static std::string ScreenText(TMachine& m) {
    std::string screen;
    for (int row = 1; row <= m.CRT.ScreenSizeY; ++row) screen += m.CRT.RowText(row) + "\n";
    return screen;
  }
};

QTEST_MAIN(TestCpmWindow)
#include "test_cpm_window_qt.moc"
