/*
 * Pure functions that turn the form's choices into a start decision and its texts. chosenListIDs()
 * and summaryText() both walk the existing lists and test each against the chosen set, so ids
 * without a list fall away in both. canStart() is false in the same case in which the summary asks
 * for a list.
 */
#include "app/ui/blocks/logic/NewBlockLogic.h"

#include "app/model/CountText.h"
#include "app/ui/common/logic/SharedTexts.h"

namespace kestrand {

BlockDuration NewBlockLogic::defaultDuration() { return BlockDuration::timed(2, DurationUnit::hours); }

std::vector<Uuid> NewBlockLogic::chosenListIDs(const std::vector<SiteList>& lists, const std::set<Uuid>& chosen) {
    // Walking the lists instead of the set gives their order on screen rather than the order of
    // the ids.
    std::vector<Uuid> ids;
    for (const auto& list : lists) {
        if (chosen.contains(list.id)) ids.push_back(list.id);
    }
    return ids;
}

bool NewBlockLogic::canStart(const std::vector<SiteList>& lists, const std::set<Uuid>& chosen) {
    return !chosenListIDs(lists, chosen).empty();
}

std::string NewBlockLogic::summaryText(const std::vector<SiteList>& lists, const std::set<Uuid>& chosen,
                                       const BlockDuration& duration, LockMode lock, Date now,
                                       const Calendar& calendar) {
    std::vector<std::string> names;
    for (const auto& list : lists) {
        if (chosen.contains(list.id)) names.push_back(list.name.empty() ? "Untitled list" : list.name);
    }
    if (names.empty()) return "Choose at least one list";
    std::string part;
    // Up to two lists are named, as in "Focus, Work"; from three on only their count shows, which
    // keeps the line short.
    if (names.size() <= 2) {
        part = names.front();
        if (names.size() == 2) part += ", " + names.back();
    } else {
        part = listsText(static_cast<std::int64_t>(names.size()));
    }
    return part + " \u00b7 " + duration.durationText(now, calendar) + " \u00b7 " + SharedTexts::lockText(lock);
}

bool NewBlockLogic::startsOnReturn(bool isShowingDialog, bool isEditingDuration) {
    return !isShowingDialog && !isEditingDuration;
}

std::string NewBlockLogic::durationHint(const BlockDuration& duration) {
    // Any duration of another kind gets the automatic-end hint.
    if (duration.kind() == BlockDuration::Kind::forever) return "Runs until you stop it. A hard lock never stops.";
    return "Ends automatically.";
}

}  // namespace kestrand
