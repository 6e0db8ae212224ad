#include "terminal/deft_edit_qt.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QTextEdit>

#include "terminal/deft_edit.h"

namespace {

std::u32string ToU32(const QString& text) {
  const QList<uint> ucs4 = text.toUcs4();
  return std::u32string(ucs4.begin(), ucs4.end());
}

QString FromU32(const std::u32string& text) {
  return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

// Characters below blank (and DEL) come from editing keys and shortcuts; they
// are the editor's business, not the filter's.
bool IsTypedText(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  return true;
}

}  // namespace

TDeftEdit::TDeftEdit(QWidget* parent) : QWidget(parent) {
  Stack = new QStackedLayout(this);
  Stack->setContentsMargins(0, 0, 0, 0);

  SingleLineEditor = new QLineEdit(this);
  SingleLineEditor->setObjectName("SingleLineEditor");
  MultiLineEditor = new QTextEdit(this);
  MultiLineEditor->setObjectName("MultiLineEditor");
  MultiLineEditor->setAcceptRichText(false);
  MultiLineEditor->setTabChangesFocus(true);

  for (QWidget* editor : {static_cast<QWidget*>(SingleLineEditor),
                          static_cast<QWidget*>(MultiLineEditor)}) {
    // Dropped text would bypass the key filter.
    editor->setAcceptDrops(false);
    editor->installEventFilter(this);
    Stack->addWidget(editor);
  }
  MultiLineEditor->viewport()->setAcceptDrops(false);
  // The multi-line editor's mouse and context-menu events arrive at its viewport.
  MultiLineEditor->viewport()->installEventFilter(this);
  Stack->setCurrentWidget(SingleLineEditor);
  setFocusProxy(SingleLineEditor);
  setSizePolicy(SingleLineEditor->sizePolicy());
  applyWrapAndAlignment();

  connect(SingleLineEditor, &QLineEdit::textChanged, this, [this] { emit textChanged(); });
  connect(MultiLineEditor, &QTextEdit::textChanged, this, [this] { emit textChanged(); });
}

QWidget* TDeftEdit::editor() const {
  return MultiLine ? static_cast<QWidget*>(MultiLineEditor)
                   : static_cast<QWidget*>(SingleLineEditor);
}

QSize TDeftEdit::sizeHint() const { return editor()->sizeHint(); }
QSize TDeftEdit::minimumSizeHint() const { return editor()->minimumSizeHint(); }

void TDeftEdit::setExitOnReturn(bool on) {
  if (on == ExitOnReturn) return;
  if (on) setMultiLine(false);
  ExitOnReturn = on;
}

void TDeftEdit::setMultiLine(bool on) {
  if (on == MultiLine) return;
  if (on) setExitOnReturn(false);
  const bool hadFocus = editor()->hasFocus();
  if (on) {
    MultiLineEditor->setPlainText(SingleLineEditor->text());
  } else {
    SingleLineEditor->setText(FromU32(DeftJoinLines(ToU32(MultiLineEditor->toPlainText()))));
  }
  MultiLine = on;
  Stack->setCurrentWidget(editor());
  setFocusProxy(editor());
  setSizePolicy(on ? MultiLineEditor->sizePolicy() : SingleLineEditor->sizePolicy());
  updateGeometry();
  if (hadFocus) editor()->setFocus();
}

void TDeftEdit::setWordWrap(bool on) {
  WordWrap = on;
  applyWrapAndAlignment();
}

void TDeftEdit::setAlignment(Qt::Alignment alignment) {
  Alignment = alignment & Qt::AlignHorizontal_Mask;
  applyWrapAndAlignment();
}

void TDeftEdit::applyWrapAndAlignment() {
  SingleLineEditor->setAlignment(Alignment | Qt::AlignVCenter);
  MultiLineEditor->setLineWrapMode(WordWrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
  QTextOption option = MultiLineEditor->document()->defaultTextOption();
  option.setAlignment(Alignment);
  MultiLineEditor->document()->setDefaultTextOption(option);
}

QString TDeftEdit::text() const {
  return MultiLine ? MultiLineEditor->toPlainText() : SingleLineEditor->text();
}

void TDeftEdit::setText(const QString& text) {
  if (MultiLine) {
    QString lines = text;
    lines.replace("\r\n", "\n").replace('\r', '\n');
    MultiLineEditor->setPlainText(lines);
  } else {
    // A one-line field cannot hold a line break.
    SingleLineEditor->setText(FromU32(DeftJoinLines(ToU32(text))));
  }
}

bool TDeftEdit::filtering() const { return Mode != All || UpCaseFirst; }

// The text before the caret (or before the selection, which typing replaces).
QString TDeftEdit::textBeforeCaret() const {
  if (MultiLine) {
    const QTextCursor cursor = MultiLineEditor->textCursor();
    return MultiLineEditor->toPlainText().left(cursor.selectionStart());
  }
  const int caret = SingleLineEditor->hasSelectedText() ? SingleLineEditor->selectionStart()
                                                        : SingleLineEditor->cursorPosition();
  return SingleLineEditor->text().left(caret);
}

QString TDeftEdit::filtered(const QString& typed) const {
  std::u32string before = ToU32(textBeforeCaret());
  std::u32string result;
  for (char32_t key : ToU32(typed)) {
    char32_t shaped;
    if (key == U'\n' || key == U'\r') {
      // Line breaks only reach a multi-line field, and are its Enter key.
      if (!MultiLine) continue;
      shaped = U'\n';
    } else {
      shaped = DeftKeyPress(key, static_cast<TDeftMode>(Mode), UpCaseFirst,
                            DeftAtWordStart(before, before.size()));
    }
    if (shaped == 0) continue;
    before += shaped;
    result += shaped;
  }
  return FromU32(result);
}

void TDeftEdit::insertText(const QString& text) {
  if (MultiLine)
    MultiLineEditor->insertPlainText(text);
  else
    SingleLineEditor->insert(text);
}

bool TDeftEdit::filterKeyPress(QKeyEvent* event) {
  const QString typed = event->text();
  // Control-key combinations are shortcuts (select all, undo), not typing.
  if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
  if (!filtering() || !IsTypedText(typed)) return false;
  const QString accepted = filtered(typed);
  if (accepted == typed) return false;  // the editor types it as usual
  if (!accepted.isEmpty()) insertText(accepted);
  event->accept();
  return true;
}

void TDeftEdit::pasteFiltered(QClipboard::Mode source) {
  const QString text = QApplication::clipboard()->text(source);
  if (text.isEmpty()) return;
  insertText(filtered(MultiLine ? text : FromU32(DeftJoinLines(ToU32(text)))));
}

void TDeftEdit::leaveField() {
  if (Mode != CurrencyOnly) return;
  const QString current = text();
  const QString formatted = FromU32(DeftCurrencyFormat(ToU32(current)));
  if (formatted != current) setText(formatted);
}

bool TDeftEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched != SingleLineEditor && watched != MultiLineEditor &&
      watched != MultiLineEditor->viewport())
    return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (ExitOnReturn && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        focusNextChild();
        key->accept();
        return true;
      }
      if (filtering() && key->matches(QKeySequence::Paste)) {
        pasteFiltered();
        key->accept();
        return true;
      }
      if (filterKeyPress(key)) return true;
      return passToEditor(watched, key);
    }
    case QEvent::KeyRelease:
      emit keyReleased(static_cast<QKeyEvent*>(event)->key());
      return passToEditor(watched, static_cast<QKeyEvent*>(event));
    case QEvent::InputMethod: {
      // Text composed by an input method (dead keys, compose sequences, or
      // every key under some input methods) arrives without a key press.
      auto* input = static_cast<QInputMethodEvent*>(event);
      if (filtering() && !input->commitString().isEmpty())
        input->setCommitString(filtered(input->commitString()), input->replacementStart(),
                               input->replacementLength());
      return false;
    }
    case QEvent::MouseButtonRelease: {
      // The middle button pastes the X11 selection.
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!filtering() || mouse->button() != Qt::MiddleButton ||
          !QApplication::clipboard()->supportsSelection())
        return false;
      if (watched == MultiLineEditor->viewport())
        MultiLineEditor->setTextCursor(MultiLineEditor->cursorForPosition(mouse->position().toPoint()));
      else
        SingleLineEditor->deselect();
      pasteFiltered(QClipboard::Selection);
      mouse->accept();
      return true;
    }
    case QEvent::FocusOut: {
      // Only a move to another control leaves the field: a menu popping up or
      // the window losing activation does not.
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) leaveField();
      return false;
    }
    case QEvent::ContextMenu: {
      if (!filtering()) return false;
      auto* menuEvent = static_cast<QContextMenuEvent*>(event);
      QMenu* menu = MultiLine ? MultiLineEditor->createStandardContextMenu(menuEvent->pos())
                              : SingleLineEditor->createStandardContextMenu();
      for (QAction* action : menu->actions()) {
        // The multi-line editor names its paste action; the one-line editor's
        // is known only by its text (translated the same way as here).
        if (action->objectName() == "edit-paste" ||
            action->text().section(QLatin1Char('\t'), 0, 0) == QLineEdit::tr("&Paste")) {
          // Its own paste may be wired to the editor or to a helper inside it.
          disconnect(action, &QAction::triggered, nullptr, nullptr);
          connect(action, &QAction::triggered, this, [this] { pasteFiltered(); });
        }
      }
      menu->exec(menuEvent->globalPos());
      delete menu;
      return true;
    }
    default:
      return false;
  }
}

// The editor handles the key here, so that a key it leaves alone can be
// recognised when it goes on to this widget, its parent.
bool TDeftEdit::passToEditor(QObject* editor, QKeyEvent* event) {
  editor->event(event);
  if (!event->isAccepted()) PassedOn = event;
  return true;
}

// Key events sent to the field itself go to the editor that is showing, so
// that they are filtered and typed the same way; keys coming up from the
// editor go on to the parents.
void TDeftEdit::forwardKey(QKeyEvent* event) {
  if (event == PassedOn) {
    PassedOn = nullptr;
    event->ignore();
    return;
  }
  QCoreApplication::sendEvent(editor(), event);
  event->accept();  // on its way from the editor it has been to the parents already
}

void TDeftEdit::keyPressEvent(QKeyEvent* event) { forwardKey(event); }
void TDeftEdit::keyReleaseEvent(QKeyEvent* event) { forwardKey(event); }
