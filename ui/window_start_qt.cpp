#include "ui/window_start_qt.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "host/machine.h"
#include "terminal/deft_edit_qt.h"
#include "ui/settings_qt.h"
#include "ui/startup_options.h"
#include "ui/open_dialog_qt.h"
#include "ui/window_parts_qt.h"
#include "text/text.h"

namespace {

// The address "Load code at" gives.
uint16_t ChosenLoadAddress(const TWindowParts& form) {
  switch (form.LoadCodeAddress->checkedId()) {
    case LoadAtZero: return ZeroLoadAddress;
    // The field as "Load Z80 Machine Code" reads it ("$0200", "0x0200" ...);
    // text it would refuse starts the program at 0000h, as an empty field.
    case LoadAtField: {
      const THexField field = ParseHexField(form.Edit9->text().toStdString(), 0xFFFF);
      return field.Ok() ? static_cast<uint16_t>(field.Value) : 0;
    }
    default: return CpmLoadAddress;
  }
}

// Files named on the command line, relative to the folder pz80 was started
// in, are shown and used with their whole path, as picked ones are.
QString Absolute(const std::string& file) { return QFileInfo(QString::fromStdString(file)).absoluteFilePath(); }

}  // namespace

bool LoadProgram(TWindowParts& form, const QString& file) {
  // A load that succeeds names the label file after the program; one that
  // fails leaves the name as it was.
  std::string before = std::move(form.WindowMachine().LabelFileName);
  form.WindowMachine().LabelFileName.clear();
  form.FileDialog().Preset = file;
  form.btnLoadCodeClick();
  form.FileDialog().Preset.reset();
  if (!form.WindowMachine().LabelFileName.empty()) return true;
  form.WindowMachine().LabelFileName = std::move(before);
  return false;
}

TFolderBox FolderBoxFor(const TStartOptions& options) {
  return options.Program.empty() ? TFolderBox::Show : TFolderBox::Skip;
}

void StartWindow(TWindowParts& form, const TStartOptions& options) {
  form.Settings->Restore();

  if (options.TerminalGiven) {
    if (QAbstractButton* button = form.RadioGroup3->button(options.Terminal)) button->setChecked(true);
    form.RadioGroup3Click();
  }
  if (options.ClockGiven) form.SetClock(options.ClockHz);
  if (options.Lines != 0) {
    form.DeftEdit1->setText(QString::number(options.Lines));
    form.DeftEdit1KeyUp(Qt::Key_Return);
  }

  std::array<bool, DiscDriveCount> missing{};
  for (int d = 0; d < DiscDriveCount; ++d) {
    if (options.Drives[d].empty()) continue;
    form.AttachImage(d, Absolute(options.Drives[d]));
    missing[d] = form.Settings->ShowDrive(d);
  }
  form.Settings->ReportMissing(missing);
  // Folder drives, for this start only (the window remembers no folders).
  for (int d = 0; d < CpmDriveCount; ++d) {
    const TFolderDrive& folder = options.Dirs[d];
    if (folder.Attached()) form.UseFolder(d, Absolute(folder.Path), folder.ReadOnly);
  }

  bool loaded = false;
  if (!options.Program.empty()) {
    if (options.LoadGiven) {
      const int choice = options.Load == CpmLoadAddress    ? LoadAtCpm
                         : options.Load == ZeroLoadAddress ? LoadAtZero
                                                           : LoadAtField;
      form.LoadCodeAddress->button(choice)->setChecked(true);
      if (choice == LoadAtField) form.Edit9->setText(QString::fromStdString(HexWord(options.Load)));
    }
    // A program named on the command line starts where it is loaded, unless
    // --pc says otherwise.
    const uint16_t pc = options.PCGiven ? options.PC : ChosenLoadAddress(form);
    form.Edit2->setText(QString::fromStdString(HexWord(pc)));
    loaded = LoadProgram(form, Absolute(options.Program));
  }

  form.Window().show();
  // A dock left floating comes back as a window of its own, shown before the
  // main window, which the window manager then puts over it: once the main
  // window is up, the dock is raised over it, where the user left it.
  QTimer::singleShot(0, &form.Window(), [&form] {
    for (QDockWidget* dock : form.Window().findChildren<QDockWidget*>())
      if (dock->isFloating() && dock->isVisible()) dock->raise();
  });
  // The run starts once the window is up and its event loop runs, as if
  // "Run Z80" had been pressed.
  if (options.Run && loaded) QTimer::singleShot(0, &form.Window(), [&form] { form.btnRunZ80Click(); });
}

// ---- drag and drop -------------------------------------------------------------------

std::optional<QString> SingleLocalFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.first().isLocalFile()) return std::nullopt;
  const QString file = urls.first().toLocalFile();
  if (file.isEmpty()) return std::nullopt;
  return file;
}

TFileDrop::TFileDrop(QWidget* target, std::function<void(const QString&)> dropped)
    : QObject(target), dropped_(std::move(dropped)) {
  target->setAcceptDrops(true);
  target->installEventFilter(this);
}

bool TFileDrop::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      if (SingleLocalFile(drag->mimeData())) {
        drag->acceptProposedAction();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const std::optional<QString> file = SingleLocalFile(drop->mimeData());
      if (!file) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
      // Done once the drag is over: what the drop does may show a message
      // box, which must not open inside the drag.
      QTimer::singleShot(0, this, [this, f = *file] { dropped_(f); });
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

void AcceptFileDrops(TWindowParts& form) {
  for (int d = 0; d < DiscDriveCount; ++d) {
    // A folder dropped on a drive button is its "Folder...".
    auto dropped = [&form, d](const QString& file) {
      if (QFileInfo(file).isDir()) {
        if (form.UseFolder(d, file, false)) form.Settings->DriveChanged(d);
        return;
      }
      form.AttachImage(d, file);
      form.Settings->DriveChanged(d);
    };
    new TFileDrop(form.DriveButtons[d], dropped);
    new TFileDrop(form.FolderButtons[d], dropped);
  }
  new TFileDrop(&form.Window(), [&form](const QString& file) {
    if (IsDiscImageName(file.toStdString())) {
      form.AttachImage(0, file);
      form.Settings->DriveChanged(0);
    } else {
      LoadProgram(form, file);
    }
  });
}
