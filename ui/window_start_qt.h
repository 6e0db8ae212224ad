// The window started from a command line, and files dropped on it. Both use
// a file exactly as if the user had picked it in the open dialog of a drive
// button or of "Load Z80 Machine Code", so a dropped or named file goes
// through everything a picked one does.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QMimeData;
class QWidget;
class TWindowParts;
enum class TFolderBox;
struct TStartOptions;

// Loads the program as if picked by "Load Z80 Machine Code", at the address
// "Load code at" gives, PC from "Set Z80 Program counter"'s field. Returns
// whether it was loaded (a failure has been shown to the user).
bool LoadProgram(TWindowParts& form, const QString& file);

// The remembered settings, then the command line over them for this start
// only; shows the window, and starts the program when --run asks for it.
void StartWindow(TWindowParts& form, const TStartOptions& options);
// The folder box at a start: shown, unless the command line names a program
// (whose --run it would hold up until the box was closed).
TFolderBox FolderBoxFor(const TStartOptions& options);

// Drops of files from a file manager: onto a drive button, an image for that
// drive; anywhere else on the window, a program to load (or, by its name, a
// disc image for drive #4). Set up once, when the window is built.
void AcceptFileDrops(TWindowParts& form);

// The file of a drag that carries exactly one local file.
std::optional<QString> SingleLocalFile(const QMimeData* data);

// Takes drags of one local file on its widget and hands the file over when
// it is dropped.
class TFileDrop : public QObject {
  Q_OBJECT

 public:
  TFileDrop(QWidget* target, std::function<void(const QString& file)> dropped);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(const QString&)> dropped_;
};
