/*
 * Builds a plan store whose surroundings a test can steer and inspect. The callbacks given to the
 * store and link capture the harness, so they read the clock and failure settings at each call and
 * record what the store does in plain members. Queued work runs only inside drain(), so start()
 * and answerPushes() alternate between answering the fake transport and draining. Pushes are
 * decoded from the transport's recorded calls, not kept separately.
 */
#include "PlanStoreSupport.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "messages/FilterPlanPush.h"
#include "messages/FilterPushReply.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"

namespace kestrand::test {

namespace fs = std::filesystem;

namespace {

// The process id keeps test processes running at once apart, and the counter separates harnesses
// within one process. Deleting first matters because a reused process id could otherwise inherit
// an earlier run's state file.
fs::path freshFolder() {
    static std::atomic<int> counter{0};
    const fs::path folder = fs::temp_directory_path() /
                            ("kestrand-store-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

const std::string appInfo = R"({"CFBundleIdentifier":"studio.velno.Kestrand"})";

}  // namespace

PlanStoreHarness::PlanStoreHarness()
    : folder(freshFolder()),
      queue(asio::make_strand(io.get_executor())),
      now(Date::fromUnix(1781697600)),
      link(queue, transport, [this] { return now; }, std::chrono::seconds(30)),
      bundleLock(
          InstallLayout(prefix), flags,
          [](std::int32_t pid) -> std::optional<fs::path> {
              // Two processes are known: one inside the prefix and one outside it. Any other pid
              // gives no path.
              if (pid == appPID) return fs::path(prefix) / "bin/kestrand";
              if (pid == otherPID) return fs::path("/usr/bin/other");
              return std::nullopt;
          },
          [](const fs::path& path) -> std::optional<std::string> {
              if (path == fs::path(prefix) / "share/kestrand/info/kestrand.json") return appInfo;
              return std::nullopt;
          }),
      lockQueue(bundleLock, io.get_executor()) {
    for (const auto& path : {prefix, prefix + "/bin", prefix + "/bin/kestrand"}) flags.add(path);
}

PlanStoreHarness::~PlanStoreHarness() {
    // The store goes first because its writer uses writes and writeFailure, which are declared
    // after it and would otherwise be destroyed before it. It also must not outlive the folder it
    // writes to.
    store.reset();
    std::error_code ignored;
    // The error_code overload keeps a failed deletion from throwing out of the destructor.
    fs::remove_all(folder, ignored);
}

void PlanStoreHarness::writeStateFile(const std::string& text) const {
    fs::create_directories(stateFile().parent_path());
    std::ofstream(stateFile()) << text;
}

// A file that cannot be opened gives nullopt, while an empty file gives an empty string, so tests
// can tell the two apart.
std::optional<std::string> PlanStoreHarness::readStateFile() const {
    std::ifstream in(stateFile());
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> PlanStoreHarness::stateFolderNames() const {
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code overload a missing folder yields an empty list instead of throwing.
    // Iteration order is unspecified, hence the sort below.
    for (const auto& entry : fs::directory_iterator(stateFile().parent_path(), error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

PlanStore& PlanStoreHarness::start() {
    // The settings passed through Setup, such as maxPlanBytes, are handed over only here, so a
    // test sets them before its first start().
    if (!store) {
        StateFile::Writer writer = [this, write = StateFile::defaultWriter()](
                                       const fs::path& path, std::string_view contents,
                                       mode_t mode) -> std::optional<AtomicFile::Error> {
            // Counted before the failure check, so failed writes count too.
            ++writes[path.filename().string()];
            if (writeFailure) {
                const auto code = std::make_error_code(*writeFailure);
                return AtomicFile::Error{code, "Kestrand cannot write " + path.string() + ": " + code.message()};
            }
            return write(path, contents, mode);
        };
        PlanStore::Setup setup{StateFile(stateFile(), std::move(writer)),
                               [this](const BlockPlan& plan) {
                                   // Recorded before the hook runs, so whileEnforcing already
                                   // finds this plan at the back of enforced.
                                   enforced.push_back(plan);
                                   if (whileEnforcing) whileEnforcing(plan);
                               },
                               [this](const FilterBlockEvent& event, const std::optional<std::string>& path) {
                                   opened.emplace_back(event, path);
                               },
                               [this] { return now; }, std::chrono::hours(1), clockWatchFolder, maxPlanBytes};
        setup.copyReadRetryWait = copyReadRetryWait;
        store = std::make_unique<PlanStore>(queue, link, lockQueue, std::move(setup));
    }
    store->start();
    drain();
    // The drain above lets the store's read request reach the transport; without it there would be
    // no call to answer. The drain after the answer lets the store take it in.
    if (answersCopyAtStart && store->isReadingCopyAtStart()) {
        const auto read = transport.lastCallOf(selectors::readPlanWithReply);
        const ipc::Json copy =
            copyAtStart ? ipc::Json(messageText(toJson(*copyAtStart, DateForm::number))) : ipc::Json(nullptr);
        FakeFilterTransport::answer(*read, ipc::Json::array({copy, nullptr}));
        drain();
    }
    return *store;
}

void PlanStoreHarness::drain() {
    // An io_context that ran out of work stays stopped, and poll() would then return 0 at once.
    // Polling repeats until a pass runs no handler, which covers work queued by other work, but it
    // does not wait for timers that are not yet due.
    io.restart();
    while (io.poll() > 0) {
    }
}

std::vector<std::int64_t> PlanStoreHarness::pushedRevisions() const {
    std::vector<std::int64_t> revisions;
    for (const auto& call : transport.callsOf(selectors::updateWithPlan)) {
        const auto push = filterPlanPushFromJson(parseMessage(call->args.at(0).get<std::string>()), DateForm::number);
        // A push without a revision shows as -1, so positions still match the calls: revisions 3,
        // none, 4 give {3, -1, 4}.
        revisions.push_back(push.revision.value_or(-1));
    }
    return revisions;
}

// Needs at least one push so far, since the call is dereferenced unchecked.
BlockPlan PlanStoreHarness::lastPushedPlan() const {
    const auto call = transport.lastCallOf(selectors::updateWithPlan);
    return filterPlanPushFromJson(parseMessage(call->args.at(0).get<std::string>()), DateForm::number).plan;
}

void PlanStoreHarness::answerPushes() {
    // An answer lets a plan that waited for it go: that push is answered too.
    for (bool answered = true; answered;) {
        answered = false;
        for (const auto& call : transport.callsOf(selectors::updateWithPlan)) {
            if (call->answered) continue;
            const auto push =
                filterPlanPushFromJson(parseMessage(call->args.at(0).get<std::string>()), DateForm::number);
            // The reply carries the push's own revision, so it acknowledges exactly that plan.
            const FilterPushReply reply{push.revision, std::nullopt, FilterPushReply::Provider::running, 60};
            FakeFilterTransport::answer(*call, ipc::Json::array({true, messageText(toJson(reply))}));
            answered = true;
        }
        drain();
    }
}

// Each block gets a random id, so two made with equal arguments still differ. With 60 seconds the
// end is 60 after start; 0 seconds gives an end equal to start, unlike nullopt, which leaves the
// end unset.
PlannedBlock makeBlock(Date start, std::optional<double> seconds, bool hard, const std::string& name) {
    PlannedBlock block;
    block.id = Uuid::random();
    block.name = name;
    block.hard = hard;
    block.start = start;
    if (seconds) block.end = start.adding(*seconds);
    block.hosts = {"example.com"};
    return block;
}

}  // namespace kestrand::test
