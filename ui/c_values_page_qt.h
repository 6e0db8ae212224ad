// TCValuesPage: the "C" tab of the debugger dock, for a program whose
// SDCC debug file was read (the Source tab's Cdb): the C call stack, and
// the locals of the chosen frame and the globals as a tree by C type
// (cdebug/c_values.h). Structs, arrays and pointers open into their parts;
// a scalar's value is edited in place where its storage allows it. A tab,
// so the dock needs no more room than the other tabs.
#pragma once

#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "cdebug/c_values.h"

class QComboBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class TDebuggerPage;

class TCValuesPage : public QWidget {
  Q_OBJECT

 public:
  explicit TCValuesPage(TDebuggerPage& page, QWidget* parent = nullptr);

  TDebuggerPage& Page;
  QComboBox* Frames = nullptr;
  QTreeWidget* View = nullptr;
  QLabel* Note = nullptr;

  // Redraws from the machine as it is now (a pause, a load, a step).
  void Refresh();

 private:
  std::vector<TCFrame> Frames_;
  int Frame_ = 0;
  std::map<QTreeWidgetItem*, TCValue> Values_;
  bool Filling_ = false;
  QTreeWidgetItem* AddValue(QTreeWidgetItem* parent, const TCValue& value, const std::vector<std::string>& open);
  void Expanded(QTreeWidgetItem* item);
  void Edited(QTreeWidgetItem* item, int column);
  void FillTree();
};
