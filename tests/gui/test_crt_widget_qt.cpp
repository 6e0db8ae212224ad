// The terminal pane widget over the console logic, and the Qt platform layer
// under it: painting, glyphs, keys, focus, caret, and how often the window
// gets its turn.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QPaintEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <string>
#include <vector>

#include "platform/platform_qt.h"
#include "terminal/crt_console.h"
#include "terminal/crt_widget_qt.h"

namespace {

QFont TestFont() {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setPixelSize(13);
  return font;
}

QColor Rgb(uint32_t value) {
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

// Counts the pixels of one colour (within a tolerance per component, for
// antialiased glyph edges) inside a rectangle of an image.
int CountColour(const QImage& image, const QRect& rect, const QColor& colour, int tolerance = 0) {
  int n = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
          std::abs(c.blue() - colour.blue()) <= tolerance)
        ++n;
    }
  return n;
}

}  // namespace

class TestCrtWidget : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TQtPlatform> platform_;
  std::unique_ptr<TCrtConsole> console_;
  std::unique_ptr<QWidget> window_;
  TCrtConsoleWidget* widget_ = nullptr;
  QWidget* other_ = nullptr;  // a second focusable control beside the pane

  TCrtConsole& C() { return *console_; }
  QRect CellRect(int column, int row) {
    return QRect(C().CellWidth * (column - 1), C().LineHeight * (row - 1), C().CellWidth, C().LineHeight);
  }

 private slots:
  void init() {
    platform_ = std::make_unique<TQtPlatform>();
    console_ = std::make_unique<TCrtConsole>(*platform_);
    window_ = std::make_unique<QWidget>();
    widget_ = new TCrtConsoleWidget(*console_, window_.get());
    other_ = new QWidget(window_.get());
    other_->setFocusPolicy(Qt::StrongFocus);
    other_->setGeometry(0, 500, 50, 20);
    C().Color = CrtRGB(0, 128, 0);
    C().FontColor = CrtRGB(255, 255, 255);
    widget_->CreateHandle(TestFont(), TCrtCharset::Ansi);
    window_->resize(800, 560);
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }

  void cleanup() {
    window_.reset();
    console_.reset();
    platform_.reset();
  }

  void sizesItselfFromTheFontAndTheScreenSize() {
    const QFontMetrics metrics(TestFont());
    QCOMPARE(C().CellWidth, metrics.maxWidth());
    QCOMPARE(C().LineHeight, metrics.height() + metrics.leading());
    QCOMPARE(widget_->size(), QSize(80 * C().CellWidth, 25 * C().LineHeight));
    C().SetScreenSizeY(30);
    QCOMPARE(widget_->height(), 30 * C().LineHeight);
    C().SetScreenSizeX(40);
    QCOMPARE(widget_->width(), 40 * C().CellWidth);
    // Explicit cell sizes stand in for a raster font's cell.
    widget_->CreateHandle(TestFont(), TCrtCharset::Oem, 6, 8);
    QCOMPARE(widget_->size(), QSize(40 * 6, 30 * 8));
  }

  void glyphsOfBothCharacterSets() {
    struct {
      uint8_t Code;
      TCrtCharset Set;
      char16_t Shown;
    } const cases[] = {
        {0x00, TCrtCharset::Oem, u' '},     {0x41, TCrtCharset::Oem, u'A'},
        {0x80, TCrtCharset::Oem, u'\u00C7'}, {0xB3, TCrtCharset::Oem, u'\u2502'},
        {0xC9, TCrtCharset::Oem, u'\u2554'}, {0xDB, TCrtCharset::Oem, u'\u2588'},
        {0xE1, TCrtCharset::Oem, u'\u00DF'}, {0xFE, TCrtCharset::Oem, u'\u25A0'},
        {0x41, TCrtCharset::Ansi, u'A'},     {0x85, TCrtCharset::Ansi, u' '},
        {0xC9, TCrtCharset::Ansi, u'\u00C9'}, {0xE9, TCrtCharset::Ansi, u'\u00E9'},
        {0xFF, TCrtCharset::Ansi, u'\u00FF'},
    };
    for (const auto& c : cases)
      QCOMPARE(TCrtConsoleWidget::Glyph(c.Code, c.Set), QChar(c.Shown));
  }

  void paintsCellsInTheirColours() {
    C().SetTextColor(12);  // pure red
    C().WriteString("W");
    C().SetTextColor(15);
    QImage image(widget_->size(), QImage::Format_RGB32);
    widget_->render(&image);
    const QRect cell = CellRect(1, 1);
    QVERIFY(CountColour(image, cell, QColor(255, 0, 0), 60) > 3);                    // the glyph
    QVERIFY(CountColour(image, cell, Rgb(C().Color)) > 3);                           // behind it
    QCOMPARE(CountColour(image, CellRect(2, 1), Rgb(C().Color)), cell.width() * cell.height());

    // Video modes change only how a colour is drawn.
    C().PlaceCursor(1, 2);
    C().TextForeground = CrtRGB(0, 128, 192);
    C().WriteString("M");
    C().SetCrtTextVideoMode(crtHighVideo);
    widget_->render(&image);
    QVERIFY(CountColour(image, CellRect(1, 2), QColor(128, 255, 255), 60) > 3);
    QCOMPARE(C().Cell(1, 2).Foreground, CrtRGB(0, 128, 192));
  }

  void keyCodes() {
    struct {
      int Key;
      Qt::KeyboardModifiers Modifiers;
      const char* Text;
      int Code;
    } const cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", 'a'},
        {Qt::Key_A, Qt::ShiftModifier, "A", 'A'},
        {Qt::Key_Return, Qt::NoModifier, "\r", 13},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", 13},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", 8},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", 27},
        {Qt::Key_H, Qt::ControlModifier, "", 8},
        {Qt::Key_K, Qt::ControlModifier, "", 11},
        {Qt::Key_C, Qt::ControlModifier, "\x03", 3},
        {Qt::Key_BracketLeft, Qt::ControlModifier, "", 27},
        {Qt::Key_Eacute, Qt::NoModifier, "\u00e9", 0xE9},
        {Qt::Key_Left, Qt::NoModifier, "", -1},
        {Qt::Key_F1, Qt::NoModifier, "", -1},
        {Qt::Key_Shift, Qt::ShiftModifier, "", -1},
        {Qt::Key_unknown, Qt::NoModifier, "\u20ac", -1},  // no byte for it
    };
    for (const auto& c : cases)
      QCOMPARE(TCrtConsoleWidget::KeyCode(c.Key, c.Modifiers, QString::fromUtf8(c.Text)), c.Code);
  }

  void keysGoToTheQueueAndCtrlCToABreakHandlerIfAny() {
    QTest::keyClicks(widget_, "Hi");
    QTest::keyClick(widget_, Qt::Key_C, Qt::ControlModifier);  // no handler: a key
    QTest::keyClick(widget_, Qt::Key_Return);
    QTest::keyClick(widget_, Qt::Key_Up);  // no character
    QCOMPARE(C().KeyCount, 4);
    QCOMPARE(C().GetKey(), uint8_t{'H'});
    QCOMPARE(C().GetKey(), uint8_t{'i'});
    QCOMPARE(C().GetKey(), uint8_t{3});
    QCOMPARE(C().GetKey(), uint8_t{13});
    int breaks = 0;
    C().OnCheckBreak = [&] { ++breaks; };
    QTest::keyClick(widget_, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(breaks, 1);
    QCOMPARE(C().KeyCount, 0);
  }

  // While the console reads keys the special keys type the chosen family's
  // codes; with None they type nothing.
  void cursorKeysTypeTheChosenFamilysCodes() {
    struct {
      TCursorKeys Keys;
      std::string Expected;
    } const cases[] = {
        {TCursorKeys::WordStar, std::string("\x05\x13\x11S\x03", 5)},
        {TCursorKeys::VT100, "\x1b[A\x1b[D\x1b[H\x1b[6~"},
        {TCursorKeys::ADM3A, "\x0b\x08\x1e"},
        {TCursorKeys::None, ""},
    };
    widget_->setFocus();
    for (const auto& c : cases) {
      widget_->CursorKeys = c.Keys;
      C().KeyCount = 0;
      C().Waiting = true;
      for (Qt::Key key : {Qt::Key_Up, Qt::Key_Left, Qt::Key_Home, Qt::Key_PageDown}) QTest::keyClick(widget_, key);
      C().Waiting = false;
      std::string got;
      while (C().KeyCount > 0) got += static_cast<char>(C().GetKey());
      QCOMPARE(QString::fromLatin1(got.data(), int(got.size())),
               QString::fromLatin1(c.Expected.data(), int(c.Expected.size())));
    }
    widget_->CursorKeys = TCursorKeys::WordStar;
  }

  void clickFocusAndTheCaretWhileWaiting() {
    other_->setFocus();
    QVERIFY(!C().Focused);
    QTest::mouseClick(widget_, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(widget_->hasFocus());
    QVERIFY(C().Focused);

    // While GetKey waits with the focus, an underline caret sits under the
    // cursor cell at the font's baseline; it goes when the focus goes.
    C().PlaceCursor(3, 2);
    bool caretWhileWaiting = false;
    bool caretWithoutFocus = true;
    bool tabQueued = false;
    QTimer::singleShot(30, [&] {
      caretWhileWaiting = widget_->CaretShown() &&
                          widget_->CaretRect() == QRect(2 * C().CellWidth, C().LineHeight + C().CaretOffset,
                                                        C().CellWidth, 2);
      other_->setFocus();
      caretWithoutFocus = widget_->CaretShown();
      widget_->setFocus();
      // Tab is the console's while it waits for a key.
      QTest::keyClick(widget_, Qt::Key_Tab);
      tabQueued = true;
    });
    const uint8_t key = C().GetKey();
    QVERIFY(tabQueued);
    QCOMPARE(key, uint8_t{9});
    QVERIFY(caretWhileWaiting);
    QVERIFY(!caretWithoutFocus);
    QVERIFY(!widget_->CaretShown());

    // So is Shift+Tab, as a Tab character, and the focus stays.
    QTimer::singleShot(10, [&] { QTest::keyClick(widget_, Qt::Key_Backtab, Qt::ShiftModifier); });
    QTimer lost;  // a key that never arrives fails the test instead of hanging it
    lost.setSingleShot(true);
    connect(&lost, &QTimer::timeout, [&] { C().KeyPressed('!'); });
    lost.start(2000);
    QCOMPARE(C().GetKey(), uint8_t{9});
    QVERIFY(widget_->hasFocus());
  }

  void tabAndCursorKeysMoveTheFocusOutsideAKeyWait() {
    widget_->setFocus();
    QVERIFY(widget_->hasFocus());
    QTest::keyClick(widget_, Qt::Key_Tab);
    QCOMPARE(C().KeyCount, 0);
    QVERIFY(!widget_->hasFocus());
    widget_->setFocus();
    QTest::keyClick(widget_, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(C().KeyCount, 0);
    QVERIFY(!widget_->hasFocus());
    widget_->setFocus();
    QTest::keyClick(widget_, Qt::Key_Down);
    QCOMPARE(C().KeyCount, 0);
    QVERIFY(!widget_->hasFocus());
  }

  void assignTakesTheSourcePaneWithItsParentAndPosition() {
    TCrtConsole sourceConsole(*platform_);
    // Goes before the console, taking both panes with it.
    std::unique_ptr<QWidget> hostOwner(new QWidget(window_.get()));
    QWidget* host = hostOwner.get();
    host->setGeometry(0, 420, 400, 130);
    auto* source = new TCrtConsoleWidget(sourceConsole, host);
    sourceConsole.SetScreenSizeX(20);
    sourceConsole.SetScreenSizeY(12);
    sourceConsole.Color = CrtRGB(255, 255, 255);
    sourceConsole.FontColor = CrtRGB(0, 0, 0);
    QFont small = TestFont();
    small.setPixelSize(9);
    source->CreateHandle(small, TCrtCharset::Oem, 6, 8);
    source->move(17, 9);
    source->setContextMenuPolicy(Qt::CustomContextMenu);
    source->show();
    sourceConsole.WriteString("AF=1234 \xc4\xb3");
    sourceConsole.PlaceCursor(1, 12);
    sourceConsole.SetTextColor(12);
    sourceConsole.WriteString("last row");
    C().WriteString("old text");

    widget_->Assign(*source);
    QCOMPARE(widget_->parentWidget(), host);
    QCOMPARE(widget_->pos(), QPoint(17, 9));
    QCOMPARE(widget_->size(), QSize(20 * 6, 12 * 8));
    QCOMPARE(widget_->Charset(), TCrtCharset::Oem);
    QCOMPARE(widget_->font(), source->font());
    QCOMPARE(widget_->contextMenuPolicy(), Qt::CustomContextMenu);
    QVERIFY(!widget_->isHidden());
    QVERIFY(widget_->updatesEnabled());
    QCOMPARE(C().ScreenSizeX, 20);
    QCOMPARE(C().ScreenSizeY, 12);
    QCOMPARE(QString::fromLatin1(C().RowText(1).c_str()).left(10), QStringLiteral("AF=1234 \xc4\xb3"));
    // Drawn alike, pixel for pixel.
    QCOMPARE(widget_->grab().toImage(), source->grab().toImage());
  }

  void consoleAsksForTheFocus() {
    other_->setFocus();
    C().SetFocus();
    QVERIFY(widget_->hasFocus());
  }

  void changedCellsAreRepaintedWithoutAFullRepaint() {
    QTest::qWait(20);
    // Count what paint events cover after one character.
    struct TPaintSpy : QObject {
      QRegion Painted;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) Painted += static_cast<QPaintEvent*>(e)->region();
        return false;
      }
    } spy;
    widget_->installEventFilter(&spy);
    C().PlaceCursor(10, 5);
    C().WriteChar('Q');
    QTRY_VERIFY(!spy.Painted.isEmpty());
    QVERIFY(spy.Painted.boundingRect().intersects(CellRect(10, 5)));
    QVERIFY(!spy.Painted.contains(CellRect(1, 1)));
    widget_->removeEventFilter(&spy);
  }
};

