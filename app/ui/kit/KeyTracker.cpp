#include "app/ui/kit/KeyTracker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>

#include <algorithm>

#include "app/ui/kit/CommitGate.h"
#include "app/ui/kit/InputClock.h"

namespace kestrand::ui {

namespace {

// The physical key: the platform's code where it gives one (X11 pairs a
// repeat's release and press by it), else Qt's key.
int physicalKey(const QKeyEvent& event) {
    return event.nativeScanCode() != 0 ? static_cast<int>(event.nativeScanCode()) : -event.key();
}

// Whether the focus is in a field that takes typed text.
bool focusTakesText() {
    QObject* focus = QGuiApplication::focusObject();
    if (!focus) return false;
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focus, &query);
    return query.value(Qt::ImEnabled).toBool();
}

// Only a platform's events (with a native code) carry the X server's time;
// a synthetic one's time is whenever it was made, and two made in one
// millisecond are no pair.
std::uint64_t pairingTime(const QKeyEvent& event) {
    return event.nativeScanCode() != 0 ? static_cast<std::uint64_t>(event.timestamp()) : 0;
}

}  // namespace

// Long enough for the press that the X server wrote with the release.
constexpr int releaseWaitMs = 50;

KeyTracker::KeyTracker(QObject* parent) : QObject(parent) {
    releaseWait_.setSingleShot(true);
    releaseWait_.setInterval(releaseWaitMs);
    connect(&releaseWait_, &QTimer::timeout, this, &KeyTracker::sendHeldRelease);
    if (parent) parent->installEventFilter(this);
    // The input clock's filter comes after this one, so it runs first (it
    // notes also the presses this one stops), and is never installed while
    // a key event goes through the application's filters.
    InputClock::shared();
}

KeyTracker* KeyTracker::shared() {
    static KeyTracker* instance = new KeyTracker(QCoreApplication::instance());
    return instance;
}

bool KeyTracker::isPressingKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

bool KeyTracker::isOneShotKey(int key) { return isPressingKey(key) || key == Qt::Key_Escape; }

bool KeyTracker::isPressing(const QKeyEvent& event) {
    return isPressingKey(event.key()) && !(event.key() == Qt::Key_Space && focusTakesText());
}

bool KeyTracker::isFreshPress(const QKeyEvent& event) const {
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat()) return false;
    return holds_.latest(physicalKey(event)) == KeyHolds::Press::fresh;
}

bool KeyTracker::eventFilter(QObject* watched, QEvent* event) {
    if (sending_) return false;
    // The shortcut map asks the focused object (not the window) first.
    if (event->type() == QEvent::ShortcutOverride) return judgeOverride(*static_cast<QKeyEvent*>(event));
    // Every window sees the event first; items see it again afterwards.
    if (!watched->isWindowType()) return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return judge(watched, *static_cast<QKeyEvent*>(event));
    case QEvent::FocusOut:
        holds_.clear();
        refused_.clear();
        return false;
    default:
        return false;
    }
}

// Before the shortcuts are matched: a repeat of any key, or a press a gate
// refuses, is taken here, so the shortcut map leaves it alone and the press
// comes on to judge(). Only looks: judge() notes the press.
bool KeyTracker::judgeOverride(QKeyEvent& event) {
    const int key = physicalKey(event);
    const bool repeat = holds_.peek(key, pairingTime(event), event.isAutoRepeat()) == KeyHolds::Press::repeat;
    // Events keep their order: a waiting release goes before this press,
    // unless the press pairs with it (then neither goes on).
    if (heldRelease_) {
        if (repeat && physicalKey(*heldRelease_) == key) {
            releaseWait_.stop();
            heldRelease_.reset();
        } else {
            sendHeldRelease();
        }
    }
    const bool fresh = !repeat && isPressing(event);
    const bool inBurst = fresh && noteBurst(event);
    const bool refused = fresh && CommitGate::refusesKey(QGuiApplication::focusObject(), CommitGate::gateClock(),
                                                         InputClock::shared()->stampOf(event), inBurst);
    if (!repeat && !refused) {
        // The shortcuts are matched once this event returns, before the app
        // is back in its event loop.
        if (isPressing(event) && InputClock::shared()->stampOf(event) != 0) {
            matchingStamp_ = InputClock::shared()->stampOf(event);
            QMetaObject::invokeMethod(this, [this] { matchingStamp_ = 0; }, Qt::QueuedConnection);
        }
        return false;
    }
    event.accept();
    return true;
}

