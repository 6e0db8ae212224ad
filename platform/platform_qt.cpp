#include "platform/platform_qt.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <cstdlib>

namespace {
int keyDispatchDepth = 0;
}

TQtPlatform::TQtPlatform() {
  // The opcode fetch comes here only every FetchesPerClockCheck fetches.
  MessageStride = FetchesPerClockCheck;
  MessageCountdown = FetchesPerClockCheck;
  clock_.start();
}

void TQtPlatform::ProcessMessages() {
  const qint64 now = clock_.nsecsElapsed();
  if (now - lastTurnNs_ < TurnIntervalNs) return;
  lastTurnNs_ = now;
  ++QtTurns;
  if (OnTurn) OnTurn();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TQtPlatform::ProcessAllMessages() {
  ++keyDispatchDepth;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  --keyDispatchDepth;
  lastTurnNs_ = clock_.nsecsElapsed();
}

void TQtPlatform::WaitMessage() {
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  lastTurnNs_ = clock_.nsecsElapsed();
}

void TQtPlatform::WaitMessageFor(int milliseconds) {
  if (OnTurn) OnTurn();
  // The timer's event ends the wait when nothing else does.
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(milliseconds);
  ++keyDispatchDepth;
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  --keyDispatchDepth;
  lastTurnNs_ = clock_.nsecsElapsed();
}

bool TQtPlatform::QuitRequested() { return quitRequested_; }

void TQtPlatform::TerminateProcess(int exitCode) { std::exit(exitCode); }

void TQtPlatform::ShowMessage(const std::string& text) { ShowBox(false, text); }

void TQtPlatform::ShowError(const std::string& text) { ShowBox(true, text); }

QString TQtPlatform::BoxText(const std::string& text) {
  // A zero-width space after every LongestRun characters of a word: a
  // place where the line may break, which shows as nothing.
  constexpr int LongestRun = 32;
  const QString plain = QString::fromStdString(text);
  QString out;
  int run = 0;
  for (const QChar c : plain) {
    out += c;
    run = c.isSpace() ? 0 : run + 1;
    if (run == LongestRun) {
      out += QChar(0x200B);
      run = 0;
    }
  }
  return out;
}

void TQtPlatform::ShowBox(bool error, const std::string& text) {
  // Once the user has quit, the window is gone: a run that comes back after
  // that has nobody to tell.
  if (quitRequested_) return;
  if (MessageRecorder) {
    MessageRecorder(text);
    return;
  }
  QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information,
                  QCoreApplication::applicationName(), BoxText(text), QMessageBox::Ok, MessageParent);
  box.exec();
}

bool TQtPlatform::Confirm(const std::string& question) {
  if (MessageRecorder) {
    MessageRecorder(question);
    return ConfirmAnswer;
  }
  return QMessageBox::question(MessageParent, QCoreApplication::applicationName(), BoxText(question),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void TQtPlatform::Beep() { QApplication::beep(); }

void TQtPlatform::Sleep(int milliseconds) {
  if (milliseconds > 0) QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void TQtPlatform::SetClipboardText(const std::string& text) {
  // The terminal's text is bytes, shown as Latin-1 on the CRT pane.
  QGuiApplication::clipboard()->setText(
      QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

std::string TQtPlatform::ExecutableDir() {
  QString dir = QCoreApplication::applicationDirPath();
  while (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) dir.chop(1);
  return dir.toStdString();
}

void TQtPlatform::RequestQuit() {
  quitRequested_ = true;
  // The main event loop ends once control is back in it; a run in progress
  // keeps dispatching until it returns there.
  QCoreApplication::quit();
}

bool TQtPlatform::DispatchingForKeys() { return keyDispatchDepth > 0; }
