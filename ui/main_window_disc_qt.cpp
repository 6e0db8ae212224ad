// The main window's "DISC" page: the drives (images and folders), "Load Z80
// Machine Code" and where it loads, the terminal type, lines and keys.

#include "ui/main_window_qt.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "host/command_tail.h"
#include "host/loader.h"
#include "platform/platform_qt.h"
#include "terminal/crt_widget_qt.h"
#include "platform/cursor_keys.h"
#include "terminal/deft_edit_qt.h"
#include "ui/form_controls_qt.h"
#include "ui/main_window_form_qt.h"
#include "ui/settings_qt.h"
#include "ui/startup_options.h"

using namespace form_controls;
using namespace main_window_form;

namespace {

namespace text {
constexpr char TerminalIs[] = "Terminal = ";
constexpr char NoImage[] = "no image";
constexpr char FolderIn[] = "folder in ";
constexpr char ReadOnlyFolderIn[] = "read-only folder in ";
constexpr char FolderButton[] = "Folder...";
constexpr char FolderTip[] =
    "Make this drive a host folder: CP/M programs run as commands find their files there "
    "(the BDOS serves them; the BIOS sees no disc)";
constexpr char CommandTailTip[] =
    "The program's command line, as typed after its name at CP/M's prompt: the tail at 0080h "
    "and the names in the FCBs at 005Ch and 006Ch";
constexpr char CommandTailHint[] = "command tail";
constexpr char NoFolder[] = "Cannot use folder ";
constexpr char NotAFolder[] = ": it is not a folder";
constexpr char SevenBit[] = "7-bit terminal (bit 7 cleared, as CP/M's)";
constexpr char SevenBitTip[] =
    "Characters 80h-FFh show without bit 7, as on a CP/M terminal; unticked, as Latin-1 letters";
constexpr char FieldLoadAddress[] = "Load address";
constexpr char FieldProgramCounter[] = "Program counter";
}  // namespace text

// A radio group: a captioned box whose items fill its columns top to bottom,
// evenly spread, with the item index kept by the returned button group.
QButtonGroup* RadioGroup(QGroupBox* box, const QStringList& items, int columns, int selected) {
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(4, 2, 2, 2);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(0);
  auto* buttons = new QButtonGroup(box);
  buttons->setObjectName(box->objectName() + QStringLiteral("Items"));
  const int perColumn = (static_cast<int>(items.size()) + columns - 1) / columns;
  for (int i = 0; i < items.size(); ++i) {
    auto* radio = new QRadioButton(items[i], box);
    radio->setChecked(i == selected);
    buttons->addButton(radio, i);
    grid->addWidget(radio, i % perColumn, i / perColumn);
  }
  return buttons;
}

}  // namespace

