// The debugger dock's keys, pressed as a user presses them: each key of the
// run buttons, F9 and Ctrl+G sent to the window with the focus in different
// places, the code view's own keys, and the terminal pane, whose keys belong
// to the program in the machine, but for the function keys, which give the
// program nothing.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <vector>

#include "debug/debug_texts.h"
#include "platform/platform_qt.h"
#include "tests/gui/window_test_support.h"
#include "ui/debugger_page_qt.h"
#include "ui/main_window_qt.h"

namespace {

// A call and its routine: something for every key to do.
const Bytes Program = {
    0x31, 0x00, 0xF0,  // 0100 LD SP,F000h
    0xCD, 0x0A, 0x01,  // 0103 CALL 010Ah
    0x00,              // 0106 NOP
    0xC3, 0x00, 0x00,  // 0107 JP 0000h
    0x3C,              // 010A INC A
    0x3C,              // 010B INC A
    0xC9,              // 010C RET
};

// The keys of the dock, as a test sends them.
struct TDebugKey {
  Qt::Key Key;
  Qt::KeyboardModifiers Modifiers;
};
const TDebugKey DebugKeys[] = {
    {Qt::Key_F11, Qt::NoModifier},       // Step
    {Qt::Key_F10, Qt::NoModifier},       // Step over
    {Qt::Key_F11, Qt::ShiftModifier},    // Step out
    {Qt::Key_F10, Qt::ControlModifier},  // Run to cursor
    {Qt::Key_F10, Qt::ShiftModifier},    // Step back
    {Qt::Key_F9, Qt::NoModifier},        // breakpoint
    {Qt::Key_G, Qt::ControlModifier},    // Go to
};

// Records the key presses a widget receives.
class TKeySpy : public QObject {
 public:
  std::vector<int> Keys;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
      Keys.push_back(key);
    return false;
  }
};

}  // namespace

class TestDebuggerKeys : public TWindowTest {
  Q_OBJECT

 private:
  TDebuggerPage* page_ = nullptr;

  TDebuggerPage& Page() { return *page_; }
  TCodeViewWidget* Code() { return Page().Code; }
  bool StatusIs(const QString& text) { return QString::fromStdString(M().Output.Status) == text; }
  QString Status() { return QString::fromStdString(M().Output.Status); }

  void LoadProgram() {
    Load(Program);
    M().State.SP = 0xF000;
  }

  // Runs the program with the script acting in its pauses; the script's last
  // step stops the run.
  void RunWith(std::vector<TScript::TStep> steps) {
    steps.push_back({nullptr, [this] { Click("btnStopZ80CPU"); }});
    TScript script(*form_, std::move(steps), TScript::LeaveTheKeyboard);
    Click("btnRunZ80");
    QVERIFY2(!script.TimedOut(),
             qPrintable(QStringLiteral("stalled after step %1, status \"%2\"").arg(script.StepsDone()).arg(Status())));
    QVERIFY(script.Finished());
  }

  QWidget* Widget(const QString& name) {
    QWidget* widget = form_->findChild<QWidget*>(name);
    if (!widget) qFatal("no control %s", qPrintable(name));
    return widget;
  }

 private slots:
  void init() {
    QVERIFY(MakeFolderAndPlatform());
    MakeWindow();
    QVERIFY(ShowWindow());
    page_ = form_->findChild<TDebuggerPage*>(QStringLiteral("DebuggerPage"));
    QVERIFY(page_);
    messages_.clear();
  }

  void cleanup() {
    page_ = nullptr;
    EndWindow();
  }

  // Each key sent to the window in a pause, with the focus on a control of
  // the dock, a text field or a pane of the window: the effect of its button.
  void eachKeyDoesWhatItsButtonDoes_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focus");     // object name of the control with the focus
    QTest::addColumn<int>("pauseAt");       // a breakpoint pauses the run here
    QTest::addColumn<int>("cursor");        // the code view's selected line, -1 none
    QTest::addColumn<bool>("history");
    QTest::addColumn<QString>("status");    // the status line after the key
    QTest::addColumn<int>("pc");
    QTest::addColumn<QString>("points");    // the debugger's breakpoints after the key

