// The window's debugger dock driven as a user drives it: code lines clicked
// in the margin and double-clicked, the run buttons of the page, points added
// through the page's form, history switched on. A run happens inside the
// click that starts it; what the user does in its pauses is a script of
// timer-driven steps that runs inside the run's own message processing.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "platform/platform_qt.h"
#include "ui/debugger_page_qt.h"
#include "ui/main_window_qt.h"
#include "tests/address_cases.h"
#include "tests/gui/window_test_support.h"

class TestDebuggerPage : public TWindowTest {
  Q_OBJECT

 private:
  TDebuggerPage* page_ = nullptr;

  TDebuggerPage& Page() { return *page_; }

  bool Highlighted(const char* name) { return Find<QLabel>(name)->property("changed").toBool(); }

  // Loads a program at 0100h through "Load Z80 Machine Code"; the code view
  // moves to it by itself.
  void Load(const Bytes& program) {
    const QString path = WriteFile(QStringLiteral("prog.com"), program);
    form_->OpenDialog1.Chooser = [path](const QString&) { return std::optional<QString>(path); };
    Click("btnLoadCode");
    M().State.SP = 0xF000;
  }

  TCodeViewWidget* Code() { return Page().Code; }
  int RowOf(uint16_t address) {
    const int row = Code()->RowOf(address);
    if (row < 0) qFatal("%04X is not in the code view", address);
    return row;
  }
  void ClickMargin(uint16_t address) {
    QTest::mouseClick(Code(), Qt::LeftButton, {}, Code()->MarginRect(RowOf(address)).center());
  }
  void DoubleClickLine(uint16_t address) {
    const QPoint at = Code()->RowRect(RowOf(address)).center();
    QTest::mouseDClick(Code(), Qt::LeftButton, {}, at);
  }
  const TCodeLine& LineAt(uint16_t address) { return Code()->Lines[static_cast<size_t>(RowOf(address))]; }

  void AddPoint(const char* kind, const char* where, const char* condition = "", const char* hits = "",
                const char* log = "") {
    auto* kinds = Find<QComboBox>("DbgPointKind");
    kinds->setCurrentIndex(kinds->findText(QString::fromLatin1(kind)));
    QVERIFY(kinds->currentIndex() >= 0);
    Find<QLineEdit>("DbgPointWhere")->setText(QString::fromLatin1(where));
    Find<QLineEdit>("DbgPointCondition")->setText(QString::fromLatin1(condition));
    Find<QLineEdit>("DbgPointHits")->setText(QString::fromLatin1(hits));
    Find<QLineEdit>("DbgPointLog")->setText(QString::fromLatin1(log));
    Click("btnDbgAddPoint");
  }

  bool StatusIs(const char* text) { return M().Output.Status == text; }
  // Runs the program with the script acting in its pauses; the script's last
  // step stops the run.
  void RunWith(std::vector<TScript::TStep> steps) {
    steps.push_back({nullptr, [this] { Click("btnStopZ80CPU"); }});
    TScript script(*form_, std::move(steps), TScript::LeaveTheKeyboard);
    Click("btnRunZ80");
    QVERIFY2(!script.TimedOut(), qPrintable(QStringLiteral("stalled after step %1, status \"%2\"")
                                                .arg(script.StepsDone())
                                                .arg(QString::fromStdString(M().Output.Status))));
    QVERIFY(script.Finished());
  }

 private slots:
  void init() {
    QVERIFY(MakeFolderAndPlatform());
    form_ = std::make_unique<TForm1>(*platform_);
    QVERIFY(ShowWindow());
    page_ = form_->findChild<TDebuggerPage*>(QStringLiteral("DebuggerPage"));
    QVERIFY(page_);
    QVERIFY(page_->isVisible());
    messages_.clear();
  }

  void cleanup() {
    page_ = nullptr;
    EndWindow();
  }

