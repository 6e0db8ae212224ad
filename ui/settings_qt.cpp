#include "ui/settings_qt.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPalette>
#include <QPushButton>
#include <QSettings>

#include "host/machine.h"
#include "host/pacing.h"
#include "terminal/deft_edit_qt.h"
#include "ui/disk_snoop.h"
#include "ui/startup_options.h"
#include "ui/window_parts_qt.h"
#include "text/text.h"

namespace {

// The settings file and its keys.
namespace key {
constexpr char Organisation[] = "pz80";
constexpr char Application[] = "pz80";
constexpr char Geometry[] = "window/geometry";
constexpr char DockState[] = "window/docks";  // where the debugger dock is, and whether it is shown
constexpr char Terminal[] = "terminal/type";
constexpr char Lines[] = "terminal/lines";
constexpr char CursorKeys[] = "terminal/cursorKeys";
constexpr char Clock[] = "machine/clock";
constexpr char SevenBit[] = "terminal/sevenBit";
constexpr char LoadChoice[] = "load/choice";
constexpr char LoadAddress[] = "load/address";
constexpr char ShowDebugOut[] = "debug/showDebugOut";
constexpr const char* Drives[DiscDriveCount] = {"drives/4", "drives/5", "drives/9", "drives/10"};
constexpr char ProgramFolder[] = "folders/programs";
constexpr char ImageFolder[] = "folders/discImages";
constexpr char LabelFolder[] = "folders/labels";
constexpr char SymbolFolder[] = "folders/symbols";
constexpr char DriveFolderFolder[] = "folders/driveFolders";  // where a drive's folder was last picked
}  // namespace key

// The window's words.
namespace text {
constexpr char NotFound[] = "not found ";
constexpr char ImagesNotFound[] = "Disc image not found: ";
constexpr char SettingsReset[] = "Settings reset to their defaults";
}  // namespace text

// The folder label of an image that is not there.
const QColor MissingColor(0xB0, 0x00, 0x00);

// The one store; QSettings writes it back when it goes out of scope.
class TStore : public QSettings {
 public:
  TStore() : QSettings(QString::fromLatin1(key::Organisation), QString::fromLatin1(key::Application)) {}
};

const char* FolderKey(TFilePurpose purpose) {
  switch (purpose) {
    case TFilePurpose::Program: return key::ProgramFolder;
    case TFilePurpose::DiscImage: return key::ImageFolder;
    case TFilePurpose::Labels: return key::LabelFolder;
    case TFilePurpose::Symbols: return key::SymbolFolder;
    case TFilePurpose::DriveFolder: return key::DriveFolderFolder;
  }
  return key::ProgramFolder;
}

QString Key(const char* name) { return QString::fromLatin1(name); }

// A value written by hand or by another program may be anything.
bool ReadBool(const QVariant& value, bool& result) {
  const QString s = value.toString();
  if (s == QLatin1String("true")) result = true;
  else if (s == QLatin1String("false")) result = false;
  else return false;
  return true;
}

bool IsHexAddress(const QString& s) {
  uint16_t ignored;
  return ParseAddressArgument(s.toStdString(), ignored);
}

}  // namespace

QString RememberedFolder(TFilePurpose purpose) { return TStore().value(Key(FolderKey(purpose))).toString(); }

void RememberFolder(TFilePurpose purpose, const QString& folder) {
  TStore().setValue(Key(FolderKey(purpose)), folder);
}

