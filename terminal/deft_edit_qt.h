// TDeftEdit: the filtered edit field. It filters typed characters by a mode,
// can capitalise the first letter of each word, can turn Enter into a move to
// the next control, can hold several lines, aligns its text, and in its
// currency mode puts separators into the number when the focus leaves it.
//
// Qt has no edit control that is both a one-line field and a multi-line one,
// so the widget holds one of each and shows the one that MultiLine asks for;
// the text moves across when MultiLine changes. Key events sent to the widget
// itself are passed on to the editor that is showing.
#pragma once

#include <QClipboard>
#include <QString>
#include <QWidget>

class QLineEdit;
class QStackedLayout;
class QTextEdit;

class TDeftEdit : public QWidget {
  Q_OBJECT

 public:
  enum TMode { All, IntegerOnly, LettersOnly, RealNumbers, CurrencyOnly };
  Q_ENUM(TMode)

  explicit TDeftEdit(QWidget* parent = nullptr);

  TMode mode() const { return Mode; }
  void setMode(TMode mode) { Mode = mode; }

  // ExitOnReturn and MultiLine exclude each other: switching one on
  // switches the other off first.
  bool exitOnReturn() const { return ExitOnReturn; }
  void setExitOnReturn(bool on);
  bool multiLine() const { return MultiLine; }
  // Switching MultiLine off joins the lines into one.
  void setMultiLine(bool on);

  bool upCaseFirst() const { return UpCaseFirst; }
  void setUpCaseFirst(bool on) { UpCaseFirst = on; }

  // Only has an effect with MultiLine: long lines wrap instead of scrolling.
  bool wordWrap() const { return WordWrap; }
  void setWordWrap(bool on);

  // Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter.
  Qt::Alignment alignment() const { return Alignment; }
  void setAlignment(Qt::Alignment alignment);

  // Lines of a multi-line text are separated by "\n".
  QString text() const;
  void setText(const QString& text);

  // The editor currently shown (a QLineEdit or a QTextEdit): tests and
  // layouts reach the real control through it.
  QWidget* editor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // Every key release in the field, Enter included.
  void keyReleased(int qtKey);
  void textChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  bool filtering() const;
  QString textBeforeCaret() const;
  // What typing (or pasting) this text at the caret puts into the field.
  QString filtered(const QString& typed) const;
  void insertText(const QString& text);
  bool filterKeyPress(QKeyEvent* event);
  bool passToEditor(QObject* editor, QKeyEvent* event);
  void forwardKey(QKeyEvent* event);
  void pasteFiltered(QClipboard::Mode source = QClipboard::Clipboard);
  // Formats a currency when the focus moves to another control.
  void leaveField();
  void applyWrapAndAlignment();

  TMode Mode = All;
  bool ExitOnReturn = false;
  bool MultiLine = false;
  bool UpCaseFirst = false;
  bool WordWrap = false;
  Qt::Alignment Alignment = Qt::AlignLeft;

  QStackedLayout* Stack = nullptr;
  QLineEdit* SingleLineEditor = nullptr;
  QTextEdit* MultiLineEditor = nullptr;
  // A key the editor did not use, on its way up to this widget.
  const QKeyEvent* PassedOn = nullptr;
};
