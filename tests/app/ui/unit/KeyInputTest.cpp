// Held keys and late presses: KeyHolds' verdicts over sequences of key
// events as an X server sends them, the key tracker on a window (a held
// key's unflagged pairs reach no item), and the commit gate against a
// second quick tap and a press the app reads late.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QShortcut>
#include <QStyleHints>
#include <QTest>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "GateWait.h"
#include "app/ui/kit/InputClock.h"
#include "app/ui/kit/KeyHolds.h"
#include "app/ui/kit/KeyTracker.h"
#include "app/ui/kit/CommitGate.h"

namespace kestrand::ui {
namespace {

using Press = KeyHolds::Press;

// One key event: press or release, key, timestamp, the event's own flag;
// for a press, the verdict.
struct Step {
    bool press;
    int key;
    std::uint64_t time;
    bool flagged;
    Press verdict = Press::fresh;
};

struct HoldCase {
    std::string name;
    std::vector<Step> steps;
};

class KeyHoldsTest : public testing::TestWithParam<HoldCase> {};

TEST_P(KeyHoldsTest, JudgesEachPress) {
    KeyHolds holds;
    int index = 0;
    for (const Step& step : GetParam().steps) {
        if (step.press) {
            EXPECT_EQ(holds.press(step.key, step.time, step.flagged), step.verdict) << "step " << index;
            EXPECT_EQ(holds.latest(step.key), step.verdict) << "step " << index;
        } else {
            holds.release(step.key, step.time, step.flagged);
        }
        ++index;
    }
}

constexpr int returnKey = 36;
constexpr int spaceKey = 65;
constexpr auto fresh = Press::fresh;
constexpr auto repeat = Press::repeat;

INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyHoldsTest,
    testing::Values(
        HoldCase{"TwoTapsAreTwoPresses",
                 {{true, returnKey, 100, false, fresh}, {false, returnKey, 180, false},
                  {true, returnKey, 400, false, fresh}, {false, returnKey, 470, false}}},
        HoldCase{"FlaggedPairsRepeat",
                 {{true, returnKey, 100, false, fresh}, {false, returnKey, 760, true},
                  {true, returnKey, 760, true, repeat}, {false, returnKey, 800, true},
                  {true, returnKey, 800, true, repeat}, {false, returnKey, 820, false},
                  {true, returnKey, 1500, false, fresh}}},
        // X11 on a busy moment: the release came before its press was queued.
        HoldCase{"AnUnflaggedPairWithOneTimestampRepeats",
                 {{true, returnKey, 100, false, fresh}, {false, returnKey, 760, false},
                  {true, returnKey, 760, false, repeat}, {false, returnKey, 800, false},
                  {true, returnKey, 800, false, repeat}, {false, returnKey, 1210, false},
                  {true, returnKey, 1900, false, fresh}}},
        HoldCase{"APressWhileTheKeyIsDownRepeats",
                 {{true, returnKey, 100, false, fresh}, {true, returnKey, 760, false, repeat},
                  {false, returnKey, 900, false}, {true, returnKey, 901, false, fresh}}},
        HoldCase{"AFlaggedPressOfAKeyNeverSeenDownRepeats", {{true, returnKey, 100, true, repeat}}},
        HoldCase{"KeysAreApart",
                 {{true, returnKey, 100, false, fresh}, {true, spaceKey, 200, false, fresh},
                  {false, spaceKey, 250, false}, {false, returnKey, 300, false},
                  {true, spaceKey, 300, false, fresh}, {true, returnKey, 301, false, fresh}}},
        // Synthetic events carry no time: two of them never pair.
        HoldCase{"NoTimestampNeverPairs",
                 {{true, returnKey, 0, false, fresh}, {false, returnKey, 0, false},
                  {true, returnKey, 0, false, fresh}}}),
    [](const auto& info) { return info.param.name; });

TEST(KeyHoldsTest, ClearForgetsHeldKeys) {
    KeyHolds holds;
    holds.press(returnKey, 100, false);
    holds.clear();
    EXPECT_FALSE(holds.isDown(returnKey));
    EXPECT_EQ(holds.press(returnKey, 5000, false), fresh);
}

// A window whose one focused item counts the key events that reach it.
class CountingItem : public QQuickItem {
public:
    int presses = 0;
    int releases = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        ++presses;
        event->accept();
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        ++releases;
        event->accept();
    }
};


