#include "ui/main_window_qt.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include "host/command_tail.h"
#include "host/host_texts.h"
#include "host/loader.h"
#include "host/run_control.h"
#include "listing/listing.h"
#include "listing/mnemonics.h"
#include "platform/platform_qt.h"
#include "terminal/crt_widget_qt.h"
#include "platform/cursor_keys.h"
#include "terminal/deft_edit_qt.h"
#include "ui/debugger_page_qt.h"
#include "ui/disk_snoop_page_qt.h"
#include "ui/form_controls_qt.h"
#include "ui/help_about_qt.h"
#include "ui/mem_page_qt.h"
#include "host/registers.h"
#include "ui/settings_qt.h"
#include "ui/startup_options.h"
#include "text/text.h"
#include "ui/window_start_qt.h"
#include "widgets/sort_grid_qt.h"

using namespace form_controls;

namespace {

// The window's own words.
namespace text {
constexpr char WindowTitle[] = "pz80 - Z80 emulator and debugger";
constexpr char TerminalIs[] = "Terminal = ";
constexpr char BreakpointTableFull[] = "Breakpoint table is full";
constexpr char ResetSettingsQuestion[] =
    "Forget every remembered setting (drives, terminal, lines, folders, the window's place) and go back to "
    "the start values?";
constexpr char SingleStepOn[] = "Single step enabled";
constexpr char SingleStepOff[] = "Enable single step";
constexpr char NoImage[] = "no image";
constexpr char CodeGroupTitle[] = "Z80 code: from PC for next ";
constexpr char CodeGroupTitle2[] = " instructions";
constexpr char ClearTerminal[] = "Clear terminal";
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
constexpr char Drive4Image[] = "/ucsdI5-1.RAW";
constexpr char Drive5Image[] = "/*.raw";
constexpr char LabelsNotSaved[] = "The labels could not be saved to ";
constexpr char ClockTip[] =
    "The Z80's clock in real time: max runs as fast as this computer can (a program polling for a key keeps "
    "4 MHz time); a speed keeps the machine to that clock";
// Names of the address fields in the messages that refuse a typing error.
constexpr char FieldBreakpoint[] = "Breakpoint address";
constexpr char FieldPcodeBreakpoint[] = "P-Code breakpoint";
constexpr char SevenBit[] = "7-bit terminal (bit 7 cleared, as CP/M's)";
constexpr char SevenBitTip[] =
    "Characters 80h-FFh show without bit 7, as on a CP/M terminal; unticked, as Latin-1 letters";
constexpr char FieldProgramCounter[] = "Program counter";
constexpr char FieldLoadAddress[] = "Load address";
}  // namespace text

// Sizes of the window and its three panels.
constexpr int LeftPanelWidth = 658;
constexpr int RightPanelWidth = 339;
constexpr int BottomPanelHeight = 40;
constexpr int PanelsHeight = 572;
// Space kept below the terminal.
constexpr int TerminalBottomMargin = 8;
// The debugger panes inside their groups: below the group's title, with a
// margin all round; the groups side by side along the top of the left panel,
// the terminal below them.
constexpr int PanelMargin = 8;
constexpr int PaneLeft = 8;
constexpr int PaneTop = 16;
constexpr int PaneRightMargin = 8;
constexpr int PaneBottomMargin = 8;
constexpr int TerminalGap = 7;
// The drive indicators stand this far from the left panel's right edge.
constexpr int IndicatorsFromRight = 26;

// Pixel sizes of the panes' fonts: the debugger panes small but whole, the
// terminal larger.
constexpr int PaneFontPixels = 10;
constexpr int TerminalFontPixels = 13;
// The terminal pane's rows at start, which "Terminal lines =" shows: the
// 24 of the terminals the programs were written for (a program that clears
// a 24-line screen leaves no old row above it).
constexpr int StartTerminalLines = 24;
// A taller or wider window draws the terminal's grid in a larger font, up to
// this one.
constexpr int MaxTerminalFontPixels = 48;
// The code pane's columns at the window's own size.
constexpr uint16_t CodeColumns = 53;
// The page control's size at the window's own size; it grows with the window,
// and in a window smaller than that shrinks down to PageControlLeastHeight
// (a page taller than the control then scrolls).
constexpr int PageControlWidth = 337;
constexpr int PageControlHeight = 520;
constexpr int PageControlLeastHeight = 360;
// The "Trace" and "Debug out" texts' heights at that size.
constexpr int TraceMemoHeight = 357;
constexpr int DebugMemoHeight = 365;
// The terminal's font in a window smaller than its own size: as small as
// this, the terminal shrinks rather than the window grows past the screen.
constexpr int LeastTerminalFontPixels = 10;
constexpr int DebugCheckBoxGap = 15;

// How often the "Show Z80 PC" read-out is brought up to date.
constexpr int PCReadOutMs = 100;
// How long console output gathers before it goes onto the trace page.
constexpr int TraceBatchMs = 50;
// The trace page's longest line; longer ones are broken (see TraceChanged).
constexpr int TraceLineLimit = 4096;
// How often the status line shows the speed the processor runs at.
constexpr int SpeedReadOutMs = 1000;
// The clocks "Clock" offers at first, in Hz (0: max).
constexpr uint32_t OfferedClocks[] = {0, 2'000'000, 4'000'000, 6'000'000, 8'000'000};

QFont WindowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
                    QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  return font;
}

// Stand-ins for the raster "Terminal" font and for "Courier New".
QFont MonoFont(int pixelSize) {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(pixelSize);
  return font;
}

QString FromStd(const std::string& s) { return QString::fromStdString(s); }
std::string ToStd(const QString& s) { return s.toStdString(); }
// Label texts are bytes, like the listing that shows them: one character per
// byte, so a label file comes back from the grid exactly as it was read.
QString BytesToText(const std::string& s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
std::string TextToBytes(const QString& s) { return s.toLatin1().toStdString(); }

QGroupBox* Group(QWidget* parent, const char* name, const char* caption) {
  auto* group = new QGroupBox(QString::fromLatin1(caption), parent);
  group->setObjectName(QString::fromLatin1(name));
  return group;
}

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

QWidget* Panel(QWidget* parent, const char* name) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QString::fromLatin1(name));
  return panel;
}

