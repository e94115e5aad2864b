#pragma once
// One app per user. The first launch takes a lock on a file beside the
// socket and keeps it for its life (the system lets go of it when the
// process ends, also in a crash), then listens on a local socket in the
// user's runtime folder. A later launch finds the lock taken: it asks the
// running app to show its window (unless it was started in the background)
// and exits. The lock, not the socket, decides, so two launches at the
// same moment leave exactly one app.

#include <QObject>
#include <QString>

class QLocalServer;

namespace kestrand::ui {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // socketPath: the socket's full path; defaultSocketPath() gives the app's.
    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultSocketPath();

    // True when this process is now the app; false when another one runs.
    // A launch that is to show its window asks the running app to show its
    // own; a background launch (autostart, the service's reopen) leaves it
    // as it is.
    bool claim(bool showWindow = true);

signals:
    // A later launch asked this one to show its window.
    void showRequested();

private:
    // Connects to the running app, within waitForMs, and asks it to show its
    // window when `show` holds; false when none answers.
    bool reachRunning(bool show, int waitForMs);
    bool listen();
    QString socketPath_;
    QLocalServer* server_ = nullptr;
    int lock_ = -1;
};

}  // namespace kestrand::ui
