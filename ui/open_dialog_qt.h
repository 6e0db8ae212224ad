// OpenDialog1: the one open-file dialog shared by "Load Z80 Machine Code",
// the drive buttons and "Open Disk file". Each use names its purpose, which
// gives the dialog its filters (programs, disc images, label or symbol files) and its
// start folder: the folder last used for that purpose, remembered between
// runs, else the proposed file's folder. The chosen file must exist. Tests set
// Chooser to answer without a dialog.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// DriveFolder asks for a folder (a drive's "Folder..."), the others for a file.
enum class TFilePurpose { Program, DiscImage, Labels, Symbols, DriveFolder };

// What a dialog shows when it opens: its name filters (the first one chosen),
// the folder it starts in (empty: the current folder) and the file name it
// proposes there (empty: none).
struct TDialogSetup {
  QStringList NameFilters;
  QString Folder;
  QString File;
};

// The setup for a purpose. lastFolder is the folder last used for it (empty
// when none is remembered); a folder that no longer exists is passed over.
TDialogSetup DialogSetupFor(TFilePurpose purpose, const QString& proposedFile, const QString& lastFolder);

struct TOpenDialog {
  // Answers for the dialog when set: given the proposed file, the chosen file
  // or nothing for Cancel.
  std::function<std::optional<QString>(const QString& proposedFile)> Chooser;

  // Taken by the next Execute, once, instead of asking anybody: a file
  // dropped on the window or named on its command line, so that it is used
  // exactly as if it had been picked. Its folder is not remembered.
  std::optional<QString> Preset;

  // The setup of the last Execute (what the dialog offered, or would have).
  TDialogSetup LastSetup;

  // Shows the dialog (or asks Chooser) with proposedFile as the proposed file
  // name; returns the chosen existing file, or nothing when cancelled. The
  // chosen file's folder is remembered for the purpose. For DriveFolder it
  // returns an existing folder, and remembers the one it lies in.
  std::optional<QString> Execute(QWidget* parent, const QString& proposedFile, TFilePurpose purpose);
};