// A page of the page control in a scroll area of its own. The page's controls
// sit where the form puts them: the page is at least as large as what they
// cover (with the margin the form leaves at its right and bottom), and
// scrolls when the control is smaller (sideways too, when the vertical
// scroll bar takes the width the page needs); a page that lays its controls
// out itself has its layout's minimum.
QScrollArea* ScrolledPage(QWidget* page) {
  constexpr int Margin = 4;
  auto* area = new QScrollArea;
  area->setObjectName(page->objectName() + QStringLiteral("Scroll"));
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  if (!page->layout()) {
    const QRect used = page->childrenRect();
    page->setMinimumSize(used.right() + 1 + Margin, used.bottom() + 1 + Margin);
  } else {
    // A group the page's layout holds, whose controls sit where the form
    // puts them, is never narrower than they reach.
    for (QGroupBox* group : page->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
      if (!group->layout()) group->setMinimumWidth(group->childrenRect().right() + 1 + Margin / 2);
  }
  area->setWidget(page);
  return area;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

TForm1::TForm1(TQtPlatform& platform, TFolderBox folderBox, QWidget* parent)
    : QMainWindow(parent), Platform(platform), Machine(platform) {
  setObjectName(QStringLiteral("Form1"));
  BuildForm();
  FormCreate(folderBox);
  // The debugger's dock beside the panels.
  DebuggerDock = CreateDebuggerDock(this, Machine, Platform, MemPage);
  // "View > Debugger" hides the dock and shows it again.
  if (auto* dock = findChild<QDockWidget*>(QStringLiteral("DebuggerDock"))) {
    auto* view = new QMenu(QStringLiteral("&View"), this);
    view->setObjectName(QStringLiteral("View1"));
    QAction* shown = dock->toggleViewAction();
    shown->setObjectName(QStringLiteral("ViewDebugger"));
    shown->setText(QStringLiteral("&Debugger"));
    view->addAction(shown);
    menuBar()->insertMenu(findChild<QAction*>(QStringLiteral("Help1")), view);
  }
  Platform.MessageParent = this;
  // The speed is read out while the processor runs: the window's turns
  // start the read-out, which stops itself when nothing runs (a wait for a
  // key, a pause, the end of the run), so that a waiting window sleeps.
  Platform.OnTurn = [this] {
    if (speedTimer_.isActive()) return;
    Machine.Pacing.StartMeasure(Platform.ClockNs());
    speedTimer_.start();
  };
  HelpForm = new THelpForm(this);
  HelpForm->hide();
  AboutBox = new TAboutBox(this);
  AboutBox->hide();
  // The window as built and created is what "Reset settings" comes back to.
  Settings = new TWindowSettings(*this);
  AcceptFileDrops(*this);
}

TForm1::~TForm1() {
  pcTimer_.stop();
  traceTimer_.stop();
  speedTimer_.stop();
  Platform.OnTurn = nullptr;
  if (Machine.Output.Listener == this) Machine.Output.Listener = nullptr;
  Machine.OnDriveIndicator = nullptr;
  if (Platform.MessageParent == this) Platform.MessageParent = nullptr;
  // The controls hold references into Machine, which dies with this object's
  // members, before QMainWindow would delete its children.
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

void TForm1::BuildForm() {
  setWindowTitle(QString::fromLatin1(text::WindowTitle));
  setFont(WindowFont());
  BuildMenus();

  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("ClientArea"));
  setCentralWidget(central);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* upper = new QHBoxLayout;
  upper->setContentsMargins(0, 0, 0, 0);
  upper->setSpacing(0);
  outer->addLayout(upper, 1);

  // ---- left panel: the three debugger panes, the terminal, the drive indicators
  QWidget* panel3 = Panel(central, "Panel3");
  panel3->setMinimumSize(LeftPanelWidth, PanelsHeight);
  upper->addWidget(panel3, 1);

  LeftPanel = panel3;
  RegisterGroup = Group(panel3, "GroupBox6", "CPU Registers");
  RegisterCRT = new TCrtConsoleWidget(Machine.RegisterCRT, RegisterGroup);
  RegisterCRT->setObjectName(QStringLiteral("RegisterCRT"));
  RegisterCRT->move(PaneLeft, PaneTop);

  CodeGroup = Group(panel3, "GroupBox7", "");
  AssemblerCRT = new TCrtConsoleWidget(Machine.AssemblerCRT, CodeGroup);
  AssemblerCRT->setObjectName(QStringLiteral("AssemblerCRT"));
  AssemblerCRT->move(PaneLeft, PaneTop);

  StackGroup = Group(panel3, "GroupBox8", "CPU stack");
  StackCRT = new TCrtConsoleWidget(Machine.StackCRT, StackGroup);
  StackCRT->setObjectName(QStringLiteral("StackCRT"));
  StackCRT->move(PaneLeft, PaneTop);

  CRT = new TCrtConsoleWidget(Machine.CRT, panel3);
  CRT->setObjectName(QStringLiteral("CRT"));

  // The panes as the form describes them: screen size and colours first, then
  // the font measured, which sizes each pane so that every row shows whole.
  Machine.RegisterCRT.SetScreenSizeX(20);
  Machine.RegisterCRT.SetScreenSizeY(12);
  Machine.RegisterCRT.Color = CrtRGB(255, 255, 255);
  Machine.RegisterCRT.FontColor = CrtRGB(0, 0, 0);
  RegisterCRT->CreateHandle(MonoFont(PaneFontPixels), TCrtCharset::Oem);

  Machine.AssemblerCRT.SetScreenSizeX(CodeColumns);
  Machine.AssemblerCRT.SetScreenSizeY(static_cast<uint16_t>(Machine.ListingLines + 1));
  Machine.AssemblerCRT.Color = CrtRGB(255, 255, 255);
  Machine.AssemblerCRT.FontColor = CrtRGB(192, 192, 192);
  AssemblerCRT->CreateHandle(MonoFont(PaneFontPixels), TCrtCharset::Oem);

  Machine.StackCRT.SetScreenSizeX(12);
  Machine.StackCRT.SetScreenSizeY(static_cast<uint16_t>(Machine.StackBytes + 2));
  Machine.StackCRT.Color = CrtRGB(255, 255, 255);
  Machine.StackCRT.FontColor = CrtRGB(0, 0, 0);
  StackCRT->CreateHandle(MonoFont(PaneFontPixels), TCrtCharset::Oem);

  Machine.CRT.Color = CrtRGB(0, 128, 0);
  Machine.CRT.FontColor = CrtRGB(255, 255, 255);
  CRT->CreateHandle(MonoFont(TerminalFontPixels), TCrtCharset::Ansi);
  // After the handle, whose clear blanks the console's 25 rows in the pane's
  // colours: a row shown later by more "Terminal lines" is as blank.
  Machine.CRT.SetScreenSizeY(StartTerminalLines);
  terminalFontPixels_ = TerminalFontPixels;
  CRT->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(CRT, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(CRT->mapToGlobal(at)); });

  static const char* const indicatorNames[DiscDriveCount] = {"SpeedButton2", "SpeedButton3",
                                                             "SpeedButton4", "SpeedButton5"};
  static const char* const indicatorCaptions[DiscDriveCount] = {"A:", "B:", "C:", "D:"};
  auto* indicators = new QButtonGroup(panel3);
  indicators->setExclusive(false);  // none is down at start
  for (int i = 0; i < DiscDriveCount; ++i) {
    auto* button = new QToolButton(panel3);
    button->setText(QString::fromLatin1(indicatorCaptions[i]));
    button->setCheckable(true);
    button->setAutoRaise(true);
    // An indicator: it shows the drive selected last and does not answer clicks.
    button->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->setFocusPolicy(Qt::NoFocus);
    Place(button, indicatorNames[i], LeftPanelWidth - IndicatorsFromRight, 42 + 32 * i, 23, 22);
    indicators->addButton(button, i);
    DriveIndicators[i] = button;
  }

  // ---- right panel: the page control and "Single step stuff"
  QWidget* panel2 = Panel(central, "Panel2");
  panel2->setFixedWidth(RightPanelWidth);
  upper->addWidget(panel2);
  auto* rightLayout = new QVBoxLayout(panel2);
  rightLayout->setContentsMargins(1, 0, 1, 0);
  rightLayout->setSpacing(0);

  PageControl1 = new QTabWidget(panel2);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  // At least its own height: it grows with the window up to a maximum the
  // left panel's layout sets, and never holds the window larger itself.
  PageControl1->setFixedWidth(PageControlWidth);
  PageControl1->setMinimumHeight(PageControlLeastHeight);
  PageControl1->setMaximumHeight(PageControlHeight);
  // Six captions side by side in 337 pixels: narrower tabs than the style's.
  PageControl1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 6px; }"));
  rightLayout->addWidget(PageControl1, 1);
  rightLayout->addStretch(0);

  // Each page in a scroll area: a page taller than the control (in a small
  // window, or with more on it) scrolls instead of holding the window taller.
  auto* discPage = Panel(nullptr, "TabSheet1");
  BuildDiscPage(discPage);
  PageControl1->addTab(ScrolledPage(discPage), QStringLiteral("DISC"));
  auto* codePage = Panel(nullptr, "TabSheet2");
  BuildCodePage(codePage);
  PageControl1->addTab(ScrolledPage(codePage), QStringLiteral("Z80 code"));
  MemPage = new TMemPage(Machine, nullptr);
  MemPage->SymbolLookup = LabelLookup();
  MemPage->setObjectName(QStringLiteral("TabSheet3"));
  PageControl1->addTab(ScrolledPage(MemPage), QStringLiteral("MEM"));
  DiskSnoopPage = new TDiskSnoopPage(Machine, OpenDialog1, nullptr);
  DiskSnoopPage->setObjectName(QStringLiteral("TabSheet4"));
  PageControl1->addTab(ScrolledPage(DiskSnoopPage), QStringLiteral("Disk snoop"));
  auto* tracePage = Panel(nullptr, "TabSheet5");
  BuildTracePage(tracePage);
  PageControl1->addTab(ScrolledPage(tracePage), QStringLiteral("Trace"));
  auto* debugPage = Panel(nullptr, "TabSheet6");
  BuildDebugPage(debugPage);
  PageControl1->addTab(ScrolledPage(debugPage), QStringLiteral("Debug out"));
  PageControl1->setCurrentIndex(0);

  QGroupBox* group9 = Group(panel2, "GroupBox9", "Single step stuff");
  group9->setFixedHeight(107);
  BuildSingleStepGroup(group9);
  rightLayout->addWidget(group9);

  // ---- bottom panel: run, stop, reset
  QWidget* panel1 = Panel(central, "Panel1");
  panel1->setFixedHeight(BottomPanelHeight);
  outer->addWidget(panel1);
  connect(Button(panel1, "btnRunZ80", "Run Z80", 8, 8, 297, 25), &QPushButton::clicked, this,
          &TForm1::btnRunZ80Click);
  connect(Button(panel1, "btnStopZ80CPU", "Stop Z80 CPU", 320, 8, 121, 25), &QPushButton::clicked,
          this, &TForm1::btnStopZ80CPUClick);
  connect(Button(panel1, "btnResetZ80", "Reset Z80", 472, 8, 169, 25), &QPushButton::clicked, this,
          &TForm1::btnResetZ80Click);
  // The clock beside the run buttons, in the room the panel has to their
  // right.
  Label(panel1, "LabelClock", "Clock", 656, 13);
  ClockBox = Place(new QComboBox(panel1), "ClockBox", 692, 8, 97, 25);
  for (const uint32_t hz : OfferedClocks)
    ClockBox->addItem(QString::fromStdString(hz == 0 ? ClockArgumentText(0) : ClockArgumentText(hz) + " MHz"), hz);
  ClockBox->setToolTip(QString::fromLatin1(text::ClockTip));
  connect(ClockBox, &QComboBox::currentIndexChanged, this, &TForm1::ClockBoxChange);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  QAction* copy = PopupMenu1->addAction(QStringLiteral("Copy CRT to clip"));
  copy->setObjectName(QStringLiteral("CopyCRTtoclip1"));
  connect(copy, &QAction::triggered, this, &TForm1::CopyCRTtoclip1Click);
  QAction* clear = PopupMenu1->addAction(QString::fromLatin1(text::ClearTerminal));
  clear->setObjectName(QStringLiteral("ClearTerminal1"));
  connect(clear, &QAction::triggered, this, &TForm1::ClearTerminal1Click);

  LayOutLeftPanel();
  // The panels follow the window as it is resized or maximised.
  LeftPanel->installEventFilter(this);
  PageControl1->installEventFilter(this);
  // The outer size: the panels plus the menu bar.
  resize(LeftPanel->minimumWidth() + RightPanelWidth,
         ownPanelHeight_ + BottomPanelHeight + menuBar()->sizeHint().height());
}

