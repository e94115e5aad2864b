/*
 * Puts counts and a block's name into the English sentences of the Blocks screen.
 */
#include "app/ui/blocks/logic/BlocksLogic.h"

#include "app/model/CountText.h"

namespace kestrand {

std::string BlocksLogic::runningTitle(std::int64_t blockCount) {
    return countText("%lld blocks running", blockCount);
}

std::string BlocksLogic::reachSummary(std::int64_t siteCount, std::int64_t appCount) {
    // Without apps the verb follows the website count, "is" for 1 and "are" otherwise; with both
    // kinds named it is "are" even for 1 and 1.
    if (appCount < 1) {
        return websitesText(siteCount) + (siteCount == 1 ? " is" : " are") + " out of reach right now.";
    }
    return websitesText(siteCount) + " and " + appsText(appCount) + " are out of reach right now.";
}

ConfirmationText BlocksLogic::endEarlyConfirmation(const Block& block) {
    return {
        .title = "End \u201c" + block.name + "\u201d?",
        .message = "The websites of this block come back at once.",
        .confirmTitle = "End block",
        .cancelTitle = "Keep blocking",
    };
}

}  // namespace kestrand
