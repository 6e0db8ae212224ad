// The debugger dock's "Code" tab: the run buttons, "Go to", "Load
// symbols...", the code view with its cursor, and the registers and flags.

#include "ui/debugger_page_qt.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "host/machine.h"
#include "host/run_control.h"
#include "platform/platform.h"
#include "ui/debugger_page_form_qt.h"

using namespace debugger_page_form;

// The tab's own words.
namespace debugger_page_form::text {
constexpr char Continue[] = "Continue";
constexpr char Step[] = "Step";
constexpr char StepOver[] = "Step over";
constexpr char StepOut[] = "Step out";
constexpr char RunToCursor[] = "Run to cursor";
constexpr char StepBack[] = "Step back";
constexpr char RunBack[] = "Run back";
constexpr char LoadSymbols[] = "Load symbols...";
constexpr char NoSymbols[] = "No symbols loaded";
constexpr char SymbolsFrom[] = " symbols from ";
constexpr char NoCursor[] = "Click a line of the code view first: Run to cursor runs to it.";
constexpr char NoCursorBreakpoint[] = "Click a line of the code view first: F9 sets or clears a breakpoint on it.";
constexpr char GoToWhat[] = "Go to: ";
}  // namespace debugger_page_form::text

namespace {

// "Step (F11)": a control's caption and its key, for its tooltip.
QString WithKey(const char* caption, int keys) {
  return QString::fromLatin1(caption) + QStringLiteral(" (") +
         QKeySequence(keys).toString(QKeySequence::NativeText) + QLatin1Char(')');
}

// Object names of the register labels: "DbgRegA", "DbgRegAFAlt".
QString RegisterObjectName(TRegisterName name) {
  QString text = QString::fromLatin1(RegisterNameText(name));
  text.replace(QLatin1Char('\''), QStringLiteral("Alt"));
  return QStringLiteral("DbgReg") + text;
}

// The flags shown, by bit of F, and their captions.
struct TFlagShown {
  int Bit;
  const char* Caption;
  const char* Name;
};

constexpr TFlagShown FlagsShown[] = {{7, "S", "DbgFlagS"}, {6, "Z", "DbgFlagZ"},  {4, "H", "DbgFlagH"},
                                     {2, "P/V", "DbgFlagPV"}, {1, "N", "DbgFlagN"}, {0, "C", "DbgFlagC"}};

void MarkChanged(QLabel* label, bool changed) {
  label->setProperty("changed", changed);
  label->setStyleSheet(changed ? QStringLiteral("color: #d00000; font-weight: bold;") : QString());
}

// Where "Load symbols..." opens: beside the program loaded (the machine
// notes it as the name of its label file, PROGRAM.COM.LAB), on the
// assembler's symbol file of the same base name when there is one. Before
// any load, nothing: the folder symbols were last read from, else the
// current one.
QString ProposedSymbolFile(const TMachine& m) {
  constexpr char LabelSuffix[] = ".LAB";
  const QString labels = QString::fromStdString(m.LabelFileName);
  if (!labels.endsWith(QLatin1String(LabelSuffix))) return {};
  const QFileInfo program(labels.left(labels.size() - 4));
  for (const char* suffix : {".lbl", ".sym", ".LBL", ".SYM", ".equ", ".EQU"}) {
    const QString file = program.absolutePath() + QLatin1Char('/') + program.completeBaseName() + QLatin1String(suffix);
    if (QFileInfo(file).isFile()) return file;
  }
  return program.absolutePath() + QLatin1Char('/');
}

}  // namespace

