// The app's command round trip through the service: a start-block call
// over the service's socket, run on the plan queue (rules, save of the
// state file, push to a filter that answers on its own socket) and
// answered. Reports the median and the 99th percentile of the round trip,
// for blocks of a few hosts up to the size of the largest public host
// lists, and the status read of a plan that holds such a block; and with
// such a plan, the status reads of two clients and a new hard block while a
// third client sends commands in a loop.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "daemon/AppBundleLock.h"
#include "daemon/BundleLockQueue.h"
#include "daemon/DaemonListener.h"
#include "daemon/DaemonService.h"
#include "daemon/FilterLink.h"
#include "daemon/IpcFilterTransport.h"
#include "daemon/LargeBuffers.h"
#include "daemon/PlanStore.h"
#include "daemon/linux/LinuxImmutableFlags.h"
#include "messages/FilterPlanPush.h"
#include "messages/FilterPushReply.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"
#include "platform/Log.h"
#include "platform/ipc/Client.h"
#include "platform/ipc/FrameCodec.h"
#include "platform/ipc/IoThreadPool.h"
#include "platform/ipc/Listener.h"
#include "platform/ipc/Server.h"

namespace {

using namespace kestrand;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The service's parts on their own threads (serving, and the plan queue on
// a thread of its own, as in the service), a filter that takes every push
// on threads of its own (it is another process), and the app's client, all
// over sockets in a temporary folder.
class ServiceRig {
public:
    ServiceRig() {
        std::string pattern = (fs::temp_directory_path() / "kestrand-command-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp fails");
        dir_ = pattern;
        startFilter((dir_ / "filter.socket").string());
        transport_ = std::make_unique<IpcFilterTransport>(pool_.executor(), (dir_ / "filter.socket").string());
        link_ = std::make_unique<FilterLink>(queue_, *transport_);
        lock_ = std::make_unique<AppBundleLock>(InstallLayout(dir_ / "prefix"), flags_,
                                                [](std::int32_t) { return std::optional<fs::path>(); },
                                                [](const fs::path&) { return std::optional<std::string>(); });
        lockQueue_ = std::make_unique<BundleLockQueue>(*lock_, pool_.executor());
        PlanStore::Setup setup{StateFile(dir_ / "state" / "state.json"), [](const BlockPlan&) {},
                               [](const FilterBlockEvent&, const std::optional<std::string>&) {}};
        setup.clockWatchFolder.reset();
        store_ = std::make_unique<PlanStore>(queue_, *link_, *lockQueue_, std::move(setup));
        store_->start();
        service_ = std::make_unique<DaemonService>(queue_, *store_,
                                                   DaemonService::Identity{"0.1", "1", 1, "unavailable", Date::now()});
        listener_ = std::make_unique<DaemonListener>(pool_.executor(), *service_, ipc::PeerRequirement::any());
        listener_->open((dir_ / "daemon.socket").string());
        ipc::ClientOptions options;
        options.socketPath = (dir_ / "daemon.socket").string();
        options.protocol = std::string(kestrandDaemonProtocol().name);
        client_ = std::make_unique<ipc::Client>(pool_.executor(), std::move(options));
        client_->connect();
    }

