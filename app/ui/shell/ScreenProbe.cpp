/*
 * Answers text requests on a local socket by reading the live item trees of the app's windows.
 * startIfAsked creates the probe, listen opens the socket and serve connects each client, passing
 * its complete lines to answer. For requests that name items, answer gathers the matches with
 * collect and then writes one line for each. Nothing is remembered between requests.
 */
#include "app/ui/shell/ScreenProbe.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

#include "app/ui/kit/CommitGate.h"
#include "app/ui/kit/KeyTracker.h"

namespace kestrand::ui {

namespace {

// Opacity is checked up the whole parent chain, since an item's own value leaves out its parents':
// a button at 1 inside a panel at 0 is not shown. Clipping is not considered, so an item scrolled
// out of view still counts.
bool isShown(const QQuickItem* item) {
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (!at->isVisible() || at->opacity() <= 0) return false;
    }
    return item->width() > 0 && item->height() > 0;
}

// Goes on below an item that is not shown itself, because a parent of zero size can hold children
// that are. Parents come before their children in the reply.
void collect(QQuickItem* item, const QRegularExpression& name, QList<QQuickItem*>& found) {
    if (name.match(item->objectName()).hasMatch() && isShown(item)) found.append(item);
    for (QQuickItem* child : item->childItems()) collect(child, name, found);
}

// The text comes last because it may contain spaces; simplified() turns its line breaks into
// spaces, so one item stays one line.
QByteArray describe(QQuickItem* item) {
    const QPointF topLeft = item->mapToGlobal(QPointF(0, 0));
    const QString text = item->property("text").toString().simplified();
    return QByteArray::number(qRound(topLeft.x())) + ' ' + QByteArray::number(qRound(topLeft.y())) + ' ' +
           QByteArray::number(qRound(item->width())) + ' ' + QByteArray::number(qRound(item->height())) + ' ' +
           (item->hasActiveFocus() ? '1' : '0') + ' ' + text.toUtf8() + '\n';
}

}  // namespace

ScreenProbe::ScreenProbe(QObject* parent) : QObject(parent) {}

void ScreenProbe::startIfAsked() {
    const QString path = qEnvironmentVariable("KESTRAND_SCREEN_PROBE");
    if (path.isEmpty()) return;
    // The application object owns the probe, so it has to exist before this runs.
    auto* probe = new ScreenProbe(QCoreApplication::instance());
    if (!probe->listen(path)) delete probe;
}

bool ScreenProbe::listen(const QString& path) {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a run that crashed would make listen fail.
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
    });
    return true;
}

void ScreenProbe::serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Half a request waits in the buffer until its newline arrives. The newline added here makes
    // the empty line that ends a reply, so an unknown request gets just that line.
    connect(socket, &QLocalSocket::readyRead, socket, [socket] {
        while (socket->canReadLine()) socket->write(answer(socket->readLine().trimmed()) + '\n');
    });
}

QByteArray ScreenProbe::answer(const QByteArray& request) {
    QByteArray reply;
    const auto windows = QGuiApplication::topLevelWindows();
    if (request == "focus") {
        for (QWindow* window : windows) {
            auto* quick = qobject_cast<QQuickWindow*>(window);
            if (quick && quick->isActive() && quick->activeFocusItem()) {
                reply += quick->activeFocusItem()->objectName().toUtf8() + '\n';
            }
        }
        return reply;
    }
    const bool values = request.startsWith("value ");
    const bool ready = request.startsWith("ready ");
    if (!values && !ready && !request.startsWith("items ")) return reply;
    // All three prefixes are six characters long: "value okButton text" leaves "okButton" and
    // "text".
    const QList<QByteArray> words = request.mid(6).split(' ');
    if (words.isEmpty() || (values && words.size() != 2)) return reply;
    // The converted pattern is anchored at both ends: "save" does not match "saveAll", but "save*"
    // does.
    const QRegularExpression name(QRegularExpression::wildcardToRegularExpression(
        QString::fromUtf8(words.front()), QRegularExpression::DefaultWildcardConversion));
    QList<QQuickItem*> found;
    for (QWindow* window : windows) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->isVisible()) collect(quick->contentItem(), name, found);
    }
    for (QQuickItem* item : found) {
        if (ready) {
            const bool refused =
                CommitGate::refusesKey(item, CommitGate::gateClock(), 0, KeyTracker::shared()->isInBurstNow()) ||
                CommitGate::refusesPress(item);
            reply += refused ? "0\n" : "1\n";
        } else {
            reply += values ? item->property(words.back().constData()).toString().simplified().toUtf8() + '\n'
                            : describe(item);
        }
    }
    return reply;
}

}  // namespace kestrand::ui
