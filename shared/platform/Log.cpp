/*
 * Delivers each log record to one destination: an installed sink, else the systemd journal, else a
 * single escaped line on stderr. Log::write copies the process-wide settings under a mutex and
 * delivers after releasing it, while the setters change those settings under the same mutex. A
 * write already past its copy therefore finishes with the old settings, and the next one sees the
 * new.
 */
#include "platform/Log.h"

#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <systemd/sd-journal.h>

namespace kestrand {

namespace {

constexpr const char* systemJournalSocket = "/run/systemd/journal/socket";

struct LogState {
    // Guards the fields below and also serialises the writes to stderr.
    std::mutex mutex;
    std::string identifier = program_invocation_short_name;
    // Shared, so that a write that has copied the pointer keeps its sink alive while setSink()
    // replaces it.
    std::shared_ptr<const Log::Sink> sink;
    std::string journalSocket = systemJournalSocket;
};

LogState& state() {
    // Never destroyed, so that logging from static destructors stays safe.
    static LogState* s = new LogState;
    return *s;
}

int priority(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::error: return LOG_ERR;
    }
    return LOG_NOTICE;
}

const char* levelWord(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    }
    return "notice";
}

// Messages carry text from other programs (host names, app names), so
// control characters are escaped: one record stays one line and cannot
// drive the terminal.
std::string escapedForLine(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (const char ch : message) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
        // character below 0x20.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            // ESC (0x1B) becomes the four characters \x1b; tabs and bytes from 0x80 up pass
            // unchanged, which leaves UTF-8 text readable.
            out += fmt::format("\\x{:02x}", byte);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

bool sendToJournal(const std::string& identifier, const std::string& category, LogLevel level,
                   std::string_view message) {
    // Each field is "NAME=value"; sd_journal_sendv carries values with
    // newlines or any other bytes intact.
    const std::string fields[] = {
        "MESSAGE=" + std::string(message),
        "PRIORITY=" + std::to_string(priority(level)),
        "SYSLOG_IDENTIFIER=" + identifier,
        "KESTRAND_SUBSYSTEM=studio.velno.Kestrand",
        "KESTRAND_CATEGORY=" + category,
    };
    // The entries point into `fields`, which must stay alive and unchanged until the send returns.
    iovec vector[std::size(fields)];
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        vector[i].iov_base = const_cast<char*>(fields[i].data());
        vector[i].iov_len = fields[i].size();
    }
    // A failure comes back as a negative errno value; false then sends the record to stderr.
    return sd_journal_sendv(vector, static_cast<int>(std::size(fields))) >= 0;
}

// Takes the lock itself, so the caller must not hold `mutex`; the line is formatted beforehand to
// keep the locked part short.
void writeToStderr(std::mutex& mutex, const std::string& identifier, const std::string& category, LogLevel level,
                   std::string_view message) {
    const std::string line = fmt::format("{}[{}] {} {}: {}\n", identifier, getpid(), category, levelWord(level),
                                         escapedForLine(message));
    // One fwrite per record under the log's lock keeps lines from interleaving.
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void Log::write(LogLevel level, std::string_view message) const {
    LogState& s = state();
    std::shared_ptr<const Sink> sink;
    std::string identifier;
    std::string socket;
    {
        std::lock_guard lock(s.mutex);
        sink = s.sink;
        identifier = s.identifier;
        socket = s.journalSocket;
    }
    if (sink) {
        // Outside the lock, so that a sink may itself log.
        (*sink)(LogRecord{level, category_, std::string(message)});
        return;
    }
    // Tested on every write, so a journal that appears later is picked up. The path only decides
    // whether the journal is tried; sd_journal_sendv() is not given it.
    if (access(socket.c_str(), F_OK) == 0 && sendToJournal(identifier, category_, level, message)) return;
    writeToStderr(s.mutex, identifier, category_, level, message);
}

void Log::setIdentifier(std::string identifier) {
    std::lock_guard lock(state().mutex);
    state().identifier = std::move(identifier);
}

Log::Sink Log::setSink(Sink sink) {
    // An empty function becomes a null pointer, which write() takes as no sink; calling an empty
    // std::function would throw.
    std::shared_ptr<const Sink> next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    std::lock_guard lock(state().mutex);
    std::shared_ptr<const Sink> previous = std::exchange(state().sink, std::move(next));
    // Copied rather than moved out, since a write on another thread may still be calling the
    // previous sink.
    return previous ? *previous : Sink{};
}

void Log::flush() {
    std::lock_guard lock(state().mutex);
    std::fflush(stderr);
}

void Log::setJournalSocket(std::string path) {
    std::lock_guard lock(state().mutex);
    state().journalSocket = path.empty() ? std::string(systemJournalSocket) : std::move(path);
}

}  // namespace kestrand
