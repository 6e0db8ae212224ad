#include "ui/open_dialog_qt.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "ui/settings_qt.h"

namespace {

// Names come as NAME.COM as often as name.com, and the filters match case.
namespace text {
constexpr char Programs[] = "CP/M programs (*.COM *.com)";
constexpr char DiscImages[] = "Disc images (*.dsk *.raw *.img *.DSK *.RAW *.IMG)";
constexpr char LabelFiles[] = "Label files (*.LAB *.lab)";
constexpr char SymbolFiles[] = "Symbol files (*.sym *.SYM *.lbl *.LBL *.lab *.LAB *.equ *.EQU)";
constexpr char AllFiles[] = "All files (*)";
}  // namespace text

QStringList FiltersFor(TFilePurpose purpose) {
  switch (purpose) {
    case TFilePurpose::Program:
      return {QString::fromLatin1(text::Programs), QString::fromLatin1(text::AllFiles)};
    case TFilePurpose::DiscImage:
      return {QString::fromLatin1(text::DiscImages), QString::fromLatin1(text::AllFiles)};
    case TFilePurpose::Labels:
      return {QString::fromLatin1(text::LabelFiles)};
    case TFilePurpose::Symbols:
      return {QString::fromLatin1(text::SymbolFiles), QString::fromLatin1(text::AllFiles)};
    case TFilePurpose::DriveFolder:
      return {QString::fromLatin1(text::AllFiles)};
  }
  return {QString::fromLatin1(text::AllFiles)};
}

bool IsFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

}  // namespace

TDialogSetup DialogSetupFor(TFilePurpose purpose, const QString& proposedFile, const QString& lastFolder) {
  TDialogSetup setup;
  setup.NameFilters = FiltersFor(purpose);
  // A proposal without a usable folder (an empty path, "NOT SELECTED" in the
  // current folder that holds no such file) still names a folder: the
  // current one, which is where the dialog would start anyway.
  const QFileInfo proposed(proposedFile);
  const QString proposedFolder = proposedFile.isEmpty() ? QString() : proposed.absolutePath();
  // A symbol file belongs to the program loaded: its folder, when proposed,
  // comes before the folder symbols were last read from. A program proposed
  // as a folder alone ("folder/": drive A:'s folder, where the user's
  // programs are) comes before the folder programs were last loaded from.
  const bool folderOnly = purpose == TFilePurpose::Program && proposedFile.endsWith(QLatin1Char('/'));
  const bool programsOwn = (purpose == TFilePurpose::Symbols || folderOnly) && IsFolder(proposedFolder);
  if (IsFolder(lastFolder) && !programsOwn) {
    setup.Folder = QDir(lastFolder).absolutePath();
  } else if (IsFolder(proposedFolder)) {
    setup.Folder = proposedFolder;
  }
  // The proposed name only where it belongs: in its own folder.
  if (!setup.Folder.isEmpty() && setup.Folder == proposedFolder) setup.File = proposed.fileName();
  return setup;
}

std::optional<QString> TOpenDialog::Execute(QWidget* parent, const QString& proposedFile,
                                            TFilePurpose purpose) {
  LastSetup = DialogSetupFor(purpose, proposedFile, RememberedFolder(purpose));
  if (Preset) {
    std::optional<QString> preset = std::move(Preset);
    Preset.reset();
    return preset;
  }

  std::optional<QString> chosen;
  if (Chooser) {
    chosen = Chooser(proposedFile);
  } else {
    const bool folder = purpose == TFilePurpose::DriveFolder;
    QFileDialog dialog(parent);
    // Qt's own dialog behaves the same under every desktop (and under Xvfb).
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (folder) dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setSizeGripEnabled(true);
    if (!folder) {
      dialog.setNameFilters(LastSetup.NameFilters);
      dialog.selectNameFilter(LastSetup.NameFilters.first());
    }
    if (!LastSetup.Folder.isEmpty()) dialog.setDirectory(LastSetup.Folder);
    if (!LastSetup.File.isEmpty()) dialog.selectFile(LastSetup.File);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    const QFileInfo file(files.first());
    if (!file.exists() || file.isDir() != folder) return std::nullopt;
    chosen = file.absoluteFilePath();
  }
  if (chosen) RememberFolder(purpose, QFileInfo(*chosen).absolutePath());
  return chosen;
}