class TestQtPlatform : public QObject {
  Q_OBJECT

 private slots:
  void processMessagesLooksAtTheClockOnlyNowAndThen() {
    TQtPlatform platform;
    int fired = 0;
    QTimer::singleShot(0, [&] { ++fired; });
    // Fewer calls than one clock check: Qt never gets its turn.
    for (int i = 0; i < TQtPlatform::FetchesPerClockCheck - 1; ++i) platform.ProcessMessages();
    QCOMPARE(platform.QtTurns, 0LL);
    QCOMPARE(fired, 0);
    // Once the turn interval has passed, the next clock check hands over.
    QThread::msleep(15);
    platform.ProcessMessages();
    QCOMPARE(platform.QtTurns, 1LL);
    QCOMPARE(fired, 1);
    // Right after a turn, another full batch of calls does not hand over again
    // (unless the machine stalled this thread for the whole interval).
    QElapsedTimer batch;
    batch.start();
    for (int i = 0; i < TQtPlatform::FetchesPerClockCheck; ++i) platform.ProcessMessages();
    if (batch.nsecsElapsed() < TQtPlatform::TurnIntervalNs) QCOMPARE(platform.QtTurns, 1LL);
  }

  void processAllAndWaitDispatchAtOnce() {
    TQtPlatform platform;
    int fired = 0;
    QTimer::singleShot(0, [&] { ++fired; });
    platform.ProcessAllMessages();
    QCOMPARE(fired, 1);
    QTimer::singleShot(20, [&] { ++fired; });
    while (fired < 2) platform.WaitMessage();
    QCOMPARE(fired, 2);
  }

