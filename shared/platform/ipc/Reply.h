#pragma once
// The answer to one incoming call. Copies share one answer: the first send()
// or fail() goes out, later ones are ignored. When the last copy is
// destroyed unanswered (a handler that forgot, threw, or was dropped with
// its queue) the caller still gets an error reply, so no call waits for its
// time-out because of a lost reply. Any thread may answer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ipc/Envelope.h"
#include "platform/ipc/FrameBudget.h"
#include "platform/ipc/PeerInfo.h"

namespace kestrand::ipc {

class ServerConnection;

class Reply {
public:
    // `frame` (the call's claim on its server's budget) is let go once the
    // call is answered or the last copy is dropped.
    Reply(std::shared_ptr<ServerConnection> connection, std::uint64_t id, std::string selector,
          std::shared_ptr<FrameClaim> frame = nullptr);

    // Sends {"t":"reply","id":N,"res":res}; res must be a JSON array (a
    // handler that answers anything else sends the caller an error instead).
    // A reply too large for one frame becomes an error reply as well.
    // Returns true when this was the answer, false when one had gone before.
    bool send(Json res);
    // The same with res already written as JSON text: one array as
    // nlohmann writes it (a large text escaped once and kept by its owner,
    // sent from where it is kept).
    bool sendWritten(WrittenValues res);
    // Sends {"t":"error","id":N,"code":code,"message":message}.
    bool fail(int code, std::string message);

    bool answered() const;
    const std::string& selector() const;
    // The caller, as read when its connection was accepted: handlers that
    // only root may use check peer().isRoot() here.
    const PeerInfo& peer() const;
    const std::shared_ptr<ServerConnection>& connection() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Runs on the calling connection's strand. It may answer at once or keep
// the Reply and answer later from any thread.
using CallHandler = std::function<void(const Json& args, Reply reply)>;

}  // namespace kestrand::ipc
