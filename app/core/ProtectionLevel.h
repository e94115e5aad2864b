#pragma once
// One word for whether the user is protected, from the filter's status,
// the service's status and the filter health the service reports. The
// case order is part of the interface: from notWorking on, every level
// needs the user's attention (needsAttention()).

#include <QObject>

#include "app/core/DaemonStatus.h"
#include "app/core/FilterStatus.h"
#include "messages/FilterHealth.h"

namespace kestrand {

class Protection {
    Q_GADGET

public:
    enum class Level { working, checking, notWorking, planLost, filterBehind, filterUnreachable };
    Q_ENUM(Level)
};

using ProtectionLevel = Protection::Level;

// Pure: reads nothing but its arguments. The service's version and the
// texts of failed statuses play no part.
ProtectionLevel protectionLevel(FilterStatus::Kind filter, DaemonStatus::Kind daemon, FilterHealth health);
ProtectionLevel protectionLevel(const FilterStatus& filter, const DaemonStatus& daemon, FilterHealth health);

inline bool needsAttention(ProtectionLevel level) { return level >= ProtectionLevel::notWorking; }

}  // namespace kestrand
