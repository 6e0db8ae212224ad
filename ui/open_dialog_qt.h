// OpenDialog1: the one open-file dialog shared by "Load Z80 Machine Code",
// the drive buttons and "Open Disk file". Filter "raw|*.raw|com|*.com|any|*.*"
// (first choice preselected), the chosen file must exist, initial folder is
// the proposed file's folder. Tests set Chooser to answer without a dialog.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

struct TOpenDialog {
  // Answers for the dialog when set: given the proposed file, the chosen file
  // or nothing for Cancel.
  std::function<std::optional<QString>(const QString& proposedFile)> Chooser;
  // The dialog's choices of files, the first preselected; empty: raw, com, any.
  QStringList NameFilters;

  // Shows the dialog (or asks Chooser) with proposedFile as the proposed file
  // name; returns the chosen existing file, or nothing when cancelled.
  std::optional<QString> Execute(QWidget* parent, const QString& proposedFile);
};
