// Every test of this program runs with one QGuiApplication, offscreen, as
// the app has one for its lifetime.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSettings>
#include <gtest/gtest.h>

#include <memory>

namespace {

class GuiApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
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
    std::unique_ptr<QGuiApplication> application_;
};

[[maybe_unused]] const auto* environment = testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);

}  // namespace
