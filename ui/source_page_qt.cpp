#include "ui/source_page_qt.h"

#include <filesystem>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "session/debug_files.h"
#include "profile/profile_files.h"
#include "session/source_view.h"
#include "host/machine.h"
#include "ui/debugger_page_qt.h"

namespace {

namespace text {
constexpr char StepLine[] = "Step line";
constexpr char StepOverLine[] = "Step over line";
constexpr char StepBackLine[] = "Step back line";
constexpr char StepOut[] = "Step out";
constexpr char NoList[] = "No source: load a program with its list file beside it (same name, .lst)";
constexpr char NotOnALine[] = "PC is on no source line";
constexpr char Mark[] = "";
constexpr char Line[] = "Line";
constexpr char Source[] = "Source";
constexpr char NoCodeFromHere[] = "No code on this line or after it";
constexpr char Heat[] = "T-states";
constexpr char Ran[] = "ran ";              // + times + " times, " + T-states + " T-states"
constexpr char Times[] = " times, ";
constexpr char TStates[] = " T-states";
constexpr char NotRun[] = "not run";
}  // namespace text

QString FromLatin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// Tabs to the next multiple of 8, as assemblers and editors show them.
QString Expanded(const std::string& text) {
  QString out;
  for (char c : text) {
    if (c == '\t') {
      do out += QLatin1Char(' ');
      while (out.size() % 8 != 0);
    } else {
      out += QChar::fromLatin1(c);
    }
  }
  return out;
}

QString MarkText(TCodeMark mark) {
  switch (mark) {
    case TCodeMark::Breakpoint: return QStringLiteral("\u25CF");   // ●
    case TCodeMark::Conditional: return QStringLiteral("\u25D0");  // ◐
    case TCodeMark::Logpoint: return QStringLiteral("\u25C6");     // ◆
    case TCodeMark::Disabled: return QStringLiteral("\u25CB");     // ○
    default: return {};
  }
}

}  // namespace