void TForm1::BuildMenus() {
  QMenuBar* bar = menuBar();
  auto action = [this](QMenu* menu, const char* name, const char* caption, auto slot) {
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, slot);
    return a;
  };

  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  action(file, "Loadcode1", "&Load code", &TForm1::btnLoadCodeClick);
  QMenu* drives = file->addMenu(QStringLiteral("&Virtual Disc drives"));
  drives->setObjectName(QStringLiteral("VirtualDiscdrives1"));
  action(drives, "N41", "#&4:", &TForm1::btnDrive4Click);
  action(drives, "N51", "#&5:", &TForm1::btnDrive5Click);
  action(drives, "N91", "#&9:", &TForm1::btnDrive9Click);
  action(drives, "N101", "#&10:", &TForm1::btnDrive10Click);
  action(file, "Resetsettings1", "Reset &settings", &TForm1::Resetsettings1Click);
  action(file, "Quit1", "&Quit", &TForm1::Quit1Click);

  QMenu* z80 = bar->addMenu(QStringLiteral("&Z80"));
  z80->setObjectName(QStringLiteral("Z801"));
  action(z80, "StartZ80emulatoratcurrentPC1", "&Start Z80 emulator at current PC",
         &TForm1::btnRunZ80Click);
  action(z80, "sTopZ80emulator1", "s&Top Z80 emulator", &TForm1::btnStopZ80CPUClick);
  action(z80, "ResetZ801", "&Reset Z80", &TForm1::btnResetZ80Click);

  // "&Help" and "&About" are items of the bar itself, with no submenu.
  QAction* help = bar->addAction(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("Help1"));
  connect(help, &QAction::triggered, this, &TForm1::Help1Click);
  QAction* about = bar->addAction(QStringLiteral("&About"));
  about->setObjectName(QStringLiteral("About1"));
  connect(about, &QAction::triggered, this, &TForm1::About1Click);
}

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
    QLabel* folder = Label(group3, folderLabels[i], "", 136, y + 16);
    folder->resize(128, 14);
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