  void messagesGoToTheRecorderAndStopAfterQuit() {
    TQtPlatform platform;
    std::vector<std::string> seen;
    platform.MessageRecorder = [&](const std::string& text) { seen.push_back(text); };
    platform.ShowMessage("one");
    QVERIFY(!platform.QuitRequested());
    platform.RequestQuit();
    QVERIFY(platform.QuitRequested());
    platform.ShowMessage("two");
    QCOMPARE(seen, std::vector<std::string>{"one"});
  }

  // A message with a word longer than a box is wide (an unknown name in a
  // condition, a path) wraps inside a box no wider than the screen allows:
  // nothing of it is cut off on the right.
  void aLongWordWrapsInsideTheBox() {
    const std::string name(300, 'z');
    const std::string text = "Condition: position 39: unknown name " + name;
    const QString shown = TQtPlatform::BoxText(text);
    QString visible = shown;
    visible.remove(QChar(0x200B));
    QCOMPARE(visible, QString::fromStdString(text));  // the same text to read
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Whether the box is within the screen's width and its text all on view.
    auto whole = [&](const QString& words) {
      QMessageBox box(QMessageBox::Critical, QStringLiteral("pz80"), words, QMessageBox::Ok);
      box.show();
      QCoreApplication::processEvents();
      auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      return label && box.width() <= screen.width() && label->width() >= label->minimumSizeHint().width() &&
             label->height() >= label->heightForWidth(label->width());
    };
    QVERIFY(whole(shown));
    QVERIFY2(!whole(QString::fromStdString(text)), "the raw text fits too: the test shows nothing");
  }

  void executableDirAndClipboard() {
    TQtPlatform platform;
    QCOMPARE(QString::fromStdString(platform.ExecutableDir()), QCoreApplication::applicationDirPath());
    QVERIFY(!QString::fromStdString(platform.ExecutableDir()).endsWith(QLatin1Char('/')));
    platform.SetClipboardText("line 1\r\nline 2\r\n");
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("line 1\r\nline 2\r\n"));
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int status = 0;
  TestCrtWidget widget;
  status |= QTest::qExec(&widget, argc, argv);
  TestQtPlatform platform;
  status |= QTest::qExec(&platform, argc, argv);
  return status;
}

#include "test_crt_widget_qt.moc"
