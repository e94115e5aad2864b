#pragma once
// What the decision logic tells the rest of the filter. The listener
// implements it; every call hands its work over and returns at once, so a
// verdict never waits for a subscriber or a log line.

#include "filter/DropReport.h"

namespace kestrand {

class FilterEvents {
public:
    virtual ~FilterEvents() = default;

    virtual void setRunning() = 0;
    virtual void setStopped() = 0;
    virtual void report(DropReport drop) = 0;
};

}  // namespace kestrand
