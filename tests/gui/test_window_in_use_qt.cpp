// The main window used as a person uses it, on the things that person sees:
// what a pane or grid shows after typing into it, whether the rows of the
// terminal fit the window. Modal messages go to a recording function.
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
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
    platform_ = std::make_unique<TQtPlatform>();
    platform_->MessageRecorder = [this](const std::string& text) { messages_.push_back(text); };
    form_ = std::make_unique<TForm1>(*platform_);
    form_->OpenDialog1.Chooser = [](const QString&) { return std::optional<QString>(); };
    form_->show();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }

  void cleanup() {
    form_.reset();
    platform_.reset();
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
};

QTEST_MAIN(TestWindowInUse)
#include "test_window_in_use_qt.moc"
