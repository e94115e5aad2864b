#pragma once
// One planned schedule notification: what it says and the weekly moment it
// fires at (weekday 1 = Sunday ... 7 = Saturday, hour, minute, local time),
// repeating every week until it is removed.

#include <string>

#include "platform/Date.h"

namespace kestrand {

struct NotificationTrigger {
    int weekday = 1;  // 1 = Sunday ... 7 = Saturday
    int hour = 0;
    int minute = 0;
    friend bool operator==(const NotificationTrigger&, const NotificationTrigger&) = default;
};

struct NotificationRequest {
    std::string identifier;
    std::string title;
    std::string body;
    NotificationTrigger trigger;
    Date date;  // the occurrence it was planned for
    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

}  // namespace kestrand
