#pragma once
// Decisions and texts of the new-block form: which lists a start names,
// whether the start button works, the summary line and the duration hint.
//
// The start button and the start itself both go by chosenListIDs(), which
// drops ids of lists that no longer exist: a form whose only chosen list
// was deleted meanwhile cannot start an empty block.

#include <set>
#include <string>
#include <vector>

#include "app/model/BlockDuration.h"
#include "app/model/LockMode.h"
#include "app/model/SiteList.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

namespace kestrand {

class NewBlockLogic {
public:
    NewBlockLogic() = delete;

    // The duration a new form starts with: 2 hours.
    static BlockDuration defaultDuration();

    // The ids of `lists` that are in `chosen`, in the order of `lists`.
    static std::vector<Uuid> chosenListIDs(const std::vector<SiteList>& lists, const std::set<Uuid>& chosen);
    static bool canStart(const std::vector<SiteList>& lists, const std::set<Uuid>& chosen);

    // "Choose at least one list", or "Focus, Untitled list · 2 hours · Soft lock";
    // three lists and more are counted ("3 lists · Forever · Hard lock").
    static std::string summaryText(const std::vector<SiteList>& lists, const std::set<Uuid>& chosen,
                                   const BlockDuration& duration, LockMode lock, Date now,
                                   const Calendar& calendar);
    // Return starts the block only while no dialog shows and the duration
    // editor is closed: Return in the editor's amount box closes the editor
    // and must not start the block as well.
    static bool startsOnReturn(bool isShowingDialog, bool isEditingDuration);
    // The hint under the duration field.
    static std::string durationHint(const BlockDuration& duration);
};

}  // namespace kestrand
