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

#include "ui/mem_view.h"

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

  // Redraws Memo1 and Label6 from View ("Display memory").
  void Display();

  // The page is this much taller than its own height: the view grows by it
  // and shows as many more lines as fit (shown at once if the view shows
  // memory), the controls below it move down.
  void SetExtraHeight(int extra);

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
};
