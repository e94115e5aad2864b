#pragma once
// Lets the user have the app open at login, over the XDG autostart entry
// (AutostartFile). Mirrors the entry's state for the settings switch, keeps
// the text of the last failed change, and follows changes made by the
// desktop's own settings through a watch on the autostart folder.
// Main thread only.

#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/core/linux/AutostartFile.h"
#include "platform/Log.h"

class QFileSystemWatcher;

namespace kestrand {

class LoginItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString failure READ failureText NOTIFY failureChanged)
    Q_PROPERTY(bool isOn READ isOn WRITE setOn NOTIFY statusChanged)
    Q_PROPERTY(bool isStarted READ isStarted NOTIFY isStartedChanged)

public:
    // requiresApproval and notFound never come from an autostart entry;
    // they stay for the screens, which know them from the other platform.
    enum class Status { notRegistered, enabled, requiresApproval, notFound };
    Q_ENUM(Status)

    // `executable`: the program the entry starts (the running app).
    LoginItem(AutostartFile file, std::string executable, QObject* parent = nullptr);
    ~LoginItem() override;

    static LoginItem& shared();

    Status status() const { return status_; }
    const std::optional<std::string>& failure() const { return failure_; }
    QString failureText() const { return failure_ ? QString::fromStdString(*failure_) : QString(); }
    bool isStarted() const { return isStarted_; }
    bool isOn() const { return status_ == Status::enabled || status_ == Status::requiresApproval; }

    Q_INVOKABLE void setOn(bool on);
    // Once: re-reads the entry whenever the autostart folder changes.
    Q_INVOKABLE void start();
    Q_INVOKABLE void refresh();

signals:
    void statusChanged();
    void failureChanged();
    void isStartedChanged();

private:
    void setStatus(Status status);
    void setFailure(std::optional<std::string> failure);
    void watch();

    AutostartFile file_;
    std::string executable_;
    Status status_;
    std::optional<std::string> failure_;
    bool isStarted_ = false;
    QFileSystemWatcher* watcher_ = nullptr;
    Log log_{"login-item"};
};

}  // namespace kestrand
