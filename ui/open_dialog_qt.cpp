#include "ui/open_dialog_qt.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

std::optional<QString> TOpenDialog::Execute(QWidget* parent, const QString& proposedFile) {
  if (Chooser) return Chooser(proposedFile);

  QFileDialog dialog(parent);
  // Qt's own dialog behaves the same under every desktop (and under Xvfb).
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setSizeGripEnabled(true);
  // Disc images come as NAME.RAW as often as name.raw.
  const QStringList filters = !NameFilters.isEmpty()
                                  ? NameFilters
                                  : QStringList{QStringLiteral("raw (*.raw *.RAW)"),
                                                QStringLiteral("com (*.com *.COM)"), QStringLiteral("any (*)")};
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.first());

  // Start in the proposed file's folder; a proposal without a usable folder
  // (an empty path, "NOT SELECTED") leaves the dialog in the current folder.
  const QFileInfo proposed(proposedFile);
  if (!proposedFile.isEmpty()) {
    const QDir folder = proposed.absoluteDir();
    if (folder.exists()) dialog.setDirectory(folder);
    if (!proposed.fileName().isEmpty()) dialog.selectFile(proposed.fileName());
  }

  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  const QFileInfo file(chosen.first());
  if (!file.exists() || file.isDir()) return std::nullopt;
  return file.absoluteFilePath();
}
