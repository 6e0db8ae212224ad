// The main window as a reader sees it: every text on view means something to
// a user, the debugger panes show all their rows whole, and the window grows
// and shrinks with the panes that show more when there is room.
//
// Run at the screen's own scale and again with QT_SCALE_FACTOR=2 (CTest does
// both).
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_qt.h"
#include "terminal/crt_widget_qt.h"
#include "ui/main_window_qt.h"

namespace {

// A control's default name: a class-like word followed by a number.
const QRegularExpression PlaceholderName(
    QStringLiteral("^(Label|Edit|Memo|RadioGroup|GroupBox|Panel|Button|SpeedButton|ListBox|StringGrid|"
                   "DeftEdit|CheckBox|TabSheet|PageControl|ComboBox)\\d+$"),
    QRegularExpression::CaseInsensitiveOption);

}  // namespace

class TestWindowLayout : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TQtPlatform> platform_;
  std::unique_ptr<TForm1> form_;

  TForm1& Form() { return *form_; }
  TMachine& M() { return form_->Machine; }

  template <class T>
  T* Find(const char* name) {
    T* widget = form_->findChild<T*>(QString::fromLatin1(name));
    if (!widget) qFatal("no control %s", name);
    return widget;
  }

  // Every text the window shows: captions, titles, field and label texts, on
  // every page (the hidden ones too).
  QStringList ShownTexts() {
    QStringList texts;
    for (QWidget* w : form_->findChildren<QWidget*>()) {
      QString shown;
      if (auto* label = qobject_cast<QLabel*>(w)) shown = label->text();
      else if (auto* edit = qobject_cast<QLineEdit*>(w)) shown = edit->text();
      else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) shown = memo->toPlainText();
      else if (auto* group = qobject_cast<QGroupBox*>(w)) shown = group->title();
      else if (auto* button = qobject_cast<QAbstractButton*>(w)) shown = button->text();
      else continue;
      texts << w->objectName() + QStringLiteral(": ") + shown;
    }
    return texts;
  }

 private slots:
  void init() {
    platform_ = std::make_unique<TQtPlatform>();
    platform_->MessageRecorder = [](const std::string&) {};
    form_ = std::make_unique<TForm1>(*platform_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  void cleanup() {
    form_.reset();
    platform_.reset();
  }

  // ---- texts -------------------------------------------------------------------------

  // No control shows its own default name; where nothing is known yet the
  // control says so or shows nothing.
  void noControlShowsAPlaceholderName() {
    QStringList placeholders;
    for (const QString& entry : ShownTexts()) {
      const QString shown = entry.section(QStringLiteral(": "), 1);
      if (PlaceholderName.match(shown.trimmed()).hasMatch()) placeholders << entry;
    }
    QVERIFY2(placeholders.isEmpty(), qPrintable(placeholders.join(QStringLiteral("; "))));

    const std::vector<std::pair<const char*, const char*>> expected = {
        {"Label2", "Not selected"}, {"Label9", "no image"}, {"Label11", "no image"}, {"Label12", "no image"},
        {"Label16", ""}, {"Label17", ""}, {"Label18", ""}, {"Label19", ""},
        {"Label1", "0"},  // Edit1's "0" in decimal
        {"Label6", ""}, {"Label10", ""}};
    for (const auto& [name, text] : expected) QCOMPARE(Find<QLabel>(name)->text(), QString::fromLatin1(text));
    for (const char* name : {"Edit3", "Edit4", "Edit5", "Edit6", "Edit7"})
      QVERIFY2(Find<QLineEdit>(name)->text().isEmpty(), name);
    for (const char* name : {"Memo1", "Memo2"}) QVERIFY2(Find<QPlainTextEdit>(name)->toPlainText().isEmpty(), name);
    for (const char* name : {"RadioGroup1", "RadioGroup2"})
      QCOMPARE(Find<QGroupBox>(name)->title(), QStringLiteral("Show as"));
  }

  // The decimal value of the breakpoint field sits beside it, whole, and
  // clear of the buttons around it.
  void breakpointDecimalSitsClearOfTheButtons() {
    auto* label = Find<QLabel>("Label1");
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("FFFF"));
    QCOMPARE(label->text(), QStringLiteral("65535"));
    const QRect at = label->geometry();
    for (const char* neighbour : {"Edit1", "Button2", "Button3", "StringGrid1"})
      QVERIFY2(!at.intersects(Find<QWidget>(neighbour)->geometry()), neighbour);
    QVERIFY(label->sizeHint().width() <= at.width());
    QVERIFY(label->sizeHint().height() <= at.height());
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TestWindowLayout test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_window_layout_qt.moc"