void TForm1::BuildDiscPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  QGroupBox* group3 = Group(page, "GroupBox3", "Virtual disc drives");
  group3->setFixedHeight(145);
  layout->addWidget(group3);
  static const char* const buttonNames[DiscDriveCount] = {"btnDrive4", "btnDrive5", "btnDrive9",
                                                          "btnDrive10"};
  static const char* const buttonCaptions[DiscDriveCount] = {"Drive #4:", "Drive #5:", "Drive #9:",
                                                             "Drive #10:"};
  static const char* const nameLabels[DiscDriveCount] = {"Label2", "Label9", "Label11", "Label12"};
  // Drive #4 names its default image when the program first selects it; the
  // others have none until one is attached.
  static const char* const nameCaptions[DiscDriveCount] = {"Not selected", text::NoImage, text::NoImage,
                                                           text::NoImage};
  static const char* const folderLabels[DiscDriveCount] = {"Label16", "Label17", "Label18",
                                                           "Label19"};
  void (TForm1::*const handlers[DiscDriveCount])() = {&TForm1::btnDrive4Click, &TForm1::btnDrive5Click,
                                                      &TForm1::btnDrive9Click, &TForm1::btnDrive10Click};
  QFont bold = WindowFont();
  bold.setPixelSize(13);
  bold.setBold(true);
  static const char* const folderButtons[DiscDriveCount] = {"btnFolder4", "btnFolder5", "btnFolder9",
                                                            "btnFolder10"};
  for (int i = 0; i < DiscDriveCount; ++i) {
    const int y = 16 + 32 * i;
    DriveButtons[i] = Button(group3, buttonNames[i], buttonCaptions[i], 8, y, 121, 25);
    connect(DriveButtons[i], &QPushButton::clicked, this, handlers[i]);
    QLabel* name = Label(group3, nameLabels[i], nameCaptions[i], 136, y);
    name->setFont(bold);
    name->resize(128, 16);
    DriveNameLabels[i] = name;
    // A folder too long for the label is cut in its middle, with "...": its
    // start and its last folder stay on view (the tooltip has it whole).
    auto* folder = Place(new TElidedLabel(group3), folderLabels[i], 136, y + 16, 128, 14);
    folder->Elide = Qt::ElideMiddle;
    DriveFolderLabels[i] = folder;
    // A folder instead of an image, at the end of the drive's row.
    FolderButtons[i] = Button(group3, folderButtons[i], text::FolderButton, 266, y, 60, 25);
    FolderButtons[i]->setToolTip(QString::fromLatin1(text::FolderTip));
    connect(FolderButtons[i], &QPushButton::clicked, this, [this, i] { AttachFolder(i); });
  }

  QGroupBox* group4 = Group(page, "GroupBox4", "Load machine code options");
  layout->addWidget(group4, 1);
  QPushButton* load = Button(group4, "btnLoadCode", "Load Z80 Machine Code", 8, 16, 177, 25);
  load->setToolTip(QStringLiteral("Load startup or Z80 boot code (usually pascal.com)"));
  connect(load, &QPushButton::clicked, this, &TForm1::btnLoadCodeClick);
  EditCommandTail = Edit(group4, "EditCommandTail", "", 192, 18, 134);
  EditCommandTail->setPlaceholderText(QString::fromLatin1(text::CommandTailHint));
  EditCommandTail->setToolTip(QString::fromLatin1(text::CommandTailTip));
  QGroupBox* loadAt = Group(group4, "LoadCodeAddress", "Load code at");
  loadAt->setGeometry(8, 48, 209, 105);
  LoadCodeAddress = RadioGroup(loadAt,
                               {QStringLiteral("0100H (for CP/M programs)"),
                                QStringLiteral("0000H (programs that start at 0000)"),
                                QStringLiteral("Specify load address")},
                               1, LoadAtCpm);
  connect(LoadCodeAddress, &QButtonGroup::idClicked, this, &TForm1::LoadCodeAddressClick);
  Edit9 = Edit(group4, "Edit9", "0000", 136, 124, 41);
  Edit9->raise();
  // Its controls sit where the form puts them: the group is never lower
  // than they reach (a lower page scrolls instead).
  group4->setMinimumHeight(group4->childrenRect().bottom() + 1 + PanelMargin);

  QGroupBox* group5 = Group(page, "GroupBox5", "Terminal types");
  group5->setFixedHeight(182);
  layout->addWidget(group5);
  QGroupBox* terminals = Group(group5, "RadioGroup3", "CRT Terminal emulation");
  terminals->setGeometry(16, 16, 289, 89);
  RadioGroup3 = RadioGroup(terminals,
                           {QStringLiteral("None"), QStringLiteral("Soroc IQ120"),
                            QStringLiteral("ADM-3A"), QStringLiteral("VT-52"),
                            QStringLiteral("VT-100"), QStringLiteral("Terak")},
                           2, termVT52);
  connect(RadioGroup3, &QButtonGroup::idClicked, this, &TForm1::RadioGroup3Click);
  Label(group5, "LabelCursorKeys", "Cursor keys", 16, 136);
  CursorKeysBox = Place(new QComboBox(group5), "CursorKeysBox", 96, 132, 209, EditHeight + 4);
  for (int i = 0; i < CursorKeysCount; ++i)
    CursorKeysBox->addItem(QString::fromLatin1(CursorKeysTitle(static_cast<TCursorKeys>(i))));
  CursorKeysBox->setToolTip(QStringLiteral("What the cursor keys, Home, End, Delete, PgUp and PgDn send"));
  connect(CursorKeysBox, &QComboBox::currentIndexChanged, this, &TForm1::CursorKeysBoxChange);
  // A map the user picks is the user's, whatever is loaded next.
  connect(CursorKeysBox, &QComboBox::activated, this, [this] { keysForPascal_ = false; });
  Label13 = Label(group5, "Label13", "Label13", 16, 108);
  Label13->resize(150, Label13->height());
  Label(group5, "Label14", "Terminal lines =", 176, 108);
  DeftEdit1 = Place(new TDeftEdit(group5), "DeftEdit1", 256, 108, 33, EditHeight);
  DeftEdit1->setMode(TDeftEdit::IntegerOnly);
  DeftEdit1->setText(QString::number(StartTerminalLines));
  DeftEdit1->setToolTip(QStringLiteral("Usually 24"));
  connect(DeftEdit1, &TDeftEdit::keyReleased, this, &TForm1::DeftEdit1KeyUp);
  // Off at start: 80h-FFh show as the Latin-1 characters they are.
  SevenBitBox = Place(new QCheckBox(QString::fromLatin1(text::SevenBit), group5), "SevenBitBox", 16, 160);
  SevenBitBox->setToolTip(QString::fromLatin1(text::SevenBitTip));
  connect(SevenBitBox, &QCheckBox::clicked, this, &TForm1::SevenBitBoxClick);
}

