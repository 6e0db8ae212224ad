// The debugger dock's Profile tab driven as a user drives it, on the
// profiler's program of a known shape (tests/debug/fixtures/profile_shape.asm)
// and its list file: Start, a run, the routine table with its figures and
// its sorting, the heat and the run / not run marks of the Code and Source
// tabs, Save, Reset.
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "platform/platform_qt.h"
#include "tests/gui/window_test_support.h"
#include "ui/debugger_page_qt.h"
#include "ui/main_window_qt.h"
#include "ui/profile_page_qt.h"
#include "ui/source_page_qt.h"

namespace {
const QString Built = QStringLiteral(PZ80_FIXTURE_DIR) + QLatin1Char('/');
}

class TestProfilePage : public TWindowTest {
  Q_OBJECT

 private:
  TDebuggerPage* page_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  TProfilePage& Profile() { return *page_->Profile; }
  QTreeWidget* Table() { return Profile().Table; }

  void LoadShape() {
    QFile program(Built + QStringLiteral("profile_shape.com"));
    QVERIFY(program.open(QIODevice::ReadOnly));
    const QByteArray bytes = program.readAll();
    if (!QFile::exists(dir_->filePath("shape.lst")))
      QVERIFY(QFile::copy(Built + QStringLiteral("profile_shape.lst"), dir_->filePath("shape.lst")));
    Load(Bytes(bytes.begin(), bytes.end()), QStringLiteral("shape.com"));
  }
  // The program run to its end (a warm boot) with the profile counting.
  void StartAndRun() {
    page_->ShowTab(&Profile());
    Click("btnProfStart");
    QVERIFY(page_->Profiler.Counting());
    Click("btnRunZ80");
    QTRY_VERIFY_WITH_TIMEOUT(!M().RunInProgress, 10000);
    QCOMPARE(M().StopReason, TStopReason::WarmBoot);
    // What the window does at the run's end (the views follow PC) is done.
    QCoreApplication::processEvents();
  }
  QTreeWidgetItem* RowOf(const QString& routine) {
    for (int i = 0; i < Table()->topLevelItemCount(); ++i)
      if (Table()->topLevelItem(i)->text(TProfilePage::ColRoutine) == routine) return Table()->topLevelItem(i);
    return nullptr;
  }
  QStringList Column(int column) {
    QStringList texts;
    for (int i = 0; i < Table()->topLevelItemCount(); ++i) texts << Table()->topLevelItem(i)->text(column);
    return texts;
  }

 private slots:
  void init() {
    QVERIFY(MakeFolderAndPlatform());
    MakeWindow();
    QVERIFY(ShowWindow());
    page_ = form_->findChild<TDebuggerPage*>(QStringLiteral("DebuggerPage"));
    QVERIFY(page_ && page_->Profile);
    tabs_ = form_->findChild<QTabWidget*>(QStringLiteral("DebuggerTabs"));
    QVERIFY(tabs_);
  }

  void cleanup() {
    page_ = nullptr;
    EndWindow();
  }

  void theTableHoldsTheRoutinesFiguresAndSorts() {
    LoadShape();
    QVERIFY(LabelText("ProfStatus").startsWith(QStringLiteral("Not counting")));
    StartAndRun();
    QCOMPARE(Table()->topLevelItemCount(), 7);
    // Routine, calls, self, self %, inclusive, inclusive %, instructions.
    const struct {
      const char* Routine;
      const char* Cells[6];
    } rows[] = {
        {"start", {"0", "608", "56.6", "1074", "100.0", "44"}},
        {"addb", {"10", "220", "20.5", "220", "20.5", "40"}},
        {"double", {"11", "198", "18.4", "198", "18.4", "22"}},
        {"tail", {"1", "14", "1.3", "32", "3.0", "2"}},
        {"popper", {"1", "10", "0.9", "10", "0.9", "1"}},
        {"sub_0008", {"1", "14", "1.3", "14", "1.3", "2"}},
        {"BIOS WBOOT", {"1", "10", "0.9", "10", "0.9", "1"}},
    };
    for (const auto& r : rows) {
      QTreeWidgetItem* item = RowOf(QString::fromLatin1(r.Routine));
      QVERIFY2(item, r.Routine);
      for (int c = 0; c < 6; ++c) QCOMPARE(item->text(c + 1), QString::fromLatin1(r.Cells[c]));
    }
    QCOMPARE(LabelText("ProfStatus"), QStringLiteral("Counting: 1074 T-states, 112 instructions"));
    // Sorted by self T-states, the most first; a click on Calls sorts by
    // calls (a number, not a text: 11 before 1), again the other way.
    QCOMPARE(Column(TProfilePage::ColRoutine).first(), QStringLiteral("start"));
    Table()->header()->setSortIndicator(TProfilePage::ColCalls, Qt::DescendingOrder);
    QCOMPARE(Column(TProfilePage::ColCalls).mid(0, 3), (QStringList{"11", "10", "1"}));
    Table()->header()->setSortIndicator(TProfilePage::ColCalls, Qt::AscendingOrder);
    QCOMPARE(Column(TProfilePage::ColCalls).first(), QStringLiteral("0"));
    // A double click shows the routine's code.
    emit Table()->itemDoubleClicked(RowOf(QStringLiteral("addb")), TProfilePage::ColRoutine);
    QCOMPARE(page_->CodeView.Top, uint16_t(0x0123));
  }

