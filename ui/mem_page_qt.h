// TMemPage: the "MEM" page of the main window. It shows 256 bytes of the
// emulated memory at a time, in hexadecimal or as characters, moves through
// memory, clears it, patches one byte after checking its current value and
// converts a hexadecimal number to decimal. Everything works directly on the
// machine's memory, also while the processor runs or is paused.
#pragma once

#include <QPoint>
#include <QWidget>
#include <utility>
#include <vector>
#include <functional>

#include "ui/mem_view.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
struct TMachine;

class TMemPage : public QWidget {
  Q_OBJECT

 public:
  explicit TMemPage(TMachine& machine, QWidget* parent = nullptr);

  // Where the view starts and how it shows bytes; the buttons change it.
  TMemView View;

  // Names the patch address may be typed as (the window's labels).
  TFieldNameLookup SymbolLookup;

  // The page is this much taller than its own height: the view grows by it
  // and shows as many more lines as fit (shown at once if the view shows
  // memory), the controls below it move down.
  void SetExtraHeight(int extra);

  // Redraws Memo1 and Label6 from View ("Display memory"). Bytes for which
  // ByteChanged (when set) says yes are highlighted.
  void Display();

  // Bytes that changed since the pause before (the debugger tells).
  std::function<bool(uint16_t address)> ByteChanged;
  // A pause: the view moves to the register it follows, if any, and is
  // redrawn with the changed bytes highlighted.
  void Paused();
  // The register the view follows ("MemFollow": None, HL, DE, BC, SP, IX,
  // IY, PC); nothing when it follows none.
  bool FollowedAddress(uint16_t& address) const;

 private slots:
  void btnDisplayMemoryClick();
  void btnMemBackClick();         // "<"
  void btnMemForwardClick();      // ">"
  void btnMemFastBackClick();     // "<<"
  void btnMemFastForwardClick();  // ">>" beside "Display memory"
  void btnClearMemoryClick();
  void btnPatchClick();           // "Patch it NOW"
  void btnHexToDecimalClick();    // ">>" in "HEX   to   Decimal"
  void RadioGroup1Click();
  void MemFollowChange();

 private:
  TMachine& Machine;
  QPlainTextEdit* Memo1 = nullptr;
  QLabel* Label6 = nullptr;
  QRadioButton* HexButton = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLineEdit* Edit4 = nullptr;
  QLineEdit* Edit5 = nullptr;
  QLineEdit* Edit6 = nullptr;
  QLineEdit* Edit7 = nullptr;
  QLabel* Label10 = nullptr;
  // Memo1's own height, and where the controls below it sit at the page's
  // own height.
  int memoHeight_ = 0;
  std::vector<std::pair<QWidget*, QPoint>> below_;
  QComboBox* MemFollow = nullptr;
};