  void aMarginClickTogglesABreakpointAndTheRunPausesThere() {
    Load({0x3E, 0x01,          // 0100 LD A,1
          0x3E, 0x02,          // 0102 LD A,2
          0x3E, 0x03,          // 0104 LD A,3
          0xC3, 0x00, 0x00});  // 0106 JP 0000h
    QVERIFY(LineAt(0x0100).Current);
    ClickMargin(0x0104);
    QVERIFY(Page().Debugger.BreakpointAt(0x0104) != 0);
    QCOMPARE(LineAt(0x0104).Mark, TCodeMark::Breakpoint);
    QCOMPARE(Find<QTreeWidget>("DbgPoints")->topLevelItemCount(), 1);
    // A second click takes it away, a third puts it back.
    ClickMargin(0x0104);
    QCOMPARE(Page().Debugger.BreakpointAt(0x0104), 0);
    QCOMPARE(LineAt(0x0104).Mark, TCodeMark::None);
    ClickMargin(0x0104);
    // A double-click in the margin is two clicks: the breakpoint is as it was.
    QTest::mouseDClick(Code(), Qt::LeftButton, {}, Code()->MarginRect(RowOf(0x0104)).center());
    QVERIFY(Page().Debugger.BreakpointAt(0x0104) != 0);
    QCOMPARE(Page().Debugger.Breakpoints().size(), size_t{1});

    RunWith({{[this] { return StatusIs("Status: At breakpoint $0104"); },
              [this] {
                QCOMPARE(M().State.PC, uint16_t{0x0104});
                QCOMPARE(M().State.A, uint8_t{2});
                // The pane of the window and the page both show the pause.
                QVERIFY(LineAt(0x0104).Current);
                QVERIFY(!LineAt(0x0100).Current);
                QCOMPARE(LabelText("Status"), QStringLiteral("Status: At breakpoint $0104"));
                QVERIFY(M().AssemblerCRT.RowText(2).find("$0104") != std::string::npos);
              }}});
  }

  void aDoubleClickRunsToThatLineOverALoop() {
    Load({0x06, 0x03,          // 0100 LD B,3
          0x10, 0xFE,          // 0102 DJNZ 0102h
          0x3E, 0x07,          // 0104 LD A,7
          0xC3, 0x00, 0x00});  // 0106 JP 0000h
    std::vector<uint8_t> counts;
    TScript script(
        *form_,
        {{[this] { return StatusIs("Status: Reached $0102"); },
          [&] {
            counts.push_back(M().State.B);
            // The same line again: the loop comes round once.
            DoubleClickLine(0x0102);
          }},
         {[&] { return StatusIs("Status: Reached $0102") && M().State.B != counts.back(); },
          [&] {
            counts.push_back(M().State.B);
            DoubleClickLine(0x0104);
          }},
         {[this] { return StatusIs("Status: Reached $0104"); },
          [&] {
            counts.push_back(M().State.B);
            QCOMPARE(M().State.A, uint8_t{0});  // not yet run
            QVERIFY(LineAt(0x0104).Current);
            Click("btnStopZ80CPU");
          }}},
        TScript::LeaveTheKeyboard);
    // Between runs a double-click starts the run.
    DoubleClickLine(0x0102);
    QVERIFY(!script.TimedOut());
    QVERIFY(script.Finished());
    QCOMPARE(counts, (std::vector<uint8_t>{3, 2, 0}));
  }

  void stepOutOfANestedCallFromThePage() {
    Load({0x31, 0x00, 0xF0,    // 0100 LD SP,F000h
          0xCD, 0x0A, 0x01,    // 0103 CALL 010Ah
          0x00,                // 0106 NOP
          0xC3, 0x00, 0x00,    // 0107 JP 0000h
          0xCD, 0x10, 0x01,    // 010A CALL 0110h
          0x3C,                // 010D INC A
          0xC9,                // 010E RET
          0x00,                // 010F
          0x04,                // 0110 INC B
          0x04,                // 0111 INC B
          0xC9});              // 0112 RET
    AddPoint("Breakpoint", "0111");
    QVERIFY(messages_.empty());
    RunWith({{[this] { return StatusIs("Status: At breakpoint $0111"); },
              [this] {
                QCOMPARE(M().State.SP, uint16_t{0xEFFC});
                Click("btnDbgStepOut");
              }},
             {[this] { return StatusIs("Status: Stepped out to $010D"); },
              [this] {
                QCOMPARE(M().State.SP, uint16_t{0xEFFE});
                QCOMPARE(M().State.B, uint8_t{2});
                QCOMPARE(M().State.A, uint8_t{0});
                QVERIFY(LineAt(0x010D).Current);
                Click("btnDbgStepOut");
              }},
             {[this] { return StatusIs("Status: Stepped out to $0106"); },
              [this] {
                QCOMPARE(M().State.SP, uint16_t{0xF000});
                QCOMPARE(M().State.A, uint8_t{1});
              }}});
  }

