// The main window as a reader sees it: every text on view means something to
// a user, the debugger panes show all their rows whole, and the window grows
// and shrinks with the panes that show more when there is room.
//
// Run at the screen's own scale and again with QT_SCALE_FACTOR=2 (CTest does
// both).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "host/run_control.h"
#include "platform/platform_qt.h"
#include "terminal/deft_edit_qt.h"
#include "terminal/crt_widget_qt.h"
#include "ui/main_window_qt.h"
#include "tests/gui/window_test_support.h"

namespace {

// A control's default name: a class-like word followed by a number.
const QRegularExpression PlaceholderName(
    QStringLiteral("^(Label|Edit|Memo|RadioGroup|GroupBox|Panel|Button|SpeedButton|ListBox|StringGrid|"
                   "DeftEdit|CheckBox|TabSheet|PageControl|ComboBox)\\d+$"),
    QRegularExpression::CaseInsensitiveOption);


// Pixels of an image that are not the background colour.
int Ink(const QImage& image, const QRect& area, QRgb background) {
  int n = 0;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) ++n;
  return n;
}

QRgb ToRgb(uint32_t value) { return qRgb(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

// The ink of one glyph drawn with nothing to clip it, on an image of the
// device pixel ratio given.
int FreeInk(const QFont& font, QChar glyph, QRgb foreground, QRgb background, qreal ratio) {
  QImage image(QSize(80, 80) * ratio, QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(background);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(QColor(foreground));
  painter.drawText(20, 40, QString(glyph));
  painter.end();
  return Ink(image, image.rect(), background);
}

}  // namespace

class TestWindowLayout : public TWindowTest {
  Q_OBJECT

 private:
  // Every text the window shows: captions, titles, field and label texts, on
  // every page (the hidden ones too).
  QStringList ShownTexts() {
    QStringList texts;
    for (QWidget* w : form_->findChildren<QWidget*>()) {
      QString shown;
      if (auto* label = qobject_cast<QLabel*>(w)) shown = label->text();
      else if (auto* edit = qobject_cast<QLineEdit*>(w)) shown = edit->text();
      else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) shown = memo->toPlainText();
      else if (auto* group = qobject_cast<QGroupBox*>(w)) shown = group->title();
      else if (auto* button = qobject_cast<QAbstractButton*>(w)) shown = button->text();
      else continue;
      texts << w->objectName() + QStringLiteral(": ") + shown;
    }
    return texts;
  }

  // Each pane's cell is as high as its font, its grid fits the pane, and the
  // pane lies whole inside its group (or the panel), clear of its neighbours.
  void CheckPanesWhole() {
    struct {
      const char* Pane;
      const char* Group;
      int Rows;
    } const panes[] = {{"RegisterCRT", "GroupBox6", 12}, {"AssemblerCRT", "GroupBox7", M().ListingLines + 1},
                       {"StackCRT", "GroupBox8", M().StackBytes + 2}, {"CRT", "Panel3", M().CRT.ScreenSizeY}};
    QWidget* panel = Find<QWidget>("Panel3");
    for (const auto& p : panes) {
      auto* pane = Find<TCrtConsoleWidget>(p.Pane);
      TCrtConsole& console = pane->Console();
      const QFontMetrics metrics(pane->font(), pane);
      QVERIFY2(console.LineHeight >= metrics.height(), p.Pane);
      QVERIFY2(console.CellWidth >= metrics.horizontalAdvance(QLatin1Char('0')), p.Pane);
      QVERIFY2(console.ScreenSizeY >= p.Rows, p.Pane);
      QVERIFY2(console.LineHeight * console.ScreenSizeY <= pane->height(), p.Pane);
      QVERIFY2(console.CellWidth * console.ScreenSizeX <= pane->width(), p.Pane);
      QWidget* group = Find<QWidget>(p.Group);
      const QRect inGroup = QRect(pane->mapTo(group, QPoint()), pane->size());
      QVERIFY2(group->rect().contains(inGroup), p.Pane);
      if (group != panel) {
        QVERIFY2(panel->rect().contains(group->geometry()), p.Group);
        QVERIFY2(!group->geometry().intersects(Form().CRT->geometry()), p.Group);
        // Below the group's title.
        QVERIFY2(inGroup.top() >= QFontMetrics(group->font()).height(), p.Pane);
      }
    }
  }

  // Types a number into "Terminal lines =" and presses Enter.
  void TerminalLines(int rows) {
    auto* lines = Find<TDeftEdit>("DeftEdit1");
    lines->setText(QString::number(rows));
    lines->setFocus();
    QTest::keyClick(lines, Qt::Key_Return);
    QCOMPARE(int(M().CRT.ScreenSizeY), rows);
  }

 private slots:
  void init() {
    platform_ = std::make_unique<TQtPlatform>();
    platform_->MessageRecorder = [](const std::string&) {};
    form_ = std::make_unique<TForm1>(*platform_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  void cleanup() { EndWindow(); }

  // The window fits the screens people have, at the screen's own scale and
  // at twice it (CTest runs this again with QT_SCALE_FACTOR=2): its least
  // size leaves room for a title bar and a panel (78 pixels, as a 1366x768
  // desktop with a panel leaves 690 for the window's inside) and the frame's
  // sides. 1366x768 with the debugger dock beside it, maximised; 1280x720
  // and 1024x768 with the dock hidden or floating (tabbed apart from the
  // window). Anything added to the window later is held to this.
  void fitsTheScreensPeopleHave_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("dock");
    QTest::newRow("1366x768, dock beside") << QSize(1366, 768) << QStringLiteral("beside");
    QTest::newRow("1280x720, dock hidden") << QSize(1280, 720) << QStringLiteral("hidden");
    QTest::newRow("1280x720, dock floating") << QSize(1280, 720) << QStringLiteral("floating");
    QTest::newRow("1024x768, dock hidden") << QSize(1024, 768) << QStringLiteral("hidden");
    QTest::newRow("1024x768, dock floating") << QSize(1024, 768) << QStringLiteral("floating");
  }

  void fitsTheScreensPeopleHave() {
    QFETCH(QSize, screen);
    QFETCH(QString, dock);
    constexpr int TitleAndPanel = 78, Sides = 8;
    const QSize inside(screen.width() - Sides, screen.height() - TitleAndPanel);
    auto* debugger = Form().findChild<QDockWidget*>(QStringLiteral("DebuggerDock"));
    QVERIFY(debugger);
    if (dock == QLatin1String("hidden")) debugger->hide();
    if (dock == QLatin1String("floating")) debugger->setFloating(true);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const QSize minimum = Form().minimumSizeHint().expandedTo(Form().minimumSize());
    QVERIFY2(minimum.width() <= inside.width() && minimum.height() <= inside.height(),
             qPrintable(QStringLiteral("least size %1x%2, room %3x%4")
                            .arg(minimum.width()).arg(minimum.height()).arg(inside.width()).arg(inside.height())));
    if (dock == QLatin1String("floating")) {
      const QSize least = debugger->minimumSizeHint().expandedTo(debugger->minimumSize());
      QVERIFY2(least.height() <= inside.height(), qPrintable(QStringLiteral("dock %1 high").arg(least.height())));
    }
    // At that size (maximised there) every pane shows all its rows, the
    // terminal its whole grid; at 1366x768 with the dock nothing needs a
    // scroll bar either.
    Form().resize(inside);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCOMPARE(Form().size(), inside);
    CheckPanesWhole();
    QCOMPARE(M().ListingLines, 20);
    QVERIFY(Form().CRT->geometry().bottom() < Find<QWidget>("Panel3")->height());
    if (screen == QSize(1366, 768)) {
      for (const char* pages : {"PageControl1", "DebuggerTabs"}) {
        auto* tabs = Find<QTabWidget>(pages);
        for (int k = 0; k < tabs->count(); ++k) {
          tabs->setCurrentIndex(k);
          QCoreApplication::processEvents();
          auto* area = qobject_cast<QScrollArea*>(tabs->currentWidget());
          QVERIFY2(area, qPrintable(tabs->tabText(k) + QStringLiteral(": no scroll area of its own")));
          QVERIFY2(!area->verticalScrollBar()->isVisible() && !area->horizontalScrollBar()->isVisible(),
                   qPrintable(tabs->tabText(k) + QStringLiteral(" scrolls")));
          // Nothing on the page is cut off by the control holding it.
          for (QWidget* w : area->widget()->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(area->widget()) || w->isWindow() || !w->parentWidget()) continue;
            QVERIFY2(w->parentWidget()->rect().contains(w->geometry()),
                     qPrintable(tabs->tabText(k) + QStringLiteral(": ") + w->objectName() +
                                QStringLiteral(" cut off by ") + w->parentWidget()->objectName()));
          }
        }
        tabs->setCurrentIndex(0);
      }
    }
  }

  // "View > Debugger" hides the dock and shows it again.
  void theDockCanBeHidden() {
    auto* dock = Form().findChild<QDockWidget*>(QStringLiteral("DebuggerDock"));
    QVERIFY(dock && dock->isVisible());
    QVERIFY(dock->geometry().right() < Form().width());
    auto* view = Form().findChild<QAction*>(QStringLiteral("ViewDebugger"));
    QVERIFY(view && view->isCheckable() && view->isChecked());
    QCOMPARE(view->text(), QStringLiteral("&Debugger"));
    view->trigger();
    QVERIFY(!dock->isVisible());
    QVERIFY(!view->isChecked());
    view->trigger();
    QVERIFY(dock->isVisible());
    QVERIFY(view->isChecked());
  }

  // ---- texts -------------------------------------------------------------------------

  // No control shows its own default name; where nothing is known yet the
  // control says so or shows nothing.
  void noControlShowsAPlaceholderName() {
    QStringList placeholders;
    for (const QString& entry : ShownTexts()) {
      const QString shown = entry.section(QStringLiteral(": "), 1);
      if (PlaceholderName.match(shown.trimmed()).hasMatch()) placeholders << entry;
    }
    QVERIFY2(placeholders.isEmpty(), qPrintable(placeholders.join(QStringLiteral("; "))));

    const std::vector<std::pair<const char*, const char*>> expected = {
        {"Label2", "Not selected"}, {"Label9", "no image"}, {"Label11", "no image"}, {"Label12", "no image"},
        {"Label16", ""}, {"Label17", ""}, {"Label18", ""}, {"Label19", ""},
        {"Label1", "0"},  // Edit1's "0" in decimal
        {"Label6", ""}, {"Label10", ""}};
    for (const auto& [name, text] : expected) QCOMPARE(Find<QLabel>(name)->text(), QString::fromLatin1(text));
    for (const char* name : {"Edit3", "Edit4", "Edit5", "Edit6", "Edit7"})
      QVERIFY2(Find<QLineEdit>(name)->text().isEmpty(), name);
    for (const char* name : {"Memo1", "Memo2"}) QVERIFY2(Find<QPlainTextEdit>(name)->toPlainText().isEmpty(), name);
    for (const char* name : {"RadioGroup1", "RadioGroup2"})
      QCOMPARE(Find<QGroupBox>(name)->title(), QStringLiteral("Show as"));
  }

  // The decimal value of the breakpoint field sits beside it, whole, and
  // clear of the buttons around it.
  void breakpointDecimalSitsClearOfTheButtons() {
    auto* label = Find<QLabel>("Label1");
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("FFFF"));
    QCOMPARE(label->text(), QStringLiteral("65535"));
    const QRect at = label->geometry();
    for (const char* neighbour : {"Edit1", "Button2", "Button3", "StringGrid1"})
      QVERIFY2(!at.intersects(Find<QWidget>(neighbour)->geometry()), neighbour);
    QVERIFY(label->sizeHint().width() <= at.width());
    QVERIFY(label->sizeHint().height() <= at.height());
  }

  // ---- panes that show every row whole --------------------------------------------

  // Each pane's cell is as high as its font, its grid fits the pane, and the
  // pane lies whole inside its group (or the panel), clear of its neighbours:
  // twenty listing lines, the nineteen stack bytes and every register line on
  // view.
  void everyPaneShowsAllItsRows() {
    CheckPanesWhole();
    QCOMPARE(M().ListingLines, 20);
    QCOMPARE(M().StackBytes, 19);
    QCOMPARE(Find<QGroupBox>("GroupBox7")->title(), QStringLiteral("Z80 code: from PC for next 20 instructions"));
  }

  // A glyph drawn in a pane keeps all its ink inside its own row: nothing of
  // an underscore, a descender or a bracket is cut off, and so nothing of it
  // can reach the row below.
  void glyphsStayWholeInsideTheirRow() {
    const char* const names[] = {"RegisterCRT", "AssemblerCRT", "StackCRT", "CRT"};
    for (const char* name : names) {
      auto* pane = Find<TCrtConsoleWidget>(name);
      TCrtConsole& console = pane->Console();
      for (const char glyph : std::string("_gjpqy|[]()$@Q")) {
        console.ClearScreen();
        console.PlaceCursor(2, 2);
        console.WriteChar(static_cast<uint8_t>(glyph));
        const QImage shot = pane->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        const QRgb background = ToRgb(console.TextBackground);
        const QRect row(QPoint(0, qRound(console.LineHeight * ratio)),
                        QPoint(shot.width() - 1, qRound(2 * console.LineHeight * ratio) - 1));
        const int inRow = Ink(shot, row, background);
        const int whole = FreeInk(pane->font(), QLatin1Char(glyph), ToRgb(console.TextForeground), background, ratio);
        QVERIFY2(whole > 0, name);
        QVERIFY2(inRow == whole, qPrintable(QStringLiteral("%1 '%2': %3 of %4 pixels in its row")
                                                 .arg(QString::fromLatin1(name))
                                                 .arg(QLatin1Char(glyph))
                                                 .arg(inRow)
                                                 .arg(whole)));
        QCOMPARE(Ink(shot, shot.rect(), background), inRow);
      }
    }
  }

  // ---- a window that grows ---------------------------------------------------------

  // Larger, the window shows more: the code and stack panes more rows (drawn
  // at once), the code pane more columns, the terminal its same grid in a
  // larger font, centred. Back at its own size, everything is as it was.
  void aLargerWindowShowsMoreRows() {
    M().State.PC = 0x0100;
    M().State.SP = 0x8000;
    ShowState(M());
    const QSize own = Form().size();
    const QRect ownGroups[] = {Find<QWidget>("GroupBox6")->geometry(), Find<QWidget>("GroupBox7")->geometry(),
                               Find<QWidget>("GroupBox8")->geometry(), Form().CRT->geometry()};
    const int ownCell = M().CRT.CellWidth;
    const QSize ownMinimum = Form().minimumSizeHint();
    auto* pages = Find<QWidget>("PageControl1");

    Form().resize(own.width() + 500, own.height() + 400);
    QTRY_VERIFY(M().ListingLines > 20);
    QVERIFY(M().StackBytes > 19);
    QVERIFY(M().AssemblerCRT.ScreenSizeX > 53);
    QCOMPARE(int(M().AssemblerCRT.ScreenSizeY), M().ListingLines + 1);
    QCOMPARE(int(M().StackCRT.ScreenSizeY), M().StackBytes + 2);
    QCOMPARE(Find<QGroupBox>("GroupBox7")->title(),
             QStringLiteral("Z80 code: from PC for next %1 instructions").arg(M().ListingLines));
    CheckPanesWhole();
    // The listing and the stack drawn again with all their rows.
    for (int k = 0; k < M().ListingLines; ++k)
      QCOMPARE(QString::fromStdString(M().AssemblerCRT.RowText(2 + k).substr(0, 9)),
               QStringLiteral("  $%1 :").arg(QString::number(0x0100 + k, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    const int atSP = M().StackBytes - 1;
    QCOMPARE(QString::fromStdString(M().StackCRT.RowText(atSP)), QStringLiteral(">>8000: 00<<"));
    QCOMPARE(QString::fromStdString(M().StackCRT.RowText(2)).mid(2, 4),
             QString::number(0x8000 + M().StackBytes - 3, 16).toUpper());
    // The grown panes are white where nothing is written: the last column,
    // above the byte at SP, shows no band of another colour, nor the ">>"
    // of the byte at SP where it was before.
    for (const char* name : {"AssemblerCRT", "StackCRT"}) {
      auto* pane = Find<TCrtConsoleWidget>(name);
      const QImage shot = pane->grab().toImage();
      const qreal ratio = shot.devicePixelRatio();
      const TCrtConsole& console = pane->Console();
      const QRect lastColumn(QPoint(qRound((console.ScreenSizeX - 1) * console.CellWidth * ratio), 0),
                             QPoint(shot.width() - 1, qRound((atSP - 1) * console.LineHeight * ratio) - 1));
      QCOMPARE(Ink(shot, lastColumn, qRgb(255, 255, 255)), 0);
    }
    for (int row = 1; row <= M().StackBytes + 2; ++row)
      QCOMPARE(M().StackCRT.RowText(row).substr(0, 2), std::string(row == atSP ? ">>" : "  "));
    // The terminal: its grid, larger, centred below the groups.
    QCOMPARE(int(M().CRT.ScreenSizeX), 80);
    QCOMPARE(int(M().CRT.ScreenSizeY), 24);
    QVERIFY(M().CRT.CellWidth > ownCell);
    QCOMPARE(Form().CRT->size(), QSize(80 * M().CRT.CellWidth, 24 * M().CRT.LineHeight));
    QWidget* panel = Find<QWidget>("Panel3");
    QVERIFY(qAbs(Form().CRT->geometry().center().x() - panel->width() / 2) <= 2);
    QTRY_VERIFY(pages->height() > 520);
    // The drive indicators keep to the panel's right edge.
    QCOMPARE(Find<QWidget>("SpeedButton2")->geometry().right(), panel->width() - 4);

    // Nothing grown holds the window larger than it has to be.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();  // the layouts take in what changed
    QCOMPARE(Form().minimumSizeHint(), ownMinimum);
    Form().resize(own);
    QTRY_COMPARE(M().ListingLines, 20);
    QCOMPARE(Form().size(), own);
    QCOMPARE(pages->size(), QSize(337, 520));
    QCOMPARE(M().StackBytes, 19);
    QCOMPARE(int(M().AssemblerCRT.ScreenSizeX), 53);
    QCOMPARE(M().CRT.CellWidth, ownCell);
    const QRect nowGroups[] = {Find<QWidget>("GroupBox6")->geometry(), Find<QWidget>("GroupBox7")->geometry(),
                               Find<QWidget>("GroupBox8")->geometry(), Form().CRT->geometry()};
    for (int i = 0; i < 4; ++i) QCOMPARE(nowGroups[i], ownGroups[i]);
    QCOMPARE(Find<QGroupBox>("GroupBox7")->title(), QStringLiteral("Z80 code: from PC for next 20 instructions"));
  }

  // The memory view shows as many lines as its taller page holds.
  void aTallerMemoryViewShowsMoreLines() {
    Find<QTabWidget>("PageControl1")->setCurrentIndex(2);  // "MEM"
    auto* memo = Find<QPlainTextEdit>("Memo1");
    QTest::mouseClick(Find<QPushButton>("btnDisplayMemory"), Qt::LeftButton);
    QCOMPARE(memo->toPlainText().split(QLatin1Char('\n')).size(), 16);
    const int buttonGap = Find<QWidget>("btnDisplayMemory")->y() - memo->geometry().bottom();
    Form().resize(Form().width(), Form().height() + 300);
    QTRY_VERIFY(memo->toPlainText().split(QLatin1Char('\n')).size() > 16);
    const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.last().left(5), QStringLiteral("%1:").arg(16 * (lines.size() - 1), 4, 16, QLatin1Char('0')).toUpper());
    // Every line on view, the buttons still below the view and on the page.
    QVERIFY2(lines.size() * QFontMetrics(memo->font()).lineSpacing() <= memo->viewport()->height(),
             qPrintable(QStringLiteral("%1 lines of %2 in %3").arg(lines.size()).arg(QFontMetrics(memo->font()).lineSpacing()).arg(memo->viewport()->height())));
    QCOMPARE(Find<QWidget>("btnDisplayMemory")->y() - memo->geometry().bottom(), buttonGap);
    QWidget* page = Find<QWidget>("TabSheet3");
    QVERIFY(Find<QWidget>("GroupBoxHexToDecimal")->geometry().bottom() < page->height());
  }

  // "Terminal lines =": more rows grow the window with no black band below
  // the old ones; fewer shrink it back.
  void terminalLinesGrowAndShrinkTheWindow() {
    const int ownHeight = Form().height();
    TerminalLines(34);
    QTRY_VERIFY(Form().height() > ownHeight);
    CheckPanesWhole();
    const QImage shot = Form().CRT->grab().toImage();
    QCOMPARE(Ink(shot, shot.rect(), ToRgb(M().CRT.Color)), 0);
    TerminalLines(24);
    QTRY_COMPARE(Form().height(), ownHeight);
    TerminalLines(25);
    QTRY_COMPARE(Form().height(), ownHeight + M().CRT.LineHeight);
  }

  // "Clear terminal" beside "Copy CRT to clip" blanks the whole screen; the
  // program's text window stays, with the cursor at its top left.
  void clearTerminalFromTheContextMenu() {
    QStringList items;
    for (QAction* a : Find<QMenu>("PopupMenu1")->actions()) items << a->text();
    QCOMPARE(items, (QStringList{"Copy CRT to clip", "Clear terminal"}));
    TCrtConsole& crt = M().CRT;
    for (int row = 1; row <= crt.ScreenSizeY; ++row) {
      crt.PlaceCursor(1, row);
      crt.WriteString("text");
    }
    crt.SetWindow(1, 5, 80, 20);
    crt.PlaceCursor(7, 3);
    Find<QAction>("ClearTerminal1")->trigger();
    for (int row = 1; row <= crt.ScreenSizeY; ++row) QCOMPARE(crt.RowText(row), std::string(80, ' '));
    QCOMPARE(crt.WindowTop, 5);
    QCOMPARE(crt.WindowBottom, 20);
    QCOMPARE(crt.CursorX, 1);
    QCOMPARE(crt.CursorY, 5);
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TestWindowLayout test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_window_layout_qt.moc"
