// The shell's objects over Qt: the appearance following a stored choice
// and the desktop, keyboard use, and one app per user.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "app/ui/kit/Appearance.h"
#include "app/ui/kit/ColorSchemeSource.h"
#include "app/ui/kit/KeyboardUse.h"
#include "app/ui/shell/ShellCommands.h"
#include "app/ui/shell/SingleInstance.h"

namespace kestrand::ui {
namespace {

class FakeColorScheme : public ColorSchemeSource {
public:
    int starts = 0;
    void start() override { ++starts; }
    void send(unsigned scheme) { emit changed(scheme); }
};

TEST(AppearanceTest, FollowsTheStoredChoiceAndTheDesktop) {
    QSettings().setValue("appearance", "dark");
    auto* appearance = Appearance::shared();
    auto* source = new FakeColorScheme;
    appearance->start(source);
    EXPECT_EQ(source->starts, 1);
    EXPECT_EQ(appearance->choice(), "dark");
    EXPECT_TRUE(appearance->isDark());

    QSignalSpy darkChanges(appearance, &Appearance::isDarkChanged);
    appearance->setChoice("system");
    EXPECT_FALSE(appearance->isDark());  // no answer from the desktop yet: light
    EXPECT_EQ(QSettings().value("appearance").toString(), "system");
    source->send(1);
    EXPECT_TRUE(appearance->isDark());
    source->send(1);  // the same value again does not notify
    source->send(2);
    EXPECT_FALSE(appearance->isDark());
    EXPECT_EQ(darkChanges.count(), 3);

    // A fixed choice ignores the desktop.
    appearance->setChoice("light");
    source->send(1);
    EXPECT_FALSE(appearance->isDark());
    appearance->setChoice("nonsense");
    EXPECT_EQ(appearance->choice(), "system");
    EXPECT_TRUE(appearance->isDark());  // the desktop said dark last
    EXPECT_EQ(QSettings().value("appearance").toString(), "system");
}

TEST(KeyboardUseTest, KeyPressesTurnItOnClicksTurnItOff) {
    auto* use = KeyboardUse::shared();
    QSignalSpy changes(use, &KeyboardUse::isActiveChanged);
    const QPointF at(5, 5);
    const QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    const QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    const QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    const QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
    const QMouseEvent left(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    const QMouseEvent right(QEvent::MouseButtonPress, at, at, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    const QMouseEvent middle(QEvent::MouseButtonPress, at, at, Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    const QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);

    struct Step {
        const QEvent* event;
        bool active;
    };
    const Step steps[] = {
        {&left, false}, {&tab, true}, {&move, true}, {&middle, true}, {&right, false},
        {&shift, false}, {&release, false}, {&letter, true}, {&letter, true}, {&left, false},
    };
    for (const auto& step : steps) {
        use->noteEvent(step.event);
        EXPECT_EQ(use->isActive(), step.active) << "event type " << step.event->type();
    }
    // Notified only on changes: on, off, on, off.
    EXPECT_EQ(changes.count(), 4);
}

class SingleInstanceTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("app.socket"); }
};

TEST_F(SingleInstanceTest, SecondLaunchShowsTheFirst) {
    SingleInstance first(path());
    ASSERT_TRUE(first.claim());
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    SingleInstance second(path());
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(shows.wait(2000));
    EXPECT_EQ(shows.count(), 1);
}

TEST_F(SingleInstanceTest, StaleSocketFromACrashedRunIsTakenOver) {
    // A socket file nobody listens on, as a crash leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray file = QFile::encodeName(path());
    std::strncpy(address.sun_path, file.constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path()));

