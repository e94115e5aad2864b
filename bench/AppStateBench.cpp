// The app's state object at the sizes a heavy user reaches: taking in a
// status poll with 50 blocks over lists of 100,000 hosts (the poll every
// 5 s brings a new plan whenever a block starts or ends), and sending
// lists of 100,000 entries to the service once (time and bytes sent).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaObject>

#include "app/core/AppState.h"
#include "messages/MessageJson.h"

using namespace kestrand;

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "AppStateBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// A service that takes everything: every command gets an empty plan back,
// from the event loop. Counts the bytes of the arguments it is sent.
class AcceptingTransport : public QObject, public DaemonTransport {
public:
    ConnectionID connection() override { return 1; }
    void call(ConnectionID, const std::string&, ipc::Json args, std::function<void(ipc::CallResult)> reply) override {
        for (const auto& arg : args) bytesSent += arg.is_string() ? arg.get_ref<const std::string&>().size() : 0;
        QMetaObject::invokeMethod(this, [reply] { reply(ipc::CallResult(ipc::Json::array({acceptedText()}))); },
                                  Qt::QueuedConnection);
    }
    void drop(ConnectionID) override {}
    void setOnEnded(std::function<void(ConnectionID)>) override {}

    static const std::string& acceptedText() {
        static const std::string text = messageText(toJson(DaemonCommandReply{BlockPlan{}, std::nullopt, std::nullopt}, DateForm::iso8601));
        return text;
    }
    std::size_t bytesSent = 0;
};

class EnabledRegistration : public ServiceRegistration {
public:
    void readStatus(std::function<void(Status)> done) override { done(Status::enabled); }
    void registerService(bool, std::function<void(std::optional<PlatformError>)> done) override { done(std::nullopt); }
    bool isTransientFailure(const PlatformError&) const override { return false; }
};

class NoFilterUnit : public FilterUnit {
public:
    void readState(std::function<void(std::variant<State, PlatformError>)> done) override { done(State{true, true}); }
    void switchOn(bool, std::function<void(std::optional<PlatformError>)> done) override { done(std::nullopt); }
    void restart(std::function<void(std::optional<PlatformError>)> done) override { done(std::nullopt); }
    std::filesystem::path installPrefix() const override { return "/opt/kestrand"; }
    void watchChanges(std::function<void()>) override {}
    bool runsFromInstallPrefix() const override { return true; }
    bool isAuthorisationRefusal(const PlatformError&) const override { return false; }
    bool isTransientFailure(const PlatformError&) const override { return false; }
};

// 20 lists of 5,000 hosts each: 100,000 in all.
std::vector<SiteList> largeLists() {
    std::vector<SiteList> lists;
    for (int l = 0; l < 20; ++l) {
        SiteList list;
        list.id = Uuid::random();
        list.name = "List " + std::to_string(l);
        for (int h = 0; h < 5000; ++h) list.sites.push_back("host" + std::to_string(l * 5000 + h) + ".example.com");
        lists.push_back(std::move(list));
    }
    return lists;
}

// 50 blocks, each over two of the lists, carrying their 10,000 hosts.
DaemonStatusSnapshot largeSnapshot(const std::vector<SiteList>& lists, Date now, int variant) {
    DaemonStatusSnapshot snapshot;
    snapshot.plan = BlockPlan{};
    for (int b = 0; b < 50; ++b) {
        const auto& first = lists[static_cast<std::size_t>(b % 20)];
        const auto& second = lists[static_cast<std::size_t>((b + 1) % 20)];
        PlannedBlock block;
        block.id = Uuid::random();
        block.name = "Block " + std::to_string(b) + " " + std::to_string(variant);
        block.start = now.adding(-60);
        block.end = now.adding(3600.0 * (b + 1));
        block.durationAmount = b + 1;
        block.durationUnit = "hours";
        block.listIDs = {first.id, second.id};
        block.hosts = first.sites;
        block.hosts.insert(block.hosts.end(), second.sites.begin(), second.sites.end());
        snapshot.plan->blocks.push_back(std::move(block));
    }
    return snapshot;
}

struct Rig {
    Rig() {
        application();
        auto accepting = std::make_unique<AcceptingTransport>();
        transport = accepting.get();
        daemon = std::make_unique<DaemonClient>(std::move(accepting), std::make_unique<EnabledRegistration>(),
                                                ContinuousClock::system());
        filter = std::make_unique<FilterInstaller>(std::make_unique<NoFilterUnit>());
        AppState::Dependencies dependencies;
        dependencies.daemon = daemon.get();
        dependencies.filter = filter.get();
        dependencies.builtInLists = largeLists();
        dependencies.timeLocale = [] { return std::string("en_US"); };
        state = std::make_unique<AppState>(std::move(dependencies));
    }
    void syncNow() {
        bool done = false;
        state->syncLists([&] { done = true; });
        while (!done) QCoreApplication::processEvents();
    }

    AcceptingTransport* transport;
    std::unique_ptr<DaemonClient> daemon;
    std::unique_ptr<FilterInstaller> filter;
    std::unique_ptr<AppState> state;
};

void BM_ApplySnapshot50BlocksOver100kHosts(benchmark::State& bench) {
    Rig rig;
    rig.syncNow();  // the lists are the ones last sent, as in a steady poll
    const Date now = Date::now();
    const std::optional<DaemonStatusSnapshot> snapshots[2] = {largeSnapshot(rig.state->lists(), now, 0),
                                                              largeSnapshot(rig.state->lists(), now, 1)};
    int turn = 0;
    for (auto _ : bench) {
        // Each poll brings a plan that differs from the one held; the
        // client hands over the snapshot it decoded, so its copy here is
        // not timed.
        bench.PauseTiming();
        auto snapshot = snapshots[turn];
        turn ^= 1;
        bench.ResumeTiming();
        rig.state->apply(std::move(snapshot));
        benchmark::DoNotOptimize(rig.state->blockList().data());
    }
    bench.counters["blocks"] = static_cast<double>(rig.state->blockList().size());
}
BENCHMARK(BM_ApplySnapshot50BlocksOver100kHosts)->Unit(benchmark::kMillisecond);

void BM_SyncLists100kEntries(benchmark::State& bench) {
    Rig rig;
    std::size_t bytes = 0;
    int turn = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        // A one-entry change makes the lists differ from the ones last sent.
        auto lists = rig.state->lists();
        lists[0].sites[0] = "changed" + std::to_string(turn++) + ".example.com";
        rig.state->setLists(std::move(lists));
        const std::size_t before = rig.transport->bytesSent;
        bench.ResumeTiming();
        rig.syncNow();
        bytes = rig.transport->bytesSent - before;
    }
    bench.counters["bytes_sent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SyncLists100kEntries)->Unit(benchmark::kMillisecond);

}  // namespace
