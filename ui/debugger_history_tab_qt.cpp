// The debugger dock's "History" tab: the instructions run last, recorded
// when "Record history" is ticked.

#include "ui/debugger_page_qt.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/platform.h"
#include "text/text.h"
#include "ui/debugger_page_form_qt.h"

using namespace debugger_page_form;

// The tab's own words.
namespace debugger_page_form::text {
constexpr char HistoryAddress[] = "Address";
constexpr char HistoryBytes[] = "Bytes";
constexpr char HistoryInstruction[] = "Instruction";
constexpr char HistoryChanged[] = "Changed";
constexpr char RecordHistory[] = "Record history";
constexpr char HistoryInstructions[] = "instructions";
constexpr char HistoryKept[] = "Kept: ";
constexpr char HistoryOf[] = " of ";
constexpr char HistoryNotNumber[] = "History size: not a number from 1 to 10000000: ";
constexpr char HistoryNoRoom[] = "History size: not enough memory for ";
constexpr char HistoryNoRoom2[] = " instructions; the history is as it was.";
}  // namespace debugger_page_form::text

namespace {

// History lines the list shows (the newest), so that a pause stays quick.
constexpr size_t HistoryShown = 500;

}  // namespace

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
