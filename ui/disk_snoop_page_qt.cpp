#include "ui/disk_snoop_page_qt.h"

#include <QButtonGroup>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

#include "host/machine.h"
#include "ui/open_dialog_qt.h"

namespace {

QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption, int x, int y,
                       int w) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setGeometry(x, y, w, 25);
  return button;
}

}  // namespace

TDiskSnoopPage::TDiskSnoopPage(TMachine& machine, TOpenDialog& dialog, QWidget* parent)
    : QWidget(parent), Machine(machine), Dialog(dialog) {
  setObjectName("DiskSnoopPage");

  Memo2 = new QPlainTextEdit("Memo2", this);
  Memo2->setObjectName("Memo2");
  Memo2->setReadOnly(true);
  Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(10);
  Memo2->setFont(font);
  Memo2->setGeometry(0, 0, 329, 265);

  connect(AddButton(this, "btnPreviousTrack", "<< T", 32, 280, 43), &QPushButton::clicked, this,
          &TDiskSnoopPage::btnPreviousTrackClick);
  connect(AddButton(this, "btnPreviousSector", "<< S", 80, 280, 41), &QPushButton::clicked, this,
          &TDiskSnoopPage::btnPreviousSectorClick);
  connect(AddButton(this, "btnDiskRead", "Disk read", 128, 280, 75), &QPushButton::clicked, this,
          &TDiskSnoopPage::btnDiskReadClick);
  connect(AddButton(this, "btnNextSector", "S >>", 208, 280, 40), &QPushButton::clicked, this,
          &TDiskSnoopPage::btnNextSectorClick);
  connect(AddButton(this, "btnNextTrack", "T >>", 252, 280, 40), &QPushButton::clicked, this,
          &TDiskSnoopPage::btnNextTrackClick);
  connect(AddButton(this, "btnOpenDiskFile", "Open Disk file", 40, 344, 95),
          &QPushButton::clicked, this, &TDiskSnoopPage::btnOpenDiskFileClick);

  auto* radioGroup = new QGroupBox("RadioGroup2", this);
  radioGroup->setObjectName("RadioGroup2");
  radioGroup->setGeometry(216, 327, 97, 64);
  HexButton = new QRadioButton("Hex", radioGroup);
  HexButton->setObjectName("RadioGroup2Hex");
  HexButton->setGeometry(8, 18, 80, 19);
  HexButton->setChecked(true);
  auto* asciiButton = new QRadioButton("Ascii", radioGroup);
  asciiButton->setObjectName("RadioGroup2Ascii");
  asciiButton->setGeometry(8, 38, 80, 19);
  auto* buttons = new QButtonGroup(radioGroup);
  buttons->addButton(HexButton);
  buttons->addButton(asciiButton);
  connect(buttons, &QButtonGroup::buttonClicked, this, &TDiskSnoopPage::RadioGroup2Click);

  setMinimumSize(329, 391);
}

void TDiskSnoopPage::ReadAndShow() {
  const TSnoopResult result = SnoopRead(Machine.DiscDrives, Machine.CurrentDrive, Snoop);
  if (!result.Error.empty()) {
    Machine.Platform.ShowMessage(result.Error);
    return;
  }
  QStringList lines;
  for (const std::string& line : result.Lines) lines << QString::fromStdString(line);
  Memo2->setPlainText(lines.join('\n'));
}

void TDiskSnoopPage::btnDiskReadClick() { ReadAndShow(); }

void TDiskSnoopPage::btnNextSectorClick() {
  Snoop.NextSector();
  ReadAndShow();
}

void TDiskSnoopPage::btnPreviousSectorClick() {
  Snoop.PreviousSector();
  ReadAndShow();
}

void TDiskSnoopPage::btnNextTrackClick() {
  Snoop.NextTrack();
  ReadAndShow();
}

void TDiskSnoopPage::btnPreviousTrackClick() {
  Snoop.PreviousTrack();
  ReadAndShow();
}

void TDiskSnoopPage::btnOpenDiskFileClick() {
  TDiscDrive& drive4 = Machine.DiscDrives[0];
  const std::optional<QString> chosen =
      Dialog.Execute(this, QFile::decodeName(drive4.ImagePath.c_str()));
  if (!chosen) return;
  const std::string message = SnoopOpenDrive4(drive4, QFile::encodeName(*chosen).toStdString());
  if (!message.empty()) Machine.Platform.ShowMessage(message);
}

void TDiskSnoopPage::RadioGroup2Click() {
  Snoop.SnoopHex = HexButton->isChecked();
  ReadAndShow();
}
