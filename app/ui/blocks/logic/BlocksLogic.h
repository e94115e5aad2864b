#pragma once
// Texts of the Blocks screen: its title over the cards, the reach summary
// under it and the question before a soft block ends early.

#include <cstdint>
#include <string>

#include "app/model/Block.h"
#include "app/ui/common/logic/ConfirmationText.h"

namespace kestrand {

class BlocksLogic {
public:
    BlocksLogic() = delete;

    // "1 block running", "2 blocks running".
    static std::string runningTitle(std::int64_t blockCount);
    // "3 websites are out of reach right now.", "1 website is ...",
    // "2 websites and 1 app are ..."; the counts are of the blocks that run
    // now.
    static std::string reachSummary(std::int64_t siteCount, std::int64_t appCount);
    // End “<name>”? / End block / Keep blocking.
    static ConfirmationText endEarlyConfirmation(const Block& block);
};

}  // namespace kestrand
