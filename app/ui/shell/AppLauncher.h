#pragma once
// Builds the app's windows once the core objects are registered: the QML
// engine, the main window, the tray panel and the tray icon, wired to
// ShellCommands. The app's entry and the start-up benchmark share it; the
// program imports the module plugins (KestrandQmlImports.h) itself.

#include <QObject>
#include <QPointer>
#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace kestrand::ui {

class TrayIcon;

class AppLauncher : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool showWindow = true;  // false: --background, the tray only
        bool withTray = true;    // false: no tray icon (benchmarks)
    };

    explicit AppLauncher(QObject* parent = nullptr);
    ~AppLauncher() override;

    // Loads the windows; false (with the reason in the log) when the main
    // window does not load.
    bool launch(Options options);
    QQuickWindow* mainWindow() const { return mainWindow_; }

private:
    std::unique_ptr<QQmlApplicationEngine> engine_;
    std::unique_ptr<TrayIcon> tray_;
    QPointer<QQuickWindow> mainWindow_;
};

}  // namespace kestrand::ui