void TForm1::BuildCodePage(QWidget* page) {
  ListBox1 = Place(new QListWidget(page), "ListBox1", 8, 8, 73, 97);
  connect(ListBox1, &QListWidget::itemClicked, this, &TForm1::ListBox1Click);
  connect(Button(page, "Button2", "Remove breakpoint", 8, 112, 145, 25), &QPushButton::clicked, this,
          &TForm1::Button2Click);
  Edit1 = Edit(page, "Edit1", "0", 8, 144, 65);
  // The address in decimal, beside the field it follows: below it there is
  // no room before "Add break point".
  Label1 = Label(page, "Label1", "", 80, 144);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Label1->resize(80, EditHeight);
  connect(Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
  Edit1Change();
  connect(Button(page, "Button3", "Add break point", 8, 180, 145, 25), &QPushButton::clicked, this,
          &TForm1::Button3Click);

  StringGrid1 = Place(new TSortGrid(page), "StringGrid1", 168, 8, 153, 289);
  StringGrid1->setColumnCount(2);
  StringGrid1->setRowCount(0);
  StringGrid1->verticalHeader()->setDefaultSectionSize(18);
  StringGrid1->verticalHeader()->hide();
  StringGrid1->setColumnWidth(0, 56);
  // The stretched column never gets narrower than it was when stretching
  // began; at the default 100 pixels both columns overflow the grid, and a
  // label cell taking the focus scrolls the addresses half out of sight.
  StringGrid1->setColumnWidth(1, 40);
  StringGrid1->horizontalHeader()->setStretchLastSection(true);
  StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(StringGrid1, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) { StringGrid1SelectCell(row); });
  connect(StringGrid1, &QTableWidget::cellChanged, this, &TForm1::StringGrid1CellChanged);
  connect(StringGrid1, &TSortGrid::sorted, this, &TForm1::StringGrid1Sorted);
  connect(Button(page, "btnSaveLabels", "Save labels", 168, 296, 153, 25), &QPushButton::clicked,
          this, &TForm1::btnSaveLabelsClick);

  Edit8 = Edit(page, "Edit8", "0", 0, 296, 73);
  connect(Button(page, "btnSetPcodeBreakPoint", "P-Code BPT", 0, 324, 145, 25), &QPushButton::clicked,
          this, &TForm1::btnSetPcodeBreakPointClick);
  connect(Button(page, "btnSetPC", "Set Z80 Program counter", 0, 356, 145, 25), &QPushButton::clicked,
          this, &TForm1::btnSetPCClick);
  Edit2 = Edit(page, "Edit2", "0100", 152, 360, 49);
  connect(Button(page, "btnShowState", "Show Z80 State", 8, 392, 97, 25), &QPushButton::clicked, this,
          &TForm1::btnShowStateClick);
}

void TForm1::BuildTracePage(QWidget* page) {
  TraceMemo = Place(new QPlainTextEdit(page), "TraceMemo", 0, 0, 321, TraceMemoHeight);
  TraceMemo->setFont(MonoFont(PaneFontPixels));
  TraceMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TraceMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TraceMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
}

void TForm1::BuildDebugPage(QWidget* page) {
  Memo3 = Place(new QPlainTextEdit(page), "Memo3", 0, 0, 313, DebugMemoHeight);
  Memo3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo3->setLineWrapMode(QPlainTextEdit::NoWrap);
  ShowDebugOut = Place(new QCheckBox(QStringLiteral("Show Debug Out"), page), "ShowDebugOut", 16,
                       DebugMemoHeight + DebugCheckBoxGap);
  connect(ShowDebugOut, &QCheckBox::clicked, this, &TForm1::ShowDebugOutClick);
}

