#include "ui/form_controls_qt.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

namespace form_controls {

void TElidedLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QRect area = contentsRect();
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(area, int(alignment()) | Qt::TextSingleLine, ShownText());
}

QString TElidedLabel::ShownText() const { return fontMetrics().elidedText(text(), Elide, contentsRect().width()); }

QPushButton* Button(QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h) {
  return Place(new QPushButton(QString::fromLatin1(caption), parent), name, x, y, w, h);
}

QLabel* Label(QWidget* parent, const char* name, const char* caption, int x, int y) {
  return Place(new QLabel(QString::fromLatin1(caption), parent), name, x, y);
}

QLineEdit* Edit(QWidget* parent, const char* name, const char* initial, int x, int y, int w) {
  return Place(new QLineEdit(QString::fromLatin1(initial), parent), name, x, y, w, EditHeight);
}

QFont ViewFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(10);
  return font;
}

QPlainTextEdit* ViewMemo(QWidget* parent, const char* name) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(QString::fromLatin1(name));
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setFont(ViewFont());
  return memo;
}

void ShowLines(QPlainTextEdit* memo, const std::vector<std::string>& lines) {
  QStringList texts;
  for (const std::string& line : lines) texts << QString::fromStdString(line);
  memo->setPlainText(texts.join('\n'));
}

QRadioButton* HexAsciiGroup(QWidget* parent, const char* name, const char* title, const char* hexCaption,
                            const char* asciiCaption, const QRect& geometry, int buttonWidth) {
  const QString boxName = QString::fromLatin1(name);
  auto* box = new QGroupBox(QString::fromLatin1(title), parent);
  box->setObjectName(boxName);
  box->setGeometry(geometry);
  auto* hex = new QRadioButton(QString::fromLatin1(hexCaption), box);
  hex->setObjectName(boxName + QStringLiteral("Hex"));
  hex->setGeometry(8, 18, buttonWidth, 19);
  hex->setChecked(true);
  auto* ascii = new QRadioButton(QString::fromLatin1(asciiCaption), box);
  ascii->setObjectName(boxName + QStringLiteral("Ascii"));
  ascii->setGeometry(8, 38, buttonWidth, 19);
  auto* buttons = new QButtonGroup(box);
  buttons->addButton(hex);
  buttons->addButton(ascii);
  return hex;
}

}  // namespace form_controls
