#pragma once
// One app per user: the first launch listens on a local socket in the
// user's runtime folder; a later launch finds it, asks it to show its
// window, and exits.

#include <QObject>
#include <QString>

class QLocalServer;

namespace kestrand::ui {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // socketPath: the socket's full path; socketPathFor() gives the app's.
    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultSocketPath();

    // True when this process is now the app; false when another one runs
    // (it has then been asked to show its window).
    bool claim();

signals:
    // A later launch asked this one to show its window.
    void showRequested();

private:
    bool askRunningToShow();
    QString socketPath_;
    QLocalServer* server_ = nullptr;
};

}  // namespace kestrand::ui