void TForm1::BuildSingleStepGroup(QGroupBox* group) {
  connect(Button(group, "btnShowState2", "Show CPU state", 8, 16, 97, 25), &QPushButton::clicked, this,
          &TForm1::btnShowState2Click);
  ShowPC = Place(new QCheckBox(QStringLiteral("Show Z80 PC"), group), "ShowPC", 128, 16);
  connect(ShowPC, &QCheckBox::clicked, this, &TForm1::ShowPCClick);
  Label8 = Label(group, "Label8", "Z80 addr", 230, 16);
  Label8->resize(90, Label8->height());
  // A long status is cut off with "..."; the whole of it is the tooltip, and
  // the debugger dock's line under its buttons shows it wrapped.
  Status = Place(new TElidedLabel(QStringLiteral("Status"), group), "Status", 8, 51);
  QFont bold = Status->font();
  bold.setBold(true);
  Status->setFont(bold);
  Status->resize(320, Status->height());
  SpeedButton1 = Button(group, "SpeedButton1", text::SingleStepOff, 16, 72, 113, 25);
  SpeedButton1->setCheckable(true);
  connect(SpeedButton1, &QPushButton::clicked, this, &TForm1::SpeedButton1Click);
  connect(Button(group, "btnStep", "Step", 150, 72, 75, 25), &QPushButton::clicked, this,
          &TForm1::btnStepClick);
  connect(Button(group, "btnSubroutineCall", "Do call", 238, 72, 75, 25), &QPushButton::clicked, this,
          &TForm1::btnSubroutineCallClick);
  connect(&pcTimer_, &QTimer::timeout, this, &TForm1::UpdatePCLabel);
  pcTimer_.setInterval(PCReadOutMs);
  connect(&traceTimer_, &QTimer::timeout, this, &TForm1::FlushTrace);
  traceTimer_.setInterval(TraceBatchMs);
  connect(&speedTimer_, &QTimer::timeout, this, &TForm1::ShowSpeed);
  speedTimer_.setInterval(SpeedReadOutMs);
}

// ---------------------------------------------------------------------------
// Left panel layout
// ---------------------------------------------------------------------------

// The three debugger groups side by side, each as tall as the tallest pane
// needs, their panes whole inside them; the terminal below them; the drive
// indicators at the right edge. The left panel is at least as large as that
// with the panes' default rows and the terminal in its own font.
//
// A larger panel shows more: the terminal keeps its grid and takes the
// largest font that fits its width and half the extra height, centred below
// the groups; the code and stack panes take the rest of the height in more
// rows, and the code pane the extra width in more columns. The page control
// on the right grows by the same height.
void TForm1::LayOutLeftPanel() {
  if (layingOut_) return;
  layingOut_ = true;
  TCrtConsole& code = Machine.AssemblerCRT;
  TCrtConsole& stack = Machine.StackCRT;

  const TCrtCellMetrics ownCell = TCrtConsoleWidget::MeasureCell(MonoFont(TerminalFontPixels), CRT);
  const int ownTerminalWidth = Machine.CRT.ScreenSizeX * ownCell.Width;
  const int ownTerminalHeight = Machine.CRT.ScreenSizeY * ownCell.Height;
  const TCrtCellMetrics leastCell = TCrtConsoleWidget::MeasureCell(MonoFont(LeastTerminalFontPixels), CRT);
  const int leastTerminalHeight = Machine.CRT.ScreenSizeY * leastCell.Height;
  const int fewestPaneHeight = std::max({RegisterCRT->height(), (ListingLineCount + 1) * code.LineHeight,
                                         (StackByteCount + 2) * stack.LineHeight});
  const int fewestGroupHeight = PaneTop + fewestPaneHeight + PaneBottomMargin;
  const int groupsWidth = 3 * (PaneLeft + PaneRightMargin) + RegisterCRT->width() + CodeColumns * code.CellWidth +
                          StackCRT->width();
  const int minWidth = std::max({LeftPanelWidth, PanelMargin + groupsWidth + IndicatorsFromRight + PanelMargin,
                                 PanelMargin + ownTerminalWidth + PanelMargin});
  // The panel's own height, with the terminal in its own font, and the
  // least, with the terminal in the least font: a smaller screen gets a
  // smaller terminal rather than a window it cannot show whole.
  const int ownHeight =
      std::max(PanelsHeight, fewestGroupHeight + TerminalGap + ownTerminalHeight + TerminalBottomMargin);
  const int minHeight =
      std::max(PanelsHeight, fewestGroupHeight + TerminalGap + leastTerminalHeight + TerminalBottomMargin);
  LeftPanel->setMinimumSize(minWidth, minHeight);
  ownPanelHeight_ = ownHeight;
  const int extraWidth = std::max(0, LeftPanel->width() - minWidth);
  const int extraHeight = std::max(0, LeftPanel->height() - ownHeight);
  const int terminalRoom = LeftPanel->height() - fewestGroupHeight - TerminalGap - TerminalBottomMargin;

  // The terminal's font: the largest that fits the room below the groups,
  // and above its own size no more than the extra width and half the extra
  // height.
  int pixels = LeastTerminalFontPixels;
  for (int next = pixels + 1; next <= MaxTerminalFontPixels; ++next) {
    const TCrtCellMetrics cell = TCrtConsoleWidget::MeasureCell(MonoFont(next), CRT);
    const int height = Machine.CRT.ScreenSizeY * cell.Height;
    if (Machine.CRT.ScreenSizeX * cell.Width > ownTerminalWidth + extraWidth ||
        height > ownTerminalHeight + extraHeight / 2 || height > terminalRoom)
      break;
    pixels = next;
  }
  if (pixels != terminalFontPixels_) {
    terminalFontPixels_ = pixels;
    CRT->ChangeFont(MonoFont(pixels));
  }

  // The debugger panes' rows and columns.
  const int groupHeight =
      std::max(fewestGroupHeight, LeftPanel->height() - TerminalGap - CRT->height() - TerminalBottomMargin);
  const int paneHeight = groupHeight - PaneTop - PaneBottomMargin;
  const int listingLines = std::max(ListingLineCount, paneHeight / code.LineHeight - 1);
  const int stackBytes = std::max(StackByteCount, paneHeight / stack.LineHeight - 2);
  const int codeColumns = std::min<int>(TCrtConsole::MaxColumns, CodeColumns + extraWidth / code.CellWidth);
  const bool panesChanged = listingLines != Machine.ListingLines || stackBytes != Machine.StackBytes ||
                            codeColumns != code.ScreenSizeX;
  Machine.ListingLines = listingLines;
  Machine.StackBytes = stackBytes;
  code.SetScreenSizeX(static_cast<uint16_t>(codeColumns));
  code.SetScreenSizeY(static_cast<uint16_t>(listingLines + 1));
  stack.SetScreenSizeY(static_cast<uint16_t>(stackBytes + 2));
  CodeGroup->setTitle(QString::fromLatin1(text::CodeGroupTitle) + QString::number(listingLines) +
                      QString::fromLatin1(text::CodeGroupTitle2));

  int x = PanelMargin;
  for (auto [group, pane] : {std::pair{RegisterGroup, RegisterCRT}, std::pair{CodeGroup, AssemblerCRT},
                             std::pair{StackGroup, StackCRT}}) {
    group->setGeometry(x, 0, PaneLeft + pane->width() + PaneRightMargin, groupHeight);
    x += group->width();
  }
  CRT->move(PanelMargin + (ownTerminalWidth + extraWidth - CRT->width()) / 2, groupHeight + TerminalGap);
  for (QToolButton* indicator : DriveIndicators)
    indicator->move(LeftPanel->width() - IndicatorsFromRight, indicator->y());
  PageControl1->setMaximumHeight(PageControlHeight + extraHeight);
  // Moved and resized at once, a pane may be shown partly from pixels copied
  // from its old place: each paints itself whole.
  for (QWidget* pane : {static_cast<QWidget*>(RegisterCRT), static_cast<QWidget*>(AssemblerCRT),
                        static_cast<QWidget*>(StackCRT), static_cast<QWidget*>(CRT)})
    pane->update();

  // What the panes showed, again with as many rows as they now have, on
  // panes cleared whole (the stack's ">>" moves; rows coming into view may
  // hold what the console was made with).
  if (panesChanged) {
    const bool listed = PaneShowsText(code, 2), stacked = PaneShowsText(stack, 2);
    code.ClearScreen();
    stack.ClearScreen();
    if (listed)
      ListTwentyLines(Machine.Z80Memory, Machine.ListAddress, Machine.ListingStart, Machine.Breakpoints.Marked(),
                      Machine.Labels, code, /*clearFirst=*/false, Machine.ListingLines);
    if (stacked) ShowStack(Machine.State, Machine.Z80Memory, stack, Machine.StackBytes);
  }
  layingOut_ = false;
}

