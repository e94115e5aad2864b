// Every test of this program runs with one QGuiApplication, offscreen, as
// the app has one for its lifetime.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

class GuiApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
        // Settings and data go to a folder of the run's own: the tests clear
        // the settings, and a developer's own must survive them.
        ASSERT_TRUE(home_.isValid());
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toUtf8());
        static int argc = 1;
        static char name[] = "kestrand-ui-tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QGuiApplication>(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("studio.velno"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestrand"));
        QSettings().clear();
    }
    void TearDown() override { application_.reset(); }

private:
    QTemporaryDir home_;
    std::unique_ptr<QGuiApplication> application_;
};

[[maybe_unused]] const auto* environment = testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);

}  // namespace
