#pragma once
// The tray icon: a click opens the tray panel beside it, its menu holds
// the app's commands. Where the desktop has no tray, the app says so in the
// log and keeps every command in its window.

#include <QObject>

class QMenu;
class QSystemTrayIcon;

namespace kestrand::ui {

class ShellCommands;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(ShellCommands& commands, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Shows the icon when the desktop has a tray; false when it has none.
    bool show();

    // The app icon drawn from its SVG at the usual tray and window sizes;
    // an empty icon when the artwork is missing.
    static QIcon appIcon();

private:
    ShellCommands& commands_;
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace kestrand::ui
