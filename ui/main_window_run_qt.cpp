// The main window's run controls: "Run Z80", "Stop Z80 CPU", "Reset Z80",
// "Clock" and the speed on the status line, and "Single step stuff".

#include "ui/main_window_qt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "host/host_texts.h"
#include "host/run_control.h"
#include "platform/platform_qt.h"
#include "ui/form_controls_qt.h"
#include "ui/main_window_form_qt.h"
#include "ui/startup_options.h"

using namespace form_controls;
using namespace main_window_form;

namespace {

namespace text {
constexpr char SingleStepOn[] = "Single step enabled";
constexpr char SingleStepOff[] = "Enable single step";
}  // namespace text

// How often the "Show Z80 PC" read-out is brought up to date.
constexpr int PCReadOutMs = 100;

// How long console output gathers before it goes onto the trace page.
constexpr int TraceBatchMs = 50;

// How often the status line shows the speed the processor runs at.
constexpr int SpeedReadOutMs = 1000;

}  // namespace

void TForm1::BuildSingleStepGroup(QGroupBox* group) {
  connect(Button(group, "btnShowState2", "Show CPU state", 8, 16, 97, 25), &QPushButton::clicked, this,
          &TForm1::btnShowState2Click);
  ShowPC = Place(new QCheckBox(QStringLiteral("Show Z80 PC"), group), "ShowPC", 128, 16);
  connect(ShowPC, &QCheckBox::clicked, this, &TForm1::ShowPCClick);
  Label8 = Label(group, "Label8", "Z80 addr", 230, 16);
  Label8->resize(90, Label8->height());
  // A long status is cut off with "..."; the whole of it is the tooltip, and
  // the debugger dock's line under its buttons shows it wrapped.
  Status = Place(new TElidedLabel(QStringLiteral("Status"), group), "Status", 8, 51);
  QFont bold = Status->font();
  bold.setBold(true);
  Status->setFont(bold);
  Status->resize(320, Status->height());
  SpeedButton1 = Button(group, "SpeedButton1", text::SingleStepOff, 16, 72, 113, 25);
  SpeedButton1->setCheckable(true);
  connect(SpeedButton1, &QPushButton::clicked, this, &TForm1::SpeedButton1Click);
  connect(Button(group, "btnStep", "Step", 150, 72, 75, 25), &QPushButton::clicked, this,
          &TForm1::btnStepClick);
  connect(Button(group, "btnSubroutineCall", "Do call", 238, 72, 75, 25), &QPushButton::clicked, this,
          &TForm1::btnSubroutineCallClick);
  connect(&pcTimer_, &QTimer::timeout, this, &TForm1::UpdatePCLabel);
  pcTimer_.setInterval(PCReadOutMs);
  connect(&traceTimer_, &QTimer::timeout, this, &TForm1::FlushTrace);
  traceTimer_.setInterval(TraceBatchMs);
  connect(&speedTimer_, &QTimer::timeout, this, &TForm1::ShowSpeed);
  speedTimer_.setInterval(SpeedReadOutMs);
}

void TForm1::UpdatePCLabel() { Label8->setText(FromStd(Machine.Output.PCLabelText())); }

void TForm1::btnRunZ80Click() {
  // In a pause the press lets the run go on; the run that was paused ends
  // in the press that started it.
  if (Machine.RunInProgress) {
    ContinueZ80(Machine);
    return;
  }
  RunZ80(Machine);
}

void TForm1::btnStopZ80CPUClick() { StopZ80(Machine); }

void TForm1::ClockBoxChange(int index) {
  if (index < 0) return;
  Machine.Pacing.ClockHz = ClockBox->itemData(index).toUInt();
  // Real time at the new clock goes on from now.
  Machine.Pacing.Anchor(Platform.ClockNs());
}

void TForm1::SetClock(uint32_t hz) {
  int index = ClockBox->findData(hz);
  if (index < 0) {
    // In order of speed, after max.
    index = 1;
    while (index < ClockBox->count() && ClockBox->itemData(index).toUInt() < hz) ++index;
    ClockBox->insertItem(index, QString::fromStdString(ClockArgumentText(hz) + " MHz"), hz);
  }
  ClockBox->setCurrentIndex(index);
}

void TForm1::ShowSpeed() {
  TPacing& pacing = Machine.Pacing;
  const int64_t now = Platform.ClockNs();
  // Only while the processor runs, and only over the status of a run: a
  // pause, a stop or a disc's message keep theirs. The time of a pause
  // counts for nothing.
  const bool running = Machine.RunInProgress && !Machine.Paused && Machine.State.Running &&
                       !(Machine.Debugger && Machine.Debugger->Pausing());
  if (!running || Machine.Output.Status.rfind(host_text::StatusRunning, 0) != 0) {
    pacing.StartMeasure(now);
    speedTimer_.stop();
    return;
  }
  // The count as of now, not as of the last slice's end.
  pacing.Count(static_cast<uint32_t>(Machine.State.Cycles));
  const double hz = pacing.MeasureHz(now);
  if (hz < 0) return;
  const std::string status = host_text::StatusRunningAt + SpeedText(hz);
  if (status != Machine.Output.Status) Machine.Output.ShowStatus(status);
  // Nothing ran: the program waits for a key. The next turn goes on.
  if (hz == 0) speedTimer_.stop();
}

void TForm1::btnResetZ80Click() { ResetZ80(Machine); }

void TForm1::btnShowStateClick() { ShowState(Machine); }

void TForm1::btnShowState2Click() { ShowState(Machine); }

void TForm1::SpeedButton1Click() {
  ToggleSingleStep(Machine);
  UpdateSingleStepButton();
}

void TForm1::UpdateSingleStepButton() {
  SpeedButton1->setChecked(Machine.SingleStepEnabled);
  SpeedButton1->setText(QString::fromLatin1(Machine.SingleStepEnabled ? text::SingleStepOn
                                                                      : text::SingleStepOff));
  QPalette palette = SpeedButton1->palette();
  palette.setColor(QPalette::ButtonText, Machine.SingleStepEnabled ? Qt::red : Qt::black);
  SpeedButton1->setPalette(palette);
}

// The buttons that let the program go on give the terminal the keyboard, so
// that the next key is the program's, not another press of the button.
void TForm1::btnStepClick() {
  Step(Machine);
  Machine.CRT.SetFocus();
}

void TForm1::btnSubroutineCallClick() {
  DoCall(Machine);
  Machine.CRT.SetFocus();
  UpdateSingleStepButton();
}

void TForm1::ShowPCClick() {
  Machine.Output.ShowPC = ShowPC->isChecked();
  // The read-out is fed by the fetch hook: every opcode fetch goes through it
  // while the box is ticked.
  Machine.UpdatePageMaps();
  if (Machine.Output.ShowPC) {
    pcTimer_.start();
  } else {
    pcTimer_.stop();
    UpdatePCLabel();
  }
}
