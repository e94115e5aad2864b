// The lists of the state object: the service's copy of them, the debounced
// sync, adding entries, and the list queries of the screens.

#include <algorithm>
#include <set>

#include "app/core/AppState.h"
#include "app/core/PlannedLists.h"
#include "app/core/StateQueries.h"

namespace kestrand {

std::vector<PlannedList> AppState::plannedLists() const { return kestrand::plannedLists(lists_); }

void AppState::restartListSync() {
    if (!syncsWithDaemon_) return;
    // Replacing the pending sleep cancels it: a burst of changes sends once,
    // listSyncDelay after the last one.
    listSync_ = clock_.sleep(listSyncDelay, [this] { syncLists(); });
}

void AppState::syncLists(std::function<void()> done) {
    if (plan_ && scheduleNotifier_) scheduleNotifier_->update(schedules_, lists_);
    if (lastSentLists_ && equalsPlannedLists(*lastSentLists_, lists_)) {
        if (done) done();
        return;
    }
    auto planned = plannedLists();
    daemon_->changeLists(planned, [self = QPointer<AppState>(this), planned, done = std::move(done)](
                                      DaemonClient::CommandOutcome outcome) mutable {
        if (!self) return;
        if (auto* reply = std::get_if<DaemonCommandReply>(&outcome)) {
            self->apply(std::move(reply->plan));
            self->setRelease(reply->release);
            // Only lists the service took count as sent; a refusal is sent
            // again at the next poll that carries a plan.
            if (!reply->refusal) self->lastSentLists_ = std::move(planned);
        }
        if (done) done();
    });
}

void AppState::addSites(const std::vector<std::string>& hosts, const Uuid& listID) {
    if (hosts.empty()) return;
    if (runningBlock(listID, now_())) return;
    auto lists = lists_;
    const auto found = std::find_if(lists.begin(), lists.end(), [&](const SiteList& l) { return l.id == listID; });
    if (found == lists.end()) return;
    found->sites.insert(found->sites.begin(), hosts.begin(), hosts.end());
    setLists(std::move(lists));
}

void AppState::addApps(const std::vector<BlockedApp>& apps, const Uuid& listID) {
    if (apps.empty()) return;
    if (runningBlock(listID, now_())) return;
    auto lists = lists_;
    const auto found = std::find_if(lists.begin(), lists.end(), [&](const SiteList& l) { return l.id == listID; });
    if (found == lists.end()) return;
    std::set<std::string> held;
    for (const auto& app : found->apps) held.insert(app.bundleID);
    std::vector<BlockedApp> fresh;
    std::copy_if(apps.begin(), apps.end(), std::back_inserter(fresh),
                 [&](const BlockedApp& app) { return !held.contains(app.bundleID); });
    if (fresh.empty()) {
        // Nothing new: the screens are still told, and the lists saved and
        // synced, as after any addition.
        emit listsChanged();
        setLists(lists_);
        return;
    }
    found->apps.insert(found->apps.begin(), fresh.begin(), fresh.end());
    setLists(std::move(lists));
}

std::optional<SiteList> AppState::list(const Uuid& id) const {
    const auto found = std::find_if(lists_.begin(), lists_.end(), [&](const SiteList& l) { return l.id == id; });
    if (found == lists_.end()) return std::nullopt;
    return *found;
}

std::vector<SiteList> AppState::lists(const Block& block) const {
    std::vector<SiteList> found;
    for (const auto& id : block.listIDs) {
        if (auto l = list(id)) found.push_back(std::move(*l));
    }
    return found;
}

std::vector<SiteList> AppState::lists(const Schedule& schedule) const {
    std::vector<SiteList> found;
    for (const auto& id : schedule.listIDs) {
        if (auto l = list(id)) found.push_back(std::move(*l));
    }
    return found;
}

std::optional<Block> AppState::runningBlock(const Uuid& listID, Date at) const {
    return kestrand::runningBlock(blocks_, listID, at);
}

}  // namespace kestrand