    SingleInstance app(path());
    EXPECT_TRUE(app.claim());
    QSignalSpy shows(&app, &SingleInstance::showRequested);
    SingleInstance later(path());
    EXPECT_FALSE(later.claim());
    EXPECT_TRUE(shows.wait(2000));
}

// The open command brings a minimised window back as it was before it
// was minimised: maximised stays maximised, a plain window stays plain.
TEST(ShellCommandsTest, RestoringAMinimisedWindowKeepsItsStates) {
    auto* commands = ShellCommands::shared();
    for (const bool maximised : {true, false}) {
        QQuickWindow window;
        window.resize(1000, 640);
        commands->setMainWindow(&window);
        if (maximised) {
            window.showMaximized();
        } else {
            window.show();
        }
        window.showMinimized();
        ASSERT_TRUE(window.windowStates() & Qt::WindowMinimized);
        commands->showMainWindow();
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.windowStates() & Qt::WindowMinimized) << maximised;
        EXPECT_EQ(bool(window.windowStates() & Qt::WindowMaximized), maximised);
        commands->setMainWindow(nullptr);
    }
}

// A click on the tray icon while the panel is open: its press takes the
// focus from the panel (which hides it), its release activates the icon.
// The panel stays closed; the next click opens it again.
TEST(ShellCommandsTest, ATrayClickWhileThePanelIsOpenClosesIt) {
    auto* commands = ShellCommands::shared();
    QQuickWindow panel;
    panel.resize(300, 200);
    commands->setTrayPanel(&panel);

    commands->toggleTrayPanel();
    ASSERT_TRUE(panel.isVisible());
    commands->trayPanelLostFocus();
    EXPECT_FALSE(panel.isVisible());
    commands->toggleTrayPanel();
    EXPECT_FALSE(panel.isVisible()) << "the click that took the focus opened the panel again";
    commands->toggleTrayPanel();
    EXPECT_TRUE(panel.isVisible());

    // Open, a click on the icon closes it directly too.
    commands->toggleTrayPanel();
    EXPECT_FALSE(panel.isVisible());
    // Hidden by other means (Escape, Open Kestrand), the next click opens.
    commands->toggleTrayPanel();
    commands->hideTrayPanel();
    commands->toggleTrayPanel();
    EXPECT_TRUE(panel.isVisible());
    commands->setTrayPanel(nullptr);
}

TEST_F(SingleInstanceTest, ASecondBackgroundLaunchLeavesTheWindowHidden) {
    SingleInstance first(path());
    ASSERT_TRUE(first.claim());
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    SingleInstance second(path());
    EXPECT_FALSE(second.claim(false));
    EXPECT_FALSE(shows.wait(500));
    // An ordinary launch still brings the window.
    SingleInstance third(path());
    EXPECT_FALSE(third.claim());
    EXPECT_TRUE(shows.wait(2000));
    EXPECT_EQ(shows.count(), 1);
}

// Launches in processes of their own, as the desktop makes them.
class LaunchProbe {
public:
    LaunchProbe(const QString& socket, bool background) {
        process_.setProgram(QStringLiteral(KESTRAND_SINGLE_INSTANCE_PROBE));
        QStringList arguments{socket};
        if (background) arguments << QStringLiteral("--background");
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
    }
    ~LaunchProbe() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    void start() { process_.start(); }
    // The lines printed so far.
    QStringList lines() {
        output_ += process_.readAllStandardOutput();
        return QString::fromUtf8(output_).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool waitForLines(int count, int ms = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (lines().size() < count) {
            if (timer.elapsed() > ms) return false;
            process_.waitForReadyRead(50);
        }
        return true;
    }

private:
    QProcess process_;
    QByteArray output_;
};

TEST_F(SingleInstanceTest, LaunchesAtTheSameMomentLeaveExactlyOneApp) {
    for (int pair = 0; pair < 40; ++pair) {
        SCOPED_TRACE(pair);
        const QString socket = dir.filePath(QStringLiteral("pair-%1.socket").arg(pair));
        LaunchProbe one(socket, false);
        LaunchProbe two(socket, false);
        one.start();
        two.start();
        ASSERT_TRUE(one.waitForLines(1));
        ASSERT_TRUE(two.waitForLines(1));
        const QString first = one.lines().first();
        const QString second = two.lines().first();
        EXPECT_EQ(QStringList({first, second}).count(QStringLiteral("app")), 1) << first.toStdString() << " " << second.toStdString();
        // The later launch reached the app and asked for its window.
        LaunchProbe& app = first == QStringLiteral("app") ? one : two;
        EXPECT_TRUE(app.waitForLines(2, 5000));
    }
}

}  // namespace
}  // namespace kestrand::ui
