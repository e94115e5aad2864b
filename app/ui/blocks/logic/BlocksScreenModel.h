#pragma once
// Local state of the Blocks screen: whether the new-block form shows and
// which commands are in flight. The screen hands a start or a stop to the
// app state through the request signals and reports the result back; a
// second press while its command runs sends nothing.
//
//   model.start(ids, "soft", duration)   // -> startRequested(...), isStarting
//   model.finishStart(true)              // form closes, isStarting false

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kestrand {

class BlocksScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isMakingBlock READ isMakingBlock WRITE setMakingBlock NOTIFY isMakingBlockChanged)
    Q_PROPERTY(bool isStarting READ isStarting NOTIFY isStartingChanged)
    // The ids of the blocks whose stop is on its way; bindings that ask
    // isStopping() read this to follow it.
    Q_PROPERTY(QStringList stopping READ stopping NOTIFY stoppingChanged)

public:
    explicit BlocksScreenModel(QObject* parent = nullptr);

    bool isMakingBlock() const { return isMakingBlock_; }
    void setMakingBlock(bool making);
    bool isStarting() const { return isStarting_; }

    // Sends startRequested unless a start is in flight; true when sent.
    Q_INVOKABLE bool start(const QStringList& listIDs, const QString& lock, const QVariantMap& duration);
    // The app state's answer: an accepted start closes the form.
    Q_INVOKABLE void finishStart(bool accepted);

    // Sends stopRequested unless a stop of this block is in flight.
    Q_INVOKABLE bool stop(const QString& blockID);
    Q_INVOKABLE void finishStop(const QString& blockID);
    Q_INVOKABLE bool isStopping(const QString& blockID) const { return stopping_.contains(blockID); }
    QStringList stopping() const { return QStringList(stopping_.begin(), stopping_.end()); }

Q_SIGNALS:
    void isMakingBlockChanged();
    void isStartingChanged();
    void stoppingChanged();
    void startRequested(const QStringList& listIDs, const QString& lock, const QVariantMap& duration,
                        const QDateTime& start);
    void stopRequested(const QString& blockID);

private:
    void setStarting(bool starting);

    bool isMakingBlock_ = false;
    bool isStarting_ = false;
    QSet<QString> stopping_;
};

}  // namespace kestrand