TWindowSettings::TWindowSettings(TWindowParts& form) : QObject(&form.Window()), form_(form) {
  setObjectName(QStringLiteral("WindowSettings"));
  defaults_.Terminal = form.WindowMachine().Terminal.TerminalType;
  defaults_.Lines = form.DeftEdit1->text();
  defaults_.CursorKeys = form.CursorKeysBox->currentIndex();
  defaults_.ClockHz = form.WindowMachine().Pacing.ClockHz;
  defaults_.Rows = form.WindowMachine().CRT.ScreenSizeY;
  defaults_.LoadChoice = form.LoadCodeAddress->checkedId();
  defaults_.LoadAddress = form.Edit9->text();
  defaults_.ShowDebugOut = form.ShowDebugOut->isChecked();
  defaults_.SevenBit = form.SevenBitBox->isChecked();
  for (int d = 0; d < DiscDriveCount; ++d) {
    defaults_.DrivePaths[d] = form.WindowMachine().DiscDrives[d].ImagePath;
    shownPaths_[d] = defaults_.DrivePaths[d];
    defaults_.DriveNames[d] = form.DriveNameLabels[d]->text();
    defaults_.DriveFolders[d] = form.DriveFolderLabels[d]->text();
    defaults_.FolderPalettes[d] = form.DriveFolderLabels[d]->palette();
  }
  defaults_.Size = form.Window().size();
  FollowChanges();
}

// ---- remembering what the user changes ---------------------------------------------

void TWindowSettings::FollowChanges() {
  // Connected after the window's own handlers, so these run after them and
  // see what they did.
  connect(form_.RadioGroup3, &QButtonGroup::idClicked, this, [](int id) {
    if (id < termNone || id > termTerak) return;
    const char* name = TerminalArgumentName(static_cast<TTerminalType>(id));
    TStore().setValue(Key(key::Terminal), QString::fromLatin1(name));
  });
  connect(form_.CursorKeysBox, &QComboBox::activated, this, [](int index) {
    if (index < 0 || index >= CursorKeysCount) return;
    const char* name = CursorKeysArgumentName(static_cast<TCursorKeys>(index));
    TStore().setValue(Key(key::CursorKeys), QString::fromLatin1(name));
  });
  connect(form_.ClockBox, &QComboBox::activated, this, [this](int index) {
    if (index < 0) return;
    const uint32_t hz = form_.ClockBox->itemData(index).toUInt();
    TStore().setValue(Key(key::Clock), QString::fromStdString(ClockArgumentText(hz)));
  });
  connect(form_.DeftEdit1, &TDeftEdit::keyReleased, this, [this](int qtKey) {
    if (qtKey != Qt::Key_Return && qtKey != Qt::Key_Enter) return;
    // Only a number the terminal took.
    const int32_t lines = ParseDecimal(form_.DeftEdit1->text().toStdString());
    if (lines == form_.WindowMachine().CRT.ScreenSizeY) TStore().setValue(Key(key::Lines), lines);
  });
  connect(form_.LoadCodeAddress, &QButtonGroup::idClicked, this,
          [](int id) { TStore().setValue(Key(key::LoadChoice), id); });
  connect(form_.Edit9, &QLineEdit::textEdited, this,
          [](const QString& text) { TStore().setValue(Key(key::LoadAddress), text); });
  connect(form_.ShowDebugOut, &QCheckBox::clicked, this,
          [](bool on) { TStore().setValue(Key(key::ShowDebugOut), on); });
  connect(form_.SevenBitBox, &QCheckBox::clicked, this, [](bool on) { TStore().setValue(Key(key::SevenBit), on); });

  static const char* const items[DiscDriveCount] = {"N41", "N51", "N91", "N101"};
  for (int d = 0; d < DiscDriveCount; ++d) {
    connect(form_.DriveButtons[d], &QPushButton::clicked, this, [this, d] { DriveChanged(d); });
    if (auto* item = form_.Window().findChild<QAction*>(QString::fromLatin1(items[d])))
      connect(item, &QAction::triggered, this, [this, d] { DriveChanged(d); });
  }
  // "Open Disk file" on the "Disk snoop" page puts its image in drive #4.
  if (auto* open = form_.Window().findChild<QPushButton*>(QStringLiteral("btnOpenDiskFile")))
    connect(open, &QPushButton::clicked, this, [this] { DriveChanged(0); });

  form_.Window().installEventFilter(this);
}

