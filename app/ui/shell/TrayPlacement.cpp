/*
 * Works out a preferred corner for the panel from the icon's place, then clamps it to the
 * available area less the margin. QRect's right() and bottom() are the last pixels inside, hence
 * each + 1.
 */
#include "app/ui/shell/TrayPlacement.h"

#include <algorithm>

namespace kestrand::ui {

namespace {
constexpr int margin = 6;
}

QPoint trayPanelPosition(QRect trayIcon, QSize panel, QRect available) {
    QPoint corner;
    if (!trayIcon.isValid() || trayIcon.isEmpty()) {
        corner = QPoint(available.right() + 1 - margin - panel.width(), available.top() + margin);
    } else {
        const bool iconAtTop = trayIcon.center().y() < available.center().y();
        // With a 24 px icon at x 1800 and a 300 px panel, x is 1824 - 300 = 1524.
        const int x = trayIcon.right() + 1 - panel.width();
        const int y = iconAtTop ? trayIcon.bottom() + 1 + margin : trayIcon.top() - margin - panel.height();
        corner = QPoint(x, y);
    }
    const int minX = available.left() + margin;
    // A panel wider than the area would put the maximum below the minimum, which std::clamp does
    // not allow; the left margin then wins.
    const int maxX = std::max(minX, available.right() + 1 - margin - panel.width());
    const int minY = available.top() + margin;
    const int maxY = std::max(minY, available.bottom() + 1 - margin - panel.height());
    return QPoint(std::clamp(corner.x(), minX, maxX), std::clamp(corner.y(), minY, maxY));
}

}  // namespace kestrand::ui
