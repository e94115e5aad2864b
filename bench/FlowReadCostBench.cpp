// What one flow whose first bytes are read costs the filter's packet
// thread, from its SYN to the segment that decides it, fed to the flow
// table as the queue hands it over: the longest hello a server reads (its
// name last) in records of one byte and of 16 KiB, and the longest HTTP
// request head of short lines, each in small segments. The worst shapes a
// program without root can send; what matters is that the cost grows
// with the bytes, not with their square.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filter/FilterDataProvider.h"
#include "filter/HttpHost.h"
#include "filter/RuleCache.h"
#include "filter/linux/FlowMarks.h"
#include "filter/linux/FlowTable.h"
#include "filter/linux/SourceFillingEvents.h"
#include "messages/FilterPlanPush.h"
#include "tests/filter/ClientHelloSupport.h"
#include "tests/filter/FakeFilterEvents.h"
#include "tests/filter/FakeSourceFinder.h"
#include "tests/filter/PacketSupport.h"
#include "tests/filter/PlanSupport.h"
#include "tests/filter/TempDirectory.h"

namespace {

using namespace kestrand;
using test::Bytes;

constexpr std::uint32_t isn = 1000;
constexpr std::uint32_t queuedMark = 0x04000042;  // the connection was seen answered

// One flow of `stream` in segments of `segment` bytes through a fresh
// table that blocks "blocked.test"; the bytes fed per second.
void readOneFlow(benchmark::State& state, const Bytes& stream, std::size_t segment) {
    test::TempDirectory directory;
    RuleCache cache{directory.path()};
    auto now = test::clockAt(test::mondayMorning);
    if (cache.update(FilterPlanPush{1, test::planBlocking({"blocked.test"})}, now)) state.SkipWithError("no plan");
    test::FakeFilterEvents recorded;
    SourceFillingEvents events{recorded};
    FilterDataProvider provider{cache, events};
    test::FakeSourceFinder sources;
    auto key = test::flowKey(IpFamily::v4, IpPacket::tcp, 40000, 443);
    std::vector<test::PacketBytes> packets{test::ipPacket(key, isn, {.syn = true, .ack = false})};
    for (std::size_t at = 0; at < stream.size(); at += segment)
        packets.push_back(test::ipPacket(key, isn + 1 + static_cast<std::uint32_t>(at), {},
                                         Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                               stream.begin() + static_cast<std::ptrdiff_t>(
                                                                    std::min(stream.size(), at + segment)))));
    std::uint32_t id = 0;
    std::vector<PacketVerdict> out;
    for (auto _ : state) {
        FlowTable table{provider, sources, *FlowMarks::fromMask(0x0f000000)};
        for (const auto& bytes : packets) {
            QueuedPacket queued;
            queued.id = ++id;
            queued.hardwareProtocol = 0x0800;
            queued.mark = queuedMark;
            queued.bytes = bytes;
            out.clear();
            table.handle(queued, now, out);
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
}

void BM_LongestHello(benchmark::State& state) {
    auto records = static_cast<std::size_t>(state.range(0));
    auto segment = static_cast<std::size_t>(state.range(1));
    readOneFlow(state, test::handshakeRecords(test::longestClientHello("blocked.test"), records), segment);
}
// Records of one byte in segments of 100 and 1448 bytes; records of 16 KiB
// in segments of 100 bytes.
BENCHMARK(BM_LongestHello)->Args({1, 100})->Args({1, 1448})->Args({16384, 100})->Unit(benchmark::kMillisecond);

// The longest head a server takes, of short header lines, its Host last,
// in segments of one and of 100 bytes.
void BM_LongestHttpHead(benchmark::State& state) {
    std::string head = "GET / HTTP/1.1\r\n";
    const std::string host = "Host: blocked.test\r\n\r\n";
    while (head.size() + 4 + host.size() < httpLongestHeaderBlock) head += "a:\r\n";
    head += host;
    readOneFlow(state, Bytes(head.begin(), head.end()), static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_LongestHttpHead)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
