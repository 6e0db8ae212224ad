#include "ui/window_parts_qt.h"

#include <QFileInfo>

#include "ui/open_dialog_qt.h"

namespace {
constexpr char In[] = "in ";
}  // namespace

QString TWindowParts::DriveNameText(const QString& path) { return QFileInfo(path).fileName(); }

QString TWindowParts::DriveFolderText(const QString& path) {
  QString folder = QFileInfo(path).absolutePath();
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return QString::fromLatin1(In) + folder;
}

void TWindowParts::AttachImage(int drive, const QString& file) {
  if (drive < 0 || drive >= DiscDriveCount) return;
  FileDialog().Preset = file;
  AttachDrive(drive);
  FileDialog().Preset.reset();
}
