#include "ui/debugger_page_qt.h"
#include "ui/c_values_page_qt.h"
#include "ui/source_page_qt.h"
#include "ui/profile_page_qt.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "profile/profile_files.h"
#include "host/machine.h"
#include "host/run_control.h"
#include "platform/platform.h"
#include "ui/mem_page_qt.h"
#include "text/text.h"

namespace {

// The page's own words.
namespace text {
constexpr char Dock[] = "Debugger";
constexpr char TabCode[] = "Code";
constexpr char TabPoints[] = "Breakpoints";
constexpr char TabHistory[] = "History";
constexpr char TabSource[] = "Source";
constexpr char TabC[] = "C";
constexpr char TabProfile[] = "Profile";
constexpr char Continue[] = "Continue";
constexpr char Step[] = "Step";
constexpr char StepOver[] = "Step over";
constexpr char StepOut[] = "Step out";
constexpr char RunToCursor[] = "Run to cursor";
constexpr char StepBack[] = "Step back";
constexpr char RunBack[] = "Run back";
constexpr char LoadSymbols[] = "Load symbols...";
constexpr char GoTo[] = "Go to";
constexpr char NoSymbols[] = "No symbols loaded";
constexpr char SymbolsFrom[] = " symbols from ";
constexpr char NoCursor[] = "Click a line of the code view first: Run to cursor runs to it.";
constexpr char NoCursorBreakpoint[] = "Click a line of the code view first: F9 sets or clears a breakpoint on it.";
constexpr char ToggleBreakpoint[] = "Toggle breakpoint";
constexpr char Add[] = "Add";
constexpr char Number[] = "#";
constexpr char Kind[] = "Kind";
constexpr char Hits[] = "Hits";
constexpr char KindBreakpoint[] = "Breakpoint";
constexpr char KindLogpoint[] = "Logpoint";
constexpr char HistoryAddress[] = "Address";
constexpr char HistoryBytes[] = "Bytes";
constexpr char HistoryInstruction[] = "Instruction";
constexpr char HistoryChanged[] = "Changed";
constexpr char Remove[] = "Remove";
constexpr char Where[] = "Address";
constexpr char Condition[] = "Condition";
constexpr char HitCount[] = "Hit count";
constexpr char LogFormat[] = "Log";
constexpr char RecordHistory[] = "Record history";
constexpr char HistoryInstructions[] = "instructions";
constexpr char HistoryKept[] = "Kept: ";
constexpr char HistoryOf[] = " of ";
constexpr char WhereWhat[] = "Address: ";
constexpr char ConditionWhat[] = "Condition: ";
constexpr char LogWhat[] = "Log: ";
constexpr char GoToWhat[] = "Go to: ";
constexpr char HitsNotNumber[] = "Hit count: not a number: ";
constexpr char HistoryNotNumber[] = "History size: not a number from 1 to 10000000: ";
constexpr char HistoryNoRoom[] = "History size: not enough memory for ";
constexpr char HistoryNoRoom2[] = " instructions; the history is as it was.";
constexpr char BreakpointNoRange[] = "Address: a breakpoint is at one address, not a range";
constexpr char PortTooLarge[] = "Address: a port is a number from 0 to FFh";
constexpr char LogNoHits[] = "Hit count: a logpoint writes its line every time; leave the hit count empty";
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

// "Step (F11)": a control's caption and its key, for its tooltip.
QString WithKey(const char* caption, int keys) {
  return QString::fromLatin1(caption) + QStringLiteral(" (") +
         QKeySequence(keys).toString(QKeySequence::NativeText) + QLatin1Char(')');
}

// The kinds of the "Add" box, in its order.
struct TPointKind {
  const char* Caption;
  bool Code;
  TWatchKind Kind;
};
constexpr TPointKind PointKinds[] = {
    {"Breakpoint", true, TWatchKind::Write},   {"Memory write", false, TWatchKind::Write},
    {"Memory read", false, TWatchKind::Read},  {"Memory read/write", false, TWatchKind::Access},
    {"Port in", false, TWatchKind::PortIn},    {"Port out", false, TWatchKind::PortOut},
    {"Port in/out", false, TWatchKind::PortAccess},
};

const char* KindCaption(TWatchKind kind) {
  for (const TPointKind& k : PointKinds)
    if (!k.Code && k.Kind == kind) return k.Caption;
  return "";
}

bool IsPort(TWatchKind kind) { return static_cast<unsigned>(kind) >= static_cast<unsigned>(TWatchKind::PortIn); }

// History lines the list shows (the newest), so that a pause stays quick.
constexpr size_t HistoryShown = 500;

QFont CodeFont() {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(11);
  return font;
}

QString FromStd(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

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
std::string ToStd(const QString& s) { return s.toLatin1().toStdString(); }

// Object names of the register labels: "DbgRegA", "DbgRegAFAlt".
QString RegisterObjectName(TRegisterName name) {
  QString text = QString::fromLatin1(RegisterNameText(name));
  text.replace(QLatin1Char('\''), QStringLiteral("Alt"));
  return QStringLiteral("DbgReg") + text;
}

// The flags shown, by bit of F, and their captions.
struct TFlagShown {
  int Bit;
  const char* Caption;
  const char* Name;
};
constexpr TFlagShown FlagsShown[] = {{7, "S", "DbgFlagS"}, {6, "Z", "DbgFlagZ"},  {4, "H", "DbgFlagH"},
                                     {2, "P/V", "DbgFlagPV"}, {1, "N", "DbgFlagN"}, {0, "C", "DbgFlagC"}};

void MarkChanged(QLabel* label, bool changed) {
  label->setProperty("changed", changed);
  label->setStyleSheet(changed ? QStringLiteral("color: #d00000; font-weight: bold;") : QString());
}

QPushButton* PageButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(QString::fromLatin1(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

QLineEdit* PageEdit(QWidget* parent, const char* name, const QString& placeholder = QString()) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setPlaceholderText(placeholder);
  return edit;
}

}  // namespace

// ---------------------------------------------------------------------------
// The code view
// ---------------------------------------------------------------------------

// Characters of a name shown before the instruction; longer ones are cut.
constexpr int LabelColumnMax = 12;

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

// ---------------------------------------------------------------------------
// The page
// ---------------------------------------------------------------------------

TDebuggerPage::TDebuggerPage(TMachine& machine, IPlatform& platform, TMemPage* memPage, QWidget* parent)
    : QWidget(parent), Machine(machine), Platform(platform), MemPage(memPage), Debugger(machine), Profiler(machine) {
  setObjectName(QStringLiteral("DebuggerPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  Tabs = new QTabWidget(this);
  Tabs->setObjectName(QStringLiteral("DebuggerTabs"));
  AddTab(BuildCodeTab(), text::TabCode);
  AddTab(BuildPointsTab(), text::TabPoints);
  AddTab(BuildHistoryTab(), text::TabHistory);
  Source = new TSourcePage(*this);
  AddTab(Source, text::TabSource);
  CValues = new TCValuesPage(*this);
  AddTab(CValues, text::TabC);
  Profile = new TProfilePage(*this);
  AddTab(Profile, text::TabProfile);
  layout->addWidget(Tabs);
  connect(Tabs, &QTabWidget::currentChanged, this, [this] { RefreshViews(); });
  AddKey("actDbgToggleBreakpoint", text::ToggleBreakpoint, key::ToggleBreakpoint,
         &TDebuggerPage::DbgToggleBreakpointKey);
  AddKey("actDbgGoTo", text::GoTo, key::GoTo, &TDebuggerPage::DbgGoToKey);

  Machine.OnStopDisplays = [this] { Paused(); };
  // The status line says the rest; the page shows the access of a watchpoint.
  Debugger.OnStop = [this](const TDebugStop& stop) { StopText->setText(FromStd(stop.Text)); };
  if (MemPage) MemPage->ByteChanged = [this](uint16_t address) { return Changes.ByteChanged(address); };
  RefreshViews();
}

void TDebuggerPage::AddTab(QWidget* tab, const char* caption) {
  // In a scroll area: a tab taller than the dock (a low screen) scrolls
  // instead of holding the window taller than the screen.
  auto* area = new QScrollArea;
  area->setObjectName(tab->objectName() + QStringLiteral("Scroll"));
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setWidget(tab);
  Tabs->addTab(area, QString::fromLatin1(caption));
}

void TDebuggerPage::ShowTab(QWidget* tab) {
  for (int k = 0; k < Tabs->count(); ++k)
    if (auto* area = qobject_cast<QScrollArea*>(Tabs->widget(k)); area && area->widget() == tab) Tabs->setCurrentIndex(k);
}

bool TDebuggerPage::TabShown(const QWidget* tab) const {
  const auto* area = qobject_cast<const QScrollArea*>(Tabs->currentWidget());
  return area && area->widget() == tab;
}

TDebuggerPage::~TDebuggerPage() {
  Machine.OnStopDisplays = nullptr;
  if (MemPage) MemPage->ByteChanged = nullptr;
}

QWidget* TDebuggerPage::BuildCodeTab() {
  auto* tab = new QWidget;
  tab->setObjectName(QStringLiteral("DebuggerCodeTab"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);

  auto* buttons = new QGridLayout;
  buttons->setSpacing(3);
  const struct {
    const char* Name;
    const char* Caption;
    void (TDebuggerPage::*Slot)();
    int Key;
    const char* KeyName;  // its action's
  } run[] = {
      {"btnDbgContinue", text::Continue, &TDebuggerPage::btnDbgContinueClick, key::Continue, "actDbgContinue"},
      {"btnDbgStep", text::Step, &TDebuggerPage::btnDbgStepClick, key::Step, "actDbgStep"},
      {"btnDbgStepOver", text::StepOver, &TDebuggerPage::btnDbgStepOverClick, key::StepOver, "actDbgStepOver"},
      {"btnDbgStepOut", text::StepOut, &TDebuggerPage::btnDbgStepOutClick, key::StepOut, "actDbgStepOut"},
      {"btnDbgRunToCursor", text::RunToCursor, &TDebuggerPage::btnDbgRunToCursorClick, key::RunToCursor,
       "actDbgRunToCursor"},
      {"btnDbgStepBack", text::StepBack, &TDebuggerPage::btnDbgStepBackClick, key::StepBack, "actDbgStepBack"},
      {"btnDbgRunBack", text::RunBack, &TDebuggerPage::btnDbgRunBackClick, key::RunBack, "actDbgRunBack"},
  };
  for (int i = 0; i < int(std::size(run)); ++i) {
    QPushButton* b = PageButton(tab, run[i].Name, run[i].Caption);
    connect(b, &QPushButton::clicked, this, run[i].Slot);
    // Continue leads the first row; the six steps follow it, three a row.
    if (i == 0) buttons->addWidget(b, 0, 0, 1, 3);
    else buttons->addWidget(b, 1 + (i - 1) / 3, (i - 1) % 3);
    // The key does what a click does, through the same handler.
    if (run[i].Key != 0) {
      AddKey(run[i].KeyName, run[i].Caption, run[i].Key, run[i].Slot);
      b->setToolTip(WithKey(run[i].Caption, run[i].Key));
    }
  }
  layout->addLayout(buttons);

  StopText = new QLabel(tab);
  StopText->setObjectName(QStringLiteral("DbgStopText"));
  StopText->setWordWrap(true);
  StopText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(StopText);

  auto* go = new QHBoxLayout;
  go->addWidget(new QLabel(QString::fromLatin1(text::GoTo), tab));
  GoTo = PageEdit(tab, "DbgGoTo", QStringLiteral("address or symbol"));
  GoTo->setToolTip(WithKey(text::GoTo, key::GoTo));
  connect(GoTo, &QLineEdit::returnPressed, this, &TDebuggerPage::DbgGoToReturn);
  go->addWidget(GoTo, 1);
  QPushButton* symbols = PageButton(tab, "btnDbgLoadSymbols", text::LoadSymbols);
  connect(symbols, &QPushButton::clicked, this, &TDebuggerPage::btnDbgLoadSymbolsClick);
  go->addWidget(symbols);
  layout->addLayout(go);

  Code = new TCodeViewWidget(tab);
  Code->setObjectName(QStringLiteral("DbgCode"));
  layout->addWidget(Code, 1);
  connect(Code, &TCodeViewWidget::marginClicked, this, &TDebuggerPage::CodeMarginClick);
  connect(Code, &TCodeViewWidget::lineDoubleClicked, this, &TDebuggerPage::CodeLineDoubleClick);
  connect(Code, &TCodeViewWidget::scrollRequested, this, [this](int lines) {
    CodeView.Scroll(Machine.Z80Memory, lines);
    RefreshCode();
  });
  connect(Code, &TCodeViewWidget::resized, this, [this] { RefreshCode(); });
  connect(Code, &TCodeViewWidget::cursorMoveRequested, this, &TDebuggerPage::MoveCodeCursor);
  connect(Code, &TCodeViewWidget::followRequested, this, &TDebuggerPage::FollowCodeCursor);
  connect(Code, &TCodeViewWidget::backRequested, this, &TDebuggerPage::CodeBack);

  SymbolsText = new QLabel(QString::fromLatin1(text::NoSymbols), tab);
  SymbolsText->setObjectName(QStringLiteral("DbgSymbolsText"));
  layout->addWidget(SymbolsText);

  // Registers: name and value a cell, four to a row; the flags below.
  auto* regs = new QGridLayout;
  regs->setHorizontalSpacing(10);
  regs->setVerticalSpacing(1);
  for (size_t i = 0; i < static_cast<size_t>(TRegisterName::Count); ++i) {
    auto* label = new QLabel(tab);
    label->setObjectName(RegisterObjectName(TRegisterName(i)));
    label->setFont(CodeFont());
    regs->addWidget(label, static_cast<int>(i) / 4, static_cast<int>(i) % 4);
    RegisterLabels.push_back(label);
  }
  auto* flags = new QHBoxLayout;
  for (const TFlagShown& f : FlagsShown) {
    auto* label = new QLabel(tab);
    label->setObjectName(QString::fromLatin1(f.Name));
    label->setFont(CodeFont());
    flags->addWidget(label);
    FlagLabels.push_back(label);
  }
  flags->addStretch(1);
  layout->addLayout(regs);
  layout->addLayout(flags);
  return tab;
}

QWidget* TDebuggerPage::BuildPointsTab() {
  auto* tab = new QWidget;
  tab->setObjectName(QStringLiteral("DebuggerPointsTab"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(4, 4, 4, 4);

  Points = new QTreeWidget(tab);
  Points->setObjectName(QStringLiteral("DbgPoints"));
  Points->setRootIsDecorated(false);
  Points->setHeaderLabels({QString::fromLatin1(text::Number), QString::fromLatin1(text::Kind),
                           QString::fromLatin1(text::Where), QString::fromLatin1(text::Condition),
                           QString::fromLatin1(text::Hits),
                           QString::fromLatin1(text::LogFormat)});
  // Every column as wide as its widest text, so that nothing is cut off
  // ("Memory read/write", a long condition); a table wider than the dock
  // scrolls sideways. A cell's tooltip is its whole text too.
  Points->header()->setStretchLastSection(false);
  Points->header()->setMinimumSectionSize(24);
  for (int column = 0; column < 6; ++column)
    Points->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  Points->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(Points, &QTreeWidget::itemChanged, this, &TDebuggerPage::PointItemChanged);
  layout->addWidget(Points, 1);

  auto* form = new QGridLayout;
  PointKind = new QComboBox(tab);
  PointKind->setObjectName(QStringLiteral("DbgPointKind"));
  for (const TPointKind& k : PointKinds) PointKind->addItem(QString::fromLatin1(k.Caption));
  PointWhere = PageEdit(tab, "DbgPointWhere", QStringLiteral("0100, 0200-02FF, symbol"));
  PointCondition = PageEdit(tab, "DbgPointCondition", QStringLiteral("A==5 && (HL)!=0"));
  PointHits = PageEdit(tab, "DbgPointHits", QStringLiteral("every time"));
  PointLog = PageEdit(tab, "DbgPointLog", QStringLiteral("HL={HL} count={B:d}"));
  form->addWidget(new QLabel(QString::fromLatin1(text::Kind), tab), 0, 0);
  form->addWidget(PointKind, 0, 1);
  form->addWidget(new QLabel(QString::fromLatin1(text::Where), tab), 1, 0);
  form->addWidget(PointWhere, 1, 1);
  form->addWidget(new QLabel(QString::fromLatin1(text::Condition), tab), 2, 0);
  form->addWidget(PointCondition, 2, 1);
  form->addWidget(new QLabel(QString::fromLatin1(text::HitCount), tab), 3, 0);
  form->addWidget(PointHits, 3, 1);
  form->addWidget(new QLabel(QString::fromLatin1(text::LogFormat), tab), 4, 0);
  form->addWidget(PointLog, 4, 1);
  layout->addLayout(form);
  connect(PointWhere, &QLineEdit::returnPressed, this, &TDebuggerPage::btnDbgAddPointClick);

  auto* row = new QHBoxLayout;
  QPushButton* add = PageButton(tab, "btnDbgAddPoint", text::Add);
  connect(add, &QPushButton::clicked, this, &TDebuggerPage::btnDbgAddPointClick);
  QPushButton* remove = PageButton(tab, "btnDbgRemovePoint", text::Remove);
  connect(remove, &QPushButton::clicked, this, &TDebuggerPage::btnDbgRemovePointClick);
  row->addWidget(add);
  row->addWidget(remove);
  row->addStretch(1);
  layout->addLayout(row);
  return tab;
}

QWidget* TDebuggerPage::BuildHistoryTab() {
  auto* tab = new QWidget;
  tab->setObjectName(QStringLiteral("DebuggerHistoryTab"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* row = new QHBoxLayout;
  HistoryOn = new QCheckBox(QString::fromLatin1(text::RecordHistory), tab);
  HistoryOn->setObjectName(QStringLiteral("DbgHistoryOn"));
  connect(HistoryOn, &QCheckBox::clicked, this, &TDebuggerPage::DbgHistoryOnClick);
  HistorySize = PageEdit(tab, "DbgHistorySize");
  HistorySize->setText(QString::number(TDebugger::DefaultHistory));
  HistorySize->setMaximumWidth(80);
  connect(HistorySize, &QLineEdit::returnPressed, this, &TDebuggerPage::DbgHistoryOnClick);
  row->addWidget(HistoryOn);
  row->addWidget(HistorySize);
  row->addWidget(new QLabel(QString::fromLatin1(text::HistoryInstructions), tab));
  row->addStretch(1);
  layout->addLayout(row);
  HistoryCount = new QLabel(tab);
  HistoryCount->setObjectName(QStringLiteral("DbgHistoryCount"));
  layout->addWidget(HistoryCount);
  History = new QTreeWidget(tab);
  History->setObjectName(QStringLiteral("DbgHistory"));
  History->setRootIsDecorated(false);
  History->setUniformRowHeights(true);
  History->setFont(CodeFont());
  History->setHeaderLabels({QString::fromLatin1(text::HistoryAddress), QString::fromLatin1(text::HistoryBytes),
                            QString::fromLatin1(text::HistoryInstruction), QString::fromLatin1(text::HistoryChanged)});
  History->setColumnWidth(0, 56);
  History->setColumnWidth(1, 84);
  History->setColumnWidth(2, 130);
  layout->addWidget(History, 1);
  return tab;
}

// ---------------------------------------------------------------------------
// Views
// ---------------------------------------------------------------------------

void TDebuggerPage::Paused() {
  if (Source) Source->Paused();
  Changes.Pause(Machine.State, Machine.Z80Memory);
  CodeView.LineCount = Code->RowCapacity();
  CodeView.FollowPC(Machine.Z80Memory, Machine.State.PC);
  StopText->setText(FromStd(Machine.Output.Status));
  RefreshViews();
  if (MemPage) MemPage->Paused();
  // A run that a key or button of this page started gave the terminal the
  // keyboard, for the program. At its first stop the keyboard goes back to
  // where the user was, so that the next F10 steps on.
  if (keysBackTo_) {
    if (terminal_ && QApplication::focusWidget() == terminal_ && keysBackTo_ != terminal_)
      keysBackTo_->setFocus(Qt::OtherFocusReason);
    keysBackTo_ = nullptr;
  }
}

void TDebuggerPage::RefreshViews() {
  RefreshCode();
  RefreshRegisters();
  RefreshPoints();
  RefreshHistory();
  if (Source) Source->Refresh();
  if (CValues && TabShown(CValues)) CValues->Refresh();
  if (Profile && TabShown(Profile)) Profile->Refresh();
}

void TDebuggerPage::RefreshCode() {
  CodeView.LineCount = Code->RowCapacity();
  TSymbolTable names = Debugger.Symbols;
  names.AddLabels(Machine.Labels);
  Code->Lines = CodeView.Lines(Machine.Z80Memory, Machine.State.PC, Machine.Breakpoints, &Debugger, names);
  // What a profile counted, while it has counted anything.
  Code->Counted = !Profiler.Empty();
  Code->Hottest = 0;
  if (Code->Counted) {
    for (unsigned a = 0; a < 65536; ++a) Code->Hottest = std::max(Code->Hottest, Profiler.TStates(uint16_t(a)));
    for (TCodeLine& line : Code->Lines) {
      line.Executions = Profiler.Executions(line.Address);
      line.TStates = Profiler.TStates(line.Address);
    }
  }
  Code->update();
}

void TDebuggerPage::RefreshRegisters() {
  for (size_t i = 0; i < RegisterLabels.size(); ++i) {
    const auto name = static_cast<TRegisterName>(i);
    const QString caption = QString::fromLatin1(RegisterNameText(name)).leftJustified(3, QLatin1Char(' '));
    RegisterLabels[i]->setText(caption + QLatin1Char(' ') + FromStd(RegisterValueText(Machine.State, name)));
    MarkChanged(RegisterLabels[i], Changes.RegisterChanged(name));
  }
  for (size_t i = 0; i < FlagLabels.size(); ++i) {
    const TFlagShown& f = FlagsShown[i];
    FlagLabels[i]->setText(QString::fromLatin1(f.Caption) + QLatin1Char('=') +
                           QString::number(Machine.State.Flags[f.Bit] ? 1 : 0));
    MarkChanged(FlagLabels[i], Changes.FlagChanged(f.Bit));
  }
}

void TDebuggerPage::RefreshPoints() {
  fillingPoints_ = true;
  const int selectedId = Points->currentItem() ? Points->currentItem()->data(0, Qt::UserRole).toInt() : 0;
  Points->clear();
  auto add = [&](const TDebugCondition& c, int id, const QString& kind, const QString& where) {
    auto* item = new QTreeWidgetItem(Points);
    item->setData(0, Qt::UserRole, id);
    item->setData(0, Qt::DisplayRole, id);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, c.Enabled ? Qt::Checked : Qt::Unchecked);
    item->setText(1, kind);
    item->setText(2, where);
    item->setText(3, FromStd(c.Condition.Text()));
    item->setText(4, c.HitCount > 1 ? QStringLiteral("%1/%2").arg(c.Hits).arg(c.HitCount) : QString::number(c.Hits));
    item->setText(5, c.Log ? FromStd(c.LogFormat) : QString());
    for (int column = 1; column < 6; ++column) item->setToolTip(column, item->text(column));
    if (id == selectedId) Points->setCurrentItem(item);
  };
  for (const TCodeBreakpoint& b : Debugger.Breakpoints())
    add(b, b.Id, QString::fromLatin1(b.Log ? text::KindLogpoint : text::KindBreakpoint), FromStd(HexWord(b.Address)));
  for (const TWatchpoint& w : Debugger.Watchpoints()) {
    const bool port = IsPort(w.Kind);
    auto hex = [&](uint16_t v) { return FromStd(port ? HexByte(static_cast<uint8_t>(v)) : HexWord(v)); };
    QString where = hex(w.First);
    if (w.Last != w.First) where += QLatin1Char('-') + hex(w.Last);
    add(w, w.Id, QString::fromLatin1(KindCaption(w.Kind)), where);
  }
  // In the order they were made (breakpoints and watchpoints share the numbers).
  Points->sortItems(0, Qt::AscendingOrder);
  fillingPoints_ = false;
}

void TDebuggerPage::RefreshHistory() {
  const size_t capacity = Debugger.HistoryCapacity();
  HistoryOn->setChecked(capacity != 0);
  HistoryCount->setText(QString::fromLatin1(text::HistoryKept) + QString::number(Debugger.HistoryCount()) +
                        QString::fromLatin1(text::HistoryOf) + QString::number(capacity));
  History->clear();
  if (capacity == 0) return;
  QList<QTreeWidgetItem*> items;
  for (const THistoryLine& line : Debugger.HistoryListing(HistoryShown)) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, FromStd(HexWord(line.Address)));
    item->setText(1, FromStd(line.Bytes));
    item->setText(2, FromStd(line.Text));
    item->setText(3, FromStd(line.Changes));
    if (line.CpmCall) item->setForeground(2, QColor(160, 0, 160));
    items.push_back(item);
  }
  History->addTopLevelItems(items);
  History->scrollToBottom();
}

void TDebuggerPage::ShowCodeAt(uint16_t address) {
  CodeView.Top = address;
  Code->CursorAddress = address;
  RefreshCode();
}

// ---------------------------------------------------------------------------
// Run buttons and the code view
// ---------------------------------------------------------------------------

void TDebuggerPage::RunCommand(const std::function<void()>& command) {
  const bool startsRun = !Machine.RunInProgress;
  if (startsRun) keysBackTo_ = QApplication::focusWidget();
  command();
  if (startsRun) RunEnded();
}

void TDebuggerPage::RunEnded() {
  if (Machine.RunInProgress) return;  // a press that started no run
  Paused();
}

void TDebuggerPage::ShowStatus(const std::string& text) { StopText->setText(FromStd(text)); }

void TDebuggerPage::btnDbgContinueClick() {
  RunCommand([this] {
    // A step over or out that has not paused yet is given up: the run goes on
    // to the next stop.
    Debugger.CancelRunModes();
    ContinueZ80(Machine);
  });
}

void TDebuggerPage::btnDbgStepClick() {
  RunCommand([this] { Debugger.StepInstruction(); });
}

void TDebuggerPage::btnDbgStepOverClick() {
  RunCommand([this] { Debugger.StepOver(); });
}

void TDebuggerPage::btnDbgStepOutClick() {
  RunCommand([this] { Debugger.StepOut(); });
}

void TDebuggerPage::btnDbgRunToCursorClick() {
  if (Code->CursorAddress < 0) {
    Platform.ShowMessage(text::NoCursor);
    return;
  }
  RunToAddress(static_cast<uint16_t>(Code->CursorAddress));
}

void TDebuggerPage::RunToAddress(uint16_t address) {
  RunCommand([this, address] { Debugger.RunTo(address); });
}

void TDebuggerPage::btnDbgStepBackClick() {
  Debugger.StepBack();
  // Between runs and in a pause the machine is drawn by the step back itself.
  RefreshHistory();
}

void TDebuggerPage::btnDbgRunBackClick() {
  Debugger.RunBack();
  RefreshHistory();
}

void TDebuggerPage::CodeMarginClick(uint16_t address) {
  ToggleCodeBreakpoint(Debugger, address);
  RefreshCode();
  RefreshPoints();
}

void TDebuggerPage::CodeLineDoubleClick(uint16_t address) {
  Code->CursorAddress = address;
  RunCommand([this, address] { Debugger.RunTo(address); });
}

void TDebuggerPage::DbgToggleBreakpointKey() {
  if (Code->CursorAddress < 0) {
    Platform.ShowMessage(text::NoCursorBreakpoint);
    return;
  }
  CodeMarginClick(static_cast<uint16_t>(Code->CursorAddress));
}

void TDebuggerPage::MoveCodeCursor(int rows) {
  if (Code->Lines.empty()) return;
  const int row = Code->CursorAddress < 0 ? -1 : Code->RowOf(static_cast<uint16_t>(Code->CursorAddress));
  if (row < 0) {
    // No cursor in sight: the first key puts it on PC's line, or the top one.
    const int pcRow = Code->RowOf(Machine.State.PC);
    Code->CursorAddress = Code->Lines[static_cast<size_t>(pcRow < 0 ? 0 : pcRow)].Address;
    Code->update();
    return;
  }
  const int last = static_cast<int>(Code->Lines.size()) - 1;
  int target = row + rows;
  if (target < 0) {
    CodeView.Scroll(Machine.Z80Memory, target);
    target = 0;
  } else if (target > last) {
    CodeView.Scroll(Machine.Z80Memory, target - last);
    target = last;
  }
  RefreshCode();
  if (Code->Lines.empty()) return;
  target = std::min(target, static_cast<int>(Code->Lines.size()) - 1);
  Code->CursorAddress = Code->Lines[static_cast<size_t>(target)].Address;
  Code->update();
}

void TDebuggerPage::FollowCodeCursor() {
  if (Code->CursorAddress < 0) return;
  const std::optional<uint16_t> target =
      BranchTarget(Machine.Z80Memory, static_cast<uint16_t>(Code->CursorAddress));
  if (!target) return;
  RememberCodePlace();
  ShowCodeAt(*target);
}

void TDebuggerPage::RememberCodePlace() {
  if (codePlaces_.size() == MaxCodePlaces) codePlaces_.erase(codePlaces_.begin());
  codePlaces_.push_back({CodeView.Top, Code->CursorAddress});
}

void TDebuggerPage::CodeBack() {
  if (codePlaces_.empty()) return;
  const TCodePlace place = codePlaces_.back();
  codePlaces_.pop_back();
  CodeView.Top = place.Top;
  Code->CursorAddress = place.Cursor;
  RefreshCode();
}

void TDebuggerPage::DbgGoToKey() {
  Tabs->setCurrentIndex(0);
  // The dock may float in a window of its own.
  GoTo->window()->activateWindow();
  GoTo->setFocus(Qt::ShortcutFocusReason);
  GoTo->selectAll();
}

// ---------------------------------------------------------------------------
// The debugger's keys
// ---------------------------------------------------------------------------

QAction* TDebuggerPage::AddKey(const char* name, const char* caption, int keys, void (TDebuggerPage::*slot)()) {
  auto* action = new QAction(QString::fromLatin1(caption), this);
  action->setObjectName(QString::fromLatin1(name));
  action->setShortcut(QKeySequence(keys));
  // Anywhere in the window that holds the page; the dock adds the actions to
  // the main window as well, for the time the dock floats.
  action->setShortcutContext(Qt::WindowShortcut);
  connect(action, &QAction::triggered, this, slot);
  addAction(action);
  KeyActions.push_back(action);
  return action;
}

void TDebuggerPage::LeaveKeysTo(QWidget* pane) {
  pane->installEventFilter(this);
  terminal_ = pane;
}

bool TDebuggerPage::eventFilter(QObject* watched, QEvent* event) {
  // Only the pane of LeaveKeysTo is watched. Claiming the key before the
  // shortcut sees it makes it an ordinary key press of the pane. The
  // function keys are left to the shortcuts: the terminal gives the program
  // nothing for them, so F10 steps even where "Run Z80" left the keyboard.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35) return QWidget::eventFilter(watched, event);
    const QKeySequence typed(key->keyCombination());
    for (const QAction* action : KeyActions)
      if (action->shortcut() == typed) {
        event->accept();
        return true;
      }
  }
  return QWidget::eventFilter(watched, event);
}

void TDebuggerPage::DbgGoToReturn() {
  uint16_t address = 0;
  TExprError error;
  if (!Debugger.ParseAddress(ToStd(GoTo->text()), address, error)) {
    ShowExprError(text::GoToWhat, error);
    return;
  }
  RememberCodePlace();
  ShowCodeAt(address);
}

namespace {

// Where "Load symbols..." opens: beside the program loaded (the machine
// notes it as the name of its label file, PROGRAM.COM.LAB), on the
// assembler's symbol file of the same base name when there is one. Before
// any load, nothing: the folder symbols were last read from, else the
// current one.
QString ProposedSymbolFile(const TMachine& m) {
  constexpr char LabelSuffix[] = ".LAB";
  const QString labels = QString::fromStdString(m.LabelFileName);
  if (!labels.endsWith(QLatin1String(LabelSuffix))) return {};
  const QFileInfo program(labels.left(labels.size() - 4));
  for (const char* suffix : {".lbl", ".sym", ".LBL", ".SYM", ".equ", ".EQU"}) {
    const QString file = program.absolutePath() + QLatin1Char('/') + program.completeBaseName() + QLatin1String(suffix);
    if (QFileInfo(file).isFile()) return file;
  }
  return program.absolutePath() + QLatin1Char('/');
}

}  // namespace

void TDebuggerPage::btnDbgLoadSymbolsClick() {
  const std::optional<QString> chosen = SymbolsDialog.Execute(this, ProposedSymbolFile(Machine), TFilePurpose::Symbols);
  if (!chosen) return;
  size_t count = 0;
  TSymbolTable loaded;
  const std::string error = loaded.ReadFile(chosen->toStdString(), &count);
  if (!error.empty()) {
    Platform.ShowError(error);
    return;
  }
  for (const auto& [name, value] : loaded.ByName()) Debugger.Symbols.Add(name, value);
  SymbolsText->setText(QString::number(count) + QString::fromLatin1(text::SymbolsFrom) +
                       QFileInfo(*chosen).fileName());
  RefreshViews();
}

// ---------------------------------------------------------------------------
// Breakpoints and watchpoints
// ---------------------------------------------------------------------------

void TDebuggerPage::ShowExprError(const char* what, const TExprError& error) {
  Platform.ShowError(what + error.Message);
}

bool TDebuggerPage::ParseWhere(const QString& typed, const char* what, uint16_t& first, uint16_t& last,
                               bool& range) {
  const std::string text = ToStd(typed);
  // A range is two addresses joined by "-"; a "-" inside parentheses is a
  // subtraction.
  size_t dash = std::string::npos;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    else if (text[i] == ')') --depth;
    else if (text[i] == '-' && depth == 0 && i > 0) {
      dash = i;
      break;
    }
  }
  TExprError error;
  range = dash != std::string::npos;
  if (!range) {
    if (!Debugger.ParseAddress(text, first, error)) {
      ShowExprError(what, error);
      return false;
    }
    last = first;
    return true;
  }
  if (!Debugger.ParseAddress(text.substr(0, dash), first, error)) {
    ShowExprError(what, error);
    return false;
  }
  if (!Debugger.ParseAddress(text.substr(dash + 1), last, error)) {
    // Positions count in the whole text typed.
    error.Position += dash + 1;
    const size_t colon = error.Message.find(':');
    error.Message = "position " + std::to_string(error.Position) +
                    (colon == std::string::npos ? ": " + error.Message : error.Message.substr(colon));
    ShowExprError(what, error);
    return false;
  }
  return true;
}

void TDebuggerPage::btnDbgAddPointClick() {
  const int kindIndex = PointKind->currentIndex();
  if (kindIndex < 0) return;
  const TPointKind& kind = PointKinds[kindIndex];
  uint16_t first = 0, last = 0;
  bool range = false;
  if (!ParseWhere(PointWhere->text(), text::WhereWhat, first, last, range)) return;
  if (kind.Code && range) {
    Platform.ShowError(text::BreakpointNoRange);
    return;
  }
  if (!kind.Code && IsPort(kind.Kind) && (first > 0xFF || last > 0xFF)) {
    Platform.ShowError(text::PortTooLarge);
    return;
  }
  uint32_t hits = 0;
  const QString hitsText = PointHits->text().trimmed();
  if (!hitsText.isEmpty()) {
    bool ok = false;
    hits = hitsText.toUInt(&ok);
    if (!ok) {
      Platform.ShowError(text::HitsNotNumber + ToStd(hitsText));
      return;
    }
  }
  const std::string condition = ToStd(PointCondition->text());
  const std::string log = ToStd(PointLog->text());
  if (!log.empty() && hits > 1) {
    Platform.ShowError(text::LogNoHits);
    return;
  }
  // The condition is checked on its own first, so that its message names it.
  TExpression check;
  TExprError error;
  if (!Debugger.ParseCondition(condition, check, error)) {
    ShowExprError(text::ConditionWhat, error);
    return;
  }
  if (kind.Code && log.empty()) {
    if (const std::string there = Debugger.BreakpointThereAlready(first); !there.empty()) {
      Platform.ShowError(text::WhereWhat + there);
      return;
    }
  }
  int id = 0;
  if (kind.Code) {
    id = log.empty() ? Debugger.AddBreakpoint(first, condition, error, hits)
                     : Debugger.AddLogpoint(first, log, condition, error);
  } else {
    id = log.empty() ? Debugger.AddWatchpoint(kind.Kind, first, last, condition, error, hits)
                     : Debugger.AddLogWatchpoint(kind.Kind, first, last, log, condition, error);
  }
  if (id == 0) {
    ShowExprError(log.empty() ? text::ConditionWhat : text::LogWhat, error);
    return;
  }
  RefreshPoints();
  RefreshCode();
}

void TDebuggerPage::btnDbgRemovePointClick() {
  QTreeWidgetItem* item = Points->currentItem();
  if (!item) return;
  Debugger.Remove(item->data(0, Qt::UserRole).toInt());
  RefreshPoints();
  RefreshCode();
}

void TDebuggerPage::PointItemChanged(QTreeWidgetItem* item, int column) {
  if (fillingPoints_ || column != 0) return;
  Debugger.SetEnabled(item->data(0, Qt::UserRole).toInt(), item->checkState(0) == Qt::Checked);
  RefreshCode();
}

// ---------------------------------------------------------------------------
// History
// ---------------------------------------------------------------------------

size_t TDebuggerPage::HistorySizeTyped() {
  bool ok = false;
  const qulonglong size = HistorySize->text().trimmed().toULongLong(&ok);
  if (!ok || size == 0 || size > TDebugger::MostHistory) {
    Platform.ShowError(text::HistoryNotNumber + ToStd(HistorySize->text()));
    return 0;
  }
  return static_cast<size_t>(size);
}

void TDebuggerPage::DbgHistoryOnClick() {
  // The size field's Return applies a new size while history is on.
  if (sender() == HistorySize && Debugger.HistoryCapacity() == 0) return;
  if (!HistoryOn->isChecked()) {
    Debugger.SetHistory(0);
  } else if (const size_t size = HistorySizeTyped(); size != 0) {
    if (size != Debugger.HistoryCapacity() && !Debugger.SetHistory(size)) {
      Platform.ShowError(text::HistoryNoRoom + std::to_string(size) + text::HistoryNoRoom2);
      HistoryOn->setChecked(Debugger.HistoryCapacity() != 0);
    }
  }
  RefreshHistory();
}

// ---------------------------------------------------------------------------

TDebuggerPage* CreateDebuggerDock(QMainWindow* window, TMachine& machine, IPlatform& platform, TMemPage* memPage) {
  auto* dock = new QDockWidget(QString::fromLatin1(text::Dock), window);
  dock->setObjectName(QStringLiteral("DebuggerDock"));
  dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                    QDockWidget::DockWidgetClosable);
  auto* page = new TDebuggerPage(machine, platform, memPage, dock);
  dock->setWidget(page);
  // Narrow enough that the window fits a 1366-pixel screen beside it.
  page->setMinimumWidth(300);
  window->addDockWidget(Qt::RightDockWidgetArea, dock);
  window->addActions(QList<QAction*>(page->KeyActions.begin(), page->KeyActions.end()));
  // The machine's terminal: every key typed there is the program's.
  if (auto* terminal = window->findChild<QWidget*>(QStringLiteral("CRT"))) page->LeaveKeysTo(terminal);
  // Connected after the window's own handlers, so these come when the run
  // the press started is over: the views show where it ended.
  // A program loaded: its list file, for the Source tab.
  if (auto* load = window->findChild<QPushButton*>(QStringLiteral("btnLoadCode")))
    QObject::connect(load, &QPushButton::clicked, page->Source, &TSourcePage::ProgramLoaded);
  if (auto* load = window->findChild<QAction*>(QStringLiteral("Loadcode1")))
    QObject::connect(load, &QAction::triggered, page->Source, &TSourcePage::ProgramLoaded);
  if (auto* run = window->findChild<QPushButton*>(QStringLiteral("btnRunZ80")))
    QObject::connect(run, &QPushButton::clicked, page, &TDebuggerPage::RunEnded);
  if (auto* start = window->findChild<QAction*>(QStringLiteral("StartZ80emulatoratcurrentPC1")))
    QObject::connect(start, &QAction::triggered, page, &TDebuggerPage::RunEnded);
  return page;
}
