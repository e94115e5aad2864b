/*
 * Runs the app on a virtual X display and drives it with key and pointer input that passes through
 * the X server. XServer starts Xvfb, learns its display number and measures how long xdotool
 * takes; LiveApp then starts a filter server, the service and the app, in that order. Control goes
 * out through xdotool processes, while state comes back through line requests to a Unix socket,
 * the probe, that the app opens. Input methods return once xdotool has ended, which doesn't mean
 * the app has handled the input, hence the waiting methods that poll the probe. The XServer has to
 * outlive each LiveApp using it, since it owns the display and the measured costs.
 */
#include "LiveApp.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "messages/Identifiers.h"

// Last: Xlib defines plain words as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace kestrand::live {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Pid 0 means the calling thread. spawn calls this in the child between fork and exec, and the
// mask survives exec.
void pinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

// The one processor the X server and the app share, as on a machine with one
// core: the last one this program may use. This program, and so the service
// and xdotool that it starts, keeps to the others (where there are others),
// so that nothing else takes turns there. Chosen once.
int appCpu() {
    // The static makes the choice, and the narrowing of this thread's mask, happen on the first
    // call only. That call has to come before the service or xdotool is started, because children
    // inherit the mask as it is when they are forked.
    static const int chosen = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
        int last = -1;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            // The last hit wins: with processors 0 to 3 allowed, 3 is returned and this program
            // keeps 0 to 2.
            if (CPU_ISSET(cpu, &set)) last = cpu;
        }
        if (last < 0) return 0;
        // With a single processor the mask stays as it is, since the kernel refuses an empty one.
        if (CPU_COUNT(&set) > 1) {
            CPU_CLR(last, &set);
            ::sched_setaffinity(0, sizeof set, &set);
        }
        return last;
    }();
    return chosen;
}

// Runs the program with exactly these environment entries; the child's
// output goes to `log` (appended).
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const fs::path& log, int keepFd = -1, int cpu = -1) {
    // exec wants mutable char pointers, so the strings are copied and argv and envp point into the
    // copies. Neither vector of strings may change after that. All of it is built before fork,
    // leaving the child little to do but set itself up and exec.
    std::vector<std::string> args = arguments;
    std::vector<std::string> env = environment;
    std::vector<char*> argv;
    for (auto& argument : args) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Close-on-exec keeps this descriptor out of the new program; the copies that dup2 makes on
    // stdout and stderr don't carry the flag and stay open.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        // Clears close-on-exec in the child alone, so just this program inherits the descriptor.
        if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
        if (cpu >= 0) pinTo(cpu);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (out >= 0) ::close(out);
    // The caller owns the child and has to reap it, by stop or waitpid. A failed exec shows up as
    // exit status 127, not here.
    return pid;
}

// Asks with SIGTERM, polls for about two seconds (100 times 20 ms), then kills. The child is
// reaped on both ways out and pid becomes -1, so a second call does nothing. The guard matters
// because kill treats zero and negative pids as groups of processes.
void stop(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// A file that can't be opened reads as empty text, so logs() works even before a log exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const fs::path xLog = "/tmp/kestrand-live-x.log";

}  // namespace

