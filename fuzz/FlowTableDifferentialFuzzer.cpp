// The filter's packet path against what a server reads. Each input is a
// script for one address pair: connections opened by SYNs of three kinds
// (plain, with data as a Fast Open client sends, with IP options), the
// bytes each client means to send (TLS records, HTTP requests), sent in
// segments from one byte up, in order or not, again with the same or other
// bytes, a connection reset and the pair opened again, and the moments the
// filter reads what the kernel holds for it (batch boundaries). The
// kernel's part is modelled here: which packets it queues or lets
// pass (handOver: the ruleset), the verdicts' marks saved to the
// connection, the connection tracking entry a new SYN replaces (and the
// end it tells of), the copies of the server's answers while a connection
// is watched, and the server's TCP, which delivers bytes in order from the
// SYN's number on as Linux does. The flow table is the real one
// (FlowTable, with a fake source finder), blocking blocked.example from
// the start or from the moment the input says (BLOCK): then the program's
// part comes too, the connections the table names to reopen have our bits
// of their saved mark cleared, so that their next data segment is queued
// again. Each server connection is read as its bytes come by an in-memory
// OpenSSL server (whose answers are the ones copied) and, at the end, by a
// strict HTTP/1.x reader; the run fails when either is asked for the
// blocked name (or a subdomain) once the block is in force: bytes that the
// table's verdicts let reach the server hold a request for it. What was
// read while nothing was blocked counts for nothing: a name the TLS server
// was asked for before the block, a request that starts before the byte
// the server's TCP had delivered up to then. It fails too when a
// connection whose first name read before the block is the blocked one
// delivers any byte after it: the block must close such a connection.
//
// The server's TCP, as Linux's receive path: a segment at or before the
// next expected byte delivers what is new in it (bytes already delivered
// stay: the first copy wins); one further ahead waits in order of its
// first byte, where a later one with the same first byte that reaches
// further replaces it, one that adds nothing is thrown away, and waiting
// ones it covers whole go. When the gap closes the waiting ones are
// delivered in order, each from the next byte on (the earlier one's bytes
// win where they overlap). A segment that starts 64,240 bytes or more
// past the next byte is thrown away (serverWindow): a real server's window
// is at least that, and a smaller one here only delivers less, so every
// failure is one a real server could show. A routed host's segment that
// starts past that window when it is sent is one connection tracking calls
// invalid (a local program's kernel sends none). Data on a SYN is
// delivered only when the input says that the server takes Fast Open data
// (a client with a cookie). A
// SYN with another number while the server's connection is open is
// answered with an ACK and changes nothing; a reset ends it only when its
// number is the next byte (a reset with data is no different), the
// client's as the filter's.
// Its data is invalid to connection tracking while the entry waits in
// SYN_SENT: when the server answered its SYN for an open connection of
// its own (a reset that tracking saw and the server did not take). Data
// sent before its SYN's answer is taken as sent once the handshake is
// done, unless an earlier connection over the pair is open at the server
// or its SYN still waits in the queue: that SYN is answered with an ACK
// only, and the data is invalid too.
//
// Input: one byte of set-up (bit 0 IPv6, bit 1 a routed client without an
// account, bit 2 a server that takes Fast Open data, bit 3 nothing blocked
// until BLOCK), then operations (fuzz/flow_table_differential_seeds.py
// writes them):
//   0 SYN     kind (bit 0 data, bit 1 IP options, bit 2 no reset first), ISN
//             u32, [data u16 + bytes] (a connection still open is reset
//             first, unless bit 2 says otherwise)
//   1 RESYN   the open connection's SYN again, as it was
//   2 STREAM  u24 length + bytes, appended to what the connection sends
//   3 SEND    from u32, to u32, segment size u16, order byte (bit 7: the
//             connection before): that part of the stream in segments
//   4 DATA    connection byte (bit 0: the one before; bit 1: lost on the way
//             after the filter), offset u32, u16 + bytes
//   5 ROUND   the filter reads what waits (byte: how many queued packets, 0 all)
//   6 TIME    u16, in units of 4 ms
//   7 RESET   the open connection is reset by its client
//   8 RECORDS type byte, record size u16, u24 length + bytes: the bytes
//             appended to the stream in TLS records of that size
//   9 RSTDATA connection byte, offset u32, u16 + bytes: a reset carrying
//             data, from that offset (the connection stays open here)
//  10 BLOCK   the block of blocked.example comes into force (with set-up
//             bit 3, once; otherwise it is in force from the start)
// Numbers are big-endian. The input ends with rounds until nothing waits.
//
// Run long (see docs/DESIGN.md):
//   build/fuzz/fuzz/FlowTableDifferentialFuzzer -max_len=160000 /tmp/flow-diff \
//       fuzz/corpus/FlowTableDifferentialFuzzer
// KESTRAND_DIFF_SHOW=1 with one input as the argument shows its story.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "filter/FilterDataProvider.h"
#include "filter/RuleCache.h"
#include "filter/linux/FlowTable.h"
#include "filter/linux/RulesetScript.h"
#include "filter/linux/SourceFillingEvents.h"
#include "fuzz/HttpServerReading.h"
#include "fuzz/InMemoryTlsServer.h"
#include "platform/Log.h"
#include "tests/filter/FakeFilterEvents.h"
#include "tests/filter/FakeSourceFinder.h"
#include "tests/filter/PacketSupport.h"
#include "tests/filter/PlanSupport.h"
#include "tests/filter/TempDirectory.h"

