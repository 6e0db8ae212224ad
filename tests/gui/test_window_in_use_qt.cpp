// The main window used as a person uses it, on the things that person sees:
// what a pane or grid shows after typing into it, whether the rows of the
// terminal fit the window. Modal messages go to a recording function.
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_qt.h"
#include "terminal/crt_widget_qt.h"
#include "terminal/deft_edit_qt.h"
#include "ui/main_window_qt.h"
#include "widgets/sort_grid_qt.h"

class TestWindowInUse : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TQtPlatform> platform_;
  std::unique_ptr<TForm1> form_;
  std::vector<std::string> messages_;
  std::unique_ptr<QTemporaryDir> dir_;
  std::optional<QString> answer_;  // what the open dialog answers next

  // Loads a program through "Load Z80 Machine Code" with the default options.
  void Load(const std::vector<uint8_t>& program) {
    const QString path = dir_->filePath(QStringLiteral("prog.com"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(program.data()), static_cast<qint64>(program.size()));
    file.close();
    answer_ = path;
    QTest::mouseClick(Find<QPushButton>("btnLoadCode"), Qt::LeftButton);
  }

  // Calls act every few milliseconds while a run goes on (it runs inside the
  // run's own message processing) until it answers true. After five seconds
  // the console gets keys until the run is over, so a failing test ends.
  void DuringTheRun(std::function<bool()> act) {
    auto* timer = new QTimer(form_.get());
    auto clock = std::make_shared<QElapsedTimer>();
    auto done = std::make_shared<bool>(false);
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [this, timer, clock, done, act] {
      if (!*done) *done = act();
      if (clock->elapsed() > 5000 && form_->Machine.CRT.Waiting) form_->Machine.CRT.KeyPressed(0);
      if (*done && (!form_->Machine.RunInProgress || clock->elapsed() > 5000)) timer->stop();
    });
    timer->start(2);
  }

  template <class T>
  T* Find(const char* name) {
    T* widget = form_->findChild<T*>(QString::fromLatin1(name));
    if (!widget) qFatal("no control %s", name);
    return widget;
  }

  // Keys to whatever has the focus, one by one, as a typist's keys go: the
  // first key typed on a grid cell opens its editor, which takes the rest.
  static void Type(const char* keys) {
    for (const char* k = keys; *k; ++k) QTest::keyClick(QApplication::focusWidget(), *k);
  }

 private slots:
  void init() {
    messages_.clear();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    answer_.reset();
    platform_ = std::make_unique<TQtPlatform>();
    platform_->MessageRecorder = [this](const std::string& text) { messages_.push_back(text); };
    form_ = std::make_unique<TForm1>(*platform_);
    form_->OpenDialog1.Chooser = [this](const QString&) { return answer_; };
    form_->show();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }

  void cleanup() {
    form_.reset();
    platform_.reset();
    dir_.reset();
  }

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
      QVERIFY(form_->height() >= startSize.height());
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
    auto* run = Find<QPushButton>("btnRunZ80");
    QWidget* focusAfterSecondPress = nullptr;
    DuringTheRun([&] {
      if (!form_->Machine.CRT.Waiting) return false;
      QTest::mouseClick(run, Qt::LeftButton);
      focusAfterSecondPress = QApplication::focusWidget();
      QTest::keyClick(QApplication::focusWidget(), 'x');
      return true;
    });
    QTest::mouseClick(run, Qt::LeftButton);
    QCOMPARE(focusAfterSecondPress, static_cast<QWidget*>(form_->CRT));
    QCOMPARE(form_->Machine.Z80Memory[0x0200], uint8_t{'x'});
    QCOMPARE(messages_.size(), size_t{3});  // the folder, the warm boot, the one end of a run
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
};

QTEST_MAIN(TestWindowInUse)
#include "test_window_in_use_qt.moc"
