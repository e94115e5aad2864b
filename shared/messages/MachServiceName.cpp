/*
 * Finds the filter's service name by trying two info files in order, then a built-in name. The
 * process-wide entry point takes the layout and program name from the running executable and runs
 * the same lookup with the real file reader.
 */
#include "messages/MachServiceName.h"

#include <system_error>

#include "messages/Identifiers.h"

namespace kestrand {

std::string lookUpMachServiceName(const std::filesystem::path& ownInfoFile,
                                  const std::filesystem::path& filterInfoFile, const FileReader& read) {
    for (const auto* path : {&ownInfoFile, &filterInfoFile}) {
        if (const auto text = read(*path)) {
            // A file that can be read but holds no usable name does not end the search.
            if (auto name = InfoFile::machServiceName(*text)) return *name;
        }
    }
    return std::string(ids::fallbackFilterServiceName);
}

std::string lookUpMachServiceName(const InstallLayout& layout, std::string_view program, const FileReader& read) {
    return lookUpMachServiceName(layout.infoFile(program), layout.infoFile(ids::filterProgram), read);
}

const std::string& machServiceName() {
    static const std::string name = [] {
        std::error_code error;
        const auto executable = std::filesystem::canonical("/proc/self/exe", error);
        // When the executable cannot be resolved, the standard prefix is paired with the app's
        // name.
        const auto layout = error ? InstallLayout::standard() : InstallLayout::fromExecutable(executable);
        const std::string program = error ? std::string(ids::appProgram) : executable.filename().string();
        return lookUpMachServiceName(layout, program, InfoFile::systemReader());
    }();
    return name;
}

}  // namespace kestrand
