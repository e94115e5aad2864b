// How long the server-name readers take on what browsers send: a compact
// ClientHello, one of the size current Chromium sends (about 2,000 bytes),
// the first 2,048-byte peek of a hello that needs more, and an HTTP request.

#include <benchmark/benchmark.h>

#include "filter/HttpHost.h"
#include "filter/TlsServerName.h"
#include "tests/filter/ClientHelloSupport.h"

namespace {

using kestrand::test::Bytes;

void readTls(benchmark::State& state, const Bytes& bytes) {
    for (auto _ : state) benchmark::DoNotOptimize(kestrand::tlsServerName(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void BM_TlsServerName512(benchmark::State& state) {
    readTls(state, kestrand::test::realisticClientHello("www.example.com", 512));
}
BENCHMARK(BM_TlsServerName512);

void BM_TlsServerName2000(benchmark::State& state) {
    readTls(state, kestrand::test::realisticClientHello("www.example.com", 2000));
}
BENCHMARK(BM_TlsServerName2000);

void BM_TlsServerNameNeedsMore(benchmark::State& state) {
    auto hello = kestrand::test::realisticClientHello("www.example.com", 2100);
    hello.resize(2048);
    readTls(state, hello);
}
BENCHMARK(BM_TlsServerNameNeedsMore);

void BM_HttpHost(benchmark::State& state) {
    auto request = kestrand::test::bytesOf(
        "GET /search?q=kestrand HTTP/1.1\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\n"
        "Accept: text/html,application/xhtml+xml\r\nAccept-Language: en-GB,en;q=0.9\r\n"
        "Accept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nHost: www.example.com\r\n\r\n");
    for (auto _ : state) benchmark::DoNotOptimize(kestrand::httpHost(request));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(request.size()));
}
BENCHMARK(BM_HttpHost);

}  // namespace
