#pragma once
// The program's X server, in a mount namespace of its own where /run is a
// fresh tmpfs: the service under test takes its installed socket there.
// It repeats a held key as Xvfb does by default until a row sets another
// repeat (XServer::setKeyRepeat); it is started when a row first asks for it.

#include <memory>

#include <gtest/gtest.h>

#include "LiveApp.h"

namespace kestrand::live {

class LiveEnvironment : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    // The X server.
    static const XServer& x();

private:
    static inline std::unique_ptr<XServer> server_;
};

}  // namespace kestrand::live
