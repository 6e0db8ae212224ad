#include "ui/disk_snoop_page_qt.h"

#include <QButtonGroup>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "host/machine.h"
#include "ui/form_controls_qt.h"
#include "ui/open_dialog_qt.h"

using namespace form_controls;

TDiskSnoopPage::TDiskSnoopPage(TMachine& machine, TOpenDialog& dialog, QWidget* parent)
    : QWidget(parent), Machine(machine), Dialog(dialog) {
  setObjectName("DiskSnoopPage");

  Memo2 = ViewMemo(this, "Memo2");
  Memo2->setGeometry(0, 0, 329, 265);

  connect(Button(this, "btnPreviousTrack", "<< T", 32, 280, 43, 25), &QPushButton::clicked, this,
          &TDiskSnoopPage::btnPreviousTrackClick);
  connect(Button(this, "btnPreviousSector", "<< S", 80, 280, 41, 25), &QPushButton::clicked, this,
          &TDiskSnoopPage::btnPreviousSectorClick);
  connect(Button(this, "btnDiskRead", "Disk read", 128, 280, 75, 25), &QPushButton::clicked, this,
          &TDiskSnoopPage::btnDiskReadClick);
  connect(Button(this, "btnNextSector", "S >>", 208, 280, 40, 25), &QPushButton::clicked, this,
          &TDiskSnoopPage::btnNextSectorClick);
  connect(Button(this, "btnNextTrack", "T >>", 252, 280, 40, 25), &QPushButton::clicked, this,
          &TDiskSnoopPage::btnNextTrackClick);
  connect(Button(this, "btnOpenDiskFile", "Open Disk file", 40, 344, 95, 25),
          &QPushButton::clicked, this, &TDiskSnoopPage::btnOpenDiskFileClick);

  HexButton = HexAsciiGroup(this, "RadioGroup2", "Show as", "Hex", "Ascii", QRect(216, 327, 97, 64), 80);
  connect(HexButton->group(), &QButtonGroup::buttonClicked, this, &TDiskSnoopPage::RadioGroup2Click);

  setMinimumSize(329, 391);
}

void TDiskSnoopPage::ReadAndShow() {
  const TSnoopResult result = SnoopRead(Machine.DiscDrives, Machine.CurrentDrive, Snoop);
  if (!result.Error.empty()) {
    Machine.Platform.ShowError(result.Error);
    return;
  }
  ShowLines(Memo2, result.Lines);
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
      Dialog.Execute(this, QFile::decodeName(drive4.ImagePath.c_str()), TFilePurpose::DiscImage);
  if (!chosen) return;
  const std::string message = SnoopOpenDrive4(drive4, QFile::encodeName(*chosen).toStdString());
  if (!message.empty()) {
    Machine.Platform.ShowError(message);
    return;
  }
  // As a drive button does: an image of the wrong size is said at once.
  ShowImageSizeNote(Machine.Output, 0, drive4.ImagePath);
}

void TDiskSnoopPage::RadioGroup2Click() {
  Snoop.SnoopHex = HexButton->isChecked();
  ReadAndShow();
}
