#pragma once
// Names, counts and rules of the Lists screen and of the list choice of the
// new-block form: which list is selected, which one a new list gets, what
// deleting asks and when it is refused.

#include <optional>
#include <string>
#include <vector>

#include "app/model/Block.h"
#include "app/model/SiteList.h"
#include "app/ui/common/logic/ConfirmationText.h"
#include "platform/Uuid.h"

namespace kestrand {

class ListsLogic {
public:
    ListsLogic() = delete;

    // The index of the selected list; 0 when no list has the id.
    static std::size_t selectedIndex(const std::vector<SiteList>& lists, const Uuid& selection);
    // The selection after the lists changed: the same id while a list has
    // it, else the first list's; none for no lists.
    static std::optional<Uuid> repairedSelection(const std::vector<SiteList>& lists, const Uuid& selection);

    // Only the user's own lists are deleted, and never while a running
    // block uses them.
    static bool canDelete(const SiteList& list, bool isLocked);
    static ConfirmationText deleteConfirmation(const SiteList& list);
    // The first block that names the list and still runs at `at`: a timed
    // block until its end, a forever block always; a block that runs until
    // a fixed date never locks a list. Such a block locks the list.
    static std::optional<Block> runningBlock(const std::vector<Block>& blocks, const Uuid& listID, Date at);

    // `lists` without every list of that id, the others in order.
    static std::vector<SiteList> withoutList(const std::vector<SiteList>& lists, const Uuid& id);
};

}  // namespace kestrand
