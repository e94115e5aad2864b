/*
 * Works out the next plan by editing a copy of the current one and handing both to keepHardLocks,
 * which compares them and puts back each hard lock that the edit dropped or weakened. The edits
 * can therefore stay plain: deleting or overwriting a hard schedule in its running range is let
 * through, and the range lives on as a holding block. Only starting and stopping a block can be
 * refused. Blocks and schedules are matched between the two plans by id, so an edit must leave the
 * ids of surviving entries alone.
 */
#include "daemon/PlanRules.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/Text.h"

namespace kestrand {

namespace {

// Compares byte for byte, unlike sortedUnion, which treats canonically equivalent texts as one.
// Empty `needles` give true.
bool containsAll(const std::vector<std::string>& haystack, const std::vector<std::string>& needles) {
    return std::all_of(needles.begin(), needles.end(), [&](const std::string& n) {
        return std::find(haystack.begin(), haystack.end(), n) != haystack.end();
    });
}

// The pointer leads into `lists` and holds only while that vector is unchanged; null when no list
// has the id.
const PlannedList* listWithID(const std::vector<PlannedList>& lists, const Uuid& id) {
    auto it = std::find_if(lists.begin(), lists.end(), [&](const PlannedList& l) { return l.id == id; });
    return it == lists.end() ? nullptr : &*it;
}

// When several lists share the name, the first one wins.
const PlannedList* listNamed(const std::vector<PlannedList>& lists, const std::string& name) {
    auto it = std::find_if(lists.begin(), lists.end(), [&](const PlannedList& l) { return l.name == name; });
    return it == lists.end() ? nullptr : &*it;
}

// Points the entry at its lists again and takes their current contents;
// an entry that references no list stays as it is.
template <typename Entry>
void resolveEntry(Entry& entry, const std::vector<PlannedList>& lists) {
    auto resolved = PlanRules::resolveLists(entry.listIDs, entry.listNames, lists);
    if (!resolved) return;
    // When none of the referenced lists exists any more, this leaves the entry without ids, hosts
    // and apps. For a running hard block, keepHardLocks then brings the hosts and apps back from
    // the old plan.
    entry.listIDs = std::move(resolved->ids);
    entry.listNames.clear();
    entry.hosts = std::move(resolved->hosts);
    entry.apps = std::move(resolved->apps);
}

}  // namespace

BlockPlan PlanRules::startBlock(PlannedBlock block, const BlockPlan& plan, Date now, const Calendar& calendar) {
    // Ids must stay unique among the blocks, since stopBlock and keepHardLocks find a block by its
    // id.
    bool known = std::any_of(plan.blocks.begin(), plan.blocks.end(),
                             [&](const PlannedBlock& b) { return b.id == block.id; });
    if (known) throw Refusal(alreadyRunning);
    // An end equal to `now` is already too late; a block without end passes.
    if (block.end && now >= *block.end) throw Refusal(noTimeLeft);

    // Only the service makes holding blocks; one the app sends is a plain
    // block.
    BlockPlan next = plan;
    block.heldScheduleID.reset();
    next.blocks.push_back(std::move(block));
    return keepHardLocks(plan, std::move(next), now, calendar);
}

BlockPlan PlanRules::stopBlock(const Uuid& id, const BlockPlan& plan, Date now, const Calendar& calendar) {
    auto running = runningBlocks(plan.blocks, now);
    auto it = std::find_if(running.begin(), running.end(), [&](const PlannedBlock& b) { return b.id == id; });
    // An unknown id or a block that has ended is no refusal: the plan comes back as it was,
    // without the pass through keepHardLocks.
    if (it == running.end()) return plan;
    if (it->hard) throw Refusal(hardBlockRunsToEnd);

    BlockPlan next = plan;
    // Erases by id because `it` points into a copy of the running blocks, not into the plan.
    std::erase_if(next.blocks, [&](const PlannedBlock& b) { return b.id == id; });
    return keepHardLocks(plan, std::move(next), now, calendar);
}

BlockPlan PlanRules::saveSchedule(const PlannedSchedule& schedule, const BlockPlan& plan, Date now,
                                  const Calendar& calendar) {
    BlockPlan next = plan;
    auto it = std::find_if(next.schedules.begin(), next.schedules.end(),
                           [&](const PlannedSchedule& s) { return s.id == schedule.id; });
    // An existing schedule is replaced in its place, so the order of the schedules does not
    // change.
    if (it != next.schedules.end()) {
        *it = schedule;
    } else {
        next.schedules.push_back(schedule);
    }
    return keepHardLocks(plan, std::move(next), now, calendar);
}

BlockPlan PlanRules::deleteSchedule(const Uuid& id, const BlockPlan& plan, Date now,
                                    const Calendar& calendar) {
    BlockPlan next = plan;
    // A hard schedule from 9:00 to 17:00 deleted at 12:00 leaves the plan here, and keepHardLocks
    // then adds a holding block that ends at 17:00.
    std::erase_if(next.schedules, [&](const PlannedSchedule& s) { return s.id == id; });
    return keepHardLocks(plan, std::move(next), now, calendar);
}

BlockPlan PlanRules::changeLists(const std::vector<PlannedList>& lists, const BlockPlan& plan, Date now,
                                 const Calendar& calendar) {
    BlockPlan next = plan;
    // A running hard block with hosts a and b whose list now holds b and c gets b and c here, and
    // a, b and c after keepHardLocks.
    for (auto& block : next.blocks) resolveEntry(block, lists);
    for (auto& schedule : next.schedules) resolveEntry(schedule, lists);
    return keepHardLocks(plan, std::move(next), now, calendar);
}

std::optional<PlanRules::ResolvedLists> PlanRules::resolveLists(const std::vector<Uuid>& listIDs,
                                                                const std::vector<std::string>& listNames,
                                                                const std::vector<PlannedList>& lists) {
    std::vector<Uuid> ids = listIDs;
    if (ids.empty()) {
        // Entries written before lists were referenced by id name them.
        for (const auto& name : listNames) {
            if (const PlannedList* list = listNamed(lists, name)) ids.push_back(list->id);
        }
    }
    // Reached when no id was given and no name matched. Ids that were given but match no list go
    // on instead, and yield an empty result rather than none.
    if (ids.empty()) return std::nullopt;

    ResolvedLists resolved;
    std::vector<std::string> hosts;
    std::vector<std::string> apps;
    for (const auto& id : ids) {
        const PlannedList* list = listWithID(lists, id);
        if (!list) continue;
        resolved.ids.push_back(list->id);
        hosts.insert(hosts.end(), list->hosts.begin(), list->hosts.end());
        apps.insert(apps.end(), list->apps.begin(), list->apps.end());
    }
    resolved.hosts = sortedUnion(hosts);
    resolved.apps = sortedUnion(apps);
    return resolved;
}

BlockPlan PlanRules::keepHardLocks(const BlockPlan& old, BlockPlan next, Date now, const Calendar& calendar) {
    // The running blocks of the new plan, in place and in order.
    std::vector<PlannedBlock> result = std::move(next.blocks);
    // `next.blocks` has been moved from; below this point only `next.schedules` may be read.
    std::erase_if(result, [now](const PlannedBlock& b) { return !b.runs(now); });

    // Each result block takes over at most one old hard block. Were a
    // second old block with the same id merged into it, the later-end rule
    // could give the pair the end of the shorter one and cut the other
    // short.
    std::vector<bool> claimed(result.size(), false);
    for (const auto& oldBlock : runningBlocks(old.blocks, now)) {
        if (!oldBlock.hard) continue;
        std::size_t i = 0;
        while (i < result.size() && (claimed[i] || result[i].id != oldBlock.id)) ++i;
        // With two old hard blocks of one id ending at 14:00 and 16:00 and a single match in the
        // new plan, the first takes the match over and the second is appended as it was.
        if (i < result.size()) {
            result[i] = keptHardBlock(oldBlock, result[i]);
        } else {
            // Both vectors grow together, and `i`, which stopped at the old size, is now the index
            // of the appended block.
            result.push_back(oldBlock);
            claimed.push_back(false);
        }
        claimed[i] = true;
    }

    // Comes after the blocks: a holding block kept from the old plan is then already in `result`,
    // so holdSchedule widens it instead of adding a second one.
    for (const auto& oldSchedule : old.schedules) {
        if (!oldSchedule.hard || !oldSchedule.isOn) continue;
        auto window = oldSchedule.times.currentWindow(now, calendar);
        // Outside its range a hard schedule may be changed freely.
        if (!window) continue;
        auto it = std::find_if(next.schedules.begin(), next.schedules.end(),
                               [&](const PlannedSchedule& s) { return s.id == oldSchedule.id; });
        const PlannedSchedule* nextSchedule = it == next.schedules.end() ? nullptr : &*it;
        if (honoursRange(nextSchedule, oldSchedule, *window, now, calendar)) continue;
        result = holdSchedule(oldSchedule, *window, std::move(result));
    }

    return BlockPlan{std::move(result), std::move(next.schedules)};
}

std::vector<PlannedBlock> PlanRules::holdSchedule(const PlannedSchedule& schedule, const Window& window,
                                                  std::vector<PlannedBlock> blocks) {
    auto it = std::find_if(blocks.begin(), blocks.end(),
                           [&](const PlannedBlock& b) { return isHoldingBlockOf(b, schedule, window); });
    if (it != blocks.end()) {
        it->heldScheduleID = schedule.id;
        // A holding block is hard by nature; one that arrived soft (from a
        // hand-edited plan) could otherwise be stopped before the range ends.
        it->hard = true;
        it->hosts = sortedUnion(it->hosts, schedule.hosts);
        it->apps = sortedUnion(it->apps, schedule.apps);
        // The end only moves later, so a holding block never gets shorter here.
        it->end = laterEnd(it->end, window.end);
        return blocks;
    }

    PlannedBlock hold;
    hold.id = Uuid::random();
    hold.name = schedule.name;
    hold.hard = true;
    // The start is that of the range, not the moment of the command.
    hold.start = window.start;
    hold.end = window.end;
    hold.listIDs = schedule.listIDs;
    hold.listNames = schedule.listNames;
    hold.hosts = schedule.hosts;
    hold.apps = schedule.apps;
    // Lets isHoldingBlockOf recognise this block the next time the same schedule must be held.
    hold.heldScheduleID = schedule.id;
    blocks.push_back(std::move(hold));
    return blocks;
}

std::optional<Date> PlanRules::laterEnd(const std::optional<Date>& oldEnd,
                                        const std::optional<Date>& newEnd) {
    if (!oldEnd) return std::nullopt;
    // A missing new end does not count as later: 18:00 against none stays 18:00, while 17:00
    // against 18:00 gives 18:00.
    if (!newEnd) return oldEnd;
    return *newEnd > *oldEnd ? newEnd : oldEnd;
}

std::vector<std::string> PlanRules::sortedUnion(const std::vector<std::string>& a,
                                                const std::vector<std::string>& b) {
    // (composed form, text as given), in the order seen.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(a.size() + b.size());
    // The order matters: with `a` first, its spelling survives when `b` holds an equivalent text.
    // The composed form is worked out once per text, not in each comparison.
    for (const auto* source : {&a, &b}) {
        for (const auto& t : *source) keyed.emplace_back(text::nfc(t), t);
    }
    // Stable, so the first text seen stands for its equivalents.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    // Drops only neighbours with equal keys, so it relies on the sort before it.
    auto last = std::unique(keyed.begin(), keyed.end(),
                            [](const auto& x, const auto& y) { return x.first == y.first; });
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(last - keyed.begin()));
    for (auto it = keyed.begin(); it != last; ++it) result.push_back(std::move(it->second));
    return result;
}

