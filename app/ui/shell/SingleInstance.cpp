#include "app/ui/shell/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kestrand::ui {

namespace {
const QByteArray showCommand = QByteArrayLiteral("show\n");
constexpr int waitMs = 1000;
// How long a later launch keeps trying to reach an app that holds the lock
// but may not listen yet (it is starting at this very moment).
constexpr int startingAppMs = 5000;
}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (lock_ >= 0) ::close(lock_);
}

QString SingleInstance::defaultSocketPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/kestrand-") + QString::number(getuid());
    return dir + QStringLiteral("/studio.velno.Kestrand.app");
}

bool SingleInstance::reachRunning(bool show, int waitForMs) {
    const QDeadlineTimer deadline(waitForMs);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(waitMs)) {
            if (show) {
                socket.write(showCommand);
                socket.waitForBytesWritten(waitMs);
            }
            socket.disconnectFromServer();
            return true;
        }
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
}

bool SingleInstance::listen() {
    // Whoever made the socket file before is gone: the lock is ours.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        qWarning("The app cannot listen on %s: %s", qPrintable(socketPath_), qPrintable(server_->errorString()));
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains("show")) emit showRequested();
            });
        }
    });
    return true;
}

bool SingleInstance::claim(bool showWindow) {
    const QByteArray lockPath = QFile::encodeName(socketPath_ + QStringLiteral(".lock"));
    lock_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_ < 0) {
        // Without a lock file only the socket can tell.
        qWarning("The app cannot open %s: errno %d", lockPath.constData(), errno);
        if (reachRunning(showWindow, 0)) return false;
        listen();
        return true;
    }
    int locked = -1;
    do {
        locked = ::flock(lock_, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Another launch is the app, or is becoming it right now.
        ::close(lock_);
        lock_ = -1;
        if (showWindow) reachRunning(true, startingAppMs);
        return false;
    }
    listen();
    return true;
}

}  // namespace kestrand::ui
