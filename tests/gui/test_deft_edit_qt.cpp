// TDeftEdit driven through key events, as a user types.
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QSignalSpy>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

#include "terminal/deft_edit_qt.h"

namespace {

// QTest::keyClicks sends Latin-1 only; this sends any character's text.
void TypeText(QWidget* widget, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(widget, &release);
  }
}

// Windows-1254 letters the field knows.
const QChar kSmallC(0x00E7), kCapitalC(0x00C7), kSmallS(0x015F), kCapitalS(0x015E),
    kDotlessI(0x0131), kSmallO(0x00F6), kCapitalO(0x00D6), kSmallU(0x00FC), kCapitalU(0x00DC),
    kDottedCapitalI(0x0130);

}  // namespace

class TestDeftEdit : public QObject {
  Q_OBJECT

 private:
  // A window holding the field and a second control to move the focus to.
  struct Form {
    QWidget Window;
    TDeftEdit* Edit;
    QLineEdit* Other;
    Form() {
      auto* layout = new QVBoxLayout(&Window);
      Edit = new TDeftEdit(&Window);
      Other = new QLineEdit(&Window);
      Other->setObjectName("Other");
      layout->addWidget(Edit);
      layout->addWidget(Other);
      Window.show();
      Window.activateWindow();
    }
  };

