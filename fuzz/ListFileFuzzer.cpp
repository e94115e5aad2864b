// Reads arbitrary bytes as the app's list file. Whatever decodes must encode
// and decode again to an equal file; nothing may escape but DecodeError.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/model/StoredFile.h"
#include "platform/JsonRead.h"

using namespace kestrand;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)StoredFile::versionOf(text);
    StoredFile file;
    try {
        file = StoredFile::decoded(text);
    } catch (const DecodeError&) {
        return 0;
    }
    const std::string encoded = file.encoded();
    StoredFile back;
    try {
        back = StoredFile::decoded(encoded);
    } catch (const DecodeError&) {
        std::abort();
    }
    if (!(back == file)) std::abort();
    if (back.encoded() != encoded) std::abort();
    return 0;
}