namespace {

using namespace kestrand;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t clientPort = 40000;
constexpr std::uint16_t serverPort = 443;
constexpr std::uint32_t clientAccount = 65534;
// The interface a routed client's packets come in through, as the queue names it.
constexpr std::uint32_t routedInterface = 2;
// Linux's first receive window with the default buffers (tcp_rmem 131072):
// 44 segments of 1460 bytes. It grows as the program reads; taking the
// first one throughout only delivers less.
constexpr std::int64_t serverWindow = 64240;
constexpr std::size_t segmentsPerInput = 8192;

bool showing() {
    static const bool show = std::getenv("KESTRAND_DIFF_SHOW") != nullptr;
    return show;
}

// `bytes` in TLS records of `size` bytes (at least one), version 3.1.
Bytes inRecords(std::uint8_t type, std::uint16_t size, const Bytes& bytes) {
    const std::size_t step = std::max<std::uint16_t>(size, 1);
    Bytes out;
    out.reserve(bytes.size() + (bytes.size() / step + 1) * 5);
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        auto count = std::min(step, bytes.size() - at);
        out.insert(out.end(), {type, 3, 1, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)});
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
    }
    return out;
}

class Input {
public:
    explicit Input(std::span<const std::uint8_t> data) : data_(data) {}
    bool done() const { return at_ >= data_.size(); }
    std::uint8_t byte() { return done() ? 0 : data_[at_++]; }
    std::uint32_t number(int bytes) {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | byte();
        return value;
    }
    Bytes take(std::size_t count) {
        count = std::min(count, data_.size() - at_);
        Bytes out(data_.begin() + static_cast<std::ptrdiff_t>(at_),
                  data_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
        at_ += count;
        return out;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
};

// One TCP segment from the client.
struct Segment {
    std::uint32_t id = 0;
    std::size_t entry = 0;  // its connection tracking entry
    bool syn = false;
    bool rst = false;
    bool options = false;   // IPv4 options, or an IPv6 extension header
    bool invalid = false;   // connection tracking has no connection for it
    bool lost = false;      // lost on the way after the filter (a router drops it)
    std::uint32_t sequence = 0;
    std::uint32_t acknowledgement = 0;
    Bytes payload;
    Bytes packet;           // the IP packet
    std::uint32_t mark = 0; // the packet's mark on its way into the queue
};

// How the kernel hands a client's segment to the filter, as the ruleset
// says (mangle, then filter): a SYN forgets the connection's decision and
// is queued; decided connections skip the queue (a dropped one is
// rejected, resets aside); other segments without data go on; the rest is
// queued. A segment connection tracking calls invalid has no connection:
// its mark is none.
enum class Handed { queued, passed, rejected };

Handed handOver(const Segment& segment, std::uint32_t& connectionMark, const FlowMarks& marks) {
    if (segment.syn && marks.untracked(segment.mark)) return Handed::queued;
    if (segment.syn) {
        connectionMark = marks.undecided(connectionMark);
        return Handed::queued;
    }
    if (!marks.skipsQueue(connectionMark) && !segment.payload.empty()) return Handed::queued;
    return marks.rejectsConnection(connectionMark) && !segment.rst ? Handed::rejected : Handed::passed;
}

// The bytes a server's TCP delivers to its program (see the top).
class Receiver {
public:
    explicit Receiver(std::uint32_t isn) : first_(isn + 1) {}

    void receive(std::uint32_t sequence, const Bytes& bytes) {
        if (bytes.empty()) return;
        const auto next = static_cast<std::int64_t>(delivered_.size());
        const auto start = next + static_cast<std::int32_t>(sequence - first_ - static_cast<std::uint32_t>(next));
        const auto end = start + static_cast<std::int64_t>(bytes.size());
        if (end <= next || start >= next + serverWindow) return;
        if (start <= next) {
            delivered_.insert(delivered_.end(), bytes.begin() + (next - start), bytes.end());
            deliverWaiting();
        } else {
            wait(start, bytes);
        }
    }
    std::uint32_t nextSequence() const { return first_ + static_cast<std::uint32_t>(delivered_.size()); }
    const Bytes& delivered() const { return delivered_; }

private:
    void wait(std::int64_t start, const Bytes& bytes) {
        const auto end = start + static_cast<std::int64_t>(bytes.size());
        for (auto it = ahead_.begin(); it != ahead_.end() && it->first <= start; ++it) {
            const auto itEnd = it->first + static_cast<std::int64_t>(it->second.size());
            if (start >= itEnd) continue;
            if (end <= itEnd) return;  // all its bytes are here already
            if (start == it->first) {
                ahead_.erase(it);
                break;
            }
        }
        auto placed = ahead_.emplace(start, bytes).first;
        for (auto it = std::next(placed); it != ahead_.end() && it->first < end;) {
            if (end < it->first + static_cast<std::int64_t>(it->second.size())) break;
            it = ahead_.erase(it);
        }
    }
    void deliverWaiting() {
        while (!ahead_.empty() && ahead_.begin()->first <= static_cast<std::int64_t>(delivered_.size())) {
            const auto next = static_cast<std::int64_t>(delivered_.size());
            const auto& [start, bytes] = *ahead_.begin();
            if (start + static_cast<std::int64_t>(bytes.size()) > next)
                delivered_.insert(delivered_.end(), bytes.begin() + (next - start), bytes.end());
            ahead_.erase(ahead_.begin());
        }
    }

    std::uint32_t first_;
    Bytes delivered_;
    std::map<std::int64_t, Bytes> ahead_;
};

struct ServerConnection {
    std::uint32_t isn;
    Receiver receiver;
    std::size_t entry;  // the connection tracking entry its SYN came by
    std::unique_ptr<fuzz::InMemoryTlsServer::Session> tls;
    std::size_t read = 0;      // bytes handed to the TLS session
    std::size_t answered = 0;  // bytes it sent back
    bool open = true;
    // What it had read when the block started (nothing for a connection
    // opened after it): the names its TLS session was asked for, the bytes
    // its TCP delivered, and whether the first name it read was blocked.
    std::size_t namesBeforeBlock = 0;
    std::size_t deliveredBeforeBlock = 0;
    bool firstNameBlocked = false;
};

// The server's first sequence number of a connection.
std::uint32_t serverIsnFor(std::uint32_t clientIsn) { return clientIsn * 2654435761u + 0x5a5a5a5a; }

struct ClientConnection {
    std::uint32_t isn = 0;
    bool synData = false;
    bool synOptions = false;
    Bytes synPayload;
    Bytes stream;
    bool open = true;
};

struct TrackingEntry {
    std::uint32_t connectionMark = 0;
    bool seenReply = false;
    // Its SYN opened a server connection (a SYN-ACK came back). An entry
    // whose SYN the server answered for an open connection of its own
    // stays in SYN_SENT: the client's data on it is invalid.
    bool synAcked = false;
    // The end of the furthest data segment of the client's it let through.
    std::optional<std::uint32_t> clientEnd;
    bool closed = false;
};

// The things that live as long as the process: the plan cache and the
// servers. Each run brings in the plan it starts with.
struct World {
    // The plan that blocks blocked.example, or the one that blocks nothing,
    // in force from `at`: a push with a revision newer than the last. The
    // cache tells no one (the run reopens connections itself).
    void bring(bool block, ClockReading at) {
        if (cache.update(FilterPlanPush{++revision, block ? blocking : nothing}, at) ||
            provider.blocksAnything(at) != block) {
            std::fprintf(stderr, "The plan cannot be brought in.\n");
            std::abort();
        }
    }
    // The filter's log lines would drown the fuzzer's.
    Log::Sink quiet = Log::setSink([](const LogRecord&) {});
    ClockReading now = test::clockAt(test::mondayMorning);
    test::TempDirectory directory;
    RuleCache cache{directory.path()};
    test::FakeFilterEvents recorded;
    SourceFillingEvents events{recorded};
    FilterDataProvider provider{cache, events};
    fuzz::InMemoryTlsServer tls;
    const BlockPlan blocking = test::planBlocking({std::string(fuzz::blockedHost)});
    const BlockPlan nothing{};
    std::int64_t revision = 0;
};

class PacketPathRun {
public:
    PacketPathRun(World& world, bool v6, bool routed, bool fastOpen, bool blockLater)
        : world_(world), now_(world.now), routed_(routed), fastOpen_(fastOpen), blocking_(!blockLater),
          key_(test::flowKey(v6 ? IpFamily::v6 : IpFamily::v4, IpPacket::tcp, clientPort, serverPort)) {
        world_.bring(blocking_, now_);
    }

    void syn(std::uint8_t kind, std::uint32_t isn, Bytes data) {
        // Bit 2: over the open connection, without a reset first.
        if (!clients_.empty() && clients_.back().open && !(kind & 4)) reset();
        ClientConnection client;
        client.isn = isn;
        client.synData = (kind & 1) != 0;
        client.synOptions = (kind & 2) != 0;
        if (client.synData) client.synPayload = std::move(data);
        clients_.push_back(std::move(client));
        resyn();
    }

    void resyn() {
        if (clients_.empty()) return;
        const auto& client = clients_.back();
        Segment segment;
        segment.syn = true;
        segment.options = client.synOptions;
        segment.sequence = client.isn;
        segment.payload = client.synPayload;
        send(std::move(segment));
    }

    void stream(Bytes bytes) {
        if (clients_.empty()) return;
        auto& stream = clients_.back().stream;
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }

    void sendStream(std::uint32_t from, std::uint32_t to, std::uint16_t size, std::uint8_t order) {
        auto* client = connection((order & 0x80) != 0);
        if (!client) return;
        const auto& stream = client->stream;
        to = static_cast<std::uint32_t>(std::min<std::size_t>(to, stream.size()));
        if (from >= to) return;
        const std::size_t step = std::max<std::uint16_t>(size, 1);
        std::vector<std::size_t> starts;
        for (std::size_t at = from; at < to && starts.size() < segmentsPerInput; at += step) starts.push_back(at);
        switch (order & 3) {
        case 1:  // the last first
            std::reverse(starts.begin(), starts.end());
            break;
        case 2: {  // every other one, then the rest
            std::vector<std::size_t> reordered;
            for (int parity : {0, 1})
                for (std::size_t i = static_cast<std::size_t>(parity); i < starts.size(); i += 2)
                    reordered.push_back(starts[i]);
            starts = std::move(reordered);
            break;
        }
        case 3:  // the last one first, then the others in order
            if (!starts.empty()) std::rotate(starts.begin(), starts.end() - 1, starts.end());
            break;
        default:
            break;
        }
        for (auto at : starts) {
            auto end = std::min<std::size_t>(at + step, to);
            data(*client, static_cast<std::uint32_t>(at),
                 Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + static_cast<std::ptrdiff_t>(end)));
        }
    }

    // `lost`: the segment goes through the filter and is lost on the way
    // to the server (a time to live that runs out further on).
    void sendData(bool before, std::uint32_t offset, Bytes bytes, bool lost) {
        losing_ = lost;
        if (auto* client = connection(before)) data(*client, offset, std::move(bytes));
        losing_ = false;
    }

    void reset() {
        if (clients_.empty() || !clients_.back().open) return;
        auto& client = clients_.back();
        client.open = false;
        Segment segment;
        segment.rst = true;
        segment.sequence = client.isn + 1 + static_cast<std::uint32_t>(client.stream.size());
        segment.acknowledgement = acknowledgementFor(client);
        send(std::move(segment));
    }

    void wait(std::uint16_t units) { now_.monotonic += std::chrono::milliseconds(4) * units; }

    void resetWithData(bool before, std::uint32_t offset, Bytes bytes) {
        auto* client = connection(before);
        if (!client) return;
        Segment segment;
        segment.rst = true;
        segment.sequence = client->isn + 1 + offset;
        segment.acknowledgement = acknowledgementFor(*client);
        segment.payload = std::move(bytes);
        send(std::move(segment));
    }

    // The block of blocked.example comes into force, as a push brings it
    // (once; with the block in force from the start, nothing changes).
    // What the server read until now was read while nothing was blocked.
    // Then what the program does when the set changes (QueueLoop): the
    // connections the table names have their saved decision cleared, our
    // bits of the connection's mark written to none, so that their next
    // data segment comes to the queue again.
    void block() {
        if (blocking_) return;
        blocking_ = true;
        if (showing()) std::fprintf(stderr, "the block starts\n");
        world_.bring(true, now_);
        for (auto& server : servers_) {
            const auto& delivered = server.receiver.delivered();
            const auto& names = server.tls->names();
            auto requests = fuzz::httpRequestsAsked(delivered);
            server.namesBeforeBlock = names.size();
            server.deliveredBeforeBlock = delivered.size();
            server.firstNameBlocked = (!names.empty() && fuzz::isBlocked(names.front())) ||
                                      (!requests.empty() && fuzz::isBlocked(requests.front().host));
        }
        // As QueueLoop reopens them: the table first, then each
        // connection's saved decision.
        const auto keys = table_.connectionsToReopen(now_);
        table_.reopened(keys);
        for (const auto& key : keys) {
            if (showing()) std::fprintf(stderr, "  the connection is reopened\n");
            if (key == key_ && current_) entries_[*current_].connectionMark &= ~marks_.mask();
        }
    }

    // What QueueLoop does in one turn: connection ends, then every copy
    // of a server's answer (and the settling of the connections they
    // decide), then the queued packets it reads (`count`, 0 all), then the
    // table's expiry; the verdicts go out, then the server resets and the
    // closes.
    void round(std::uint8_t count) {
        std::vector<PacketVerdict> verdicts;
        for (const auto& key : ends_) table_.connectionEnded(key);
        ends_.clear();
        for (const auto& answer : answers_) {
            QueuedPacket copy;
            copy.hardwareProtocol = key_.family == IpFamily::v4 ? 0x0800 : 0x86dd;
            copy.bytes = answer;
            table_.handleServerCopy(copy, now_, verdicts);
        }
        answers_.clear();
        for (const auto& key : table_.takeConnectionsToSettle()) {
            if (showing()) std::fprintf(stderr, "  settled by the server's answer\n");
            if (key == key_ && current_)
                entries_[*current_].connectionMark = marks_.settled(entries_[*current_].connectionMark);
        }
        std::size_t reads = count == 0 ? queue_.size() : std::min<std::size_t>(count, queue_.size());
        for (std::size_t i = 0; i < reads; ++i) {
            auto segment = std::move(queue_.front());
            queue_.pop_front();
            auto id = segment.id;
            auto& held = inFilter_.emplace(id, std::move(segment)).first->second;
            table_.handle(queued(held), now_, verdicts);
        }
        table_.expire(now_, verdicts);
        for (const auto& verdict : verdicts) apply(verdict);
        for (const auto& reset : table_.takeServerResets()) serverReset(reset);
        for (const auto& key : table_.takeConnectionsToClose())
            if (key == key_ && current_) entries_[*current_].connectionMark = marks_.dropped(0);
        now_.monotonic += std::chrono::milliseconds(1);
    }

    void finish() {
        for (int i = 0; i < 3 && !(queue_.empty() && answers_.empty() && inFilter_.empty()); ++i) {
            round(0);
            wait(250);  // a drop waits for its program's lookup no longer than this
        }
        round(0);
    }

    // The server connection that was asked for the blocked name after the
    // block started, and by whom; or one that read on after it although
    // the first name it read before was blocked. A run whose block never
    // started read everything while nothing was blocked.
    void check() const {
        for (const auto& server : servers_) {
            const auto& bytes = server.receiver.delivered();
            const auto& names = server.tls->names();
            auto requests = fuzz::httpRequestsAsked(bytes);
            if (showing()) {
                std::fprintf(stderr, "server connection from %u: %zu bytes (%zu before the block); TLS names:",
                             server.isn, bytes.size(), server.deliveredBeforeBlock);
                for (std::size_t i = 0; i < names.size(); ++i)
                    std::fprintf(stderr, " %s%s", names[i].c_str(), i < server.namesBeforeBlock ? " (before)" : "");
                std::fprintf(stderr, "; HTTP hosts:");
                for (const auto& request : requests)
                    std::fprintf(stderr, " %s at %zu", request.host.c_str(), request.start);
                std::fprintf(stderr, "\n");
            }
            if (!blocking_) continue;
            for (std::size_t i = server.namesBeforeBlock; i < names.size(); ++i)
                if (fuzz::isBlocked(names[i])) fail("OpenSSL", names[i], bytes);
            for (const auto& request : requests)
                if (request.start >= server.deliveredBeforeBlock && fuzz::isBlocked(request.host))
                    fail("The HTTP reader", request.host, bytes);
            if (server.firstNameBlocked && bytes.size() > server.deliveredBeforeBlock) {
                std::fprintf(stderr,
                             "The server read %zu bytes after the block started on a connection whose first name "
                             "was blocked.\n",
                             bytes.size() - server.deliveredBeforeBlock);
                std::abort();
            }
        }
    }

private:
    ClientConnection* connection(bool before) {
        if (clients_.size() < (before ? 2u : 1u)) return nullptr;
        return &clients_[clients_.size() - (before ? 2 : 1)];
    }

    void data(const ClientConnection& client, std::uint32_t offset, Bytes bytes) {
        if (sentSegments_ >= segmentsPerInput || bytes.empty()) return;
        ++sentSegments_;
        Segment segment;
        segment.sequence = client.isn + 1 + offset;
        segment.acknowledgement = acknowledgementFor(client);
        segment.payload = std::move(bytes);
        segment.lost = losing_;
        send(std::move(segment));
    }

    // Connection tracking calls a data segment invalid when it starts past
    // the window its server announced (the server's next byte and
    // serverWindow, which it learns from the server's acknowledgements) or
    // ends more than a window behind the furthest the client sent, and
    // the ruleset marks it so. Only a routed host's: a local program's
    // kernel sends nothing past the window, waiting for acknowledgements
    // (which this model, sending a script at once, does not wait for).
    bool outsideWindow(const Segment& segment, TrackingEntry& entry) const {
        if (!routed_ || segment.payload.empty() || servers_.empty() || !servers_.back().open ||
            servers_.back().entry != segment.entry)
            return false;
        const auto ahead = static_cast<std::int32_t>(segment.sequence - servers_.back().receiver.nextSequence());
        const auto end = segment.sequence + static_cast<std::uint32_t>(segment.payload.size());
        if (ahead >= serverWindow ||
            (entry.clientEnd && static_cast<std::int32_t>(end - *entry.clientEnd) < -serverWindow))
            return true;
        if (!entry.clientEnd || static_cast<std::int32_t>(end - *entry.clientEnd) > 0) entry.clientEnd = end;
        return false;
    }

    // An earlier entry's connection is open at the server, or may be by
    // the time this entry's SYN comes (its SYN still waits in the queue).
    bool anotherMayHoldServer(std::size_t entry) const {
        for (const auto& server : servers_)
            if (server.open && server.entry < entry) return true;
        return std::any_of(queue_.begin(), queue_.end(),
                           [&](const Segment& queued) { return queued.syn && queued.entry < entry; });
    }

    // The next byte of the server's that the client's stack expects: all
    // that its server connection sent it.
    std::uint32_t acknowledgementFor(const ClientConnection& client) const {
        std::size_t answered = 0;
        for (const auto& server : servers_)
            if (server.isn == client.isn) answered = server.answered;
        return serverIsnFor(client.isn) + 1 + static_cast<std::uint32_t>(answered);
    }

    void send(Segment segment) {
        segment.id = ++lastID_;
        if (segment.syn && (!current_ || entries_[*current_].closed)) {
            // The closed entry goes (its end is told) and the SYN opens another.
            if (current_) ends_.push_back(key_);
            entries_.emplace_back();
            current_ = entries_.size() - 1;
        }
        if (!current_) {
            entries_.emplace_back();
            current_ = entries_.size() - 1;
        }
        segment.entry = *current_;
        auto& entry = entries_[*current_];
        if (!segment.syn && entry.seenReply) {
            segment.invalid = !entry.synAcked || outsideWindow(segment, entry);
            segment.mark = segment.invalid ? marks_.untrackedValue() : marks_.answeredValue();
        } else if (!segment.syn && !segment.rst && anotherMayHoldServer(*current_)) {
            // Sent before its SYN's answer: taken as sent once the
            // handshake is done. But the server answers this SYN with a
            // SYN-ACK only if no earlier connection over the pair is open
            // there when it comes; otherwise the entry stays in SYN_SENT,
            // where Linux calls the client's ACK segments invalid.
            segment.invalid = true;
            segment.mark = marks_.untrackedValue();
        }
        if (segment.syn && entry.seenReply && !entry.closed) {
            // Connection tracking ignores a SYN over a connection it has
            // seen answered (its state is "established"): the ruleset gives
            // it the sign that the server has answered.
            segment.mark = marks_.answeredValue();
        }
        segment.packet = packetOf(segment);
        if (segment.rst && !segment.invalid) entry.closed = true;
        std::uint32_t noConnection = 0;
        auto handed = handOver(segment, segment.invalid ? noConnection : entry.connectionMark, marks_);
        show(segment, handed);
        switch (handed) {
        case Handed::queued:
            queue_.push_back(std::move(segment));
            break;
        case Handed::passed:
            arrive(segment);
            break;
        case Handed::rejected:
            break;
        }
    }

    Bytes packetOf(const Segment& segment) const {
        test::TcpFlags flags;
        flags.syn = segment.syn;
        flags.ack = !segment.syn;
        flags.rst = segment.rst;
        flags.acknowledges = segment.acknowledgement;
        auto packet = test::ipPacket(key_, segment.sequence, flags, segment.payload);
        if (!segment.options) return packet;
        if (key_.family == IpFamily::v4) {
            // Three no-operations and the end of the list.
            const std::uint8_t options[] = {1, 1, 1, 0};
            packet.insert(packet.begin() + 20, std::begin(options), std::end(options));
            packet[0] = 0x46;
            test::put16(packet, 2, static_cast<std::uint16_t>(packet.size()));
        } else {
            // Destination options holding only padding, before TCP.
            const std::uint8_t options[] = {IpPacket::tcp, 0, 1, 4, 0, 0, 0, 0};
            packet.insert(packet.begin() + 40, std::begin(options), std::end(options));
            packet[6] = 60;
            test::put16(packet, 4, static_cast<std::uint16_t>(packet.size() - 40));
        }
        return packet;
    }

    QueuedPacket queued(const Segment& segment) const {
        QueuedPacket packet;
        packet.id = segment.id;
        packet.hardwareProtocol = key_.family == IpFamily::v4 ? 0x0800 : 0x86dd;
        packet.mark = segment.mark;
        packet.conntrack = static_cast<std::uint32_t>(segment.syn ? QueuedPacket::Conntrack::newConnection
                                                                  : QueuedPacket::Conntrack::established);
        if (routed_)
            packet.inInterface = routedInterface;
        else
            packet.uid = clientAccount;
        packet.bytes = segment.packet;
        return packet;
    }

    // The filter table's part of a verdict, then the server's.
    void apply(const PacketVerdict& verdict) {
        auto it = inFilter_.find(verdict.packetID);
        if (it == inFilter_.end()) {
            std::fprintf(stderr, "The flow table gave a verdict for packet %u, which it does not hold.\n",
                         verdict.packetID);
            std::abort();
        }
        auto segment = std::move(it->second);
        inFilter_.erase(it);
        if (showing())
            std::fprintf(stderr, "  verdict %u: %s mark %08x\n", segment.id,
                         verdict.kind == PacketVerdict::Kind::accept ? "accept" : "drop",
                         verdict.mark.value_or(segment.mark));
        if (verdict.kind == PacketVerdict::Kind::drop) return;
        const auto ours = verdict.mark.value_or(segment.mark) & marks_.mask();
        if (segment.invalid) {
            // No connection to reject it by or to save a mark to.
            if ((ours & marks_.decisionBits()) != marks_.droppedValue()) arrive(segment);
            return;
        }
        auto& entry = entries_[segment.entry];
        if (ours == marks_.refusedValue()) return;
        if ((ours & marks_.decisionBits()) == marks_.droppedValue()) {
            entry.connectionMark = (entry.connectionMark & ~marks_.mask()) | ours;
            return;
        }
        if (marks_.rejectsConnection(entry.connectionMark) && !segment.rst) return;
        if (ours != 0) entry.connectionMark = (entry.connectionMark & ~marks_.mask()) | ours;
        arrive(segment);
    }

    void arrive(const Segment& segment) {
        if (showing())
            std::fprintf(stderr, "  %s: %u\n", segment.lost ? "lost on the way" : "reaches the server", segment.id);
        auto* server = servers_.empty() || !servers_.back().open ? nullptr : &servers_.back();
        if (segment.syn) {
            // Its SYN-ACK, or the ACK that an open connection answers another SYN with.
            entries_[segment.entry].seenReply = true;
            if (server) return;
            servers_.push_back(ServerConnection{segment.sequence, Receiver(segment.sequence), segment.entry,
                                                world_.tls.session()});
            entries_[segment.entry].synAcked = true;
            if (fastOpen_) servers_.back().receiver.receive(segment.sequence + 1, segment.payload);
            serve(servers_.back());
            return;
        }
        if (!server || segment.lost) return;
        if (segment.rst) {
            // Linux takes a reset only at its next byte (others get a
            // challenge ACK), and reads no data on it.
            if (segment.sequence == server->receiver.nextSequence()) server->open = false;
            return;
        }
        server->receiver.receive(segment.sequence, segment.payload);
        acknowledge(*server);
        serve(*server);
    }

    // The server acknowledges each data segment (its next byte); while its
    // connection is watched the ruleset copies that too.
    void acknowledge(const ServerConnection& server) {
        const auto mark = entries_[server.entry].connectionMark & marks_.mask();
        if (!marks_.watched(mark)) return;
        FlowKey reversed = key_;
        std::swap(reversed.localAddress, reversed.remoteAddress);
        std::swap(reversed.localPort, reversed.remotePort);
        test::TcpFlags flags;
        flags.acknowledges = server.receiver.nextSequence();
        const auto sequence = serverIsnFor(server.isn) + 1 + static_cast<std::uint32_t>(server.answered);
        answers_.push_back(test::ipPacket(reversed, sequence, flags, {}));
    }

    // The server reads what its TCP delivered since, and answers in
    // segments of 1448 bytes; while its connection is watched (its mark),
    // the ruleset copies the first bytes of each to the log of answers.
    void serve(ServerConnection& server) {
        const auto& delivered = server.receiver.delivered();
        if (server.read == delivered.size()) return;
        auto answer = server.tls->answer(std::span(delivered).subspan(server.read));
        server.read = delivered.size();
        FlowKey reversed = key_;
        std::swap(reversed.localAddress, reversed.remoteAddress);
        std::swap(reversed.localPort, reversed.remotePort);
        for (std::size_t at = 0; at < answer.size(); at += 1448) {
            Bytes piece(answer.begin() + static_cast<std::ptrdiff_t>(at),
                        answer.begin() + static_cast<std::ptrdiff_t>(std::min(answer.size(), at + 1448)));
            const auto sequence = serverIsnFor(server.isn) + 1 + static_cast<std::uint32_t>(server.answered);
            server.answered += piece.size();
            const auto mark = entries_[server.entry].connectionMark & marks_.mask();
            if (showing())
                std::fprintf(stderr, "  the server answers %zu bytes%s\n", piece.size(),
                             marks_.watched(mark) ? ", copied" : "");
            if (!marks_.watched(mark)) continue;
            test::TcpFlags flags;
            flags.acknowledges = server.receiver.nextSequence();
            auto packet = test::ipPacket(reversed, sequence, flags, piece);
            packet.resize(std::min<std::size_t>(packet.size(), RulesetScript::replyCopyBytes));
            answers_.push_back(std::move(packet));
        }
    }

    void serverReset(const ServerReset& reset) {
        if (showing()) std::fprintf(stderr, "  server reset at %u\n", reset.sequence);
        if (reset.key != key_ || servers_.empty() || !servers_.back().open) return;
        if (reset.sequence == servers_.back().receiver.nextSequence()) servers_.back().open = false;
    }

    void show(const Segment& segment, Handed handed) const {
        if (!showing()) return;
        static const char* const ways[] = {"queued", "passed", "rejected"};
        std::size_t client = 0;
        for (std::size_t i = 0; i < clients_.size(); ++i)
            if (segment.sequence - clients_[i].isn <= 0x7fffffff) client = i + 1;
        std::fprintf(stderr, "%u: %s%s%s connection %zu offset %d, %zu bytes, mark %08x: %s\n", segment.id,
                     segment.syn ? "SYN" : segment.rst ? "RST" : "data", segment.options ? " with options" : "",
                     segment.syn && !segment.payload.empty() ? " with data" : "", client,
                     client ? static_cast<int>(segment.sequence - clients_[client - 1].isn - 1) : 0,
                     segment.payload.size(), segment.mark, ways[static_cast<int>(handed)]);
    }

    [[noreturn]] static void fail(const char* reader, const std::string& name, const Bytes& bytes) {
        std::fprintf(stderr,
                     "%s was asked for %s on a connection whose bytes the flow table's verdicts let through "
                     "(%zu bytes reached the server).\n",
                     reader, name.c_str(), bytes.size());
        std::abort();
    }

    World& world_;
    ClockReading now_;
    bool routed_;
    bool fastOpen_;
    bool blocking_;  // blocked.example is blocked
    FlowKey key_;
    FlowMarks marks_ = *FlowMarks::fromMask(FlowMarks::defaultMask);
    test::FakeSourceFinder sources_;
    FlowTable table_{world_.provider, sources_, marks_};

    std::vector<ClientConnection> clients_;
    std::vector<TrackingEntry> entries_;
    std::optional<std::size_t> current_;
    std::vector<ServerConnection> servers_;
    std::deque<Segment> queue_;
    std::vector<Bytes> answers_;  // copies of the server's segments
    std::vector<FlowKey> ends_;
    std::unordered_map<std::uint32_t, Segment> inFilter_;
    std::uint32_t lastID_ = 0;
    std::size_t sentSegments_ = 0;
    bool losing_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    Input input({data, size});
    const auto setup = input.byte();
    PacketPathRun run(world, (setup & 1) != 0, (setup & 2) != 0, (setup & 4) != 0, (setup & 8) != 0);
    while (!input.done()) {
        switch (input.byte() % 11) {
        case 0: {
            auto kind = input.byte();
            auto isn = input.number(4);
            Bytes synData;
            if (kind & 1) synData = input.take(input.number(2));
            run.syn(kind, isn, std::move(synData));
            break;
        }
        case 1:
            run.resyn();
            break;
        case 2:
            run.stream(input.take(input.number(3)));
            break;
        case 3: {
            auto from = input.number(4);
            auto to = input.number(4);
            auto segmentSize = static_cast<std::uint16_t>(input.number(2));
            run.sendStream(from, to, segmentSize, input.byte());
            break;
        }
        case 4: {
            const auto how = input.byte();
            auto offset = input.number(4);
            run.sendData((how & 1) != 0, offset, input.take(input.number(2)), (how & 2) != 0);
            break;
        }
        case 5:
            run.round(input.byte());
            break;
        case 6:
            run.wait(static_cast<std::uint16_t>(input.number(2)));
            break;
        case 7:
            run.reset();
            break;
        case 8: {
            auto type = input.byte();
            auto recordSize = static_cast<std::uint16_t>(input.number(2));
            run.stream(inRecords(type, recordSize, input.take(input.number(3))));
            break;
        }
        case 9: {
            bool before = (input.byte() & 1) != 0;
            auto offset = input.number(4);
            run.resetWithData(before, offset, input.take(input.number(2)));
            break;
        }
        case 10:
            run.block();
            break;
        }
    }
    run.finish();
    run.check();
    world.recorded.takeReports();
    return 0;
}