bool TWindowSettings::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &form_.Window() && event->type() == QEvent::Close) {
    TStore().setValue(Key(key::Geometry), form_.Window().saveGeometry());
    TStore().setValue(Key(key::DockState), form_.Window().saveState());
  }
  return QObject::eventFilter(watched, event);
}

void TWindowSettings::DriveChanged(int drive) {
  const std::string& path = form_.WindowMachine().DiscDrives[drive].ImagePath;
  // A cancelled dialog changes nothing.
  if (path == shownPaths_[drive]) return;
  // Drive #10's cancelled dialog leaves a name that cannot be opened: no
  // image, which is what an empty path is too.
  const QString remembered = path == DriveNotSelected ? QString() : QString::fromStdString(path);
  TStore().setValue(Key(key::Drives[drive]), remembered);
  std::array<bool, DiscDriveCount> missing{};
  missing[drive] = ShowDrive(drive);
  ReportMissing(missing);
}

// ---- showing drives ------------------------------------------------------------------

bool TWindowSettings::ShowDrive(int drive) {
  const std::string& stored = form_.WindowMachine().DiscDrives[drive].ImagePath;
  QLabel* name = form_.DriveNameLabels[drive];
  QLabel* folder = form_.DriveFolderLabels[drive];
  shownPaths_[drive] = stored;
  folder->setPalette(defaults_.FolderPalettes[drive]);
  if (stored.empty() || stored == DriveNotSelected) return false;
  const QString path = QString::fromStdString(stored);
  name->setToolTip(path);
  folder->setToolTip(path);
  if (QFileInfo(path).isFile()) {
    // The drive button's handler has shown a picked image already (and
    // whatever it says about it); "Open Disk file" does not.
    if (name->text() != TWindowParts::DriveNameText(path)) {
      name->setText(TWindowParts::DriveNameText(path));
      folder->setText(TWindowParts::DriveFolderText(path));
    }
    return false;
  }
  name->setText(TWindowParts::DriveNameText(path));
  folder->setText(QString::fromLatin1(text::NotFound) + TWindowParts::DriveFolderText(path));
  QPalette red = folder->palette();
  red.setColor(QPalette::WindowText, MissingColor);
  folder->setPalette(red);
  return true;
}

void TWindowSettings::ReportMissing(const std::array<bool, DiscDriveCount>& missing) {
  std::string status;
  for (int d = 0; d < DiscDriveCount; ++d) {
    if (!missing[d]) continue;
    status += status.empty() ? text::ImagesNotFound : ", ";
    status += DriveName(d) + " " + form_.WindowMachine().DiscDrives[d].ImagePath;
  }
  if (!status.empty()) form_.WindowMachine().Output.ShowStatus(status);
}

// ---- restoring and resetting ---------------------------------------------------------

void TWindowSettings::SetTerminal(TTerminalType type) {
  if (QAbstractButton* button = form_.RadioGroup3->button(type)) button->setChecked(true);
  form_.RadioGroup3Click();
}

void TWindowSettings::SetLines(const QString& lines) {
  form_.DeftEdit1->setText(lines);
  form_.DeftEdit1KeyUp(Qt::Key_Return);
}

