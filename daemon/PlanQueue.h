#pragma once
// The service's plan queue: one strand that owns the plan store, the filter
// link, the app blocker and the app opener's decisions. Work posted to it
// never runs at the same time as other work on it. In the service it runs
// on a thread of its own (DaemonProcess), apart from the threads that read
// and parse the clients' frames.

#include <asio.hpp>

namespace kestrand {

using PlanQueue = asio::strand<asio::any_io_executor>;

}  // namespace kestrand