void TForm1::SevenBitBoxClick(bool on) {
  Machine.Terminal.SevenBit = on;
  Machine.CRT.SetFocus();
}

void TForm1::btnLoadCodeClick() {
  // The typed addresses first: a typing error changes nothing at all.
  uint16_t address = CpmLoadAddress;
  switch (LoadCodeAddress->checkedId()) {
    case LoadAtZero: address = ZeroLoadAddress; break;
    case LoadAtField: {
      const std::optional<uint16_t> typed = AddressField(text::FieldLoadAddress, Edit9);
      if (!typed) return;
      address = *typed;
      break;
    }
    default: break;
  }
  const std::optional<uint16_t> pc = AddressField(text::FieldProgramCounter, Edit2);
  if (!pc) return;
  WriteCpmVectors(Machine);
  // Drive A:'s folder when it is one: the user's programs are there.
  // Otherwise beside the program, else where an install puts it: CPM.COM for
  // a CP/M system disc in drive #4, else PASCAL.COM.
  const TFolderDrive& driveA = Machine.BdosFiles.Folders[0];
  const QString proposed = driveA.Attached()
                               ? FromStd(driveA.Path) + QLatin1Char('/')
                               : FromStd(ProposedBootProgram(Machine.ProgramDir, Machine.DiscDrives[0].ImagePath));
  const std::optional<QString> chosen = OpenDialog1.Execute(this, proposed, TFilePurpose::Program);
  if (!chosen) return;
  // The command line, and with folder drives the BDOS's start, before the
  // program, which may be loaded over page zero.
  const std::string typed = ToStd(EditCommandTail->text().trimmed());
  if (Machine.BdosFiles.Attached() || !typed.empty()) {
    TCommandTail tail;
    if (std::string wrong = MakeCommandTail(typed.empty() ? std::vector<std::string>{} : std::vector{typed}, tail);
        !wrong.empty()) {
      Platform.ShowError(wrong);
      return;
    }
    StartCpmCommand(Machine, tail);
  }
  const std::string error = LoadMachineCode(Machine, ToStd(*chosen), address, *pc);
  if (!error.empty()) {
    Platform.ShowError(error);
    return;
  }
  LabelsToGrid();
  KeysForProgram(ToStd(*chosen));
}

// The p-System's Editor takes WordStar's Home (Ctrl-Q S) for its Set command
// and PgDn (Ctrl-C) for a break: with PASCAL.COM loaded, "Cursor keys" left
// at WordStar become the p-System's, and go back to WordStar with the next
// program. A choice of the user's own is kept.
void TForm1::KeysForProgram(const std::string& program) {
  const int now = CursorKeysBox->currentIndex();
  const bool pascal = IsPSystemBootProgram(program);
  if (pascal && now == static_cast<int>(TCursorKeys::WordStar)) {
    CursorKeysBox->setCurrentIndex(static_cast<int>(TCursorKeys::PSystem));
    keysForPascal_ = true;
  } else if (!pascal && keysForPascal_ && now == static_cast<int>(TCursorKeys::PSystem)) {
    CursorKeysBox->setCurrentIndex(static_cast<int>(TCursorKeys::WordStar));
  }
  if (!pascal) keysForPascal_ = false;
}

void TForm1::LoadCodeAddressClick() { Edit9->setFocus(); }

void TForm1::AttachDrive(int drive) {
  TDiscDrive& d = Machine.DiscDrives[drive];
  const std::optional<QString> chosen =
      OpenDialog1.Execute(this, FromStd(d.ImagePath), TFilePurpose::DiscImage);
  if (chosen) {
    d.ImagePath = ToStd(*chosen);
    // An image or a folder: the image takes the drive.
    if (Machine.BdosFiles.Folders[drive].Attached()) {
      Machine.BdosFiles.CloseFiles();
      Machine.BdosFiles.Folders[drive] = {};
    }
    DriveNameLabels[static_cast<size_t>(drive)]->setText(DriveNameText(*chosen));
    DriveFolderLabels[static_cast<size_t>(drive)]->setText(DriveFolderText(*chosen));
    ShowWriteProtection(drive);
    ShowImageSize(drive);
  } else if (drive == DiscDriveCount - 1) {
    d.ImagePath = DriveNotSelected;
  }
  Machine.CRT.SetFocus();
}

void TForm1::AttachFolder(int drive) {
  const TFolderDrive& now = Machine.BdosFiles.Folders[drive];
  const std::optional<QString> chosen =
      OpenDialog1.Execute(this, now.Attached() ? FromStd(now.Path) : QString(), TFilePurpose::DriveFolder);
  if (chosen && UseFolder(drive, *chosen, false)) Settings->DriveChanged(drive);
  Machine.CRT.SetFocus();
}