    ~ServiceRig() {
        client_.reset();
        listener_->stop();
        filter_->stop();
        pool_.stop();
        planThread_.stop();
        filterPool_.stop();
        listener_.reset();
        service_.reset();
        store_.reset();
        lockQueue_.reset();
        link_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    bool call(const std::string& selector, std::string argument) {
        return call(selector, ipc::Json::array({std::move(argument)}));
    }

    bool call(const std::string& selector, ipc::Json arguments) { return call(*client_, selector, std::move(arguments)); }

    // Another app: a client on a connection and a thread of its own.
    struct OwnClient {
        std::unique_ptr<ipc::IoThreadPool> pool = std::make_unique<ipc::IoThreadPool>(1);
        std::unique_ptr<ipc::Client> client;
    };
    OwnClient newClient() {
        OwnClient own;
        ipc::ClientOptions options;
        options.socketPath = (dir_ / "daemon.socket").string();
        options.protocol = std::string(kestrandDaemonProtocol().name);
        own.client = std::make_unique<ipc::Client>(own.pool->executor(), std::move(options));
        own.client->connect();
        return own;
    }

    // Whether the service answered with one text that carries no refusal.
    static bool call(ipc::Client& client, const std::string& selector, ipc::Json arguments) {
        auto promise = std::make_shared<std::promise<bool>>();
        auto future = promise->get_future();
        client.call(selector, std::move(arguments), 60s, [promise](ipc::CallResult result) {
            const bool text = result.ok() && result.values().size() == 1 && result.values()[0].is_string();
            const std::string* answer = text ? &result.values()[0].get_ref<const std::string&>() : nullptr;
            promise->set_value(answer && !answer->empty() && answer->find("\"refusal\"") == std::string::npos);
        });
        return future.get();
    }

private:
    void startFilter(const std::string& path) {
        filter_ = std::make_unique<ipc::Server>(filterPool_.executor(), std::string(kestrandFilterProtocol().name),
                                                ipc::PeerRequirement::any());
        // It answers with the push's revision, the plan's last key, read
        // from the end of the text: the filter's own reading of the plan is
        // measured by its benchmarks, and here it would only compete with
        // the service for the processor and the allocator.
        filter_->handle(selectors::updateWithPlan, [](const ipc::Json& args, ipc::Reply reply) {
            const std::string& text = args.at(0).get_ref<const std::string&>();
            const std::size_t key = text.rfind("\"revision\":");
            const std::optional<std::int64_t> revision =
                key == std::string::npos ? std::nullopt
                                         : std::optional<std::int64_t>(std::stoll(text.substr(key + 11)));
            const FilterPushReply answer{revision, std::nullopt, FilterPushReply::Provider::running, 100};
            reply.send(ipc::Json::array({true, messageText(toJson(answer))}));
        });
        filter_->handle(selectors::subscribeWithReply, [](const ipc::Json&, ipc::Reply reply) { reply.send(ipc::Json::array()); });
        filter_->listen(ipc::Listener::bind(filterPool_.executor(), path, 0600));
    }

    ipc::IoThreadPool filterPool_{2};
    ipc::IoThreadPool pool_{4};
    ipc::IoThreadPool planThread_{1};
    PlanQueue queue_{asio::make_strand(planThread_.executor())};
    fs::path dir_;
    LinuxImmutableFlags flags_;
    std::unique_ptr<ipc::Server> filter_;
    std::unique_ptr<IpcFilterTransport> transport_;
    std::unique_ptr<FilterLink> link_;
    std::unique_ptr<AppBundleLock> lock_;
    std::unique_ptr<BundleLockQueue> lockQueue_;
    std::unique_ptr<PlanStore> store_;
    std::unique_ptr<DaemonService> service_;
    std::unique_ptr<DaemonListener> listener_;
    std::unique_ptr<ipc::Client> client_;
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

// Host entries as pasted public lists hold them.
std::vector<std::string> pastedHosts(std::int64_t count) {
    std::vector<std::string> hosts;
    hosts.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        hosts.push_back((i % 2 == 0 ? "ads" : "track") + std::to_string(i) + ".example-network.com");
    }
    return hosts;
}

PlannedBlock blockOf(const std::vector<std::string>& hosts) {
    PlannedBlock block;
    block.id = Uuid::random();
    block.name = "Focus";
    block.start = Date::now();
    block.end = block.start.adding(3600);
    block.hosts = hosts;
    return block;
}

// A command argument travels as a JSON text inside the message's JSON,
// which escapes every quote of it once more.
bool overFrameLimit(const std::string& text) {
    return ipc::Json::array({text}).dump().size() > ipc::FrameCodec::maxPayloadBytes;
}

// The round trips of one run, in microseconds.
std::vector<double> measureRoundTrips(benchmark::State& state) {
    ServiceRig rig;
    const std::vector<std::string> hosts = state.range(0) == 2 ? std::vector<std::string>{"example.com", "news.example"}
                                                               : pastedHosts(state.range(0));
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        const PlannedBlock block = blockOf(hosts);
        std::string text = messageText(toJson(block, DateForm::number));
        state.ResumeTiming();
        if (overFrameLimit(text)) {
            state.SkipWithError("the block's JSON does not fit in one message to the service");
            break;
        }
        const auto began = std::chrono::steady_clock::now();
        const bool ok = rig.call(selectors::startBlockWithBlock, std::move(text));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count());
        if (!ok) {
            state.SkipWithError("the service refused or failed the command");
            break;
        }
        // Stopping it keeps the plan at one block, so every round trip
        // saves and pushes the same amount.
        state.PauseTiming();
        rig.call(selectors::stopBlockWithId, block.id.text());
        state.ResumeTiming();
    }
    return micros;
}

void BM_StartBlockRoundTrip(benchmark::State& state) {
    keepLargeBuffersInHeap();  // as the service's main() does
    // The log would measure the journal, not the service.
    const auto previous = Log::setSink([](const LogRecord&) {});
    const std::vector<double> micros = measureRoundTrips(state);
    Log::setSink(previous);
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);
}

