#include "app/ui/kit/CommitGate.h"

#include <QGuiApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QSet>
#include <QStyleHints>

#include <algorithm>

#include "app/ui/kit/InputClock.h"
#include "app/ui/kit/KeyTracker.h"

namespace kestrand::ui {

namespace {

QSet<CommitGate*>& liveGates() {
    static QSet<CommitGate*> gates;
    return gates;
}

// The keyboard moved by the app (a surface closed, a screen handed it on,
// a row it rested on went) reaches the gates over its new place: what it
// lands on stands there for the user only from now. A move the user made
// hands nothing new: Tab or Shift+Tab onto the control, or anything the
// pointer did (a press on the control, a menu's item taking the keyboard
// as the pointer comes over it): the control was already in sight, and the
// next press is meant for it.
class FocusWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::Enter:
            // Until the app is back in its event loop, what moves the
            // keyboard is this event's doing.
            if (watched->isWindowType() && !pointing_) {
                pointing_ = true;
                QMetaObject::invokeMethod(this, [this] { pointing_ = false; }, Qt::QueuedConnection);
            }
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (watched->isWindowType()) pointing_ = false;
            return false;
        case QEvent::FocusIn:
            break;
        default:
            return false;
        }
        auto* item = qobject_cast<QQuickItem*>(watched);
        if (!item) return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const bool byUser = pointing_ || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                            reason == Qt::MouseFocusReason;
        if (!byUser) CommitGate::handed(item, previous_);
        // Only the item that now holds the keyboard is where it came from
        // next time.
        if (item->window() && item->window()->activeFocusItem() == item) previous_ = item;
        return false;
    }

private:
    QPointer<QQuickItem> previous_;
    bool pointing_ = false;
};

void watchFocus() {
    static bool watching = false;
    auto* app = QCoreApplication::instance();
    if (watching || !app) return;
    watching = true;
    app->installEventFilter(new FocusWatch(app));
}

int doubleClickInterval() { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }

}  // namespace

CommitGate::CommitGate(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::AllButtons);
    setZ(1000);
    // The keys reach the gate through the tracker.
    KeyTracker::shared();
    watchFocus();
    liveGates().insert(this);
    opening_.setSingleShot(true);
    connect(&opening_, &QTimer::timeout, this, [this] {
        if (!reachable_) return;
        wasOpen_ = true;
        emit isOpenChanged();
    });
    noteChange();
}

CommitGate::~CommitGate() { liveGates().remove(this); }

// Unset, the control is the item the gate is laid in; laid in a control's
// content holder (an item that fills the control and takes no keyboard
// itself, as a button's label holder), it is that control, so the keys the
// control takes are judged too, not only the pointer's presses.
QQuickItem* CommitGate::control() const {
    if (control_) return control_.data();
    QQuickItem* over = parentItem();
    for (QQuickItem* item = over; item && !item->activeFocusOnTab(); item = item->parentItem()) {
        QQuickItem* outer = item->parentItem();
        if (!outer || item->position() != QPointF(0, 0) || item->size() != outer->size()) break;
        if (outer->activeFocusOnTab()) return outer;
    }
    return over;
}

void CommitGate::setControl(QQuickItem* control) {
    if (control_ == control) return;
    control_ = control;
    emit controlChanged();
}

void CommitGate::setReachable(bool reachable) {
    if (reachable_ == reachable) return;
    reachable_ = reachable;
    emit reachableChanged();
    if (reachable_) {
        noteChange();
    } else if (wasOpen_) {
        opening_.stop();
        wasOpen_ = false;
        emit isOpenChanged();
    }
}

int CommitGate::openDelay() { return std::max(static_cast<int>(PressGate::openDelay), doubleClickInterval()); }

int CommitGate::burstInterval() { return doubleClickInterval(); }

qint64 CommitGate::pressTime(const QInputEvent& event) {
    const auto stamp = InputClock::shared()->stampOf(event);
    return stamp != 0 ? static_cast<qint64>(stamp) : gateClock();
}

qint64 CommitGate::pressTimeNow() {
    const qint64 stamp = InputClock::shared()->stampNow();
    return stamp >= 0 ? stamp : gateClock();
}

qint64 CommitGate::gateClock() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

bool CommitGate::isOpen() const {
    if (!reachable_ || !gate_.isOpenAt(gateClock())) return false;
    // Asked by a shortcut: the press it matched counts from its own time.
    const auto stamp = static_cast<qint64>(KeyTracker::shared()->matchingStamp());
    return stamp == 0 || changeStamp_ < 0 || stamp >= changeStamp_ + openDelay();
}

bool CommitGate::isRefusing() const { return !isOpen() || !moved_.isOpenAt(gateClock()); }

bool CommitGate::isRefusing(quint64 pressStamp) const {
    if (isRefusing()) return true;
    if (pressStamp == 0) return false;
    const auto stamp = static_cast<qint64>(pressStamp);
    return (changeStamp_ >= 0 && stamp < changeStamp_ + openDelay()) ||
           (moveStamp_ >= 0 && stamp < moveStamp_ + openDelay());
}

