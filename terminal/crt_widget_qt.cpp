#include "terminal/crt_widget_qt.h"

#include <optional>
#include <string>

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "platform/platform_qt.h"

namespace {

// Code page 437, bytes 80h..FFh.
constexpr char16_t Cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

QColor ToQColor(uint32_t value) {
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

constexpr int CaretBlinkMs = 530;

}  // namespace

TCrtConsoleWidget::TCrtConsoleWidget(TCrtConsole& console, QWidget* parent)
    : QWidget(parent), console_(console) {
  // Not a tab stop: the terminal takes the focus by a click or when the
  // program asks for keys.
  setFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  caretBlink_.setInterval(CaretBlinkMs);
  connect(&caretBlink_, &QTimer::timeout, this, [this] {
    caretBlinkOn_ = !caretBlinkOn_;
    update(caretRect_);
  });
  console_.View = this;
}

TCrtConsoleWidget::~TCrtConsoleWidget() {
  if (console_.View == this) console_.View = nullptr;
}

TCrtCellMetrics TCrtConsoleWidget::MeasureCell(const QFont& font, const QPaintDevice* device) {
  const QFontMetrics metrics = device ? QFontMetrics(font, device) : QFontMetrics(font);
  // What the printable ASCII glyphs really cover, above and below the
  // baseline: at some sizes a font's underscore or brackets reach past its
  // stated descent, and a row that ends at the descent would cut them off or
  // let the next row paint over them.
  int above = metrics.ascent();
  int below = metrics.descent();
  for (char16_t c = u'!'; c <= u'~'; ++c) {
    const QRect ink = metrics.boundingRect(QChar(c));
    if (ink.isEmpty()) continue;
    above = std::max(above, -ink.top());
    below = std::max(below, ink.bottom() + 1);
  }
  TCrtCellMetrics cell;
  cell.Width = std::max(1, metrics.maxWidth());
  cell.Height = std::max(metrics.height() + metrics.leading(), above + below);
  cell.Ascent = above;
  return cell;
}

void TCrtConsoleWidget::CreateHandle(const QFont& font, TCrtCharset charset, int cellWidth,
                                     int lineHeight) {
  charset_ = charset;
  setFont(font);
  const TCrtCellMetrics measured = MeasureCell(font, this);
  ascent_ = measured.Ascent;
  const int width = cellWidth > 0 ? cellWidth : measured.Width;
  const int height = lineHeight > 0 ? lineHeight : measured.Height;
  // With a line shorter than the font, the caret still sits inside the cell.
  const int caretOffset = std::min(ascent_, height - 2);
  console_.HandleCreated(width, height, caretOffset);
  SizeChanged();
}

void TCrtConsoleWidget::ChangeFont(const QFont& font) {
  setFont(font);
  const TCrtCellMetrics measured = MeasureCell(font, this);
  ascent_ = measured.Ascent;
  console_.CellWidth = measured.Width;
  console_.LineHeight = measured.Height;
  console_.CaretOffset = std::min(ascent_, measured.Height - 2);
  console_.Width = console_.ScreenSizeX * measured.Width;
  console_.Height = console_.ScreenSizeY * measured.Height;
  // A caret on view moves with its cell.
  if (caretShown_) {
    console_.HideTextCaret();
    console_.ShowTextCaret();
  }
  SizeChanged();
}

void TCrtConsoleWidget::Assign(const TCrtConsoleWidget& source) {
  if (&source == this) return;
  setUpdatesEnabled(false);
  // The font's measurements travel with it, so the copied cells keep the
  // source's grid.
  setFont(source.font());
  charset_ = source.charset_;
  ascent_ = source.ascent_;
  console_.CellWidth = source.console_.CellWidth;
  console_.LineHeight = source.console_.LineHeight;
  console_.CaretOffset = source.console_.CaretOffset;
  setEnabled(source.isEnabled());
  setFocusPolicy(source.focusPolicy());
  setLayoutDirection(source.layoutDirection());
  setContextMenuPolicy(source.contextMenuPolicy());
  setWindowTitle(source.windowTitle());
  console_.Assign(source.console_);
  // A new parent hides a widget, so whether it shows is settled afterwards.
  if (parentWidget() != source.parentWidget()) setParent(source.parentWidget());
  move(source.pos());
  setHidden(source.isHidden());
  setUpdatesEnabled(true);
  update();
}

QChar TCrtConsoleWidget::Glyph(uint8_t code, TCrtCharset charset) {
  if (code < 32) return QLatin1Char(' ');
  if (code < 128) return QLatin1Char(static_cast<char>(code));
  if (charset == TCrtCharset::Oem) return QChar(Cp437High[code - 128]);
  if (code < 0xA0) return QLatin1Char(' ');  // C1 controls have no glyph
  return QChar(static_cast<char16_t>(code));
}

int TCrtConsoleWidget::KeyCode(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
  switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_Tab:
      return 9;
    default:
      break;
  }
  if (modifiers & Qt::ControlModifier) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return qtKey - Qt::Key_A + 1;
    switch (qtKey) {
      case Qt::Key_At: return 0;
      case Qt::Key_BracketLeft: return 27;
      case Qt::Key_Backslash: return 28;
      case Qt::Key_BracketRight: return 29;
      case Qt::Key_AsciiCircum: return 30;
      case Qt::Key_Underscore: return 31;
      default: break;
    }
  }
  if (text.size() == 1 && text.at(0).unicode() <= 0xFF) return text.at(0).unicode();
  return -1;
}