bool TForm1::PaneShowsText(const TCrtConsole& pane, int row) {
  for (int column = 1; column <= pane.ScreenSizeX; ++column)
    if (pane.Cell(column, row).Character > ' ') return true;
  return false;
}

void TForm1::GrowPages() {
  // A page control below its own height has the pages as they are, scrolled.
  const int extra = std::max(0, PageControl1->height() - PageControlHeight);
  MemPage->SetExtraHeight(extra);
  TraceMemo->resize(TraceMemo->width(), TraceMemoHeight + extra);
  Memo3->resize(Memo3->width(), DebugMemoHeight + extra);
  ShowDebugOut->move(ShowDebugOut->x(), DebugMemoHeight + DebugCheckBoxGap + extra);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == LeftPanel) LayOutLeftPanel();
    else if (watched == PageControl1) GrowPages();
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

void TForm1::FormCreate(TFolderBox folderBox) {
  // 1-2: the hooks and the processor state belong to the machine (not reset).
  // 3: the code listing's table.
  BuildMnemonicTable();
  // 4: the label grid's headers.
  StringGrid1->setHorizontalHeaderLabels({QStringLiteral("Address"), QStringLiteral("Label")});
  // 5: the register pane's fixed captions.
  ShowRegisterCaptions(Machine.RegisterCRT);
  // 6: the program's folder, shown before the window (unless a program to
  // start was named: the box would hold it up).
  Machine.ProgramDir = Platform.ExecutableDir();
  if (folderBox == TFolderBox::Show) Platform.ShowMessage(Machine.ProgramDir);
  // 7: terminal.
  RadioGroup3->button(termVT52)->setChecked(true);
  SetTerminalType(termVT52);
  // 8: label rows (the memory view's defaults are its page's).
  fillingGrid_ = true;
  StringGrid1->setRowCount(TLabelList::LabelRows);
  fillingGrid_ = false;
  LabelsToGrid();
  // 9-10: drives.
  Machine.CurrentDrive = 0;
  Machine.DiscDrives[0].ImagePath = Machine.ProgramDir + text::Drive4Image;
  Machine.DiscDrives[1].ImagePath = Machine.ProgramDir + text::Drive5Image;
  // 11: run control.
  Machine.SingleStepEnabled = false;
  Machine.StepCounter = 0;
  Machine.PcodeBreakpoint = 0;
  Machine.UpdatePageMaps();
  UpdateSingleStepButton();

  Machine.Output.Listener = this;
  Machine.OnDriveIndicator = [this](int drive) { DriveIndicator(drive); };
}

// ---------------------------------------------------------------------------
// Output model -> window
// ---------------------------------------------------------------------------

void TForm1::StatusChanged(const std::string& text) {
  // The trace page is up to date whenever a run starts, pauses or ends.
  FlushTrace();
  Status->setText(FromStd(text));
  Status->setToolTip(FromStd(text));
  if (DebuggerDock) DebuggerDock->ShowStatus(text);
  // "Do call" gives single stepping back when it pauses at the return
  // address; the toggle follows.
  if (SpeedButton1->isChecked() != Machine.SingleStepEnabled) UpdateSingleStepButton();
}

