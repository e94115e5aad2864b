/*
 * Loads the main window first and gives up with false when nothing comes of it, then creates the
 * tray panel from a component of its own. Both windows go to the shared ShellCommands, which the
 * tray icon and the final show also work through, so they are handed over before either. A panel
 * that fails to load is only logged.
 */
#include "app/ui/shell/AppLauncher.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>

#include "app/ui/kit/KitEngine.h"
#include "app/ui/shell/ShellCommands.h"
#include "app/ui/shell/TrayIcon.h"

namespace kestrand::ui {

namespace {
const QUrl mainWindowUrl(QStringLiteral("qrc:/qt/qml/Kestrand/Shell/MainWindow.qml"));
const QUrl trayPanelUrl(QStringLiteral("qrc:/qt/qml/Kestrand/Shell/TrayPanelWindow.qml"));
}  // namespace

AppLauncher::AppLauncher(QObject* parent) : QObject(parent) {}

// Defined here because the header only declares TrayIcon and the engine, and unique_ptr needs the
// whole types to delete them.
AppLauncher::~AppLauncher() = default;

bool AppLauncher::launch(Options options) {
    engine_ = std::make_unique<QQmlApplicationEngine>();
    // The program links the modules and imports their plugins (the
    // generated KestrandQmlImports.h, in its main file).
    engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    prepareEngine(*engine_);
    auto& commands = *ShellCommands::shared();
    commands.watchSupport();

    engine_->load(mainWindowUrl);
    if (engine_->rootObjects().isEmpty()) {
        qCritical("The app cannot load its main window.");
        return false;
    }
    mainWindow_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
    commands.setMainWindow(mainWindow_);

    QQmlComponent panel(engine_.get(), trayPanelUrl);
    if (auto* window = qobject_cast<QQuickWindow*>(panel.create())) {
        // The caller owns what create() returns, so the launcher becomes its parent. The QObject::
        // prefix is needed because QWindow's own setParent takes a window and hides this one.
        window->QObject::setParent(this);
        commands.setTrayPanel(window);
    } else {
        qWarning("The app cannot load its tray panel: %s", qPrintable(panel.errorString()));
    }

    if (options.withTray) {
        tray_ = std::make_unique<TrayIcon>(commands);
        tray_->show();
    }
    if (options.showWindow) commands.showMainWindow();
    return true;
}

}  // namespace kestrand::ui
