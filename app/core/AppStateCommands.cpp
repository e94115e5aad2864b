// The commands of the state object: each builds what it sends, asks the
// service through the service client and applies the outcome. The service
// decides; the app only mirrors what it answers.

#include <cmath>

#include "app/core/AppState.h"
#include "app/core/PlannedLists.h"
#include "app/core/StateQueries.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"

namespace kestrand {

namespace {

// A missing date passes, so a block without an end can be sent; infinity and NaN do not.
bool isFinite(const std::optional<Date>& date) { return !date || std::isfinite(date->seconds); }

// The plain encoder's text of a record, or none when it cannot be written.
template <typename Encode>
std::optional<std::string> encoded(Encode&& encode) {
    // The callable runs inside the try, so a failure to build the JSON and a failure to write it
    // as text both end as an empty result.
    try {
        return messageText(encode());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// The shared end of commands and release actions. The plan and release are stored before the
// failure text, and callers run their callback after this returns, so the callback sees the
// finished state.
void AppState::applyCommandOutcome(DaemonClient::CommandOutcome outcome, FailureField field) {
    std::optional<std::string> text;
    if (auto* reply = std::get_if<DaemonCommandReply>(&outcome)) {
        apply(std::move(reply->plan));
        setRelease(reply->release);
        // A refusal still brings its plan and release into the mirror. Without a refusal the text
        // is empty, which clears the message of an earlier failure.
        text = reply->refusal;
    } else {
        // Nothing held is trustworthy once the service is silent; the next
        // status poll with a plan fills the mirror again.
        apply(std::optional<BlockPlan>());
        text = noAnswerText;
    }
    // Just the chosen field is written: a release action that succeeds does not clear the message
    // of a failed command.
    if (field == FailureField::release) {
        setReleaseFailure(std::move(text));
    } else {
        setCommandFailure(std::move(text));
    }
}

void AppState::sendCommand(const std::string& name, const std::string& selector, ipc::Json args, FailureField field,
                           std::function<void()> done) {
    daemon_->command(name, selector, std::move(args),
                     [self = QPointer<AppState>(this), field, done = std::move(done)](DaemonClient::CommandOutcome outcome) {
                         // Once the state object is gone, done is not called either. The callbacks
                         // built below rely on this, since they capture a bare this and read
                         // commandFailure_.
                         if (!self) return;
                         self->applyCommandOutcome(std::move(outcome), field);
                         if (done) done();
                     });
}

// Takes the same path as a service that does not answer: the mirror is emptied and the field
// receives noAnswerText, while the error's own text goes unused. done runs before the calling
// command returns, not later as with a sent one.
void AppState::dropEncodingFailure(FailureField field, std::function<void()> done) {
    log_.error("The app cannot encode a command for the daemon.");
    applyCommandOutcome(PlatformError{PlatformError::appDomain, 1, "The app cannot encode the command.", {}}, field);
    if (done) done();
}

std::string AppState::blockName(const std::string& base) const { return uniqueBlockName(base, blocks_); }

PlannedBlock AppState::plannedBlock(const Block& block) const {
    // Resolves the list ids to hosts and apps from the current lists_, even when the latest edit
    // still waits for its sync.
    auto entries = entriesOfLists(plannedLists(), block.listIDs);
    return block.plannedBlock(std::move(entries.hosts), std::move(entries.apps));
}

PlannedSchedule AppState::plannedSchedule(const Schedule& schedule) const {
    auto entries = entriesOfLists(plannedLists(), schedule.listIDs);
    return schedule.plannedSchedule(std::move(entries.hosts), std::move(entries.apps));
}

// Adds nothing to blocks_ itself. The new block appears when the plan in the service's reply is
// applied.
void AppState::startBlock(const std::vector<Uuid>& listIDs, LockMode lock, const BlockDuration& duration, Date start,
                          CommandDone done) {
    Block block;
    block.id = Uuid::random();
    block.name = blockName(Block::suggestedName(duration, start, Calendar::current(), timeLocale_()));
    block.listIDs = listIDs;
    block.lock = lock;
    block.start = start;
    block.duration = duration;
    const PlannedBlock planned = plannedBlock(block);
    auto finished = [this, done = std::move(done)] {
        // Runs after the outcome is stored, so the field tells the result: a refusal has set it
        // and gives false, an accepted command has cleared it and gives true.
        if (done) done(!commandFailure_);
    };
    // The dates are written as JSON numbers, which cannot express infinity or NaN, so both are
    // checked before encoding.
    auto text = isFinite(planned.start) && isFinite(planned.end)
                    ? encoded([&] { return toJson(planned, DateForm::number); })
                    : std::nullopt;
    if (!text) return dropEncodingFailure(FailureField::command, std::move(finished));
    // Moved in: a pasted list makes it tens of megabytes.
    sendCommand("start block", selectors::startBlockWithBlock, ipc::Json::array({std::move(*text)}),
                FailureField::command, std::move(finished));
}

void AppState::stopBlock(const Uuid& id, std::function<void()> done) {
    // The id is not looked up in blocks_; an unknown one is left for the service to answer.
    sendCommand("stop block", selectors::stopBlockWithId, ipc::Json::array({id.text()}), FailureField::command,
                std::move(done));
}

void AppState::saveSchedule(const Schedule& schedule, CommandDone done) {
    // The whole schedule is sent with its hosts and apps filled in, for a new schedule and a
    // changed one alike.
    const PlannedSchedule planned = plannedSchedule(schedule);
    auto finished = [this, done = std::move(done)] {
        if (done) done(!commandFailure_);
    };
    const auto text = encoded([&] { return toJson(planned); });
    if (!text) return dropEncodingFailure(FailureField::command, std::move(finished));
    sendCommand("save schedule", selectors::saveScheduleWithSchedule, ipc::Json::array({*text}), FailureField::command,
                std::move(finished));
}

void AppState::setSchedule(const Uuid& id, bool on, std::function<void()> done) {
    const auto found = std::find_if(schedules_.begin(), schedules_.end(), [&](const Schedule& s) { return s.id == id; });
    // An id missing from the mirror ends the call at once: nothing is sent, and commandFailure_
    // keeps its earlier value.
    if (found == schedules_.end()) {
        if (done) done();
        return;
    }
    // The switch is made on a copy, so the mirror keeps the old state until a reply brings a new
    // plan. If the service refuses and its plan is unchanged, schedules_ never showed the switch.
    Schedule copy = *found;
    copy.isOn = on;
    // The result flag is dropped here; a caller that needs it reads commandFailure_ in done.
    saveSchedule(copy, [done = std::move(done)](bool) {
        if (done) done();
    });
}

void AppState::deleteSchedule(const Uuid& id, CommandDone done) {
    sendCommand("delete schedule", selectors::deleteScheduleWithId, ipc::Json::array({id.text()}), FailureField::command,
                [this, done = std::move(done)] {
                    if (done) done(!commandFailure_);
                });
}

void AppState::changeRelease(HardLockRelease::Action action, std::function<void()> done) {
    // Goes through the client's release call instead of sendCommand, so the destroyed-object check
    // is repeated here. The outcome lands in releaseFailure_, which is where done has to look.
    daemon_->release(action, [self = QPointer<AppState>(this), done = std::move(done)](DaemonClient::CommandOutcome outcome) {
        if (!self) return;
        self->applyCommandOutcome(std::move(outcome), FailureField::release);
        if (done) done();
    });
}

}  // namespace kestrand
