/*
 * Opens connections to the filter and brings what they report back to the feed's thread. `connect`
 * wraps the caller's handlers in client callbacks, then builds a connection whose client starts
 * connecting in its constructor. Events, the close notice and the answer to `subscribe` all pass
 * through `onMainThread`, which queues them on the feed object.
 */
#include "app/core/IpcFilterDropFeed.h"

#include <QPointer>

#include "messages/Protocol.h"
#include "platform/ipc/Client.h"

namespace kestrand {

namespace {

// Hands a call to the main thread; dropped when the feed is gone.
template <typename F>
void onMainThread(const QPointer<QObject>& context, F work) {
    if (!context) return;
    // Queued even when the caller is already on the feed's thread, so a handler never runs inside
    // the call that triggered it.
    QMetaObject::invokeMethod(
        context.data(), [context, work = std::move(work)]() mutable {
            if (context) work();
        },
        Qt::QueuedConnection);
}

class IpcFilterConnection final : public FilterConnection {
public:
    IpcFilterConnection(asio::any_io_executor executor, ipc::ClientOptions options, QPointer<QObject> context)
        : client_(std::move(executor), std::move(options)), context_(std::move(context)) {
        // Connecting starts here, so the options must already hold their callbacks when the
        // connection is built.
        client_.connect();
    }
    ~IpcFilterConnection() override { client_.close(); }

    void subscribe(std::function<void(std::optional<std::string>)> done) override {
        client_.call(selectors::subscribeWithReply, ipc::Json::array(), std::nullopt,
                     [context = context_, done = std::move(done)](ipc::CallResult result) mutable {
                         // Stays empty on success; on failure it carries only the message, not the
                         // rest of the call error.
                         std::optional<std::string> error;
                         if (!result.ok()) error = result.error().message;
                         onMainThread(context, [done = std::move(done), error] { done(error); });
                     });
    }
    void invalidate() override { client_.close(); }

private:
    ipc::Client client_;
    QPointer<QObject> context_;
};

}  // namespace

IpcFilterDropFeed::IpcFilterDropFeed(std::string socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

IpcFilterDropFeed::~IpcFilterDropFeed() { pool_.stop(); }

std::shared_ptr<FilterConnection> IpcFilterDropFeed::connect(Handlers handlers) {
    QPointer<QObject> context(this);
    // Both callbacks and the work they queue share this one copy, so the handlers live as long as
    // any of them still needs them.
    auto shared = std::make_shared<Handlers>(std::move(handlers));
    ipc::ClientOptions options;
    options.socketPath = socketPath_;
    options.protocol = std::string(kestrandFilterProtocol().name);
    options.logCategory = "filter";
    options.onEvent = [context, shared](const std::string& selector, const ipc::Json& args) {
        // The order matters: `args[0]` is read only once `args` is known to be a non-empty array.
        // Arguments after the first are ignored.
        if (selector != selectors::didBlockWithEvent || !args.is_array() || args.empty() || !args[0].is_string()) return;
        // The string is copied out because `args` is only a reference, while the queued work runs
        // later.
        onMainThread(context, [shared, data = args[0].get<std::string>()] {
            if (shared->onEvent) shared->onEvent(data);
        });
    };
    options.onClosed = [context, shared](const ipc::CallError&) {
        onMainThread(context, [shared] {
            if (shared->onEnded) shared->onEnded();
        });
    };
    return std::make_shared<IpcFilterConnection>(pool_.executor(), std::move(options), context);
}

}  // namespace kestrand
