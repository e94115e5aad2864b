#pragma once
// The log facade: the systemd journal with SYSLOG_IDENTIFIER, the subsystem
// field KESTRAND_SUBSYSTEM=studio.velno.Kestrand and KESTRAND_CATEGORY;
// stderr when no journal is reachable. Levels: default -> notice,
// info -> info, debug -> debug, error -> err.
//
//   Log log("daemon");
//   log.notice("The daemon kills {}, process {}.", name, pid);

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace kestrand {

enum class LogLevel { debug, info, notice, error };

struct LogRecord {
    LogLevel level;
    std::string category;
    std::string message;
};

class Log {
public:
    explicit Log(std::string category) : category_(std::move(category)) {}

    template <typename... Args>
    void notice(fmt::format_string<Args...> f, Args&&... args) const {
        write(LogLevel::notice, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> f, Args&&... args) const {
        write(LogLevel::info, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void debug(fmt::format_string<Args...> f, Args&&... args) const {
        write(LogLevel::debug, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> f, Args&&... args) const {
        write(LogLevel::error, fmt::format(f, std::forward<Args>(args)...));
    }

    void write(LogLevel level, std::string_view message) const;
    const std::string& category() const { return category_; }

    // The program name written as SYSLOG_IDENTIFIER; set once at start.
    static void setIdentifier(std::string identifier);
    // Tests capture records instead of writing them; an empty function
    // restores the journal. Returns the previous sink.
    using Sink = std::function<void(const LogRecord&)>;
    static Sink setSink(Sink sink);
    // Flushes stderr and waits for pending journal writes (before exit).
    static void flush();
    // The journal's socket; while it is absent records go to stderr as one
    // line each. Tests point it at an absent path to see that form; an empty
    // path restores the system's socket.
    static void setJournalSocket(std::string path);

private:
    std::string category_;
};

}  // namespace kestrand