XServer::XServer(const KeyRepeat& repeat) {
    // Xvfb picks a free display itself and writes its number and a newline into this pipe. The
    // parent has to close its own write end before reading: otherwise, if Xvfb died early, the
    // read would wait forever instead of seeing the end of the pipe.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                  "-ardelay", std::to_string(repeat.delay.count()), "-arinterval",
                  std::to_string(repeat.interval.count())},
                 {"PATH=/usr/bin:/bin"}, xLog, fds[1], appCpu());
    ::close(fds[1]);
    repeat_ = repeat.name;
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    // The pipe ended without a number, so the server went away before it was ready.
    if (number.empty()) throw std::runtime_error("Xvfb did not start; see " + xLog.string());
    display_ = ":" + number;
    // How long xdotool takes for a move that other commands follow.
    const auto timed = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = spawn(arguments, {"PATH=/usr/bin:/bin", "DISPLAY=" + display_}, xLog);
        ::waitpid(pid, nullptr, 0);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    };
    auto best = std::chrono::milliseconds::max();
    // Two moves minus one move leaves the cost of one, as process start and the rest cancel out.
    // The trailing sleep 0 makes sure each move has a command after it. The smallest of three
    // differences is kept to shed delays from a busy machine.
    for (int i = 0; i < 3; ++i) {
        best = std::min(best, timed({"mousemove", "1", "1", "mousemove", "2", "1", "sleep", "0"}) -
                                  timed({"mousemove", "1", "1", "sleep", "0"}));
    }
    // Noise can make the difference negative, which would lengthen the later sleeps.
    moveCost_ = std::max(best, std::chrono::milliseconds(0));
    // A press and release of Shift (no window holds the keyboard yet).
    best = std::chrono::milliseconds::max();
    // The same subtraction: two press and release pairs minus one pair gives the cost of a pair.
    for (int i = 0; i < 3; ++i) {
        best = std::min(best, timed({"keydown", "shift", "keyup", "shift", "keydown", "shift", "keyup", "shift", "sleep", "0"}) -
                                  timed({"keydown", "shift", "keyup", "shift", "sleep", "0"}));
    }
    keyCost_ = std::max(best, std::chrono::milliseconds(0));
}

XServer::~XServer() { stop(pid_); }

void XServer::setKeyRepeat(const KeyRepeat& repeat) const {
    // Settings are told apart by name alone, so different timings need different names.
    if (repeat_ == repeat.name) return;
    Display* display = XOpenDisplay(display_.c_str());
    if (!display) throw std::runtime_error("cannot open the X display " + display_);
    const bool set = XkbSetAutoRepeatRate(display, XkbUseCoreKbd, static_cast<unsigned>(repeat.delay.count()),
                                          static_cast<unsigned>(repeat.interval.count()));
    // Waits until the server has processed the request, so the new rate holds before any key that
    // follows.
    XSync(display, False);
    XCloseDisplay(display);
    if (!set) throw std::runtime_error("the X server took no key repeat");
    repeat_ = repeat.name;
}

// cpu_ is set up first, which narrows this program's mask before the service is started below.
LiveApp::LiveApp(const XServer& x, const fs::path& folder, const std::string& listFile)
    : x_(x), folder_(folder), cpu_(appCpu()) {
    paths_ = test::DaemonUnderTest::pathsIn(folder_);
    // Replaces the path derived from the folder with the one for the service's name; callService
    // uses the same path.
    paths_.socket = ids::socketPath(ids::daemonServiceName);
    fs::create_directories(paths_.prefix);
    filter_ = std::make_unique<test::FakeFilterServer>(paths_.filterSocket);
    daemon_ = std::make_unique<test::DaemonUnderTest>(paths_, std::vector<std::string>{"--client-requirement", "any"});
    if (!daemon_->isReady()) throw std::runtime_error("the service did not start: " + daemon_->logText());

    const fs::path home = folder_ / "home";
    for (const char* dir : {"config", "data/Kestrand", "run"}) fs::create_directories(home / dir);
    // The XDG rules ask for a runtime directory that only its owner can use.
    fs::permissions(home / "run", fs::perms::owner_all);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // app starts. An empty listFile writes no file at all.
    if (!listFile.empty()) std::ofstream(home / "data/Kestrand/lists.json") << listFile;
    probe_ = (home / "run/probe").string();
    // KESTRAND_LIVE_APP runs the rows against another build of the app
    // (to see a row fail on the code before a mend).
    const char* other = std::getenv("KESTRAND_LIVE_APP");
    app_ = spawn({other && *other ? other : KESTRAND_APP_PROGRAM},
                 {"PATH=/usr/bin:/bin", "DISPLAY=" + x_.display(), "HOME=" + home.string(),
                  "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_DATA_HOME=" + (home / "data").string(),
                  "XDG_RUNTIME_DIR=" + (home / "run").string(), "QT_QPA_PLATFORM=xcb", "QT_QUICK_BACKEND=software",
                  "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
                  "LANG=C.UTF-8", "KESTRAND_SCREEN_PROBE=" + probe_},
                 folder_ / "app.log", -1, cpu_);
    // The probe's appearance is the sign that the app is up; it gets about 15 seconds (300 times
    // 50 ms).
    for (int i = 0; i < 300 && !fs::exists(probe_); ++i) std::this_thread::sleep_for(50ms);
    if (!fs::exists(probe_)) throw std::runtime_error("the app did not start: " + logs());
}

