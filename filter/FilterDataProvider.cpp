#include "filter/FilterDataProvider.h"

#include <array>
#include <string_view>
#include <vector>

#include "filter/DnsQuestion.h"
#include "filter/ServerNamePeek.h"

namespace kestrand {

namespace {

constexpr std::uint16_t dnsPort = 53;
constexpr std::uint16_t httpsPort = 443;

// Public DNS-over-HTTPS resolvers. A browser that resolves names over one
// of them would otherwise get past a block of the names it looks up; each
// entry also covers its subdomains (mozilla.cloudflare-dns.com and the like).
constexpr std::array<std::string_view, 16> secureDNSServerNames = {
    "dns.google",          "cloudflare-dns.com",   "one.one.one.one", "dns.quad9.net",
    "doh.opendns.com",     "dns.adguard-dns.com",  "dns.nextdns.io",  "doh.cleanbrowsing.org",
    "dns.controld.com",    "doh.mullvad.net",      "dns0.eu",         "doh.libredns.gr",
    "dns.alidns.com",      "doh.pub",              "dns.switch.ch",   "doh.dns.sb",
};

}  // namespace

FilterDataProvider::FilterDataProvider(RuleCache& cache, FilterEvents& events) : cache_(cache), events_(events) {}

const HostMatcher& FilterDataProvider::secureDNSServers() {
    static const HostMatcher servers(
        std::vector<std::string>(secureDNSServerNames.begin(), secureDNSServerNames.end()));
    return servers;
}

std::optional<std::string> FilterDataProvider::startFilter(
    const std::function<std::optional<std::string>()>& applySettings) {
    auto error = applySettings();
    if (error) {
        log_.error("The filter cannot start: {}", *error);
        return error;
    }
    log_.notice("The filter runs.");
    events_.setRunning();
    return std::nullopt;
}

void FilterDataProvider::stopFilter(long reason) {
    log_.notice("The filter stops. Reason {}.", reason);
    events_.setStopped();
}

FlowVerdict FilterDataProvider::handleNewFlow(const Flow& flow, ClockReading now) const {
    auto blocked = cache_.blocked(now);
    auto port = flow.remotePort();
    if (port && *port == dnsPort) return FlowVerdict::allow();
    auto host = flow.remoteHostname();
    const bool named = host && !host->empty();
    if (blocked->empty()) {
        // With nothing blocked every flow passes, resolvers and UDP 443
        // too; the name of a TCP flow is still read, since a later block
        // reaches the connections open by then only through their names.
        if (!named && flow.protocol() == FlowProtocol::tcp) return FlowVerdict::needMoreBytes(firstPeekByteCount);
        return FlowVerdict::allow();
    }

    // QUIC carries its server name encrypted; dropping it sends browsers
    // back to TCP, where the name can be read.
    if (port && *port == httpsPort && flow.protocol() == FlowProtocol::udp) return FlowVerdict::drop();

    if (named) return shouldDrop(*host, flow, *blocked, now) ? FlowVerdict::drop() : FlowVerdict::allow();

    // Linux gives no host name for a flow on any port: its first bytes are
    // the only stand-in, so every TCP port is read.
    if (flow.protocol() == FlowProtocol::tcp) return FlowVerdict::needMoreBytes(firstPeekByteCount);
    return FlowVerdict::allow();
}

FlowVerdict FilterDataProvider::handleOutboundData(const Flow& flow, std::uint64_t startOffset,
                                                   std::span<const std::uint8_t> bytes, ClockReading now,
                                                   ReadingProgress* progress, PeekResult* reading) const {
    if (startOffset != 0) return FlowVerdict::allow();
    // The first byte chooses the reader, not the port.
    auto peek = serverNamePeek(bytes, progress);
    auto verdict = judge(flow, peek, now);
    if (reading) *reading = std::move(peek);
    return verdict;
}

FlowVerdict FilterDataProvider::handleFollowingData(const Flow& flow, std::span<const std::uint8_t> bytes,
                                                    ClockReading now, ReadingProgress* progress,
                                                    PeekResult* reading) const {
    auto peek = serverNamePeekAfter(bytes, progress);
    auto verdict = judge(flow, peek, now);
    if (reading) *reading = std::move(peek);
    return verdict;
}

FlowVerdict FilterDataProvider::judge(const Flow& flow, const PeekResult& peek, ClockReading now) const {
    auto blocked = cache_.blocked(now);
    // A flow is read the same whether or not anything is blocked, only
    // judged against another set: a connection let through is not read
    // again, so one read less while nothing is blocked would be let through
    // on less than its server reads once a block starts.
    const bool blocking = !blocked->empty();
    // Every name read so far is judged at once, also while the reader
    // asks for more.
    if (blocking)
        for (const auto& name : peek.names)
            if (shouldDrop(name, flow, *blocked, now)) return FlowVerdict::drop();
    switch (peek.kind) {
    case PeekResult::Kind::needMore:
        return FlowVerdict::needMoreBytes(peek.byteCount);
    case PeekResult::Kind::readOn:
        return FlowVerdict::readOn(peek.byteCount);
    case PeekResult::Kind::unreadable:
        // It starts like TLS or HTTP, but what its server will act on
        // cannot be told within the bounds: it may not pass unjudged while
        // anything is blocked, and is kept without a sure name otherwise.
        return blocking ? FlowVerdict::drop() : FlowVerdict::allow();
    case PeekResult::Kind::found:
    case PeekResult::Kind::giveUp:
        break;
    }
    return FlowVerdict::allow();
}

bool FilterDataProvider::blocksAnything(ClockReading now) const { return !cache_.blocked(now)->empty(); }

FlowVerdict FilterDataProvider::handleDnsQuery(std::span<const std::uint8_t> message, ClockReading now) const {
    // A browser that learns a site's encrypted-hello keys from an HTTPS
    // record sends only the provider's public name in the clear. Refused
    // the record, it connects with the real name, which can be read; an
    // immediate refusal costs the browser no wait.
    if (dnsQuestionType(message) != dnsHttpsRecordType) return FlowVerdict::allow();
    if (cache_.blocked(now)->empty()) return FlowVerdict::allow();
    return FlowVerdict::drop();
}

FlowVerdict FilterDataProvider::handleDnsStream(std::span<const std::uint8_t> segment, ClockReading now) const {
    if (!dnsStreamMayAskForHttps(segment)) return FlowVerdict::allow();
    if (cache_.blocked(now)->empty()) return FlowVerdict::allow();
    return FlowVerdict::drop();
}

FlowVerdict FilterDataProvider::handleNamedFlow(const Flow& flow, std::string_view name, ClockReading now) const {
    auto blocked = cache_.blocked(now);
    if (blocked->empty()) return FlowVerdict::allow();
    return shouldDrop(name, flow, *blocked, now) ? FlowVerdict::drop() : FlowVerdict::allow();
}

void FilterDataProvider::refreshBlocked(ClockReading now) const { cache_.blocked(now); }

bool FilterDataProvider::blocksName(std::string_view name, ClockReading now) const {
    auto blocked = cache_.blocked(now);
    if (blocked->empty()) return false;
    return blocked->matchingDomain(name) || secureDNSServers().matchingDomain(name);
}

bool FilterDataProvider::shouldDrop(std::string_view host, const Flow& flow, const HostMatcher& blocked,
                                    ClockReading now) const {
    if (auto entry = blocked.matchingDomain(host)) {
        auto source = flow.sourceIdentifier();
        if (source && source->empty()) source.reset();
        // The account comes with the source lookup (SourceFillingEvents).
        events_.report(DropReport{DropReport::Kind::blockedHost, std::string(host), std::move(*entry),
                                  std::move(source), now.monotonic, std::nullopt});
        return true;
    }
    // The source is not looked up for a resolver: it is not reported.
    if (auto entry = secureDNSServers().matchingDomain(host)) {
        events_.report(DropReport{DropReport::Kind::secureDNSServer, std::string(host), std::move(*entry),
                                  std::nullopt, now.monotonic, std::nullopt});
        return true;
    }
    return false;
}

}  // namespace kestrand