  void stepOverACallAndRunBackToTheBreakpoint() {
    Load({0x31, 0x00, 0xF0,    // 0100 LD SP,F000h
          0xCD, 0x0A, 0x01,    // 0103 CALL 010Ah
          0x00,                // 0106 NOP
          0xC3, 0x00, 0x00,    // 0107 JP 0000h
          0x3C,                // 010A INC A
          0x32, 0x00, 0x02,    // 010B LD (0200h),A
          0xC9});              // 010E RET
    Find<QCheckBox>("DbgHistoryOn")->click();
    ClickMargin(0x0103);
    RunWith({{[this] { return StatusIs("Status: At breakpoint $0103"); }, [this] { Click("btnDbgStepOver"); }},
             {[this] { return StatusIs("Status: Stepped to $0106"); },
              [this] {
                QCOMPARE(M().State.A, uint8_t{1});
                QCOMPARE(M().Z80Memory[0x0200], uint8_t{1});
                QCOMPARE(M().State.SP, uint16_t{0xF000});
                Click("btnDbgRunBack");
                QCOMPARE(QString::fromStdString(M().Output.Status), QStringLiteral("Status: Ran back to $0103"));
                QCOMPARE(M().State.PC, uint16_t{0x0103});
                QCOMPARE(M().State.A, uint8_t{0});
                QCOMPARE(M().Z80Memory[0x0200], uint8_t{0});
                QVERIFY(LineAt(0x0103).Current);
                QCOMPARE(LabelText("DbgRegA"), QStringLiteral("A   00"));
              }}});
  }

  void aWriteWatchpointFromThePagePausesAtTheWritingInstruction() {
    Load({0x3E, 0x05,          // 0100 LD A,5
          0x00,                // 0102 NOP
          0x32, 0x00, 0x02,    // 0103 LD (0200h),A
          0x00,                // 0106 NOP
          0xC3, 0x00, 0x00});  // 0107 JP 0000h
    M().Z80Memory[0x0200] = 0x11;
    AddPoint("Memory write", "0200");
    QVERIFY(messages_.empty());
    auto* points = Find<QTreeWidget>("DbgPoints");
    QCOMPARE(points->topLevelItemCount(), 1);
    QCOMPARE(points->topLevelItem(0)->text(1), QStringLiteral("Memory write"));
    QCOMPARE(points->topLevelItem(0)->text(2), QStringLiteral("0200"));
    const QString expected = QStringLiteral("Status: Watchpoint 1: write $0200 $11 -> $05 by $0103");
    RunWith({{[this] { return M().Output.Status.rfind("Status: Watchpoint", 0) == 0; },
              [&] {
                QCOMPARE(QString::fromStdString(M().Output.Status), expected);
                QCOMPARE(LabelText("DbgStopText"), expected);
                // Paused after the writing instruction, which the stop names.
                QCOMPARE(M().State.PC, uint16_t{0x0106});
                QVERIFY(LineAt(0x0106).Current);
                QCOMPARE(Page().Debugger.LastStop.InstructionPC, uint16_t{0x0103});
                QCOMPARE(Page().Debugger.LastStop.OldValue, uint8_t{0x11});
                QCOMPARE(Page().Debugger.LastStop.NewValue, uint8_t{0x05});
                QCOMPARE(points->topLevelItem(0)->text(4), QStringLiteral("1"));
              }}});
  }

