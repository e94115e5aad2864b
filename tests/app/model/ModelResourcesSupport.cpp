// Points the host-list resources at the repository's own files for every
// test of this executable, before any test builds the built-in lists
// (which happens once per process).

#include <gtest/gtest.h>

#include <filesystem>

#include "app/model/HostLists.h"

namespace {

class ModelResources : public ::testing::Environment {
public:
    void SetUp() override {
        const auto repository = std::filesystem::path(KESTRAND_SOURCE_DIR);
        kestrand::HostLists::setResourceDirectory(repository / "app" / "resources");
    }
};

[[maybe_unused]] auto* const modelResources = ::testing::AddGlobalTestEnvironment(new ModelResources);

}  // namespace
