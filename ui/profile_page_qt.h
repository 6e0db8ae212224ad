// TProfilePage: the Profile tab of the debugger dock. Start, Stop and Reset
// the profiler (profile/profiler.h) of the window's machine; the routines it
// counted in a table (self and inclusive T-states with their share of the
// whole, calls, instructions) that sorts by any column; "Save profile..."
// writes the callgrind format (KCachegrind), "Save coverage..." an lcov
// tracefile (genhtml). While it counts, the Code tab and the Source tab show
// each line's T-states as heat and whether it ran. A double click on a
// routine shows its code.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "profile/profile_files.h"

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TDebuggerPage;

class TProfilePage : public QWidget {
  Q_OBJECT

 public:
  explicit TProfilePage(TDebuggerPage& page, QWidget* parent = nullptr);

  TDebuggerPage& Page;
  // Where the names and source lines come from: the debugger's symbols, the
  // Source tab's list file, the machine's labels.
  TProfileNames Names() const;

  // The table and the status from the profiler as it is now.
  void Refresh();

  // Answers the save dialog when set (tests): the proposed file in, the
  // chosen file or nothing for Cancel out.
  std::function<std::optional<QString>(const QString& proposed)> SaveChooser;

  QTreeWidget* Table = nullptr;
  QLabel* StatusText = nullptr;

  // The table's columns.
  enum TColumn : int { ColRoutine, ColCalls, ColSelf, ColSelfShare, ColInclusive, ColInclusiveShare, ColInstructions };

 public slots:
  void btnProfStartClick();
  void btnProfStopClick();
  void btnProfResetClick();
  void btnProfSaveClick();
  void btnProfSaveCoverageClick();

 private:
  void Changed();  // the counting changed: every view that shows it
  void ItemDoubleClicked(QTreeWidgetItem* item, int column);
  std::optional<QString> AskSave(const QString& proposed);
  QPushButton* Start_ = nullptr;
  QPushButton* Stop_ = nullptr;
  QTimer* Timer_ = nullptr;
};