// Starts from the old block so that a command cannot alter its name, start, hardness or any other
// field not set below. The list references come from the new block, so that later list changes
// reach the right lists.
PlannedBlock PlanRules::keptHardBlock(const PlannedBlock& old, const PlannedBlock& found) {
    PlannedBlock kept = old;
    kept.listIDs = found.listIDs;
    kept.listNames = found.listNames;
    kept.hosts = sortedUnion(old.hosts, found.hosts);
    kept.apps = sortedUnion(old.apps, found.apps);
    kept.end = laterEnd(old.end, found.end);
    return kept;
}

bool PlanRules::honoursRange(const PlannedSchedule* next, const PlannedSchedule& old, const Window& window,
                             Date now, const Calendar& calendar) {
    // The schedule was deleted, made soft or switched off.
    if (!next || !next->hard || !next->isOn) return false;
    auto nextWindow = next->times.currentWindow(now, calendar);
    // For a range that ends at 17:00, a changed schedule whose current range ends at 16:00 does
    // not honour it; one that ends at 17:00 or 18:00 does.
    if (!nextWindow || nextWindow->end < window.end) return false;
    return containsAll(next->hosts, old.hosts) && containsAll(next->apps, old.apps);
}

bool PlanRules::isHoldingBlockOf(const PlannedBlock& block, const PlannedSchedule& schedule,
                                 const Window& window) {
    // A named schedule settles the question alone; name and end are compared only for blocks that
    // carry no schedule id.
    if (block.heldScheduleID) return *block.heldScheduleID == schedule.id;
    // Holding blocks written before they named their schedule.
    return block.hard && !block.durationAmount && block.name == schedule.name && block.end == window.end;
}

// Gives copies in plan order, so the caller may change the plan while it walks them.
std::vector<PlannedBlock> PlanRules::runningBlocks(const std::vector<PlannedBlock>& blocks, Date now) {
    std::vector<PlannedBlock> running;
    std::copy_if(blocks.begin(), blocks.end(), std::back_inserter(running),
                 [&](const PlannedBlock& b) { return b.runs(now); });
    return running;
}

}  // namespace kestrand