  void theCodeAndSourceTabsShowHeatAndWhatRan() {
    LoadShape();
    StartAndRun();
    // The Code tab: the loop's lines with their figures, the margin green
    // where a line ran, red where it did not (the routine never called).
    tabs_->setCurrentIndex(0);
    page_->ShowCodeAt(0x0113);
    TCodeViewWidget* code = page_->Code;
    QVERIFY(code->Counted);
    const int djnz = code->RowOf(0x0113);
    const int unused = code->RowOf(0x0131);
    QVERIFY(djnz >= 0 && unused >= 0);
    QCOMPARE(code->Lines[size_t(djnz)].Executions, uint64_t(10));
    QCOMPARE(code->Lines[size_t(djnz)].TStates, uint64_t(125));
    QCOMPARE(code->Lines[size_t(unused)].Executions, uint64_t(0));
    const QImage image = code->grab().toImage();
    auto marginEdge = [&](int row) {
      return image.pixelColor(QPoint(TCodeViewWidget::MarginWidth - 2, code->RowRect(row).center().y()) *
                              image.devicePixelRatio());
    };
    QCOMPARE(marginEdge(djnz), QColor(40, 160, 60));
    QCOMPARE(marginEdge(unused), QColor(210, 70, 60));

    // The Source tab: T-states by line after the line's number; run or not.
    page_->ShowTab(page_->Source);
    page_->RefreshViews();
    QTreeWidget* view = page_->Source->View;
    QVERIFY(!view->isColumnHidden(TSourcePage::HeatColumn));
    QCOMPARE(view->header()->visualIndex(TSourcePage::HeatColumn), 2);
    QTreeWidgetItem* djnzLine = page_->Source->ItemOfLine(16);
    QCOMPARE(djnzLine->text(TSourcePage::HeatColumn), QStringLiteral("125"));
    QCOMPARE(djnzLine->data(TSourcePage::HeatColumn, Qt::UserRole), QVariant(true));
    QCOMPARE(page_->Source->ItemOfLine(39)->data(TSourcePage::HeatColumn, Qt::UserRole), QVariant(false));
    QCOMPARE(page_->Source->ItemOfLine(39)->toolTip(1), QStringLiteral("not run"));
    // Data lines are neither.
    QVERIFY(!page_->Source->ItemOfLine(43)->data(TSourcePage::HeatColumn, Qt::UserRole).isValid());
    QCOMPARE(page_->Source->ItemOfLine(16)->text(2), QStringLiteral("        djnz    loop            ; 13 nine times, 8 once"));

    // Reset: nothing counted, nothing shown.
    page_->ShowTab(&Profile());
    Click("btnProfReset");
    QCOMPARE(Table()->topLevelItemCount(), 0);
    QVERIFY(!page_->Code->Counted);
    QVERIFY(view->isColumnHidden(TSourcePage::HeatColumn));
  }

  void saveWritesBothFilesAndStopStopsCounting() {
    LoadShape();
    StartAndRun();
    const QString profile = dir_->filePath("callgrind.out.shape");
    const QString coverage = dir_->filePath("shape.info");
    Profile().SaveChooser = [&](const QString& proposed) -> std::optional<QString> {
      return proposed.endsWith(QStringLiteral(".info")) ? coverage : profile;
    };
    Click("btnProfSave");
    Click("btnProfSaveCoverage");
    QFile p(profile), c(coverage);
    QVERIFY(p.open(QIODevice::ReadOnly));
    QVERIFY(c.open(QIODevice::ReadOnly));
    const QByteArray callgrind = p.readAll();
    QVERIFY(callgrind.startsWith("# callgrind format\n"));
    QVERIFY(callgrind.contains("\nsummary: 112 1074\n"));
    QVERIFY(c.readAll().contains("\nLF:27\nLH:25\n"));
    // No message said a file could not be written.
    for (const std::string& message : messages_) QVERIFY2(message.find("cannot write") == std::string::npos, message.c_str());

    // Stopped, a second run counts nothing.
    Click("btnProfStop");
    QVERIFY(!page_->Profiler.Counting());
    QVERIFY(LabelText("ProfStatus").startsWith(QStringLiteral("Stopped: 1074 T-states")));
    LoadShape();
    Click("btnRunZ80");
    QTRY_VERIFY_WITH_TIMEOUT(!M().RunInProgress, 10000);
    QCOMPARE(M().StopReason, TStopReason::WarmBoot);
    QCOMPARE(RowOf(QStringLiteral("addb"))->text(TProfilePage::ColCalls), QStringLiteral("10"));
    QVERIFY(LabelText("ProfStatus").startsWith(QStringLiteral("Stopped: 1074 T-states")));
  }
};

QTEST_MAIN(TestProfilePage)
#include "test_profile_page_qt.moc"