TSourcePage::TSourcePage(TDebuggerPage& page, QWidget* parent) : QWidget(parent), Page(page) {
  setObjectName(QStringLiteral("DebuggerSourceTab"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  // Two rows of two: the tab is no wider than the dock's other tabs.
  auto* buttons = new QGridLayout;
  const struct {
    const char* Name;
    const char* Caption;
    void (TSourcePage::*Slot)();
  } run[] = {
      {"btnSrcStepLine", text::StepLine, &TSourcePage::btnSrcStepLineClick},
      {"btnSrcStepOverLine", text::StepOverLine, &TSourcePage::btnSrcStepOverLineClick},
      {"btnSrcStepBackLine", text::StepBackLine, &TSourcePage::btnSrcStepBackLineClick},
      {"btnSrcStepOut", text::StepOut, &TSourcePage::btnSrcStepOutClick},
  };
  int placed = 0;
  for (const auto& r : run) {
    auto* b = new QPushButton(QString::fromLatin1(r.Caption), this);
    b->setObjectName(QString::fromLatin1(r.Name));
    connect(b, &QPushButton::clicked, this, r.Slot);
    buttons->addWidget(b, placed / 2, placed % 2);
    ++placed;
  }
  layout->addLayout(buttons);
  FileText = new QLabel(QString::fromLatin1(text::NoList), this);
  FileText->setObjectName(QStringLiteral("DbgSourceFile"));
  FileText->setWordWrap(true);
  FileText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(FileText);
  View = new QTreeWidget(this);
  View->setObjectName(QStringLiteral("DbgSource"));
  View->setRootIsDecorated(false);
  View->setUniformRowHeights(true);
  // The marks of the current line and the breakpoints stay in sight.
  View->setSelectionMode(QAbstractItemView::NoSelection);
  View->setHeaderLabels({QString::fromLatin1(text::Mark), QString::fromLatin1(text::Line),
                         QString::fromLatin1(text::Source), QString::fromLatin1(text::Heat)});
  // A profile's T-states by line, between the line number and the text,
  // shown only once a profile has counted.
  View->header()->moveSection(HeatColumn, 2);
  View->setColumnHidden(HeatColumn, true);
  View->header()->setStretchLastSection(true);
  View->setColumnWidth(0, 28);
  View->setColumnWidth(1, 48);
  View->setColumnWidth(HeatColumn, 56);
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  View->setFont(font);
  layout->addWidget(View, 1);
  connect(View, &QTreeWidget::itemClicked, this, &TSourcePage::ItemClicked);
  // A double-click on a line runs to it (to the next line with code).
  connect(View, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
    if (column == 0 || ShownFile < 0) return;
    const TSourceSpan* span = Map.FirstCodeFrom(ShownFile, View->indexOfTopLevelItem(item) + 1);
    if (!span) {
      Page.Machine.Output.ShowStatus(text::NoCodeFromHere);
      return;
    }
    LineStep.Cancel();
    Page.RunToAddress(span->Address);
  });
}

QTreeWidgetItem* TSourcePage::ItemOfLine(int line) const {
  if (line < 1 || line > View->topLevelItemCount()) return nullptr;
  return View->topLevelItem(line - 1);
}

void TSourcePage::ProgramLoaded() {
  TMachine& m = Page.Machine;
  SeenLabelFile_ = m.LabelFileName;
  // The machine notes the program as the name of its label file.
  constexpr char LabelSuffix[] = ".LAB";
  std::string program = m.LabelFileName;
  if (program.size() < 4 || program.compare(program.size() - 4, 4, LabelSuffix) != 0) return;
  program.resize(program.size() - 4);
  LineStep.Cancel();
  ShownFile = -1;
  View->clear();
  // The program as loaded at 0100h.
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(program, ec);
  const uint16_t last = ec || size == 0 || size > 0xFF00 ? 0xFFFF : uint16_t(0x0100 + size - 1);
  if (const std::string status = LoadSourceBeside(Map, Cdb, program, m.Z80Memory, 0x0100, last); !status.empty())
    m.Output.ShowStatus(status);
  // A C program's functions and globals name their addresses in the Code tab.
  if (!Cdb.Empty()) AddCNames(Page.Debugger.Symbols, Cdb);
  Refresh();
}

void TSourcePage::Paused() {
  if (Page.Machine.LabelFileName != SeenLabelFile_) ProgramLoaded();
  if (LineStep.Active()) {
    if (LineStep.GoesOn(Map, Page.Debugger)) {
      // The next instruction is started from the pause's own wait, as a
      // button would.
      QTimer::singleShot(0, this, [this] {
        if (!LineStep.Active()) return;
        if (!Page.Machine.RunInProgress) {
          LineStep.Cancel();
          return;
        }
        LineStep.StepAgain(Page.Debugger);
      });
      return;
    }
  }
  Refresh();
}

void TSourcePage::ShowFile(int file) {
  if (file == ShownFile && View->topLevelItemCount() > 0) return;
  ShownFile = file;
  View->clear();
  if (file < 0) return;
  QList<QTreeWidgetItem*> items;
  for (const TSourceViewLine& line : SourceViewLines(Map, file, Page.Debugger)) {
    auto* item = new QTreeWidgetItem;
    item->setText(1, QString::number(line.Line));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setText(2, Expanded(line.Text));
    items.push_back(item);
  }
  View->addTopLevelItems(items);
}

void TSourcePage::Refresh() {
  if (Map.Empty()) {
    FileText->setText(QString::fromLatin1(text::NoList));
    View->clear();
    ShownFile = -1;
    return;
  }
  const int pcFile = SourceFileOfPC(Map, Page.Debugger);
  ShowFile(pcFile >= 0 ? pcFile : (ShownFile >= 0 ? ShownFile : 0));
  const TSourceFile& file = Map.Files()[size_t(ShownFile)];
  QString caption = FromLatin1(file.Path.empty() ? file.Name : file.Path);
  if (pcFile < 0) caption += QStringLiteral(" (") + QString::fromLatin1(text::NotOnALine) + QLatin1Char(')');
  FileText->setText(caption);
  const std::vector<TSourceViewLine> lines = SourceViewLines(Map, ShownFile, Page.Debugger);
  // A profile's figures by line: heat, and run or not run on the number.
  const bool counted = !Page.Profiler.Empty();
  View->setColumnHidden(HeatColumn, !counted);
  std::vector<TLineCounts> counts;
  uint64_t hottest = 0;
  if (counted) {
    counts = LineCounts(Page.Profiler, Map, ShownFile);
    for (const TLineCounts& c : counts) hottest = std::max(hottest, c.TStates);
  }
  QTreeWidgetItem* current = nullptr;
  for (const TSourceViewLine& line : lines) {
    QTreeWidgetItem* item = ItemOfLine(line.Line);
    if (!item) continue;
    QString mark = MarkText(line.Mark);
    if (line.Current) mark = QStringLiteral("\u25B6") + mark;  // ▶
    item->setText(0, mark);
    item->setData(0, Qt::UserRole, line.BreakpointId);
    item->setData(1, Qt::UserRole, line.Current);
    const QBrush background = line.Current ? QBrush(QColor(255, 240, 150)) : QBrush();
    for (int c = 0; c < 3; ++c) item->setBackground(c, background);
    item->setForeground(0, QColor(200, 0, 0));
    item->setForeground(2, line.HasCode ? QBrush() : QBrush(QColor(110, 110, 110)));
    item->setText(HeatColumn, QString());
    item->setBackground(HeatColumn, QBrush());
    item->setToolTip(1, QString());
    item->setData(HeatColumn, Qt::UserRole, QVariant());
    if (counted && size_t(line.Line) < counts.size() && counts[size_t(line.Line)].HasCode) {
      const TLineCounts& c = counts[size_t(line.Line)];
      const double heat = ::Heat(c.TStates, hottest);
      if (heat > 0) item->setBackground(HeatColumn, QColor(255, int(245 - 170 * heat), int(230 - 200 * heat)));
      item->setText(HeatColumn, c.TStates != 0 ? QString::number(c.TStates) : QString());
      item->setTextAlignment(HeatColumn, Qt::AlignRight | Qt::AlignVCenter);
      // Run or not run, on the line's number.
      item->setBackground(1, c.Executions != 0 ? QColor(200, 240, 200) : QColor(250, 200, 195));
      item->setData(HeatColumn, Qt::UserRole, c.Executions != 0);
      item->setToolTip(1, c.Executions != 0 ? QString::fromLatin1(text::Ran) + QString::number(c.Executions) +
                                                  QString::fromLatin1(text::Times) + QString::number(c.TStates) +
                                                  QString::fromLatin1(text::TStates)
                                            : QString::fromLatin1(text::NotRun));
    }
    if (line.Current) current = item;
  }
  if (current) View->scrollToItem(current, QAbstractItemView::EnsureVisible);
}

void TSourcePage::ItemClicked(QTreeWidgetItem* item, int column) {
  if (column != 0 || ShownFile < 0) return;
  const int line = View->indexOfTopLevelItem(item) + 1;
  if (ToggleLineBreakpoint(Page.Debugger, Map, ShownFile, line) == 0) {
    Page.Machine.Output.ShowStatus(text::NoCodeFromHere);
    return;
  }
  Page.RefreshViews();
}

void TSourcePage::StartLineStep(TLineStep::TMode mode) {
  LineStep.Start(Map, Page.Machine.State.PC, mode);
  // The first instruction goes as the Code tab's button sends it; the step
  // goes on at each pause (Paused).
  if (mode == TLineStep::TMode::Over) Page.btnDbgStepOverClick();
  else Page.btnDbgStepClick();
}

void TSourcePage::btnSrcStepLineClick() { StartLineStep(TLineStep::TMode::Into); }
void TSourcePage::btnSrcStepOverLineClick() { StartLineStep(TLineStep::TMode::Over); }
void TSourcePage::btnSrcStepOutClick() {
  LineStep.Cancel();
  Page.btnDbgStepOutClick();
}

void TSourcePage::btnSrcStepBackLineClick() {
  LineStep.Cancel();
  // The machine is drawn by the step back itself.
  StepBackLine(Page.Debugger, Map);
  Page.RefreshViews();
}