  void stepBackRestoresTheRegistersAndMemoryShown() {
    Load({0x21, 0x00, 0x02,    // 0100 LD HL,0200h
          0x36, 0x07,          // 0103 LD (HL),7
          0x23,                // 0105 INC HL
          0x36, 0x09,          // 0106 LD (HL),9
          0x00,                // 0108 NOP
          0xC3, 0x00, 0x00});  // 0109 JP 0000h
    Find<QCheckBox>("DbgHistoryOn")->click();
    QCOMPARE(Page().Debugger.HistoryCapacity(), TDebugger::DefaultHistory);
    auto* follow = Find<QComboBox>("MemFollow");
    follow->setCurrentIndex(follow->findText(QStringLiteral("HL")));
    auto* memo = Find<QPlainTextEdit>("Memo1");
    auto firstLine = [memo] { return memo->toPlainText().section(QLatin1Char('\n'), 0, 0); };
    ClickMargin(0x0108);
    RunWith({{[this] { return StatusIs("Status: At breakpoint $0108"); },
              [&] {
                QCOMPARE(M().Z80Memory[0x0201], uint8_t{9});
                QVERIFY(firstLine().startsWith(QStringLiteral("0200: 07 09 00")));
                // The instruction paused at is not run yet, nor kept.
                QCOMPARE(Find<QTreeWidget>("DbgHistory")->topLevelItemCount(), 4);
                QCOMPARE(Find<QTreeWidget>("DbgHistory")->topLevelItem(3)->text(2), QStringLiteral("LD   (HL),$09"));
                Click("btnDbgStepBack");
                QCOMPARE(M().State.PC, uint16_t{0x0106});
                QCOMPARE(M().Z80Memory[0x0201], uint8_t{0});
                QCOMPARE(LabelText("DbgRegPC"), QStringLiteral("PC  0106"));
                QCOMPARE(LabelText("DbgRegHL"), QStringLiteral("HL  0201"));
                QVERIFY(firstLine().startsWith(QStringLiteral("0200: 07 00 00")));
                QVERIFY(LineAt(0x0106).Current);
                Click("btnDbgStepBack");
                Click("btnDbgStepBack");
                QCOMPARE(M().State.PC, uint16_t{0x0103});
                QCOMPARE(M().State.HL, uint16_t{0x0200});
                QCOMPARE(M().Z80Memory[0x0200], uint8_t{0});
                QCOMPARE(LabelText("DbgRegHL"), QStringLiteral("HL  0200"));
                QVERIFY(firstLine().startsWith(QStringLiteral("0200: 00 00 00")));
                QCOMPARE(QString::fromStdString(M().Output.Status), QStringLiteral("Status: Stepped back to $0103"));
                // And forward again from there, the same way.
                Click("btnDbgStep");
              }},
             {[this] { return StatusIs("Status: Stepped to $0105"); },
              [&] { QCOMPARE(M().Z80Memory[0x0200], uint8_t{7}); }}});
  }

  void aBadConditionOrAddressShowsThePosition() {
    struct TCase {
      const char* Where;
      const char* Condition;
      const char* Message;
    };
    const TCase cases[] = {
        {"0100", "A == (1 +", "Condition: position 10: expected a number, register, flag, symbol or ("},
        {"0100", "A == 5)", "Condition: position 7: a ) with no ( before it"},
        {"01zz", "", "Address: position 3: not a number"},
        {"0200-02gg", "", "Address: position 8: not a number"},
    };
    for (const TCase& c : cases) {
      messages_.clear();
      AddPoint("Breakpoint", c.Where, c.Condition);
      QCOMPARE(messages_, std::vector<std::string>{c.Message});
    }
    QVERIFY(Page().Debugger.Breakpoints().empty());
    QCOMPARE(Find<QTreeWidget>("DbgPoints")->topLevelItemCount(), 0);
  }

  void changedRegistersAreHighlightedAfterAStep() {
    Load({0x3E, 0x05,          // 0100 LD A,5
          0x06, 0x06,          // 0102 LD B,6
          0xAF,                // 0104 XOR A
          0xC3, 0x00, 0x00});  // 0105 JP 0000h
    M().State.Flags[6] = 0;
    ClickMargin(0x0100);
    RunWith({{[this] { return StatusIs("Status: At breakpoint $0100"); }, [this] { Click("btnDbgStep"); }},
             {[this] { return StatusIs("Status: Stepped to $0102"); },
              [this] {
                QVERIFY(Highlighted("DbgRegA"));
                QVERIFY(Highlighted("DbgRegPC"));
                QVERIFY(!Highlighted("DbgRegBC"));
                QVERIFY(!Highlighted("DbgRegHL"));
                QCOMPARE(LabelText("DbgRegA"), QStringLiteral("A   05"));
                Click("btnDbgStep");
              }},
             {[this] { return StatusIs("Status: Stepped to $0104"); },
              [this] {
                QVERIFY(!Highlighted("DbgRegA"));
                QVERIFY(Highlighted("DbgRegBC"));
                Click("btnDbgStep");
              }},
             {[this] { return StatusIs("Status: Stepped to $0105"); },
              [this] {
                QVERIFY(Highlighted("DbgRegA"));
                QVERIFY(!Highlighted("DbgRegBC"));
                QVERIFY(Highlighted("DbgFlagZ"));
                QCOMPARE(LabelText("DbgFlagZ"), QStringLiteral("Z=1"));
              }}});
  }