TEST(KeyTrackerTest, AHeldReturnReachesTheFocusOnceAsPressAndRelease) {
    KeyTracker::shared();
    QQuickWindow window;
    auto* item = new CountingItem;
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(50, 50));
    item->forceActiveFocus();
    window.resize(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActive(); }));
    ASSERT_TRUE(item->hasActiveFocus());

    const auto send = [&](QEvent::Type type, ulong time, bool flagged) {
        // A platform event: its native code is the key's, as xcb gives it.
        QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, returnKey, 0xff0d, 0, QStringLiteral("\r"), flagged);
        event.setTimestamp(time);
        QCoreApplication::sendEvent(&window, &event);
    };
    // A hold with flagged and unflagged pairs, each release's press sent
    // before the release's wait is over (as X11 sends them).
    send(QEvent::KeyPress, 1000, false);
    for (ulong time = 1660; time < 2500; time += 40) {
        const bool flagged = (time / 40) % 3 == 0;
        send(QEvent::KeyRelease, time, flagged);
        send(QEvent::KeyPress, time, flagged);
    }
    EXPECT_EQ(item->presses, 1);
    EXPECT_EQ(item->releases, 0);
    // The real release goes on after its wait.
    send(QEvent::KeyRelease, 2600, false);
    EXPECT_EQ(item->releases, 0) << "the release waits for a press that may pair with it";
    EXPECT_TRUE(QTest::qWaitFor([&] { return item->releases == 1; }, 1000));
    // A new press then acts again.
    send(QEvent::KeyPress, 3000, false);
    EXPECT_EQ(item->presses, 2);
}

// An item that opens something when a key's release reaches it, as a
// button clicks on its release.
class OpeningItem : public CountingItem {
public:
    std::function<void()> opens;

protected:
    void keyReleaseEvent(QKeyEvent* event) override {
        CountingItem::keyReleaseEvent(event);
        if (opens) opens();
    }
};

// Two quick Return taps from the platform: the first tap's release, held
// back, opens a question that takes the keyboard when the second press
// sends it on; that same press is judged against the question's gate and
// reaches nothing, nor does its release. A press once the gate has opened
// reaches the question.
TEST(CommitGateTest, TheSecondOfTwoQuickTapsNeverReachesTheQuestionTheFirstOpened) {
    KeyTracker::shared();
    QQuickWindow window;
    auto* opener = new OpeningItem;
    opener->setParentItem(window.contentItem());
    opener->setSize(QSizeF(50, 50));
    auto* question = new CountingItem;
    question->setParentItem(window.contentItem());
    question->setSize(QSizeF(50, 50));
    question->setVisible(false);
    new CommitGate(question);
    opener->opens = [&] {
        question->setVisible(true);
        question->forceActiveFocus();
    };
    opener->forceActiveFocus();
    window.resize(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActive(); }));
    ASSERT_TRUE(opener->hasActiveFocus());

    const auto send = [&](QEvent::Type type, ulong time) {
        QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, returnKey, 0xff0d, 0, QStringLiteral("\r"), false);
        event.setTimestamp(time);
        QCoreApplication::sendEvent(&window, &event);
    };
    send(QEvent::KeyPress, 1000);
    send(QEvent::KeyRelease, 1080);
    EXPECT_FALSE(question->isVisible()) << "the first tap's release waits";
    // 40 ms later, within the release's wait.
    send(QEvent::KeyPress, 1120);
    EXPECT_TRUE(question->hasActiveFocus()) << "the release went on first and opened the question";
    send(QEvent::KeyRelease, 1200);
    QTest::qWait(100);
    EXPECT_EQ(question->presses, 0);
    EXPECT_EQ(question->releases, 0);
    // A deliberate press once the question has shown a moment.
    kestrand::test::waitOutCommitGate();
    send(QEvent::KeyPress, 5000);
    EXPECT_EQ(question->presses, 1);
}

