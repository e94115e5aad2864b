#include "app/ui/shell/ShellCommands.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJSEngine>
#include <QMetaObject>
#include <QQuickWindow>
#include <QScreen>

#include "app/ui/kit/KitEngine.h"
#include "app/ui/shell/TrayPlacement.h"

namespace kestrand::ui {

namespace {

// Calls a service's operation by name; a service or operation that is not
// there is said in the log and skipped.
bool call(QObject* object, const char* objectName, const char* method) {
    if (!object) {
        qWarning("The app has no %s, so it skips %s.", objectName, method);
        return false;
    }
    if (!QMetaObject::invokeMethod(object, method, Qt::DirectConnection)) {
        qWarning("The app's %s cannot %s.", objectName, method);
        return false;
    }
    return true;
}

QObject* stateChild(const char* property) {
    QObject* state = coreObject("AppState");
    return state ? state->property(property).value<QObject*>() : nullptr;
}

}  // namespace

ShellCommands::ShellCommands(QObject* parent) : QObject(parent) {}

ShellCommands* ShellCommands::shared() {
    static ShellCommands* instance = new ShellCommands(QCoreApplication::instance());
    return instance;
}

ShellCommands* ShellCommands::create(QQmlEngine*, QJSEngine*) {
    auto* instance = shared();
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

void ShellCommands::setMainWindow(QQuickWindow* window) {
    if (mainWindow_) disconnect(mainWindow_, &QWindow::windowStateChanged, this, nullptr);
    mainWindow_ = window;
    shownStates_ = window ? window->windowStates() & ~Qt::WindowMinimized : Qt::WindowNoState;
    // Minimising may drop the maximised flag (QWindow::showMinimized sets
    // the minimised state alone), so the states before it are kept here.
    if (window) {
        connect(window, &QWindow::windowStateChanged, this, [this] {
            if (mainWindow_ && !(mainWindow_->windowStates() & Qt::WindowMinimized)) {
                shownStates_ = mainWindow_->windowStates();
            }
        });
    }
    emit windowsChanged();
}

void ShellCommands::setTrayPanel(QQuickWindow* panel) {
    trayPanel_ = panel;
    emit windowsChanged();
}

bool ShellCommands::canEmail() const {
    QObject* support = coreObject("Support");
    return support && support->property("canEmail").toBool();
}

void ShellCommands::watchSupport() {
    QObject* support = coreObject("Support");
    if (!support || support->metaObject()->indexOfSignal("canEmailChanged()") < 0) return;
    connect(support, SIGNAL(canEmailChanged()), this, SIGNAL(canEmailChanged()));
    emit canEmailChanged();
}

void ShellCommands::setHasTray(bool hasTray) {
    if (hasTray == hasTray_) return;
    hasTray_ = hasTray;
    emit hasTrayChanged();
}

void ShellCommands::showMainWindow() {
    if (!mainWindow_) return;
    hideTrayPanel();
    // A minimised window comes back as it was before: maximised or full
    // screen stays so. QWindow::show() would make it a plain window again
    // (it is showNormal() on this platform), so only its visibility is set.
    if (mainWindow_->windowStates() & Qt::WindowMinimized) mainWindow_->setWindowStates(shownStates_);
    mainWindow_->setVisible(true);
    mainWindow_->raise();
    mainWindow_->requestActivate();
}

void ShellCommands::hideMainWindow() {
    if (mainWindow_) mainWindow_->hide();
}

void ShellCommands::toggleTrayPanel() {
    if (!trayPanel_) return;
    if (trayPanel_->isVisible()) {
        trayPanel_->hide();
        return;
    }
    // A click on the tray icon while the panel is open first takes the
    // focus from the panel, which hides it; the click itself arrives just
    // after and means "close", not "open again".
    const bool closedByThisClick = panelLostFocus_.isValid() && panelLostFocus_.elapsed() < kClickAfterFocusLossMs;
    panelLostFocus_.invalidate();
    if (closedByThisClick) return;
    QScreen* screen = nullptr;
    if (trayIcon_.isValid()) screen = QGuiApplication::screenAt(trayIcon_.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        trayPanel_->setScreen(screen);
        trayPanel_->setPosition(trayPanelPosition(trayIcon_, trayPanel_->size(), screen->availableGeometry()));
    }
    trayPanel_->show();
    trayPanel_->raise();
    trayPanel_->requestActivate();
}

void ShellCommands::hideTrayPanel() {
    if (trayPanel_) trayPanel_->hide();
}

void ShellCommands::trayPanelLostFocus() {
    if (!trayPanel_ || !trayPanel_->isVisible()) return;
    panelLostFocus_.start();
    trayPanel_->hide();
}

void ShellCommands::checkForUpdates() {
    QObject* updater = coreObject("Updater");
    if (!call(updater, "updater", "checkNow")) return;
    const QString note = updater->property("checkNote").toString();
    if (note.isEmpty()) return;
    // Said once per check: the next check says it again.
    QMetaObject::invokeMethod(updater, "dismissCheckNote", Qt::DirectConnection);
    if (note != notice_) {
        notice_ = note;
        emit noticeChanged();
    }
    showMainWindow();
}

void ShellCommands::dismissNotice() {
    if (notice_.isEmpty()) return;
    notice_.clear();
    emit noticeChanged();
}

void ShellCommands::emailSupport() { call(coreObject("Support"), "support", "emailSupport"); }

// The support object builds the report and hands it to the clipboard
// that the app's entry gave it.
void ShellCommands::copyDiagnostics() { call(coreObject("Support"), "support", "copyDiagnostics"); }

void ShellCommands::quit() { QCoreApplication::quit(); }

void ShellCommands::startServices() {
    call(coreObject("AppState"), "state", "startSyncingWithDaemon");
    call(stateChild("daemon"), "service client", "start");
    call(stateChild("filter"), "filter installer", "start");
    call(coreObject("BlockPage"), "block page", "start");
    call(coreObject("ScheduleNotifier"), "schedule notifier", "start");
    call(coreObject("LoginItem"), "login item", "start");
    call(coreObject("AppState"), "state", "runTicker");
}

}  // namespace kestrand::ui
