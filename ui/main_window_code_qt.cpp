// The main window's "Z80 code" page: breakpoints, the p-code breakpoint,
// the label list, "Set Z80 Program counter", and the addresses typed into
// the window's fields.

#include "ui/main_window_qt.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "host/loader.h"
#include "host/run_control.h"
#include "listing/listing.h"
#include "platform/platform_qt.h"
#include "ui/debugger_page_qt.h"
#include "ui/form_controls_qt.h"
#include "ui/main_window_form_qt.h"
#include "text/text.h"
#include "widgets/sort_grid_qt.h"

using namespace form_controls;
using namespace main_window_form;

namespace {

namespace text {
constexpr char BreakpointTableFull[] = "Breakpoint table is full";
constexpr char LabelsNotSaved[] = "The labels could not be saved to ";
// Names of the address fields in the messages that refuse a typing error.
constexpr char FieldBreakpoint[] = "Breakpoint address";
constexpr char FieldPcodeBreakpoint[] = "P-Code breakpoint";
constexpr char FieldProgramCounter[] = "Program counter";
}  // namespace text

// Label texts are bytes, like the listing that shows them: one character per
// byte, so a label file comes back from the grid exactly as it was read.
QString BytesToText(const std::string& s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

std::string TextToBytes(const QString& s) { return s.toLatin1().toStdString(); }

}  // namespace

void TForm1::BuildCodePage(QWidget* page) {
  ListBox1 = Place(new QListWidget(page), "ListBox1", 8, 8, 73, 97);
  connect(ListBox1, &QListWidget::itemClicked, this, &TForm1::ListBox1Click);
  connect(Button(page, "Button2", "Remove breakpoint", 8, 112, 145, 25), &QPushButton::clicked, this,
          &TForm1::Button2Click);
  Edit1 = Edit(page, "Edit1", "0", 8, 144, 65);
  // The address in decimal, beside the field it follows: below it there is
  // no room before "Add break point".
  Label1 = Label(page, "Label1", "", 80, 144);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Label1->resize(80, EditHeight);
  connect(Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
  Edit1Change();
  connect(Button(page, "Button3", "Add break point", 8, 180, 145, 25), &QPushButton::clicked, this,
          &TForm1::Button3Click);

  StringGrid1 = Place(new TSortGrid(page), "StringGrid1", 168, 8, 153, 289);
  StringGrid1->setColumnCount(2);
  StringGrid1->setRowCount(0);
  StringGrid1->verticalHeader()->setDefaultSectionSize(18);
  StringGrid1->verticalHeader()->hide();
  StringGrid1->setColumnWidth(0, 56);
  // The stretched column never gets narrower than it was when stretching
  // began; at the default 100 pixels both columns overflow the grid, and a
  // label cell taking the focus scrolls the addresses half out of sight.
  StringGrid1->setColumnWidth(1, 40);
  StringGrid1->horizontalHeader()->setStretchLastSection(true);
  StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(StringGrid1, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) { StringGrid1SelectCell(row); });
  connect(StringGrid1, &QTableWidget::cellChanged, this, &TForm1::StringGrid1CellChanged);
  connect(StringGrid1, &TSortGrid::sorted, this, &TForm1::StringGrid1Sorted);
  connect(Button(page, "btnSaveLabels", "Save labels", 168, 296, 153, 25), &QPushButton::clicked,
          this, &TForm1::btnSaveLabelsClick);

  Edit8 = Edit(page, "Edit8", "0", 0, 296, 73);
  connect(Button(page, "btnSetPcodeBreakPoint", "P-Code BPT", 0, 324, 145, 25), &QPushButton::clicked,
          this, &TForm1::btnSetPcodeBreakPointClick);
  connect(Button(page, "btnSetPC", "Set Z80 Program counter", 0, 356, 145, 25), &QPushButton::clicked,
          this, &TForm1::btnSetPCClick);
  Edit2 = Edit(page, "Edit2", "0100", 152, 360, 49);
  connect(Button(page, "btnShowState", "Show Z80 State", 8, 392, 97, 25), &QPushButton::clicked, this,
          &TForm1::btnShowStateClick);
}

// The decimal value of what is typed, or nothing while it is no address.
void TForm1::Edit1Change() {
  const THexField field = ParseHexField(ToStd(Edit1->text()), 0xFFFF, LabelLookup());
  Label1->setText(field.Ok() ? QString::number(field.Value) : QString());
}

void TForm1::ListBox1Click() {
  if (QListWidgetItem* item = ListBox1->currentItem()) Edit1->setText(item->text());
}

void TForm1::Button3Click() {
  const std::optional<uint16_t> typed = AddressField(text::FieldBreakpoint, Edit1);
  if (!typed) return;
  const uint16_t address = *typed;
  switch (AddBreakpoint(Machine, address)) {
    case TBreakpointAdd::Added:
      ListBox1->addItem(Edit1->text());
      break;
    case TBreakpointAdd::AlreadyPresent:
      break;
    case TBreakpointAdd::TableFull:
      Platform.ShowError(text::BreakpointTableFull);
      break;
  }
}

void TForm1::Button2Click() {
  const std::optional<uint16_t> address = AddressField(text::FieldBreakpoint, Edit1);
  if (!address || !RemoveBreakpoint(Machine, *address)) return;
  const QString typed = Edit1->text();
  for (int i = 0; i < ListBox1->count(); ++i) {
    if (ListBox1->item(i)->text().compare(typed, Qt::CaseInsensitive) == 0) {
      delete ListBox1->takeItem(i);
      break;
    }
  }
}

void TForm1::btnSetPcodeBreakPointClick() {
  const std::optional<uint16_t> address = AddressField(text::FieldPcodeBreakpoint, Edit8);
  if (!address) return;
  Edit8->setText(FromStd(HexWord(*address)));
  Machine.PcodeBreakpoint = *address;
}

void TForm1::StringGrid1SelectCell(int row) {
  if (row < 0 || fillingGrid_) return;
  const QString address = StringGrid1->cellText(row, 0);
  Edit1->setText(address.toUpper());
  ListFrom(static_cast<uint16_t>(ParseHex(ToStd(address))));
}

void TForm1::ListFrom(uint16_t address) {
  Machine.ListingStart = address;
  ListTwentyLines(Machine.Z80Memory, Machine.ListAddress, address, Machine.Breakpoints.Marked(), Machine.Labels,
                  Machine.AssemblerCRT, false, Machine.ListingLines);
}

void TForm1::StringGrid1CellChanged(int row, int column) {
  if (fillingGrid_ || row < 0 || row >= TLabelList::LabelRows) return;
  TLabelRow& entry = Machine.Labels.Rows[static_cast<size_t>(row)];
  (column == 0 ? entry.Address : entry.Label) = TextToBytes(StringGrid1->cellText(row, column));
}

void TForm1::StringGrid1Sorted() { GridToLabels(); }

void TForm1::LabelsToGrid() {
  fillingGrid_ = true;
  for (int r = 0; r < TLabelList::LabelRows; ++r) {
    const TLabelRow& entry = Machine.Labels.Rows[static_cast<size_t>(r)];
    StringGrid1->setCellText(r, 0, BytesToText(entry.Address));
    StringGrid1->setCellText(r, 1, BytesToText(entry.Label));
  }
  fillingGrid_ = false;
}

void TForm1::GridToLabels() {
  for (int r = 0; r < TLabelList::LabelRows; ++r) {
    TLabelRow& entry = Machine.Labels.Rows[static_cast<size_t>(r)];
    entry.Address = TextToBytes(StringGrid1->cellText(r, 0));
    entry.Label = TextToBytes(StringGrid1->cellText(r, 1));
  }
}

void TForm1::btnSaveLabelsClick() {
  GridToLabels();
  // Before a program is loaded there is no label file to write, and nothing to say.
  if (Machine.LabelFileName.empty()) return;
  if (!Machine.Labels.SaveLabels(Machine.LabelFileName))
    Platform.ShowError(text::LabelsNotSaved + Machine.LabelFileName);
}

void TForm1::btnSetPCClick() {
  if (const std::optional<uint16_t> pc = AddressField(text::FieldProgramCounter, Edit2)) SetPC(Machine, *pc);
}

TFieldNameLookup TForm1::LabelLookup() {
  // A label of the label list, whatever its letter case, stands for its address.
  return [this](std::string_view name) -> std::optional<uint32_t> {
    const QString wanted = BytesToText(std::string(name));
    for (const TLabelRow& row : Machine.Labels.Rows) {
      if (row.Label.empty() || BytesToText(row.Label).compare(wanted, Qt::CaseInsensitive) != 0) continue;
      const THexField address = ParseHexField(row.Address, 0xFFFF);
      if (address.Ok()) return address.Value;
    }
    // The debugger's names too (symbol files, a C program's functions), so
    // that a name spelt as a number ("add") is the name here as in the dock.
    if (DebuggerDock)
      if (const std::optional<uint16_t> value = DebuggerDock->Debugger.SymbolLookup()(name)) return *value;
    return std::nullopt;
  };
}

std::optional<uint16_t> TForm1::AddressField(const char* fieldName, QLineEdit* edit) {
  std::string message;
  const std::string typed = ToStd(edit->text());
  const std::optional<uint32_t> value = ReadHexField(fieldName, typed, 0xFFFF, message, LabelLookup());
  // What is no number nor label may be an expression of the debugger's
  // ("start+3", "w(SP)"), read as the dock reads it.
  if (!value && DebuggerDock && ParseHexField(typed, 0xFFFF, LabelLookup()).Error == THexFieldError::NotHex) {
    uint16_t address = 0;
    TExprError error;
    if (DebuggerDock->Debugger.ParseAddress(typed, address, error)) return address;
  }
  if (!value) {
    Platform.ShowError(message);
    return std::nullopt;
  }
  return static_cast<uint16_t>(*value);
}
