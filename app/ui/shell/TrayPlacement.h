#pragma once
// Where the tray panel opens: beside the tray icon, inside the screen's
// available area. Pure, so every panel edge case is tested without a tray.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace kestrand::ui {

// The panel's top-left corner. trayIcon is the icon's rectangle (empty when
// the tray does not say where it is); available is the screen's area
// without panels. Below an icon in the top half of the screen, above one in
// the bottom half, its right edge at the icon's right edge; without an icon
// rectangle, the top-right corner of the available area. Always kept inside
// the available area, with a small margin.
QPoint trayPanelPosition(QRect trayIcon, QSize panel, QRect available);

}  // namespace kestrand::ui