TEST(CommitGateTest, APressReadLateCountsFromWhenItWasPressed) {
    // The events below carry real times, as a display server's do.
    InputClock::shared()->setStampsFollowTime(true);
    const int interval = CommitGate::openDelay();
    QQuickWindow window;
    window.resize(200, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The input clock stands at the first click's release.
    const QPointF at(20, 20);
    const ulong firstRelease = 500000;
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    release.setTimestamp(firstRelease);
    QCoreApplication::sendEvent(&window, &release);

    auto* control = new QQuickItem;
    control->setParentItem(window.contentItem());
    control->setSize(QSizeF(100, 100));
    auto* guard = new CommitGate(control);
    // The app is busy past the delay before it reads the second press,
    // pressed well within the delay after the first click.
    QTest::qWait(interval + 60);
    EXPECT_FALSE(guard->isRefusing());
    EXPECT_TRUE(guard->isRefusing(firstRelease + static_cast<ulong>(interval) - 10));
    EXPECT_FALSE(guard->isRefusing(firstRelease + static_cast<ulong>(interval) + 200));
    InputClock::shared()->setStampsFollowTime(false);
}

// Catches the timestamp of the next key event a window receives.
class StampCatcher : public QObject {
public:
    ulong stamp = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) stamp = static_cast<QKeyEvent*>(event)->timestamp();
        return false;
    }
};

// The key that closed a surface uncovers a committing control; the next
// press, pressed within the gate's delay of it, is read only after the
// delay has passed on the app's clock (the app was busy). It counts from
// its own time on the input clock: the gate refuses it for a key on the
// control and when a shortcut asks it, and a press pressed after the delay
// passes.
TEST(CommitGateTest, AKeyPressReadLateCountsFromWhenItWasPressed) {
    // As in the app: the tracker first, which makes the clock (whose filter
    // then runs before the tracker's and notes the presses it stops).
    KeyTracker::shared();
    InputClock::shared()->setStampsFollowTime(true);
    const auto delay = static_cast<ulong>(CommitGate::openDelay());
    QQuickWindow window;
    auto* control = new CountingItem;
    control->setParentItem(window.contentItem());
    control->setSize(QSizeF(50, 50));
    auto* gate = new CommitGate(control);
    gate->setReachable(false);
    // The keyboard rests beside the control, as on a form's field whose
    // Return is the form's shortcut: only the shortcut asks the gate.
    auto* field = new CountingItem;
    field->setParentItem(window.contentItem());
    field->setPosition(QPointF(50, 50));
    field->setSize(QSizeF(50, 50));
    field->forceActiveFocus();
    int started = 0;
    QShortcut shortcut(QKeySequence(Qt::Key_Return), &window);
    QObject::connect(&shortcut, &QShortcut::activated, [&] { started += gate->isOpen() ? 1 : 0; });
    window.resize(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActive(); }));

    // The time the platform's key events carry now.
    StampCatcher catcher;
    window.installEventFilter(&catcher);
    // (The platform's clock may start with the first event.)
    QTest::keyClick(&window, Qt::Key_Shift);
    QTest::qWait(20);
    QTest::keyClick(&window, Qt::Key_Shift);
    const ulong now = catcher.stamp;
    ASSERT_NE(now, 0u);
    // The press that closed what stood over the control, stamped so that a
    // press the app reads after its delay was pressed within it.
    const ulong closing = now + 300;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    press.setTimestamp(closing);
    QCoreApplication::sendEvent(&window, &press);
    gate->setReachable(true);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    release.setTimestamp(closing + 60);
    QCoreApplication::sendEvent(&window, &release);
    kestrand::test::waitOutCommitGate();
    EXPECT_TRUE(gate->isOpen()) << "no press is being matched: the app's clock alone decides";
    EXPECT_TRUE(CommitGate::refusesKey(control, CommitGate::gateClock(), closing + delay - 10));
    EXPECT_FALSE(CommitGate::refusesKey(control, CommitGate::gateClock(), closing + delay + 10));

    // Through the shortcuts, as the platform sends it: the field takes no
    // Return of its own, and the window's shortcut fires.
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_LT(catcher.stamp, closing + delay) << "the machine took too long for this run to show anything";
    EXPECT_EQ(started, 0) << "a press pressed within the delay, read late";
    QTest::qWait(static_cast<int>(closing + delay - catcher.stamp) + 50);
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(started, 1) << "a press pressed after the delay";
    InputClock::shared()->setStampsFollowTime(false);
}

