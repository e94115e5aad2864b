#pragma once
// Desktop entry files held in memory: folder -> relative path -> bytes, or
// none for a file that exists but cannot be read.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/model/linux/DesktopFileSource.h"

namespace kestrand {

class DesktopFileSourceFake final : public DesktopFileSource {
public:
    void add(const std::filesystem::path& folder, const std::string& relative, std::optional<std::string> bytes);

    std::vector<std::string> desktopFiles(const std::filesystem::path& directory) const override;
    std::optional<std::string> read(const std::filesystem::path& file) const override;

    // The folders the scan asked for, in order.
    mutable std::vector<std::filesystem::path> listed;

private:
    std::map<std::filesystem::path, std::map<std::string, std::optional<std::string>>> folders_;
};

}  // namespace kestrand