bool TForm1::UseFolder(int drive, const QString& path, bool readOnly) {
  const QFileInfo folder(path);
  if (!folder.isDir()) {
    Platform.ShowError(text::NoFolder + ToStd(path) + text::NotAFolder);
    return false;
  }
  // Files held open on the old folder are let go before the drive changes.
  Machine.BdosFiles.CloseFiles();
  Machine.BdosFiles.Folders[drive] = {ToStd(folder.absoluteFilePath()), readOnly};
  if (drive >= DiscDriveCount) return true;
  Machine.DiscDrives[drive].ImagePath.clear();
  const QString parent = QFileInfo(folder.absolutePath()).absoluteFilePath();
  DriveNameLabels[static_cast<size_t>(drive)]->setText(folder.fileName() + QLatin1Char('/'));
  DriveFolderLabels[static_cast<size_t>(drive)]->setText(
      QString::fromLatin1(readOnly ? text::ReadOnlyFolderIn : text::FolderIn) + parent +
      (parent.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")));
  DriveFolderLabels[static_cast<size_t>(drive)]->setToolTip(folder.absoluteFilePath());
  return true;
}

// An image the user may only read is said to be write-protected when it is
// attached, not only when the program first selects it.
void TForm1::ShowWriteProtection(int drive) {
  TDiscDrive probe;
  probe.ImagePath = Machine.DiscDrives[drive].ImagePath;
  if (OpenDriveImage(probe) == 0 && probe.ReadOnly) Machine.Output.ShowStatus(WriteProtectedStatus(drive));
  CloseDriveImage(probe);
}

// An image whose size is not a whole disc's is attached, and said at once,
// on the status line and the Debug page: otherwise only a read error much
// later would tell.
void TForm1::ShowImageSize(int drive) { ShowImageSizeNote(Machine.Output, drive, Machine.DiscDrives[drive].ImagePath); }

void TForm1::btnDrive4Click() { AttachDrive(0); }

void TForm1::btnDrive5Click() { AttachDrive(1); }

void TForm1::btnDrive9Click() { AttachDrive(2); }

void TForm1::btnDrive10Click() { AttachDrive(3); }

void TForm1::DriveIndicator(int drive) {
  if (drive < 0 || drive >= DiscDriveCount) return;
  for (int i = 0; i < DiscDriveCount; ++i) DriveIndicators[static_cast<size_t>(i)]->setChecked(i == drive);
}

void TForm1::RadioGroup3Click() {
  const int index = RadioGroup3->checkedId();
  if (index < termNone || index > termTerak) return;
  SetTerminalType(static_cast<TTerminalType>(index));
  Machine.CRT.SetFocus();
}

void TForm1::CursorKeysBoxChange(int index) {
  if (index < 0 || index >= CursorKeysCount) return;
  CRT->CursorKeys = static_cast<TCursorKeys>(index);
}

void TForm1::SetTerminalType(TTerminalType type) {
  Machine.Terminal.TerminalType = type;
  Label13->setText(QString::fromLatin1(text::TerminalIs) + QString::fromLatin1(TerminalStatusName(type)));
}

void TForm1::DeftEdit1KeyUp(int qtKey) {
  if (qtKey != Qt::Key_Return && qtKey != Qt::Key_Enter) return;
  const QString typed = DeftEdit1->text().trimmed();
  bool isNumber = false;
  const int lines = typed.toInt(&isNumber);
  if (!isNumber || lines < MinTerminalLines || lines > MaxTerminalLines) {
    // The field shows the lines in effect again, and the user is told why.
    const int kept = Machine.CRT.ScreenSizeY;
    DeftEdit1->setText(QString::number(kept));
    Platform.ShowError("Terminal lines: \"" + ToStd(typed) + "\" is not a number of lines from " +
                         std::to_string(MinTerminalLines) + " to " + std::to_string(MaxTerminalLines) +
                         "; the terminal keeps its " + std::to_string(kept) + " lines.");
  } else {
    // The window grows by what more rows need and shrinks by what fewer
    // free, so that every row is on view and no band is left below them
    // (a maximised window keeps its size and fits the terminal's font).
    const int before = ownPanelHeight_;
    const int windowHeight = height();
    Machine.CRT.SetScreenSizeY(static_cast<uint16_t>(lines));
    LayOutLeftPanel();
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
      // The window's own minimum follows the panel's only once the layouts
      // have taken the new one in.
      centralWidget()->layout()->activate();
      layout()->activate();
      resize(width(), windowHeight + ownPanelHeight_ - before);
    }
  }
  Machine.CRT.SetFocus();
}
