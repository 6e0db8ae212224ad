#include "ui/profile_page_qt.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_map>

#include "host/machine.h"
#include "text/text.h"
#include "ui/debugger_page_qt.h"
#include "ui/source_page_qt.h"

namespace {

namespace text {
constexpr char Start[] = "Start";
constexpr char Stop[] = "Stop";
constexpr char Reset[] = "Reset";
constexpr char Save[] = "Save profile...";
constexpr char SaveCoverage[] = "Save coverage...";
constexpr char SaveTitle[] = "Save profile";
constexpr char SaveCoverageTitle[] = "Save coverage";
constexpr char ProfileFilter[] = "Callgrind profiles (callgrind.out.*);;All files (*)";
constexpr char CoverageFilter[] = "lcov tracefiles (*.info);;All files (*)";
constexpr char ProfileProposed[] = "callgrind.out.pz80";
constexpr char CoverageProposed[] = "coverage.info";
constexpr char Routine[] = "Routine";
constexpr char Calls[] = "Calls";
constexpr char Self[] = "Self T-states";
constexpr char Share[] = "%";
constexpr char Inclusive[] = "Inclusive";
constexpr char Instructions[] = "Instructions";
constexpr char Counting[] = "Counting: ";       // + T-states + " T-states, " + instructions + " instructions"
constexpr char Stopped[] = "Stopped: ";         // the same
constexpr char TStatesAnd[] = " T-states, ";
constexpr char InstructionsCounted[] = " instructions";
constexpr char NotCounting[] = "Not counting: Start counts where the time goes (T-states by instruction, "
                               "routine and call) and which code runs";
constexpr char Saved[] = "Saved ";  // + file
}  // namespace text

QString FromStd(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// A row that sorts its number columns by number.
class TProfileItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (column == TProfilePage::ColRoutine) return text(column) < other.text(column);
    return data(column, Qt::UserRole).toDouble() < other.data(column, Qt::UserRole).toDouble();
  }
};

QString Percent(uint64_t part, uint64_t whole) {
  return whole == 0 ? QString() : QString::number(100.0 * double(part) / double(whole), 'f', 1);
}

}  // namespace