void TForm1::DebugLineAdded(const std::string& line) {
  Memo3->appendPlainText(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
}

void TForm1::TraceChanged(const std::string& appended) {
  if (appended.empty()) return;
  // The model keeps CR LF line ends; the text field breaks lines at LF.
  // A line longer than TraceLineLimit is broken there on the page (not in the
  // model's TraceText): the page shows some fifty columns and has no
  // horizontal scroll bar, and a line of a million characters would be laid
  // out whole every time the page is painted.
  tracePending_.reserve(tracePending_.size() + static_cast<qsizetype>(appended.size()));
  for (char ch : appended) {
    if (ch == '\r') continue;
    if (ch == '\n') {
      traceColumn_ = 0;
    } else if (traceColumn_ == TraceLineLimit) {
      tracePending_ += QLatin1Char('\n');
      traceColumn_ = 0;
    }
    if (ch != '\n') ++traceColumn_;
    tracePending_ += QLatin1Char(ch);
  }
  // Laying out the page's last line again for every character made long
  // output cost its length squared: the text goes in by the batch.
  if (!traceTimer_.isActive()) traceTimer_.start();
}

void TForm1::FlushTrace() {
  traceTimer_.stop();
  if (tracePending_.isEmpty()) return;
  const auto limit = static_cast<int>(TOutputPages::TraceTextLimit);
  // More than the page keeps: only its newest part is worth inserting.
  if (tracePending_.size() > limit) tracePending_.remove(0, tracePending_.size() - limit);
  QTextDocument* page = TraceMemo->document();
  QTextCursor cursor(page);
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(tracePending_);
  tracePending_.clear();
  // The page keeps the newest TraceTextLimit characters, as the model does:
  // beyond that the oldest quarter goes, so this happens once in a while.
  if (page->characterCount() > limit) {
    cursor.movePosition(QTextCursor::Start);
    cursor.setPosition(page->characterCount() - (limit - limit / 4), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
}

void TForm1::UpdatePCLabel() { Label8->setText(FromStd(Machine.Output.PCLabelText())); }

// ---------------------------------------------------------------------------
// Run controls
// ---------------------------------------------------------------------------

void TForm1::btnRunZ80Click() {
  // In a pause the press lets the run go on; the run that was paused ends
  // in the press that started it.
  if (Machine.RunInProgress) {
    ContinueZ80(Machine);
    return;
  }
  RunZ80(Machine);
}

void TForm1::btnStopZ80CPUClick() { StopZ80(Machine); }

void TForm1::ClockBoxChange(int index) {
  if (index < 0) return;
  Machine.Pacing.ClockHz = ClockBox->itemData(index).toUInt();
  // Real time at the new clock goes on from now.
  Machine.Pacing.Anchor(Platform.ClockNs());
}

void TForm1::SetClock(uint32_t hz) {
  int index = ClockBox->findData(hz);
  if (index < 0) {
    // In order of speed, after max.
    index = 1;
    while (index < ClockBox->count() && ClockBox->itemData(index).toUInt() < hz) ++index;
    ClockBox->insertItem(index, QString::fromStdString(ClockArgumentText(hz) + " MHz"), hz);
  }
  ClockBox->setCurrentIndex(index);
}

void TForm1::ShowSpeed() {
  TPacing& pacing = Machine.Pacing;
  const int64_t now = Platform.ClockNs();
  // Only while the processor runs, and only over the status of a run: a
  // pause, a stop or a disc's message keep theirs. The time of a pause
  // counts for nothing.
  const bool running = Machine.RunInProgress && !Machine.Paused && Machine.State.Running &&
                       !(Machine.Debugger && Machine.Debugger->Pausing());
  if (!running || Machine.Output.Status.rfind(host_text::StatusRunning, 0) != 0) {
    pacing.StartMeasure(now);
    speedTimer_.stop();
    return;
  }
  // The count as of now, not as of the last slice's end.
  pacing.Count(static_cast<uint32_t>(Machine.State.Cycles));
  const double hz = pacing.MeasureHz(now);
  if (hz < 0) return;
  const std::string status = host_text::StatusRunningAt + SpeedText(hz);
  if (status != Machine.Output.Status) Machine.Output.ShowStatus(status);
  // Nothing ran: the program waits for a key. The next turn goes on.
  if (hz == 0) speedTimer_.stop();
}

void TForm1::btnResetZ80Click() { ResetZ80(Machine); }

void TForm1::btnShowStateClick() { ShowState(Machine); }

void TForm1::btnShowState2Click() { ShowState(Machine); }

void TForm1::SpeedButton1Click() {
  ToggleSingleStep(Machine);
  UpdateSingleStepButton();
}

void TForm1::UpdateSingleStepButton() {
  SpeedButton1->setChecked(Machine.SingleStepEnabled);
  SpeedButton1->setText(QString::fromLatin1(Machine.SingleStepEnabled ? text::SingleStepOn
                                                                      : text::SingleStepOff));
  QPalette palette = SpeedButton1->palette();
  palette.setColor(QPalette::ButtonText, Machine.SingleStepEnabled ? Qt::red : Qt::black);
  SpeedButton1->setPalette(palette);
}

// The buttons that let the program go on give the terminal the keyboard, so
// that the next key is the program's, not another press of the button.
void TForm1::btnStepClick() {
  Step(Machine);
  Machine.CRT.SetFocus();
}

void TForm1::btnSubroutineCallClick() {
  DoCall(Machine);
  Machine.CRT.SetFocus();
  UpdateSingleStepButton();
}

void TForm1::ShowPCClick() {
  Machine.Output.ShowPC = ShowPC->isChecked();
  // The read-out is fed by the fetch hook: every opcode fetch goes through it
  // while the box is ticked.
  Machine.UpdatePageMaps();
  if (Machine.Output.ShowPC) {
    pcTimer_.start();
  } else {
    pcTimer_.stop();
    UpdatePCLabel();
  }
}

void TForm1::ShowDebugOutClick() { Machine.Output.ShowDebugOut = ShowDebugOut->isChecked(); }

// ---------------------------------------------------------------------------
// Breakpoints, p-code breakpoint, label list
// ---------------------------------------------------------------------------

// The decimal value of what is typed, or nothing while it is no address.
void TForm1::Edit1Change() {
  const THexField field = ParseHexField(ToStd(Edit1->text()), 0xFFFF, LabelLookup());
  Label1->setText(field.Ok() ? QString::number(field.Value) : QString());
}

void TForm1::ListBox1Click() {
  if (QListWidgetItem* item = ListBox1->currentItem()) Edit1->setText(item->text());
}

void TForm1::Button3Click() {
  const std::optional<uint16_t> typed = AddressField(text::FieldBreakpoint, Edit1);
  if (!typed) return;
  const uint16_t address = *typed;
  switch (AddBreakpoint(Machine, address)) {
    case TBreakpointAdd::Added:
      ListBox1->addItem(Edit1->text());
      break;
    case TBreakpointAdd::AlreadyPresent:
      break;
    case TBreakpointAdd::TableFull:
      Platform.ShowError(text::BreakpointTableFull);
      break;
  }
}

void TForm1::Button2Click() {
  const std::optional<uint16_t> address = AddressField(text::FieldBreakpoint, Edit1);
  if (!address || !RemoveBreakpoint(Machine, *address)) return;
  const QString typed = Edit1->text();
  for (int i = 0; i < ListBox1->count(); ++i) {
    if (ListBox1->item(i)->text().compare(typed, Qt::CaseInsensitive) == 0) {
      delete ListBox1->takeItem(i);
      break;
    }
  }
}

void TForm1::btnSetPcodeBreakPointClick() {
  const std::optional<uint16_t> address = AddressField(text::FieldPcodeBreakpoint, Edit8);
  if (!address) return;
  Edit8->setText(FromStd(HexWord(*address)));
  Machine.PcodeBreakpoint = *address;
}

void TForm1::StringGrid1SelectCell(int row) {
  if (row < 0 || fillingGrid_) return;
  const QString address = StringGrid1->cellText(row, 0);
  Edit1->setText(address.toUpper());
  ListFrom(static_cast<uint16_t>(ParseHex(ToStd(address))));
}

void TForm1::ListFrom(uint16_t address) {
  Machine.ListingStart = address;
  ListTwentyLines(Machine.Z80Memory, Machine.ListAddress, address, Machine.Breakpoints.Marked(), Machine.Labels,
                  Machine.AssemblerCRT, false, Machine.ListingLines);
}

void TForm1::StringGrid1CellChanged(int row, int column) {
  if (fillingGrid_ || row < 0 || row >= TLabelList::LabelRows) return;
  TLabelRow& entry = Machine.Labels.Rows[static_cast<size_t>(row)];
  (column == 0 ? entry.Address : entry.Label) = TextToBytes(StringGrid1->cellText(row, column));
}

void TForm1::StringGrid1Sorted() { GridToLabels(); }

void TForm1::LabelsToGrid() {
  fillingGrid_ = true;
  for (int r = 0; r < TLabelList::LabelRows; ++r) {
    const TLabelRow& entry = Machine.Labels.Rows[static_cast<size_t>(r)];
    StringGrid1->setCellText(r, 0, BytesToText(entry.Address));
    StringGrid1->setCellText(r, 1, BytesToText(entry.Label));
  }
  fillingGrid_ = false;
}

void TForm1::GridToLabels() {
  for (int r = 0; r < TLabelList::LabelRows; ++r) {
    TLabelRow& entry = Machine.Labels.Rows[static_cast<size_t>(r)];
    entry.Address = TextToBytes(StringGrid1->cellText(r, 0));
    entry.Label = TextToBytes(StringGrid1->cellText(r, 1));
  }
}

void TForm1::btnSaveLabelsClick() {
  GridToLabels();
  // Before a program is loaded there is no label file to write, and nothing to say.
  if (Machine.LabelFileName.empty()) return;
  if (!Machine.Labels.SaveLabels(Machine.LabelFileName))
    Platform.ShowError(text::LabelsNotSaved + Machine.LabelFileName);
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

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
  // Beside the program, else where an install puts it: CPM.COM for a CP/M
  // system disc in drive #4, else PASCAL.COM.
  const QString proposed = FromStd(ProposedBootProgram(Machine.ProgramDir, Machine.DiscDrives[0].ImagePath));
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

void TForm1::btnSetPCClick() {
  if (const std::optional<uint16_t> pc = AddressField(text::FieldProgramCounter, Edit2)) SetPC(Machine, *pc);
}

// ---------------------------------------------------------------------------
// Typed addresses
// ---------------------------------------------------------------------------

TFieldNameLookup TForm1::LabelLookup() {
  // A label of the label list, whatever its letter case, stands for its address.
  return [this](std::string_view name) -> std::optional<uint32_t> {
    const QString wanted = BytesToText(std::string(name));
    for (const TLabelRow& row : Machine.Labels.Rows) {
      if (row.Label.empty() || BytesToText(row.Label).compare(wanted, Qt::CaseInsensitive) != 0) continue;
      const THexField address = ParseHexField(row.Address, 0xFFFF);
      if (address.Ok()) return address.Value;
    }
    return std::nullopt;
  };
}

std::optional<uint16_t> TForm1::AddressField(const char* fieldName, QLineEdit* edit) {
  std::string message;
  const std::string typed = ToStd(edit->text());
  const std::optional<uint32_t> value = ReadHexField(fieldName, typed, 0xFFFF, message, LabelLookup());
  // What is no number nor label may be an expression of the debugger's
  // ("start+3", "w(SP)"), read as the dock reads it.
  if (!value && DebuggerDock && ParseHexField(typed, 0xFFFF, LabelLookup()).Error == THexFieldError::NotHex) {
    uint16_t address = 0;
    TExprError error;
    if (DebuggerDock->Debugger.ParseAddress(typed, address, error)) return address;
  }
  if (!value) {
    Platform.ShowError(message);
    return std::nullopt;
  }
  return static_cast<uint16_t>(*value);
}

// ---------------------------------------------------------------------------
// Drives and terminal
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// Menus, quitting
// ---------------------------------------------------------------------------

void TForm1::Quit1Click() {
  if (quitting_) return;
  quitting_ = true;
  Machine.State.Running = 0;
  close();
  Platform.RequestQuit();
  // Ends a pause at a breakpoint or single step.
  Machine.StepCounter = 1;
}

void TForm1::Resetsettings1Click() {
  if (Platform.Confirm(text::ResetSettingsQuestion)) Settings->Reset();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Closed by its frame (the close button, Alt+F4), whatever the emulated
  // program is doing, as Quit: a run stops after the instruction in hand
  // (a pause or a wait for a key ends), and the program ends once control
  // is back in the event loop.
  if (!quitting_) Quit1Click();
  event->accept();
}

void TForm1::Help1Click() { HelpForm->exec(); }

void TForm1::About1Click() { AboutBox->exec(); }

void TForm1::CopyCRTtoclip1Click() { Machine.CRT.CopyToClipboard(); }

void TForm1::ClearTerminal1Click() {
  // The whole screen, whatever text window the program has set; the window
  // stays, with the cursor at its top left.
  TCrtConsole& crt = Machine.CRT;
  const int32_t left = crt.WindowLeft, top = crt.WindowTop, right = crt.WindowRight, bottom = crt.WindowBottom;
  crt.SetWindow(1, 1, crt.ScreenSizeX, crt.ScreenSizeY);
  crt.ClearScreen();
  crt.SetWindow(static_cast<uint16_t>(left), static_cast<uint16_t>(top), static_cast<uint16_t>(right),
                static_cast<uint16_t>(bottom));
}
