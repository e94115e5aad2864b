#pragma once
// One WebSocket connection to a browser's DevTools: commands with ids,
// answers matched to them, a time limit on the whole session. Errors are
// reported as our own sentences, never with the address in them.

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

class QTimer;
class QWebSocket;

namespace kestrand {

class DevToolsSession : public QObject {
    Q_OBJECT

public:
    // result: the command's "result"; error: why there is none.
    using Answer = std::function<void(std::optional<QJsonObject> result, std::string error)>;

    explicit DevToolsSession(std::chrono::milliseconds limit, QObject* parent = nullptr);
    ~DevToolsSession() override;

    void open(const std::string& webSocketURL, std::function<void(std::string error)> opened);
    void send(const QString& method, const QJsonObject& params, const QString& sessionID, Answer answer);
    void close();

private:
    void received(const QString& message);
    void fail(const std::string& error);

    QWebSocket* socket_ = nullptr;
    QTimer* limit_ = nullptr;
    std::function<void(std::string)> opened_;
    std::map<int, Answer> answers_;
    int nextID_ = 1;
    bool finished_ = false;
};

}  // namespace kestrand
