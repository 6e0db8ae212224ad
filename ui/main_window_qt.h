// TForm1: the main window, the whole user interface of the emulator and its
// debugger. It owns the machine for the life of the process; its slots call
// into the machine's run control, loader and services and show the results.
//
// The processor runs inside btnRunZ80Click; every other slot can run nested
// inside that run, between two instructions or inside a pause, because the
// fetch hook lets the window's messages run.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <array>
#include <optional>
#include <string>

#include "host/machine.h"
#include "ui/open_dialog_qt.h"
#include "ui/window_parts_qt.h"
#include "output/output.h"
#include "text/text.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class TAboutBox;
class TCrtConsoleWidget;
class TDebuggerPage;
class TDeftEdit;
class TDiskSnoopPage;
class THelpForm;
class TMemPage;
class TQtPlatform;
class TSortGrid;
class TWindowSettings;

class TForm1 : public QMainWindow, public TOutputListener, public TWindowParts {
  Q_OBJECT

 public:
  explicit TForm1(TQtPlatform& platform, TFolderBox folderBox = TFolderBox::Show, QWidget* parent = nullptr);
  ~TForm1() override;

  TQtPlatform& Platform;
  TMachine Machine;
  TOpenDialog OpenDialog1;

  // The Help and About boxes, created hidden with the window.
  THelpForm* HelpForm = nullptr;
  TAboutBox* AboutBox = nullptr;

  // TWindowParts: what the start-up and the settings take from the window.
  QMainWindow& Window() override { return *this; }
  TMachine& WindowMachine() override { return Machine; }
  TOpenDialog& FileDialog() override { return OpenDialog1; }

  // TOutputListener: the status line and the two pages follow the model.
  void StatusChanged(const std::string& text) override;
  void DebugLineAdded(const std::string& line) override;
  void TraceChanged(const std::string& appended) override;

 public slots:
  void FormCreate(TFolderBox folderBox);

  // Bottom panel and the "&Z80" menu.
  void btnRunZ80Click() override;
  void btnStopZ80CPUClick();
  void btnResetZ80Click();

  // "Clock": the clock the machine keeps to (0 is "max"), chosen in
  // ClockBox; SetClock chooses it from here (a clock the box has no item for
  // gets one).
  void ClockBoxChange(int index);
  void SetClock(uint32_t hz) override;
  // The effective speed in the status line, once a second while the
  // processor runs.
  void ShowSpeed();

  // "DISC" page.
  void btnDrive4Click();
  void btnDrive5Click();
  void btnDrive9Click();
  void btnDrive10Click();
  // Drive d (0..3) takes the image picked in the open dialog, as its button does.
  void AttachDrive(int drive) override;
  // Drive d (0..3) takes the folder picked in the folder dialog, as its
  // "Folder..." button does.
  void AttachFolder(int drive);
  // Drive d (0..15) becomes the folder: its image (A: to D:) goes, the labels
  // beside its button name the folder. False, after a message, when path is
  // no folder.
  bool UseFolder(int drive, const QString& path, bool readOnly) override;
  void btnLoadCodeClick() override;
  void LoadCodeAddressClick();
  void RadioGroup3Click() override;
  // "Cursor keys": what the terminal pane sends for the cursor keys, Home,
  // End, Delete, PgUp and PgDn.
  void CursorKeysBoxChange(int index);
  void SevenBitBoxClick(bool on) override;
  void DeftEdit1KeyUp(int qtKey) override;

  // "Z80 code" page.
  void Edit1Change();
  void ListBox1Click();
  void Button3Click();  // "Add break point"
  void Button2Click();  // "Remove breakpoint"
  void btnSetPcodeBreakPointClick();
  void btnSetPCClick();
  void btnShowStateClick();
  void btnSaveLabelsClick();
  void StringGrid1SelectCell(int row);
  void StringGrid1CellChanged(int row, int column);
  void StringGrid1Sorted();

  // "Single step stuff".
  void btnShowState2Click();
  void SpeedButton1Click();
  void btnStepClick();
  void btnSubroutineCallClick();
  void ShowPCClick();

