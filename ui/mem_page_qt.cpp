#include "ui/mem_page_qt.h"

#include <algorithm>

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextDocument>

#include "debug/pause_changes.h"
#include "host/machine.h"
#include "ui/form_controls_qt.h"

using namespace form_controls;

namespace {

// Memo1's frame and margins around its lines.
constexpr int MemoFrame = 14;

// Title of the "HEX" / "ASCII" choice.
constexpr char ShowAs[] = "Show as";

// The registers the view can follow, in the order of "MemFollow" after "None".
constexpr TRegisterName Followed[] = {TRegisterName::HL, TRegisterName::DE, TRegisterName::BC, TRegisterName::SP,
                                      TRegisterName::IX, TRegisterName::IY, TRegisterName::PC};

}  // namespace

TMemPage::TMemPage(TMachine& machine, QWidget* parent) : QWidget(parent), Machine(machine) {
  setObjectName("MemPage");

  Memo1 = ViewMemo(this, "Memo1");
  // Tall enough for the sixteen lines; the controls below follow it up so
  // that the whole page fits the right-hand tab pages.
  const int memoHeight = QFontMetrics(ViewFont()).lineSpacing() * View.Lines + MemoFrame;
  memoHeight_ = memoHeight;
  Memo1->setGeometry(0, 0, 329, memoHeight);
  const int row1 = memoHeight + 7, row2 = row1 + 32;

  connect(Button(this, "btnMemFastBack", "<<", 40, row1, 33, 25), &QPushButton::clicked, this,
          &TMemPage::btnMemFastBackClick);
  connect(Button(this, "btnMemBack", "<", 80, row1, 33, 25), &QPushButton::clicked, this,
          &TMemPage::btnMemBackClick);
  connect(Button(this, "btnDisplayMemory", "Display memory", 128, row1, 113, 25),
          &QPushButton::clicked, this, &TMemPage::btnDisplayMemoryClick);
  connect(Button(this, "btnMemForward", ">", 248, row1, 33, 25), &QPushButton::clicked, this,
          &TMemPage::btnMemForwardClick);
  connect(Button(this, "btnMemFastForward", ">>", 288, row1, 33, 25), &QPushButton::clicked,
          this, &TMemPage::btnMemFastForwardClick);
  connect(Button(this, "btnClearMemory", "Clear Memory", 8, row2, 100, 25),
          &QPushButton::clicked, this, &TMemPage::btnClearMemoryClick);
  Label6 = Label(this, "Label6", "", 116, row2 + 5);

  HexButton = HexAsciiGroup(this, "RadioGroup1", ShowAs, "HEX", "ASCII", QRect(8, row2 + 32, 105, 64), 90);
  connect(HexButton->group(), &QButtonGroup::buttonClicked, this, &TMemPage::RadioGroup1Click);

  auto* patcher = Place(new QGroupBox("Memory Patcher", this), "GroupBoxPatcher", 196, row2, 129, 121);
  Label(patcher, "LabelPatchAddress", "Address $", 6, 22);
  Label(patcher, "LabelPatchCurrent", "Current value", 6, 46);
  Label(patcher, "LabelPatchNew", "New Value", 6, 70);
  // The fields keep whatever is typed, whole: "Patch it NOW" reads them and
  // refuses, with a message, what is no address or byte.
  Edit3 = Edit(patcher, "Edit3", "", 80, 19, 43);
  Edit4 = Edit(patcher, "Edit4", "", 93, 43, 30);
  Edit5 = Edit(patcher, "Edit5", "", 93, 67, 30);
  connect(Button(patcher, "btnPatch", "Patch it NOW", 6, 92, 117, 25), &QPushButton::clicked,
          this, &TMemPage::btnPatchClick);

  auto* converter =
      Place(new QGroupBox("HEX   to   Decimal", this), "GroupBoxHexToDecimal", 8, row2 + 100, 184, 49);
  Edit6 = Edit(converter, "Edit6", "", 6, 20, 42);
  connect(Button(converter, "btnHexToDecimal", ">>", 51, 20, 28, 21), &QPushButton::clicked,
          this, &TMemPage::btnHexToDecimalClick);
  Edit7 = Edit(converter, "Edit7", "", 82, 20, 48);
  Label10 = Label(converter, "Label10", "", 134, 24);

  // Beside the HEX / ASCII choice: the register the view follows at pauses.
  Label(this, "LabelMemFollow", "Follow", 120, row2 + 34);
  MemFollow = Place(new QComboBox(this), "MemFollow", 120, row2 + 50, 70, 22);
  MemFollow->addItem(QStringLiteral("None"));
  for (TRegisterName r : Followed) MemFollow->addItem(QString::fromLatin1(RegisterNameText(r)));
  connect(MemFollow, &QComboBox::currentIndexChanged, this, &TMemPage::MemFollowChange);

  setMinimumSize(329, row2 + 150);
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (child != Memo1) below_.emplace_back(child, child->pos());
}