bool TCrtConsoleWidget::ConsoleReadsKeys() const {
  return console_.Waiting || TQtPlatform::DispatchingForKeys();
}

bool TCrtConsoleWidget::event(QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Shift+Tab types a Tab character as well.
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && ConsoleReadsKeys()) {
      console_.KeyPressed(9);
      key->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

void TCrtConsoleWidget::keyPressEvent(QKeyEvent* event) {
  // The special keys type the chosen family's codes while the console reads
  // keys.
  std::optional<TCursorKey> special;
  switch (event->key()) {
    case Qt::Key_Up: special = TCursorKey::Up; break;
    case Qt::Key_Down: special = TCursorKey::Down; break;
    case Qt::Key_Left: special = TCursorKey::Left; break;
    case Qt::Key_Right: special = TCursorKey::Right; break;
    case Qt::Key_Home: special = TCursorKey::Home; break;
    case Qt::Key_End: special = TCursorKey::End; break;
    case Qt::Key_Delete: special = TCursorKey::Delete; break;
    case Qt::Key_PageUp: special = TCursorKey::PageUp; break;
    case Qt::Key_PageDown: special = TCursorKey::PageDown; break;
    default: break;
  }
  if (special && ConsoleReadsKeys()) {
    const std::string codes = CursorKeyCodes(CursorKeys, *special);
    if (!codes.empty()) {
      for (const char c : codes) console_.KeyPressed(static_cast<uint8_t>(c));
      event->accept();
      return;
    }
  }
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
      // Nothing to type: they never reach the queue. Outside the console's
      // own key reading they step the focus like Tab does.
      if (!ConsoleReadsKeys())
        focusNextPrevChild(event->key() == Qt::Key_Right || event->key() == Qt::Key_Down);
      event->accept();
      return;
    default:
      break;
  }
  const int code = KeyCode(event->key(), event->modifiers(), event->text());
  if (code < 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  console_.KeyPressed(static_cast<uint8_t>(code));
  event->accept();
}

void TCrtConsoleWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(event);
}

void TCrtConsoleWidget::focusInEvent(QFocusEvent* event) {
  console_.FocusGained();
  QWidget::focusInEvent(event);
}

void TCrtConsoleWidget::focusOutEvent(QFocusEvent* event) {
  console_.FocusLost();
  QWidget::focusOutEvent(event);
}

void TCrtConsoleWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setFont(font());
  const int cw = console_.CellWidth;
  const int lh = console_.LineHeight;
  const QRect clip = event->rect();
  if (cw <= 0 || lh <= 0) {
    painter.fillRect(clip, ToQColor(console_.Color));
    return;
  }
  const int columns = console_.ScreenSizeX;
  const int rows = console_.ScreenSizeY;
  const int firstRow = std::max(1, clip.top() / lh + 1);
  const int lastRow = std::min(rows, clip.bottom() / lh + 1);
  const int firstCol = std::max(1, clip.left() / cw + 1);
  const int lastCol = std::min(columns, clip.right() / cw + 1);
  QString glyph(1, QLatin1Char(' '));
  for (int row = firstRow; row <= lastRow; ++row) {
    const int top = lh * (row - 1);
    // Backgrounds first, one rectangle per run of equal colour.
    int runStart = firstCol;
    while (runStart <= lastCol) {
      const uint32_t bg = ShownBackground(runStart, row);
      int runEnd = runStart;
      while (runEnd + 1 <= lastCol && ShownBackground(runEnd + 1, row) == bg) ++runEnd;
      painter.fillRect(cw * (runStart - 1), top, cw * (runEnd - runStart + 1), lh, ToQColor(bg));
      runStart = runEnd + 1;
    }
    painter.save();
    painter.setClipRect(QRect(0, top, cw * columns, lh), Qt::IntersectClip);
    for (int column = firstCol; column <= lastCol; ++column) {
      const TCrtCell& cell = console_.Cell(column, row);
      if (cell.Character <= 32) continue;
      glyph[0] = Glyph(cell.Character, charset_);
      if (glyph[0] == QLatin1Char(' ')) continue;
      painter.setPen(ToQColor(TCrtConsole::VideoModeColor(cell.Foreground, console_.CrtTextVideoMode)));
      painter.drawText(cw * (column - 1), top + ascent_, glyph);
    }
    painter.restore();
  }
  // Whatever lies beyond the cell grid (a widget stretched by its parent).
  const QRect grid(0, 0, cw * columns, lh * rows);
  if (!grid.contains(clip)) {
    const QRegion outside = QRegion(clip).subtracted(QRegion(grid));
    for (const QRect& r : outside) painter.fillRect(r, ToQColor(console_.Color));
  }
  if (caretShown_ && caretBlinkOn_ && caretRect_.intersects(clip)) {
    const TCrtCell& under = console_.Cell(console_.CursorX, console_.CursorY);
    painter.fillRect(caretRect_, ToQColor(under.Foreground != under.Background ? under.Foreground
                                                                                 : ~under.Background));
  }
}

uint32_t TCrtConsoleWidget::ShownBackground(int column, int row) const {
  // A cell never written nor cleared (code 0) holds black on black; rows a
  // larger screen brings into view would show as a black band across the
  // pane. They show the pane's own colour instead, as cleared cells do.
  const TCrtCell& cell = console_.Cell(column, row);
  return cell.Character == 0 ? console_.Color : cell.Background;
}

void TCrtConsoleWidget::CellChanged(int column, int row) {
  const int cw = console_.CellWidth;
  const int lh = console_.LineHeight;
  update(cw * (column - 1), lh * (row - 1), cw, lh);
}

void TCrtConsoleWidget::InvalidateRect(int left, int top, int right, int bottom) {
  update(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

void TCrtConsoleWidget::InvalidateAll() { update(); }

void TCrtConsoleWidget::SizeChanged() {
  setFixedSize(std::max(1, static_cast<int>(console_.Width)), std::max(1, static_cast<int>(console_.Height)));
  update();
}

void TCrtConsoleWidget::ShowCaret(int x, int y, int width, int height) {
  if (caretShown_) update(caretRect_);
  caretRect_ = QRect(x, y, width, height);
  caretShown_ = true;
  caretBlinkOn_ = true;
  caretBlink_.start();
  update(caretRect_);
}

void TCrtConsoleWidget::HideCaret() {
  if (!caretShown_) return;
  caretShown_ = false;
  caretBlink_.stop();
  update(caretRect_);
}

void TCrtConsoleWidget::RequestFocus() { setFocus(Qt::OtherFocusReason); }
