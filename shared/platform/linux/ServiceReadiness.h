#pragma once
// Tells systemd that a root program is ready (units of Type=notify): the
// message READY=1 to the socket that systemd names in NOTIFY_SOCKET. A
// program started without systemd has no NOTIFY_SOCKET, and nothing is
// sent. What "ready" means is the caller's: the filter tells it once its
// socket answers with its copy of the plan loaded, the service once its
// socket answers; the service's unit starts After= the filter's on that.

namespace kestrand {

// Whether a notice was sent: false without NOTIFY_SOCKET, or when it could
// not be sent (logged; the program runs on all the same).
bool tellServiceManagerReady();

}  // namespace kestrand
