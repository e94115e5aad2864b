// kestrand: the app. One per user: a second launch shows the running app's
// window and exits. `--background` starts in the tray without a window
// (autostart, the service's reopen). Closing the window hides it; the app
// runs until Quit.
#include <QApplication>

#include "KestrandQmlImports.h"
#include "app/core/AppState.h"
#include "app/ui/kit/Appearance.h"
#include "app/ui/kit/ClickOutside.h"
#include "app/ui/kit/KeyboardUse.h"
#include "app/ui/kit/KitEngine.h"
#include "app/ui/kit/linux/PortalColorScheme.h"
#include "app/ui/shell/AppLauncher.h"
#include "app/ui/shell/ShellCommands.h"
#include "app/ui/shell/SingleInstance.h"
#include "app/ui/shell/TrayIcon.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("studio.velno"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrand"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kestrand"));
    QGuiApplication::setDesktopFileName(QStringLiteral("studio.velno.Kestrand"));
    // The window hides on close; the app lives in the tray until Quit.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const bool background = app.arguments().contains(QStringLiteral("--background"));

    kestrand::ui::SingleInstance instance(kestrand::ui::SingleInstance::defaultSocketPath());
    if (!instance.claim()) return 0;

    QGuiApplication::setWindowIcon(kestrand::ui::TrayIcon::appIcon());
    kestrand::ui::loadFonts();
    kestrand::ui::Appearance::shared()->start(new kestrand::ui::PortalColorScheme);
    kestrand::ui::KeyboardUse::shared();
    kestrand::ui::ClickOutside::install();

    auto state = kestrand::AppState::makeForApp();
    kestrand::ui::registerCoreObject("AppState", state.get());

    kestrand::ui::AppLauncher launcher;
    if (!launcher.launch({.showWindow = !background, .withTray = true})) return 1;
    QObject::connect(&instance, &kestrand::ui::SingleInstance::showRequested, kestrand::ui::ShellCommands::shared(),
                     &kestrand::ui::ShellCommands::showMainWindow);
    return app.exec();
}
