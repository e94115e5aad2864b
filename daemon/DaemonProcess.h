#pragma once
// The running service put together: the plan queue and the threads, the
// Linux facilities, the app blocker and opener, the install lock, the
// filter link, the plan store, the app's socket and the update watch.
//
//   DaemonProcess process(options, ServiceValues::start(options.prefix));
//   process.start();
//   const int status = process.waitForExit();
//   process.stop();
//
// The process ends in order: a SIGTERM or the update watch first drops the
// commands still waiting for their turns (the service takes no more), then
// asks on the plan queue, so whatever the plan queue does (a command and
// its save) is finished first; then the threads are joined before anything
// is destroyed.

#include <asio.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "daemon/AppBlocker.h"
#include "daemon/AppBundleLock.h"
#include "daemon/AppOpener.h"
#include "daemon/BundleLockQueue.h"
#include "daemon/DaemonListener.h"
#include "daemon/DaemonOptions.h"
#include "daemon/DaemonService.h"
#include "daemon/FilterLink.h"
#include "daemon/IpcFilterTransport.h"
#include "daemon/PlanQueue.h"
#include "daemon/PlanStore.h"
#include "daemon/ServiceValues.h"
#include "daemon/UpdateWatch.h"
#include "daemon/linux/LinuxDesktopEntries.h"
#include "daemon/linux/LinuxImmutableFlags.h"
#include "daemon/linux/LinuxProcessTable.h"
#include "daemon/linux/PidfdProcessKiller.h"
#include "daemon/linux/PosixProcessSpawner.h"
#include "daemon/linux/SdLoginConsoleUser.h"
#include "platform/Log.h"
#include "platform/ipc/IoThreadPool.h"

namespace kestrand {

class DaemonProcess {
public:
    // Threads that serve sockets, and threads for work that waits on the
    // disk or on other programs (lock walks, opening the app), so such work
    // never holds up a reply. The plan queue has a thread of its own: no
    // client's frame, however large, and no parse holds up a look, a push,
    // a block's end or the app sweep.
    static constexpr unsigned servingThreads = 4;
    static constexpr unsigned backgroundThreads = 2;

    // Throws std::invalid_argument for a client requirement that does not
    // read (the options were checked already, so only in tests).
    DaemonProcess(const DaemonOptions& options, const ServiceValues& values);
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    // Starts the plan store (its loading is queued before any command can
    // arrive), the update watch and the listener. Throws std::runtime_error
    // when the socket cannot be opened.
    void start();
    // Blocks until an exit is asked for; gives the exit status.
    int waitForExit();
    // Any thread; the first request wins.
    void requestExit(int status);
    // Closes the socket and joins every thread; idempotent.
    void stop();

    static std::string stateFilePath(const DaemonOptions& options);
    static std::string socketPath(const DaemonOptions& options);
    static std::string filterSocketPath(const DaemonOptions& options);

private:
    // The plan store's setup; its callbacks reach this process's parts.
    PlanStore::Setup storeSetup(const DaemonOptions& options);
    void exitOnPlanQueue(int status, const char* why);
    // At every look: a socket removed while the service runs (its folder
    // deleted by hand or by a cleaner of /run) is made again, folder and
    // all, so the app can reach the service without a restart.
    void keepSocket();
    void waitForSignal();

    Log log_{"daemon"};
    const ServiceValues& values_;
    DaemonOptions options_;
    ipc::IoThreadPool pool_{servingThreads};
    ipc::IoThreadPool background_{backgroundThreads};
    ipc::IoThreadPool planThread_{1};
    PlanQueue planQueue_;

    LinuxProcessTable processes_;
    PidfdProcessKiller killer_{processes_};
    LinuxDesktopEntries entries_{DesktopFolders::standard()};
    SdLoginConsoleUser consoleUser_;
    PosixProcessSpawner spawner_;
    LinuxImmutableFlags flags_;

    AppBundleLock bundleLock_;
    BundleLockQueue lockQueue_;
    AppBlocker appBlocker_;
    AppOpener appOpener_;
    IpcFilterTransport transport_;
    FilterLink filter_;
    PlanStore store_;
    DaemonService service_;
    DaemonListener listener_;
    UpdateWatch updateWatch_;
    asio::signal_set signals_;

    std::mutex exitMutex_;
    std::condition_variable exitChanged_;
    std::optional<int> exitStatus_;
    bool stopped_ = false;
    // Guards the listener between the look's keepSocket() and stop().
    std::mutex socketMutex_;
    bool socketOpen_ = false;
    bool socketProblemLogged_ = false;
};

}  // namespace kestrand