  void pointsAreDisabledRemovedAndCountTheirHits() {
    Load({0x06, 0x05,          // 0100 LD B,5
          0x10, 0xFE,          // 0102 DJNZ 0102h
          0x3E, 0x07,          // 0104 LD A,7
          0xC3, 0x00, 0x00});  // 0107 JP 0000h
    AddPoint("Breakpoint", "0102", "", "3");  // the third time round
    AddPoint("Breakpoint", "0104");
    QVERIFY(messages_.empty());
    auto* points = Find<QTreeWidget>("DbgPoints");
    QCOMPARE(points->topLevelItemCount(), 2);
    QCOMPARE(LineAt(0x0102).Mark, TCodeMark::Conditional);
    // The second one unticked: the run goes past it.
    points->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    QVERIFY(Page().Debugger.BreakpointAt(0x0104) == 0);
    QCOMPARE(LineAt(0x0104).Mark, TCodeMark::Disabled);
    TScript script(*form_,
                   {{[this] { return StatusIs("Status: At breakpoint $0102"); },
                     [&] {
                       QCOMPARE(M().State.B, uint8_t{3});
                       QCOMPARE(points->topLevelItem(0)->text(4), QStringLiteral("3/3"));
                       // Removed while paused: the run goes on to the warm boot.
                       points->setCurrentItem(points->topLevelItem(0));
                       Click("btnDbgRemovePoint");
                       QCOMPARE(points->topLevelItemCount(), 1);
                       QCOMPARE(LineAt(0x0102).Mark, TCodeMark::None);
                       Click("btnStep");
                     }}},
                   TScript::LeaveTheKeyboard);
    Click("btnRunZ80");
    QVERIFY(script.Finished());
    QCOMPARE(M().StopReason, TStopReason::WarmBoot);
    QCOMPARE(M().State.A, uint8_t{7});
    QCOMPARE(Page().Debugger.PauseCount, uint64_t{1});
  }

  // The Breakpoints table cuts no text off: each column is as wide as its
  // widest cell (the table scrolls sideways when the dock is narrower), and
  // a cell's tooltip is its whole text.
  void theBreakpointsTableCutsNoTextOff() {
    Find<QTabWidget>("DebuggerTabs")->setCurrentIndex(1);
    AddPoint("Memory read/write", "0200-02FF", "VALUE==5 && (HL)!=0 && B<3", "", "wrote {VALUE} at {ADDRESS}");
    AddPoint("Port in/out", "10-1F", "A==0FFh || B==0");
    QVERIFY(messages_.empty());
    auto* points = Find<QTreeWidget>("DbgPoints");
    QCOMPARE(points->topLevelItemCount(), 2);
    QCoreApplication::processEvents();
    for (int row = 0; row < 2; ++row) {
      const QTreeWidgetItem* item = points->topLevelItem(row);
      for (int column = 1; column < 6; ++column) {
        const int needed = points->fontMetrics().horizontalAdvance(item->text(column));
        QVERIFY2(points->header()->sectionSize(column) >= needed,
                 qPrintable(QStringLiteral("%1: %2 < %3").arg(item->text(column)).arg(points->header()->sectionSize(column)).arg(needed)));
        QCOMPARE(item->toolTip(column), item->text(column));
      }
    }
  }

  // "Load symbols..." opens beside the program loaded, on its symbol file
  // when the assembler wrote one, not in pz80's own folder.
  void theSymbolsDialogOpensBesideTheProgram() {
    Load({0xC3, 0x00, 0x00});  // prog.com in the test's folder
    QString proposed = QStringLiteral("(not asked)");
    Page().SymbolsDialog.Chooser = [&](const QString& file) {
      proposed = file;
      return std::optional<QString>();
    };
    const QString folder = QFileInfo(dir_->path()).absoluteFilePath();
    Click("btnDbgLoadSymbols");
    QCOMPARE(proposed, folder + QStringLiteral("/"));
    QCOMPARE(Page().SymbolsDialog.LastSetup.Folder, folder);

    QFile symbols(dir_->filePath(QStringLiteral("prog.lbl")));
    QVERIFY(symbols.open(QIODevice::WriteOnly));
    symbols.write("start:\tequ $0100\n");
    symbols.close();
    Click("btnDbgLoadSymbols");
    QCOMPARE(proposed, folder + QStringLiteral("/prog.lbl"));
    QCOMPARE(Page().SymbolsDialog.LastSetup.File, QStringLiteral("prog.lbl"));
  }

