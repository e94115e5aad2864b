#pragma once
// The process table read from /proc (or a fixture tree shaped like it).

#include <filesystem>
#include <optional>
#include <string_view>

#include "daemon/linux/ProcessTable.h"

namespace kestrand {

class LinuxProcessTable final : public ProcessTable {
public:
    explicit LinuxProcessTable(std::filesystem::path procRoot = "/proc");

    std::vector<std::int32_t> runningPIDs() const override;
    std::optional<ProcessInfo> process(std::int32_t pid) const override;

    // The parts of /proc/<pid>/stat that the service uses.
    struct Stat {
        std::string comm;
        std::int32_t sessionID = 0;
        std::uint64_t startTime = 0;
    };
    // Pure parsers of the /proc files; none when the text is not of the
    // expected form.
    static std::optional<Stat> parseStat(std::string_view text);
    // Real, effective and saved uid from the "Uid:" line of status.
    struct Uids {
        std::uint32_t real = 0;
        std::uint32_t effective = 0;
        std::uint32_t saved = 0;
    };
    static std::optional<Uids> parseStatusUids(std::string_view text);
    // The unified hierarchy's path ("0::<path>"), else the systemd v1
    // hierarchy's ("<n>:name=systemd:<path>").
    static std::optional<std::string> parseCgroup(std::string_view text);

private:
    std::filesystem::path procRoot_;
};

}  // namespace kestrand
