// The debugger dock's "Breakpoints" tab: breakpoints, logpoints and
// watchpoints of memory and ports, added, listed, switched and removed.

#include "ui/debugger_page_qt.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "host/run_control.h"
#include "platform/platform.h"
#include "text/text.h"
#include "ui/debugger_page_form_qt.h"

using namespace debugger_page_form;

// The tab's own words.
namespace debugger_page_form::text {
constexpr char Add[] = "Add";
constexpr char Number[] = "#";
constexpr char Kind[] = "Kind";
constexpr char Hits[] = "Hits";
constexpr char KindBreakpoint[] = "Breakpoint";
constexpr char KindLogpoint[] = "Logpoint";
constexpr char Remove[] = "Remove";
constexpr char Where[] = "Address";
constexpr char Condition[] = "Condition";
constexpr char HitCount[] = "Hit count";
constexpr char LogFormat[] = "Log";
constexpr char WhereWhat[] = "Address: ";
constexpr char ConditionWhat[] = "Condition: ";
constexpr char LogWhat[] = "Log: ";
constexpr char HitsNotNumber[] = "Hit count: not a number: ";
constexpr char BreakpointNoRange[] = "Address: a breakpoint is at one address, not a range";
constexpr char PortTooLarge[] = "Address: a port is a number from 0 to FFh";
constexpr char LogNoHits[] = "Hit count: a logpoint writes its line every time; leave the hit count empty";
}  // namespace debugger_page_form::text

namespace {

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

}  // namespace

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