TProfilePage::TProfilePage(TDebuggerPage& page, QWidget* parent) : QWidget(parent), Page(page) {
  setObjectName(QStringLiteral("DebuggerProfileTab"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  auto* buttons = new QHBoxLayout;
  auto button = [this, buttons](const char* name, const char* caption, void (TProfilePage::*slot)()) {
    auto* b = new QPushButton(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    connect(b, &QPushButton::clicked, this, slot);
    buttons->addWidget(b);
    return b;
  };
  Start_ = button("btnProfStart", text::Start, &TProfilePage::btnProfStartClick);
  Stop_ = button("btnProfStop", text::Stop, &TProfilePage::btnProfStopClick);
  button("btnProfReset", text::Reset, &TProfilePage::btnProfResetClick);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  auto* saves = new QHBoxLayout;
  auto* save = new QPushButton(QString::fromLatin1(text::Save), this);
  save->setObjectName(QStringLiteral("btnProfSave"));
  connect(save, &QPushButton::clicked, this, &TProfilePage::btnProfSaveClick);
  auto* saveCoverage = new QPushButton(QString::fromLatin1(text::SaveCoverage), this);
  saveCoverage->setObjectName(QStringLiteral("btnProfSaveCoverage"));
  connect(saveCoverage, &QPushButton::clicked, this, &TProfilePage::btnProfSaveCoverageClick);
  saves->addWidget(save);
  saves->addWidget(saveCoverage);
  saves->addStretch(1);
  layout->addLayout(saves);
  StatusText = new QLabel(this);
  StatusText->setObjectName(QStringLiteral("ProfStatus"));
  StatusText->setWordWrap(true);
  StatusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(StatusText);

  Table = new QTreeWidget(this);
  Table->setObjectName(QStringLiteral("ProfTable"));
  Table->setRootIsDecorated(false);
  Table->setUniformRowHeights(true);
  Table->setAllColumnsShowFocus(true);
  Table->setHeaderLabels({QString::fromLatin1(text::Routine), QString::fromLatin1(text::Calls),
                          QString::fromLatin1(text::Self), QString::fromLatin1(text::Share),
                          QString::fromLatin1(text::Inclusive), QString::fromLatin1(text::Share),
                          QString::fromLatin1(text::Instructions)});
  // Every column as wide as its texts, the routine's name too: in a narrow
  // dock the table scrolls sideways rather than cut the names short.
  Table->header()->setStretchLastSection(true);
  for (int c = ColRoutine; c <= ColInstructions; ++c)
    Table->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  Table->setSortingEnabled(true);
  Table->sortByColumn(ColSelf, Qt::DescendingOrder);
  connect(Table, &QTreeWidget::itemDoubleClicked, this, &TProfilePage::ItemDoubleClicked);
  layout->addWidget(Table, 1);

  // The table follows a run that goes on, once a second, while it shows.
  Timer_ = new QTimer(this);
  Timer_->setInterval(1000);
  connect(Timer_, &QTimer::timeout, this, [this] {
    if (isVisible()) Refresh();
  });
  Refresh();
}

TProfileNames TProfilePage::Names() const {
  TProfileNames names;
  names.Symbols = &Page.Debugger.Symbols;
  names.Map = Page.Source && !Page.Source->Map.Empty() ? &Page.Source->Map : nullptr;
  names.Labels = &Page.Machine.Labels;
  return names;
}

void TProfilePage::Refresh() {
  const TProfiler& p = Page.Profiler;
  Start_->setEnabled(!p.Counting());
  Stop_->setEnabled(p.Counting());
  const uint64_t total = p.TotalTStates();
  const uint64_t instructions = p.TotalInstructions();
  if (!p.Counting() && p.Empty()) {
    StatusText->setText(QString::fromLatin1(text::NotCounting));
  } else {
    StatusText->setText(QString::fromLatin1(p.Counting() ? text::Counting : text::Stopped) +
                        QString::number(total) + QString::fromLatin1(text::TStatesAnd) +
                        QString::number(instructions) + QString::fromLatin1(text::InstructionsCounted));
  }
  // The rows kept (and with them what the user selected and where the
  // table is scrolled to), their figures brought up to date; rows for new
  // routines added, rows of routines no longer counted (a Reset) taken out.
  const int sortColumn = Table->sortColumn();
  const Qt::SortOrder order = Table->header()->sortIndicatorOrder();
  Table->setSortingEnabled(false);
  std::unordered_map<qulonglong, QTreeWidgetItem*> rows;
  for (int i = 0; i < Table->topLevelItemCount(); ++i)
    rows[Table->topLevelItem(i)->data(ColRoutine, Qt::UserRole).toULongLong()] = Table->topLevelItem(i);
  const TProfileNames names = Names();
  QList<QTreeWidgetItem*> added;
  std::unordered_map<qulonglong, bool> seen;
  for (const TRoutineStats& r : p.Routines()) {
    QTreeWidgetItem*& item = rows[qulonglong(r.Id)];
    seen[qulonglong(r.Id)] = true;
    if (!item) {
      item = new TProfileItem;
      item->setData(ColRoutine, Qt::UserRole, qulonglong(r.Id));
      added.push_back(item);
    }
    item->setText(ColRoutine, FromStd(RoutineName(r.Id, names)));
    const struct {
      int Column;
      uint64_t Value;
      bool Share;
    } cells[] = {{ColCalls, r.Calls, false},
                 {ColSelf, r.SelfTStates, false},
                 {ColSelfShare, r.SelfTStates, true},
                 {ColInclusive, r.InclusiveTStates, false},
                 {ColInclusiveShare, r.InclusiveTStates, true},
                 {ColInstructions, r.SelfInstructions, false}};
    for (const auto& cell : cells) {
      item->setText(cell.Column, cell.Share ? Percent(cell.Value, total) : QString::number(cell.Value));
      item->setData(cell.Column, Qt::UserRole, double(cell.Value));
      item->setTextAlignment(cell.Column, Qt::AlignRight | Qt::AlignVCenter);
    }
  }
  for (auto& [id, item] : rows)
    if (item && !seen.count(id)) delete item;
  Table->addTopLevelItems(added);
  Table->setSortingEnabled(true);
  Table->sortByColumn(sortColumn, order);
  if (p.Counting()) Timer_->start();
  else Timer_->stop();
}

void TProfilePage::Changed() {
  Refresh();
  // The heat and the marks of the Code and Source tabs.
  Page.RefreshViews();
}

void TProfilePage::btnProfStartClick() {
  Page.Profiler.Start(true);
  Changed();
}

void TProfilePage::btnProfStopClick() {
  Page.Profiler.Stop();
  Changed();
}

void TProfilePage::btnProfResetClick() {
  Page.Profiler.Reset();
  Changed();
}

std::optional<QString> TProfilePage::AskSave(const QString& proposed) {
  if (SaveChooser) return SaveChooser(proposed);
  const bool coverage = proposed == QString::fromLatin1(text::CoverageProposed);
  const QString file = QFileDialog::getSaveFileName(
      this, QString::fromLatin1(coverage ? text::SaveCoverageTitle : text::SaveTitle), proposed,
      QString::fromLatin1(coverage ? text::CoverageFilter : text::ProfileFilter));
  if (file.isEmpty()) return std::nullopt;
  return file;
}

void TProfilePage::btnProfSaveClick() {
  const std::optional<QString> file = AskSave(QString::fromLatin1(text::ProfileProposed));
  if (!file) return;
  std::string program = Page.Machine.LabelFileName;
  if (program.size() > 4) program.resize(program.size() - 4);  // the label file is the program's + ".LAB"
  const std::string path = file->toLocal8Bit().toStdString();
  if (std::string error = WriteCallgrind(Page.Profiler, Names(), "pz80 " + program, path); !error.empty()) {
    Page.Platform.ShowMessage(error);
    return;
  }
  Page.Machine.Output.ShowStatus(text::Saved + path);
}

void TProfilePage::btnProfSaveCoverageClick() {
  const std::optional<QString> file = AskSave(QString::fromLatin1(text::CoverageProposed));
  if (!file) return;
  const std::string path = file->toLocal8Bit().toStdString();
  if (std::string error = WriteLcov(Page.Profiler, Names(), path); !error.empty()) {
    Page.Platform.ShowMessage(error);
    return;
  }
  Page.Machine.Output.ShowStatus(text::Saved + path);
}

void TProfilePage::ItemDoubleClicked(QTreeWidgetItem* item, int) {
  const qulonglong id = item->data(ColRoutine, Qt::UserRole).toULongLong();
  if (!RoutineIsAddress(TRoutineId(id))) return;
  Page.ShowCodeAt(uint16_t(id));
}
