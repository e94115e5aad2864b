// Reads arbitrary bytes as the service's state file. Nothing may crash;
// whatever loads must encode and load again to an equal state and the same
// text (and its details text to the same fields), and every damage must
// still give a set-aside name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "daemon/StateLoadResult.h"
#include "daemon/StoredState.h"

using namespace kestrand;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The same bytes read as a details file: whatever they are, no crash.
    (void)StoredState::details(bytes);
    const StateLoadResult result = StoredState::load(bytes, false);
    switch (result.kind) {
        case StateLoadResult::Kind::loaded: {
            if (!result.state || result.damage) std::abort();
            const std::string text = encodeState(*result.state);
            const StateLoadResult again = StoredState::load(text, false);
            if (again.kind != StateLoadResult::Kind::loaded) std::abort();
            // Dates come only from JSON numbers, so none is NaN and double
            // equality is a fair test of a bit-exact round trip.
            if (!(*again.state == *result.state)) std::abort();
            if (encodeState(*again.state) != text) std::abort();
            // The details file of this state gives back its fields.
            const auto details = StoredState::details(encodeDetails(*result.state));
            if (!details || details->release != result.state->release ||
                details->timeZoneIdentifier != result.state->timeZoneIdentifier ||
                details->appBundlePath != result.state->appBundlePath) {
                std::abort();
            }
            break;
        }
        case StateLoadResult::Kind::damaged: {
            if (!result.damage || result.state) std::abort();
            const auto name = StoredState::setAsideName(*result.damage, Date{0.0});
            if (!name || name->find('/') != std::string::npos) std::abort();
            (void)result.damage->description();
            break;
        }
        case StateLoadResult::Kind::noFile: std::abort();
    }
    return 0;
}
