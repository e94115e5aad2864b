#pragma once
// The list store's file access for tests: the real file system of a
// temporary folder, with switches that make one kind of operation fail the
// way a full disk or a read-only folder would, also when the tests run as
// root (which ignores permission bits).

#include <optional>
#include <string>

#include "app/model/linux/LinuxListFiles.h"

namespace kestrand {

class FakeListFiles final : public ListFiles {
public:
    bool failRead = false;
    bool failWrite = false;
    bool failSetAside = false;
    int writes = 0;
    int setAsides = 0;

    AtomicFile::ReadResult read(const std::filesystem::path& file) override;
    std::optional<AtomicFile::Error> write(const std::filesystem::path& file, std::string_view contents) override;
    AtomicFile::SetAsideResult setAside(const std::filesystem::path& file, const std::string& newName) override;

private:
    LinuxListFiles real_;
};

}  // namespace kestrand
