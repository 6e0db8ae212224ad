// The debugger dock's Source tab driven as a user drives it, on dap_hello.com
// and the list file z80asm wrote for it at build time: the list file found
// beside the program at its load, the line of PC marked, breakpoints by a
// click in the margin, and steps by source lines forward and back in a run.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "session/source_view.h"
#include "platform/platform_qt.h"
#include "ui/c_values_page_qt.h"
#include "ui/debugger_page_qt.h"
#include "ui/main_window_qt.h"
#include "ui/source_page_qt.h"
#include "tests/gui/window_test_support.h"

namespace {
const QString Built = QStringLiteral(PZ80_FIXTURE_DIR) + QLatin1Char('/');
const QString CBuilt = QStringLiteral(PZ80_C_FIXTURE_DIR);
const QString CSources = QStringLiteral(PZ80_SOURCE_DIR "/tests/debug/fixtures/c/");
}

class TestSourcePage : public TWindowTest {
  Q_OBJECT

 private:
  TDebuggerPage* page_ = nullptr;
  TSourcePage& Source() { return *page_->Source; }
  QTreeWidget* View() { return Source().View; }

  // The program and its list file, copied side by side into the test's folder.
  void LoadHello(bool withList = true) {
    QFile program(Built + QStringLiteral("dap_hello.com"));
    QVERIFY(program.open(QIODevice::ReadOnly));
    const QByteArray bytes = program.readAll();
    if (withList) QVERIFY(QFile::copy(Built + QStringLiteral("dap_hello.lst"), dir_->filePath("hello.lst")));
    Load(Bytes(bytes.begin(), bytes.end()), QStringLiteral("hello.com"));
  }
  QString MarkOf(int line) { return Source().ItemOfLine(line)->text(0); }
  int CurrentLine() {
    for (int i = 0; i < View()->topLevelItemCount(); ++i)
      if (View()->topLevelItem(i)->data(1, Qt::UserRole).toBool()) return i + 1;
    return 0;
  }
  void ClickMargin(int line) {
    QTreeWidgetItem* item = Source().ItemOfLine(line);
    QVERIFY(item);
    View()->scrollToItem(item);
    const QRect rect = View()->visualItemRect(item);
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, {},
                      QPoint(View()->columnViewportPosition(0) + 5, rect.center().y()));
  }
  QString ShownFileName() {
    return QString::fromStdString(Source().Map.Files()[size_t(Source().ShownFile)].Name).section(QLatin1Char('/'), -1);
  }

 private slots:
  void init() {
    QVERIFY(MakeFolderAndPlatform());
    MakeWindow();
    QVERIFY(ShowWindow());
    page_ = form_->findChild<TDebuggerPage*>(QStringLiteral("DebuggerPage"));
    QVERIFY(page_ && page_->Source);
    page_->ShowTab(page_->Source);
  }

  void cleanup() {
    page_ = nullptr;
    EndWindow();
  }

  void theListFileBesideTheProgramIsFoundAndPCsLineMarked() {
    LoadHello();
    QVERIFY2(M().Output.Status.rfind("Source lines from hello.lst (", 0) == 0, M().Output.Status.c_str());
    QCOMPARE(View()->topLevelItemCount(), 28);
    QCOMPARE(ShownFileName(), QStringLiteral("dap_hello.asm"));
    QCOMPARE(CurrentLine(), 5);
    QVERIFY(MarkOf(5).startsWith(QStringLiteral("\u25B6")));
    QCOMPARE(Source().ItemOfLine(12)->text(2), QStringLiteral("loop:   djnz loop"));

    // Another program with no list file: the tab is emptied and the status says why.
    Load(HelloProgram, QStringLiteral("other.com"));
    QCOMPARE(QString::fromStdString(M().Output.Status),
             QStringLiteral("No list file beside the program (other.lst): no source lines (z80asm --list or sdcc "
                            "--debug makes them)"));
    QCOMPARE(View()->topLevelItemCount(), 0);
    QVERIFY(Source().Map.Empty());

    // A list file that is not the program's is refused by its bytes.
    QVERIFY(QFile::copy(Built + QStringLiteral("dap_hello.lst"), dir_->filePath("third.lst")));
    Load(HelloProgram, QStringLiteral("third.com"));
    QVERIFY2(M().Output.Status.find("does not match the program in memory") != std::string::npos,
             M().Output.Status.c_str());
    QVERIFY(Source().Map.Empty());
  }

  void aMarginClickSetsAndClearsABreakpointByLine() {
    LoadHello();
    ClickMargin(10);  // call double
    QVERIFY(Page().Debugger.BreakpointAt(0x010E) != 0);
    QCOMPARE(MarkOf(10), QStringLiteral("\u25CF"));
    // A blank line takes the breakpoint to the next line with code.
    ClickMargin(16);
    QVERIFY(Page().Debugger.BreakpointAt(0x011E) != 0);
    QCOMPARE(MarkOf(18), QStringLiteral("\u25CF"));
    QCOMPARE(MarkOf(16), QString());
    ClickMargin(10);
    QCOMPARE(Page().Debugger.BreakpointAt(0x010E), 0);
    QCOMPARE(MarkOf(10), QString());
    QCOMPARE(Page().Debugger.Breakpoints().size(), size_t{1});
    // The Code tab's breakpoint shows here too.
    TExprError error;
    Page().Debugger.AddBreakpoint(0x0128, "A==6", error);
    Page().RefreshViews();
    QCOMPARE(MarkOf(4), QString());
    QCOMPARE(View()->topLevelItemCount(), 28);  // the file of PC stays shown
  }

  void stepsByLineOverACallBackAndIntoTheIncludedFile() {
    LoadHello();
    ClickMargin(10);
    std::vector<int> lines;
    auto stepped = [this](uint16_t pc) {
      return [this, pc] { return M().State.PC == pc && !Source().LineStep.Active(); };
    };
    TScript script(
        *form_,
        {{[this] { return M().Output.Status == "Status: At breakpoint $010E"; },
          [&] {
            lines.push_back(CurrentLine());
            QCOMPARE(M().Z80Memory[0x0143], uint8_t{3});
            Click("btnSrcStepOverLine");
          }},
         {stepped(0x0111),
          [&] {
            lines.push_back(CurrentLine());
            QCOMPARE(M().Z80Memory[0x0143], uint8_t{6});
            Click("btnSrcStepBackLine");
          }},
         {stepped(0x010E),
          [&] {
            lines.push_back(CurrentLine());
            QCOMPARE(M().Z80Memory[0x0143], uint8_t{3});
            QCOMPARE(M().State.SP, uint16_t{0x0164});
            Click("btnSrcStepLine");
          }},
         {stepped(0x0124),
          [&] {
            lines.push_back(CurrentLine());
            QCOMPARE(ShownFileName(), QStringLiteral("dap_sub.inc"));
            Click("btnStopZ80CPU");
          }}},
        TScript::LeaveTheKeyboard);
    Page().Debugger.SetHistory(1000);
    Click("btnRunZ80");
    QVERIFY2(!script.TimedOut(), qPrintable(QStringLiteral("stalled after step %1, status \"%2\"")
                                                .arg(script.StepsDone())
                                                .arg(QString::fromStdString(M().Output.Status))));
    QCOMPARE(lines, (std::vector<int>{10, 11, 10, 2}));
  }

  // A double-click on a C line runs to it; "Step out" returns to the caller.
  void aDoubleClickRunsToALineAndStepOutReturns() {
    if (CBuilt.isEmpty()) QSKIP("sdcc was not found when the build was configured");
    QVERIFY(QFile::copy(CBuilt + QStringLiteral("/cfix.cdb"), dir_->filePath(QStringLiteral("cfix.cdb"))));
    for (const char* source : {"cfix.c", "cfix_two.c"})
      QVERIFY(QFile::copy(CSources + QLatin1String(source), dir_->filePath(QLatin1String(source))));
    QFile program(CBuilt + QStringLiteral("/cfix.com"));
    QVERIFY(program.open(QIODevice::ReadOnly));
    const QByteArray bytes = program.readAll();
    Load(Bytes(bytes.begin(), bytes.end()), QStringLiteral("cfix.com"));
    QVERIFY(!Source().Cdb.Empty());
    // At load PC is in crt0: the first C file is shown.
    QCOMPARE(ShownFileName(), QStringLiteral("cfix.c"));
    int add = 0, call = 0;
    for (int line = 1; line <= View()->topLevelItemCount(); ++line) {
      if (Source().ItemOfLine(line)->text(2).contains(QStringLiteral("/* @add */"))) add = line;
      if (Source().ItemOfLine(line)->text(2).contains(QStringLiteral("/* @loop */"))) call = line;
    }
    QVERIFY(add > 0 && call > 0);
    std::vector<int> lines;
    std::vector<QString> functions;
    TScript script(
        *form_,
        {{[this] { return M().Output.Status.rfind("Status: Reached", 0) == 0; },
          [&] {
            lines.push_back(CurrentLine());
            Click("btnSrcStepOut");
          }},
         {[this] { return M().Output.Status.rfind("Status: Stepped out", 0) == 0; },
          [&] {
            lines.push_back(CurrentLine());
            Click("btnStopZ80CPU");
          }}},
        TScript::LeaveTheKeyboard);
    QTreeWidgetItem* item = Source().ItemOfLine(add);
    View()->scrollToItem(item);
    const QRect rect = View()->visualItemRect(item);
    const QPoint at(View()->columnViewportPosition(2) + 20, rect.center().y());
    // As a mouse does it: a press and release, then the second press.
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(View()->viewport(), Qt::LeftButton, {}, at);
    QVERIFY2(!script.TimedOut(), qPrintable(QStringLiteral("stalled after step %1, status \"%2\"")
                                                .arg(script.StepsDone())
                                                .arg(QString::fromStdString(M().Output.Status))));
    QCOMPARE(lines, (std::vector<int>{add, call}));
  }

  // A C program built by sdcc: its .cdb beside it gives the Source tab
  // its C lines and the C tab its frames and values by type.
  void aCProgramByItsCLinesWithItsValuesByType() {
    if (CBuilt.isEmpty()) QSKIP("sdcc was not found when the build was configured");
    for (const char* ext : {".cdb", ".ihx", ".sym", ".lst"})
      QVERIFY(QFile::copy(CBuilt + QStringLiteral("/cfix") + QLatin1String(ext),
                          dir_->filePath(QStringLiteral("cfix") + QLatin1String(ext))));
    for (const char* source : {"cfix.c", "cfix_two.c"})
      QVERIFY(QFile::copy(CSources + QLatin1String(source), dir_->filePath(QLatin1String(source))));
    QFile program(CBuilt + QStringLiteral("/cfix.com"));
    QVERIFY(program.open(QIODevice::ReadOnly));
    const QByteArray bytes = program.readAll();
    Load(Bytes(bytes.begin(), bytes.end()), QStringLiteral("cfix.com"));
    QVERIFY2(M().Output.Status.rfind("C lines from cfix.cdb (", 0) == 0, M().Output.Status.c_str());
    QVERIFY(!Source().Cdb.Empty());
    // The loop's line, found by its mark in the C source.
    int loop = 0;
    for (int i = 0; i < int(Source().Map.Files().size()); ++i) {
      const TSourceFile& f = Source().Map.Files()[size_t(i)];
      if (f.Name != "cfix.c") continue;
      for (size_t n = 0; n < f.Lines.size(); ++n)
        if (f.Lines[n].find("/* @loop */") != std::string::npos) loop = int(n + 1);
      QVERIFY(ToggleLineBreakpoint(Page().Debugger, Source().Map, i, loop) == loop);
    }
    QVERIFY(loop > 0);
    TCValuesPage* c = Page().CValues;
    QVERIFY(c);
    auto columnOf = [&](const QString& name, int column) {
      QTreeWidgetItem* locals = c->View->topLevelItem(0);
      for (int i = 0; i < locals->childCount(); ++i)
        if (locals->child(i)->text(0) == name) return locals->child(i)->text(column);
      return QString();
    };
    auto valueOf = [&](const QString& name) { return columnOf(name, 2); };
    QStringList totals, lines;
    TScript script(
        *form_,
        {{[this] { return M().Output.Status.rfind("Status: At breakpoint", 0) == 0; },
          [&] {
            lines << QString::number(CurrentLine()) + QLatin1Char(' ') + ShownFileName();
            page_->ShowTab(c);
            totals << valueOf(QStringLiteral("total"));
            QCOMPARE(c->Frames->count(), 2);
            QVERIFY(c->Frames->itemText(0).startsWith(QStringLiteral("sum (cfix.c:")));
            QCOMPARE(columnOf(QStringLiteral("p"), 1), QStringLiteral("struct point *"));
            QCOMPARE(columnOf(QStringLiteral("i"), 2), QStringLiteral("0 [BC, may be stale]"));
            Click("btnDbgContinue");
          }},
         {[this] { return M().Output.Status.rfind("Status: At breakpoint", 0) == 0; },
          [&] {
            totals << valueOf(QStringLiteral("total"));
            // Set by hand in the tab, as a user edits the value.
            QTreeWidgetItem* locals = c->View->topLevelItem(0);
            for (int i = 0; i < locals->childCount(); ++i)
              if (locals->child(i)->text(0) == QStringLiteral("total"))
                locals->child(i)->setText(2, QStringLiteral("1000"));
            QTest::qWait(10);
            totals << valueOf(QStringLiteral("total"));
            // main's frame: its struct opens into its members.
            c->Frames->setCurrentIndex(1);
            QCOMPARE(valueOf(QStringLiteral("p")), QStringLiteral("{x=5, y=7, tag=113 'q'}"));
            Click("btnDbgContinue");
          }},
         {[this] { return M().Output.Status.rfind("Status: At breakpoint", 0) == 0; },
          [&] {
            totals << valueOf(QStringLiteral("total"));
            Click("btnStopZ80CPU");
          }}},
        TScript::LeaveTheKeyboard);
    Click("btnRunZ80");
    QVERIFY2(!script.TimedOut(), qPrintable(QStringLiteral("stalled after step %1, status \"%2\"")
                                                .arg(script.StepsDone())
                                                .arg(QString::fromStdString(M().Output.Status))));
    QCOMPARE(lines, QStringList{QString::number(loop) + QStringLiteral(" cfix.c")});
    // 0, then 0 + 10; set to 1000; then 1000 + 22.
    QCOMPARE(totals, (QStringList{QStringLiteral("0"), QStringLiteral("10"), QStringLiteral("1000"),
                                  QStringLiteral("1022")}));
  }

 private:
  TDebuggerPage& Page() { return *page_; }
};

QTEST_MAIN(TestSourcePage)
#include "test_source_page_qt.moc"
