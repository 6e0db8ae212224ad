// The Help and About boxes: plain modal dialogs, centred on the screen, with
// a fixed border, a scrolling read-only text and an "OK" default button.
#pragma once

#include <QDialog>
#include <QPixmap>

// The program's icon, drawn in code so that it needs no image file.
QPixmap Pz80Icon(int size = 64);

// A plain modal dialog of a fixed size and border, centred on the screen each
// time the program shows it.
class TFixedDialog : public QDialog {
  Q_OBJECT

 protected:
  TFixedDialog(const char* caption, int width, int height, QWidget* parent);
  void showEvent(QShowEvent* event) override;
};

class THelpForm : public TFixedDialog {
  Q_OBJECT

 public:
  explicit THelpForm(QWidget* parent = nullptr);
};

class TAboutBox : public TFixedDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);
};