 private slots:
  void modesFilterTypedCharacters_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("All") << int(TDeftEdit::All) << "a-1 x.,\u00E9" << "a-1 x.,\u00E9";
    QTest::newRow("IntegerOnly 2x4") << int(TDeftEdit::IntegerOnly) << "2x4" << "24";
    QTest::newRow("IntegerOnly no sign") << int(TDeftEdit::IntegerOnly) << "-1,5 .0" << "150";
    QTest::newRow("LettersOnly") << int(TDeftEdit::LettersOnly) << "ab1 C-d\u00E9"
                                 << "abCd";
    QTest::newRow("LettersOnly code page")
        << int(TDeftEdit::LettersOnly)
        << QString("a") + kSmallC + kSmallS + kDottedCapitalI + kDotlessI + "1"
        << QString("a") + kSmallC + kSmallS + kDottedCapitalI + kDotlessI;
    QTest::newRow("RealNumbers") << int(TDeftEdit::RealNumbers) << "1,5-e.2 +" << "1,5.2";
    QTest::newRow("CurrencyOnly") << int(TDeftEdit::CurrencyOnly) << "12a,-5" << "12,5";
  }

  void modesFilterTypedCharacters() {
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    TDeftEdit edit;
    edit.setMode(TDeftEdit::TMode(mode));
    TypeText(&edit, typed);
    QCOMPARE(edit.text(), shown);
  }

  void editingKeysStillWorkInNumericModes() {
    TDeftEdit edit;
    edit.setMode(TDeftEdit::IntegerOnly);
    QTest::keyClicks(&edit, "1234");
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.text(), QString("123"));
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Delete);
    QCOMPARE(edit.text(), QString("23"));
    QTest::keyClick(&edit, Qt::Key_End);
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);  // select all, not typed
    QTest::keyClicks(&edit, "9");
    QCOMPARE(edit.text(), QString("9"));
  }

  void upCaseFirstCapitalisesAtWordStarts_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("words") << int(TDeftEdit::All) << "hello big.world,again"
                           << "Hello Big.World,again";
    QTest::newRow("i is a plain I") << int(TDeftEdit::All) << "in it" << "In It";
    QTest::newRow("code page letters")
        << int(TDeftEdit::All)
        << QString(kSmallC) + "a " + kDotlessI + "b " + kSmallO + " " + kSmallS + " " + kSmallU +
               kSmallU
        << QString(kCapitalC) + "a Ib " + kCapitalO + " " + kCapitalS + " " + kCapitalU + kSmallU;
    QTest::newRow("LettersOnly s cedilla") << int(TDeftEdit::LettersOnly) << QString(kSmallS)
                                           << QString(kCapitalS);
    QTest::newRow("IntegerOnly drops the capital") << int(TDeftEdit::IntegerOnly) << "a1b"
                                                   << "1";
  }

  void upCaseFirstCapitalisesAtWordStarts() {
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    TDeftEdit edit;
    edit.setMode(TDeftEdit::TMode(mode));
    edit.setUpCaseFirst(true);
    TypeText(&edit, typed);
    QCOMPARE(edit.text(), shown);
  }

  void upCaseFirstLooksAtTheCharacterBeforeTheCaret() {
    TDeftEdit edit;
    edit.setUpCaseFirst(true);
    edit.setText("ab cd");
    auto* line = qobject_cast<QLineEdit*>(edit.editor());
    QVERIFY(line);
    line->setCursorPosition(3);  // after the blank
    TypeText(&edit, "x");
    QCOMPARE(edit.text(), QString("ab Xcd"));
    line->setCursorPosition(1);  // after a letter
    TypeText(&edit, "y");
    QCOMPARE(edit.text(), QString("ayb Xcd"));
  }

  void pasteIsFilteredLikeTyping() {
    TDeftEdit edit;
    edit.setMode(TDeftEdit::IntegerOnly);
    QApplication::clipboard()->setText("a1-b2\r\n3");
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit.text(), QString("123"));

    TDeftEdit plain;  // mode All: pasted as it is, line breaks taken out
    QApplication::clipboard()->setText("x-y");
    QTest::keyClick(&plain, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(plain.text(), QString("x-y"));
  }

  void currencyIsFormattedWhenTheFocusLeaves_data() {
    QTest::addColumn<bool>("multiLine");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("5") << false << "5" << ",5";
    QTest::newRow("12345") << false << "12345" << "123,45";
    QTest::newRow("123456") << false << "123456" << "1.234,56";
    QTest::newRow("123456789") << false << "123456789" << "1.234.567,89";
    QTest::newRow("12,5") << false << "12,5" << "12,5";
    QTest::newRow("3.5") << false << "3.5" << "3.5";
    QTest::newRow("empty") << false << "" << "";
    QTest::newRow("multi-line 123456") << true << "123456" << "1.234,56";
    QTest::newRow("multi-line 3.5") << true << "3.5" << "3.5";
  }

  void currencyIsFormattedWhenTheFocusLeaves() {
    QFETCH(bool, multiLine);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Form form;
    QVERIFY(QTest::qWaitForWindowActive(&form.Window));
    form.Edit->setMode(TDeftEdit::CurrencyOnly);
    form.Edit->setMultiLine(multiLine);
    form.Edit->setFocus(Qt::TabFocusReason);
    QVERIFY(form.Edit->editor()->hasFocus());
    QTest::keyClicks(form.Edit, typed);
    QCOMPARE(form.Edit->text(), typed);  // nothing changes while typing
    form.Other->setFocus(Qt::TabFocusReason);
    QCOMPARE(form.Edit->text(), shown);
    // Coming back and leaving again does not format twice.
    form.Edit->setFocus(Qt::TabFocusReason);
    form.Other->setFocus(Qt::TabFocusReason);
    QCOMPARE(form.Edit->text(), shown);
  }

  void otherModesAreNotFormatted() {
    Form form;
    QVERIFY(QTest::qWaitForWindowActive(&form.Window));
    form.Edit->setMode(TDeftEdit::RealNumbers);
    form.Edit->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(form.Edit, "123456");
    form.Other->setFocus(Qt::TabFocusReason);
    QCOMPARE(form.Edit->text(), QString("123456"));
  }

  void inputMethodTextIsFiltered_data() {
    QTest::addColumn<bool>("multiLine");
    QTest::newRow("one line") << false;
    QTest::newRow("multi-line") << true;
  }

  // Composed characters (dead keys, compose key) come as input method text.
  void inputMethodTextIsFiltered() {
    QFETCH(bool, multiLine);
    TDeftEdit edit;
    edit.setMultiLine(multiLine);
    edit.setMode(TDeftEdit::IntegerOnly);
    QTest::keyClicks(&edit, "1");
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("\u00E9x2"));
    QApplication::sendEvent(edit.editor(), &composed);
    QCOMPARE(edit.text(), QString("12"));

    // Capitalised at word starts, character by character.
    TDeftEdit words;
    words.setMultiLine(multiLine);
    words.setUpCaseFirst(true);
    QInputMethodEvent text;
    text.setCommitString(QString(kSmallC) + "a b");
    QApplication::sendEvent(words.editor(), &text);
    QCOMPARE(words.text(), QString(kCapitalC) + "a B");
  }

  void contextMenuPasteIsFiltered_data() { inputMethodTextIsFiltered_data(); }

  void contextMenuPasteIsFiltered() {
    QFETCH(bool, multiLine);
    Form form;
    QVERIFY(QTest::qWaitForWindowActive(&form.Window));
    form.Edit->setMultiLine(multiLine);
    form.Edit->setMode(TDeftEdit::IntegerOnly);
    form.Edit->setFocus(Qt::TabFocusReason);
    QApplication::clipboard()->setText("a1b2");
    // The menu runs its own loop: pick "Paste" from it once it is up.
    bool pasted = false;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* action : menu->actions())
        if (action->text().startsWith(QLatin1String("&Paste"))) {
          action->trigger();
          pasted = true;
        }
      menu->close();
    });
    QWidget* target = form.Edit->editor();
    if (auto* text = qobject_cast<QTextEdit*>(target)) target = text->viewport();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(target, &menuEvent);
    QVERIFY(pasted);
    QCOMPARE(form.Edit->text(), QString("12"));
  }

  // Only where the platform has a selection clipboard (X11).
  void middleButtonPasteIsFiltered_data() { inputMethodTextIsFiltered_data(); }

  void middleButtonPasteIsFiltered() {
    QFETCH(bool, multiLine);
    if (!QApplication::clipboard()->supportsSelection()) QSKIP("no selection clipboard on this platform");
    Form form;
    QVERIFY(QTest::qWaitForWindowActive(&form.Window));
    form.Edit->setMultiLine(multiLine);
    form.Edit->setMode(TDeftEdit::IntegerOnly);
    QApplication::clipboard()->setText("x7y8", QClipboard::Selection);
    QWidget* target = form.Edit->editor();
    if (auto* text = qobject_cast<QTextEdit*>(target)) target = text->viewport();
    QTest::mouseClick(target, Qt::MiddleButton, Qt::NoModifier, QPoint(4, 4));
    QCOMPARE(form.Edit->text(), QString("78"));
  }

  void exitOnReturnAndMultiLineExcludeEachOther() {
    TDeftEdit edit;
    edit.setExitOnReturn(true);
    edit.setMultiLine(true);
    QVERIFY(edit.multiLine());
    QVERIFY(!edit.exitOnReturn());
    edit.setExitOnReturn(true);
    QVERIFY(edit.exitOnReturn());
    QVERIFY(!edit.multiLine());
  }

  void exitOnReturnMovesTheFocusOn() {
    Form form;
    QVERIFY(QTest::qWaitForWindowActive(&form.Window));
    form.Edit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(form.Edit->editor()->hasFocus());  // off: Enter stays in the field

    form.Edit->setExitOnReturn(true);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(form.Other->hasFocus());
  }

  void multiLineHoldsLinesAndSwitchingOffJoinsThem() {
    TDeftEdit edit;
    edit.setText("ab");
    edit.setMultiLine(true);
    QVERIFY(qobject_cast<QTextEdit*>(edit.editor()));
    QCOMPARE(edit.text(), QString("ab"));
    QTest::keyClick(&edit, Qt::Key_End);
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClicks(&edit, "cd");
    QCOMPARE(edit.text(), QString("ab\ncd"));
    edit.setMultiLine(false);
    QVERIFY(qobject_cast<QLineEdit*>(edit.editor()));
    QCOMPARE(edit.text(), QString("abcd"));

    // Texts set with CR LF pairs read back as lines, and join the same way.
    edit.setMultiLine(true);
    edit.setText("one\r\ntwo\rthree");
    QCOMPARE(edit.text(), QString("one\ntwo\nthree"));
    edit.setMultiLine(false);
    QCOMPARE(edit.text(), QString("onetwothree"));

    // A one-line field never holds a line break.
    edit.setText("x\r\ny");
    QCOMPARE(edit.text(), QString("xy"));
  }

  void multiLineKeepsTheModeFilter() {
    TDeftEdit edit;
    edit.setMode(TDeftEdit::IntegerOnly);
    edit.setMultiLine(true);
    QTest::keyClicks(&edit, "1a2");
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClicks(&edit, "b3");
    QCOMPARE(edit.text(), QString("12\n3"));
  }

  void everyKeyReleaseIsReported() {
    TDeftEdit edit;
    edit.setMode(TDeftEdit::IntegerOnly);
    QSignalSpy released(&edit, &TDeftEdit::keyReleased);
    QTest::keyClick(&edit, Qt::Key_3);
    QTest::keyClick(&edit, Qt::Key_X);  // dropped, but its release is still seen
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(released.count(), 3);
    QCOMPARE(released.at(0).at(0).toInt(), int(Qt::Key_3));
    QCOMPARE(released.at(1).at(0).toInt(), int(Qt::Key_X));
    QCOMPARE(released.at(2).at(0).toInt(), int(Qt::Key_Return));
    QCOMPARE(edit.text(), QString("3"));
  }

  // Keys typed on the keyboard reach the editor that has the focus, and the
  // ones it does not use go on to the parents: each is still seen once.
  void keysAtTheFocusedEditorAreReportedOnce() {
    Form form;
    QVERIFY(QTest::qWaitForWindowActive(&form.Window));
    form.Edit->setMode(TDeftEdit::IntegerOnly);
    form.Edit->setFocus(Qt::TabFocusReason);
    QWidget* focused = QApplication::focusWidget();
    QCOMPARE(focused, form.Edit->editor());
    auto* line = qobject_cast<QLineEdit*>(focused);
    QSignalSpy released(form.Edit, &TDeftEdit::keyReleased);
    QSignalSpy returned(line, &QLineEdit::returnPressed);
    QTest::keyClicks(focused, "2x4");
    QTest::keyClick(focused, Qt::Key_Return);
    QCOMPARE(form.Edit->text(), QString("24"));
    QCOMPARE(released.count(), 4);
    QCOMPARE(released.at(3).at(0).toInt(), int(Qt::Key_Return));
    QCOMPARE(returned.count(), 1);
  }

  void alignmentAndWordWrapReachTheEditors() {
    TDeftEdit edit;
    edit.setAlignment(Qt::AlignRight);
    auto* line = qobject_cast<QLineEdit*>(edit.editor());
    QCOMPARE(line->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    edit.setWordWrap(true);
    edit.setMultiLine(true);
    auto* text = qobject_cast<QTextEdit*>(edit.editor());
    QCOMPARE(text->document()->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
    QCOMPARE(text->lineWrapMode(), QTextEdit::WidgetWidth);
    edit.setWordWrap(false);
    QCOMPARE(text->lineWrapMode(), QTextEdit::NoWrap);
  }
};

QTEST_MAIN(TestDeftEdit)
#include "test_deft_edit_qt.moc"
