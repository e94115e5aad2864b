/*
 * Gives QML the enumerator's own spelling, such as "waitingForApproval", looked up in Qt's
 * meta-object data.
 */
#include "app/core/FilterStatus.h"

#include <QMetaEnum>

namespace kestrand {

QString FilterStatus::name() const {
    return QString::fromLatin1(QMetaEnum::fromType<Kind>().valueToKey(static_cast<int>(kind_)));
}

}  // namespace kestrand
