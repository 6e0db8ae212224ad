// What the main window's files (main_window_*_qt.cpp) share: the form's
// sizes and fonts, and the helpers that
// build its groups. Only the main window's own files include it.
#pragma once

#include <QFont>
#include <QGroupBox>
#include <QString>
#include <cstdint>
#include <string>

namespace main_window_form {

// Sizes of the window and its left panel.
constexpr int LeftPanelWidth = 658;
constexpr int PanelsHeight = 572;
// The debugger panes inside their groups: below the group's title, with a
// margin all round; the groups side by side along the top of the left panel,
// the terminal below them.
constexpr int PanelMargin = 8;
constexpr int PaneLeft = 8;
constexpr int PaneTop = 16;
// The drive indicators stand this far from the left panel's right edge.
constexpr int IndicatorsFromRight = 26;

// Pixel sizes of the panes' fonts: the debugger panes small but whole, the
// terminal larger.
constexpr int PaneFontPixels = 10;
constexpr int TerminalFontPixels = 13;
// The terminal pane's rows at start, which "Terminal lines =" shows: the
// 24 of the terminals the programs were written for (a program that clears
// a 24-line screen leaves no old row above it).
constexpr int StartTerminalLines = 24;
// The code pane's columns at the window's own size.
constexpr uint16_t CodeColumns = 53;

// The page control's height at the window's own size; it grows with the
// window, and in a window smaller than that shrinks down to
// PageControlLeastHeight (a page taller than the control then scrolls).
constexpr int PageControlHeight = 520;
constexpr int PageControlLeastHeight = 360;
// The "Trace" and "Debug out" texts' heights at that size.
constexpr int TraceMemoHeight = 357;
constexpr int DebugMemoHeight = 365;
constexpr int DebugCheckBoxGap = 15;

inline QFont WindowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
                    QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  return font;
}

// Stand-ins for the raster "Terminal" font and for "Courier New".
inline QFont MonoFont(int pixelSize) {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(pixelSize);
  return font;
}

inline QString FromStd(const std::string& s) { return QString::fromStdString(s); }
inline std::string ToStd(const QString& s) { return s.toStdString(); }

inline QGroupBox* Group(QWidget* parent, const char* name, const char* caption) {
  auto* group = new QGroupBox(QString::fromLatin1(caption), parent);
  group->setObjectName(QString::fromLatin1(name));
  return group;
}

}  // namespace main_window_form
