#pragma once
// The app's commands and windows, for QML as the singleton ShellCommands and
// for the tray menu: show and hide the main window, the tray panel, the
// support commands, quit, and the launch task that starts the services.
// The services are the core objects registered with registerCoreObject; a
// missing one is skipped (and said in the log), so tests run with fakes.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestrand::ui {

class ShellCommands : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasTray READ hasTray NOTIFY hasTrayChanged)
    // Whether "Email Support…" is offered: only with a support address.
    Q_PROPERTY(bool canEmail READ canEmail NOTIFY canEmailChanged)
    // The window the open commands bring back, and the tray panel.
    Q_PROPERTY(QQuickWindow* mainWindow READ mainWindow WRITE setMainWindow NOTIFY windowsChanged)
    Q_PROPERTY(QQuickWindow* trayPanel READ trayPanel WRITE setTrayPanel NOTIFY windowsChanged)
    // A short word for the person that a command has to give (the answer
    // to "Check for Updates…" where the package manager updates the app);
    // empty when there is none. The main window shows it until dismissed.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    static ShellCommands* shared();
    static ShellCommands* create(QQmlEngine*, QJSEngine*);

    QQuickWindow* mainWindow() const { return mainWindow_; }
    void setMainWindow(QQuickWindow* window);
    QQuickWindow* trayPanel() const { return trayPanel_; }
    void setTrayPanel(QQuickWindow* panel);
    // Where the tray icon sits (empty when the tray does not say).
    void setTrayIconGeometry(QRect geometry) { trayIcon_ = geometry; }
    bool hasTray() const { return hasTray_; }
    bool canEmail() const;
    QString notice() const { return notice_; }
    Q_INVOKABLE void dismissNotice();
    void setHasTray(bool hasTray);

    // Brings the main window back where it was, raised and active.
    Q_INVOKABLE void showMainWindow();
    // Hides it; the app keeps running in the tray.
    Q_INVOKABLE void hideMainWindow();
    Q_INVOKABLE void toggleTrayPanel();
    Q_INVOKABLE void hideTrayPanel();
    // The panel lost the keyboard focus (a click elsewhere): it hides, and
    // a tray click that follows at once leaves it hidden.
    Q_INVOKABLE void trayPanelLostFocus();

    // Asks the updater to check; when it has something to say (the package
    // manager updates Kestrand), the main window comes with the notice.
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void emailSupport();
    Q_INVOKABLE void copyDiagnostics();
    Q_INVOKABLE void quit();

    // The root view's launch task: the state's sync with the service, the
    // service poller, the filter watch, the block page, the schedule
    // notifier and the login item, in that order, then the ticker. Each
    // guards itself, so a second run starts nothing twice.
    Q_INVOKABLE void startServices();

    // Follows the support object's canEmail (once it is registered).
    void watchSupport();

signals:
    void hasTrayChanged();
    void canEmailChanged();
    void windowsChanged();
    void noticeChanged();

private:
    explicit ShellCommands(QObject* parent);
    QPointer<QQuickWindow> mainWindow_;
    QPointer<QQuickWindow> trayPanel_;
    QRect trayIcon_;
    bool hasTray_ = false;
    // The main window's states while it was last not minimised.
    Qt::WindowStates shownStates_ = Qt::WindowNoState;
    // Since the panel hid for losing the focus; invalid otherwise.
    QElapsedTimer panelLostFocus_;
    // How soon after that a tray click counts as the click that took the
    // focus (the press moves the focus, the release activates the icon).
    static constexpr qint64 kClickAfterFocusLossMs = 500;
    QString notice_;
};

}  // namespace kestrand::ui
