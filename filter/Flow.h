#pragma once
// What the decision logic knows about one network flow. The packet-level
// driver (filter/linux/) implements it over a conntrack entry and its held
// packets; tests implement it with plain fields.
//
// How a packet-level driver uses FilterDataProvider with a Flow:
//
//   1. On the first packet of a new connection, build a Flow and call
//      provider.handleNewFlow(flow, ClockReading::current()).
//   2. allow / drop: mark the connection and pass or drop (reject) the packet.
//   3. needMoreBytes(n): keep a copy of the flow's outbound data from its
//      first byte, reassembled by sequence number, and every time the
//      contiguous bytes grow call provider.handleOutboundData(flow, 0,
//      bytes, now). Do not wait for n bytes and do not hold the segments
//      that leave the answer at needMoreBytes: a client sends a short
//      request and then waits for the server, and a held segment is never
//      acknowledged. Only the segment that brings the answer waits for it.
//      n is the most the readers look at (serverNamePeekLimit at most).
//      When the driver cannot offer bytes from the first one (it met the
//      flow in the middle), it passes the offset of the first byte it has;
//      any offset but 0 allows. A driver that does not know where a flow
//      started offers its next data as the first bytes.
//   4. readOn(n): the first n bytes are judged and the flow stays open to
//      judgement: pass the segment without a decision, let n bytes from
//      the first one go (those not yet come pass unread when they come),
//      and offer the bytes after them as the flow's first bytes, asking
//      again at once when some are held already.
//   5. Repeat 3 and 4 until the answer is allow or drop, and give the
//      segment that brought it that verdict.
//
// Both provider calls are safe from any number of threads at once; they
// never wait for anything but the rule cache's short lock. A drop report
// is handed to FilterEvents and never waited for.

#include <cstdint>
#include <optional>
#include <string>

namespace kestrand {

// The protocol numbers of the IP header.
enum class FlowProtocol : int { other = 0, tcp = 6, udp = 17 };

// Who opened the flow: a local program (outbound) or a remote peer.
// The verdict rules treat both alike; the driver uses it for logs.
enum class FlowDirection { outbound, inbound };

class Flow {
public:
    virtual ~Flow() = default;

    virtual FlowProtocol protocol() const = 0;
    virtual FlowDirection direction() const = 0;
    // The remote address as text ("192.0.2.7", "2001:db8::7"), when known.
    virtual std::optional<std::string> remoteAddress() const = 0;
    // The remote port, when the protocol has ports.
    virtual std::optional<std::uint16_t> remotePort() const = 0;
    // A host name the flow came with, when the driver knows one. On Linux
    // there is usually none and the name comes from the outbound bytes.
    virtual std::optional<std::string> remoteHostname() const = 0;
    // The executable path of the program that opened the flow. Asked only
    // when a blocked host is dropped, to name it in the log and the report;
    // it returns what the driver's off-path lookup knows by then and must
    // not block. Absent (or empty) when not known (yet).
    virtual std::optional<std::string> sourceIdentifier() const = 0;
};

}  // namespace kestrand
