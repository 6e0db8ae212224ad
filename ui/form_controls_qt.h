// Building the window's controls in code: each control gets its object name
// (by which the tests find it too) and its place on its parent, in pixels.
// The main window and its "MEM" and "Disk snoop" pages build with these.
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>
#include <string>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QRect;
class QWidget;

namespace form_controls {

// Height of a one-line edit field.
constexpr int EditHeight = 21;

// Names the control and puts it at (x, y); a width or height below 0 is the
// control's own, from its contents.
template <class T>
T* Place(T* widget, const char* name, int x, int y, int w = -1, int h = -1) {
  widget->setObjectName(QString::fromLatin1(name));
  if (w < 0 || h < 0) {
    widget->adjustSize();
    if (w < 0) w = widget->width();
    if (h < 0) h = widget->height();
  }
  widget->setGeometry(x, y, w, h);
  return widget;
}

// A one-line label that shows as much of its text as its width holds, with
// "..." where the rest is cut off (at the end, or where Elide says: a path
// keeps its start and its last folder with Qt::ElideMiddle); text() is the
// whole text.
class TElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;

  Qt::TextElideMode Elide = Qt::ElideRight;
  // What the label shows of its text at its present width.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

QPushButton* Button(QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h);
// A label as wide and high as its caption.
QLabel* Label(QWidget* parent, const char* name, const char* caption, int x, int y);
QLineEdit* Edit(QWidget* parent, const char* name, const char* initial, int x, int y, int w);

// The read-only, unwrapped text of a page that shows bytes (Memo1, Memo2),
// in ViewFont, empty until the first display.
QFont ViewFont();
QPlainTextEdit* ViewMemo(QWidget* parent, const char* name);
// Replaces the memo's text by the lines.
void ShowLines(QPlainTextEdit* memo, const std::vector<std::string>& lines);

// The "Hex" / "Ascii" choice of those pages: a box with the title, holding the two radio buttons (named name + "Hex" and name + "Ascii") in one
// button group, Hex checked. Returns the Hex button; its group() reports clicks.
QRadioButton* HexAsciiGroup(QWidget* parent, const char* name, const char* title, const char* hexCaption,
                            const char* asciiCaption, const QRect& geometry, int buttonWidth);

}  // namespace form_controls
