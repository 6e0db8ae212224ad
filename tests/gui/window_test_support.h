// What the window tests share: a window made on a Qt platform whose modal
// messages are recorded, its controls found by name and clicked, programs
// written to a temporary folder and loaded through the open dialog, and the
// script of timer-driven steps that acts while a run is in progress.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform_qt.h"
#include "ui/main_window_qt.h"

using Bytes = std::vector<uint8_t>;

// Prints "HI" through BDOS 9 and "!" through BIOS CONOUT, then jumps to the
// warm boot.
inline const Bytes HelloProgram = {
    0x31, 0x00, 0xF0,  // 0100 LD SP,F000h
    0x11, 0x16, 0x01,  // 0103 LD DE,0116h
    0x0E, 0x09,        // 0106 LD C,9
    0xCD, 0x05, 0x00,  // 0108 CALL 0005h
    0x0E, 0x21,        // 010B LD C,'!'
    0x21, 0x0C, 0xFF,  // 010D LD HL,FF0Ch
    0xCD, 0x0C, 0xFF,  // 0110 CALL FF0Ch   (CONOUT)
    0xC3, 0x00, 0x00,  // 0113 JP 0000h
    'H',  'I',  '$',   // 0116
};

inline constexpr char RunEnded[] = "Z80 emulation has stopped. Back from run_Z80()";
inline constexpr char WarmBoot[] = "CP/M Warm re-boot detected, emulation will stop";

// Steps done one after the other while a run is in progress: each waits for
// its condition, then acts. A watchdog ends the run if the script stalls, so
// a failing test fails instead of hanging; unless told to leave the keyboard
// alone, it also answers a key the run waits for.
class TScript {
 public:
  struct TStep {
    std::function<bool()> When;
    std::function<void()> Do;
  };
  enum TOnStall { PressAKey, LeaveTheKeyboard };

  TScript(TForm1& form, std::vector<TStep> steps, TOnStall onStall = PressAKey)
      : form_(form), steps_(std::move(steps)), onStall_(onStall) {
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    clock_.start();
    timer_.start();
  }

  bool Finished() const { return next_ >= steps_.size(); }
  bool TimedOut() const { return timedOut_; }
  size_t StepsDone() const { return next_; }

 private:
  void Tick() {
    if (Finished() && !timedOut_) {
      timer_.stop();
      return;
    }
    if (timedOut_ || clock_.elapsed() > 20000) {
      // Give up: end every wait the run could be in, until the run is over.
      timedOut_ = true;
      form_.Machine.State.Running = 0;
      form_.Machine.StepCounter = 1;
      if (onStall_ == PressAKey && form_.Machine.CRT.Waiting) form_.Machine.CRT.KeyPressed('x');
      if (!form_.Machine.RunInProgress) timer_.stop();
      return;
    }
    TStep& step = steps_[next_];
    if (step.When && !step.When()) return;
    ++next_;
    if (step.Do) step.Do();
  }

  TForm1& form_;
  std::vector<TStep> steps_;
  TOnStall onStall_;
  size_t next_ = 0;
  bool timedOut_ = false;
  QTimer timer_;
  QElapsedTimer clock_;
};

namespace QTest {
template <>
inline char* toString(const std::vector<std::string>& texts) {
  QByteArray joined = "[";
  for (const std::string& t : texts) joined += "\"" + QByteArray::fromStdString(t) + "\" ";
  return qstrdup(joined + "]");
}
}  // namespace QTest

// The base of a window test class: the window, its platform and a folder for
// the files a test writes, made by the class's init and ended by its cleanup.
class TWindowTest : public QObject {
 protected:
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<TQtPlatform> platform_;
  std::unique_ptr<TForm1> form_;
  std::vector<std::string> messages_;
  std::optional<QString> answer_;  // what the open dialog answers next

  TForm1& Form() { return *form_; }
  TMachine& M() { return form_->Machine; }

  template <class T>
  T* Find(const char* name) {
    T* widget = form_->findChild<T*>(QString::fromLatin1(name));
    if (!widget) qFatal("no control %s", name);
    return widget;
  }
  void Click(const char* name) { QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton); }
  QString LabelText(const char* name) { return Find<QLabel>(name)->text(); }
  std::string Row(TCrtConsole& console, int row) { return console.RowText(row); }

  QString WriteFile(const QString& name, const Bytes& bytes) {
    const QString path = dir_->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
  }

  // A copy of a disc of the test data (the machine writes to its images) in
  // the test's folder, writable by its owner; empty if it cannot be made.
  QString CopyTestDisc(const QString& source) {
    const QString copy = dir_->filePath(QFileInfo(source).fileName());
    if (!QFile::copy(source, copy) || !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner))
      return {};
    return copy;
  }

  // Loads a program through "Load Z80 Machine Code" with the default options,
  // the open dialog answering its file.
  void Load(const Bytes& program, const QString& name = QStringLiteral("prog.com")) {
    answer_ = WriteFile(name, program);
    Click("btnLoadCode");
  }

  // A new temporary folder and a platform that records the modal messages in
  // messages_; the open dialog's answer is none. False if the folder could
  // not be made.
  bool MakeFolderAndPlatform() {
    dir_ = std::make_unique<QTemporaryDir>();
    messages_.clear();
    answer_.reset();
    platform_ = std::make_unique<TQtPlatform>();
    platform_->MessageRecorder = [this](const std::string& text) { messages_.push_back(text); };
    return dir_->isValid();
  }

  // A window on the platform whose open dialog answers answer_.
  void MakeWindow() {
    form_ = std::make_unique<TForm1>(*platform_);
    form_->OpenDialog1.Chooser = [this](const QString&) { return answer_; };
  }

  // Shows the window and waits until it is the active one.
  bool ShowWindow() {
    form_->show();
    form_->activateWindow();
    return QTest::qWaitForWindowActive(form_.get());
  }

  void EndWindow() {
    form_.reset();
    platform_.reset();
    dir_.reset();
  }
};