// A gated control that counts the presses that reach it, by key or pointer.
class PressedItem : public CountingItem {
public:
    PressedItem() { setAcceptedMouseButtons(Qt::LeftButton); }
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++clicks;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

// Three presses 300 ms apart as the display server stamped them, the third
// read by the app late (it was busy), 500 ms after the second: by their own
// times they are one burst and act once. By the time the app read them the
// third would stand apart and act again.
struct LateCase {
    std::string name;
    bool byKey;
};

class LateBurstTest : public testing::TestWithParam<LateCase> {};

TEST_P(LateBurstTest, APressReadLateStaysInItsBurst) {
    KeyTracker::shared();
    InputClock::shared()->setStampsFollowTime(true);
    QQuickWindow window;
    auto* control = new PressedItem;
    control->setParentItem(window.contentItem());
    control->setSize(QSizeF(100, 100));
    auto* gate = new CommitGate(control);
    gate->setSize(control->size());
    control->forceActiveFocus(Qt::TabFocusReason);
    window.resize(200, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActive(); }));
    ASSERT_TRUE(control->hasActiveFocus());
    kestrand::test::waitOutCommitGate();
    ASSERT_FALSE(CommitGate::refusesKey(control, CommitGate::gateClock()));

    // Past every time the tests before sent.
    const auto first = static_cast<ulong>(std::max<qint64>(50'000'000, InputClock::shared()->stampNow() + 10'000));
    const auto press = [&](ulong time) {
        const QPointF at(50, 50);
        if (GetParam().byKey) {
            for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, returnKey, 0xff0d, 0, QStringLiteral("\r"),
                                false);
                event.setTimestamp(type == QEvent::KeyPress ? time : time + 80);
                QCoreApplication::sendEvent(&window, &event);
            }
        } else {
            QMouseEvent down(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            down.setTimestamp(time);
            QCoreApplication::sendEvent(&window, &down);
            QMouseEvent up(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            up.setTimestamp(time + 80);
            QCoreApplication::sendEvent(&window, &up);
        }
    };
    const auto acted = [&] { return GetParam().byKey ? control->presses : control->clicks; };
    press(first);
    EXPECT_EQ(acted(), 1) << "the first press acts";
    QTest::qWait(300);
    press(first + 300);
    QTest::qWait(500);
    press(first + 600);
    QTest::qWait(100);
    EXPECT_EQ(acted(), 1) << "the later presses were one burst with the first";
    // A deliberate press after a pause longer than the interval acts.
    QTest::qWait(CommitGate::burstInterval());
    press(first + 600 + static_cast<ulong>(CommitGate::burstInterval()) + 800);
    EXPECT_EQ(acted(), 2) << "a press after a pause";
    InputClock::shared()->setStampsFollowTime(false);
}

INSTANTIATE_TEST_SUITE_P(Inputs, LateBurstTest,
                         testing::Values(LateCase{"Clicks", false}, LateCase{"ReturnTaps", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kestrand::ui