void TMemPage::SetExtraHeight(int extra) {
  extra = std::max(0, extra);
  Memo1->resize(Memo1->width(), memoHeight_ + extra);
  for (const auto& [child, at] : below_) child->move(at.x(), at.y() + extra);
  const int lines = std::max(TMemView::OwnLines, (memoHeight_ + extra - MemoFrame) / QFontMetrics(ViewFont()).lineSpacing());
  if (lines == View.Lines) return;
  View.Lines = lines;
  if (!Memo1->toPlainText().isEmpty()) Display();
}

bool TMemPage::FollowedAddress(uint16_t& address) const {
  const int index = MemFollow->currentIndex();
  if (index <= 0 || index > static_cast<int>(std::size(Followed))) return false;
  address = RegisterValue(Machine.State, Followed[index - 1]);
  return true;
}

void TMemPage::Paused() {
  uint16_t address = 0;
  const bool follows = FollowedAddress(address);
  if (follows) View.MemViewStart = FollowStart(address);
  // A page the user has never displayed stays as it is until asked.
  if (follows || !Memo1->toPlainText().isEmpty()) Display();
}

void TMemPage::MemFollowChange() {
  uint16_t address = 0;
  if (!FollowedAddress(address)) return;
  View.MemViewStart = FollowStart(address);
  Display();
}

void TMemPage::Display() {
  Label6->setText(QString::fromStdString(MemViewStartText(View.MemViewStart)));
  Label6->adjustSize();
  ShowLines(Memo1, MemViewLines(Machine.Z80Memory, View));

  // Changed bytes on a light red ground; the byte a followed register
  // points at is bold and underlined, over whatever ground it has.
  QList<QTextEdit::ExtraSelection> marks;
  auto mark = [&](uint16_t address, const QTextCharFormat& format) {
    TMemCell cell;
    if (!MemViewCellAt(View.MemViewStart, address, cell, View.Lines)) return;
    const QTextBlock block = Memo1->document()->findBlockByNumber(cell.Line);
    if (!block.isValid()) return;
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(block);
    selection.cursor.setPosition(block.position() + cell.Column + 1);
    selection.cursor.setPosition(block.position() + cell.Column + MemCellWidth, QTextCursor::KeepAnchor);
    selection.format = format;
    marks.push_back(selection);
  };
  QTextCharFormat changed;
  changed.setBackground(QColor(255, 190, 190));
  QTextCharFormat pointed;
  pointed.setFontWeight(QFont::Bold);
  pointed.setFontUnderline(true);
  if (ByteChanged) {
    for (int k = 0; k < 256; ++k) {
      const auto address = static_cast<uint16_t>(View.MemViewStart + k);
      if (ByteChanged(address)) mark(address, changed);
    }
  }
  uint16_t followed = 0;
  if (FollowedAddress(followed)) mark(followed, pointed);
  Memo1->setExtraSelections(marks);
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
  Machine.BeforeHostWrite();
  Machine.Z80Memory.fill(0);
  Display();
}

void TMemPage::btnPatchClick() {
  Machine.BeforeHostWrite();
  const TPatchResult result = PatchMemory(Machine.Z80Memory, Edit3->text().toStdString(),
                                          Edit4->text().toStdString(), Edit5->text().toStdString(),
                                          SymbolLookup);
  if (!result.Changed) Machine.Platform.ShowError(result.Message);
}

void TMemPage::btnHexToDecimalClick() {
  const THexToDecimal result = HexToDecimal(Edit6->text().toStdString());
  if (!result.Message.empty()) {
    Machine.Platform.ShowError(result.Message);
    return;
  }
  Edit7->setText(QString::fromStdString(result.Decimal));
  Label10->setText(QString::fromStdString(result.Signed));
  Label10->adjustSize();
}

void TMemPage::RadioGroup1Click() {
  View.MemViewHex = HexButton->isChecked();
  Display();
}
