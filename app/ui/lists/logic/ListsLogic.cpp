/*
 * Answers questions about the set of lists by id: which is selected, which block locks one and
 * what is left after a deletion. Lists and blocks come in as arguments and results go back as
 * copies, so callers store them themselves.
 */
#include "app/ui/lists/logic/ListsLogic.h"

#include <algorithm>
#include <iterator>

#include "app/ui/common/logic/SharedTexts.h"

namespace kestrand {

std::size_t ListsLogic::selectedIndex(const std::vector<SiteList>& lists, const Uuid& selection) {
    const auto it = std::find_if(lists.begin(), lists.end(), [&](const SiteList& l) { return l.id == selection; });
    // The 0 is also returned for no lists at all, where it is not a valid index.
    return it == lists.end() ? 0 : static_cast<std::size_t>(it - lists.begin());
}

std::optional<Uuid> ListsLogic::repairedSelection(const std::vector<SiteList>& lists, const Uuid& selection) {
    // Must come first, as front() below needs at least one list.
    if (lists.empty()) return std::nullopt;
    const bool exists = std::any_of(lists.begin(), lists.end(), [&](const SiteList& l) { return l.id == selection; });
    return exists ? selection : lists.front().id;
}

bool ListsLogic::canDelete(const SiteList& list, bool isLocked) { return !list.isBuiltIn && !isLocked; }

ConfirmationText ListsLogic::deleteConfirmation(const SiteList& list) {
    return {
        .title = "Delete \u201c" + SharedTexts::displayName(list) + "\u201d?",
        .message = "Kestrand takes away the list and the websites in it. You cannot undo this.",
        .confirmTitle = "Delete list",
        .cancelTitle = "Keep list",
    };
}

std::optional<Block> ListsLogic::runningBlock(const std::vector<Block>& blocks, const Uuid& listID, Date at) {
    for (const auto& block : blocks) {
        if (std::find(block.listIDs.begin(), block.listIDs.end(), listID) == block.listIDs.end()) continue;
        switch (block.duration.kind()) {
            case BlockDuration::Kind::forever: return block;
            case BlockDuration::Kind::timed:
                // The end itself no longer counts: a block ending at 10:00 locks at 09:59 but not
                // at 10:00. An ended block doesn't stop the search, so a later one in the vector
                // can still lock the list.
                if (at < *block.endDate()) return block;
                break;
            case BlockDuration::Kind::until: break;
        }
    }
    return std::nullopt;
}

std::vector<SiteList> ListsLogic::withoutList(const std::vector<SiteList>& lists, const Uuid& id) {
    std::vector<SiteList> kept;
    std::copy_if(lists.begin(), lists.end(), std::back_inserter(kept), [&](const SiteList& l) { return l.id != id; });
    return kept;
}

}  // namespace kestrand
