/*
 * Tracks pending starts and stops and passes them on as signals. The receiver must answer with
 * finishStart() or finishStop(), or later requests stay refused; one start can be pending at a
 * time, but stops are tracked per block.
 */
#include "app/ui/blocks/logic/BlocksScreenModel.h"

namespace kestrand {

BlocksScreenModel::BlocksScreenModel(QObject* parent) : QObject(parent) {}

void BlocksScreenModel::setMakingBlock(bool making) {
    if (isMakingBlock_ == making) return;
    isMakingBlock_ = making;
    Q_EMIT isMakingBlockChanged();
}

void BlocksScreenModel::setStarting(bool starting) {
    if (isStarting_ == starting) return;
    isStarting_ = starting;
    Q_EMIT isStartingChanged();
}

bool BlocksScreenModel::start(const QStringList& listIDs, const QString& lock, const QVariantMap& duration) {
    if (isStarting_) return false;
    // Set before the signal, because a directly connected receiver may call finishStart() during
    // the emit.
    setStarting(true);
    Q_EMIT startRequested(listIDs, lock, duration, QDateTime::currentDateTimeUtc());
    return true;
}

void BlocksScreenModel::finishStart(bool accepted) {
    // The form stays open, with its choices, after a refusal.
    if (accepted) setMakingBlock(false);
    setStarting(false);
}

bool BlocksScreenModel::stop(const QString& blockID) {
    if (stopping_.contains(blockID)) return false;
    stopping_.insert(blockID);
    Q_EMIT stoppingChanged();
    Q_EMIT stopRequested(blockID);
    return true;
}

void BlocksScreenModel::finishStop(const QString& blockID) {
    // An id that is not pending, as on a second answer, emits nothing.
    if (stopping_.remove(blockID)) Q_EMIT stoppingChanged();
}

}  // namespace kestrand