// Stops things in the reverse of their starting order, the app before the service and the filter
// server last.
LiveApp::~LiveApp() {
    stop(app_);
    daemon_.reset();
    filter_.reset();
}

// Opens a new connection for each request. A failed connection or write gives an empty reply,
// which callers read as no lines.
std::string LiveApp::request(const std::string& line) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed struct supplies the terminator, so the path must fit in one byte less than
    // sun_path.
    probe_.copy(address.sun_path, sizeof address.sun_path - 1);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string sent = line + "\n";
        if (::write(fd, sent.data(), sent.size()) == static_cast<ssize_t>(sent.size())) {
            char buffer[4096];
            // The answer ends at its empty line (alone when there is nothing).
            while (reply != "\n" && !reply.ends_with("\n\n")) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                reply.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(fd);
    return reply;
}

std::vector<ShownItem> LiveApp::items(const std::string& name) {
    std::vector<ShownItem> found;
    std::istringstream lines(request("items " + name));
    std::string line;
    while (std::getline(lines, line) && !line.empty()) {
        // A line such as "10 20 100 40 1 Save list" gives position 10,20, size 100 by 40, focused,
        // and the text "Save list". The text comes last because it may contain spaces.
        std::istringstream fields(line);
        ShownItem item;
        int focused = 0;
        fields >> item.x >> item.y >> item.width >> item.height >> focused;
        item.focused = focused != 0;
        std::getline(fields >> std::ws, item.text);
        found.push_back(item);
    }
    return found;
}

