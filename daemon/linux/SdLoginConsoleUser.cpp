/*
 * Asks logind for the active session on seat0, then for that session's class, and looks up the
 * account name only for a user session. A failed step, or an account without a name, gives no
 * console account.
 */
#include "daemon/linux/SdLoginConsoleUser.h"

#include <pwd.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

namespace kestrand {

namespace {

struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};
using OwnedText = std::unique_ptr<char, FreeDeleter>;

std::optional<std::string> accountName(uid_t uid) {
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384, '\0');
    passwd entry{};
    passwd* result = nullptr;
    // Doubles the buffer while the entry does not fit: from 16384 bytes, at most six times, to 1
    // MiB. An entry still too large leaves result null.
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == ERANGE && buffer.size() < 1048576) {
        buffer.resize(buffer.size() * 2);
    }
    if (!result || !result->pw_name || !*result->pw_name) return std::nullopt;
    // pw_name points into buffer, so the name is copied out before buffer goes.
    return std::string(result->pw_name);
}

}  // namespace

std::optional<ConsoleAccount> SdLoginConsoleUser::current() const {
    char* rawSession = nullptr;
    uid_t uid = 0;
    if (sd_seat_get_active("seat0", &rawSession, &uid) < 0 || !rawSession) return std::nullopt;
    const OwnedText session(rawSession);
    char* rawClass = nullptr;
    if (sd_session_get_class(session.get(), &rawClass) < 0 || !rawClass) return std::nullopt;
    const OwnedText sessionClass(rawClass);
    if (!isUserSessionClass(sessionClass.get())) return std::nullopt;
    auto name = accountName(uid);
    if (!name) return std::nullopt;
    return ConsoleAccount{static_cast<std::uint32_t>(uid), std::move(*name)};
}

}  // namespace kestrand
