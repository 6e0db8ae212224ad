// The debugger dock's code view: the disassembly drawn with its marks and
// heat, and the clicks, wheel and keys it hands on to the dock.

#include "ui/debugger_code_view_qt.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "profile/profile_files.h"
#include "text/text.h"
#include "ui/debugger_page_form_qt.h"

using namespace debugger_page_form;

namespace {

// A count in at most five characters: 950, 12.3k, 4.56M, 78.9G; empty for 0.
QString CompactCount(uint64_t n) {
  if (n == 0) return {};
  if (n < 1000) return QString::number(n);
  const char* units = "kMGTP";
  double v = double(n);
  int u = -1;
  while (v >= 1000 && u < 4) {
    v /= 1000;
    ++u;
  }
  return QString::number(v, 'f', v < 10 ? 2 : v < 100 ? 1 : 0) + QLatin1Char(units[u]);
}

// Characters of a name shown before the instruction; longer ones are cut.
constexpr int LabelColumnMax = 12;

}  // namespace

TCodeViewWidget::TCodeViewWidget(QWidget* parent) : QWidget(parent) {
  setFont(CodeFont());
  setFocusPolicy(Qt::StrongFocus);
  setMinimumHeight(LineHeight() * 8);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
}

int TCodeViewWidget::LineHeight() const { return QFontMetrics(font()).lineSpacing() + 1; }

int TCodeViewWidget::RowCapacity() const { return std::max(1, height() / LineHeight()); }

int TCodeViewWidget::RowOf(uint16_t address) const {
  for (size_t i = 0; i < Lines.size(); ++i)
    if (Lines[i].Address == address) return static_cast<int>(i);
  return -1;
}

QRect TCodeViewWidget::RowRect(int row) const { return QRect(0, row * LineHeight(), width(), LineHeight()); }

QRect TCodeViewWidget::MarginRect(int row) const { return QRect(0, row * LineHeight(), MarginWidth, LineHeight()); }

int TCodeViewWidget::RowAt(int y) const {
  const int row = y / LineHeight();
  return row >= 0 && row < static_cast<int>(Lines.size()) ? row : -1;
}

void TCodeViewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int h = LineHeight();
  const QFontMetrics metrics(font());
  painter.fillRect(QRect(0, 0, MarginWidth, height()), QColor(236, 236, 236));
  int labelColumn = 0;
  for (const TCodeLine& line : Lines)
    labelColumn = std::max(labelColumn, std::min(static_cast<int>(line.Label.size()), LabelColumnMax));
  for (size_t i = 0; i < Lines.size(); ++i) {
    const TCodeLine& line = Lines[i];
    const QRect row = RowRect(static_cast<int>(i));
    const QRect text = row.adjusted(MarginWidth + 2, 0, 0, 0);
    if (line.Current) painter.fillRect(text, QColor(255, 243, 160));
    else if (line.Address == CursorAddress) painter.fillRect(text, QColor(214, 228, 250));

    // A profile's figures: the margin's right edge green where the line
    // ran and red where it did not; its T-states in a column of their own,
    // on a background from white (none) to red (the hottest).
    if (Counted) {
      painter.fillRect(QRect(MarginWidth - 3, row.top(), 3, h),
                       line.Executions != 0 ? QColor(40, 160, 60) : QColor(210, 70, 60));
      const double heat = Heat(line.TStates, Hottest);
      const QRect cell(text.left(), row.top(), HeatWidth - 4, h);
      if (heat > 0)
        painter.fillRect(cell, QColor(255, int(245 - 170 * heat), int(230 - 200 * heat)));
      painter.setPen(QColor(90, 40, 0));
      painter.drawText(cell.adjusted(0, 0, -2, 0), Qt::AlignVCenter | Qt::AlignRight, CompactCount(line.TStates));
    }
    // Margin: the table's entries as a red square, the debugger's as a dot.
    const QRect margin = MarginRect(static_cast<int>(i));
    const QPoint centre = margin.center();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (line.TableBreakpoint) painter.fillRect(QRect(2, row.top() + 2, 5, h - 4), QColor(200, 0, 0));
    const int r = std::min(5, h / 2 - 1);
    switch (line.Mark) {
      case TCodeMark::Breakpoint:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(220, 30, 30));
        painter.drawEllipse(centre + QPoint(3, 1), r, r);
        break;
      case TCodeMark::Conditional:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(230, 120, 0));
        painter.drawEllipse(centre + QPoint(3, 1), r, r);
        painter.setPen(Qt::white);
        painter.drawLine(centre + QPoint(1, 1), centre + QPoint(5, 1));
        break;
      case TCodeMark::Logpoint:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(30, 110, 220));
        painter.drawPolygon(QPolygon({centre + QPoint(3, 1 - r), centre + QPoint(3 + r, 1),
                                      centre + QPoint(3, 1 + r), centre + QPoint(3 - r, 1)}));
        break;
      case TCodeMark::Disabled:
        painter.setPen(QPen(QColor(150, 150, 150), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre + QPoint(3, 1), r - 1, r - 1);
        break;
      case TCodeMark::None:
        break;
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (line.Current) {
      painter.setPen(QPen(QColor(0, 120, 0), 2));
      painter.drawText(QRect(MarginWidth - 8, row.top(), 10, h), Qt::AlignCenter, QStringLiteral(">"));
    }

    // Address, bytes, the address's name (blue, in a column as wide as the
    // longest name shown, up to LabelColumnMax) and the instruction.
    const QString front =
        FromStd(HexWord(line.Address)) + QStringLiteral("  ") + FromStd(line.Bytes).leftJustified(12, QLatin1Char(' '));
    painter.setPen(Qt::black);
    const QRect written = Counted ? text.adjusted(HeatWidth, 0, 0, 0) : text;
    painter.drawText(written, Qt::AlignVCenter | Qt::AlignLeft, front);
    int x = written.left() + metrics.horizontalAdvance(front + QLatin1Char(' '));
    if (labelColumn > 0) {
      QString label = FromStd(line.Label);
      if (label.size() > LabelColumnMax) label = label.left(LabelColumnMax - 1) + QChar(0x2026);
      painter.setPen(QColor(0, 0, 170));
      painter.drawText(QRect(x, row.top(), text.right() - x, h), Qt::AlignVCenter | Qt::AlignLeft, label);
      x += metrics.horizontalAdvance(QString(labelColumn + 1, QLatin1Char(' ')));
    }
    painter.setPen(Qt::black);
    painter.drawText(QRect(x, row.top(), text.right() - x, h), Qt::AlignVCenter | Qt::AlignLeft,
                     FromStd(line.Text));
  }
}

void TCodeViewWidget::mousePressEvent(QMouseEvent* event) {
  setFocus();
  const int row = RowAt(event->position().toPoint().y());
  if (row < 0 || event->button() != Qt::LeftButton) return;
  const uint16_t address = Lines[static_cast<size_t>(row)].Address;
  if (event->position().x() < MarginWidth) {
    emit marginClicked(address);
    return;
  }
  CursorAddress = address;
  update();
  emit lineClicked(address);
}

void TCodeViewWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  const int row = RowAt(event->position().toPoint().y());
  if (row < 0 || event->button() != Qt::LeftButton) return;
  // In the margin both presses of a double-click have toggled already.
  if (event->position().x() < MarginWidth) return;
  emit lineDoubleClicked(Lines[static_cast<size_t>(row)].Address);
}

void TCodeViewWidget::wheelEvent(QWheelEvent* event) {
  const int steps = event->angleDelta().y() / 40;
  if (steps != 0) emit scrollRequested(-steps);
  event->accept();
}

void TCodeViewWidget::keyPressEvent(QKeyEvent* event) {
  const int page = RowCapacity() - 1;
  const bool scroll = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Down: scroll ? emit scrollRequested(1) : emit cursorMoveRequested(1); break;
    case Qt::Key_Up: scroll ? emit scrollRequested(-1) : emit cursorMoveRequested(-1); break;
    case Qt::Key_PageDown: scroll ? emit scrollRequested(page) : emit cursorMoveRequested(page); break;
    case Qt::Key_PageUp: scroll ? emit scrollRequested(-page) : emit cursorMoveRequested(-page); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: emit followRequested(); break;
    case Qt::Key_Backspace: emit backRequested(); break;
    default: QWidget::keyPressEvent(event); return;
  }
}

void TCodeViewWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit resized();
}
