#include "ui/mem_page_qt.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QValidator>

#include "host/machine.h"

namespace {

// Edit3 takes upper case only, and Edit3..Edit5 take a limited number of
// characters from the keyboard. Their initial texts ("EDIT3", "Edit4") are
// longer than that, which a maximum length on the line edit would cut.
class TLimitedHexValidator : public QValidator {
 public:
  TLimitedHexValidator(int maxLength, bool upperCase, QObject* parent)
      : QValidator(parent), MaxLength(maxLength), UpperCase(upperCase) {}

  State validate(QString& input, int& /*pos*/) const override {
    if (UpperCase) input = input.toUpper();
    return input.size() <= MaxLength ? Acceptable : Invalid;
  }

 private:
  int MaxLength;
  bool UpperCase;
};

QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption, int x, int y,
                       int w, int h) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setGeometry(x, y, w, h);
  return button;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, const QString& text, int x, int y, int w) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  edit->setGeometry(x, y, w, 21);
  return edit;
}

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(x, y);
  label->adjustSize();
  return label;
}

}  // namespace

TMemPage::TMemPage(TMachine& machine, QWidget* parent) : QWidget(parent), Machine(machine) {
  setObjectName("MemPage");

  Memo1 = new QPlainTextEdit("Memo1", this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(10);
  Memo1->setFont(font);
  // Tall enough for the sixteen lines; the controls below follow it up so
  // that the whole page fits the right-hand tab pages.
  const int memoHeight = QFontMetrics(font).lineSpacing() * 16 + 14;
  Memo1->setGeometry(0, 0, 329, memoHeight);
  const int row1 = memoHeight + 7, row2 = row1 + 32;

  connect(AddButton(this, "btnMemFastBack", "<<", 40, row1, 33, 25), &QPushButton::clicked, this,
          &TMemPage::btnMemFastBackClick);
  connect(AddButton(this, "btnMemBack", "<", 80, row1, 33, 25), &QPushButton::clicked, this,
          &TMemPage::btnMemBackClick);
  connect(AddButton(this, "btnDisplayMemory", "Display memory", 128, row1, 113, 25),
          &QPushButton::clicked, this, &TMemPage::btnDisplayMemoryClick);
  connect(AddButton(this, "btnMemForward", ">", 248, row1, 33, 25), &QPushButton::clicked, this,
          &TMemPage::btnMemForwardClick);
  connect(AddButton(this, "btnMemFastForward", ">>", 288, row1, 33, 25), &QPushButton::clicked,
          this, &TMemPage::btnMemFastForwardClick);
  connect(AddButton(this, "btnClearMemory", "Clear Memory", 8, row2, 100, 25),
          &QPushButton::clicked, this, &TMemPage::btnClearMemoryClick);
  Label6 = AddLabel(this, "Label6", "Label6", 116, row2 + 5);

  auto* radioGroup = new QGroupBox("RadioGroup1", this);
  radioGroup->setObjectName("RadioGroup1");
  radioGroup->setGeometry(8, row2 + 32, 105, 64);
  HexButton = new QRadioButton("HEX", radioGroup);
  HexButton->setObjectName("RadioGroup1Hex");
  HexButton->setGeometry(8, 18, 90, 19);
  HexButton->setChecked(true);
  auto* asciiButton = new QRadioButton("ASCII", radioGroup);
  asciiButton->setObjectName("RadioGroup1Ascii");
  asciiButton->setGeometry(8, 38, 90, 19);
  auto* buttons = new QButtonGroup(radioGroup);
  buttons->addButton(HexButton);
  buttons->addButton(asciiButton);
  connect(buttons, &QButtonGroup::buttonClicked, this, &TMemPage::RadioGroup1Click);

  auto* patcher = new QGroupBox("Memory Patcher", this);
  patcher->setObjectName("GroupBoxPatcher");
  patcher->setGeometry(196, row2, 129, 121);
  AddLabel(patcher, "LabelPatchAddress", "Address $", 6, 22);
  AddLabel(patcher, "LabelPatchCurrent", "Current value", 6, 46);
  AddLabel(patcher, "LabelPatchNew", "New Value", 6, 70);
  Edit3 = AddEdit(patcher, "Edit3", "EDIT3", 80, 19, 43);
  Edit3->setValidator(new TLimitedHexValidator(4, true, Edit3));
  Edit4 = AddEdit(patcher, "Edit4", "Edit4", 93, 43, 30);
  Edit4->setValidator(new TLimitedHexValidator(2, false, Edit4));
  Edit5 = AddEdit(patcher, "Edit5", "Edit5", 93, 67, 30);
  Edit5->setValidator(new TLimitedHexValidator(2, false, Edit5));
  connect(AddButton(patcher, "btnPatch", "Patch it NOW", 6, 92, 117, 25), &QPushButton::clicked,
          this, &TMemPage::btnPatchClick);

  auto* converter = new QGroupBox("HEX   to   Decimal", this);
  converter->setObjectName("GroupBoxHexToDecimal");
  converter->setGeometry(8, row2 + 100, 184, 49);
  Edit6 = AddEdit(converter, "Edit6", "Edit6", 6, 20, 42);
  connect(AddButton(converter, "btnHexToDecimal", ">>", 51, 20, 28, 21), &QPushButton::clicked,
          this, &TMemPage::btnHexToDecimalClick);
  Edit7 = AddEdit(converter, "Edit7", "Edit7", 82, 20, 48);
  Label10 = AddLabel(converter, "Label10", "Label10", 134, 24);

  setMinimumSize(329, row2 + 150);
}

void TMemPage::Display() {
  Label6->setText(QString::fromStdString(MemViewStartText(View.MemViewStart)));
  Label6->adjustSize();
  QStringList lines;
  for (const std::string& line : MemViewLines(Machine.Z80Memory, View))
    lines << QString::fromStdString(line);
  Memo1->setPlainText(lines.join('\n'));
}

void TMemPage::btnDisplayMemoryClick() { Display(); }

void TMemPage::btnMemBackClick() {
  View.Move(-TMemView::PageStep);
  Display();
}

void TMemPage::btnMemForwardClick() {
  View.Move(TMemView::PageStep);
  Display();
}

void TMemPage::btnMemFastBackClick() {
  View.Move(-TMemView::FastStep);
  Display();
}

void TMemPage::btnMemFastForwardClick() {
  View.Move(TMemView::FastStep);
  Display();
}

void TMemPage::btnClearMemoryClick() {
  Machine.Z80Memory.fill(0);
  Display();
}

void TMemPage::btnPatchClick() {
  PatchMemory(Machine.Z80Memory, Edit3->text().toStdString(), Edit4->text().toStdString(),
              Edit5->text().toStdString());
}

void TMemPage::btnHexToDecimalClick() {
  const THexToDecimal result = HexToDecimal(Edit6->text().toStdString());
  Edit7->setText(QString::fromStdString(result.Decimal));
  Label10->setText(QString::fromStdString(result.Signed));
  Label10->adjustSize();
}

void TMemPage::RadioGroup1Click() {
  View.MemViewHex = HexButton->isChecked();
  Display();
}