  void symbolsAreLoadedShownAndTakenAsAddresses() {
    Load({0xCD, 0x06, 0x01,    // 0100 CALL 0106h
          0xC3, 0x00, 0x00,    // 0103 JP 0000h
          0x3C,                // 0106 INC A
          0xC9});              // 0107 RET
    const QString good = dir_->filePath(QStringLiteral("prog.sym"));
    const QString bad = dir_->filePath(QStringLiteral("bad.sym"));
    for (const auto& [path, text] : {std::pair{good, "main:\tequ $0100\ncount:\tequ $0106\n"},
                                     std::pair{bad, "this is no symbol file\n"}}) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(text);
    }
    std::optional<QString> answer = bad;
    Page().SymbolsDialog.Chooser = [&](const QString&) { return answer; };
    Click("btnDbgLoadSymbols");
    QCOMPARE(messages_.size(), size_t{1});
    QVERIFY2(messages_[0].find("bad.sym") != std::string::npos, messages_[0].c_str());
    QCOMPARE(Page().Debugger.Symbols.Count(), size_t{0});

    messages_.clear();
    answer = good;
    Click("btnDbgLoadSymbols");
    QVERIFY(messages_.empty());
    QCOMPARE(LabelText("DbgSymbolsText"), QStringLiteral("2 symbols from prog.sym"));
    QCOMPARE(LineAt(0x0100).Label, std::string("main"));
    QCOMPARE(LineAt(0x0100).Text, std::string("CALL count"));

