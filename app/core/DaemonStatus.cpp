/*
 * Turns a status into strings for QML; a payload that does not belong to the current kind reads as
 * an empty string.
 */
#include "app/core/DaemonStatus.h"

#include <QMetaEnum>

namespace kestrand {

// The text is the enumerator's own spelling, so renaming a Kind changes what QML compares against.
QString DaemonStatus::name() const {
    return QString::fromLatin1(QMetaEnum::fromType<Kind>().valueToKey(static_cast<int>(kind_)));
}

QString DaemonStatus::version() const {
    return kind_ == Kind::connected ? QString::fromStdString(text_) : QString();
}

QString DaemonStatus::message() const {
    return kind_ == Kind::failed ? QString::fromStdString(text_) : QString();
}

QString DaemonStatus::damageReason() const {
    return damage_ ? QString::fromStdString(damage_->reason) : QString();
}

QString DaemonStatus::recoveryProblem() const {
    return damage_ && damage_->recoveryProblem ? QString::fromStdString(*damage_->recoveryProblem) : QString();
}

}  // namespace kestrand
