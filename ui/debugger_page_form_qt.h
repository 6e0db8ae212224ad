// What the debugger dock's files (debugger_*_qt.cpp) share: the words and
// keys more than one tab uses, the code font, and the helpers that build
// the tabs' controls. Only the dock's own files include it.
#pragma once

#include <QFont>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <string>

namespace debugger_page_form {

// The dock's words (each tab's own are in its file, in this namespace too).
namespace text {
constexpr char GoTo[] = "Go to";
}  // namespace text

// The debugger's keys, as the debuggers people know have them (0: none).
namespace key {
constexpr int Continue = Qt::Key_F5;
constexpr int Step = Qt::Key_F11;
constexpr int StepOver = Qt::Key_F10;
constexpr int StepOut = (Qt::SHIFT | Qt::Key_F11).toCombined();
constexpr int RunToCursor = (Qt::CTRL | Qt::Key_F10).toCombined();
constexpr int StepBack = (Qt::SHIFT | Qt::Key_F10).toCombined();
constexpr int RunBack = 0;
constexpr int ToggleBreakpoint = Qt::Key_F9;
constexpr int GoTo = (Qt::CTRL | Qt::Key_G).toCombined();
}  // namespace key

inline QFont CodeFont() {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(11);
  return font;
}

inline QString FromStd(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

inline std::string ToStd(const QString& s) { return s.toLatin1().toStdString(); }

inline QPushButton* PageButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(QString::fromLatin1(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

inline QLineEdit* PageEdit(QWidget* parent, const char* name, const QString& placeholder = QString()) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setPlaceholderText(placeholder);
  return edit;
}

}  // namespace debugger_page_form