    // A symbol, or an expression over one, wherever the page takes an address.
    auto* go = Find<QLineEdit>("DbgGoTo");
    go->setText(QStringLiteral("count+1"));
    QTest::keyClick(go, Qt::Key_Return);
    QCOMPARE(Page().CodeView.Top, uint16_t{0x0107});
    QCOMPARE(Code()->CursorAddress, 0x0107);
    go->setText(QStringLiteral("nowhere"));
    QTest::keyClick(go, Qt::Key_Return);
    QCOMPARE(messages_, std::vector<std::string>{"Go to: position 1: unknown name nowhere"});
    AddPoint("Breakpoint", "count");
    QVERIFY(Page().Debugger.BreakpointAt(0x0106) != 0);
  }

  // The table of typed addresses through the window's readers: the dock's
  // form and Go to, and the "Z80 code" page's breakpoint field. Each text
  // means the same address in each, or is refused in each with a message
  // naming the field.
  void everyAddressFieldReadsATextTheSameWay() {
    M().Labels.Rows[0] = TLabelRow{"0100", "start"};
    M().Labels.Rows[1] = TLabelRow{"0234", "add"};
    auto* go = Find<QLineEdit>("DbgGoTo");
    auto* edit1 = Find<QLineEdit>("Edit1");
    for (const TAddressCase& c : AddressCases) {
      const QByteArray name = c.Text;
      messages_.clear();
      Page().Debugger.RemoveAll();
      AddPoint("Breakpoint", c.Text);
      if (c.Fits()) {
        QVERIFY2(messages_.empty(), name);
        QVERIFY2(Page().Debugger.BreakpointAt(static_cast<uint16_t>(c.Means)) != 0, name);
      } else {
        QCOMPARE(messages_.size(), size_t{1});
        QVERIFY2(messages_[0].rfind("Address: ", 0) == 0 && messages_[0].find("out of range") != std::string::npos,
                 messages_[0].c_str());
        QVERIFY2(Page().Debugger.Breakpoints().empty(), name);
      }

      messages_.clear();
      Page().CodeView.Top = 0x4321;
      go->setText(QString::fromLatin1(c.Text));
      QTest::keyClick(go, Qt::Key_Return);
      if (c.Fits()) {
        QVERIFY2(messages_.empty(), name);
        QCOMPARE(Code()->CursorAddress, int(c.Means));
      } else {
        QCOMPARE(messages_.size(), size_t{1});
        QVERIFY2(messages_[0].rfind("Go to: ", 0) == 0 && messages_[0].find("out of range") != std::string::npos,
                 messages_[0].c_str());
        QCOMPARE(Page().CodeView.Top, uint16_t{0x4321});
      }

      messages_.clear();
      M().Breakpoints = TBreakpoints{};
      edit1->setText(QString::fromLatin1(c.Text));
      Click("Button3");
      if (c.Fits()) {
        QVERIFY2(messages_.empty(), name);
        QVERIFY2(M().Breakpoints.BreakpointLookup(static_cast<uint16_t>(c.Means)) != 0, name);
      } else {
        QCOMPARE(messages_.size(), size_t{1});
        QVERIFY2(messages_[0].find("out of range") != std::string::npos, messages_[0].c_str());
        QCOMPARE(int(M().Breakpoints.Count), 0);
      }
    }
    // An expression goes where an address goes, on the page too.
    messages_.clear();
    M().Breakpoints = TBreakpoints{};
    edit1->setText(QStringLiteral("start+3"));
    Click("Button3");
    QVERIFY(messages_.empty());
    QVERIFY(M().Breakpoints.BreakpointLookup(0x0103) != 0);
    // A name of the debugger's own (a symbol file's, a C function) spelt as
    // a number is the name in the page's field too; $cafe the number.
    Page().Debugger.Symbols.Add("cafe", 0x0456);
    for (const auto& [typed, address] : {std::pair{"cafe", 0x0456}, std::pair{"$cafe", 0xCAFE}}) {
      M().Breakpoints = TBreakpoints{};
      edit1->setText(QString::fromLatin1(typed));
      Click("Button3");
      QVERIFY(messages_.empty());
      QVERIFY2(M().Breakpoints.BreakpointLookup(uint16_t(address)) != 0, typed);
    }
  }

  // The list shows the points in the order they were made, each column as
  // wide as its widest text, one after the other; a second breakpoint at one
  // address is refused with a message.
  void pointsListInOrderMadeAndOneBreakpointAnAddress() {
    AddPoint("Memory write", "0200-020F", "VALUE==5");
    AddPoint("Breakpoint", "0110", "A==#10");
    AddPoint("Breakpoint", "0100", "", "", "at {PC}");  // a logpoint
    for (int k = 0; k < 8; ++k) AddPoint("Breakpoint", qPrintable(QStringLiteral("%1").arg(0x0120 + k, 4, 16)));
    QVERIFY(messages_.empty());
    messages_.clear();
    AddPoint("Breakpoint", "$0110");
    QCOMPARE(messages_, std::vector<std::string>{"Address: breakpoint 2 is at $0110 already; change or remove that one"});
    QCOMPARE(Page().Debugger.Breakpoints().size(), size_t{10});
    auto* points = Find<QTreeWidget>("DbgPoints");
    QCOMPARE(points->topLevelItemCount(), 11);
    for (int row = 0; row < 11; ++row) QCOMPARE(points->topLevelItem(row)->text(0), QString::number(row + 1));
    QCOMPARE(points->topLevelItem(0)->text(1), QStringLiteral("Memory write"));
    QCOMPARE(points->topLevelItem(1)->text(3), QStringLiteral("A==#10"));
    Find<QTabWidget>("DebuggerTabs")->setCurrentIndex(1);
    QApplication::processEvents();
    QVERIFY(points->isVisible());
    int right = 0;
    for (int column = 0; column < points->columnCount(); ++column) {
      const int left = points->header()->sectionPosition(column);
      const int size = points->header()->sectionSize(column);
      int widest = points->fontMetrics().horizontalAdvance(points->headerItem()->text(column));
      for (int row = 0; row < points->topLevelItemCount(); ++row)
        widest = std::max(widest, points->fontMetrics().horizontalAdvance(points->topLevelItem(row)->text(column)));
      QVERIFY2(left == right && size >= widest,
               qPrintable(QStringLiteral("column %1 at %2+%3, text %4").arg(column).arg(left).arg(size).arg(widest)));
      right = left + size;
    }
  }

  void logpointLinesGoToTheTracePage() {
    Load({0x06, 0x03,          // 0100 LD B,3
          0x10, 0xFE,          // 0102 DJNZ 0102h
          0xC3, 0x00, 0x00});  // 0104 JP 0000h
    AddPoint("Breakpoint", "0102", "", "", "B={B:d} PC={PC}");
    QVERIFY(messages_.empty());
    QCOMPARE(LineAt(0x0102).Mark, TCodeMark::Logpoint);
    Click("btnRunZ80");  // to the warm boot, without a pause
    QCOMPARE(Find<QPlainTextEdit>("TraceMemo")->toPlainText(),
             QStringLiteral("B=3 PC=0102\nB=2 PC=0102\nB=1 PC=0102\n"));
    QCOMPARE(Page().Debugger.PauseCount, uint64_t{0});
  }

  void theCodeViewFollowsWhereARunEnded() {
    Load({0xFB,          // 0100 EI (a loop with interrupts disabled would end the run)
          0x18, 0xFE});  // 0101 JR 0101h
    M().CountInstructions = true;
    QVERIFY(LineAt(0x0100).Current);
    RunWith({{[this] { return M().Instructions > 1000; }, nullptr}});
    QCOMPARE(M().State.PC, uint16_t{0x0101});
    QVERIFY(LineAt(0x0101).Current);
    QVERIFY(!LineAt(0x0100).Current);
    // The page's own commands start a run between runs, and show where it ends.
    QTest::mouseClick(Code(), Qt::LeftButton, {}, Code()->RowRect(RowOf(0x0100)).center());
    QCOMPARE(Code()->CursorAddress, 0x0100);
    M().State.PC = 0x0100;
    TScript script(*form_, {{[this] { return StatusIs("Status: Stepped to $0101"); },
                             [this] { Click("btnStopZ80CPU"); }}},
                   TScript::LeaveTheKeyboard);
    Click("btnDbgStep");
    QVERIFY(script.Finished());
    QVERIFY(LineAt(0x0101).Current);
  }

  void theMemoryViewFollowsHLAndHighlightsChangedBytes() {
    Load({0x21, 0x34, 0x12,    // 0100 LD HL,1234h
          0x36, 0xAA,          // 0103 LD (HL),AAh
          0x23,                // 0105 INC HL
          0x21, 0x00, 0x30,    // 0106 LD HL,3000h
          0x00,                // 0109 NOP
          0xC3, 0x00, 0x00});  // 010A JP 0000h
    auto* follow = Find<QComboBox>("MemFollow");
    follow->setCurrentIndex(follow->findText(QStringLiteral("HL")));
    auto* memo = Find<QPlainTextEdit>("Memo1");
    ClickMargin(0x0100);
    ClickMargin(0x0106);
    ClickMargin(0x0109);
    // The changed cells: the text each highlight covers and its line.
    auto marked = [memo] {
      QStringList cells;
      for (const QTextEdit::ExtraSelection& s : memo->extraSelections()) {
        if (s.format.background().color() != QColor(255, 190, 190)) continue;
        cells << QStringLiteral("%1:%2").arg(s.cursor.block().blockNumber()).arg(s.cursor.selectedText());
      }
      return cells;
    };
    RunWith({{[this] { return StatusIs("Status: At breakpoint $0100"); }, [this] { Click("btnDbgStep"); }},
             {[this] { return StatusIs("Status: Stepped to $0103"); },
              [&] {
                QVERIFY(memo->toPlainText().startsWith(QStringLiteral("1230:")));
                QCOMPARE(marked(), QStringList());
                Click("btnRunZ80");  // a second run is refused; Step goes on
                Click("btnStep");
              }},
             {[this] { return StatusIs("Status: At breakpoint $0106"); },
              [&] {
                QVERIFY(memo->toPlainText().startsWith(QStringLiteral("1230:")));
                QCOMPARE(marked(), QStringList{QStringLiteral("0:AA")});
                QCOMPARE(LabelText("Label6"), QStringLiteral("Start = 1230"));
                Click("btnStep");
              }},
             {[this] { return StatusIs("Status: At breakpoint $0109"); },
              [&] {
                QVERIFY(memo->toPlainText().startsWith(QStringLiteral("3000:")));
                QCOMPARE(marked(), QStringList());
              }}});
  }
};

QTEST_MAIN(TestDebuggerPage)
#include "test_debugger_page_qt.moc"
