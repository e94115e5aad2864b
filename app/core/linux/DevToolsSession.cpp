/*
 * Sends DevTools commands as JSON over one WebSocket and hands each answer to the callback given
 * with its command. open() starts the time limit and the connection, send() files the callback
 * under a fresh id, and received() finds it again by that id. Timeout, socket error and
 * disconnection all meet in fail(), which ends the session once and tells those still waiting.
 */
#include "app/core/linux/DevToolsSession.h"

#include <QJsonDocument>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace kestrand {

DevToolsSession::DevToolsSession(std::chrono::milliseconds limit, QObject* parent) : QObject(parent) {
    // No Origin header: the browser accepts a client without one.
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket_->setMaxAllowedIncomingMessageSize(64 * 1024 * 1024);
    limit_ = new QTimer(this);
    limit_->setSingleShot(true);
    limit_->setInterval(limit);
    connect(limit_, &QTimer::timeout, this, [this] { fail("the browser does not answer in time"); });
    connect(socket_, &QWebSocket::connected, this, [this] {
        // Emptied before the call, so a later fail() cannot report the opening a second time. An
        // empty string means success.
        if (auto opened = std::exchange(opened_, nullptr)) opened({});
    });
    connect(socket_, &QWebSocket::textMessageReceived, this, [this](const QString& message) { received(message); });
    connect(socket_, &QWebSocket::disconnected, this, [this] { fail("the browser closed the connection"); });
    connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) { fail("the browser's DevTools cannot be reached"); });
}

DevToolsSession::~DevToolsSession() {
    // Set before abort(), whose disconnected signal could otherwise run callbacks through fail()
    // during destruction.
    finished_ = true;
    socket_->abort();
}

void DevToolsSession::open(const std::string& webSocketURL, std::function<void(std::string)> opened) {
    opened_ = std::move(opened);
    // Not restarted by answers: connecting and all commands share this one interval.
    limit_->start();
    socket_->open(QUrl(QString::fromStdString(webSocketURL)));
}

void DevToolsSession::send(const QString& method, const QJsonObject& params, const QString& sessionID,
                           Answer answer) {
    if (finished_) {
        answer(std::nullopt, "the connection has ended");
        return;
    }
    const int id = nextID_++;
    QJsonObject command{{QStringLiteral("id"), id}, {QStringLiteral("method"), method},
                        {QStringLiteral("params"), params}};
    if (!sessionID.isEmpty()) command.insert(QStringLiteral("sessionId"), sessionID);
    answers_[id] = std::move(answer);
    socket_->sendTextMessage(QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
}

void DevToolsSession::received(const QString& message) {
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8());
    if (!document.isObject()) return;
    const QJsonObject object = document.object();
    if (!object.contains(QStringLiteral("id"))) return;  // an event
    // An id that is no integer becomes -1, which matches nothing because ids count up from 1.
    const auto found = answers_.find(object.value(QStringLiteral("id")).toInt(-1));
    if (found == answers_.end()) return;
    // Taken out of the map first, since the callback may call send() and add to it.
    auto answer = std::move(found->second);
    answers_.erase(found);
    if (object.contains(QStringLiteral("error"))) {
        answer(std::nullopt, object.value(QStringLiteral("error")).toObject().value(QStringLiteral("message"))
                                 .toString().toStdString());
        return;
    }
    answer(object.value(QStringLiteral("result")).toObject(), {});
}

void DevToolsSession::fail(const std::string& error) {
    if (finished_) return;
    // Set before the callbacks run: an error followed by a disconnection reports only the first,
    // and a send() made from a callback is refused at once.
    finished_ = true;
    limit_->stop();
    if (auto opened = std::exchange(opened_, nullptr)) opened(error);
    auto answers = std::exchange(answers_, {});
    for (auto& [id, answer] : answers) answer(std::nullopt, error);
}

void DevToolsSession::close() {
    // With this set, fail() ignores the disconnected signal that follows, so a deliberate close
    // reports no error.
    finished_ = true;
    limit_->stop();
    socket_->close();
}

}  // namespace kestrand
