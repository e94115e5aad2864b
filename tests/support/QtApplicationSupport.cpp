// Every test program of the app runs with one QCoreApplication, made before
// the first test and kept until the last, as the app has one for its lifetime.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {

class QtApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "kestrand-tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<QCoreApplication> application_;
};

[[maybe_unused]] const auto* environment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
