// kestrand: the app. One per user: a second launch shows the running app's
// window (a second `--background` launch leaves it hidden) and exits. `--background` starts in the tray without a window
// (autostart, the service's reopen). Closing the window hides it; the app
// runs until Quit.
#include <QApplication>
#include <QClipboard>

#include "KestrandQmlImports.h"
#include "app/core/AppState.h"
#include "app/core/BlockPage.h"
#include "app/core/LoginItem.h"
#include "app/core/ScheduleNotifier.h"
#include "app/core/Support.h"
#include "app/core/Updater.h"
#include "app/ui/kit/Appearance.h"
#include "app/ui/kit/ClickOutside.h"
#include "app/ui/kit/InputClock.h"
#include "app/ui/kit/KeyTracker.h"
#include "app/ui/kit/KeyboardUse.h"
#include "app/ui/kit/KitEngine.h"
#include "app/ui/kit/linux/PortalColorScheme.h"
#include "app/ui/shell/AppLauncher.h"
#include "app/ui/shell/ScreenProbe.h"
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
    // A background launch of a running app leaves its window as it is.
    if (!instance.claim(!background)) return 0;

    QGuiApplication::setWindowIcon(kestrand::ui::TrayIcon::appIcon());
    kestrand::ui::loadFonts();
    kestrand::ui::Appearance::shared()->start(new kestrand::ui::PortalColorScheme);
    kestrand::ui::KeyboardUse::shared();
    kestrand::ui::KeyTracker::shared();
    kestrand::ui::InputClock::shared();
    kestrand::ui::ClickOutside::install();

    auto state = kestrand::AppState::makeForApp();
    state->setBlockPage(&kestrand::BlockPage::shared());
    state->setScheduleNotifier(&kestrand::ScheduleNotifier::shared());
    // Copy Diagnostics: the report alone replaces what the clipboard held.
    kestrand::Support support(*state, [](const QString& text) {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(text);
    });
    kestrand::ui::registerCoreObject("AppState", state.get());
    kestrand::ui::registerCoreObject("BlockPage", &kestrand::BlockPage::shared());
    kestrand::ui::registerCoreObject("LoginItem", &kestrand::LoginItem::shared());
    kestrand::ui::registerCoreObject("ScheduleNotifier", &kestrand::ScheduleNotifier::shared());
    kestrand::ui::registerCoreObject("Updater", &kestrand::Updater::shared());
    kestrand::ui::registerCoreObject("Support", &support);
    kestrand::Updater::shared().start();

    kestrand::ui::AppLauncher launcher;
    if (!launcher.launch({.showWindow = !background, .withTray = true})) return 1;
    kestrand::ui::ScreenProbe::startIfAsked();
    QObject::connect(&instance, &kestrand::ui::SingleInstance::showRequested, kestrand::ui::ShellCommands::shared(),
                     &kestrand::ui::ShellCommands::showMainWindow);
    return app.exec();
}