bool CommitGate::refusesPress(QObject* target) {
    const auto* item = qobject_cast<const QQuickItem*>(target);
    if (!item) return false;
    const auto& gates = liveGates();
    return std::any_of(gates.begin(), gates.end(),
                       [&](const CommitGate* gate) {
                           return gate->covers(item) &&
                                  (gate->isRefusing() || gate->clicks_.isInBurstAt(pressTimeNow(), doubleClickInterval()));
                       });
}

bool CommitGate::covers(const QQuickItem* item) const {
    const QQuickItem* guarded = control();
    return isEnabled() && guarded && item && (item == guarded || guarded->isAncestorOf(item));
}

bool CommitGate::refusesKey(QObject* target, qint64 began, quint64 stamp, bool inBurst) {
    const auto* item = qobject_cast<const QQuickItem*>(target);
    if (!item) return false;
    const auto& gates = liveGates();
    return std::any_of(gates.begin(), gates.end(), [&](const CommitGate* gate) {
        if (!gate->covers(item)) return false;
        if (inBurst || !gate->reachable_ || !gate->gate_.isOpenAt(began)) return true;
        return stamp != 0 && gate->changeStamp_ >= 0 && static_cast<qint64>(stamp) < gate->changeStamp_ + openDelay();
    });
}

void CommitGate::handed(QObject* item, QObject* from) {
    const auto* handedTo = qobject_cast<const QQuickItem*>(item);
    if (!handedTo) return;
    const auto* handedFrom = qobject_cast<const QQuickItem*>(from);
    // Copied: a gate's watchers may make or destroy gates. A move within
    // one gated control (between a question's answers) hands it nothing new.
    const auto gates = liveGates();
    for (CommitGate* gate : gates) {
        if (!liveGates().contains(gate) || !gate->covers(handedTo)) continue;
        if (handedFrom && handedFrom != handedTo && gate->covers(handedFrom)) continue;
        gate->noteChange();
    }
}

void CommitGate::componentComplete() {
    QQuickItem::componentComplete();
    fillParent();
    watchPlace();
    noteChange();
}

void CommitGate::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    switch (change) {
    case ItemParentHasChanged:
        fillParent();
        watchPlace();
        noteChange();
        break;
    case ItemSceneChange:
        if (value.window) noteChange();
        break;
    case ItemVisibleHasChanged:
    case ItemEnabledHasChanged:
        if (value.boolValue) noteChange();
        break;
    default:
        break;
    }
}

void CommitGate::noteChange() {
    gate_.shown(gateClock(), openDelay());
    opening_.start(openDelay());
    if (wasOpen_) {
        wasOpen_ = false;
        emit isOpenChanged();
    }
    // A change right after an input (a click, a key) is its answer: that
    // input's time on the input clock starts the delay there too.
    changeStamp_ = InputClock::shared()->recentStamp(openDelay());
}

void CommitGate::noteMove() {
    moved_.shown(gateClock(), openDelay());
    moveStamp_ = InputClock::shared()->recentStamp(openDelay());
}

void CommitGate::fillParent() {
    QQuickItem* over = parentItem();
    if (!over) return;
    setPosition(QPointF(0, 0));
    setSize(over->size());
}

// The control's place in the window follows its own position and size and
// the position of every item it sits in (a row that reflows, a view that
// scrolls); a change anywhere along that chain moves it under the pointer.
void CommitGate::watchPlace() {
    for (const auto& watch : watches_) disconnect(watch);
    watches_.clear();
    QQuickItem* over = parentItem();
    if (!over) return;
    const auto resize = [this] {
        fillParent();
        noteMove();
    };
    watches_ << connect(over, &QQuickItem::widthChanged, this, resize);
    watches_ << connect(over, &QQuickItem::heightChanged, this, resize);
    for (QQuickItem* item = over; item; item = item->parentItem()) {
        watches_ << connect(item, &QQuickItem::xChanged, this, &CommitGate::noteMove);
        watches_ << connect(item, &QQuickItem::yChanged, this, &CommitGate::noteMove);
        watches_ << connect(item, &QQuickItem::parentChanged, this, [this] {
            watchPlace();
            noteChange();
        });
    }
}

void CommitGate::takeOrPass(QMouseEvent* event) {
    // A refused press keeps its double click, moves and release here too,
    // so none of them reaches the control.
    if (holding_) {
        event->accept();
    } else {
        event->ignore();
    }
}

void CommitGate::mousePressEvent(QMouseEvent* event) {
    // Every press counts for the burst, also one refused for the showing,
    // each at its own time: a press read late is no later for that.
    const bool burstTakes = clicks_.takePress(pressTime(*event), doubleClickInterval());
    holding_ = isRefusing(event->timestamp()) || !burstTakes;
    takeOrPass(event);
}

void CommitGate::mouseDoubleClickEvent(QMouseEvent* event) { takeOrPass(event); }

void CommitGate::mouseMoveEvent(QMouseEvent* event) { takeOrPass(event); }

void CommitGate::mouseReleaseEvent(QMouseEvent* event) {
    takeOrPass(event);
    holding_ = false;
}

}  // namespace kestrand::ui
