#pragma once
// The background service's state as the app sees it (DaemonClient.status).
// QML reads `status.kind` (DaemonStatus.Kind, in the case order below) or
// `status.name` ("connected", "damaged", ...), and the payloads: `version`
// of connected, `message` of failed, `damageReason` and `recoveryProblem`
// of damaged (empty otherwise). Two statuses are equal when case and
// payload are.

#include <QMetaType>
#include <QString>
#include <optional>
#include <string>

#include "messages/DaemonDamage.h"

namespace kestrand {

class DaemonStatus {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString version READ version)
    Q_PROPERTY(QString message READ message)
    Q_PROPERTY(QString damageReason READ damageReason)
    Q_PROPERTY(QString recoveryProblem READ recoveryProblem)

public:
    enum class Kind { connected, damaged, failed, unknown, notInstalled, notRunning, needsApproval };
    Q_ENUM(Kind)

    DaemonStatus() = default;
    static DaemonStatus connected(std::string version) { return DaemonStatus(Kind::connected, std::move(version), {}); }
    static DaemonStatus damaged(DaemonDamage damage) { return DaemonStatus(Kind::damaged, {}, std::move(damage)); }
    static DaemonStatus failed(std::string message) { return DaemonStatus(Kind::failed, std::move(message), {}); }
    static DaemonStatus unknown() { return {}; }
    static DaemonStatus notInstalled() { return DaemonStatus(Kind::notInstalled, {}, {}); }
    static DaemonStatus notRunning() { return DaemonStatus(Kind::notRunning, {}, {}); }
    static DaemonStatus needsApproval() { return DaemonStatus(Kind::needsApproval, {}, {}); }

    Kind kind() const { return kind_; }
    // The payload text: the version of connected, the sentence of failed.
    const std::string& text() const { return text_; }
    const std::optional<DaemonDamage>& damage() const { return damage_; }

    QString name() const;
    QString version() const;
    QString message() const;
    QString damageReason() const;
    QString recoveryProblem() const;

    friend bool operator==(const DaemonStatus&, const DaemonStatus&) = default;

private:
    DaemonStatus(Kind kind, std::string text, std::optional<DaemonDamage> damage)
        : kind_(kind), text_(std::move(text)), damage_(std::move(damage)) {}

    Kind kind_ = Kind::unknown;
    std::string text_;
    std::optional<DaemonDamage> damage_;
};

}  // namespace kestrand

Q_DECLARE_METATYPE(kestrand::DaemonStatus)
