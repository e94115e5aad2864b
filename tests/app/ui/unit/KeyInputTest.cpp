// Held keys and late presses: KeyHolds' verdicts over sequences of key
// events as an X server sends them, the key tracker on a window (a held
// key's unflagged pairs reach no item), and the press guard against a
// press the app reads late.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>

#include <string>
#include <vector>

#include "app/ui/kit/InputClock.h"
#include "app/ui/kit/KeyHolds.h"
#include "app/ui/kit/KeyTracker.h"
#include "app/ui/kit/PressGuard.h"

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

TEST(PressGuardTest, APressReadLateCountsFromWhenItWasPressed) {
    // The events below carry real times, as a display server's do.
    InputClock::shared()->setStampsFollowTime(true);
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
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
    auto* guard = new PressGuard(control);
    // The app is busy past the interval before it reads the second press,
    // pressed well within the interval after the first click.
    QTest::qWait(interval + 60);
    EXPECT_FALSE(guard->isRefusing());
    EXPECT_TRUE(guard->isRefusing(firstRelease + static_cast<ulong>(interval) - 10));
    EXPECT_FALSE(guard->isRefusing(firstRelease + static_cast<ulong>(interval) + 200));
    InputClock::shared()->setStampsFollowTime(false);
}

}  // namespace
}  // namespace kestrand::ui