    const int none = -1;
    const int shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier, plain = Qt::NoModifier;
    QTest::newRow("F11 steps into the call") << int(Qt::Key_F11) << plain << "DbgCode" << 0x0103 << none << false
                                             << "Status: Stepped to $010A" << 0x010A << "0103";
    QTest::newRow("F11 from the Go to field") << int(Qt::Key_F11) << plain << "DbgGoTo" << 0x0103 << none << false
                                              << "Status: Stepped to $010A" << 0x010A << "0103";
    QTest::newRow("F10 steps over the call") << int(Qt::Key_F10) << plain << "DbgCode" << 0x0103 << none << false
                                             << "Status: Stepped to $0106" << 0x0106 << "0103";
    QTest::newRow("F10 from a button of the window")
        << int(Qt::Key_F10) << plain << "btnResetZ80" << 0x0103 << none << false << "Status: Stepped to $0106"
        << 0x0106 << "0103";
    QTest::newRow("Shift+F11 steps out") << int(Qt::Key_F11) << shift << "DbgCode" << 0x010B << none << false
                                         << "Status: Stepped out to $0106" << 0x0106 << "010B";
    QTest::newRow("Shift+F11 from the register pane")
        << int(Qt::Key_F11) << shift << "RegisterCRT" << 0x010B << none << false << "Status: Stepped out to $0106"
        << 0x0106 << "010B";
    QTest::newRow("Ctrl+F10 runs to the selected line")
        << int(Qt::Key_F10) << ctrl << "DbgCode" << 0x0103 << 0x010C << false << "Status: Reached $010C" << 0x010C
        << "0103";
    QTest::newRow("Shift+F10 steps back") << int(Qt::Key_F10) << shift << "DbgCode" << 0x010A << none << true
                                          << "Status: Stepped back to $0103" << 0x0103 << "010A";
    QTest::newRow("Shift+F10 with no history says so")
        << int(Qt::Key_F10) << shift << "DbgCode" << 0x010A << none << false << debug_text::StatusNoHistory
        << 0x010A << "010A";
    QTest::newRow("F9 sets a breakpoint on the selected line")
        << int(Qt::Key_F9) << plain << "DbgCode" << 0x0103 << 0x0106 << false << "Status: At breakpoint $0103"
        << 0x0103 << "0103 0106";
    QTest::newRow("F9 clears the breakpoint on the selected line")
        << int(Qt::Key_F9) << plain << "DbgPoints" << 0x0103 << 0x0103 << false << "Status: At breakpoint $0103"
        << 0x0103 << "";
  }

  void eachKeyDoesWhatItsButtonDoes() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focus);
    QFETCH(int, pauseAt);
    QFETCH(int, cursor);
    QFETCH(bool, history);
    QFETCH(QString, status);
    QFETCH(int, pc);
    QFETCH(QString, points);

    LoadProgram();
    if (history) Find<QCheckBox>("DbgHistoryOn")->click();
    TExprError error;
    QVERIFY(Page().Debugger.AddBreakpoint(static_cast<uint16_t>(pauseAt), "", error) != 0);
    const QString paused =
        QStringLiteral("Status: At breakpoint $") + QStringLiteral("%1").arg(pauseAt, 4, 16, QLatin1Char('0')).toUpper();
    RunWith({{[&] { return StatusIs(paused); },
              [&] {
                Code()->CursorAddress = cursor;
                // "Run Z80" gave the terminal the focus; the user clicks elsewhere.
                QWidget* target = Widget(focus);
                target->setFocus(Qt::MouseFocusReason);
                QVERIFY(target->hasFocus());
                QTest::keyClick(form_.get(), static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
              }},
             {[&] { return StatusIs(status); },
              [&] {
                QCOMPARE(M().State.PC, static_cast<uint16_t>(pc));
                QStringList addresses;
                for (const TCodeBreakpoint& b : Page().Debugger.Breakpoints())
                  addresses << QStringLiteral("%1").arg(b.Address, 4, 16, QLatin1Char('0')).toUpper();
                QCOMPARE(addresses.join(QLatin1Char(' ')), points);
              }}});
    QVERIFY(messages_.empty());
  }

  // Between runs the keys start the run their buttons start, and a key with
  // nothing to act on gives its button's message.
  void keysWithNothingToActOnSayWhatTheButtonsSay() {
    LoadProgram();
    // No selected line: Ctrl+F10 as "Run to cursor".
    Code()->CursorAddress = -1;
    Code()->setFocus();
    Click("btnDbgRunToCursor");
    const std::vector<std::string> fromButton = messages_;
    QCOMPARE(fromButton.size(), size_t{1});
    messages_.clear();
    QTest::keyClick(form_.get(), Qt::Key_F10, Qt::ControlModifier);
    QCOMPARE(messages_, fromButton);
    // F9 with no selected line: told to pick one, nothing set.
    messages_.clear();
    QTest::keyClick(form_.get(), Qt::Key_F9);
    QCOMPARE(messages_.size(), size_t{1});
    QVERIFY(Page().Debugger.Breakpoints().empty());
    // Step back between runs with no history: the button's status.
    M().Output.ShowStatus("Status");
    QTest::keyClick(form_.get(), Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(Status(), QString::fromLatin1(debug_text::StatusNoHistory));
    QCOMPARE(M().State.PC, uint16_t{0x0100});
    // Between runs F11 starts a run that pauses after one instruction.
    TScript script(*form_, {{[this] { return StatusIs(QStringLiteral("Status: Stepped to $0103")); },
                             [this] { Click("btnStopZ80CPU"); }}},
                   TScript::LeaveTheKeyboard);
    QTest::keyClick(form_.get(), Qt::Key_F11);
    QVERIFY(script.Finished());
    QCOMPARE(M().State.SP, uint16_t{0xF000});
  }

  // F11 between runs starts a run, which gives the terminal the keyboard for
  // the program; at the pause the keyboard is back where F11 was pressed, so
  // that the next keys step on.
  void keyAfterKeyStepsOnFromWhereTheFirstWasPressed() {
    LoadProgram();
    Code()->setFocus();
    QWidget* terminal = Widget(QStringLiteral("CRT"));
    bool terminalHadKeys = false;
    TScript script(*form_,
                   {{[this] { return StatusIs(QStringLiteral("Status: Stepped to $0103")); },
                     [&] {
                       QVERIFY(Code()->hasFocus());
                       QTest::keyClick(form_.get(), Qt::Key_F10);
                     }},
                    {[this] { return StatusIs(QStringLiteral("Status: Stepped to $0106")); },
                     [&] {
                       QCOMPARE(M().State.A, uint8_t{2});
                       // The terminal still takes the keyboard when clicked.
                       QTest::mouseClick(terminal, Qt::LeftButton);
                       terminalHadKeys = terminal->hasFocus();
                       Click("btnStopZ80CPU");
                     }}},
                   TScript::LeaveTheKeyboard);
    QTest::keyClick(form_.get(), Qt::Key_F11);
    QVERIFY2(script.Finished(), qPrintable(Status()));
    QVERIFY(terminalHadKeys);
  }

  // A floating dock is a window of its own: the keys work in it and in the
  // main window.
  void keysWorkWhileTheDockFloats() {
    LoadProgram();
    auto* dock = Find<QDockWidget>("DebuggerDock");
    dock->setFloating(true);
    QVERIFY(dock->isWindow());
    Code()->CursorAddress = 0x0106;
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    Find<QPushButton>("btnResetZ80")->setFocus();
    QTest::keyClick(form_.get(), Qt::Key_F9);
    QVERIFY(Page().Debugger.BreakpointAt(0x0106) != 0);
    dock->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dock));
    Code()->setFocus();
    QTest::keyClick(dock, Qt::Key_F9);
    QCOMPARE(Page().Debugger.BreakpointAt(0x0106), 0);
    // Ctrl+G from the main window goes to the field in the floating dock.
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    Find<QPushButton>("btnResetZ80")->setFocus();
    QTest::keyClick(form_.get(), Qt::Key_G, Qt::ControlModifier);
    QVERIFY(QTest::qWaitForWindowActive(dock));
    QTRY_VERIFY(Find<QLineEdit>("DbgGoTo")->hasFocus());
  }

  void ctrlGPutsTheFocusInGoTo() {
    auto* tabs = Find<QTabWidget>("DebuggerTabs");
    tabs->setCurrentIndex(2);  // History: the Go to field is not shown
    auto* go = Find<QLineEdit>("DbgGoTo");
    go->setText(QStringLiteral("0200"));
    Find<QPushButton>("btnRunZ80")->setFocus();
    QTest::keyClick(form_.get(), Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(go->hasFocus());
    // The old text is selected, so that typing replaces it.
    QCOMPARE(go->selectedText(), QStringLiteral("0200"));
    const uint16_t top = Page().CodeView.Top;
    QTest::keyClicks(go, QStringLiteral("10a"));
    QTest::keyClick(go, Qt::Key_Return);
    QCOMPARE(Page().CodeView.Top, uint16_t{0x010A});
    // The field's Backspace is its own; the code view's goes back.
    QTest::keyClick(go, Qt::Key_Backspace);
    QCOMPARE(go->text(), QStringLiteral("10"));
    QCOMPARE(Page().CodeView.Top, uint16_t{0x010A});
    Code()->setFocus();
    QTest::keyClick(Code(), Qt::Key_Backspace);
    QCOMPARE(Page().CodeView.Top, top);
  }

  void eachRunButtonNamesItsKey() {
    const struct {
      const char* Button;
      const char* Key;
    } buttons[] = {{"btnDbgStep", "F11"},       {"btnDbgStepOver", "F10"},      {"btnDbgStepOut", "Shift+F11"},
                   {"btnDbgRunToCursor", "Ctrl+F10"}, {"btnDbgStepBack", "Shift+F10"}, {"DbgGoTo", "Ctrl+G"}};
    for (const auto& b : buttons) {
      const QString tip = Widget(QString::fromLatin1(b.Button))->toolTip();
      QVERIFY2(tip.contains(QString::fromLatin1(b.Key)), qPrintable(QString::fromLatin1(b.Button) + ": " + tip));
    }
  }

  // Up, Down, PageUp and PageDown move the selected line, scrolling the view
  // at its ends; Enter on a jump or call shows where it goes.
  void theCodeViewsKeysMoveTheSelectedLine() {
    LoadProgram();
    Code()->setFocus();
    QVERIFY(Code()->hasFocus());
    Code()->CursorAddress = -1;
    // The first key selects the line of PC.
    QTest::keyClick(Code(), Qt::Key_Down);
    QCOMPARE(Code()->CursorAddress, 0x0100);
    QTest::keyClick(Code(), Qt::Key_Down);
    QCOMPARE(Code()->CursorAddress, 0x0103);
    QTest::keyClick(Code(), Qt::Key_Down);
    QCOMPARE(Code()->CursorAddress, 0x0106);
    QTest::keyClick(Code(), Qt::Key_Up);
    QCOMPARE(Code()->CursorAddress, 0x0103);
    // Up past the top line scrolls the view by one instruction.
    const uint16_t top = Page().CodeView.Top;
    const int topRow = Code()->RowOf(0x0103);
    QVERIFY(topRow > 0);
    for (int i = 0; i < topRow; ++i) QTest::keyClick(Code(), Qt::Key_Up);
    QCOMPARE(Code()->CursorAddress, int{top});
    QCOMPARE(Code()->RowOf(top), 0);
    QTest::keyClick(Code(), Qt::Key_Up);
    QCOMPARE(Page().CodeView.Top, static_cast<uint16_t>(top - 1));  // NOPs before 0100h
    QCOMPARE(Code()->CursorAddress, int{Page().CodeView.Top});
    // PageDown goes to the last line shown, and the next PageDown a page on.
    const int rows = Code()->RowCapacity();
    QVERIFY(rows > 4);
    QTest::keyClick(Code(), Qt::Key_PageDown);
    QCOMPARE(Code()->RowOf(static_cast<uint16_t>(Code()->CursorAddress)), rows - 1);
    const int lastShown = Code()->CursorAddress;
    QTest::keyClick(Code(), Qt::Key_PageDown);
    QCOMPARE(Code()->RowOf(static_cast<uint16_t>(Code()->CursorAddress)), rows - 1);
    QCOMPARE(Code()->RowOf(static_cast<uint16_t>(lastShown)), 0);
    QTest::keyClick(Code(), Qt::Key_PageUp);
    QCOMPARE(Code()->RowOf(static_cast<uint16_t>(Code()->CursorAddress)), 0);
    QCOMPARE(Code()->CursorAddress, lastShown);

    // Enter on the CALL shows the routine; on a NOP it does nothing.
    Page().ShowCodeAt(0x0100);
    QTest::keyClick(Code(), Qt::Key_Down);
    QCOMPARE(Code()->CursorAddress, 0x0103);
    QTest::keyClick(Code(), Qt::Key_Return);
    QCOMPARE(Code()->CursorAddress, 0x010A);
    QCOMPARE(Code()->RowOf(0x010A), 0);
    QTest::keyClick(Code(), Qt::Key_Return);  // INC A
    QCOMPARE(Code()->CursorAddress, 0x010A);
    QCOMPARE(Page().CodeView.Top, uint16_t{0x010A});
    // Backspace goes back to the CALL, and then no further.
    QTest::keyClick(Code(), Qt::Key_Backspace);
    QCOMPARE(Page().CodeView.Top, uint16_t{0x0100});
    QCOMPARE(Code()->CursorAddress, 0x0103);
    QTest::keyClick(Code(), Qt::Key_Backspace);
    QCOMPARE(Page().CodeView.Top, uint16_t{0x0100});
    QCOMPARE(Code()->CursorAddress, 0x0103);
    QVERIFY(messages_.empty());
    QCOMPARE(M().State.PC, uint16_t{0x0100});
  }

  // A pause goes on to the next stop by F5, the dock's "Continue" or "Run
  // Z80"; while it runs the dock's status line says what the window's says,
  // and the keyboard is the terminal's, so the next key reaches the program.
  void continueGoesOnFromAPause() {
    LoadProgram();
    TExprError error;
    for (uint16_t at : {0x0103, 0x010A, 0x010B, 0x0106, 0x0107})
      QVERIFY(Page().Debugger.AddBreakpoint(at, "", error) != 0);
    auto* crt = Widget(QStringLiteral("CRT"));
    QStringList dockWhileRunning;
    auto dockStatus = [this] { return Find<QLabel>("DbgStopText")->text(); };
    RunWith({{[this] { return StatusIs(QStringLiteral("Status: At breakpoint $0103")); },
              [&] {
                QCOMPARE(dockStatus(), Status());
                Find<QWidget>("DbgCode")->setFocus(Qt::MouseFocusReason);
                QTest::keyClick(form_.get(), Qt::Key_F5);
                dockWhileRunning << dockStatus();
              }},
             {[this] { return StatusIs(QStringLiteral("Status: At breakpoint $010A")); },
              [&] {
                QCOMPARE(dockStatus(), Status());
                QCOMPARE(Find<QPushButton>("btnDbgContinue")->toolTip(), QStringLiteral("Continue (F5)"));
                Click("btnDbgContinue");
                dockWhileRunning << dockStatus();
                QVERIFY2(crt->hasFocus(), "the program has the keyboard again");
              }},
             {[this] { return StatusIs(QStringLiteral("Status: At breakpoint $010B")); },
              [&] {
                Find<QWidget>("DbgCode")->setFocus(Qt::MouseFocusReason);
                Click("btnRunZ80");
                dockWhileRunning << dockStatus();
                QVERIFY2(crt->hasFocus(), "the program has the keyboard again");
              }},
             {[this] { return StatusIs(QStringLiteral("Status: At breakpoint $0106")); },
              [&] {
                QCOMPARE(M().State.A, uint8_t{2});
                // "Step" of "Single step stuff" lets the program go on too.
                Find<QWidget>("DbgCode")->setFocus(Qt::MouseFocusReason);
                Click("btnStep");
                QVERIFY2(crt->hasFocus(), "the program has the keyboard again");
              }},
             {[this] { return StatusIs(QStringLiteral("Status: At breakpoint $0107")); }, nullptr}});
    QCOMPARE(dockWhileRunning, QStringList(3, QStringLiteral("Status: Running")));
  }

  // The terminal pane's keys are the program's: Ctrl+G typed there is its
  // BEL and does not go to the "Go to" field. The function keys give the
  // program nothing, so there they are the debugger's: F10 steps over the
  // call where "Run Z80" left the keyboard in the terminal.
  void terminalKeepsItsKeysAndTheFunctionKeysStep() {
    LoadProgram();
    TExprError error;
    QVERIFY(Page().Debugger.AddBreakpoint(0x0103, "", error) != 0);
    auto* crt = Widget(QStringLiteral("CRT"));
    TKeySpy spy;
    crt->installEventFilter(&spy);
    RunWith({{[this] { return StatusIs(QStringLiteral("Status: At breakpoint $0103")); },
              [&] {
                crt->setFocus(Qt::MouseFocusReason);
                QVERIFY(crt->hasFocus());
                while (M().CRT.KeyAvailable()) M().CRT.GetKey();
                QTest::keyClick(crt, Qt::Key_G, Qt::ControlModifier);
                QCOMPARE(spy.Keys, std::vector<int>{Qt::Key_G});
                QVERIFY(crt->hasFocus());
                QVERIFY(!Find<QLineEdit>("DbgGoTo")->hasFocus());
                QVERIFY(M().CRT.KeyAvailable());
                QCOMPARE(M().CRT.GetKey(), uint8_t{7});
                QTest::keyClick(crt, Qt::Key_F10);
              }},
             {[this] { return StatusIs(QStringLiteral("Status: Stepped to $0106")); },
              [&] {
                QCOMPARE(M().State.PC, uint16_t{0x0106});
                QCOMPARE(M().State.A, uint8_t{2});
                QVERIFY(!M().CRT.KeyAvailable());
                QVERIFY(crt->hasFocus());
              }}});
  }
};

QTEST_MAIN(TestDebuggerKeys)
#include "test_debugger_keys_qt.moc"
