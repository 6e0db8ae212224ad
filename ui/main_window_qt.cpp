// The main window as a whole: its construction, the panels and the page
// control, the menus, the status line, quitting. Each page and the run
// controls have a file of their own (main_window_*_qt.cpp).

#include "ui/main_window_qt.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "listing/listing.h"
#include "listing/mnemonics.h"
#include "platform/platform_qt.h"
#include "terminal/crt_widget_qt.h"
#include "ui/debugger_page_qt.h"
#include "ui/disk_snoop_page_qt.h"
#include "ui/form_controls_qt.h"
#include "ui/help_about_qt.h"
#include "ui/main_window_form_qt.h"
#include "ui/mem_page_qt.h"
#include "host/registers.h"
#include "ui/settings_qt.h"
#include "ui/startup_options.h"
#include "ui/window_start_qt.h"
#include "widgets/sort_grid_qt.h"

using namespace form_controls;
using namespace main_window_form;

namespace {

namespace text {
constexpr char WindowTitle[] = "pz80 - Z80 emulator and debugger";
constexpr char ResetSettingsQuestion[] =
    "Forget every remembered setting (drives, terminal, lines, folders, the window's place) and go back to "
    "the start values?";
constexpr char ClearTerminal[] = "Clear terminal";
constexpr char Drive4Image[] = "/ucsdI5-1.RAW";
constexpr char Drive5Image[] = "/*.raw";
constexpr char ClockTip[] =
    "The Z80's clock in real time: max runs as fast as this computer can (a program polling for a key keeps "
    "4 MHz time); a speed keeps the machine to that clock";
}  // namespace text

// The right and bottom panels' sizes (the left one's are the form's).
constexpr int RightPanelWidth = 339;
constexpr int BottomPanelHeight = 40;
// The page control's width (its heights are the form's).
constexpr int PageControlWidth = 337;

// The clocks "Clock" offers at first, in Hz (0: max).
constexpr uint32_t OfferedClocks[] = {0, 2'000'000, 4'000'000, 6'000'000, 8'000'000};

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
