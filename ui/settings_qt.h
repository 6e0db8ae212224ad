// What the window remembers between runs, in the user's settings file
// ($XDG_CONFIG_HOME/pz80/pz80.conf): the window's place and size, the four
// drives' images, the terminal type and lines, the cursor keys, the clock,
// the "Load code at" choice, "Show Debug Out", and the folder last used for
// each kind of file.
//
// A setting is written when the user changes it (the geometry when the window
// closes), so whatever the command line set for one start is not remembered
// unless the user picks it again. Nothing is remembered before the first
// change: the window's own start values are the defaults, and "Reset
// settings" forgets everything and brings them back.
#pragma once

#include <QObject>
#include <QPalette>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <string>

#include "host/disc_drives.h"
#include "terminal/terminal_emulation.h"
#include "ui/open_dialog_qt.h"

class TWindowParts;

// The folder last used for a purpose, empty when none is remembered.
QString RememberedFolder(TFilePurpose purpose);
void RememberFolder(TFilePurpose purpose, const QString& folder);

class TWindowSettings : public QObject {
  Q_OBJECT

 public:
  // Takes the window's present state as its defaults (call it when the window
  // is built and its creation handler has run) and follows the controls whose
  // changes are remembered.
  explicit TWindowSettings(TWindowParts& form);

  // Puts the remembered settings onto the window. A remembered drive image
  // that no longer exists stays attached and is shown as not found, beside
  // its drive and in the status line. Values that make no sense are passed
  // over.
  void Restore();

  // "Reset settings": forgets every remembered setting and gives the window
  // its defaults back.
  void Reset();

  // Shows drive d's image beside its button, marked when the file is not
  // there; for an image attached, remembered or named on the command line.
  // Returns true when it is not there. No image (an empty path, "NOT
  // SELECTED") leaves the labels as they are.
  bool ShowDrive(int drive);
  // The status line for images that are not there; nothing when none.
  void ReportMissing(const std::array<bool, DiscDriveCount>& missing);

  // The user attached an image to drive d (any way: button, menu, drop,
  // "Open Disk file"): remembered and shown.
  void DriveChanged(int drive);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FollowChanges();
  void SetTerminal(TTerminalType type);
  void SetLines(const QString& lines);

  TWindowParts& form_;
  // The window's start values.
  struct TDefaults {
    TTerminalType Terminal = termVT52;
    QString Lines;  // the field's text
    int CursorKeys = 0;  // the index of "Cursor keys"
    uint32_t ClockHz = 0;  // "Clock"
    int Rows = 0;   // the terminal's rows
    int LoadChoice = 0;
    QString LoadAddress;
    bool ShowDebugOut = false;
    bool SevenBit = false;
    std::array<std::string, DiscDriveCount> DrivePaths;
    std::array<QString, DiscDriveCount> DriveNames;
    std::array<QString, DiscDriveCount> DriveFolders;
    std::array<QPalette, DiscDriveCount> FolderPalettes;
    QSize Size;
  } defaults_;
  // Each drive's image as last shown: a drive button whose dialog was
  // cancelled leaves it as it was, and nothing is remembered then.
  std::array<std::string, DiscDriveCount> shownPaths_;
};
