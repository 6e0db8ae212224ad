// The Help and About boxes: plain modal dialogs, centred on the screen, with
// a fixed border, a scrolling read-only text and an "OK" default button.
#pragma once

#include <QDialog>
#include <QPixmap>

// The program's icon, drawn in code so that it needs no image file.
QPixmap Pz80Icon(int size = 64);

class THelpForm : public QDialog {
  Q_OBJECT

 public:
  explicit THelpForm(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
};

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
};
