// The main window's "Trace" and "Debug out" pages.

#include "ui/main_window_qt.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include "ui/form_controls_qt.h"
#include "ui/main_window_form_qt.h"

using namespace form_controls;
using namespace main_window_form;

namespace {

// The trace page's longest line; longer ones are broken (see TraceChanged).
constexpr int TraceLineLimit = 4096;

}  // namespace

void TForm1::BuildTracePage(QWidget* page) {
  TraceMemo = Place(new QPlainTextEdit(page), "TraceMemo", 0, 0, 321, TraceMemoHeight);
  TraceMemo->setFont(MonoFont(PaneFontPixels));
  TraceMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TraceMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TraceMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
}

void TForm1::BuildDebugPage(QWidget* page) {
  Memo3 = Place(new QPlainTextEdit(page), "Memo3", 0, 0, 313, DebugMemoHeight);
  Memo3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo3->setLineWrapMode(QPlainTextEdit::NoWrap);
  ShowDebugOut = Place(new QCheckBox(QStringLiteral("Show Debug Out"), page), "ShowDebugOut", 16,
                       DebugMemoHeight + DebugCheckBoxGap);
  connect(ShowDebugOut, &QCheckBox::clicked, this, &TForm1::ShowDebugOutClick);
}

void TForm1::DebugLineAdded(const std::string& line) {
  Memo3->appendPlainText(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
}

void TForm1::TraceChanged(const std::string& appended) {
  if (appended.empty()) return;
  // The model keeps CR LF line ends; the text field breaks lines at LF.
  // A line longer than TraceLineLimit is broken there on the page (not in the
  // model's TraceText): the page shows some fifty columns and has no
  // horizontal scroll bar, and a line of a million characters would be laid
  // out whole every time the page is painted.
  tracePending_.reserve(tracePending_.size() + static_cast<qsizetype>(appended.size()));
  for (char ch : appended) {
    if (ch == '\r') continue;
    if (ch == '\n') {
      traceColumn_ = 0;
    } else if (traceColumn_ == TraceLineLimit) {
      tracePending_ += QLatin1Char('\n');
      traceColumn_ = 0;
    }
    if (ch != '\n') ++traceColumn_;
    tracePending_ += QLatin1Char(ch);
  }
  // Laying out the page's last line again for every character made long
  // output cost its length squared: the text goes in by the batch.
  if (!traceTimer_.isActive()) traceTimer_.start();
}

void TForm1::FlushTrace() {
  traceTimer_.stop();
  if (tracePending_.isEmpty()) return;
  const auto limit = static_cast<int>(TOutputPages::TraceTextLimit);
  // More than the page keeps: only its newest part is worth inserting.
  if (tracePending_.size() > limit) tracePending_.remove(0, tracePending_.size() - limit);
  QTextDocument* page = TraceMemo->document();
  QTextCursor cursor(page);
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(tracePending_);
  tracePending_.clear();
  // The page keeps the newest TraceTextLimit characters, as the model does:
  // beyond that the oldest quarter goes, so this happens once in a while.
  if (page->characterCount() > limit) {
    cursor.movePosition(QTextCursor::Start);
    cursor.setPosition(page->characterCount() - (limit - limit / 4), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
}

void TForm1::ShowDebugOutClick() { Machine.Output.ShowDebugOut = ShowDebugOut->isChecked(); }
