/*
 * Keeps `status_` in step with the autostart entry on disk, which is the real source of the
 * switch's state. `setOn` changes the file and then re-reads it, while `start` sets up a watcher
 * whose signals lead to the same `refresh` and `watch` pair. The setters emit only on a real
 * change, so repeated refreshes cost the screens nothing.
 */
#include "app/core/LoginItem.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

#include <system_error>

namespace kestrand {

namespace {

LoginItem::Status readStatus(const AutostartFile& file) {
    return file.isEnabled() ? LoginItem::Status::enabled : LoginItem::Status::notRegistered;
}

std::string runningExecutable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    // An unreadable link gives an empty string instead of an exception.
    return error ? std::string() : path.string();
}

}  // namespace

// The status is read from the member `file_`, since the parameter has been moved from by then.
// This relies on `file_` being declared before `status_`.
LoginItem::LoginItem(AutostartFile file, std::string executable, QObject* parent)
    : QObject(parent), file_(std::move(file)), executable_(std::move(executable)), status_(readStatus(file_)) {}

LoginItem::~LoginItem() = default;

LoginItem& LoginItem::shared() {
    // Created on first use and never deleted, so its destructor does not run at exit.
    static auto* instance = new LoginItem(AutostartFile(AutostartFile::standardPath()), runningExecutable());
    return *instance;
}

void LoginItem::setStatus(Status status) {
    if (status == status_) return;
    status_ = status;
    emit statusChanged();
}

void LoginItem::setFailure(std::optional<std::string> failure) {
    // The same failure twice in a row is logged twice by `setOn` but signalled once.
    if (failure == failure_) return;
    failure_ = std::move(failure);
    emit failureChanged();
}

void LoginItem::setOn(bool on) {
    const auto failure = on ? file_.write(executable_) : file_.remove();
    if (failure) {
        log_.error("The app cannot change the login item: {}", *failure);
        setFailure(*failure);
    } else {
        setFailure(std::nullopt);
    }
    // Runs after a failed change too, so the status shows what the file says and not what was
    // asked for.
    refresh();
    // The write may have created a folder or file that did not exist when the paths were last
    // added.
    watch();
}

void LoginItem::start() {
    if (isStarted_) return;
    isStarted_ = true;
    emit isStartedChanged();
    watcher_ = new QFileSystemWatcher(this);
    QObject::connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        refresh();
        watch();
    });
    QObject::connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
        refresh();
        watch();
    });
    watch();
}

void LoginItem::watch() {
    // There is no watcher before `start`, yet `setOn` may be called earlier.
    if (!watcher_) return;
    // The folder may appear later, and an atomic write replaces the file:
    // watch what exists now, again after each change.
    const QString folder = QString::fromStdString(file_.path().parent_path().string());
    const QString entry = QString::fromStdString(file_.path().string());
    for (const QString& path : {folder, entry}) {
        if (!QFileInfo::exists(path)) continue;
        // QFileSystemWatcher stops watching a file that is removed or replaced, so its path is
        // missing here and gets added again.
        if (!watcher_->files().contains(path) && !watcher_->directories().contains(path)) watcher_->addPath(path);
    }
}

void LoginItem::refresh() { setStatus(readStatus(file_)); }

}  // namespace kestrand