// Polls for about five seconds and takes the first item when several share the name.
std::optional<ShownItem> LiveApp::waitForItem(const std::string& name) {
    for (int i = 0; i < 100; ++i) {
        const auto found = items(name);
        if (!found.empty()) return found.front();
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

bool LiveApp::waitForCount(const std::string& name, std::size_t count, std::chrono::milliseconds limit) {
    return test::waitUntil([&] { return items(name).size() == count; }, limit);
}

std::vector<std::string> LiveApp::values(const std::string& name, const std::string& property) {
    std::vector<std::string> found;
    std::istringstream lines(request("value " + name + " " + property));
    std::string line;
    while (std::getline(lines, line) && !line.empty()) found.push_back(line);
    return found;
}

// Empty when nothing is reported or the probe doesn't answer.
std::string LiveApp::focusName() {
    std::string reply = request("focus");
    while (!reply.empty() && reply.back() == '\n') reply.pop_back();
    return reply;
}

void LiveApp::xdo(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"xdotool"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    pid_t pid = spawn(all, {"PATH=/usr/bin:/bin", "DISPLAY=" + x_.display()}, folder_ / "xdotool.log");
    ::waitpid(pid, nullptr, 0);
}

void LiveApp::click(const ShownItem& item) {
    xdo({"mousemove", std::to_string(item.centerX()), std::to_string(item.centerY()), "click", "1"});
}

void LiveApp::key(const std::string& keys) { xdo({"key", keys}); }

void LiveApp::holdKey(const std::string& key, std::chrono::milliseconds span) {
    // One xdotool run does the press, wait and release, so process start adds nothing to the span.
    // 1500 ms becomes "1.500000".
    const std::string seconds = std::to_string(static_cast<double>(span.count()) / 1000.0);
    // The X server writes each repeat's release and press one after the
    // other; on their shared processor the app's event reader, woken by the
    // release, runs before the press is written, so the app handles that
    // release with no press queued behind it and the pair comes unflagged.
    xdo({"keydown", key, "sleep", seconds, "keyup", key});
}

namespace {
// Negative spans become zero: when the measured cost exceeds the wanted gap, the sleep is
// "0.000000".
std::string secondsText(std::chrono::milliseconds span) {
    return std::to_string(static_cast<double>(std::max(span, std::chrono::milliseconds(0)).count()) / 1000.0);
}
}  // namespace

void LiveApp::tapKey(const std::string& key, int count, std::chrono::milliseconds gap) {
    // xdotool takes a while for each press and release: the sleep is what
    // remains of the gap.
    const std::string rest = secondsText(gap - x_.keyCost());
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        if (i > 0) arguments.insert(arguments.end(), {"sleep", rest});
        arguments.insert(arguments.end(), {"keydown", key, "keyup", key});
    }
    xdo(arguments);
}

void LiveApp::doubleClick(const ShownItem& item, std::chrono::milliseconds gap) { clicks(item, 2, gap); }

void LiveApp::clicks(const ShownItem& item, int count, std::chrono::milliseconds gap) {
    clicksAt(item.centerX(), item.centerY(), count, gap);
}

void LiveApp::clicksAt(int x, int y, int count, std::chrono::milliseconds gap) {
    // Sent as a run of its own, so the wait after this first move falls before the first press and
    // not inside a gap.
    xdo({"mousemove", std::to_string(x), std::to_string(y)});
    // xdotool waits a while after a move that other commands follow (the
    // X server sees the next press that much later): the sleep is what
    // remains of the gap.
    const std::string rest = secondsText(gap - x_.moveCost());
    std::vector<std::string> arguments{"mousedown", "1", "mouseup", "1"};
    // Each further click moves one pixel right, so that the pointer really moves: three clicks at
    // x 100 land on 100, 101 and 102.
    for (int i = 1; i < count; ++i) {
        arguments.insert(arguments.end(), {"mousemove", std::to_string(x + i), std::to_string(y), "sleep", rest,
                                           "mousedown", "1", "mouseup", "1"});
    }
    xdo(arguments);
}

bool LiveApp::focusByTab(const std::string& name, int limit) {
    std::string at = focusName();
    for (int i = 0; i < limit; ++i) {
        if (at == name) return true;
        key("Tab");
        // On to the next stop once the app has moved the keyboard there.
        const std::string from = at;
        test::waitUntil([&] { return (at = focusName()) != from; }, 300ms);
    }
    // Checks where the last Tab led, which the loop didn't look at.
    return at == name;
}

bool LiveApp::waitUntilReady(const std::string& name, std::chrono::milliseconds limit) {
    return test::waitUntil([&] {
        std::istringstream lines(request("ready " + name));
        std::string line;
        // Guards against an empty reply: no lines means not ready, while "1" and "1" is ready and
        // "1" and "0" isn't.
        bool any = false;
        while (std::getline(lines, line) && !line.empty()) {
            if (line != "1") return false;
            any = true;
        }
        return any;
    }, limit);
}

void LiveApp::resizeWindow(int width, int height) {
    // The anchored pattern matches the exact title only, and %@ stands for all windows the search
    // found.
    xdo({"search", "--onlyvisible", "--name", "^Kestrand$", "windowsize", "%@", std::to_string(width),
         std::to_string(height)});
}

void LiveApp::settle(std::chrono::milliseconds span) { std::this_thread::sleep_for(span); }

std::string LiveApp::callService(const std::string& selector, const std::string& argument) {
    return test::replyText(test::callSocket(paths_.socket, selector, ipc::Json::array({argument})));
}

std::string LiveApp::logs() const {
    // The null check lets this be called while there is no service.
    return "app:\n" + readFile(folder_ / "app.log") + "\nservice:\n" + (daemon_ ? daemon_->logText() : "");
}

}  // namespace kestrand::live
