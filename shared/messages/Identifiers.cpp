/*
 * Checks service names and builds socket paths from them; the builder does no checking, so the
 * check has to come first.
 */
#include "messages/Identifiers.h"

#include <sys/un.h>

namespace kestrand::ids {

namespace {

constexpr std::string_view socketSuffix = ".socket";

// sun_path holds the path and its terminating zero.
constexpr std::size_t longestServiceName =
    sizeof(sockaddr_un{}.sun_path) - 1 - socketDirectory.size() - 1 - socketSuffix.size();

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

}  // namespace

bool isUsableServiceName(std::string_view name) {
    // On Linux sun_path has 108 bytes: less the zero, 13 for the directory, 1 for the slash and 7
    // for the suffix, 86 remain.
    if (name.empty() || name.size() > longestServiceName || name.front() == '.') return false;
    for (char c : name) {
        if (!isNameCharacter(c)) return false;
    }
    return true;
}

std::string socketPath(std::string_view serviceName) {
    std::string path(socketDirectory);
    path += '/';
    path += serviceName;
    path += socketSuffix;
    return path;
}

}  // namespace kestrand::ids
