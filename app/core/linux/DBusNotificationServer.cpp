/*
 * Keeps track of whether the desktop can show notifications, and sends them once it is known how
 * the body must be written. The constructor asks the bus two independent questions, who owns the
 * name and which names it can start. Both answers and later owner changes update the flags read by
 * isAvailable() and isKnown(), then pass through settle(), which calls the handler. A notification
 * shown before the server's capabilities are known waits in waiting_, and the answer to
 * readCapabilities() sends it on.
 */
#include "app/core/linux/DBusNotificationServer.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include "messages/Identifiers.h"
#include "platform/Log.h"

namespace kestrand {

namespace {

const Log& log() {
    static const Log instance("notifications");
    return instance;
}

}  // namespace

DBusNotificationServer::DBusNotificationServer(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // Both questions count as answered here while hasOwner_ and activatable_ stay false, so
    // isKnown() is true and isAvailable() is false. No handler can be set during construction, so
    // settle() only records this state, and the owner has to read it with isKnown().
    if (!bus_.isConnected()) {
        // A call on a bus that is not connected never finishes: nothing can
        // show notifications, and that is known now.
        ownerKnown_ = activatableKnown_ = true;
        settle();
        return;
    }
    // The watch starts before the question about the current owner, so a change between the two is
    // not lost.
    watcher_ = new QDBusServiceWatcher(QString::fromLatin1(serviceName), bus_,
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) { ownerChanged(owner); });
    // Who owns the name now, asked without waiting; an error is the bus's
    // way of saying nobody does.
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("GetNameOwner"));
    ask << QString::fromLatin1(serviceName);
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QString> reply = *call;
        // A change of owner seen meanwhile is newer than this answer.
        if (ownerKnown_) return;
        // An error becomes an empty owner, which ownerChanged() records as known but absent.
        ownerChanged(reply.isError() ? QString() : reply.value());
    });
    readActivatableNames();
}

DBusNotificationServer::~DBusNotificationServer() = default;

// Asks for the names the bus can start on demand. An error counts as not activatable but still
// sets activatableKnown_, because otherwise isKnown() would stay false for good.
void DBusNotificationServer::readActivatableNames() {
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("ListActivatableNames"));
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QStringList> reply = *call;
        activatable_ = !reply.isError() && reply.value().contains(QString::fromLatin1(serviceName));
        activatableKnown_ = true;
        settle();
    });
}

// Takes the new owner's name, empty when the server has left. Capabilities are asked here only
// when there is an owner, since a call to a name without one would make the bus start an
// activatable server before a notification needs it.
void DBusNotificationServer::ownerChanged(const QString& owner) {
    hasOwner_ = !owner.isEmpty();
    ownerKnown_ = true;
    markup_.reset();  // a new server may read markup differently
    if (hasOwner_) readCapabilities();
    settle();
}

// Calls the handler only when the pair of available and known differs from what it was last told.
// If an owner is found before the activatable names arrive, the handler runs for available but not
// known, and again once both are known. The told values are stored before the call, so a handler
// that leads back here does not run twice for the same state.
void DBusNotificationServer::settle() {
    const bool available = isAvailable();
    const bool known = isKnown();
    if (available == toldAvailable_ && known == toldKnown_) return;
    toldAvailable_ = available;
    toldKnown_ = known;
    if (changed_) changed_();
}

void DBusNotificationServer::readCapabilities() {
    // One question at a time. When show() asks a server that is not running, the call itself
    // starts it, and the resulting owner change comes back here while the first call is still
    // open.
    if (askingCapabilities_) return;
    askingCapabilities_ = true;
    QDBusMessage ask = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
                                                      QString::fromLatin1(serviceName),
                                                      QStringLiteral("GetCapabilities"));
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        askingCapabilities_ = false;
        QDBusPendingReply<QStringList> reply = *call;
        // A server that does not answer is taken to show plain text.
        markup_ = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
        // The list is emptied before sending, so each waiting notification goes out once and in
        // the order it was shown.
        auto waiting = std::exchange(waiting_, {});
        for (const auto& [title, body] : waiting) send(title, body);
    });
}

// Works in a single pass, so the ampersand of an entity just written is not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". Going byte by byte leaves UTF-8 intact, since the bytes of a multi-byte
// character never equal these ASCII signs.
std::string DBusNotificationServer::escapedMarkup(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out.push_back(ch);
        }
    }
    return out;
}

void DBusNotificationServer::show(const std::string& title, const std::string& body) {
    // Without an answer about markup the body cannot be written correctly, so it waits. The call
    // also covers a server that is not running yet, for which ownerChanged() has asked nothing.
    if (!markup_) {
        waiting_.emplace_back(title, body);
        readCapabilities();
        return;
    }
    send(title, body);
}

void DBusNotificationServer::send(const std::string& title, const std::string& body) {
    QDBusMessage notify = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName),
                                                         QString::fromLatin1(objectPath),
                                                         QString::fromLatin1(serviceName), QStringLiteral("Notify"));
    const QString appID = QString::fromLatin1(ids::appBundleID.data(), static_cast<qsizetype>(ids::appBundleID.size()));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), appID);
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // The order and exact types are fixed by the Notify signature, hence the explicit uint and
    // int. The 0 replaces no earlier notification, the empty list offers no actions and -1 leaves
    // the display time to the server. Only the body is escaped, not the title.
    notify << QStringLiteral("Kestrand") << uint(0) << appID << QString::fromStdString(title)
           << QString::fromStdString(markup_.value_or(false) ? escapedMarkup(body) : body) << QStringList()
           << hints << int(-1);
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<uint> reply = *call;
        if (reply.isError()) {
            log().error("The app cannot show a schedule notification: {}", reply.error().message().toStdString());
        }
    });
}

}  // namespace kestrand