// The status read of a plan that holds one running block of range(0) hosts.
void BM_ReadStatus(benchmark::State& state) {
    keepLargeBuffersInHeap();  // as the service's main() does
    const auto previous = Log::setSink([](const LogRecord&) {});
    {
        ServiceRig rig;
        const std::string text = messageText(toJson(blockOf(pastedHosts(state.range(0))), DateForm::number));
        if (overFrameLimit(text)) {
            state.SkipWithError("the block's JSON does not fit in one message to the service");
        } else if (!rig.call(selectors::startBlockWithBlock, text)) {
            state.SkipWithError("the service refused or failed the block");
        }
        std::vector<double> micros;
        for (auto _ : state) {
            const auto began = std::chrono::steady_clock::now();
            const bool ok = rig.call(selectors::readStatusWithReply, ipc::Json::array());
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count());
            if (!ok) {
                state.SkipWithError("the service gave no status");
                break;
            }
        }
        state.counters["p50_us"] = percentile(micros, 0.50);
        state.counters["p99_us"] = percentile(micros, 0.99);
    }
    Log::setSink(previous);
}

// A plan of one running block of range(0) hosts; a client sends commands in
// a loop (a small block started and stopped: each changes the plan, so each
// is saved and pushed), while two other clients (root's and the desktop
// user's app, in the service's eyes) read the status in turn, and one of
// them then starts new hard blocks. Each read and block is timed on its own.
void BM_ReadsBesideACommandLoop(benchmark::State& state) {
    keepLargeBuffersInHeap();
    const auto previous = Log::setSink([](const LogRecord&) {});
    {
        ServiceRig rig;
        const std::string text = messageText(toJson(blockOf(pastedHosts(state.range(0))), DateForm::number));
        if (!rig.call("startBlockWithBlock:reply:", text)) {
            state.SkipWithError("the service refused or failed the block");
        }
        auto looping = rig.newClient();
        auto root = rig.newClient();
        auto desktop = rig.newClient();
        std::atomic<bool> stop{false};
        std::atomic<std::int64_t> commands{0};
        std::thread loop([&] {
            const std::vector<std::string> hosts{"loop.example", "again.example"};
            while (!stop) {
                const PlannedBlock block = blockOf(hosts);
                ServiceRig::call(*looping.client, "startBlockWithBlock:reply:",
                                 ipc::Json::array({messageText(toJson(block, DateForm::number))}));
                ServiceRig::call(*looping.client, "stopBlockWithId:reply:", ipc::Json::array({block.id.text()}));
                commands += 2;
            }
        });
        const auto timed = [](auto&& work) {
            const auto began = std::chrono::steady_clock::now();
            const bool ok = work();
            return std::pair(ok, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                                     .count());
        };
        std::vector<double> rootMillis;
        std::vector<double> desktopMillis;
        std::vector<double> hardMillis;
        const auto began = std::chrono::steady_clock::now();
        for (auto _ : state) {
            for (auto* client : {root.client.get(), desktop.client.get()}) {
                const auto [ok, millis] =
                    timed([&] { return ServiceRig::call(*client, "readStatusWithReply:", ipc::Json::array()); });
                (client == root.client.get() ? rootMillis : desktopMillis).push_back(millis);
                if (!ok) state.SkipWithError("the service gave no status");
            }
        }
        for (int i = 0; i < 5; ++i) {
            PlannedBlock hard = blockOf({"hard.example"});
            hard.hard = true;
            const std::string blockText = messageText(toJson(hard, DateForm::number));
            const auto [ok, millis] = timed(
                [&] { return ServiceRig::call(*root.client, "startBlockWithBlock:reply:", ipc::Json::array({blockText})); });
            hardMillis.push_back(millis);
            if (!ok) state.SkipWithError("the service refused or failed the hard block");
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        stop = true;
        loop.join();
        state.counters["root_p50_ms"] = percentile(rootMillis, 0.50);
        state.counters["root_p99_ms"] = percentile(rootMillis, 0.99);
        state.counters["desktop_p50_ms"] = percentile(desktopMillis, 0.50);
        state.counters["desktop_p99_ms"] = percentile(desktopMillis, 0.99);
        state.counters["hard_block_max_ms"] = percentile(hardMillis, 1.0);
        state.counters["loop_commands_per_s"] = static_cast<double>(commands) / seconds;
    }
    Log::setSink(previous);
}

// Two hosts: the command path itself; then pasted lists of 10^4 to 10^6.
BENCHMARK(BM_StartBlockRoundTrip)->Arg(2)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_StartBlockRoundTrip)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_StartBlockRoundTrip)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartBlockRoundTrip)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_ReadStatus)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ReadsBesideACommandLoop)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
