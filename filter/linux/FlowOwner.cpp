#include "filter/linux/FlowOwner.h"

#include <cstring>

namespace kestrand {

FlowOwner FlowOwner::of(std::optional<std::uint32_t> uid, const FlowKey& key) {
    FlowOwner owner;
    if (uid) {
        owner.uid = uid;
        return owner;
    }
    owner.family = key.family;
    owner.address = key.localAddress;
    return owner;
}

std::size_t FlowOwnerHash::operator()(const FlowOwner& owner) const noexcept {
    // Whole words with a multiply each: owners are hashed several times for
    // every packet that changes what its flow keeps.
    std::uint64_t words[3] = {owner.uid ? std::uint64_t{*owner.uid} | std::uint64_t{1} << 32
                                        : std::uint64_t{static_cast<std::uint8_t>(owner.family)} << 40,
                              0, 0};
    std::memcpy(&words[1], owner.address.data(), owner.address.size());
    std::uint64_t hash = 0;
    for (auto word : words) {
        hash = (hash ^ word) * 0x9e3779b97f4a7c15ull;
        hash ^= hash >> 29;
    }
    return static_cast<std::size_t>(hash);
}

}  // namespace kestrand
