// TDiskSnoopPage: the "Disk snoop" page of the main window. It shows one
// 128-byte sector of the current drive's image, in hexadecimal or as
// characters, steps through sectors and tracks, and can point drive #4 at an
// image file so that an image can be looked at without running anything.
#pragma once

#include <QWidget>

#include "ui/disk_snoop.h"

class QPlainTextEdit;
class QRadioButton;
struct TMachine;
struct TOpenDialog;

class TDiskSnoopPage : public QWidget {
  Q_OBJECT

 public:
  TDiskSnoopPage(TMachine& machine, TOpenDialog& dialog, QWidget* parent = nullptr);

  // Track, sector and view of the sector shown next; the buttons change it.
  TDiskSnoop Snoop;

  // "Disk read": reads the record at Snoop from the current drive and shows
  // it; on a read error tells the user and keeps what Memo2 showed.
  void ReadAndShow();

 private slots:
  void btnDiskReadClick();
  void btnNextSectorClick();      // "S >>"
  void btnPreviousSectorClick();  // "<< S"
  void btnNextTrackClick();       // "T >>"
  void btnPreviousTrackClick();   // "<< T"
  void btnOpenDiskFileClick();
  void RadioGroup2Click();

 private:
  TMachine& Machine;
  TOpenDialog& Dialog;
  QPlainTextEdit* Memo2 = nullptr;
  QRadioButton* HexButton = nullptr;
};
