// TSourcePage: the Source tab of the debugger dock. It shows the assembly or C
// source of the line PC is on, from the list file or SDCC debug file beside the loaded
// program (session/source_view.h), with that line marked; a click in the
// margin sets or clears a breakpoint on a line. "Step line" and "Step over
// line" run until the code of another source line begins (the second passes
// whole the routines a line calls); "Step back line" goes back to the line
// run before, through the history; "Step out" runs until the routine returns,
// and a double-click on a line runs to it. The Code tab stays for instructions.
#pragma once

#include <QWidget>

#include "cdebug/cdb.h"
#include "debug/source_map.h"
#include "debug/source_step.h"

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class TDebuggerPage;

class TSourcePage : public QWidget {
  Q_OBJECT

 public:
  explicit TSourcePage(TDebuggerPage& page, QWidget* parent = nullptr);

  TDebuggerPage& Page;
  TSourceMap Map;
  // The C program's debug file, when the lines are C (SDCC's .cdb).
  TCdb Cdb;
  TLineStep LineStep;
  // The file shown (an index of Map.Files()), -1 none.
  int ShownFile = -1;

  // The machine was drawn where it is (a pause, a load, a reset): a step by
  // lines goes on, or the view follows PC's line. A new program's list file
  // is looked for.
  void Paused();
  void Refresh();
  // Reads the list file beside the program just loaded and says in the
  // status line what was found.
  void ProgramLoaded();

  QTreeWidget* View = nullptr;
  QLabel* FileText = nullptr;
  // The column of a profile's T-states by line (shown after the line's
  // number); its Qt::UserRole holds whether the line ran, for lines of
  // code while a profile has counted.
  static constexpr int HeatColumn = 3;
  // The row of source line (1-based) in the view.
  QTreeWidgetItem* ItemOfLine(int line) const;

 public slots:
  void btnSrcStepLineClick();
  void btnSrcStepOverLineClick();
  void btnSrcStepBackLineClick();
  void btnSrcStepOutClick();

 private:
  void StartLineStep(TLineStep::TMode mode);
  void ItemClicked(QTreeWidgetItem* item, int column);
  void ShowFile(int file);
  std::string SeenLabelFile_;
};
