#pragma once
// The verdict on every network flow. A flow is dropped when its host name,
// or the TLS server name or HTTP Host it sends, is blocked now; while
// anything is blocked, also when it goes to a built-in DNS-over-HTTPS
// resolver or is UDP to port 443. Port 53 passes, except that a DNS query
// for HTTPS records (type 65) is refused while anything is blocked.
// A flow without a host name is read from its first outbound bytes on
// every TCP port, the reader chosen by the first byte, also while nothing
// is blocked: a later block reaches a connection open by then only
// through the name it was let through with. Every name they ask for is
// judged (both hellos of a TLS handshake, each request on a cleartext HTTP
// connection), and while anything is blocked a flow that starts like TLS
// or HTTP but cannot be read within the readers' bounds is dropped. No
// program is exempt; the source of a flow only names it in the log and
// the report.
//
// Stateless apart from its references: safe from any number of threads.
// See Flow.h for how a packet-level driver calls it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "filter/ClockReading.h"
#include "filter/FilterEvents.h"
#include "filter/Flow.h"
#include "filter/FlowVerdict.h"
#include "filter/PeekResult.h"
#include "filter/ReadingProgress.h"
#include "filter/RuleCache.h"
#include "plan/HostMatcher.h"
#include "platform/Log.h"

namespace kestrand {

class FilterDataProvider {
public:
    static constexpr std::size_t firstPeekByteCount = 2048;

    FilterDataProvider(RuleCache& cache, FilterEvents& events);

    // Start: `applySettings` installs the packet rules and returns an error
    // description on failure. Logs, sets the provider state to running on
    // success, and returns the error.
    std::optional<std::string> startFilter(const std::function<std::optional<std::string>()>& applySettings);
    void stopFilter(long reason);

    FlowVerdict handleNewFlow(const Flow& flow, ClockReading now) const;
    // `bytes` are the flow's outbound bytes from `startOffset` on. A
    // caller that reads the same bytes again as they grow may keep a
    // `progress` with them, so that each reading goes on where the last
    // stopped (ReadingProgress). A caller that also wants what the reading
    // found (the names it announces) gives `reading`, and need not read
    // the bytes again for it.
    FlowVerdict handleOutboundData(const Flow& flow, std::uint64_t startOffset,
                                   std::span<const std::uint8_t> bytes, ClockReading now,
                                   ReadingProgress* progress = nullptr, PeekResult* reading = nullptr) const;
    // The bytes after those a readOn answer judged, from their own start:
    // the records after a TLS hello, or the next HTTP request.
    FlowVerdict handleFollowingData(const Flow& flow, std::span<const std::uint8_t> bytes, ClockReading now,
                                    ReadingProgress* progress = nullptr, PeekResult* reading = nullptr) const;

    // A connection let through earlier by its name: dropped (and
    // reported) when that name is blocked now.
    FlowVerdict handleNamedFlow(const Flow& flow, std::string_view name, ClockReading now) const;
    // Has the blocked set brought up to date for `now` (RuleCache), so that
    // a block that starts by the clock comes into force without a flow.
    void refreshBlocked(ClockReading now) const;
    // Whether a flow by that name would be dropped now; no report.
    bool blocksName(std::string_view name, ClockReading now) const;

    // A DNS query message (a UDP payload): drop (refused at once) for an
    // HTTPS-record query while anything is blocked, else allow.
    FlowVerdict handleDnsQuery(std::span<const std::uint8_t> message, ClockReading now) const;
    // The same for one TCP segment to a resolver, the length bytes
    // included: drop when any query it may carry asks for HTTPS records.
    FlowVerdict handleDnsStream(std::span<const std::uint8_t> segment, ClockReading now) const;

    // Whether the plan blocks any host now: a flow that cannot be read
    // the way its server reads it is dropped only then.
    bool blocksAnything(ClockReading now) const;

    // Whether a flow to `host` goes; a drop is handed to FilterEvents.
    bool shouldDrop(std::string_view host, const Flow& flow, const HostMatcher& blocked,
                    ClockReading now) const;

    // The built-in resolvers, each also matching its subdomains.
    static const HostMatcher& secureDNSServers();

private:
    FlowVerdict judge(const Flow& flow, const PeekResult& peek, ClockReading now) const;

    Log log_{"filter"};
    RuleCache& cache_;
    FilterEvents& events_;
};

}  // namespace kestrand