QWidget* TDebuggerPage::BuildCodeTab() {
  auto* tab = new QWidget;
  tab->setObjectName(QStringLiteral("DebuggerCodeTab"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);

  auto* buttons = new QGridLayout;
  buttons->setSpacing(3);
  const struct {
    const char* Name;
    const char* Caption;
    void (TDebuggerPage::*Slot)();
    int Key;
    const char* KeyName;  // its action's
  } run[] = {
      {"btnDbgContinue", text::Continue, &TDebuggerPage::btnDbgContinueClick, key::Continue, "actDbgContinue"},
      {"btnDbgStep", text::Step, &TDebuggerPage::btnDbgStepClick, key::Step, "actDbgStep"},
      {"btnDbgStepOver", text::StepOver, &TDebuggerPage::btnDbgStepOverClick, key::StepOver, "actDbgStepOver"},
      {"btnDbgStepOut", text::StepOut, &TDebuggerPage::btnDbgStepOutClick, key::StepOut, "actDbgStepOut"},
      {"btnDbgRunToCursor", text::RunToCursor, &TDebuggerPage::btnDbgRunToCursorClick, key::RunToCursor,
       "actDbgRunToCursor"},
      {"btnDbgStepBack", text::StepBack, &TDebuggerPage::btnDbgStepBackClick, key::StepBack, "actDbgStepBack"},
      {"btnDbgRunBack", text::RunBack, &TDebuggerPage::btnDbgRunBackClick, key::RunBack, "actDbgRunBack"},
  };
  for (int i = 0; i < int(std::size(run)); ++i) {
    QPushButton* b = PageButton(tab, run[i].Name, run[i].Caption);
    connect(b, &QPushButton::clicked, this, run[i].Slot);
    // Continue leads the first row; the six steps follow it, three a row.
    if (i == 0) buttons->addWidget(b, 0, 0, 1, 3);
    else buttons->addWidget(b, 1 + (i - 1) / 3, (i - 1) % 3);
    // The key does what a click does, through the same handler.
    if (run[i].Key != 0) {
      AddKey(run[i].KeyName, run[i].Caption, run[i].Key, run[i].Slot);
      b->setToolTip(WithKey(run[i].Caption, run[i].Key));
    }
  }
  layout->addLayout(buttons);

  StopText = new QLabel(tab);
  StopText->setObjectName(QStringLiteral("DbgStopText"));
  StopText->setWordWrap(true);
  StopText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(StopText);

  auto* go = new QHBoxLayout;
  go->addWidget(new QLabel(QString::fromLatin1(text::GoTo), tab));
  GoTo = PageEdit(tab, "DbgGoTo", QStringLiteral("address or symbol"));
  GoTo->setToolTip(WithKey(text::GoTo, key::GoTo));
  connect(GoTo, &QLineEdit::returnPressed, this, &TDebuggerPage::DbgGoToReturn);
  go->addWidget(GoTo, 1);
  QPushButton* symbols = PageButton(tab, "btnDbgLoadSymbols", text::LoadSymbols);
  connect(symbols, &QPushButton::clicked, this, &TDebuggerPage::btnDbgLoadSymbolsClick);
  go->addWidget(symbols);
  layout->addLayout(go);

  Code = new TCodeViewWidget(tab);
  Code->setObjectName(QStringLiteral("DbgCode"));
  layout->addWidget(Code, 1);
  connect(Code, &TCodeViewWidget::marginClicked, this, &TDebuggerPage::CodeMarginClick);
  connect(Code, &TCodeViewWidget::lineDoubleClicked, this, &TDebuggerPage::CodeLineDoubleClick);
  connect(Code, &TCodeViewWidget::scrollRequested, this, [this](int lines) {
    CodeView.Scroll(Machine.Z80Memory, lines);
    RefreshCode();
  });
  connect(Code, &TCodeViewWidget::resized, this, [this] { RefreshCode(); });
  connect(Code, &TCodeViewWidget::cursorMoveRequested, this, &TDebuggerPage::MoveCodeCursor);
  connect(Code, &TCodeViewWidget::followRequested, this, &TDebuggerPage::FollowCodeCursor);
  connect(Code, &TCodeViewWidget::backRequested, this, &TDebuggerPage::CodeBack);

  SymbolsText = new QLabel(QString::fromLatin1(text::NoSymbols), tab);
  SymbolsText->setObjectName(QStringLiteral("DbgSymbolsText"));
  layout->addWidget(SymbolsText);

  // Registers: name and value a cell, four to a row; the flags below.
  auto* regs = new QGridLayout;
  regs->setHorizontalSpacing(10);
  regs->setVerticalSpacing(1);
  for (size_t i = 0; i < static_cast<size_t>(TRegisterName::Count); ++i) {
    auto* label = new QLabel(tab);
    label->setObjectName(RegisterObjectName(TRegisterName(i)));
    label->setFont(CodeFont());
    regs->addWidget(label, static_cast<int>(i) / 4, static_cast<int>(i) % 4);
    RegisterLabels.push_back(label);
  }
  auto* flags = new QHBoxLayout;
  for (const TFlagShown& f : FlagsShown) {
    auto* label = new QLabel(tab);
    label->setObjectName(QString::fromLatin1(f.Name));
    label->setFont(CodeFont());
    flags->addWidget(label);
    FlagLabels.push_back(label);
  }
  flags->addStretch(1);
  layout->addLayout(regs);
  layout->addLayout(flags);
  return tab;
}

void TDebuggerPage::RefreshCode() {
  CodeView.LineCount = Code->RowCapacity();
  TSymbolTable names = Debugger.Symbols;
  names.AddLabels(Machine.Labels);
  Code->Lines = CodeView.Lines(Machine.Z80Memory, Machine.State.PC, Machine.Breakpoints, &Debugger, names);
  // What a profile counted, while it has counted anything.
  Code->Counted = !Profiler.Empty();
  Code->Hottest = 0;
  if (Code->Counted) {
    for (unsigned a = 0; a < 65536; ++a) Code->Hottest = std::max(Code->Hottest, Profiler.TStates(uint16_t(a)));
    for (TCodeLine& line : Code->Lines) {
      line.Executions = Profiler.Executions(line.Address);
      line.TStates = Profiler.TStates(line.Address);
    }
  }
  Code->update();
}

void TDebuggerPage::RefreshRegisters() {
  for (size_t i = 0; i < RegisterLabels.size(); ++i) {
    const auto name = static_cast<TRegisterName>(i);
    const QString caption = QString::fromLatin1(RegisterNameText(name)).leftJustified(3, QLatin1Char(' '));
    RegisterLabels[i]->setText(caption + QLatin1Char(' ') + FromStd(RegisterValueText(Machine.State, name)));
    MarkChanged(RegisterLabels[i], Changes.RegisterChanged(name));
  }
  for (size_t i = 0; i < FlagLabels.size(); ++i) {
    const TFlagShown& f = FlagsShown[i];
    FlagLabels[i]->setText(QString::fromLatin1(f.Caption) + QLatin1Char('=') +
                           QString::number(Machine.State.Flags[f.Bit] ? 1 : 0));
    MarkChanged(FlagLabels[i], Changes.FlagChanged(f.Bit));
  }
}

void TDebuggerPage::ShowCodeAt(uint16_t address) {
  CodeView.Top = address;
  Code->CursorAddress = address;
  RefreshCode();
}

void TDebuggerPage::btnDbgContinueClick() {
  RunCommand([this] {
    // A step over or out that has not paused yet is given up: the run goes on
    // to the next stop.
    Debugger.CancelRunModes();
    ContinueZ80(Machine);
  });
}

void TDebuggerPage::btnDbgStepClick() {
  RunCommand([this] { Debugger.StepInstruction(); });
}

void TDebuggerPage::btnDbgStepOverClick() {
  RunCommand([this] { Debugger.StepOver(); });
}

void TDebuggerPage::btnDbgStepOutClick() {
  RunCommand([this] { Debugger.StepOut(); });
}

void TDebuggerPage::btnDbgRunToCursorClick() {
  if (Code->CursorAddress < 0) {
    Platform.ShowMessage(text::NoCursor);
    return;
  }
  RunToAddress(static_cast<uint16_t>(Code->CursorAddress));
}

void TDebuggerPage::RunToAddress(uint16_t address) {
  RunCommand([this, address] { Debugger.RunTo(address); });
}

void TDebuggerPage::btnDbgStepBackClick() {
  Debugger.StepBack();
  // Between runs and in a pause the machine is drawn by the step back itself.
  RefreshHistory();
}

void TDebuggerPage::btnDbgRunBackClick() {
  Debugger.RunBack();
  RefreshHistory();
}

void TDebuggerPage::CodeMarginClick(uint16_t address) {
  ToggleCodeBreakpoint(Debugger, address);
  RefreshCode();
  RefreshPoints();
}

void TDebuggerPage::CodeLineDoubleClick(uint16_t address) {
  Code->CursorAddress = address;
  RunCommand([this, address] { Debugger.RunTo(address); });
}

void TDebuggerPage::DbgToggleBreakpointKey() {
  if (Code->CursorAddress < 0) {
    Platform.ShowMessage(text::NoCursorBreakpoint);
    return;
  }
  CodeMarginClick(static_cast<uint16_t>(Code->CursorAddress));
}

void TDebuggerPage::MoveCodeCursor(int rows) {
  if (Code->Lines.empty()) return;
  const int row = Code->CursorAddress < 0 ? -1 : Code->RowOf(static_cast<uint16_t>(Code->CursorAddress));
  if (row < 0) {
    // No cursor in sight: the first key puts it on PC's line, or the top one.
    const int pcRow = Code->RowOf(Machine.State.PC);
    Code->CursorAddress = Code->Lines[static_cast<size_t>(pcRow < 0 ? 0 : pcRow)].Address;
    Code->update();
    return;
  }
  const int last = static_cast<int>(Code->Lines.size()) - 1;
  int target = row + rows;
  if (target < 0) {
    CodeView.Scroll(Machine.Z80Memory, target);
    target = 0;
  } else if (target > last) {
    CodeView.Scroll(Machine.Z80Memory, target - last);
    target = last;
  }
  RefreshCode();
  if (Code->Lines.empty()) return;
  target = std::min(target, static_cast<int>(Code->Lines.size()) - 1);
  Code->CursorAddress = Code->Lines[static_cast<size_t>(target)].Address;
  Code->update();
}

void TDebuggerPage::FollowCodeCursor() {
  if (Code->CursorAddress < 0) return;
  const std::optional<uint16_t> target =
      BranchTarget(Machine.Z80Memory, static_cast<uint16_t>(Code->CursorAddress));
  if (!target) return;
  RememberCodePlace();
  ShowCodeAt(*target);
}

void TDebuggerPage::RememberCodePlace() {
  if (codePlaces_.size() == MaxCodePlaces) codePlaces_.erase(codePlaces_.begin());
  codePlaces_.push_back({CodeView.Top, Code->CursorAddress});
}

void TDebuggerPage::CodeBack() {
  if (codePlaces_.empty()) return;
  const TCodePlace place = codePlaces_.back();
  codePlaces_.pop_back();
  CodeView.Top = place.Top;
  Code->CursorAddress = place.Cursor;
  RefreshCode();
}

void TDebuggerPage::DbgGoToKey() {
  Tabs->setCurrentIndex(0);
  // The dock may float in a window of its own.
  GoTo->window()->activateWindow();
  GoTo->setFocus(Qt::ShortcutFocusReason);
  GoTo->selectAll();
}

void TDebuggerPage::DbgGoToReturn() {
  uint16_t address = 0;
  TExprError error;
  if (!Debugger.ParseAddress(ToStd(GoTo->text()), address, error)) {
    ShowExprError(text::GoToWhat, error);
    return;
  }
  RememberCodePlace();
  ShowCodeAt(address);
}

void TDebuggerPage::btnDbgLoadSymbolsClick() {
  const std::optional<QString> chosen = SymbolsDialog.Execute(this, ProposedSymbolFile(Machine), TFilePurpose::Symbols);
  if (!chosen) return;
  size_t count = 0;
  TSymbolTable loaded;
  const std::string error = loaded.ReadFile(chosen->toStdString(), &count);
  if (!error.empty()) {
    Platform.ShowError(error);
    return;
  }
  for (const auto& [name, value] : loaded.ByName()) Debugger.Symbols.Add(name, value);
  SymbolsText->setText(QString::number(count) + QString::fromLatin1(text::SymbolsFrom) +
                       QFileInfo(*chosen).fileName());
  RefreshViews();
}
