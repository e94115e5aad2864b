#pragma once
// The filter's service name, which names its socket. First match wins:
// the running program's own info file (the filter's, when the filter asks),
// then the filter's info file in the same install prefix, then the built-in
// name. The lookup itself never fails.

#include <filesystem>
#include <string>

#include "messages/InfoFile.h"
#include "messages/InstallLayout.h"

namespace kestrand {

// Pure over `read`: no other input or output.
std::string lookUpMachServiceName(const std::filesystem::path& ownInfoFile,
                                  const std::filesystem::path& filterInfoFile, const FileReader& read);

// The lookup for a program of the given name in the given layout.
std::string lookUpMachServiceName(const InstallLayout& layout, std::string_view program, const FileReader& read);

// The name for this process: worked out once, on first use from any
// thread, from the running executable, and kept for the life of the
// process.
const std::string& machServiceName();

}  // namespace kestrand