// Notes the event; swallows a repeat of a one-shot key and a press of a
// pressing key that a gate refuses (with its releases), and holds back a
// platform's release of a pressing key until its pair's press could have come.
bool KeyTracker::judge(QObject* window, QKeyEvent& event) {
    const qint64 began = CommitGate::gateClock();
    const int key = physicalKey(event);
    const auto time = pairingTime(event);
    const bool pressing = isPressing(event);
    const bool oneShot = pressing || (isOneShotKey(event.key()) && event.key() != Qt::Key_Space);
    // No shortcut took the press: it goes on to the items.
    matchingStamp_ = 0;
    bool repeat = event.isAutoRepeat();
    if (event.type() == QEvent::KeyPress) {
        repeat = holds_.press(key, time, event.isAutoRepeat()) == KeyHolds::Press::repeat;
        const bool pairsHeldRelease = heldRelease_ && physicalKey(*heldRelease_) == key && repeat;
        if (pairsHeldRelease) {
            releaseWait_.stop();
            heldRelease_.reset();
        }
    } else {
        holds_.release(key, time, event.isAutoRepeat());
    }
    // Events keep their order: a waiting release goes before any other.
    // It may open a question that takes the focus: the gate below judges
    // this press against what it now reaches.
    if (heldRelease_) sendHeldRelease();
    if (!oneShot) return false;
    if (repeat) {
        event.accept();
        return true;
    }
    if (!pressing) return false;
    if (event.type() == QEvent::KeyPress) {
        const bool inBurst = noteBurst(event);
        noted_ = false;
        if (!CommitGate::refusesKey(QGuiApplication::focusObject(), began, InputClock::shared()->stampOf(event),
                                    inBurst)) {
            refused_.remove(key);
            return false;
        }
        refused_.insert(key);
        event.accept();
        return true;
    }
    // The releases of a refused press belong to no control.
    if (refused_.contains(key)) {
        event.accept();
        return true;
    }
    // Synthetic events (no platform code) come one by one, never in pairs.
    if (event.nativeScanCode() != 0) {
        holdRelease(window, event);
        event.accept();
        return true;
    }
    return false;
}

bool KeyTracker::isInBurstNow() const {
    const qint64 now = CommitGate::pressTimeNow();
    return burst_.isInBurstAt(now, CommitGate::burstInterval());
}

bool KeyTracker::noteBurst(const QKeyEvent& event) {
    const int key = physicalKey(event);
    if (noted_ && notedKey_ == key && notedTime_ == event.timestamp()) return notedInBurst_;
    notedInBurst_ = !burst_.takePress(CommitGate::pressTime(event), CommitGate::burstInterval());
    if (!noted_) QMetaObject::invokeMethod(this, [this] { noted_ = false; }, Qt::QueuedConnection);
    noted_ = true;
    notedKey_ = key;
    notedTime_ = event.timestamp();
    return notedInBurst_;
}

void KeyTracker::holdRelease(QObject* window, const QKeyEvent& event) {
    heldRelease_ = std::make_unique<QKeyEvent>(event.type(), event.key(), event.modifiers(), event.nativeScanCode(),
                                               event.nativeVirtualKey(), event.nativeModifiers(), event.text(),
                                               false, event.count(), event.device());
    heldRelease_->setTimestamp(event.timestamp());
    releaseWindow_ = window;
    releaseWait_.start();
}

void KeyTracker::sendHeldRelease() {
    releaseWait_.stop();
    const std::unique_ptr<QKeyEvent> release = std::move(heldRelease_);
    if (!release || !releaseWindow_) return;
    sending_ = true;
    QCoreApplication::sendEvent(releaseWindow_, release.get());
    sending_ = false;
}

}  // namespace kestrand::ui
