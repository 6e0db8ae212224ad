// The debugger's dock: its tabs, the pause that brings every view up to date,
// the run a command starts, the debugger's keys, and the dock itself. Each
// tab has a file of its own (debugger_*_tab_qt.cpp), the code view too.

#include "ui/debugger_page_qt.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/c_values_page_qt.h"
#include "ui/source_page_qt.h"
#include "ui/profile_page_qt.h"
#include "host/machine.h"
#include "ui/mem_page_qt.h"
#include "ui/debugger_page_form_qt.h"

using namespace debugger_page_form;

// The dock's own words.
namespace debugger_page_form::text {
constexpr char Dock[] = "Debugger";
constexpr char TabCode[] = "Code";
constexpr char TabPoints[] = "Breakpoints";
constexpr char TabHistory[] = "History";
constexpr char TabSource[] = "Source";
constexpr char TabC[] = "C";
constexpr char TabProfile[] = "Profile";
constexpr char ToggleBreakpoint[] = "Toggle breakpoint";
}  // namespace debugger_page_form::text

TDebuggerPage::TDebuggerPage(TMachine& machine, IPlatform& platform, TMemPage* memPage, QWidget* parent)
    : QWidget(parent), Machine(machine), Platform(platform), MemPage(memPage), Debugger(machine), Profiler(machine) {
  setObjectName(QStringLiteral("DebuggerPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  Tabs = new QTabWidget(this);
  Tabs->setObjectName(QStringLiteral("DebuggerTabs"));
  AddTab(BuildCodeTab(), text::TabCode);
  AddTab(BuildPointsTab(), text::TabPoints);
  AddTab(BuildHistoryTab(), text::TabHistory);
  Source = new TSourcePage(*this);
  AddTab(Source, text::TabSource);
  CValues = new TCValuesPage(*this);
  AddTab(CValues, text::TabC);
  Profile = new TProfilePage(*this);
  AddTab(Profile, text::TabProfile);
  layout->addWidget(Tabs);
  connect(Tabs, &QTabWidget::currentChanged, this, [this] { RefreshViews(); });
  AddKey("actDbgToggleBreakpoint", text::ToggleBreakpoint, key::ToggleBreakpoint,
         &TDebuggerPage::DbgToggleBreakpointKey);
  AddKey("actDbgGoTo", text::GoTo, key::GoTo, &TDebuggerPage::DbgGoToKey);

  Machine.OnStopDisplays = [this] { Paused(); };
  // The status line says the rest; the page shows the access of a watchpoint.
  Debugger.OnStop = [this](const TDebugStop& stop) { StopText->setText(FromStd(stop.Text)); };
  if (MemPage) MemPage->ByteChanged = [this](uint16_t address) { return Changes.ByteChanged(address); };
  RefreshViews();
}

void TDebuggerPage::AddTab(QWidget* tab, const char* caption) {
  // In a scroll area: a tab taller than the dock (a low screen) scrolls
  // instead of holding the window taller than the screen.
  auto* area = new QScrollArea;
  area->setObjectName(tab->objectName() + QStringLiteral("Scroll"));
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setWidget(tab);
  Tabs->addTab(area, QString::fromLatin1(caption));
}

void TDebuggerPage::ShowTab(QWidget* tab) {
  for (int k = 0; k < Tabs->count(); ++k)
    if (auto* area = qobject_cast<QScrollArea*>(Tabs->widget(k)); area && area->widget() == tab) Tabs->setCurrentIndex(k);
}

bool TDebuggerPage::TabShown(const QWidget* tab) const {
  const auto* area = qobject_cast<const QScrollArea*>(Tabs->currentWidget());
  return area && area->widget() == tab;
}

TDebuggerPage::~TDebuggerPage() {
  Machine.OnStopDisplays = nullptr;
  if (MemPage) MemPage->ByteChanged = nullptr;
}

void TDebuggerPage::Paused() {
  if (Source) Source->Paused();
  Changes.Pause(Machine.State, Machine.Z80Memory);
  CodeView.LineCount = Code->RowCapacity();
  CodeView.FollowPC(Machine.Z80Memory, Machine.State.PC);
  StopText->setText(FromStd(Machine.Output.Status));
  RefreshViews();
  if (MemPage) MemPage->Paused();
  // A run that a key or button of this page started gave the terminal the
  // keyboard, for the program. At its first stop the keyboard goes back to
  // where the user was, so that the next F10 steps on.
  if (keysBackTo_) {
    if (terminal_ && QApplication::focusWidget() == terminal_ && keysBackTo_ != terminal_)
      keysBackTo_->setFocus(Qt::OtherFocusReason);
    keysBackTo_ = nullptr;
  }
}

void TDebuggerPage::RefreshViews() {
  RefreshCode();
  RefreshRegisters();
  RefreshPoints();
  RefreshHistory();
  if (Source) Source->Refresh();
  if (CValues && TabShown(CValues)) CValues->Refresh();
  if (Profile && TabShown(Profile)) Profile->Refresh();
}

void TDebuggerPage::RunCommand(const std::function<void()>& command) {
  const bool startsRun = !Machine.RunInProgress;
  if (startsRun) keysBackTo_ = QApplication::focusWidget();
  command();
  if (startsRun) RunEnded();
}

void TDebuggerPage::RunEnded() {
  if (Machine.RunInProgress) return;  // a press that started no run
  Paused();
}

void TDebuggerPage::ShowStatus(const std::string& text) { StopText->setText(FromStd(text)); }

QAction* TDebuggerPage::AddKey(const char* name, const char* caption, int keys, void (TDebuggerPage::*slot)()) {
  auto* action = new QAction(QString::fromLatin1(caption), this);
  action->setObjectName(QString::fromLatin1(name));
  action->setShortcut(QKeySequence(keys));
  // Anywhere in the window that holds the page; the dock adds the actions to
  // the main window as well, for the time the dock floats.
  action->setShortcutContext(Qt::WindowShortcut);
  connect(action, &QAction::triggered, this, slot);
  addAction(action);
  KeyActions.push_back(action);
  return action;
}

void TDebuggerPage::LeaveKeysTo(QWidget* pane) {
  pane->installEventFilter(this);
  terminal_ = pane;
}

bool TDebuggerPage::eventFilter(QObject* watched, QEvent* event) {
  // Only the pane of LeaveKeysTo is watched. Claiming the key before the
  // shortcut sees it makes it an ordinary key press of the pane. The
  // function keys are left to the shortcuts: the terminal gives the program
  // nothing for them, so F10 steps even where "Run Z80" left the keyboard.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35) return QWidget::eventFilter(watched, event);
    const QKeySequence typed(key->keyCombination());
    for (const QAction* action : KeyActions)
      if (action->shortcut() == typed) {
        event->accept();
        return true;
      }
  }
  return QWidget::eventFilter(watched, event);
}

TDebuggerPage* CreateDebuggerDock(QMainWindow* window, TMachine& machine, IPlatform& platform, TMemPage* memPage) {
  auto* dock = new QDockWidget(QString::fromLatin1(text::Dock), window);
  dock->setObjectName(QStringLiteral("DebuggerDock"));
  dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                    QDockWidget::DockWidgetClosable);
  auto* page = new TDebuggerPage(machine, platform, memPage, dock);
  dock->setWidget(page);
  // Narrow enough that the window fits a 1366-pixel screen beside it.
  page->setMinimumWidth(300);
  window->addDockWidget(Qt::RightDockWidgetArea, dock);
  window->addActions(QList<QAction*>(page->KeyActions.begin(), page->KeyActions.end()));
  // The machine's terminal: every key typed there is the program's.
  if (auto* terminal = window->findChild<QWidget*>(QStringLiteral("CRT"))) page->LeaveKeysTo(terminal);
  // Connected after the window's own handlers, so these come when the run
  // the press started is over: the views show where it ended.
  // A program loaded: its list file, for the Source tab.
  if (auto* load = window->findChild<QPushButton*>(QStringLiteral("btnLoadCode")))
    QObject::connect(load, &QPushButton::clicked, page->Source, &TSourcePage::ProgramLoaded);
  if (auto* load = window->findChild<QAction*>(QStringLiteral("Loadcode1")))
    QObject::connect(load, &QAction::triggered, page->Source, &TSourcePage::ProgramLoaded);
  if (auto* run = window->findChild<QPushButton*>(QStringLiteral("btnRunZ80")))
    QObject::connect(run, &QPushButton::clicked, page, &TDebuggerPage::RunEnded);
  if (auto* start = window->findChild<QAction*>(QStringLiteral("StartZ80emulatoratcurrentPC1")))
    QObject::connect(start, &QAction::triggered, page, &TDebuggerPage::RunEnded);
  return page;
}
