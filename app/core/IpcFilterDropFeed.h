#pragma once
// The block page's own connection to the filter over the IPC transport:
// KestrandFilterProtocol towards the filter, didBlockWithEvent: back. The
// transport runs on one worker thread; every callback is handed to the
// main thread.

#include <QObject>

#include <memory>
#include <string>

#include "app/core/FilterDropFeed.h"
#include "platform/ipc/IoThreadPool.h"

namespace kestrand {

class IpcFilterDropFeed : public QObject, public FilterDropFeed {
    Q_OBJECT

public:
    // The filter's socket: /run/kestrand/<its service name>.socket.
    explicit IpcFilterDropFeed(std::string socketPath, QObject* parent = nullptr);
    ~IpcFilterDropFeed() override;

    std::shared_ptr<FilterConnection> connect(Handlers handlers) override;

private:
    std::string socketPath_;
    ipc::IoThreadPool pool_{1};
};

}  // namespace kestrand
