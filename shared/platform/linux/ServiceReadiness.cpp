#include "platform/linux/ServiceReadiness.h"

#include <systemd/sd-daemon.h>

#include <cstring>

#include "platform/Log.h"

namespace kestrand {

bool tellServiceManagerReady() {
    // NOTIFY_SOCKET is left set: unsetting it while other threads may
    // read the environment is not safe, and systemd takes notices from the
    // main process only (NotifyAccess=main), not from the apps it opens.
    const int sent = sd_notify(0, "READY=1");
    if (sent < 0) {
        Log("platform").error("Kestrand cannot tell systemd that it is ready: {}", std::strerror(-sent));
        return false;
    }
    return sent > 0;
}

}  // namespace kestrand