  // "Debug out" page.
  void ShowDebugOutClick() override;

  // Menus.
  void Quit1Click();
  void Resetsettings1Click();
  void Help1Click();
  void About1Click();
  void CopyCRTtoclip1Click();
  void ClearTerminal1Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Lays the panels out again when the window changes size.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The form: every panel, page, group, control and menu, built once.
  void BuildForm();
  void BuildMenus();
  void BuildDiscPage(QWidget* page);
  void BuildCodePage(QWidget* page);
  void BuildTracePage(QWidget* page);
  void BuildDebugPage(QWidget* page);
  void BuildSingleStepGroup(QGroupBox* group);
  // Places the debugger groups, the terminal and the drive indicators on the
  // left panel and sets the panel's minimum size from them.
  void LayOutLeftPanel();
  // The pages' texts (memory view, trace, debug) grow with the page control.
  void GrowPages();
  // Whether a pane's row holds any visible character.
  static bool PaneShowsText(const TCrtConsole& pane, int row);

  void ShowWriteProtection(int drive);
  void ShowImageSize(int drive);
  void KeysForProgram(const std::string& program);
  void DriveIndicator(int drive);
  // The terminal the CRT emulates, and Label13 naming it.
  void SetTerminalType(TTerminalType type);
  void UpdateSingleStepButton();
  void UpdatePCLabel();
  // The label grid shows Machine.Labels; these copy one way or the other.
  void LabelsToGrid();
  void GridToLabels();
  void ListFrom(uint16_t address);
  // The address typed into edit (hexadecimal, or a label of the label list);
  // nothing, after a message naming the field and the text, when it is none.
  std::optional<uint16_t> AddressField(const char* fieldName, QLineEdit* edit);
  TFieldNameLookup LabelLookup();

  bool quitting_ = false;
  // The left panel's height with the terminal in its own font: the window's
  // own size (its least size has the terminal in a smaller one).
  int ownPanelHeight_ = 0;
  // "Cursor keys" were set to the p-System's by a load of PASCAL.COM.
  bool keysForPascal_ = false;
  bool layingOut_ = false;
  int terminalFontPixels_ = 0;
  bool fillingGrid_ = false;
  QTimer pcTimer_;

  // The trace page takes console output in batches: what came since the
  // last batch waits here until traceTimer_ (or a change of the status line)
  // hands it to the page in one insertion.
  void FlushTrace();
  QString tracePending_;
  int traceColumn_ = 0;  // characters on the page's last line
  QTimer traceTimer_;
  QTimer speedTimer_;

 public:
  // Controls the slots work with (each also has its objectName); those the
  // start-up and the settings work with too are TWindowParts'.
  TCrtConsoleWidget* CRT = nullptr;
  TCrtConsoleWidget* RegisterCRT = nullptr;
  TCrtConsoleWidget* AssemblerCRT = nullptr;
  TCrtConsoleWidget* StackCRT = nullptr;
  QWidget* LeftPanel = nullptr;         // Panel3
  QGroupBox* RegisterGroup = nullptr;   // GroupBox6
  QGroupBox* CodeGroup = nullptr;       // GroupBox7
  QGroupBox* StackGroup = nullptr;      // GroupBox8
  QTabWidget* PageControl1 = nullptr;
  std::array<QToolButton*, DiscDriveCount> DriveIndicators{};  // SpeedButton2..5
  QLineEdit* EditCommandTail = nullptr;  // the words "Load Z80 Machine Code" gives the program
  QLabel* Label13 = nullptr;
  QListWidget* ListBox1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLabel* Label1 = nullptr;
  TSortGrid* StringGrid1 = nullptr;
  QLineEdit* Edit8 = nullptr;
  TMemPage* MemPage = nullptr;
  TDebuggerPage* DebuggerDock = nullptr;
  TDiskSnoopPage* DiskSnoopPage = nullptr;
  QPlainTextEdit* TraceMemo = nullptr;
  QPlainTextEdit* Memo3 = nullptr;
  QCheckBox* ShowPC = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* Status = nullptr;
  QPushButton* SpeedButton1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
};