void TWindowSettings::Restore() {
  TStore store;
  TTerminalType type;
  if (ParseTerminalName(store.value(Key(key::Terminal)).toString().toStdString(), type)) SetTerminal(type);
  TCursorKeys keys;
  if (ParseCursorKeysName(store.value(Key(key::CursorKeys)).toString().toStdString(), keys))
    form_.CursorKeysBox->setCurrentIndex(static_cast<int>(keys));

  uint32_t hz = 0;
  if (ParseClock(store.value(Key(key::Clock)).toString().toStdString(), hz)) form_.SetClock(hz);

  bool ok = false;
  const int lines = store.value(Key(key::Lines)).toInt(&ok);
  if (ok && lines >= MinTerminalLines && lines <= MaxTerminalLines) SetLines(QString::number(lines));

  const int choice = store.value(Key(key::LoadChoice)).toInt(&ok);
  if (ok) {
    if (QAbstractButton* button = form_.LoadCodeAddress->button(choice)) button->setChecked(true);
  }
  const QString address = store.value(Key(key::LoadAddress)).toString();
  if (IsHexAddress(address)) form_.Edit9->setText(address);

  bool sevenBit;
  if (ReadBool(store.value(Key(key::SevenBit)), sevenBit)) {
    form_.SevenBitBox->setChecked(sevenBit);
    form_.SevenBitBoxClick(sevenBit);
  }

  bool debug;
  if (ReadBool(store.value(Key(key::ShowDebugOut)), debug)) {
    form_.ShowDebugOut->setChecked(debug);
    form_.ShowDebugOutClick();
  }

  std::array<bool, DiscDriveCount> missing{};
  for (int d = 0; d < DiscDriveCount; ++d) {
    if (!store.contains(Key(key::Drives[d]))) continue;
    const QString path = store.value(Key(key::Drives[d])).toString();
    if (path.isEmpty()) {
      form_.WindowMachine().DiscDrives[d].ImagePath.clear();
      shownPaths_[d].clear();
      form_.DriveNameLabels[d]->setText(defaults_.DriveNames[d]);
      form_.DriveFolderLabels[d]->setText(defaults_.DriveFolders[d]);
      continue;
    }
    // As if picked again with the drive's button.
    form_.AttachImage(d, path);
    missing[d] = ShowDrive(d);
  }
  ReportMissing(missing);

  // Last: the terminal's lines may have sized the window.
  if (store.contains(Key(key::Geometry))) form_.Window().restoreGeometry(store.value(Key(key::Geometry)).toByteArray());
  if (store.contains(Key(key::DockState))) form_.Window().restoreState(store.value(Key(key::DockState)).toByteArray());
}

void TWindowSettings::Reset() {
  TStore().clear();

  SetTerminal(defaults_.Terminal);
  form_.CursorKeysBox->setCurrentIndex(defaults_.CursorKeys);
  form_.SetClock(defaults_.ClockHz);
  // The terminal gets its start rows back the way the field gives rows, and
  // the field its start text, which the window does not apply at start.
  if (form_.WindowMachine().CRT.ScreenSizeY != defaults_.Rows) SetLines(QString::number(defaults_.Rows));
  form_.DeftEdit1->setText(defaults_.Lines);
  if (QAbstractButton* button = form_.LoadCodeAddress->button(defaults_.LoadChoice)) button->setChecked(true);
  form_.Edit9->setText(defaults_.LoadAddress);
  form_.SevenBitBox->setChecked(defaults_.SevenBit);
  form_.SevenBitBoxClick(defaults_.SevenBit);
  form_.ShowDebugOut->setChecked(defaults_.ShowDebugOut);
  form_.ShowDebugOutClick();
  for (int d = 0; d < DiscDriveCount; ++d) {
    form_.WindowMachine().DiscDrives[d].ImagePath = defaults_.DrivePaths[d];
    shownPaths_[d] = defaults_.DrivePaths[d];
    form_.DriveNameLabels[d]->setToolTip(QString());
    form_.DriveFolderLabels[d]->setToolTip(QString());
    form_.DriveFolderLabels[d]->setPalette(defaults_.FolderPalettes[d]);
    form_.DriveNameLabels[d]->setText(defaults_.DriveNames[d]);
    form_.DriveFolderLabels[d]->setText(defaults_.DriveFolders[d]);
  }
  form_.Window().setWindowState(form_.Window().windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
  // The window's least size follows the terminal's rows once the layouts
  // have seen them; a taller least size would hold the window taller.
  for (QWidget* w : {form_.Window().centralWidget(), static_cast<QWidget*>(&form_.Window())})
    if (w && w->layout()) w->layout()->activate();
  form_.Window().resize(defaults_.Size);
  form_.WindowMachine().Output.ShowStatus(text::SettingsReset);
}
