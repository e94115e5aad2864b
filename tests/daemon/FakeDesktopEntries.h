/*
 * Answers program lookups from what the test has set, and notes how often and for which user it
 * was asked.
 */
#pragma once
// Desktop entries as a map from desktop-file id to the programs they start.

#include <map>
#include <string>
#include <vector>

#include "daemon/linux/DesktopEntries.h"

namespace kestrand::test {

class FakeDesktopEntries final : public DesktopEntries {
public:
    void set(const std::string& desktopFileID, std::vector<std::string> programs) {
        programs_[desktopFileID] = std::move(programs);
    }

    // The uid is only noted and does not change the result; an id that was not set gives an empty
    // list.
    std::vector<std::string> programs(std::string_view desktopFileID, std::uint32_t uid) const override {
        ++lookups;
        lastUid = uid;
        const auto found = programs_.find(std::string(desktopFileID));
        return found == programs_.end() ? std::vector<std::string>{} : found->second;
    }

    // Mutable because the const lookup updates them.
    mutable int lookups = 0;
    mutable std::uint32_t lastUid = 0;

private:
    std::map<std::string, std::vector<std::string>> programs_;
};

}  // namespace kestrand::test
