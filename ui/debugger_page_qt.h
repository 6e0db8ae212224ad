// TDebuggerPage: the window's debugger, in a dock beside the panels. It owns
// the TDebugger of the window's machine and shows it: a live code view that
// follows PC at every pause, the run buttons of the debugger (Step, Step
// over, Step out, Run to cursor, Step back, Run back), registers and flags
// with those changed since the last pause highlighted, the breakpoint and
// watchpoint list, the execution history and the symbol file. The MEM page
// is told of every pause, so that it can follow a register and highlight the
// bytes that changed. The run buttons, F9 and "Go to" have the keys people
// know from other debuggers; they work wherever the focus is in the window,
// except in the machine's terminal, whose keys are the program's.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "debug/code_view.h"
#include "debug/debugger.h"
#include "debug/pause_changes.h"
#include "profile/profiler.h"
#include "ui/debugger_code_view_qt.h"
#include "ui/mem_page_qt.h"
#include "ui/open_dialog_qt.h"

class IPlatform;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TSourcePage;
class TProfilePage;
class TCValuesPage;

struct TMachine;

class TDebuggerPage : public QWidget {
  Q_OBJECT

 public:
  TDebuggerPage(TMachine& machine, IPlatform& platform, TMemPage* memPage, QWidget* parent = nullptr);
  ~TDebuggerPage() override;

  TMachine& Machine;
  IPlatform& Platform;
  // The window deletes its pages before this dock: the pointer then goes null.
  QPointer<TMemPage> MemPage;
  TDebugger Debugger;
  // The Profile tab's (ui/profile_page_qt.h); the Code and Source tabs show
  // what it counted.
  TProfiler Profiler;
  TPauseChanges Changes;
  TCodeView CodeView;
  // "Load symbols..." asks this dialog (tests set its Chooser).
  TOpenDialog SymbolsDialog;

  // Every view from the machine as it is now; at a pause (Paused) the
  // changes since the pause before are taken first.
  void Paused();
  void RefreshViews();
  // Moves the code view so that it starts at address, with the cursor on it.
  void ShowCodeAt(uint16_t address);
  // The status line of the window, shown on the page too as it changes.
  void ShowStatus(const std::string& text);

  TCodeViewWidget* Code = nullptr;
  // The Source tab (ui/source_page_qt.h).
  TSourcePage* Source = nullptr;
  // The Profile tab.
  TProfilePage* Profile = nullptr;
  TCValuesPage* CValues = nullptr;
  // The actions of the debugger's keys; the dock adds them to the window too.
  std::vector<QAction*> KeyActions;
  // The machine's terminal, whose keys are its own: the debugger's keys
  // typed there go to it as any other key.
  void LeaveKeysTo(QWidget* pane);
  // A tab of the dock, in a scroll area of its own so that a tall one
  // scrolls rather than holding the window taller than a low screen. Every
  // tab goes in this way (the window's size test holds them to it).
  void AddTab(QWidget* tab, const char* caption);
  // The tab added as tab brought to the front, and whether it is there.
  void ShowTab(QWidget* tab);
  bool TabShown(const QWidget* tab) const;

 public slots:
  // F5: a pause goes on to the next stop; between runs a run starts.
  void btnDbgContinueClick();
  void btnDbgStepClick();
  void btnDbgStepOverClick();
  void btnDbgStepOutClick();
  // Runs to address (the Code tab's cursor, the Source tab's line).
  void RunToAddress(uint16_t address);
  void btnDbgRunToCursorClick();
  void btnDbgStepBackClick();
  void btnDbgRunBackClick();
  void btnDbgLoadSymbolsClick();
  void DbgGoToReturn();
  void btnDbgAddPointClick();
  void btnDbgRemovePointClick();
  void DbgHistoryOnClick();
  void CodeMarginClick(uint16_t address);
  void CodeLineDoubleClick(uint16_t address);
  // F9: sets or clears a breakpoint on the code view's cursor line.
  void DbgToggleBreakpointKey();
  // Ctrl+G: the "Go to" field, its text selected.
  void DbgGoToKey();
  // The code view's cursor rows down (up when negative), the view scrolling
  // at its ends; the first move selects the line of PC.
  void MoveCodeCursor(int rows);
  // The view goes to where the jump or call on the cursor's line goes.
  void FollowCodeCursor();
  // The view goes back to where it was before the last follow or "Go to".
  void CodeBack();
  // A run is over (or a press started none): the views follow where it ended.
  void RunEnded();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* AddKey(const char* name, const char* caption, int key, void (TDebuggerPage::*slot)());
  // A command that, between runs, starts one and returns when it is over.
  void RunCommand(const std::function<void()>& command);
  QWidget* BuildCodeTab();
  QWidget* BuildPointsTab();
  QWidget* BuildHistoryTab();
  void RefreshCode();
  void RefreshRegisters();
  void RefreshPoints();
  void RefreshHistory();
  void PointItemChanged(QTreeWidgetItem* item, int column);
  // An address (or range) as typed; false after telling the user what is wrong.
  bool ParseWhere(const QString& text, const char* what, uint16_t& first, uint16_t& last, bool& range);
  void ShowExprError(const char* what, const TExprError& error);
  // The history size typed, or 0 after telling the user it is not a number.
  size_t HistorySizeTyped();

  bool fillingPoints_ = false;
  // The pane of LeaveKeysTo, and where the keyboard was when a command of
  // the page started a run (see Paused).
  QPointer<QWidget> terminal_;
  QPointer<QWidget> keysBackTo_;
  // Where the code view was before each follow and "Go to", the newest last.
  struct TCodePlace {
    uint16_t Top;
    int Cursor;
  };
  static constexpr size_t MaxCodePlaces = 64;
  std::vector<TCodePlace> codePlaces_;
  void RememberCodePlace();
  QTabWidget* Tabs = nullptr;
  QLabel* StopText = nullptr;
  QLabel* SymbolsText = nullptr;
  QLineEdit* GoTo = nullptr;
  std::vector<QLabel*> RegisterLabels;  // by TRegisterName
  std::vector<QLabel*> FlagLabels;      // S Z H P/V N C
  QTreeWidget* Points = nullptr;
  QComboBox* PointKind = nullptr;
  QLineEdit* PointWhere = nullptr;
  QLineEdit* PointCondition = nullptr;
  QLineEdit* PointHits = nullptr;
  QLineEdit* PointLog = nullptr;
  QCheckBox* HistoryOn = nullptr;
  QLineEdit* HistorySize = nullptr;
  QLabel* HistoryCount = nullptr;
  QTreeWidget* History = nullptr;
};

// Builds the page in a dock "Debugger" on the right of the window. The dock
// can be moved to the other side, floated, or closed (View > Debugger shows
// it again).
TDebuggerPage* CreateDebuggerDock(QMainWindow* window, TMachine& machine, IPlatform& platform, TMemPage* memPage);
