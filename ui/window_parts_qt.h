// TWindowParts: what the window's start-up and its file drops
// (window_start_qt) and what it remembers between runs (settings_qt) take
// from the main window. Those two see the main window only through this: the
// controls they read and set, and the handlers they run as a click or a key
// would. The main window (TForm1) builds the controls and implements the
// handlers; it includes them, they never include it.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

#include "host/disc_drives.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class TDeftEdit;
class TMachine;
struct TOpenDialog;
class TWindowSettings;

// What drive #10 keeps for its image when its open dialog is cancelled: a
// name that cannot be opened, so no image.
constexpr char DriveNotSelected[] = "NOT SELECTED";

// "Load code at": its items, by their ids in LoadCodeAddress, and the
// addresses the first two give (the third gives the one typed in Edit9).
enum TLoadCodeAt { LoadAtCpm = 0, LoadAtZero = 1, LoadAtField = 2 };
constexpr uint16_t CpmLoadAddress = 0x0100;
constexpr uint16_t ZeroLoadAddress = 0x0000;

// Whether the window shows its program's folder in a box before it opens,
// as it does at a start with no program (with one it would hold --run up).
enum class TFolderBox { Show, Skip };

class TWindowParts {
 public:
  // Text of the drive buttons' labels: file name, and "in " + folder.
  static QString DriveNameText(const QString& path);
  static QString DriveFolderText(const QString& path);

  // The window itself (its geometry, docks, children and events), the
  // machine it shows and its open dialog.
  virtual QMainWindow& Window() = 0;
  virtual TMachine& WindowMachine() = 0;
  virtual TOpenDialog& FileDialog() = 0;

  // Handlers, run as the user's click, key or choice runs them.
  virtual void RadioGroup3Click() = 0;           // a terminal picked in "CRT Terminal emulation"
  virtual void DeftEdit1KeyUp(int qtKey) = 0;    // a key in "Terminal lines ="
  virtual void SetClock(uint32_t hz) = 0;        // "Clock"
  virtual void SevenBitBoxClick(bool on) = 0;    // "7-bit terminal"
  virtual void ShowDebugOutClick() = 0;          // "Show Debug Out"
  virtual void AttachDrive(int drive) = 0;       // a drive button (0..3)
  virtual bool UseFolder(int drive, const QString& path, bool readOnly) = 0;  // "Folder..."
  virtual void btnLoadCodeClick() = 0;           // "Load Z80 Machine Code"
  virtual void btnRunZ80Click() = 0;             // "Run Z80"

  // Drive d takes the image as if picked by its button.
  void AttachImage(int drive, const QString& file);

  // What the window remembers between runs (made with the window).
  TWindowSettings* Settings = nullptr;

  // The controls these read and set, built by the main window (each also
  // has its objectName).
  std::array<QPushButton*, DiscDriveCount> DriveButtons{};   // btnDrive4, 5, 9, 10
  std::array<QLabel*, DiscDriveCount> DriveNameLabels{};     // Label2, 9, 11, 12
  std::array<QLabel*, DiscDriveCount> DriveFolderLabels{};   // Label16..19
  std::array<QPushButton*, DiscDriveCount> FolderButtons{};  // btnFolder4, 5, 9, 10: "Folder..."
  QButtonGroup* LoadCodeAddress = nullptr;
  QLineEdit* Edit9 = nullptr;  // the address of "Specify load address"
  QLineEdit* Edit2 = nullptr;  // "Set Z80 Program counter"'s field
  QButtonGroup* RadioGroup3 = nullptr;
  QComboBox* CursorKeysBox = nullptr;
  QCheckBox* SevenBitBox = nullptr;  // the terminal clears bit 7
  TDeftEdit* DeftEdit1 = nullptr;    // "Terminal lines ="
  QCheckBox* ShowDebugOut = nullptr;
  QComboBox* ClockBox = nullptr;

 protected:
  TWindowParts() = default;
  ~TWindowParts() = default;
  TWindowParts(const TWindowParts&) = delete;
  TWindowParts& operator=(const TWindowParts&) = delete;
};
